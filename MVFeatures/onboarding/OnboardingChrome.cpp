/*
 * Assembles the parts that first-run pages share. A page stacks a fixed band over a scroll area,
 * whose content is a holder that measures and places the column of blocks by hand. Height travels
 * upwards, from the column through the holder's heightForWidth() to the scroll area; a later
 * change in a block arrives as a layout request, and the holder then measures and places again.
 * The header, section title and footer are put together once in their constructors, while the link
 * button paints itself from its current hover and focus state.
 */
#include "MVFeatures/onboarding/OnboardingChrome.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <cmath>

#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVHoverTracker.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures {

namespace {

using mvdesign::MVColorToken;
using mvdesign::MVText;

MVText* text(const QString& content, QWidget* parent) {
    auto* made = new MVText(content, parent);
    return made;
}

}  // namespace

// --- OnboardingCentredColumn ---

OnboardingCentredColumn::OnboardingCentredColumn(QWidget* column, int maximumWidth, bool centredVertically,
                                                 QWidget* parent)
    : QWidget(parent), column_(column), maximumWidth_(maximumWidth), centredVertically_(centredVertically) {
    // The holder owns the column but installs no layout for it, so place() has to set its
    // geometry.
    column_->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // QScrollArea looks at the size policy of a content widget that has no layout, not at
    // hasHeightForWidth(). Without this flag it would not ask for the height at the real width,
    // and long pages could not scroll to their end.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measures at the width the column will really get. With a maximum of 704, an offer of 1000 is
// measured at 704 and an offer of 500 at 500.
int OnboardingCentredColumn::heightForWidth(int width) const {
    return columnHeight(columnWidth(width));
}

QSize OnboardingCentredColumn::sizeHint() const {
    // The width is capped first and the height measured at the capped width, so text that wraps
    // there is counted with all its lines.
    const int width = std::min(column_->sizeHint().width(), maximumWidth_);
    return {width, columnHeight(width)};
}

QSize OnboardingCentredColumn::minimumSizeHint() const {
    // The height is left at 0 because it depends on the width; heightForWidth() reports it.
    return {column_->minimumSizeHint().width(), 0};
}

void OnboardingCentredColumn::resizeEvent(QResizeEvent*) {
    place();
}

bool OnboardingCentredColumn::event(QEvent* event) {
    // A block that changes its height asks the host again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // Placed here as well, because updateGeometry() leads to a resize event only if the
        // holder's own size changes, and the column may need a new height without that.
        place();
    }
    return QWidget::event(event);
}

int OnboardingCentredColumn::columnWidth(int width) const {
    return std::min(width, maximumWidth_);
}

int OnboardingCentredColumn::columnHeight(int width) const {
    // A negative height means the column has no answer for this width, and the size hint is used
    // instead.
    const int height = column_->hasHeightForWidth() ? column_->heightForWidth(width) : -1;
    return height >= 0 ? height : column_->sizeHint().height();
}

// Centres the column across the holder: 1000 wide with a column of 704 puts it at x = 148.
void OnboardingCentredColumn::place() {
    const int width = columnWidth(this->width());
    const int needed = columnHeight(width);
    if (centredVertically_) {
        // With a height of 600, a column of 400 starts at 100. One of 700 would start at -50, so
        // the position is held at 0 and the top stays in view.
        column_->setGeometry((this->width() - width) / 2, std::max(0, (height() - needed) / 2), width,
                             needed);
    } else {
        // The column is stretched to the holder's height so that a closing stretch inside it can
        // take up the spare room, but it is never made shorter than its content.
        column_->setGeometry((this->width() - width) / 2, 0, width, std::max(height(), needed));
    }
}

// --- OnboardingPage ---

