/*
 * Lays out, paints and drives two option cards built as widgets over child views. Each card
 * measures and places its children with one layOut function, shared by the size queries and
 * resizeEvent, and takes its frame from MVCardChrome. Mouse and key events pass through the
 * activation helpers and end in trigger() or toggle(), which report the request but leave the
 * shown value as it is. A new value arrives through setSelected() or setOn(), which store it,
 * announce it and repaint. In both constructors the child views must exist before the closing
 * resize(sizeHint()), because sizing reads them.
 */
#include "MVDesignSystem/controls/MVCard.h"

#include <algorithm>

#include <QtCore/QMargins>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVActivation.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMetrics.h"

namespace mvdesign {

namespace {

constexpr qreal chromeBorderWidth = 1;
constexpr qreal dotSelectedBorder = 4;
constexpr qreal dotBorder = 1;
constexpr qreal setupIconSize = 18;
constexpr int setupIconFrame = 20;
// QMargins takes left, top, right, bottom, so this is 12 at the sides and 10 above and below.
constexpr QMargins radioPadding{12, 10, 12, 10};
constexpr int radioSpacing = 10;
// The dot starts this far below the top of the texts, so layOut adds it to the dot's height as
// well: 14 + 1 = 15 pixels of content at least.
constexpr int dotTop = 1;
constexpr int noteSpacing = 8;
constexpr int titleSpacing = 2;
constexpr QMargins setupPadding{12, 8, 12, 8};
constexpr int setupSpacing = 10;

// The card is one element and one click target; its checkbox alone keeps
// its own clicks.
void passClicksThrough(QWidget* card) {
    // The search is recursive but sees just the children that exist now, so the constructors call
    // this after creating theirs. A view added later would take clicks away from the card.
    for (QWidget* child : card->findChildren<QWidget*>()) {
        if (qobject_cast<MVCheckbox*>(child) == nullptr) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// A hit inside the rounded outline.
bool onCard(const QWidget* card, QPointF point) {
    // The corners do not count: (1, 1) lies about 9.9 pixels from the corner's centre at (8, 8),
    // beyond the radius of 8.
    return MVShape::roundedRectangle(MVCardChrome::cornerRadius).path(QRectF(card->rect())).contains(point);
}

// The flags in `changed` say which states changed, not their new values. Callers therefore store
// the new value first, so that a client that asks back reads the current one.
void announceChange(QWidget* widget, QAccessible::State changed) {
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

// The fill goes down first and the border over it. `focused` plays no part here, since the ring is
// drawn as a decoration from ring().
void MVCardChrome::paint(QPainter& painter, const QRectF& bounds, const QWidget* drawing) const {
    const MVShape shape = MVShape::roundedRectangle(cornerRadius);
    painter.fillPath(shape.path(bounds), isSelected ? MVAdaptiveStyle{MVColorToken::sel}.resolve(drawing)
                                                    : MVColor::surface().resolve(drawing));
    MVBorder{shape, isSelected ? MVColorToken::accent : MVColorToken::sepStrong, chromeBorderWidth}.paint(
        painter, bounds, drawing);
}

MVFocusRingStyle MVCardChrome::ring() const {
    return {.isOn = focused,
            .cornerRadius = cornerRadius,
            .width = MVSize::focusRing,
            .color = MVColorToken::focus,
            .gap = 0};
}

MVRadioDot::MVRadioDot(bool isSelected, QWidget* parent) : QWidget(parent), isSelected_(isSelected) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // MVRadioCard::layOut moves the dot without sizing it, so the size has to be set here.
    resize(sizeHint());
}

void MVRadioDot::setSelected(bool isSelected) {
    // An equal value costs no repaint. Nothing is announced from the dot; MVRadioCard::setSelected
    // does that for the whole card.
    if (isSelected_ == isSelected) return;
    isSelected_ = isSelected;
    update();
}

QSize MVRadioDot::sizeHint() const { return {int(MVSize::checkbox), int(MVSize::checkbox)}; }

void MVRadioDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // On the square bounds a capsule comes out as a circle.
    const MVShape circle = MVShape::capsule();
    painter.fillPath(circle.path(bounds), MVColor::field().resolve(this));
    MVBorder{circle, isSelected_ ? MVColorToken::accent : MVColorToken::checkBorder,
             isSelected_ ? dotSelectedBorder : dotBorder}
        .paint(painter, bounds, this);
}

MVRadioCard::MVRadioCard(const QString& title, const std::optional<QString>& note, const QString& message,
                         bool isSelected, std::function<void()> action, QWidget* parent)
    : QWidget(parent),
      title_(title),
      note_(note),
      message_(message),
      isSelected_(isSelected),
      action_(std::move(action)) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without this flag a layout would take the height from sizeHint() and ignore that a narrower
    // card wraps into more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    dot_ = new MVRadioDot(isSelected_, this);
    titleView_ = new MVText(title_, this);
    titleView_->mvText(MVTextStyle::bodyStrong).mvLineHeight(MVTextStyle::bodyStrong).setColor(MVColorToken::text);
    titleView_->setWraps(true);
    // An absent note and an empty one both leave noteView_ null, which layOut and sizeHint test
    // before using it. note() still returns what was passed in.
    if (note_ && !note_->isEmpty()) {
        noteView_ = new MVText(*note_, this);
        noteView_->mvText(MVTextStyle::footnote).mvLineHeight(MVTextStyle::footnote).setColor(MVColorToken::text3);
    }
    messageView_ = new MVText(message_, this);
    messageView_->mvText(MVTextStyle::body).mvLineHeight(MVTextStyle::body).setColor(MVColorToken::text2);
    messageView_->setWraps(true);
    passClicksThrough(this);

    // The closure reads the card's members each time it runs, so the ring follows the current
    // focus rather than the focus at construction.
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = MVCardChrome{.isSelected = isSelected_, .focused = focusShown()}.ring();
        return decoration;
    });
    resize(sizeHint());
}

