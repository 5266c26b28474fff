// The token, type and metric tables: their rows in order with the texts
// the design fixes, the swatches composited over each theme's surface, the
// spacing bars in their column, and each token row read as one element.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/gallery/GalleryTables.h"
#include "support/grab.h"
#include "support/surface.h"

namespace mvdesign {
namespace {

using testing::near;

// The texts of a row, in order.
QStringList rowTexts(const QWidget* row) {
    // Pre-order walk of the object tree, so the texts come in the order the row created them, not
    // by their position on screen. Swatches and metric bars are not MVText and drop out.
    QStringList shown;
    // text() is the full string even where the label is drawn cut short, so the lists compared
    // against this do not depend on the width of the table.
    for (const MVText* text : row->findChildren<MVText*>(Qt::FindChildrenRecursively))
        shown.append(text->text());
    return shown;
}

// The rows of a table: the widgets directly in its stack.
std::vector<QWidget*> directRows(const QWidget& table) {
    std::vector<QWidget*> rows;
    // Only direct children count: a block of the token table, or a row of any table, must not
    // bring its own labels along. The layout is a child object too, but not a QWidget, so it is
    // filtered out.
    for (QWidget* row : table.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) rows.push_back(row);
    return rows;
}

TEST(GalleryTokenTable, ListsTheFiftyTwoTokensInSixTitledGroups) {
    MVTokenTable table;
    // Titles and token counts in the order of the blocks: 9 + 7 + 8 + 7 + 8 + 13 = 52, the total
    // checked after the loop.
    const std::vector<std::pair<const char*, int>> groups = {
        {"Surfaces", 9}, {"Text and lines", 7},   {"Accent and interaction", 8},
        {"Status", 7},   {"Chart categories", 8}, {"Prototype", 13},
    };
    const std::vector<QWidget*> blocks = directRows(table);
    ASSERT_EQ(blocks.size(), groups.size());
    int rows = 0;
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const std::vector<QWidget*> inBlock = directRows(*blocks[index]);
        // Ends the test before front(), which is undefined on an empty vector.
        ASSERT_FALSE(inBlock.empty());
        // The cast is unchecked, so a block's first child has to stay its title label. Anything
        // placed before it would break this line and the count below.
        EXPECT_EQ(static_cast<MVText*>(inBlock.front())->text(), QString::fromUtf8(groups[index].first));
        // The title is a direct child as well and is taken off: the "Surfaces" block has 10
        // children for its 9 tokens.
        EXPECT_EQ(int(inBlock.size()) - 1, groups[index].second) << groups[index].first;
        rows += int(inBlock.size()) - 1;
    }
    EXPECT_EQ(rows, 52);
    // Reached by token instead of position; the four texts are the name, the light value, the dark
    // value and the use.
    EXPECT_EQ(rowTexts(table.row(MVColorToken::surface2)),
              (QStringList{QStringLiteral("--cs-surface-2"), QStringLiteral("#F7F7F8"),
                           QStringLiteral("#252528"), QStringLiteral("Detail panels, secondary areas")}));
    EXPECT_EQ(rowTexts(table.row(MVColorToken::focus)),
              (QStringList{QStringLiteral("--cs-focus"), QStringLiteral("#0A66D8"), QStringLiteral("#6FA8FF"),
                           QStringLiteral("Focus ring (3 px)")}));
}

TEST(GalleryTokenTable, DrawsTheSelRowWithSwatchesOverEachThemesSurface) {
    testing::Surface host(MVTheme::light);
    auto* layout = new QVBoxLayout(&host);
    auto* table = new MVTokenTable(&host);
    layout->addWidget(table);
    host.resize(1100, host.sizeHint().height());
    // Grabbed before any position is read: drawing lays the widgets out, so the places mapped
    // below match the pixels of this image.
    const QImage image = testing::grab(host, QStringLiteral("gallery-token-table"));

    QWidget* row = table->row(MVColorToken::sel);
    EXPECT_EQ(rowTexts(row),
              (QStringList{QStringLiteral("--cs-sel"), QStringLiteral("rgba(10,102,216,0.12)"),
                           QStringLiteral("rgba(46,124,246,0.28)"), QStringLiteral("Selected table row")}));
    const QList<MVTokenSwatch*> swatches = row->findChildren<MVTokenSwatch*>();
    ASSERT_EQ(swatches.size(), 2);
    // Each is the token's colour mixed by its alpha over the surface of its own theme. Light, over
    // white: red is 255 - 0.12 × (255 - 10) = 225.6, so 226. Dark, over #1E1E20: blue is 32 + 0.28
    // × (246 - 32) = 91.9, so 92. A swatch painted over the light host in both cases would miss
    // the second.
    const std::vector<std::pair<QString, QColor>> expected = {
        {QStringLiteral("sel light"), QColor(226, 237, 250)},
        {QStringLiteral("sel dark"), QColor(34, 56, 92)},
    };
    for (qsizetype index = 0; index < swatches.size(); ++index) {
        MVTokenSwatch* swatch = swatches[index];
        EXPECT_EQ(swatch->size(), QSize(28, 20));
        EXPECT_EQ(swatch->accessibleName(), expected[std::size_t(index)].first);
        const QPoint centre = swatch->mapTo(&host, swatch->rect().center());
        EXPECT_TRUE(near(image.pixelColor(centre), expected[std::size_t(index)].second, 2))
            << expected[std::size_t(index)].first.toStdString() << ' '
            << image.pixelColor(centre).name().toStdString();
    }
    // The theme is forced on each swatch, whatever surrounds the table.
    EXPECT_EQ(mvdesign::theme(swatches[0]), MVTheme::light);
    EXPECT_EQ(mvdesign::theme(swatches[1]), MVTheme::dark);

    // The row is one element, read as its swatches and texts together.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(element, nullptr);
    // No accessible children, so a reader does not meet the swatches and texts a second time. The
    // name below joins the two swatch names and then the four texts with commas.
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_EQ(element->text(QAccessible::Name),
              QStringLiteral("sel light, sel dark, --cs-sel, rgba(10,102,216,0.12), rgba(46,124,246,0.28), "
                             "Selected table row"));
}

TEST(GalleryTokenTable, CutsALongUseToOneLine) {
    testing::Surface host(MVTheme::light);
    auto* layout = new QVBoxLayout(&host);
    auto* table = new MVTokenTable(&host);
    layout->addWidget(table);
    // Narrower than the 1100 of the test above, so that the last column is too small for its
    // longest wording.
    host.resize(700, host.sizeHint().height());
    testing::grab(host, QStringLiteral("gallery-token-table-narrow"));
    const QList<MVText*> texts = table->row(MVColorToken::track)->findChildren<MVText*>();
    // The use is the last text of a token row.
    const MVText* use = texts.back();
    // The label keeps its whole string; only shownText() carries the ellipsis.
    EXPECT_EQ(use->text(), QStringLiteral("Progress tracks, segmented control and switch background"));
    EXPECT_TRUE(use->shownText().endsWith(QChar(0x2026))) << use->shownText().toStdString();
    // A label that wrapped would make its height depend on its width. Without that, a height equal
    // to the hint means one line.
    EXPECT_FALSE(use->hasHeightForWidth());
    EXPECT_EQ(use->height(), use->sizeHint().height());
}

TEST(GalleryTypeTable, ShowsEveryStyleWithItsMeasures) {
    MVTypeTable table;
    const std::vector<QStringList> expected = {
        {QStringLiteral("title-1"), QStringLiteral("22/30 · 600"), QStringLiteral("Aa")},
        {QStringLiteral("title-2"), QStringLiteral("17/23 · 600"), QStringLiteral("Aa")},
        {QStringLiteral("headline"), QStringLiteral("15/20 · 600"), QStringLiteral("Aa")},
        {QStringLiteral("body"), QStringLiteral("13/18 · 400"), QStringLiteral("Aa")},
        {QStringLiteral("body-strong"), QStringLiteral("13/18 · 600"), QStringLiteral("Aa")},
        {QStringLiteral("caption"), QStringLiteral("12/16 · 400"), QStringLiteral("Aa")},
        {QStringLiteral("footnote"), QStringLiteral("11/15 · 400"), QStringLiteral("Aa")},
    };
    const std::vector<QWidget*> rows = directRows(table);
    // The loop indexes `expected` and allTextStyles by row, so the counts must agree first and all
    // three must keep the same order.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rowTexts(rows[index]), expected[index]) << index;
        const QList<MVText*> texts = rows[index]->findChildren<MVText*>();
        const MVTextStyle style = allTextStyles[index];
        // The sample is set in the style it names, checked against the tokens and not the label.
        // pixelSize() is -1 for a font sized in points, so the sample must be sized in pixels.
        EXPECT_EQ(texts[2]->font().pixelSize(), mvdesign::size(style));
        EXPECT_EQ(texts[2]->font().weight(), mvdesign::weight(style));
    }
}

