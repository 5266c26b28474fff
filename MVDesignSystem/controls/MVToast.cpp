/*
 * Puts together two kinds of floating panel: a single-row toast, and a fixed-width notification
 * card with two buttons along its bottom edge. Each constructor creates the child widgets, hands
 * the texts to a combined text that joins them into one spoken string, and connects the caller's
 * callbacks to clicks. The panels paint just a rounded surface, and their children draw over it.
 * The card can later be given a clickable body beneath its upper part; that body is in no layout,
 * so the card places it by hand. The card also works out its height from its width when resized.
 */
#include "MVDesignSystem/controls/MVToast.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVHoverTracker.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShadowEffect.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/controls/MVTopLayer.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {

namespace {

// The widget's background is translucent, so the corners outside the rounded path stay
// see-through. The radius must match the one given to the shadow.
void paintSurface(QWidget* widget, qreal radius) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(MVShape::roundedRectangle(radius).path(QRectF(widget->rect())),
                     MVColor::sheet().resolve(widget));
}

// The parent owns the returned view, but the caller still has to add it to a layout.
MVText* makeText(const QString& text, MVTextStyle style, MVColorToken color, QWidget* parent) {
    auto* view = new MVText(text, parent);
    view->mvText(style).setColor(color);
    return view;
}

// A text that wraps onto as many lines as its width needs, and gets them.
void wrap(MVText* text) {
    text->setWraps(true);
    // Read back after setWraps, so that the height-for-width flag set there is kept; a newly built
    // policy would lose it and the text would get the height of one line.
    QSizePolicy policy = text->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    text->setSizePolicy(policy);
}

