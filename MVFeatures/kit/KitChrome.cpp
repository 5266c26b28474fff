/*
 * Draws the small shared parts of the screens and lays texts out on a common baseline. The box's
 * setters store a value and schedule a repaint, and painting then goes from fill to outline to
 * hairline. The text row has no QLayout: it works out widths and baseline from its texts' size
 * hints and places them itself when a text is added, when it is resized and when a text asks for a
 * new layout. Its size hints use the same sums as the placement, so the two have to be changed
 * together.
 */
#include "MVFeatures/kit/KitChrome.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvfeatures {

using namespace mvdesign;

QString localized(const char* key) { return QCoreApplication::translate("mvfeatures", key); }

MVIcon iconNamed(const QString& name) {
    return iconFromRawValue(name.toStdString()).value_or(MVIcon::draft);
}

MVTone mvTone(mvcore::Tone tone) {
    switch (tone) {
    case mvcore::Tone::warn: return MVTone::warning;
    case mvcore::Tone::ok: return MVTone::ok;
    case mvcore::Tone::danger: return MVTone::danger;
    case mvcore::Tone::info:
    case mvcore::Tone::secondary:
    case mvcore::Tone::primary:
    case mvcore::Tone::tertiary: return MVTone::info;
    }
    // Covers a value outside the enum; the switch has no default, so the compiler can warn when a
    // new tone is not handled.
    return MVTone::info;
}

MVText& wrapping(MVText& text) {
    text.setWraps(true);
    // Just the horizontal policy carries over from the old one. Stretch factors set earlier return
    // to zero, so set them after this call.
    QSizePolicy policy(text.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    text.setSizePolicy(policy);
    return text;
}

MVText& cssLineBox(MVText& text, int size, QFont::Weight weight) {
    return text.mvLineHeight(size, weight, false, lineHeightMultiple);
}

MVText& cssLineBoxMono(MVText& text, int size) {
    return text.mvLineHeight(size, QFont::Normal, true, lineHeightMultiple);
}

ChromeBox::ChromeBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void ChromeBox::setFill(std::optional<MVColorToken> token) {
    fill_ = token;
    update();
}

void ChromeBox::setShape(MVShape shape) {
    shape_ = shape;
    update();
}

void ChromeBox::setSeparator(Edge edge) {
    separator_ = edge;
    update();
}

void ChromeBox::setToneOutline(std::optional<MVTone> tone) {
    outline_ = tone;
    update();
}

void ChromeBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    if (fill_) {
        // The colour is resolved at each paint against this widget and is not cached.
        const QColor color = MVAdaptiveStyle{*fill_}.resolve(this);
        if (shape_.kind == MVShape::Kind::rectangle) {
            // A page's surface lies under every control on it, and is
            // repainted beneath each frame of an animation over it: a plain
            // rectangle is filled as one, not through the path rasterizer.
            painter.fillRect(bounds, color);
        } else {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(shape_.path(bounds), color);
        }
    }
    if (outline_) {
        painter.setRenderHint(QPainter::Antialiasing);
        MVToneOutline{shape_, *outline_}.paint(painter, bounds, this);
    }
    // Children paint after this: the hairline sits in the point the box
    // keeps free for it, so nothing covers it.
    switch (separator_) {
    case Edge::none: break;
    case Edge::top: MVSeparator::paint(painter, QRectF(0, 0, width(), 1), false, this); break;
    case Edge::bottom: MVSeparator::paint(painter, QRectF(0, height() - 1, width(), 1), false, this); break;
    case Edge::leading: {
        // The leading edge is on the right in a right-to-left layout: a box 200 wide draws its
        // hairline at x 199 there, and at 0 otherwise.
        const qreal x = layoutDirection() == Qt::RightToLeft ? width() - 1 : 0;
        MVSeparator::paint(painter, QRectF(x, 0, 1, height()), false, this);
        break;
    }
    }
}

