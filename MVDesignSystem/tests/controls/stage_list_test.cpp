// Stage lists and legend items on a white window, grabbed whole: hairlines
// only between rows, the current row's spinner, strong label and tint, the
// rounded strong border, the spoken rows; the legend's swatch, its two
// widths with and without a size, and its cut name.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVStageList.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "support/grab.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;

// The current row's tint as it comes out over the white window, already flattened, since a grab
// holds the blended colour.
const QColor accentSoftOnWhite(231, 240, 251);

// A colour drawn over white.
QColor overWhite(const QColor& color) {
    // Weights the channel by the colour's alpha and white by the rest. Black at 14 % gives 0 *
    // 0.14 + 255 * 0.86 = 219.3, rounded to 219. The result is opaque and can be compared with
    // grabbed pixels.
    const auto blend = [&](int channel) {
        return int(std::lround(channel * color.alphaF() + 255 * (1 - color.alphaF())));
    };
    return {blend(color.red()), blend(color.green()), blend(color.blue())};
}

// Makes the first `count` rows of a fixed table: done, current, waiting. The count must not exceed
// 3, the length of the table. A count of 1 gives a list with no current row.
std::vector<MVStageRow*> stages(int count) {
    const struct {
        const char* label;
        const char* result;
        MVStageState state;
    } all[] = {
        {"Reading volumes", "3 found", MVStageState::done},
        {"Measuring", "", MVStageState::current},
        {"Sorting", "", MVStageState::waiting},
    };
    std::vector<MVStageRow*> rows;
    for (int index = 0; index < count; ++index) {
        // The rows are made without a parent. The list they are passed to in placeList has to take
        // them over.
        rows.push_back(new MVStageRow(QString::fromLatin1(all[index].label),
                                      QString::fromLatin1(all[index].result), all[index].state));
    }
    return rows;
}

MVStageList* placeList(ColorWindow& window, int count) {
    auto* list = new MVStageList(stages(count), window.get());
    // The height is the list's own hint, so the height check in the hairline test covers how the
    // list adds up its rows and separators.
    list->setGeometry(20, 20, 300, list->sizeHint().height());
    return list;
}

TEST(StageList, PutsHairlinesOnlyBetweenItsFortyPixelRows) {
    for (int count : {1, 3}) {
        SCOPED_TRACE(count);
        ColorWindow window(Qt::white, {340, 180});
        MVStageList* list = placeList(window, count);
        window.show();
        testing::grab(*window, QStringLiteral("stage-list-%1").arg(count));
        // One row is the edge case: no separator at all, neither above nor below it.
        const QList<MVSeparator*> separators = list->findChildren<MVSeparator*>();
        ASSERT_EQ(separators.size(), count - 1);
        // 40 for one row, and 3 * 40 + 2 = 122 for three. The frame adds nothing to the height.
        EXPECT_EQ(list->height(), 40 * count + (count - 1));
        for (int index = 0; index < count; ++index) {
            const MVStageRow* row = list->rows()[std::size_t(index)];
            EXPECT_EQ(row->height(), 40);
            EXPECT_EQ(row->width(), 300);
            if (index > 0) {
                // bottom() is the last row of pixels inside, so adding 1 gives the next free one.
                // A row at 0 ends at 39, its separator sits at 40 and the following row starts at
                // 41.
                EXPECT_EQ(separators[index - 1]->y(),
                          list->rows()[std::size_t(index - 1)]->geometry().bottom() + 1);
                EXPECT_EQ(row->y(), separators[index - 1]->y() + 1);
            }
        }
    }
}

