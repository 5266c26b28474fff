/*
 * Factories that assemble texts, cells, columns and rows for the callers to nest. Most results
 * have no parent when returned: the caller owns them until it puts them in a layout or gives them
 * a parent. The containers take over the widgets passed to them, since a layout reparents what it
 * is given to its own widget.
 */
#include "MVFeatures/sections/AppsCells.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/sections/AppsText.h"

namespace mvfeatures {

using namespace mvdesign;

MVText* appsText(const QString& text, QWidget* parent) {
    auto* view = new MVText(text, parent);
    // With the `Ignored` policy the layout disregards the text's preferred width, so a long name
    // cannot widen its column.
    view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return view;
}

MVText* appsMonoText(const QString& text, MVColorToken color) {
    MVText* view = appsText(text);
    view->setFont(MVFont::monospaced(appsLocationFontSize, QFont::Normal));
    view->setColor(color);
    return view;
}

MVText* appsWrappedText(const QString& text, MVTextStyle style, MVColorToken color) {
    auto* view = new MVText(text);
    view->mvText(style).setColor(color);
    wrapping(*view);
    return view;
}

MVText* appsBreakingPath(const QString& path, MVColorToken color) {
    auto* view = new MVText(AppsText::breakAll(path));
    view->setFont(MVFont::monospaced(appsLocationFontSize, QFont::Normal));
    view->setColor(color);
    wrapping(*view);
    // The displayed string has been altered by `breakAll`, so the accessible name is set to the
    // original path.
    view->setAccessibleName(path);
    return view;
}

QWidget* appsCell(QWidget* content, Qt::Alignment alignment) {
    auto* cell = new QWidget;
    auto* box = new QHBoxLayout(cell);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // Pass a horizontal flag only: vertical centring is added here, and the stretch is given only
    // when the value equals `AlignLeft` exactly.
    box->addWidget(content, alignment == Qt::AlignLeft ? 1 : 0, alignment | Qt::AlignVCenter);
    return cell;
}

QWidget* appsColumn(const std::vector<QWidget*>& children, int spacing) {
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    for (QWidget* child : children) stack->addWidget(child);
    return column;
}

QWidget* appsRowOf(const std::vector<QWidget*>& children, int spacing, Qt::Alignment alignment,
                   QWidget* fills) {
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    // `fills` is matched by pointer, so it must be one of `children`; any other non-null widget
    // would leave the row with neither a stretched child nor the trailing stretch.
    for (QWidget* child : children) box->addWidget(child, child == fills ? 1 : 0, alignment);
    // Without a child that takes the rest, the children keep to the leading
    // edge.
    if (fills == nullptr) box->addStretch(1);
    return row;
}

AppsRunningDot::AppsRunningDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
}

void AppsRunningDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a pen the circle is its fill alone, with no outline added around the diameter.
    painter.setPen(Qt::NoPen);
    painter.setBrush(MVColor::ok().resolve(this));
    painter.drawEllipse(QRectF(rect()));
}

}  // namespace mvfeatures