BaselineRow::BaselineRow(qreal spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The height is fixed to the size hint, which is exactly what the shared baseline needs; just
    // the width is left to the parent's layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The row becomes the text's parent, yet items_ keeps a plain pointer, so the text must live as
// long as the row. The order of calls is both the reading order and, reversed, the order in which
// texts give up width.
void BaselineRow::addText(MVText* text, Sizing sizing) {
    text->setParent(this);
    items_.push_back({text, sizing});
    updateGeometry();
    place();
}

std::vector<int> BaselineRow::widths(int width) const {
    std::vector<int> result;
    int natural = 0;
    for (const Item& item : items_) {
        result.push_back(item.text->sizeHint().width());
        natural += result.back();
    }
    const int gaps = items_.empty() ? 0 : int(std::lround(spacing_ * qreal(items_.size() - 1)));
    // Negative when the texts do not fit. Say three texts want 100 (ideal), 80 (shrinks, minimum
    // 30) and 60 (shrinks, minimum 20), with gaps of 8, in a width of 200: the excess is 200 - 16
    // - 240 = -56. The last text gives 40 and stops at its minimum, the middle one gives the
    // remaining 16, and the widths are 100, 64 and 20.
    int excess = width - gaps - natural;
    if (excess >= 0) {
        // The first text that fills takes what is left over.
        for (std::size_t index = 0; index < items_.size(); ++index) {
            if (items_[index].sizing == Sizing::fills) {
                result[index] += excess;
                break;
            }
        }
        // If no text fills, the spare width stays empty after the last one.
        return result;
    }
    // Too narrow: the later texts give up width first, down to an ellipsis.
    for (std::size_t index = items_.size(); index-- > 0 && excess < 0;) {
        // Texts that fill give up width here just as shrinking ones do; ideal ones are passed
        // over.
        if (items_[index].sizing == Sizing::ideal) continue;
        const int floor = items_[index].text->minimumSizeHint().width();
        const int give = std::min(result[index] - floor, -excess);
        if (give <= 0) continue;
        result[index] -= give;
        excess += give;
    }
    // Once the texts that may shrink are at their minimum, the sum can still exceed the width, and
    // the row then runs past its edge.
    return result;
}

// Ascent and descent are maximised separately, since the tallest text need not have the lowest
// baseline. With baselines at 14 and 11 in heights of 18 and 14, the result is 14 above and 4
// below, and place puts the second text 3 pixels down.
std::pair<qreal, qreal> BaselineRow::extent() const {
    qreal above = 0;
    qreal below = 0;
    for (const Item& item : items_) {
        const qreal height = item.text->sizeHint().height();
        const QFontMetricsF metrics(item.text->font());
        const qreal baseline = item.text->verticalPadding() + metrics.ascent();
        above = std::max(above, baseline);
        below = std::max(below, height - baseline);
    }
    return {above, below};
}

void BaselineRow::place() {
    const std::vector<int> sizes = widths(width());
    const qreal above = extent().first;
    qreal x = 0;
    for (std::size_t index = 0; index < items_.size(); ++index) {
        MVText* text = items_[index].text;
        const int height = text->sizeHint().height();
        const qreal baseline = text->verticalPadding() + QFontMetricsF(text->font()).ascent();
        // The running position stays fractional and is rounded per text, so rounding errors do not
        // add up along the row.
        const int left = int(std::lround(x));
        const QRect frame(left, int(std::lround(above - baseline)), std::max(0, sizes[index]), height);
        // Frames are computed left to right and mirrored here for a right-to-left layout.
        text->setGeometry(QStyle::visualRect(layoutDirection(), rect(), frame));
        x += sizes[index] + spacing_;
    }
}

QSize BaselineRow::sizeHint() const {
    int width = 0;
    for (const Item& item : items_) width += item.text->sizeHint().width();
    if (!items_.empty()) width += int(std::lround(spacing_ * qreal(items_.size() - 1)));
    const auto [above, below] = extent();
    // Rounded up so that a fractional baseline does not cost the lowest pixel row.
    return {width, int(std::ceil(above + below))};
}

// The narrowest width at which widths can still fit the texts: ideal ones count in full, the
// others at their minimum.
QSize BaselineRow::minimumSizeHint() const {
    int width = 0;
    for (const Item& item : items_) {
        width += item.sizing == Sizing::ideal ? item.text->sizeHint().width() : item.text->minimumSizeHint().width();
    }
    if (!items_.empty()) width += int(std::lround(spacing_ * qreal(items_.size() - 1)));
    return {width, sizeHint().height()};
}

void BaselineRow::resizeEvent(QResizeEvent* event) {
    place();
    QWidget::resizeEvent(event);
}

bool BaselineRow::event(QEvent* event) {
    // A text's new content or font moves its neighbours.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

}  // namespace mvfeatures
