/*
 * Draws and drives the parts of a table: rows of cells, the header strip, plain captions and
 * captions that sort. A row paints its fill beneath the cells, while a child overlay kept on top
 * paints the separator and the cursor ring, so a setter has to repaint the layer its value shows
 * in. A click on a row or a press on a sort caption only runs the stored action; the new current
 * row or sort direction has to come back through the setters.
 */
#include "MVFeatures/kit/TableRows.h"

#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>

#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVHoverTracker.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/TableAccessibility.h"

namespace mvfeatures {

namespace {

// Room below the content for the separator line.
constexpr int separatorStrip = 1;

// Makes the owner the parent of the cells and leaves the margins to the caller, which has to set
// them or get the style's defaults.
QHBoxLayout* cellLayout(QWidget* owner, int spacing, const QList<QWidget*>& content) {
    auto* cells = new QHBoxLayout(owner);
    cells->setSpacing(spacing);
    for (QWidget* cell : content) cells->addWidget(cell, 0, Qt::AlignVCenter);
    return cells;
}

void paintBottomSeparator(QPainter& painter, const QWidget* widget) {
    mvdesign::MVSeparator::paint(painter, QRectF(0, widget->height() - 1, widget->width(), 1), false, widget);
}

}  // namespace

// ---- D2Row

// Draws what lies over the cells: the separator along the bottom and the
// cursor ring. It takes no input, so clicks reach the cells and the row.
class D2Row::Overlay : public QWidget {
public:
    // Keeps no state of its own: opacity and ring are asked of the row at each paint, so the row's
    // setters need only call update().
    explicit Overlay(D2Row* row) : QWidget(row), row_(row) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("qt_d2row_overlay"));  // not an element of its own
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The separator fades with the row, but the ring is drawn at full strength, so the cursor
        // stays visible on a faded row.
        painter.setOpacity(row_->rowOpacity());
        paintBottomSeparator(painter, this);
        painter.setOpacity(1);
        if (!row_->ringShown()) return;
        // Stroked inside the edge, so it never spills into the next row.
        const qreal inset = ringWidth / 2;
        painter.setPen(QPen(mvdesign::MVColor::accent().resolve(this), ringWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen straddles its path: for a ring 2 wide, the inset of 1 makes the stroke cover 0 to
        // 2 from the edge.
        painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }

private:
    D2Row* row_;
};

D2Row::D2Row(bool isCurrent, qreal minHeight, mvdesign::MVAdaptiveStyle background, qreal leading, qreal trailing,
             qreal verticalPadding, std::function<void()> onSelect, std::optional<bool> isCursor, QString navID,
             const QList<QWidget*>& content, QWidget* parent)
    : QWidget(parent),
      isCurrent_(isCurrent),
      minHeight_(minHeight),
      background_(background),
      onSelect_(std::move(onSelect)),
      isCursor_(isCursor),
      navID_(std::move(navID)),
      hover_(new mvdesign::MVHoverTracker(this)),
      overlay_(new Overlay(this)) {
    installTableAccessibility();
    auto* cells = cellLayout(this, cellSpacing, content);
    cells->addStretch(1);  // cells keep to the leading edge
    // The strip is added to the bottom only, so centred cells stay clear of the separator: a
    // padding of 6 gives 6 above and 7 below.
    cells->setContentsMargins(qRound(leading), qRound(verticalPadding), qRound(trailing),
                              qRound(verticalPadding) + separatorStrip);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The overlay was created before the cells were added, and later children stack above earlier
    // ones.
    overlay_->raise();
}

void D2Row::setCurrent(bool isCurrent) {
    if (isCurrent == isCurrent_) return;
    isCurrent_ = isCurrent;
    update();
    // The ring follows the current row when no cursor was given, so the overlay changes as well as
    // the fill.
    overlay_->update();
}

void D2Row::setIsCursor(std::optional<bool> isCursor) {
    if (isCursor == isCursor_) return;
    isCursor_ = isCursor;
    // The fill does not depend on the cursor, so the row itself need not repaint.
    overlay_->update();
}

bool D2Row::hovering() const {
    return hover_->hovering();
}

bool D2Row::ringShown() const {
    // Without a cursor value the current row carries the ring; an explicit false hides it even
    // there. Either way the list must have the focus.
    return mvListFocused(this) && isCursor_.value_or(isCurrent_);
}

mvdesign::MVAdaptiveStyle D2Row::fill() const {
    // The order matters: a current row keeps its selection colour while the pointer is over it.
    if (isCurrent_) return {mvdesign::MVColorToken::sel};
    if (hovering()) return {mvdesign::MVColorToken::hover};
    return background_;
}

QSize D2Row::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    // A minimum of 27.2 rounds up to 28 and becomes 29 with the strip. Taller cells win, and their
    // hint already has the strip in the layout's margin.
    hint.setHeight(std::max(hint.height(), qCeil(minHeight_) + separatorStrip));
    return hint;
}

