#include "MVDesignSystem/controls/MVTable.h"

#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtWidgets/QBoxLayout>

#include <vector>

#include "MVDesignSystem/controls/MVAccessibleText.h"
#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVHoverTracker.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/controls/MVTopLayer.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"

namespace mvdesign {

namespace {

// The pixels `outline` covers at all, in a widget of `size`: a mask of only
// the pixels whose centres lie inside would cut off the outer half of each
// rounded corner, and the border drawn over the edge would show its arcs
// broken. Each row of a convex outline is one run.
QRegion touchedPixels(const QPainterPath& outline, const QSize& size) {
    if (size.isEmpty()) return {};
    QImage coverage(size, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline, Qt::black);
    }
    std::vector<QRect> runs;
    for (int y = 0; y < size.height(); ++y) {
        const uchar* line = coverage.constScanLine(y);
        int left = 0;
        while (left < size.width() && line[left] == 0) ++left;
        int right = size.width() - 1;
        while (right >= left && line[right] == 0) --right;
        if (left > right) continue;
        // Rows with the same run make one rectangle.
        if (!runs.empty() && runs.back().bottom() == y - 1 && runs.back().left() == left &&
            runs.back().right() == right) {
            runs.back().setBottom(y);
        } else {
            runs.emplace_back(left, y, right - left + 1, 1);
        }
    }
    QRegion region;
    region.setRects(runs.data(), int(runs.size()));
    return region;
}

// A horizontal run of cells, vertically centred, no spacing, leading-aligned
// in whatever width the view gets.
void buildCells(QWidget* view, int horizontalPadding, const MVCellBuilder& content) {
    auto* cells = new QHBoxLayout(view);
    cells->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    cells->setSpacing(0);
    if (content) content(cells);
    for (int index = 0; index < cells->count(); ++index) {
        if (QLayoutItem* item = cells->itemAt(index); item->widget() != nullptr) {
            cells->setAlignment(item->widget(), Qt::AlignVCenter);
        }
    }
    cells->addStretch(0);
}

// The texts of a cell: its element's name, or the names of the elements
// inside a plain widget that has none of its own.
void collectTexts(QWidget* cell, QStringList& texts) {
    if (cell->isHidden()) return;
    if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(cell)) {
        const QString name = element->text(QAccessible::Name);
        if (!name.isEmpty()) {
            texts.append(name);
            return;
        }
    }
    for (QObject* child : cell->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr && !widget->isWindow()) {
            collectTexts(widget, texts);
        }
    }
}

// The texts of the cells of a layout, in its order, nested layouts included.
void collectTexts(const QLayout* cells, QStringList& texts) {
    for (int index = 0; index < cells->count(); ++index) {
        QLayoutItem* item = cells->itemAt(index);
        if (QWidget* cell = item->widget()) {
            collectTexts(cell, texts);
        } else if (const QLayout* nested = item->layout()) {
            collectTexts(nested, texts);
        }
    }
}

}  // namespace

MVTableRow::MVTableRow(MVRowState state, bool isAlternate, bool isFocused, qreal horizontalPadding,
                       std::vector<MVRowAction> accessibilityActions, const MVCellBuilder& content, QWidget* parent)
    : QWidget(parent),
      state_(state),
      isAlternate_(isAlternate),
      isFocused_(isFocused),
      actions_(std::move(accessibilityActions)),
      hover_(new MVHoverTracker(this)) {
    installAccessibleInterfaces();
    setFixedHeight(int(MVSize::row));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(MVFont::body());
    buildCells(this, int(horizontalPadding), content);
    overlay_ = new MVTopLayer(this, [this](QPainter& painter) { paintOverlay(painter, QRectF(rect()), look(), this); });
    restyle();
}

void MVTableRow::setState(MVRowState state) {
    if (state_ == state) return;
    state_ = state;
    restyle();
}

void MVTableRow::setAlternate(bool isAlternate) {
    if (isAlternate_ == isAlternate) return;
    isAlternate_ = isAlternate;
    update();
}

void MVTableRow::setFocused(bool isFocused) {
    if (isFocused_ == isFocused) return;
    isFocused_ = isFocused;
    update();
}