QString MVRadioCard::accessibleLabel() const {
    QStringList parts;
    // value_or turns an absent note into an empty string, which the test below drops: "Fast", no
    // note and "Uses the cache" give "Fast, Uses the cache".
    for (const QString& part : {title_, note_.value_or(QString()), message_}) {
        if (!part.isEmpty()) parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

void MVRadioCard::setSelected(bool isSelected) {
    // Returning early keeps an owner that reapplies the same selection from announcing a change
    // that did not happen.
    if (isSelected_ == isSelected) return;
    isSelected_ = isSelected;
    dot_->setSelected(isSelected);
    QAccessible::State changed;
    changed.selected = true;
    announceChange(this, changed);
    update();
}

// Dot and texts side by side, aligned to the top; the title with its note
// beside it, the message below at its full height.
int MVRadioCard::layOut(int width, bool place) const {
    // Measuring and placing share this arithmetic so that the reported height matches the placed
    // parts. With `place` false nothing moves, which lets a layout try several widths. At width
    // 300 the texts start at 12 + 14 + 10 = 36 and get 300 - 36 - 12 = 252 pixels.
    const int textLeft = radioPadding.left() + int(MVSize::checkbox) + radioSpacing;
    const int textWidth = std::max(0, width - textLeft - radioPadding.right());
    // The note takes its width first and the title wraps in the rest. With 252 pixels and a note
    // of 60, the title has 252 - 60 - 8 = 184.
    const int noteWidth = noteView_ != nullptr ? std::min(noteView_->sizeHint().width(), textWidth) : 0;
    const int titleRoom = noteView_ != nullptr ? std::max(0, textWidth - noteWidth - noteSpacing) : textWidth;
    // The title is no wider than its text needs, so the note follows right after a short title
    // instead of sitting at the card's far edge.
    const int titleWidth = std::min(titleView_->sizeHint().width(), titleRoom);
    const int titleHeight = titleView_->heightForWidth(titleWidth);
    const int noteHeight = noteView_ != nullptr ? noteView_->sizeHint().height() : 0;
    const int rowHeight = std::max(titleHeight, noteHeight);
    const int messageHeight = messageView_->heightForWidth(textWidth);
    const int textsHeight = rowHeight + titleSpacing + messageHeight;
    const int contentHeight = std::max(int(MVSize::checkbox) + dotTop, textsHeight);
    if (place) {
        const int top = radioPadding.top();
        dot_->move(radioPadding.left(), top + dotTop);
        // The shorter of title and note is centred in the row: a note 16 high beside a title 20
        // high starts 2 pixels lower.
        titleView_->setGeometry(textLeft, top + (rowHeight - titleHeight) / 2, titleWidth, titleHeight);
        if (noteView_ != nullptr) {
            noteView_->setGeometry(textLeft + titleWidth + noteSpacing, top + (rowHeight - noteHeight) / 2, noteWidth,
                                   noteHeight);
        }
        messageView_->setGeometry(textLeft, top + rowHeight + titleSpacing, textWidth, messageHeight);
    }
    return radioPadding.top() + contentHeight + radioPadding.bottom();
}

int MVRadioCard::heightForWidth(int width) const { return layOut(width, false); }

QSize MVRadioCard::sizeHint() const {
    const int titleRow =
        titleView_->sizeHint().width() + (noteView_ != nullptr ? noteSpacing + noteView_->sizeHint().width() : 0);
    // Adds up the same paddings that layOut subtracts, so the texts get their natural width back.
    // A title row of 168 and a message of 300 give 12 + 14 + 10 + 300 + 12 = 348. A change to the
    // columns has to be made in layOut and in both hints.
    const int width = radioPadding.left() + int(MVSize::checkbox) + radioSpacing +
                      std::max(titleRow, messageView_->sizeHint().width()) + radioPadding.right();
    return {width, heightForWidth(width)};
}

QSize MVRadioCard::minimumSizeHint() const {
    // Leaves no width for the texts: 12 + 14 + 10 + 12 = 48 pixels.
    const int width = radioPadding.left() + int(MVSize::checkbox) + radioSpacing + radioPadding.right();
    return {width, heightForWidth(width)};
}

void MVRadioCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut(width(), true);
}

void MVRadioCard::trigger() {
    // The action may be empty, and the signal is emitted either way. The action runs first, so the
    // card must still exist when it returns.
    if (action_) action_();
    Q_EMIT triggered();
}

// hasFocus() is just the input; drawnInteraction decides what is shown. Painting and the ring both
// ask here, so they agree.
bool MVRadioCard::focusShown() const { return drawnInteraction(this, {.focus = hasFocus()}).focus; }

void MVRadioCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    MVCardChrome{.isSelected = isSelected_, .focused = focusShown()}.paint(painter, QRectF(rect()), this);
}

