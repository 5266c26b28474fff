// What the details panel and the inspector share: a fixed-width column in
// `surface2` with a hairline on its leading edge, whose content scrolls
// when it is taller than the column; and the two-column grid of labels and
// selectable values.
#pragma once

#include <vector>

#include <QtWidgets/QScrollArea>

#include "MVFeatures/kit/KitChrome.h"

class QGridLayout;

namespace mvdesign {
class MVText;
}

namespace mvfeatures::detail {

class SidePanel : public ChromeBox {
    Q_OBJECT

public:
    // The children of `content` are stacked `spacing` apart, padded by 16.
    SidePanel(const std::vector<QWidget*>& content, qreal spacing, QWidget* parent = nullptr);

    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* contentWidget() const { return content_; }
    void setPanelWidth(int width);
    // Pins `footer` under the scrolling content, across the panel's width;
    // the leading hairline runs past it.
    void setFooter(QWidget* footer);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* leadingLine_;
    QScrollArea* scroll_;
    QWidget* content_;
};

// One row of a grid: the label, the value and whether it is monospaced.
struct GridLine {
    QString label;
    QString value;
    bool mono = false;
};

struct GridCells {
    std::vector<mvdesign::MVText*> labels;
    std::vector<mvdesign::MVText*> values;
};

// Fills `host` with the grid: 12 between the columns, `rowSpacing` between
// the rows, every line shown in order, repeated labels included.
GridCells buildGrid(QWidget* host, const std::vector<GridLine>& lines, int rowSpacing);

}  // namespace mvfeatures::detail
