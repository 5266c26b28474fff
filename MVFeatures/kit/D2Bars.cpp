/*
 * Builds the toolbar, the bottom bar and the search field of a screen. The two bars are laid out
 * once, in their constructors, from the texts and slot widgets passed in. The search field sends
 * each edit to its binding, then reads the binding back and shows the result, which also decides
 * the clear button and the border. Its colours are resolved against the field itself, and its
 * focus ring follows the inner line edit, which is what holds the focus.
 */
#include "MVFeatures/kit/D2Bars.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SheetInvokerModifier.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

// A bare icon that is a button: no bezel, no hover, no focus of its own.
class IconOnlyButton : public QAbstractButton {
public:
    IconOnlyButton(MVIcon icon, qreal size, MVColorToken color, const QString& label, QWidget* parent)
        : QAbstractButton(parent), icon_(icon), size_(size), color_(color) {
        setAccessibleName(label);
        // Without focus of its own, the icon can be clicked while the keyboard focus stays in the
        // line edit.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setFixedSize(int(size), int(size));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour token is resolved at each paint, so a new theme needs a repaint and no stored
        // colour has to be refreshed.
        MVIconView::paint(painter, icon_, QRectF(0, 0, size_, size_), mvdesign::color(color_).resolve(this), false);
    }

private:
    MVIcon icon_;
    qreal size_;
    MVColorToken color_;
};

}  // namespace

D2Toolbar::D2Toolbar(const QString& title, const QString& sub, QWidget* leading, QWidget* trailing, QWidget* parent)
    : ChromeBox(parent) {
    setFill(MVColorToken::toolbar);
    setSeparator(Edge::bottom);
    setFixedHeight(53);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 leaves the separator's line free, so the content is centred in the
    // remaining 52 of the 53.
    row->setContentsMargins(20, 0, 16, 1);
    row->setSpacing(8);
    if (leading != nullptr) row->addWidget(leading, 0, Qt::AlignVCenter);
    auto* heading = new BaselineRow(8, this);
    title_ = new MVText(title);
    title_->mvText(MVTextStyle::headline);
    mvAccessibilityHeading(title_);
    // The heading is never cut; the subtitle gives way.
    heading->addText(title_, BaselineRow::Sizing::ideal);
    sub_ = new MVText(sub);
    sub_->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
    heading->addText(sub_, BaselineRow::Sizing::shrinks);
    // The heading alone has a stretch, so it takes the spare width and pushes the trailing slot to
    // the right edge.
    row->addWidget(heading, 1, Qt::AlignVCenter);
    if (trailing != nullptr) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

D2BottomBar::D2BottomBar(const QString& selHere, const QString& selAll, const QString& reviewLabel,
                         bool reviewDisabled, std::function<void()> review, QWidget* extra, QWidget* parent)
    : ChromeBox(parent) {
    setFill(MVColorToken::toolbar);
    setSeparator(Edge::top);
    setFixedHeight(53);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    // The point above the content is the hairline's.
    row->setContentsMargins(20, 1, 16, 0);
    row->setSpacing(12);

    summary_ = new QWidget(this);
    auto* lines = new QVBoxLayout(summary_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    auto* here = new MVText(selHere, summary_);
    here->mvText(MVTextStyle::bodyStrong, true);
    auto* all = new MVText(selAll, summary_);
    all->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
    lines->addWidget(here);
    lines->addWidget(all);
    summary_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mvAccessibilityCombined(summary_);
    row->addWidget(summary_, 1, Qt::AlignVCenter);
    if (extra != nullptr) row->addWidget(extra, 0, Qt::AlignVCenter);

    review_ = new MVButton(reviewLabel, {.kind = MVButtonKind::primary, .size = MVButtonSize::regular,
                                         .horizontalPadding = std::nullopt},
                           this);
    review_->setEnabled(!reviewDisabled);
    // This lambda copies the callback, and it has to be connected before the next statement moves
    // `review` away. Calling an empty std::function throws, so without a callback nothing is
    // connected.
    if (review) connect(review_, &QAbstractButton::clicked, this, [review] { review(); });
    // Space opens the review, and focus comes back here when it closes.
    mvSheetInvoker(review_, SheetInvoker::review, [review = std::move(review)] {
        // The invoker is attached even without a callback, so the check has to be made here, at
        // the call.
        if (review) review();
    });
    row->addWidget(review_, 0, Qt::AlignVCenter);
}

D2SearchField::D2SearchField(const QString& placeholder, MVBinding<QString> text, qreal width, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(int(width), 24);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(new MVIconView(MVIcon::search, 15, MVColorToken::text3, false, this), 0, Qt::AlignVCenter);
    edit_ = new QLineEdit(this);
    // A field built anew (for a new width) gives the focus to its own parts
    // by these.
    edit_->setObjectName(QStringLiteral("search.text"));
    // The field's own paintEvent draws the background and the border, so the line edit's frame
    // would be a second one inside it.
    edit_->setFrame(false);
    edit_->setPlaceholderText(placeholder);
    edit_->setAccessibleName(placeholder);
    edit_->setFont(MVFont::body());
    edit_->setTextMargins(0, 0, 0, 0);
    row->addWidget(edit_, 1, Qt::AlignVCenter);
    clear_ = new IconOnlyButton(MVIcon::cancel, 15, MVColorToken::text3, localized("Clear search"), this);
    clear_->setObjectName(QStringLiteral("search.clear"));
    row->addWidget(clear_, 0, Qt::AlignVCenter);

    // textEdited reports the user's edits but not setText(), so the setText() in display() can't
    // come back here and loop. The binding is read again after the write, so if it holds something
    // other than what was typed, the field shows that.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& edited) {
        text_.set(edited);
        display(text_.get());
    });
    // Clearing the line edit directly would not emit textEdited, so the binding is emptied first
    // and the field then follows it.
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        text_.set(QString());
        display(text_.get());
    });
    restyle();
    display(text_.get());

    // The field shows the design system's ring while its line edit has focus.
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = drawnInteraction(this, {.focus = edit_->hasFocus()}).focus,
                           .cornerRadius = 6,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
    // The focus moves to and from the child, so this widget gets no focus event of its own. The
    // application-wide signal is narrowed to changes that involve the line edit, both gaining and
    // losing focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old == edit_ || now == edit_) mvUpdateDecoration(this);
    });
}

