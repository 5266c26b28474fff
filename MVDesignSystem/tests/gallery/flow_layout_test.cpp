// The gallery's flow: the arrangement as a table of sizes, widths and the
// origins and container size they give, then the layout placing real
// widgets at those origins, top-aligned in their rows.
#include <gtest/gtest.h>

#include <limits>

#include <QtWidgets/QWidget>

#include "MVDesignSystem/gallery/MVFlowLayout.h"

namespace mvdesign {
namespace {

struct ArrangementCase {
    const char* name;
    std::vector<QSizeF> sizes;
    std::optional<qreal> width;
    std::vector<QPointF> origins;
    QSizeF container;
};

TEST(GalleryFlowArrangement, PlacesEachItemAndMeasuresTheContainer) {
    const std::vector<ArrangementCase> cases = {
        {"three of 100 in 216: the third wraps, the container is 208 wide",
         {{100, 20}, {100, 20}, {100, 20}},
         216,
         {{0, 0}, {108, 0}, {0, 28}},
         {208, 48}},
        {"an item ending exactly at the width stays in its row",
         {{100, 20}, {100, 20}},
         208,
         {{0, 0}, {108, 0}},
         {208, 20}},
        {"one pixel less and it wraps", {{100, 20}, {100, 20}}, 207, {{0, 0}, {0, 28}}, {100, 48}},
        {"an item wider than the width stands alone at 0 and sets the width",
         {{50, 10}, {300, 10}, {50, 10}},
         200,
         {{0, 0}, {0, 18}, {0, 36}},
         {300, 46}},
        {"no items measure 0 by 0", {}, 200, {}, {0, 0}},
        {"no width keeps one row as wide as the items and the gaps",
         {{100, 20}, {100, 30}, {100, 10}},
         std::nullopt,
         {{0, 0}, {108, 0}, {216, 0}},
         {316, 30}},
        {"an infinite width is no width",
         {{100, 20}, {100, 30}},
         std::numeric_limits<qreal>::infinity(),
         {{0, 0}, {108, 0}},
         {208, 30}},
        {"the next row starts below the tallest item plus the gap",
         {{60, 10}, {60, 40}, {60, 20}, {60, 5}},
         130,
         {{0, 0}, {68, 0}, {0, 48}, {68, 48}},
         {128, 68}},
    };
    for (const ArrangementCase& each : cases) {
        const MVFlowLayout::Arrangement arranged = MVFlowLayout::arrange(each.sizes, each.width, 8);
        EXPECT_EQ(arranged.origins, each.origins) << each.name;
        EXPECT_EQ(arranged.size, each.container) << each.name;
    }
}

// A plain widget of a fixed ideal size.
class Block : public QWidget {
public:
    Block(QSize size, QWidget* parent) : QWidget(parent), size_(size) {}
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

TEST(GalleryFlowLayout, PlacesItemsTopAlignedAtTheirIdealSizesFromTheBoundsOrigin) {
    QWidget host;
    auto* flow = new MVFlowLayout(8, &host);
    flow->setContentsMargins(5, 7, 0, 0);
    auto* tall = new Block({100, 40}, &host);
    auto* short_ = new Block({100, 10}, &host);
    auto* wrapped = new Block({100, 20}, &host);
    for (QWidget* each :
         {static_cast<QWidget*>(tall), static_cast<QWidget*>(short_), static_cast<QWidget*>(wrapped)}) {
        flow->addWidget(each);
    }
    host.resize(221, 200);
    flow->activate();
    flow->setGeometry(host.rect());

    EXPECT_EQ(tall->geometry(), QRect(5, 7, 100, 40));
    // Shorter items share the row's top edge rather than its centre.
    EXPECT_EQ(short_->geometry(), QRect(113, 7, 100, 10));
    EXPECT_EQ(wrapped->geometry(), QRect(5, 7 + 40 + 8, 100, 20));

    EXPECT_TRUE(flow->hasHeightForWidth());
    EXPECT_EQ(flow->heightForWidth(221), 7 + 40 + 8 + 20);
    EXPECT_EQ(flow->heightForWidth(1000), 7 + 40);
    // Its ideal size is one row; it asks for no more width than its widest row.
    EXPECT_EQ(flow->sizeHint(), QSize(5 + 316, 7 + 40));
}

TEST(GalleryFlowRow, FlowsWithAGapOfEight) {
    FlowRow row;
    EXPECT_EQ(row.flow()->flowSpacing(), 8);
    row.add(new Block({30, 10}, nullptr));
    row.add(new Block({30, 10}, nullptr));
    EXPECT_EQ(row.sizeHint(), QSize(68, 10));
    EXPECT_EQ(row.flow()->count(), 2);
}

}  // namespace
}  // namespace mvdesign