TEST(GalleryMetricTable, BuildsTheThreeScalesRows) {
    const std::vector<MVMetricTable::Row> spacing = MVMetricTable::spacingRows();
    ASSERT_EQ(spacing.size(), 7u);
    // Rows compare whole: name, value, use and the bar's length, here 4 for "4px". A row without a
    // bar has no length, as in the radius scale below.
    EXPECT_EQ(spacing.front(), (MVMetricTable::Row{QStringLiteral("space-0.5"), QStringLiteral("4px"),
                                                   QStringLiteral("Icon to label"), 4}));
    EXPECT_EQ(spacing.back(), (MVMetricTable::Row{QStringLiteral("space-4"), QStringLiteral("32px"),
                                                  QStringLiteral("Empty state spacing"), 32}));
    const std::vector<MVMetricTable::Row> radius = MVMetricTable::radiusRows();
    ASSERT_EQ(radius.size(), 6u);
    EXPECT_EQ(radius.back(), (MVMetricTable::Row{QStringLiteral("notification"), QStringLiteral("16px"),
                                                 QStringLiteral("macOS notification"), std::nullopt}));
    const std::vector<MVMetricTable::Row> sizes = MVMetricTable::sizeRows();
    ASSERT_EQ(sizes.size(), 10u);
    QStringList values;
    // Sizes include pairs and ranges such as "232 / 204", so the values stay plain texts and no
    // row gets a bar.
    for (const MVMetricTable::Row& row : sizes) {
        EXPECT_EQ(row.size, std::nullopt) << row.name.toStdString();
        values.append(row.value);
    }
    EXPECT_EQ(values, (QStringList{QStringLiteral("1440 × 960"), QStringLiteral("1100 × 760"),
                                   QStringLiteral("232 / 204"), QStringLiteral("300-340"),
                                   QStringLiteral("52px"), QStringLiteral("52px"), QStringLiteral("28px"),
                                   QStringLiteral("24px"), QStringLiteral("30px"), QStringLiteral("540px")}));
}

