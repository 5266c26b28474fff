// Table rows, the header, the list container and separators, grabbed in
// windows of one colour: the row's fills by state and look, its inner focus
// border and selection bar, the dimmed cells of a disabled row, the
// container's clipped corners and border, and the row's element.
#include <gtest/gtest.h>

#include <QtGui/QAccessible>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVTable.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;

using testing::accent;
using testing::sidebarGrey;
using testing::text3;
using testing::white;

// Expected fills as they read over a white window. The closest pair, zebra and hover, differ by 4
// or 5 in each channel, so a tolerance of 2 cannot take one for the other.
const QColor zebra(0xF9, 0xF9, 0xFA);
const QColor hovered(245, 245, 245);
const QColor selected(226, 237, 250);

// Two plain text cells, as the screens build them.
MVCellBuilder twoCells(const QString& first = QStringLiteral("Report.pdf"),
                       const QString& second = QStringLiteral("2.4 MB")) {
    // The strings are captured by value because the builder may run after the arguments, which can
    // be temporaries, are gone. The cells are made without a parent; adding them to the row's
    // layout gives them one.
    return [first, second](QBoxLayout* cells) {
        auto* name = new MVText(first);
        name->setMinimumWidth(160);
        cells->addWidget(name);
        cells->addWidget(new MVText(second));
    };
}

MVTableRow* placeTableRow(ColorWindow& window, MVRowState state, bool isAlternate = false,
                          bool isFocused = false, std::vector<MVRowAction> actions = {}) {
    auto* row = new MVTableRow(state, isAlternate, isFocused, 12, std::move(actions), twoCells(), window.get());
    // The fixed place lets tests use plain numbers: the row covers x 10–309 and, at 28 pixels
    // high, y 10–37, so its middle is y 24. A second row placed this way lands on the first until
    // it is moved.
    row->setGeometry(10, 10, 300, row->sizeHint().height());
    return row;
}

// The darkest pixel within a rectangle: the fully covered stem of a glyph.
QColor darkest(const QImage& image, const QRect& area) {
    // Starting from white means an empty or blank area gives white back. The search suits dark
    // text on a light ground, where antialiased edges are lighter than the stem.
    QColor found = Qt::white;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (color.lightness() < found.lightness()) found = color;
        }
    }
    return found;
}

// A point of the row's background clear of its cells and edges.
QColor background(const QImage& image, const MVTableRow* row) {
    // Ten pixels in from the right edge clears the two-pixel focus border, and the short texts of
    // the cells end well before it. The row's coordinates serve as image coordinates because it is
    // a direct child of the grabbed window.
    return image.pixelColor(row->geometry().right() - 10, row->y() + row->height() / 2);
}

TEST(TableRow, FillsByStateStripeAndHover) {
    // The table spells out which state wins. Hover replaces the stripe on a normal row; selection
    // beats both stripe and hover; a disabled row ignores hover but keeps its stripe; and a
    // pressed row looks like one at rest.
    const struct {
        const char* name;
        MVRowState state;
        bool isAlternate;
        std::optional<MVInteraction> forced;
        QColor expected;
    } cases[] = {
        {"row-normal", MVRowState::normal, false, std::nullopt, white},
        {"row-alternate", MVRowState::normal, true, std::nullopt, zebra},
        {"row-hover", MVRowState::normal, false, MVInteraction::hover, hovered},
        {"row-alternate-hover", MVRowState::normal, true, MVInteraction::hover, hovered},
        {"row-selected", MVRowState::selected, false, std::nullopt, selected},
        {"row-selected-hover", MVRowState::selected, true, MVInteraction::hover, selected},
        {"row-disabled-hover", MVRowState::disabled, false, MVInteraction::hover, white},
        {"row-disabled-alternate-hover", MVRowState::disabled, true, MVInteraction::hover, zebra},
        {"row-pressed", MVRowState::normal, false, MVInteraction::pressed, white},
    };
    for (const auto& each : cases) {
        // Each case gets a window of its own, so a forced state cannot leak into the next.
        ColorWindow window(white);
        MVTableRow* row = placeTableRow(window, each.state, each.isAlternate);
        if (each.forced) mvForceInteraction(window.get(), each.forced);
        window.show();
        const QImage image = testing::grab(*window, QString::fromLatin1(each.name));
        EXPECT_EQ(row->height(), 28) << each.name;
        EXPECT_TRUE(near(background(image, row), each.expected, 2))
            << each.name << " " << background(image, row).name().toStdString();
    }
}

