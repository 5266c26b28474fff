/*
 * Fills its area with the overlay colour and keeps the one sheet it holds placed over it. The
 * constructor, a resize and a new top margin each lead to place(), which works the geometry out
 * afresh.
 */
#include "MVFeatures/kit/SheetBackdrop.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "MVDesignSystem/tokens/MVColor.h"

namespace mvfeatures {

SheetBackdrop::SheetBackdrop(QWidget* sheet, QWidget* parent) : QWidget(parent), sheet_(sheet) {
    setAttribute(Qt::WA_NoMousePropagation);
    sheet_->setParent(this);
    place();
}

void SheetBackdrop::place() {
    const QSize wanted = sheet_->sizeHint();
    const int sheetWidth = std::min(wanted.width(), width());
    const int sheetHeight = sheet_->hasHeightForWidth() ? sheet_->heightForWidth(sheetWidth) : wanted.height();
    // With the margin at 64, a sheet 560 high in a backdrop 600 high stands at min(64, 40) = 40;
    // in one 500 high it stands at 0.
    sheet_->setGeometry((width() - sheetWidth) / 2, std::min(topMargin_, std::max(0, height() - sheetHeight)),
                        sheetWidth, sheetHeight);
}

void SheetBackdrop::setTopMargin(int margin) {
    topMargin_ = margin;
    place();
}

void SheetBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mvdesign::MVColor::overlay().resolve(this));
}

void SheetBackdrop::resizeEvent(QResizeEvent*) { place(); }

void SheetBackdrop::mousePressEvent(QMouseEvent* event) {
    ++swallowed_;
    event->accept();
}

void SheetBackdrop::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

}  // namespace mvfeatures