void MVRadioCard::mousePressEvent(QMouseEvent* event) { activation::press(event); }

void MVRadioCard::mouseReleaseEvent(QMouseEvent* event) {
    const auto onShape = [this](QPointF point) { return onCard(this, point); };
    activation::release(event, onShape, [this] { trigger(); });
}

void MVRadioCard::keyPressEvent(QKeyEvent* event) {
    // A key that the helper does not handle goes to QWidget, which ignores it and so lets it
    // travel on to the parent.
    if (!activation::keyPress(event, [this] { trigger(); })) QWidget::keyPressEvent(event);
}

void MVRadioCard::keyReleaseEvent(QKeyEvent* event) {
    if (!activation::keyRelease(event)) QWidget::keyReleaseEvent(event);
}

MVSetupCard::MVSetupCard(MVIcon icon, const QString& title, const QString& subtitle, MVBinding<bool> isOn,
                         QWidget* parent)
    : QWidget(parent), title_(title), subtitle_(subtitle) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The card is the keyboard stop, not its checkbox.
    mvCheckboxFocusable.set(this, false);

    // The checkbox runs the card's toggle(), so a click on it makes the same request as a click
    // beside it. It must be created after the focusable value is set above, because its
    // constructor reads that value. It starts off, matching the initial isOn_.
    checkbox_ = new MVCheckbox(MVCheckState::off, title_, false, {}, [this] { toggle(); }, this);
    iconView_ = new MVIconView(icon, setupIconSize, MVColorToken::accentText, false, this);
    titleView_ = new MVText(title_, this);
    titleView_->mvText(MVTextStyle::body).mvLineHeight(MVTextStyle::body).setColor(MVColorToken::text);
    titleView_->setWraps(true);
    subtitleView_ = new MVText(subtitle_, this);
    subtitleView_->mvText(MVTextStyle::footnote).mvLineHeight(MVTextStyle::footnote).setColor(MVColorToken::text3);
    subtitleView_->setWraps(true);
    passClicksThrough(this);

    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = MVCardChrome{.isSelected = isOn_, .focused = focusShown()}.ring();
        return decoration;
    });
    // setOn() uses checkbox_, so the binding is made after the children exist.
    mvBind(this, std::move(isOn), &MVSetupCard::setOn, &MVSetupCard::isOnWritten);
    resize(sizeHint());
}