OnboardingPage::OnboardingPage(int gap, QWidget* parent) : ChromeBox(parent), gap_(gap) {
    setFill(MVColorToken::surface);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    band_ = new QWidget(this);
    band_->setFixedHeight(bandHeight);
    layout->addWidget(band_);

    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area sizes the holder to its viewport, and higher when the content needs it. With
    // horizontal scrolling off, the text has to wrap to the viewport's width.
    scrollArea_->setWidgetResizable(true);
    // It only scrolls: Tab goes from one control of the page to the next,
    // never to the area itself, which has nothing to show or say.
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    // The page's surface shows through: the scroll area draws no ground.
    scrollArea_->setAutoFillBackground(false);
    scrollArea_->viewport()->setAutoFillBackground(false);

    // Created without a parent; the holder below takes it.
    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    blocks_ = new QVBoxLayout(column_);
    blocks_->setContentsMargins(columnSidePadding, columnTopPadding, columnSidePadding, columnBottomPadding);
    blocks_->setSpacing(gap);
    // This stretch must stay the last item, since addBlock() inserts in front of it.
    blocks_->addStretch(1);

    // The side padding lies inside the column, so it is added to the limit: 640 + 2 * 32 = 704
    // leaves 640 for the blocks.
    auto* host = new OnboardingCentredColumn(column_, columnMaximumWidth + 2 * columnSidePadding, false);
    // The scroll area takes ownership of the holder here and switches its background fill on, so
    // the fill can only be cleared after this call.
    scrollArea_->setWidget(host);
    // The scroll area fills the widget it is given; the page's surface
    // shows through instead, in every appearance.
    host->setAutoFillBackground(false);
    layout->addWidget(scrollArea_, 1);
}

// The stretch from the constructor keeps the count at 1 or more: the first block goes to index 0,
// the third to index 2.
void OnboardingPage::addBlock(QWidget* block) {
    // Before the closing stretch, which keeps the blocks at the top of a
    // column taller than they are.
    blocks_->insertWidget(blocks_->count() - 1, block);
}

// --- OnboardingEyebrow ---

OnboardingEyebrow::OnboardingEyebrow(const QString& text, QWidget* parent) : MVText(text, parent) {
    QFont font = mvdesign::MVFont::system(fontSize, QFont::DemiBold);
    // Absolute spacing is in pixels and not a percentage, so it does not grow with the font size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    setFont(font);
    cssLineBox(*this, fontSize, QFont::DemiBold);
    setColor(MVColorToken::text3);
}

// --- OnboardingHeader ---

OnboardingHeader::OnboardingHeader(const std::optional<QString>& eyebrow, const QString& title,
                                   const QString& intro, QWidget* trailing, QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);

    firstRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(firstRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (eyebrow) {
        eyebrow_ = new OnboardingEyebrow(*eyebrow, firstRow_);
        row->addWidget(eyebrow_, 1, Qt::AlignVCenter);
    } else {
        // Stands in for the eyebrow, so the trailing control still ends up at the right.
        row->addStretch(1);
    }
    if (trailing_ != nullptr) {
        trailing_->setParent(firstRow_);
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    // The row is added even when it holds neither eyebrow nor trailing control, so firstRow() is
    // valid in every case.
    layout->addWidget(firstRow_);

    title_ = text(title, this);
    title_->setFont(mvdesign::MVFont::title1());
    cssLineBox(*title_, 22, QFont::DemiBold);
    title_->setColor(MVColorToken::text);
    wrapping(*title_);
    mvAccessibilityHeading(title_);
    layout->addWidget(title_);

    intro_ = text(intro, this);
    intro_->setFont(mvdesign::MVFont::body());
    cssLineBox(*intro_, 13, QFont::Normal);
    intro_->setColor(MVColorToken::text2);
    wrapping(*intro_);
    layout->addWidget(intro_);
}

// --- OnboardingSectionTitle ---

OnboardingSectionTitle::OnboardingSectionTitle(const QString& title, const std::optional<QString>& hint,
                                               QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);

    title_ = text(title, this);
    title_->setFont(mvdesign::MVFont::bodyStrong());
    cssLineBox(*title_, 13, QFont::DemiBold);
    title_->setColor(MVColorToken::text);
    wrapping(*title_);
    mvAccessibilityHeading(title_);
    layout->addWidget(title_);

    // Without a hint no widget is made and hint() returns null, so callers must check it.
    if (hint) {
        hint_ = text(*hint, this);
        hint_->setFont(mvdesign::MVFont::caption());
        cssLineBox(*hint_, 12, QFont::Normal);
        hint_->setColor(MVColorToken::text2);
        wrapping(*hint_);
        layout->addWidget(hint_);
    }
}