// The card's app icon: the glyph in `onAccent` on a rounded accent tile.
class IconTile : public QWidget {
public:
    IconTile(MVIcon icon, QWidget* parent) : QWidget(parent), icon_(icon) {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(MVNotificationCard::tileSide, MVNotificationCard::tileSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        painter.fillPath(MVShape::roundedRectangle(MVNotificationCard::tileRadius).path(bounds),
                         MVColor::accent().resolve(this));
        const qreal side = MVNotificationCard::tileIconSize;
        // Half the icon's side is taken off the centre in both directions, which centres the
        // glyph: a 20-wide glyph around (16, 16) starts at (6, 6).
        const QRectF frame(bounds.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        MVIconView::paint(painter, icon_, frame, MVColor::onAccent().resolve(this), false);
    }

private:
    MVIcon icon_;
};

// The ring of a part of a card that takes keyboard focus: square, along its
// edges, while the keyboard holds it.
void squareFocusRing(QWidget* control) {
    // The decoration is built inside the callback, so each call reads the control's enabled and
    // focus state as it is then.
    mvFocusRing(control, [control] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = control->isEnabled() && mvHasKeyboardFocus(control),
                           .cornerRadius = 0,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

}  // namespace

QString MVCombinedText::spokenText() const {
    QStringList parts;
    // Takes the whole paragraph rather than the shown text, so a title cut with an ellipsis is
    // still spoken in full. Empty texts are skipped so that no stray comma is left: "Saved", ""
    // and "3 files" give "Saved, 3 files".
    for (const MVText* text : texts_) {
        if (!text->paragraph().isEmpty()) parts.append(text->paragraph());
    }
    return parts.join(QStringLiteral(", "));
}

MVToast::MVToast(MVIcon icon, const QString& title, const QString& message,
                 std::vector<MVToastAction> actions, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    // It floats over the content: the rings and shadows under it stay under it.
    mvMarkFloatingCard(this);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(12, 8, 8, 8);
    stack->setSpacing(10);
    stack->addWidget(new MVIconView(icon, 17, MVColorToken::accentText, false, this), 0, Qt::AlignVCenter);

    text_ = new MVCombinedText(this);
    // This layout sits on the combined text, not on the toast, so the title and message form one
    // item in the toast's row.
    auto* texts = new QVBoxLayout(text_);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    title_ = makeText(title, MVTextStyle::bodyStrong, MVColorToken::text, text_);
    message_ = makeText(message, MVTextStyle::caption, MVColorToken::text2, text_);
    // A long message wraps and the toast grows, rather than cutting it.
    wrap(message_);
    texts->addWidget(title_);
    texts->addWidget(message_);
    // Adding a view to the layout only places it; it must be registered here as well to be part of
    // the spoken text.
    text_->addText(title_);
    text_->addText(message_);
    // The stretch gives the texts the spare width, which pushes the buttons to the trailing edge.
    stack->addWidget(text_, 1);

    // Taken by non-const reference so that the callback can be moved out of the action into the
    // connection.
    for (MVToastAction& action : actions) {
        auto* button =
            new MVButton(action.title,
                         MVButtonStyle{action.isPrimary ? MVButtonKind::primary : MVButtonKind::secondary,
                                       MVButtonSize::small, std::nullopt},
                         this);
        // An empty std::function throws when called, so a button without a callback is left
        // unconnected. With the toast as context, the connection ends when the toast is destroyed.
        if (action.action)
            connect(button, &QAbstractButton::clicked, this, [run = std::move(action.action)] { run(); });
        buttons_.push_back(button);
        stack->addWidget(button, 0, Qt::AlignVCenter);
    }
    close_ = new MVIconButton(MVIcon::close, QStringLiteral("Dismiss"), this);
    if (onDismiss) connect(close_, &QAbstractButton::clicked, this, [run = std::move(onDismiss)] { run(); });
    stack->addWidget(close_, 0, Qt::AlignVCenter);
    mvShadow(this, MVShadow::popover(), cornerRadius);
}

// The order follows the row from its leading edge: texts, action buttons, close button. Keep it in
// step with the constructor.
QList<QWidget*> MVToast::elements() const {
    QList<QWidget*> elements{text_};
    for (MVButton* button : buttons_) elements.append(button);
    elements.append(close_);
    return elements;
}

void MVToast::paintEvent(QPaintEvent*) {
    paintSurface(this, cornerRadius);
}

MVNotificationCell::MVNotificationCell(const QString& title, bool isPrimary, QWidget* parent)
    : QAbstractButton(parent), isPrimary_(isPrimary) {
    installAccessibleInterfaces();
    setText(title);
    setFont(mvdesign::font(isPrimary ? MVTextStyle::bodyStrong : MVTextStyle::body));
    setFixedHeight(MVNotificationCard::barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hover_ = new MVHoverTracker(this);
    setFocusPolicy(Qt::StrongFocus);
    squareFocusRing(this);
}

bool MVNotificationCell::hovering() const {
    return hover_->hovering();
}

QSize MVNotificationCell::sizeHint() const {
    // Rounded up so that a fractional advance is not cut short: 61.2 becomes 62. No side padding
    // is included.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))), MVNotificationCard::barHeight};
}

void MVNotificationCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Each cell tints only itself under the pointer.
    if (hover_->hovering()) painter.fillRect(rect(), MVAdaptiveStyle{MVColorToken::hover}.resolve(this));
    painter.setFont(font());
    painter.setPen(color(isPrimary_ ? MVColorToken::accentText : MVColorToken::text).resolve(this));
    // QAbstractButton draws nothing itself, so the title is cut to the cell's width here.
    const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignCenter, shown);
}

MVNotificationCard::MVNotificationCard(MVIcon icon, const QString& title, const QString& time,
                                       const QString& message, const QString& secondaryTitle,
                                       const QString& primaryTitle, std::function<void()> onSecondary,
                                       std::function<void()> onPrimary, QWidget* parent)
    : QWidget(parent) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    // It floats over the content: the rings and shadows under it stay under it.
    mvMarkFloatingCard(this);
    // Sets the minimum width too, which sizeHint relies on as the card's width.
    setFixedWidth(int(MVSize::notification));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // With no margins or spacing, the bar takes exactly the bottom barHeight of the card, which
    // the body's geometry counts on.
    stack->setSpacing(0);

    auto* content = new QHBoxLayout;
    content->setContentsMargins(14, 12, 14, 12);
    content->setSpacing(10);
    content->addWidget(new IconTile(icon, this), 0, Qt::AlignTop);
    text_ = new MVCombinedText(this);
    auto* texts = new QVBoxLayout(text_);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    MVText* titleView = makeText(title, MVTextStyle::bodyStrong, MVColorToken::text, text_);
    MVText* timeView = makeText(time, MVTextStyle::footnote, MVColorToken::text3, text_);
    // The title takes the spare width, which keeps the time at the trailing edge.
    heading->addWidget(titleView, 1);
    heading->addWidget(timeView);
    texts->addLayout(heading);
    message_ = makeText(message, MVTextStyle::body, MVColorToken::text2, text_);
    wrap(message_);
    texts->addWidget(message_);
    text_->addText(titleView);
    text_->addText(timeView);
    text_->addText(message_);
    content->addWidget(text_, 1);
    stack->addLayout(content);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    secondary_ = new MVNotificationCell(secondaryTitle, false, this);
    primary_ = new MVNotificationCell(primaryTitle, true, this);
    if (onSecondary)
        connect(secondary_, &QAbstractButton::clicked, this, [run = std::move(onSecondary)] { run(); });
    if (onPrimary)
        connect(primary_, &QAbstractButton::clicked, this, [run = std::move(onPrimary)] { run(); });
    auto* divider = new MVSeparator(false, true, this);
    divider->setFixedHeight(barHeight);
    // Equal stretch factors split the bar evenly between the cells as long as each title fits its
    // half.
    bar->addWidget(secondary_, 1);
    bar->addWidget(divider);
    bar->addWidget(primary_, 1);
    stack->addLayout(bar);
    // The hairline over the bar's top edge.
    new MVTopLayer(this, [this](QPainter& painter) {
        // The cell is a direct child of the card, so its y is already in the card's coordinates.
        // It is read at each paint, so the line follows the bar when the card's height changes.
        MVSeparator::paint(painter, QRectF(0, secondary_->y(), width(), 1), false, this);
    });
    mvShadow(this, MVShadow::popover(), cornerRadius);
}

MVNotificationBody::MVNotificationBody(QWidget* parent)
    : QAbstractButton(parent), hover_(new MVHoverTracker(this)) {
    setFocusPolicy(Qt::StrongFocus);
    squareFocusRing(this);
}

bool MVNotificationBody::hovering() const {
    return hover_->hovering();
}

void MVNotificationBody::paintEvent(QPaintEvent*) {
    // Without hover nothing is drawn, and the card's own surface shows through.
    if (!hover_->hovering()) return;
    QPainter painter(this);
    painter.fillRect(rect(), MVAdaptiveStyle{MVColorToken::hover}.resolve(this));
}

MVNotificationBody* MVNotificationCard::setBodyAction(std::function<void()> action) {
    // The body is created on the first call; later calls just replace its action and return the
    // same widget.
    if (body_ == nullptr) {
        body_ = new MVNotificationBody(this);
        body_->setAccessibleName(text_->spokenText());
        // Beneath the tile and the texts, which let the pointer through, so
        // the whole upper part takes the click and shows the hover.
        body_->lower();
        // Direct children are enough, as the attribute also covers the widgets inside them. The
        // two cells are left out because they must still receive their own clicks.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child != body_ && child != secondary_ && child != primary_)
                child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        // The lower bound keeps the height from going negative: with a bar of 40, a card 30 high
        // gives 0 rather than -10.
        body_->setGeometry(0, 0, width(), std::max(0, height() - barHeight));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        body_->show();
        // Tab reads the card top to bottom: the body, then the two cells.
        QWidget::setTabOrder(body_, secondary_);
        QWidget::setTabOrder(secondary_, primary_);
    }
    // Drops the action connected by an earlier call, so that one click does not run both the old
    // and the new one. An empty action leaves the body in place with nothing connected here.
    disconnect(body_, &QAbstractButton::clicked, this, nullptr);
    if (action) connect(body_, &QAbstractButton::clicked, this, [run = std::move(action)] { run(); });
    return body_;
}

QList<QWidget*> MVNotificationCard::elements() const {
    // Once there is a body it stands in for the texts, whose spoken string it carries as its name;
    // listing both would present the same words twice. The cast gives both branches of the
    // conditional one pointer type.
    return {body_ != nullptr ? static_cast<QWidget*>(body_) : text_, secondary_, primary_};
}

QSize MVNotificationCard::sizeHint() const {
    // The message wraps, so the height has to be asked for at the card's fixed width; a plain size
    // hint would not count the extra lines.
    return {minimumWidth(), layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(minimumWidth())
                                                          : QWidget::sizeHint().height()};
}

QSize MVNotificationCard::minimumSizeHint() const {
    // Matches the size hint, so that a surrounding layout does not squeeze the card below the
    // height of its lines.
    return sizeHint();
}

void MVNotificationCard::paintEvent(QPaintEvent*) {
    paintSurface(this, cornerRadius);
}

void MVNotificationCard::resizeEvent(QResizeEvent* event) {
    // A wrapped message changes the card's height with its width.
    if (layout()->hasHeightForWidth()) setFixedHeight(layout()->totalHeightForWidth(width()));
    // Comes after the height is fixed, since it reads height(). Fixing the height can cause a
    // nested resize, which settles because the same width gives the same height again.
    if (body_ != nullptr) body_->setGeometry(0, 0, width(), std::max(0, height() - barHeight));
    const QPainterPath outline = MVShape::roundedRectangle(cornerRadius).path(QRectF(rect()));
    // The mask clips the children as well, so the square hover tints of the cells and the body do
    // not show past the rounded corners. It is built from the current rect, so it must also follow
    // the height change.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

}  // namespace mvdesign