QSize D2Row::minimumSizeHint() const {
    QSize hint = QWidget::minimumSizeHint();
    hint.setHeight(std::max(hint.height(), qCeil(minHeight_) + separatorStrip));
    return hint;
}

bool D2Row::event(QEvent* event) {
    // The list's focus arrives as an environment change.
    if (event->type() == mvdesign::environmentChangeEvent()) overlay_->update();
    return QWidget::event(event);
}

// Reaches the cells the row has at the time of the call; a cell added afterwards stays opaque
// until the opacity next changes.
void D2Row::setRowOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    // The cells fade as one layer each; the overlay is no cell.
    for (QWidget* cell : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // An effect on the overlay would fade the cursor ring too; it applies the opacity to its
        // separator itself.
        if (cell == overlay_) continue;
        // An opacity effect from an earlier call is reused. The cell owns its effect, and setting
        // a new one deletes an effect of another kind.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(cell->graphicsEffect());
        if (fade == nullptr) {
            fade = new QGraphicsOpacityEffect(cell);
            cell->setGraphicsEffect(fade);
        }
        fade->setOpacity(opacity);
    }
    update();
    overlay_->update();
}

void D2Row::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The effects sit on the cells, so the row's own fill has to be faded here.
    painter.setOpacity(opacity_);
    painter.fillRect(rect(), fill().resolve(this));
}

void D2Row::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay is in no layout, so it has to be kept at the row's size by hand.
    overlay_->setGeometry(rect());
}

// Other buttons are left unaccepted and go on to the parent.
void D2Row::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release comes back here; a press in the empty space
    // between cells counts as much as one on a cell.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void D2Row::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the row cancels the selection, as with a button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    event->accept();
    // Comes last, so nothing here touches the row once the action has run.
    if (onSelect_) onSelect_();
}

// ---- D2TableHeader

D2TableHeader::D2TableHeader(qreal leading, qreal trailing, qreal spacing, const QList<QWidget*>& content,
                             QWidget* parent)
    : QWidget(parent) {
    installTableAccessibility();
    auto* cells = cellLayout(this, qRound(spacing), content);
    cells->setContentsMargins(qRound(leading), 0, qRound(trailing), separatorStrip);
    // The layout's bottom margin takes the strip back, which leaves the captions exactly
    // contentHeight.
    setFixedHeight(contentHeight + separatorStrip);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void D2TableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mvdesign::MVColor::surface().resolve(this));
    paintBottomSeparator(painter, this);
}

// ---- D2HeaderLabel