TEST(TableRow, DrawsInTheDarkTheme) {
    // The window has the dark surface's colour, from which the stripe differs by just 4 or 5 a
    // channel; the tolerance of 2 still keeps them apart.
    ColorWindow window(QColor(0x1E, 0x1E, 0x20));
    setTheme(window.get(), MVTheme::dark);
    MVTableRow* row = placeTableRow(window, MVRowState::normal, true, true);
    window.show();
    QImage image = testing::grab(*window, QStringLiteral("row-dark-alternate-focused"));
    EXPECT_TRUE(near(background(image, row), QColor(0x22, 0x22, 0x25), 2));
    EXPECT_TRUE(near(image.pixelColor(row->x(), row->y() + 14), QColor(0x12, 0x73, 0xEA), 2));
    auto* label = row->findChildren<MVText*>().front();
    const QRect labelArea(label->mapTo(window.get(), QPoint(0, 0)), label->size());
    // The counterpart of darkest() for light text on a dark ground: the search starts from black,
    // and the brightest pixel is one the glyph covers fully.
    QColor brightest = Qt::black;
    for (int y = labelArea.top(); y <= labelArea.bottom(); ++y) {
        for (int x = labelArea.left(); x <= labelArea.right(); ++x) {
            if (image.pixelColor(x, y).lightness() > brightest.lightness()) brightest = image.pixelColor(x, y);
        }
    }
    EXPECT_TRUE(near(brightest, QColor(0xF2, 0xF2, 0xF5), 2)) << brightest.name().toStdString();
}

TEST(TableRow, LiveHoverTintsOnlyANormalRow) {
    ColorWindow window(white);
    MVTableRow* row = placeTableRow(window, MVRowState::normal, true);
    window.show();
    // The pointer stays on the row through the next two state changes, so those grabs show
    // selection and disabling overriding a hover that is still live.
    ColorWindow::hover(row, true);
    EXPECT_TRUE(near(background(testing::grab(*window, QStringLiteral("row-live-hover")), row), hovered, 2));
    row->setState(MVRowState::selected);
    EXPECT_TRUE(near(background(testing::grab(*window, QStringLiteral("row-live-hover-selected")), row), selected, 2));
    row->setState(MVRowState::disabled);
    EXPECT_TRUE(near(background(testing::grab(*window, QStringLiteral("row-live-hover-disabled")), row), zebra, 2));
    // The row goes back to normal before the pointer leaves. Were it still disabled, the stripe
    // would show whether or not the hover had ended.
    row->setState(MVRowState::normal);
    ColorWindow::hover(row, false);
    EXPECT_TRUE(near(background(testing::grab(*window, QStringLiteral("row-live-left")), row), zebra, 2));
}

TEST(TableRow, CellsTakeTheBodyFontAndADisabledRowDimsThem) {
    ColorWindow window(white);
    MVTableRow* row = placeTableRow(window, MVRowState::normal);
    // This cell is added after the row was built and is given a colour explicitly, unlike the two
    // cells from the builder, which follow the row.
    auto* own = new MVText(QStringLiteral("Own"));
    own->setColor(MVColorToken::accent);
    row->layout()->addWidget(own);
    window.show();
    auto* label = row->findChildren<MVText*>().front();
    EXPECT_EQ(label->font().pixelSize(), 13);
    EXPECT_EQ(label->color(), MVColorToken::text);
    // The label is nested in the row while the grab is of the window, so its area is mapped to
    // window coordinates before pixels are searched.
    const QRect labelArea(label->mapTo(window.get(), QPoint(0, 0)), label->size());
    QImage image = testing::grab(*window, QStringLiteral("row-cells-normal"));
    EXPECT_TRUE(near(darkest(image, labelArea), QColor(0x1D, 0x1D, 0x1F), 2));

    row->setState(MVRowState::disabled);
    image = testing::grab(*window, QStringLiteral("row-cells-disabled"));
    // The change reaches cells that already exist: setState() moves their colour from text to
    // text-3 without rebuilding them.
    EXPECT_EQ(label->color(), MVColorToken::text3);
    EXPECT_TRUE(near(darkest(image, labelArea), text3, 2)) << darkest(image, labelArea).name().toStdString();
    // A cell with a colour of its own keeps it.
    EXPECT_EQ(own->color(), MVColorToken::accent);
}

