/*
 * Places a row's cells in fixed columns, so that rows built separately line up beneath each other.
 * The name stretches, while the other cells sit in frames of constant width.
 */
#include "MVFeatures/overview/OverviewGridRow.h"

#include <QHBoxLayout>

#include <cmath>

#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

namespace {

// A cell of a fixed width holding its content at one edge.
QWidget* framed(QWidget* content, int width, Qt::Alignment alignment, QWidget* parent) {
    auto* cell = new QWidget(parent);
    cell->setFixedWidth(width);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The cell becomes the content's parent, so the content is destroyed along with it.
    content->setParent(cell);
    layout->addWidget(content, 0, alignment | Qt::AlignVCenter);
    return cell;
}

}  // namespace

OverviewGridRow::OverviewGridRow(qreal minHeight, qreal vertical, bool valueColumns, QWidget* name, QWidget* found,
                                 QWidget* selected, QWidget* trailing, QWidget* parent)
    : QWidget(parent), valueColumns_(valueColumns), name_(name), trailing_(trailing) {
    auto* row = new QHBoxLayout(this);
    const int pad = int(std::lround(vertical));
    row->setContentsMargins(12, pad, 12, pad);
    row->setSpacing(12);
    name_->setParent(this);
    row->addWidget(name_, 1, Qt::AlignVCenter);
    if (valueColumns) {
        found_ = found;
        selected_ = selected;
        row->addWidget(framed(found_, valueWidth, Qt::AlignTrailing, this));
        row->addWidget(framed(selected_, valueWidth, Qt::AlignTrailing, this));
    } else {
        // The row has taken these widgets over, so the unused ones are disposed of here; found_
        // and selected_ stay null.
        detail::discardWidget(found);
        detail::discardWidget(selected);
    }
    row->addWidget(framed(trailing_, trailingWidth, Qt::AlignLeading, this));
    // The minimum covers the content plus both paddings: 48 with a vertical padding of 6 gives 60.
    setMinimumHeight(int(std::ceil(minHeight)) + 2 * pad);
}

}  // namespace mvfeatures
