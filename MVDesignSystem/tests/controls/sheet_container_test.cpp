// The sheet container over a grey backdrop, grabbed whole: its width and
// content height, the rounded clip of full-bleed content, and the shadow
// below it.
#include <gtest/gtest.h>

#include <QtGui/QHoverEvent>
#include <QtGui/QPalette>

#include "MVDesignSystem/controls/MVSheetContainer.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;

using testing::accent;

const QColor sheetBackdrop(180, 180, 180);

// A band of the accent colour, 120 high, as wide as it is given.
QWidget* band(QWidget* parent) {
    auto* band = new QWidget(parent);
    band->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, accent);
    band->setPalette(palette);
    band->setFixedHeight(120);
    return band;
}

TEST(SheetContainer, ClipsFullBleedContentToItsRoundedCornersAndCastsAShadowBelow) {
    ColorWindow window(sheetBackdrop, {640, 240});
    auto* sheet = new MVSheetContainer(540, band, window.get());
    sheet->move(50, 30);
    sheet->resize(sheet->sizeHint());
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("sheet-container"));
    EXPECT_EQ(sheet->size(), QSize(540, 120));
    EXPECT_EQ(sheet->content()->geometry(), QRect(0, 0, 540, 120));
    const QRect bounds = sheet->geometry();
    // The corners show the backdrop, the middle the content.
    for (const QPoint corner : {bounds.topLeft(), bounds.topRight()}) {
        EXPECT_TRUE(near(image.pixelColor(corner), sheetBackdrop, 2))
            << image.pixelColor(corner).name().toStdString();
    }
    EXPECT_TRUE(near(image.pixelColor(bounds.center()), accent, 2));
    EXPECT_TRUE(near(image.pixelColor(bounds.left() + 20, bounds.top() + 1), accent, 2));
    // The shadow falls below it.
    const QColor below = image.pixelColor(bounds.center().x(), bounds.bottom() + 10);
    EXPECT_LT(below.red(), sheetBackdrop.red() - 2) << below.name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(bounds.center().x(), bounds.bottom() + 70), sheetBackdrop, 2));
}

TEST(SheetContainer, IsItsWidthWhateverItsContentAsks) {
    for (int contentWidth : {300, 600}) {
        SCOPED_TRACE(contentWidth);
        ColorWindow window(sheetBackdrop, {640, 240});
        auto* sheet = new MVSheetContainer(
            420,
            [contentWidth](QWidget* parent) {
                QWidget* content = band(parent);
                content->setMinimumWidth(contentWidth);
                return content;
            },
            window.get());
        EXPECT_EQ(sheet->sizeHint(), QSize(420, 120));
        EXPECT_EQ(sheet->minimumSizeHint().width(), 420);
        sheet->move(50, 30);
        sheet->resize(sheet->sizeHint());
        window.show();
        const QImage image =
            testing::grab(*window, QStringLiteral("sheet-container-content-%1").arg(contentWidth));
        EXPECT_EQ(sheet->size(), QSize(420, 120));
        // Wider content is cut at the rounded edge.
        EXPECT_TRUE(near(image.pixelColor(sheet->geometry().topRight()), sheetBackdrop, 2));
        // Beside it only the grey shadow, no content.
        const QColor beside = image.pixelColor(sheet->geometry().right() + 3, sheet->y() + 60);
        EXPECT_LT(beside.blue() - beside.red(), 4) << beside.name().toStdString();
    }
}

}  // namespace
}  // namespace mvdesign