// The focus border lies inside the row, 2 pixels wide, in every state.
TEST(TableRow, FocusDrawsATwoPixelInnerBorderInEveryState) {
    for (MVRowState state : {MVRowState::normal, MVRowState::selected, MVRowState::disabled}) {
        ColorWindow window(sidebarGrey);
        MVTableRow* row = placeTableRow(window, state, false, true);
        window.show();
        const QImage image = testing::grab(*window, QStringLiteral("row-focused-%1").arg(int(state)));
        // Halfway down the 28-pixel row, away from the top and bottom borders, so that a probe
        // near a side meets the side border alone.
        const int y = row->y() + 14;
        EXPECT_TRUE(near(image.pixelColor(row->x(), y), accent, 2));
        EXPECT_TRUE(near(image.pixelColor(row->x() + 1, y), accent, 2));
        // The wide tolerance of 20 makes this strict: the third column must be clearly something
        // other than accent, not merely a shade off it, in all three states.
        EXPECT_FALSE(near(image.pixelColor(row->x() + 2, y), accent, 20)) << int(state);
        // The four sides are probed at different depths: right() is the outermost column, so
        // right() - 1 is the inner one of the two, as y + 1 is at the top, while bottom() is the
        // outer line.
        EXPECT_TRUE(near(image.pixelColor(row->geometry().right() - 1, y), accent, 2));
        EXPECT_TRUE(near(image.pixelColor(row->x() + 200, row->y() + 1), accent, 2));
        EXPECT_TRUE(near(image.pixelColor(row->x() + 200, row->geometry().bottom()), accent, 2));
        // Nothing outside the row.
        EXPECT_TRUE(near(image.pixelColor(row->x() - 1, y), sidebarGrey, 2));
        EXPECT_TRUE(near(image.pixelColor(row->x() + 200, row->y() - 1), sidebarGrey, 2));
    }
    // Forced states replace the screen's cursor.
    ColorWindow window(white);
    MVTableRow* row = placeTableRow(window, MVRowState::normal, false, true);
    mvForceInteraction(window.get(), MVInteraction::hover);
    window.show();
    // Probed at the row's first column, where the border would be. The row was built focused, but
    // under forced hover the plain hover fill shows there. The y of 24 is the row's top at 10 plus
    // 14.
    EXPECT_TRUE(near(testing::grab(*window, QStringLiteral("row-focused-forced-hover")).pixelColor(row->x(), 24),
                     hovered, 2));
    // The reverse case: the row itself is no longer focused, and the forced state alone brings the
    // border back.
    row->setFocused(false);
    mvForceInteraction(window.get(), MVInteraction::focus);
    EXPECT_TRUE(near(testing::grab(*window, QStringLiteral("row-forced-focus")).pixelColor(row->x(), 24), accent, 2));
}

TEST(TableRow, DifferentiateWithoutColourMarksASelectedRowWithABar) {
    ColorWindow window(white);
    MVTableRow* selectedRow = placeTableRow(window, MVRowState::selected);
    MVTableRow* plainRow = placeTableRow(window, MVRowState::normal);
    // Both rows were placed at the same spot, so the plain one is moved below the first, which
    // ends at y 37.
    plainRow->move(10, 50);
    setAccessibilityOverride(window.get(), MVAccessibility{.differentiateWithoutColor = true});
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("row-selection-bar"));
    // Top, middle and bottom are all probed, since the bar runs the row's full height with no
    // rounding or inset. It covers columns 0 to 2, and the selected fill starts at column 3.
    for (int y : {selectedRow->y(), selectedRow->y() + 14, selectedRow->geometry().bottom()}) {
        for (int x = 0; x < 3; ++x) EXPECT_TRUE(near(image.pixelColor(selectedRow->x() + x, y), accent, 2)) << x;
        EXPECT_TRUE(near(image.pixelColor(selectedRow->x() + 3, y), selected, 2));
    }
    EXPECT_TRUE(near(image.pixelColor(plainRow->x(), plainRow->y() + 14), white, 2));
    // Without the setting, no bar.
    setAccessibilityOverride(window.get(), MVAccessibility::standard());
    EXPECT_TRUE(near(testing::grab(*window, QStringLiteral("row-no-selection-bar"))
                         .pixelColor(selectedRow->x(), selectedRow->y() + 14),
                     selected, 2));
}