void MVTableRow::restyle() {
    // Cells that set no colour of their own dim with a disabled row.
    mvForeground.set(this, foreground(state_));
    // The selected trait is read from the state.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

MVTableRowLook MVTableRow::look(MVRowState state, bool isAlternate, bool isFocused, bool hovering,
                                std::optional<MVInteraction> forced) {
    const MVDrawnInteraction drawn =
        drawnInteraction(forced, {.hover = hovering && state == MVRowState::normal, .focus = isFocused});
    return {.state = state, .isAlternate = isAlternate, .hover = drawn.hover, .focus = drawn.focus};
}

MVTableRowLook MVTableRow::look() const {
    return look(state_, isAlternate_, isFocused_, hover_->hovering(), mvForcedInteraction(this));
}

MVColorToken MVTableRow::foreground(MVRowState state) {
    return state == MVRowState::disabled ? MVColorToken::text3 : MVColorToken::text;
}

QColor MVTableRow::backgroundColor(const MVTableRowLook& look, const QWidget* drawing) {
    if (look.state == MVRowState::normal && look.hover) return MVAdaptiveStyle{MVColorToken::hover}.resolve(drawing);
    if (look.state == MVRowState::selected) return MVAdaptiveStyle{MVColorToken::sel}.resolve(drawing);
    return (look.isAlternate ? MVColor::zebra() : MVColor::surface()).resolve(drawing);
}

void MVTableRow::paintBackground(QPainter& painter, const QRectF& bounds, const MVTableRowLook& look,
                                 const QWidget* drawing) {
    painter.fillRect(bounds, backgroundColor(look, drawing));
}

void MVTableRow::paintOverlay(QPainter& painter, const QRectF& bounds, const MVTableRowLook& look,
                              const QWidget* drawing) {
    const QColor accent = MVColor::accent().resolve(drawing);
    if (look.focus) {
        // A border stroked inside the row, in every state.
        QPainterPath outer;
        outer.addRect(bounds);
        QPainterPath inner;
        inner.addRect(bounds.adjusted(focusBorderWidth, focusBorderWidth, -focusBorderWidth, -focusBorderWidth));
        painter.fillPath(outer.subtracted(inner), accent);
    }
    if (look.state == MVRowState::selected && MVAccessibilityPolicy::showsSelectionBar(mvAccessibility(drawing))) {
        painter.fillRect(QRectF(bounds.left(), bounds.top(), selectionBarWidth, bounds.height()), accent);
    }
}

void MVTableRow::paint(QPainter& painter, const QRectF& bounds, const MVTableRowLook& look, const QWidget* drawing) {
    paintBackground(painter, bounds, look, drawing);
    paintOverlay(painter, bounds, look, drawing);
}

QStringList MVTableRow::cellTexts() const {
    QStringList texts;
    if (layout() != nullptr) collectTexts(layout(), texts);
    return texts;
}

void MVTableRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBackground(painter, QRectF(rect()), look(), this);
}

MVTableHeader::MVTableHeader(const MVCellBuilder& content, QWidget* parent) : QWidget(parent) {
    installAccessibleInterfaces();
    setFixedHeight(int(MVSize::tableHeader));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(MVFont::system(titleSize, QFont::DemiBold));
    mvForeground.set(this, MVColorToken::text2);
    buildCells(this, horizontalPadding, content);
    // The hairline lies over the titles' bottom edge, as an overlay would.
    new MVTopLayer(this, [this](QPainter& painter) {
        MVSeparator::paint(painter, QRectF(0, height() - 1, width(), 1), false, this);
    });
}

void MVTableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MVColor::toolbar().resolve(this));
}

MVListContainer::MVListContainer(const MVCellBuilder& content, QWidget* parent) : QWidget(parent) {
    installAccessibleInterfaces();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (content) content(stack);
    new MVTopLayer(this, [this](QPainter& painter) {
        MVBorder{MVShape::roundedRectangle(cornerRadius), MVColorToken::sep, borderWidth}.paint(painter, QRectF(rect()),
                                                                                                 this);
    });
}

void MVListContainer::resizeEvent(QResizeEvent* event) {
    // Child widgets are clipped by the mask: whole pixels, so the border
    // drawn over the edge smooths it.
    const QPainterPath outline = MVShape::roundedRectangle(cornerRadius).path(QRectF(rect()));
    setMask(touchedPixels(outline, size()));
    QWidget::resizeEvent(event);
}

}  // namespace mvdesign