TEST(StageList, TintsTheCurrentRowAndTurnsItsSpinner) {
    ColorWindow window(Qt::white, {340, 180});
    MVStageList* list = placeList(window, 3);
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("stage-list-states"));
    const QColor fills[] = {Qt::white, accentSoftOnWhite, Qt::white};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const MVStageRow* row = list->rows()[std::size_t(index)];
        // A point of the row clear of its mark and texts, turned from list into window
        // coordinates. For the second row, at y 41 in a list at (20, 20), it is (220, 65).
        const QPoint clear = list->mapTo(window.get(), row->geometry().topLeft()) + QPoint(200, 4);
        EXPECT_TRUE(near(image.pixelColor(clear), fills[index], 2))
            << image.pixelColor(clear).name().toStdString();
        const bool current = row->state() == MVStageState::current;
        // Comparing with `current` tests both directions: the current row must have a spinner and
        // the others must not. The weight check below works the same way.
        EXPECT_EQ(qobject_cast<MVSpinner*>(row->markView()) != nullptr, current);
        EXPECT_EQ(row->labelView()->font().weight() >= QFont::DemiBold, current);
        EXPECT_EQ(row->labelView()->color(),
                  row->state() == MVStageState::waiting ? MVColorToken::text2 : MVColorToken::text);
        EXPECT_TRUE(row->resultView()->numeric());
    }
    // The spinner's arc is drawn in the current row.
    const QWidget* spinner = list->rows()[1]->markView();
    EXPECT_EQ(spinner->size(), QSize(12, 12));
    // Only the spinner's own square is cut out, so the label cannot add to the count. More than 10
    // of its 144 pixels have to differ from the tint behind it.
    const QImage mark = image.copy(QRect(spinner->mapTo(window.get(), QPoint(0, 0)), spinner->size()));
    EXPECT_GT(testing::inkPixels(mark, accentSoftOnWhite), 10);
}

TEST(StageList, IsFramedByAStrongRoundedBorder) {
    ColorWindow window(Qt::white, {340, 180});
    MVStageList* list = placeList(window, 3);
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("stage-list-border"));
    // The border colour is translucent, so it is flattened over white before it is compared with
    // the grab.
    const QColor border = overWhite(MVColor::sepStrong().resolve(list));
    // Twenty pixels down the left edge is past the rounded corner and beside the first row, which
    // has no tint. The next pixel inward can therefore be expected to be white, which shows the
    // line to be one pixel wide.
    const QPoint middleLeft = list->geometry().topLeft() + QPoint(0, 20);
    EXPECT_TRUE(near(image.pixelColor(middleLeft), border, 2))
        << image.pixelColor(middleLeft).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(middleLeft + QPoint(1, 0)), Qt::white, 2));
    // The bottom edge at its middle: the list covers columns 20 to 319 and rows 20 to 141, so this
    // is (169, 141).
    const QPoint bottomRight = list->geometry().bottomRight() - QPoint(150, 0);
    EXPECT_TRUE(near(image.pixelColor(bottomRight), border, 2));
    // The rounded corner leaves the window showing.
    EXPECT_TRUE(near(image.pixelColor(list->geometry().topLeft()), Qt::white, 2));
}

TEST(StageList, IsAListOfScanStepsReadAsLabelAndResult) {
    ColorWindow window(Qt::white, {340, 180});
    MVStageList* list = placeList(window, 3);
    window.show();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::List);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Scan steps"));
    // A row without a result still keeps the comma and space after its label.
    const QString spoken[] = {QStringLiteral("Reading volumes, 3 found"), QStringLiteral("Measuring, "),
                              QStringLiteral("Sorting, ")};
    // Three children although the list also holds two separators: the hairlines must not be
    // exposed as elements.
    ASSERT_EQ(element->childCount(), 3);
    for (int index = 0; index < 3; ++index) {
        QAccessibleInterface* row = element->child(index);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->object(), list->rows()[std::size_t(index)]);
        EXPECT_EQ(row->text(QAccessible::Name), spoken[index]);
        EXPECT_EQ(row->childCount(), 0);
        EXPECT_EQ(element->indexOfChild(row), index);
    }
}

// A 300-pixel column holding one legend item and, below it, a stretch.
struct LegendWindow {
    // The window is a member and the item its child, so both go when the host goes out of scope.
    ColorWindow window{Qt::white, {300, 60}};
    MVLegendItem* item;