// An item view's delegate paints the same row through the routine.
TEST(TableRow, TheDrawingRoutinePaintsARowIntoAnyRectangle) {
    ColorWindow window(white);
    setAccessibilityOverride(window.get(), MVAccessibility{.differentiateWithoutColor = true});
    QImage image(100, 28, QImage::Format_ARGB32);
    // A new QImage has undefined contents, and translucent fills blend with what is beneath, so
    // the image needs a known ground first.
    image.fill(Qt::white);
    QPainter painter(&image);
    // No row widget exists here. The look carries the state, and the window passed last stands for
    // the surroundings: the bar asked for in its accessibility override appears in the image.
    MVTableRow::paint(painter, QRectF(0, 0, 100, 28),
                      MVTableRow::look(MVRowState::selected, true, true, true, std::nullopt), window.get());
    // Painting is finished before the image is read.
    painter.end();
    EXPECT_TRUE(near(image.pixelColor(50, 14), selected, 2));
    EXPECT_TRUE(near(image.pixelColor(99, 14), accent, 2));
    // Border and bar overlap on the left. The border is 2 pixels wide and the bar 3, so column 2
    // is accent because of the bar alone, which shows that both were painted.
    EXPECT_TRUE(near(image.pixelColor(2, 14), accent, 2));
    EXPECT_TRUE(near(image.pixelColor(3, 14), selected, 2));
    // The look follows the drawn-state rule.
    EXPECT_TRUE(MVTableRow::look(MVRowState::normal, false, false, true, std::nullopt).hover);
    EXPECT_FALSE(MVTableRow::look(MVRowState::disabled, false, false, true, std::nullopt).hover);
    EXPECT_FALSE(MVTableRow::look(MVRowState::normal, false, true, false, MVInteraction::hover).focus);
    // A forced state goes into the look even on a disabled row. The fill still ignores it there,
    // as the disabled hover cases above show, so the painting has to consider the row's state as
    // well as this flag.
    EXPECT_TRUE(MVTableRow::look(MVRowState::disabled, false, false, false, MVInteraction::hover).hover);
}

TEST(TableRow, IsOneElementReadAsItsCellsOfferingItsActionsInOrder) {
    ColorWindow window(white);
    std::vector<QString> performed;
    MVTableRow* row =
        placeTableRow(window, MVRowState::normal, false, false,
                      {{QStringLiteral("Open"), [&] { performed.push_back(QStringLiteral("Open")); }},
                       {QStringLiteral("Exclude"), [&] { performed.push_back(QStringLiteral("Exclude")); }}});
    MVTableRow* bare = placeTableRow(window, MVRowState::selected);
    window.show();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(element, nullptr);
    // The name is built from the cells' texts joined with a comma and a space, and the cells are
    // not exposed as children, so the row is read once and as a whole.
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Report.pdf, 2.4 MB"));
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_FALSE(element->state().selected);
    QAccessibleActionInterface* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), (QStringList{QStringLiteral("Open"), QStringLiteral("Exclude")}));
    // Performed in the opposite order to the listing, so the test shows that an action is found by
    // its name and not by its position.
    actions->doAction(QStringLiteral("Exclude"));
    EXPECT_EQ(performed, (std::vector<QString>{QStringLiteral("Exclude")}));
    actions->doAction(QStringLiteral("Open"));
    EXPECT_EQ(performed, (std::vector<QString>{QStringLiteral("Exclude"), QStringLiteral("Open")}));

    // Cells in a nested layout and inside a plain widget are read too, in
    // order; a hidden cell is not.
    auto* nested = new MVTableRow(MVRowState::normal, false, false, 12, {}, [](QBoxLayout* cells) {
        auto* group = new QVBoxLayout;
        group->addWidget(new MVText(QStringLiteral("Photos")));
        cells->addLayout(group);
        // A plain widget between the row and its cells: the search has to go through child widgets
        // as well as nested layouts to find these texts.
        auto* box = new QWidget;
        auto* inner = new QHBoxLayout(box);
        inner->addWidget(new MVText(QStringLiteral("12 items")));
        auto* hidden = new MVText(QStringLiteral("hidden"));
        hidden->hide();
        inner->addWidget(hidden);
        cells->addWidget(box);
        cells->addWidget(new MVText(QStringLiteral("3.1 GB")));
    }, window.get());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(nested)->text(QAccessible::Name),
              QStringLiteral("Photos, 12 items, 3.1 GB"));

    QAccessibleInterface* bareElement = QAccessible::queryAccessibleInterface(bare);
    // Either no action interface or one without names will do for a row without actions; the null
    // check comes first so that the second call is not made on nothing.
    EXPECT_TRUE(bareElement->actionInterface() == nullptr || bareElement->actionInterface()->actionNames().isEmpty());
    EXPECT_TRUE(bareElement->state().selected);
    bare->setState(MVRowState::disabled);
    // The element fetched earlier follows the row's state as it changes, and a disabled row no
    // longer counts as selected.
    EXPECT_FALSE(bareElement->state().selected);
}