// The line edit draws no background and takes its text colours from the
// field's theme, again whenever that changes: a theme or accessibility
// change around it, or a new place in another subtree.
void D2SearchField::restyle() {
    // edit_ is null until the constructor has created it, and an event delivered before then would
    // otherwise dereference it.
    if (edit_ == nullptr) return;
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, MVColor::text().resolve(this));
    palette.setColor(QPalette::PlaceholderText, MVColor::text3().resolve(this));
    edit_->setPalette(palette);
}

bool D2SearchField::event(QEvent* event) {
    // The event still goes on to QWidget afterwards, so restyling adds to the normal handling and
    // doesn't replace it.
    if (event->type() == environmentChangeEvent() || event->type() == QEvent::ParentChange) restyle();
    return QWidget::event(event);
}

void D2SearchField::display(const QString& text) {
    // setText() moves the cursor to the end and clears the undo history, so it is skipped when the
    // text already matches. Otherwise typing in the middle of a word would throw the cursor to the
    // end after each letter.
    if (edit_->text() != text) edit_->setText(text);
    clear_->setVisible(!text.isEmpty());
    // The border depends on whether there is text, and this widget paints it, so a repaint of the
    // line edit alone would leave it out of date.
    update();
}

MVColorToken D2SearchField::borderToken() const {
    // Any character counts as a search, even a single space. borderWidth() makes the same test, so
    // colour and width change together.
    return edit_->text().isEmpty() ? MVColorToken::ctlBorder : MVColorToken::accent;
}

qreal D2SearchField::borderWidth() const { return edit_->text().isEmpty() ? 0.5 : 1; }

void D2SearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const MVShape shape = MVShape::roundedRectangle(6);
    // The fill comes first, since painted later it would cover the inner part of the border.
    painter.fillPath(shape.path(bounds), MVColor::field().resolve(this));
    MVBorder{shape, borderToken(), borderWidth()}.paint(painter, bounds, this);
}

}  // namespace mvfeatures