// --- OnboardingFooter ---

OnboardingFooter::OnboardingFooter(const QString& note, const std::vector<QWidget*>& buttons, QWidget* parent)
    : ChromeBox(parent) {
    setSeparator(Edge::top);
    auto* layout = new QHBoxLayout(this);
    // The top margin keeps the note and the buttons clear of the separator on the top edge.
    layout->setContentsMargins(0, topPadding, 0, 0);
    layout->setSpacing(spacing);

    note_ = text(note, this);
    note_->setFont(mvdesign::MVFont::caption());
    cssLineBox(*note_, 12, QFont::Normal);
    note_->setColor(MVColorToken::text2);
    wrapping(*note_);
    note_->setSizePolicy(QSizePolicy::Expanding, note_->sizePolicy().verticalPolicy());
    layout->addWidget(note_, 1, Qt::AlignVCenter);

    for (QWidget* button : buttons) {
        // Null entries are skipped, so a caller may leave a place in the list empty.
        if (button == nullptr) continue;
        button->setParent(this);
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
}

// --- OnboardingLinkButton ---

OnboardingLinkButton::OnboardingLinkButton(const QString& title, int height, std::function<void()> action,
                                           QWidget* parent)
    : QAbstractButton(parent), height_(height), hover_(new mvdesign::MVHoverTracker(this)) {
    setText(title);
    setFont(mvdesign::MVFont::body());
    setCursor(Qt::ArrowCursor);
    // With a fixed policy, sizeHint() is the exact size that a layout gives the link.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    // Tab reaches the link, and Space runs it: the keyboard must see where
    // it is. The ring lies outside the highlight's rectangle, as around the
    // design system's own controls.
    mvdesign::mvFocusRing(this, [this] {
        mvdesign::MVControlDecoration decoration;
        // Reads the focus state whenever the decoration is asked for, through the same drawn()
        // that paintEvent() uses for hover.
        decoration.ring = {.isOn = drawn().focus,
                           .cornerRadius = cornerRadius,
                           .width = mvdesign::MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

bool OnboardingLinkButton::hovering() const {
    return hover_->hovering();
}

// The one source for what is painted: a disabled link passes no focus on, and focus counts only
// when mvHasKeyboardFocus() reports it. hovering() skips this step and gives the tracker's state
// directly.
mvdesign::MVDrawnInteraction OnboardingLinkButton::drawn() const {
    return mvdesign::drawnInteraction(
        this, {.hover = hover_->hovering(), .focus = mvdesign::mvHasKeyboardFocus(this) && isEnabled()});
}

QSize OnboardingLinkButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up so that a fraction of a pixel does not cut the title: an advance of 61.3 becomes
    // 62, and the padding makes it 78.
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2 * horizontalPadding;
    return {width, height_};
}

// QAbstractButton leaves painting wholly to its subclass, so the fill and the title are both drawn
// here.
void OnboardingLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    if (drawn().hover) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(mvdesign::MVShape::roundedRectangle(cornerRadius).path(bounds),
                         mvdesign::MVAdaptiveStyle{MVColorToken::hover}.resolve(this));
    }
    painter.setFont(font());
    painter.setPen(mvdesign::MVAdaptiveStyle{MVColorToken::accentText}.resolve(this));
    // Inset by the same padding that sizeHint() adds, which leaves the title its measured width:
    // 78 - 16 = 62.
    painter.drawText(bounds.adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter, text());
}

}  // namespace mvfeatures
