/*
 * Shows a row of titles on a rounded track and reports the one the user picks by click or arrow
 * key. A pick only emits segmentChosen; the drawn selection changes when setSelectedSegments is
 * called, so the owner decides. The control takes the mouse input and paints the track and the
 * pills, and the segments, its child widgets, paint their titles on top. The lists segments_ and
 * selected_ run in parallel by index, and several flags may be true at once.
 */
#include "MVDesignSystem/controls/MVSegmentedControl.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {

qreal fontSize(MVSegmentedSize size) noexcept { return size == MVSegmentedSize::small ? 12 : 13; }

qreal horizontalPadding(MVSegmentedSize size) noexcept { return size == MVSegmentedSize::small ? 12 : 14; }

namespace {

// The shadow shape grows by half the radius, 0.375, on each side and moves down 0.5. It thus
// reaches 0.875 pixels below the pill, while its top edge lies 0.125 inside it.
constexpr qreal pillShadowRadius = 0.75;
constexpr QPointF pillShadowOffset{0, 0.5};

// Used both to measure and to paint a title; with two different fonts a title could outgrow its
// segment.
QFont titleFont(MVSegmentedSize size) { return MVFont::system(int(fontSize(size)), QFont::Normal); }

int segmentWidth(const QString& title, MVSegmentedSize size) {
    // Rounded up so that a fraction of a pixel is not cut off: a small title 40.2 wide gives 41 +
    // 2 × 12 = 65 pixels.
    return int(std::ceil(QFontMetricsF(titleFont(size)).horizontalAdvance(title))) +
           2 * int(horizontalPadding(size));
}

}  // namespace

MVSegment::MVSegment(const QString& title, int index, MVSegmentedControlWidget* control)
    : QWidget(control), title_(title), index_(index) {
    // The control takes the clicks and draws the pill behind.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Valid as long as the segment stays a child of the control that created it.
MVSegmentedControlWidget* MVSegment::control() const { return static_cast<MVSegmentedControlWidget*>(parentWidget()); }

bool MVSegment::isSelected() const { return control()->isSegmentSelected(index_); }

void MVSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(titleFont(control()->segmentedSize()));
    painter.setPen(MVColor::text().resolve(this));
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, title_);
}

MVSegmentedControlWidget::MVSegmentedControlWidget(const QString& label, const QStringList& titles,
                                                   MVSegmentedSize size, QWidget* parent)
    : QWidget(parent), label_(label), size_(size) {
    installAccessibleInterfaces();
    setAttribute(Qt::WA_TranslucentBackground);
    // Its ideal size always: a layout neither stretches nor squeezes it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Accepts focus by Tab and by click, without which the arrow keys would not arrive.
    setFocusPolicy(Qt::StrongFocus);
    // Segments are placed by hand, once, with no layout. The sum in sizeHint() repeats this
    // arithmetic and must stay in step with it.
    int x = trackPadding;
    for (int index = 0; index < titles.size(); ++index) {
        auto* segment = new MVSegment(titles[index], index, this);
        const int width = segmentWidth(titles[index], size);
        segment->setGeometry(x, trackPadding, width, int(MVSize::segment));
        x += width + spacing;
        segments_.append(segment);
        selected_.append(false);
    }
    // Has to follow the loop, since sizeHint() adds up the widths set there.
    resize(sizeHint());
    mvFocusRing(this, [this] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = focusShown(),
                           .cornerRadius = trackRadius,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

void MVSegmentedControlWidget::setSelectedSegments(const QList<bool>& selected) {
    QList<bool> next = selected;
    // Fits the flags to the segments: missing ones become false and surplus ones are dropped, so
    // [true] for three segments becomes [true, false, false].
    next.resize(segments_.size(), false);
    if (next == selected_) return;
    for (int index = 0; index < segments_.size(); ++index) {
        if (next[index] == selected_[index]) continue;
        QAccessible::State changed;
        // Marks which state changed, not its new value, so it is true for a deselected segment
        // too.
        changed.selected = true;
        QAccessibleStateChangeEvent event(segments_[index], changed);
        QAccessible::updateAccessibility(&event);
    }
    selected_ = next;
    update();
}

bool MVSegmentedControlWidget::isSegmentSelected(int index) const {
    // An index out of range counts as not selected.
    return index >= 0 && index < selected_.size() && selected_[index];
}

void MVSegmentedControlWidget::choose(int index) {
    if (index < 0 || index >= segments_.size()) return;
    // Leaves selected_ alone, and emits even when the segment is already selected.
    Q_EMIT segmentChosen(index);
}

void MVSegmentedControlWidget::step(int offset) {
    const auto first = std::find(selected_.cbegin(), selected_.cend(), true);
    // With nothing selected there is no place to step from, so the arrows do nothing. An empty
    // control also ends here, before the clamp below would get an upper bound of -1.
    if (first == selected_.cend()) return;
    const int from = int(first - selected_.cbegin());
    // Written also when clamping keeps it where it was.
    choose(std::clamp(from + offset, 0, int(segments_.size()) - 1));
}

bool MVSegmentedControlWidget::focusShown() const { return drawnInteraction(this, {.focus = hasFocus()}).focus; }

QSize MVSegmentedControlWidget::sizeHint() const {
    int width = 0;
    for (const MVSegment* segment : segments_) width += segment->width();
    // Gaps lie only between segments; the max keeps an empty control from subtracting one.
    width += spacing * std::max(0, int(segments_.size()) - 1);
    const int height = segments_.isEmpty() ? 0 : int(MVSize::segment);
    return {width + 2 * trackPadding, height + 2 * trackPadding};
}

void MVSegmentedControlWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(MVShape::roundedRectangle(trackRadius).path(bounds),
                     MVAdaptiveStyle{MVColorToken::track}.resolve(this));
    const MVShape pill = MVShape::roundedRectangle(pillRadius);
    const QColor shadow = MVColor::thumbShadow().resolve(this);
    const QColor thumb = MVAdaptiveStyle{MVColorToken::segThumb}.resolve(this);
    for (int index = 0; index < segments_.size(); ++index) {
        if (!selected_[index]) continue;
        const QRectF frame(segments_[index]->geometry());
        // A soft edge below the pill, within the track's padding.
        painter.fillPath(pill.path(frame.translated(pillShadowOffset)
                                       .adjusted(-pillShadowRadius / 2, -pillShadowRadius / 2,
                                                 pillShadowRadius / 2, pillShadowRadius / 2)),
                         shadow);
        // Painted after the shadow, so that only the shadow's rim stays visible.
        painter.fillPath(pill.path(frame), thumb);
    }
}

// Accepting the press keeps it from passing to the parent and makes Qt deliver the matching
// release here, where the choice is made.
void MVSegmentedControlWidget::mousePressEvent(QMouseEvent* event) { event->accept(); }

void MVSegmentedControlWidget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    for (const MVSegment* segment : segments_) {
        // The place of release decides: pressing one segment and letting go over another chooses
        // the second, and a release in a gap or outside chooses nothing.
        if (segment->geometry().contains(event->position().toPoint())) {
            choose(segment->index());
            return;
        }
    }
}

void MVSegmentedControlWidget::keyPressEvent(QKeyEvent* event) {
    // Both arrows are handled whether or not the selection moves.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        event->accept();
        step(event->key() == Qt::Key_Left ? -1 : 1);
        return;
    }
    // The base class ignores other keys, which lets the parent widget handle them.
    QWidget::keyPressEvent(event);
}

}  // namespace mvdesign