namespace {

QFont headerFont(qreal size) {
    // Whole sizes only: 11.5 becomes 12. Measuring and painting both take their font from here, so
    // a measured width fits the painted text.
    return mvdesign::MVFont::system(qRound(size), QFont::DemiBold);
}

void paintCaption(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font,
                  const QColor& color, bool trailingAligned) {
    painter.setFont(font);
    painter.setPen(color);
    // A caption too long for its frame ends in an ellipsis instead of being cut through a letter.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, frame.width());
    painter.drawText(frame, Qt::AlignVCenter | (trailingAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     shown);
}

}  // namespace

D2HeaderLabel::D2HeaderLabel(QString text, bool trailingAligned, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), trailingAligned_(trailingAligned) {
    installTableAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int D2HeaderLabel::naturalWidth(const QString& text) {
    // Needs no label object, so a column's width can be worked out from the text alone.
    return qCeil(QFontMetricsF(headerFont(fontSize)).horizontalAdvance(text));
}

QSize D2HeaderLabel::sizeHint() const {
    return {naturalWidth(text_), qCeil(QFontMetricsF(headerFont(fontSize)).height())};
}

QSize D2HeaderLabel::minimumSizeHint() const {
    // No minimum width: a narrow column may squeeze the label, and painting then shortens the
    // text.
    return {0, sizeHint().height()};
}

void D2HeaderLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCaption(painter, QRectF(rect()), text_, headerFont(fontSize), mvdesign::MVColor::text2().resolve(this),
                 trailingAligned_);
}

// ---- D2SortHeader

D2SortHeader::D2SortHeader(QString label, bool active, bool descending, bool trailingAligned,
                           bool reservesArrowSpace, qreal fontSize, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      active_(active),
      descending_(descending),
      trailingAligned_(trailingAligned),
      reservesArrowSpace_(reservesArrowSpace),
      fontSize_(fontSize),
      action_(std::move(action)) {
    installTableAccessibility();
    // The button's own text holds the label; measuring and painting read it back through text().
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(reservesArrowSpace ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Serves mouse clicks; the keys are handled in keyPressEvent() and do not come through this
    // signal.
    connect(this, &QAbstractButton::clicked, this, [this] { activate(); });
    // A caption reached by Tab must show that it is the one Space sorts:
    // the design system's ring, drawn outside the caption by the window's
    // overlay, so the header strip keeps its height.
    mvdesign::mvFocusRing(this, [this] {
        mvdesign::MVControlDecoration decoration;
        decoration.ring = {.isOn = mvdesign::mvHasKeyboardFocus(this) && isEnabled(),
                           .cornerRadius = focusRingRadius,
                           .width = mvdesign::MVSize::focusRing,
                           .color = mvdesign::MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

void D2SortHeader::setSort(bool active, bool descending) {
    // Setting the same sort again neither repaints nor announces anything.
    if (active == active_ && descending == descending_) return;
    active_ = active;
    descending_ = descending;
    update();
    // Sent after the fields have changed, because accessibleValue() reads them. While an override
    // is set, the override is what gets announced.
    QAccessibleValueChangeEvent changed(this, accessibleValue());
    QAccessible::updateAccessibility(&changed);
}

QString D2SortHeader::accessibleValue() const {
    // An override comes first, then the inactive state, then the direction: inactive with
    // descending set still reads "Not sorted".
    if (accessibleValue_) return *accessibleValue_;
    if (!active_) return QStringLiteral("Not sorted");
    return descending_ ? QStringLiteral("descending") : QStringLiteral("ascending");
}

void D2SortHeader::setAccessibleValue(std::optional<QString> value) {
    if (value == accessibleValue_) return;
    // An absent value goes back to the wording derived from the sort, and the event below carries
    // that wording.
    accessibleValue_ = std::move(value);
    QAccessibleValueChangeEvent changed(this, accessibleValue());
    QAccessible::updateAccessibility(&changed);
}

std::optional<mvdesign::MVIcon> D2SortHeader::arrow() const {
    if (!active_) return std::nullopt;
    return descending_ ? mvdesign::MVIcon::arrow_downward : mvdesign::MVIcon::arrow_upward;
}

// Clicks, keys and the accessible press action all meet here; an empty action does nothing.
void D2SortHeader::activate() {
    if (action_) action_();
}

QFont D2SortHeader::captionFont() const {
    return headerFont(fontSize_);
}

int D2SortHeader::textWidth() const {
    // Rounded up, so a caption given exactly this width is not shortened: 41.3 becomes 42.
    return qCeil(QFontMetricsF(captionFont()).horizontalAdvance(text()));
}

QSize D2SortHeader::sizeHint() const {
    const int height = std::max(qCeil(QFontMetricsF(captionFont()).height()), arrowSize);
    // The arrow's room counts even while no arrow is shown, so turning the sort on or off does not
    // change the width.
    const int width = textWidth() + (reservesArrowSpace_ ? arrowSpacing + arrowSize : 0);
    return {width, height};
}

QSize D2SortHeader::minimumSizeHint() const {
    // With reserved space the label and arrow are kept whole; otherwise the caption may shrink to
    // nothing and its text is shortened.
    return reservesArrowSpace_ ? sizeHint() : QSize(0, sizeHint().height());
}

QRectF D2SortHeader::arrowFrame() const {
    const qreal top = (height() - arrowSize) / 2.0;
    if (reservesArrowSpace_) {
        // Right after the label, whichever edge the pair keeps to.
        const qreal pair = textWidth() + arrowSpacing + arrowSize;
        // Say the caption is 100 wide, the text 50, the spacing 4 and the arrow 12: the pair is
        // 66, starts at 34, and the arrow runs from 88 to 100.
        const qreal start = trailingAligned_ ? width() - pair : 0;
        return {start + textWidth() + arrowSpacing, top, qreal(arrowSize), qreal(arrowSize)};
    }
    // Overlaid at the edge opposite the label's.
    return {trailingAligned_ ? 0.0 : qreal(width() - arrowSize), top, qreal(arrowSize), qreal(arrowSize)};
}

void D2SortHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = (active_ ? mvdesign::MVColor::text() : mvdesign::MVColor::text2()).resolve(this);
    if (reservesArrowSpace_) {
        // The label right before the arrow, whichever edge the pair keeps to.
        const QRectF caption(arrowFrame().left() - arrowSpacing - textWidth(), 0, textWidth(), height());
        // The frame is exactly as wide as the text and already in place, so left alignment is
        // right for both edges: in the example above it runs from 34 to 84.
        paintCaption(painter, caption, text(), captionFont(), color, false);
    } else {
        paintCaption(painter, QRectF(rect()), text(), captionFont(), color, trailingAligned_);
    }
    if (const auto icon = arrow()) {
        mvdesign::MVIconView::paint(painter, *icon, arrowFrame(), mvdesign::MVColor::text().resolve(this), false);
    }
}

void D2SortHeader::keyPressEvent(QKeyEvent* event) {
    // Acts on the press and does not call the base class, so the button makes no click of its own
    // for these keys. Other keys are ignored and go on to the parent, where list navigation can
    // use them.
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            activate();
            return;
        default: event->ignore();
    }
}

// Takes the same three keys as the press, so their releases do not reach the parent either.
void D2SortHeader::keyReleaseEvent(QKeyEvent* event) {
    // The press did the work; the button's own release click must not.
    event->setAccepted(event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                       event->key() == Qt::Key_Enter);
}

}  // namespace mvfeatures