// Counts the presses that reach a widget, its children's included.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    // Installed on the row alone, the filter still meets presses aimed at a cell, because Qt
    // passes a mouse press that a child ignores on to its parent. A cell that accepted the press
    // would stop it from being counted. Returning false lets the event continue.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        return false;
    }
};

// The screen's gestures see a press anywhere in the row: on a cell or in
// the empty part past the cells.
TEST(TableRow, TheWholeRowIsItsHitArea) {
    ColorWindow window(white);
    MVTableRow* row = placeTableRow(window, MVRowState::normal);
    window.show();
    PressCounter counter;
    row->installEventFilter(&counter);
    for (QPoint at : {QPoint(20, 14), QPoint(290, 2), QPoint(1, 27)}) {
        // Events are sent as the window system would deliver them: to the child under the point,
        // or to the row itself where there is none. The position is then converted to that
        // widget's own coordinates.
        QWidget* target = row->childAt(at) != nullptr ? row->childAt(at) : row;
        const QPointF local = target->mapFrom(row, QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
    EXPECT_EQ(counter.presses, 3);
    // Confirms that the first point did hit a cell, so the count of three includes a press passed
    // up from a child.
    EXPECT_NE(row->childAt(QPoint(20, 14)), nullptr);
}

TEST(ListContainer, StacksAHeaderAndRowsInARoundedBorderedFrame) {
    ColorWindow window(sidebarGrey, {340, 160});
    MVTableHeader* header = nullptr;
    std::vector<MVTableRow*> rows;
    auto* container = new MVListContainer(
        [&](QBoxLayout* stack) {
            header = new MVTableHeader([](QBoxLayout* titles) {
                auto* name = new MVText(QStringLiteral("Name"));
                name->setMinimumWidth(160);
                titles->addWidget(name);
                titles->addWidget(new MVText(QStringLiteral("Size")));
            });
            stack->addWidget(header);
            for (int index = 0; index < 3; ++index) {
                // Odd rows are striped, so the first and the last of the three are white, which
                // the border colours expected below rely on.
                rows.push_back(new MVTableRow(MVRowState::normal, index % 2 == 1, false, 10, {}, twoCells()));
                stack->addWidget(rows.back());
            }
        },
        window.get());
    container->setGeometry(20, 20, 300, container->sizeHint().height());
    window.show();
    QImage image = testing::grab(*window, QStringLiteral("list-container"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(header->geometry(), QRect(0, 0, 300, 26));
    // The rows are flush: after the 26-pixel header they start at y 26, 54 and 82, with no
    // spacing. They also span the full 300 pixels, so the container's border takes no room and
    // lies on top of their edges.
    for (int index = 0; index < 3; ++index) EXPECT_EQ(rows[index]->geometry(), QRect(0, 26 + 28 * index, 300, 28));
    // 26 + 84 = 110 pixels, with nothing added for the border.
    EXPECT_EQ(container->height(), 26 + 3 * 28);

    const QPoint origin = container->pos();
    // The header strip, and the hairline along its bottom.
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(280, 12)), QColor(0xFB, 0xFB, 0xFC), 2));
    // The hairline is the header's own last row, y 25, so it does not push the first table row
    // down from y 26.
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(280, 25)), QColor(231, 231, 232), 2));
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(280, 26)), white, 2));
    // The header's titles are 12-pixel semibold in text-2.
    auto* title = header->findChild<MVText*>();
    EXPECT_EQ(title->font().pixelSize(), 12);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_EQ(title->color(), MVColorToken::text2);
    // Clipped at radius 8: the corners are the window's.
    for (QPoint corner : {QPoint(0, 0), QPoint(299, 0), QPoint(0, container->height() - 1),
                          QPoint(299, container->height() - 1)}) {
        EXPECT_TRUE(near(image.pixelColor(origin + corner), sidebarGrey, 2)) << corner.x() << "," << corner.y();
    }
    // A 1-pixel `sep` border over the rows.
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(0, 40)), QColor(235, 235, 235), 2));
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(1, 40)), white, 2));
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(150, container->height() - 1)), QColor(235, 235, 235), 2));

    // The override goes on the window after everything was built and drawn once, so the second
    // grab also shows that the container and header pick up a change of setting.
    setAccessibilityOverride(window.get(), MVAccessibility{.increaseContrast = true});
    image = testing::grab(*window, QStringLiteral("list-container-contrast"));
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(0, 40)), text3, 2));
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(299, 40)), text3, 2));
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(150, 0)), text3, 2));
    // Higher contrast changes the border's colour but not its width: the second column is still
    // the row's white.
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(1, 40)), white, 2));
    // The header's hairline turns solid too.
    EXPECT_TRUE(near(image.pixelColor(origin + QPoint(280, 25)), text3, 2));

    QAccessibleInterface* headerElement = QAccessible::queryAccessibleInterface(header);
    ASSERT_NE(headerElement, nullptr);
    EXPECT_EQ(headerElement->role(), QAccessible::Heading);
}