    LegendWindow(const QString& name, std::optional<QString> size) {
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        item = new MVLegendItem(MVColorToken::accent, name, size, MVColorToken::text, window.get());
        // Added without an alignment, so the item's own size rules decide whether it fills the 300
        // pixels or stays narrower. The stretch below takes the spare height.
        column->addWidget(item);
        column->addStretch();
    }
};

TEST(LegendItem, DrawsATenPixelSwatchInItsTokensColour) {
    LegendWindow host(QStringLiteral("Apps"), QStringLiteral("12.4 GB"));
    host.window.show();
    const QImage image = testing::grab(*host.window, QStringLiteral("legend-item"));
    const QWidget* swatch = host.item->swatchView();
    EXPECT_EQ(swatch->size(), QSize(10, 10));
    const QPoint centre = swatch->mapTo(host.window.get(), QPoint(5, 5));
    EXPECT_TRUE(near(image.pixelColor(centre), QColor(0x0A, 0x66, 0xD8), 2));
}

TEST(LegendItem, FillsTheWidthWithASizeAndHugsItsContentWithout) {
    {
        LegendWindow host(QStringLiteral("Apps"), QStringLiteral("12.4 GB"));
        host.window.show();
        testing::grab(*host.window, QStringLiteral("legend-item-size"));
        EXPECT_EQ(host.item->width(), 300);
        const MVText* size = host.item->sizeView();
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->geometry().right(), host.item->width() - 1);
        // right() is the last column inside, hence the extra 1. A swatch on columns 0 to 9 with a
        // name at 18 gives 18 - 9 - 1 = 8.
        EXPECT_EQ(host.item->nameView()->x() - host.item->swatchView()->geometry().right() - 1, 8);
        EXPECT_TRUE(size->numeric());
    }
    {
        LegendWindow host(QStringLiteral("Apps"), std::nullopt);
        host.window.show();
        testing::grab(*host.window, QStringLiteral("legend-item-no-size"));
        EXPECT_EQ(host.item->sizeView(), nullptr);
        // Without a size the item keeps its hinted width although the column offers 300, and the
        // gap after the swatch is 6 instead of 8.
        EXPECT_EQ(host.item->width(), host.item->sizeHint().width());
        EXPECT_LT(host.item->width(), 100);
        EXPECT_EQ(host.item->nameView()->x() - host.item->swatchView()->geometry().right() - 1, 6);
    }
}

TEST(LegendItem, CutsALongNameAtItsEnd) {
    LegendWindow host(QStringLiteral("Application support files and containers of every installed program"),
                      QStringLiteral("12.4 GB"));
    host.window.show();
    testing::grab(*host.window, QStringLiteral("legend-item-long"));
    EXPECT_EQ(host.item->width(), 300);
    const QString shown = host.item->nameView()->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Application"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The size keeps its place in the last of the 300 columns, so only the name gives way.
    EXPECT_EQ(host.item->sizeView()->geometry().right(), 299);
    // As tall as the size text beside it, so the name was cut and not wrapped.
    EXPECT_EQ(host.item->nameView()->height(), host.item->sizeView()->height());
}

TEST(LegendItem, IsOneElementOfNameThenSize) {
    const MVLegendItem sized(MVColorToken::accent, QStringLiteral("Apps"), QStringLiteral("12.4 GB"));
    const MVLegendItem bare(MVColorToken::accent, QStringLiteral("Apps"), std::nullopt);
    // Neither item has a parent or is ever shown, so the spoken name has to be ready without a
    // window. The cast is needed because Qt's query takes a non-const object.
    for (const auto& [item, spoken] : {std::pair(&sized, "Apps, 12.4 GB"), std::pair(&bare, "Apps")}) {
        QAccessibleInterface* element =
            QAccessible::queryAccessibleInterface(const_cast<MVLegendItem*>(item));
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->text(QAccessible::Name), QString::fromLatin1(spoken));
        EXPECT_EQ(element->childCount(), 0);
    }
}

}  // namespace
}  // namespace mvdesign