TEST(GalleryMetricTable, LeadsSpacingRowsWithABarInAFortyPixelColumnAndOthersWithTheirName) {
    testing::Surface host(MVTheme::light);
    auto* layout = new QHBoxLayout(&host);
    auto* spacing = new MVMetricTable(MVMetricTable::spacingRows(), &host);
    auto* sizes = new MVMetricTable(MVMetricTable::sizeRows(), &host);
    // Aligned to the top, each table keeps its own height; otherwise the row would stretch the 7
    // spacing rows to match the 10 size rows.
    layout->addWidget(spacing, 0, Qt::AlignTop);
    layout->addWidget(sizes, 0, Qt::AlignTop);
    const QImage image = testing::grab(host, QStringLiteral("gallery-metric-tables"));

    const std::vector<QWidget*> spacingRows = directRows(*spacing);
    ASSERT_EQ(spacingRows.size(), 7u);
    std::optional<int> nameStart;
    for (std::size_t index = 0; index < spacingRows.size(); ++index) {
        const QList<gallery::MetricBar*> bars = spacingRows[index]->findChildren<gallery::MetricBar*>();
        ASSERT_EQ(bars.size(), 1);
        // The widget is the whole column, 40 wide for every row; the bar painted inside it may be
        // shorter.
        EXPECT_EQ(bars[0]->width(), 40);
        EXPECT_EQ(bars[0]->x(), 0);
        const MVText* name = spacingRows[index]->findChildren<MVText*>().front();
        // Every bar fits its column, so every name starts at the same place.
        if (!nameStart) nameStart = name->x();
        EXPECT_EQ(name->x(), *nameStart);
        // The column of 40 and a gap of 12 put every name at 52.
        EXPECT_EQ(name->x(), 40 + 12);
    }
    // "space-0.5 · 4px" has a bar 4 pixels long, in the accent colour.
    QWidget* first = spacingRows.front();
    const gallery::MetricBar* bar = first->findChildren<gallery::MetricBar*>().front();
    EXPECT_EQ(first->findChildren<MVText*>().front()->text(), QStringLiteral("space-0.5 · 4px"));
    const QPoint barTop = bar->mapTo(&host, QPoint(0, bar->height() / 2));
    int accentRun = 0;
    // Scans the column's 40 pixels at half the bar's height. Exactly 4 may match, so a bar filling
    // its column would count 40, and a blurred edge would fall outside the tolerance and count
    // less.
    for (int x = barTop.x(); x < barTop.x() + 40; ++x) {
        accentRun += near(image.pixelColor(x, barTop.y()), QColor(0x0A, 0x66, 0xD8), 2) ? 1 : 0;
    }
    EXPECT_EQ(accentRun, 4);

    const std::vector<QWidget*> sizeRows = directRows(*sizes);
    ASSERT_EQ(sizeRows.size(), 10u);
    for (QWidget* row : sizeRows) {
        EXPECT_TRUE(row->findChildren<gallery::MetricBar*>().isEmpty());
        // With no bar, no column is kept free either: the name starts at 0, not at 52.
        EXPECT_EQ(row->findChildren<MVText*>().front()->x(), 0);
    }
    // The first text joins the row's name and value with a dot, as in the spacing rows; the use
    // follows as a text of its own.
    EXPECT_EQ(rowTexts(sizeRows.front()),
              (QStringList{QStringLiteral("window · 1440 × 960"), QStringLiteral("Default window")}));
}

}  // namespace
}  // namespace mvdesign
