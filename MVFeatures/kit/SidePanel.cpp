/*
 * Builds a scrolling column with a thin line over its edge, and fills a given widget with a grid
 * of labels and values. The column has one box layout that holds the scroll area, and a footer
 * joins that same layout after it is turned vertical. The line stays outside the layout, so
 * resizing places it by hand, and it has to be raised again when a sibling is added.
 */
#include "MVFeatures/kit/SidePanel.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"

namespace mvfeatures::detail {

using namespace mvdesign;

SidePanel::SidePanel(const std::vector<QWidget*>& content, qreal spacing, QWidget* parent) : ChromeBox(parent) {
    setFill(MVColorToken::surface2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The panel's controls take the keyboard; the scroll area itself is no
    // stop (it would hold the focus with nothing to show for it).
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The content follows the viewport's width, so its texts wrap to the panel; there is no
    // horizontal bar to reach anything wider.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panel's own fill shows through.
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->viewport()->setAutoFillBackground(false);
    frame->addWidget(scroll_);

    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(int(spacing));
    for (QWidget* child : content) stack->addWidget(child);
    // Takes the spare height, so that short content stays at the top with its spacing unchanged.
    stack->addStretch(1);
    scroll_->setWidget(content_);
    // The scroll area fills what it holds; the panel's own fill shows here.
    content_->setAutoFillBackground(false);
    // The hairline lies over the scrolling content's leading edge.
    setSeparator(Edge::none);
    leadingLine_ = new MVSeparator(false, true, this);
    leadingLine_->raise();
    mvAccessibilityContainer(this, localized("Details"));
}

void SidePanel::setPanelWidth(int width) { setFixedWidth(width); }

void SidePanel::setFooter(QWidget* footer) {
    // The cast relies on the constructor having installed a QHBoxLayout, which is a QBoxLayout and
    // can change direction. Calling this again adds another footer below the first.
    auto* frame = static_cast<QBoxLayout*>(layout());
    frame->setDirection(QBoxLayout::TopToBottom);
    frame->setSpacing(0);
    frame->addWidget(footer);
    // The footer has just become the topmost child and would cover the lower end of the line.
    leadingLine_->raise();
}

void SidePanel::resizeEvent(QResizeEvent* event) {
    ChromeBox::resizeEvent(event);
    // Leading means the right edge in a right-to-left layout: in a panel 280 wide the line is then
    // at x = 279.
    const int x = layoutDirection() == Qt::RightToLeft ? width() - 1 : 0;
    leadingLine_->setGeometry(x, 0, 1, height());
}

// The host must not have a layout yet, since Qt does not install a second one. The cells become
// its children, and labels[i] and values[i] in the result belong to lines[i].
GridCells buildGrid(QWidget* host, const std::vector<GridLine>& lines, int rowSpacing) {
    GridCells cells;
    auto* grid = new QGridLayout(host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(rowSpacing);
    // The value column takes the extra width, while the labels stay as wide as they need.
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const GridLine& line : lines) {
        auto* label = new MVText(line.label, host);
        label->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
        cssLineBox(*label, 12, QFont::Normal);
        auto* value = new MVText(line.value, host);
        if (line.mono) {
            value->setFont(MVFont::monospaced(11, QFont::Normal));
            cssLineBoxMono(*value, 11);
        } else {
            value->setFont(MVFont::caption());
            cssLineBox(*value, 12, QFont::Normal);
        }
        value->setNumeric(true);
        wrapping(value->setColor(MVColorToken::text)).setSelectable(true);
        // Top alignment keeps the label level with the first line of a value that wraps.
        grid->addWidget(label, row, 0, Qt::AlignTop | Qt::AlignLeading);
        grid->addWidget(value, row, 1, Qt::AlignTop);
        cells.labels.push_back(label);
        cells.values.push_back(value);
        ++row;
    }
    host->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return cells;
}

}  // namespace mvfeatures::detail