// Checkbox, icon and texts side by side, centred vertically in at least
// 44 pixels.
int MVSetupCard::layOut(int width, bool place) const {
    // The same scheme as in the radio card with an icon column added: the texts start at 12 + 14 +
    // 10 + 20 + 10 = 66.
    const int textLeft = setupPadding.left() + int(MVSize::checkbox) + setupSpacing + setupIconFrame + setupSpacing;
    const int textWidth = std::max(0, width - textLeft - setupPadding.right());
    const int titleHeight = titleView_->heightForWidth(textWidth);
    const int subtitleHeight = subtitleView_->heightForWidth(textWidth);
    const int textsHeight = titleHeight + subtitleHeight;
    // Texts of 34 pixels give 8 + 34 + 8 = 50, while texts of 20 would give 36 and are raised to
    // the minimum of 44.
    const int height = std::max(int(MVSize::setupCardMin), setupPadding.top() + textsHeight + setupPadding.bottom());
    if (place) {
        const int checkboxLeft = setupPadding.left();
        checkbox_->move(checkboxLeft, (height - int(MVSize::checkbox)) / 2);
        // The frame is 20 wide for an icon of 18, and textLeft counts the frame, not the icon.
        iconView_->setGeometry(checkboxLeft + int(MVSize::checkbox) + setupSpacing,
                               (height - int(setupIconSize)) / 2, setupIconFrame, int(setupIconSize));
        const int top = (height - textsHeight) / 2;
        titleView_->setGeometry(textLeft, top, textWidth, titleHeight);
        subtitleView_->setGeometry(textLeft, top + titleHeight, textWidth, subtitleHeight);
    }
    return height;
}

int MVSetupCard::heightForWidth(int width) const { return layOut(width, false); }

QSize MVSetupCard::sizeHint() const {
    // The wider text decides. With 90 and 150 the width is 66 + 150 + 12 = 228, from which layOut
    // gets the 150 back.
    const int width = setupPadding.left() + int(MVSize::checkbox) + setupSpacing + setupIconFrame + setupSpacing +
                      std::max(titleView_->sizeHint().width(), subtitleView_->sizeHint().width()) +
                      setupPadding.right();
    return {width, heightForWidth(width)};
}

QSize MVSetupCard::minimumSizeHint() const {
    const int width = setupPadding.left() + int(MVSize::checkbox) + setupSpacing + setupIconFrame + setupSpacing +
                      setupPadding.right();
    return {width, heightForWidth(width)};
}

void MVSetupCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut(width(), true);
}

void MVSetupCard::setOn(bool isOn) {
    // Comes before the early return so that the checkbox, which checkbox() hands out, is brought
    // back in line even when the card's own value is unchanged.
    checkbox_->setOn(isOn);
    if (isOn_ == isOn) return;
    isOn_ = isOn;
    QAccessible::State changed;
    changed.checked = true;
    announceChange(this, changed);
    update();
}

// isOn_ stays as it is until setOn() delivers the result. Until then a second toggle asks for the
// same value again.
void MVSetupCard::toggle() { Q_EMIT isOnWritten(!isOn_); }

bool MVSetupCard::focusShown() const { return drawnInteraction(this, {.focus = hasFocus()}).focus; }

void MVSetupCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    MVCardChrome{.isSelected = isOn_, .focused = focusShown()}.paint(painter, QRectF(rect()), this);
}

void MVSetupCard::mousePressEvent(QMouseEvent* event) { activation::press(event); }

void MVSetupCard::mouseReleaseEvent(QMouseEvent* event) {
    // The release is judged against the rounded outline, not the widget's rectangle.
    const auto onShape = [this](QPointF point) { return onCard(this, point); };
    activation::release(event, onShape, [this] { toggle(); });
}

void MVSetupCard::keyPressEvent(QKeyEvent* event) {
    if (!activation::keyPress(event, [this] { toggle(); })) QWidget::keyPressEvent(event);
}

void MVSetupCard::keyReleaseEvent(QKeyEvent* event) {
    if (!activation::keyRelease(event)) QWidget::keyReleaseEvent(event);
}

}  // namespace mvdesign