TEST(Separator, IsAOnePixelLineAcrossItsLayoutAndNoElement) {
    ColorWindow window(white, {200, 60});
    auto* bar = new QWidget(window.get());
    auto* row = new QHBoxLayout(bar);
    // Without the layout's default margins the line can span the whole height of the bar, as the
    // height check expects.
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new MVText(QStringLiteral("Left")));
    // The first argument sets the direction: false makes an upright line, true a level one. It has
    // no parent here because adding it to the layout gives it one.
    auto* line = new MVSeparator(false, true);
    row->addWidget(line);
    row->addWidget(new MVText(QStringLiteral("Right")));
    bar->setGeometry(10, 10, 180, 40);
    auto* horizontal = new MVSeparator(true, false, window.get());
    // Across its thickness the separator is as high as its own size hint, which must come to 1. At
    // y 55 it sits below the bar, which ends at y 49.
    horizontal->setGeometry(10, 55, 180, horizontal->sizeHint().height());
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("separators"));
    EXPECT_EQ(line->width(), 1);
    EXPECT_EQ(line->height(), bar->height());
    const QPoint top = line->mapTo(window.get(), QPoint(0, 0));
    EXPECT_TRUE(near(image.pixelColor(top), QColor(235, 235, 235), 2));
    // Offset 39 is the last row of the 40-pixel bar, so the line reaches from edge to edge, and
    // the white pixel one column to its right shows that it is no wider than 1.
    EXPECT_TRUE(near(image.pixelColor(top + QPoint(0, 39)), QColor(235, 235, 235), 2));
    EXPECT_TRUE(near(image.pixelColor(top + QPoint(1, 20)), white, 2));
    EXPECT_EQ(horizontal->height(), 1);
    // This separator was made with the second argument false and reads darker, 219 against the 235
    // of the upright one.
    EXPECT_TRUE(near(image.pixelColor(100, 55), QColor(219, 219, 219), 2));
    // A separator is decoration, so assistive tools get no element for it and read just the texts
    // on either side.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(line), nullptr);
}

}  // namespace
}  // namespace mvdesign
