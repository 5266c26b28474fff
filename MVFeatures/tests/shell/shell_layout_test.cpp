// The shell's frame and sidebar: the layout rules, the compact flag the
// frame publishes, the sidebar's items and its disk block.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <vector>

#include "MVDesignSystem/controls/MVSidebarItem.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/shell/LiveToolbar.h"
#include "MVFeatures/shell/ModalBackground.h"
#include "MVFeatures/shell/ShellFrame.h"
#include "MVFeatures/shell/ShellLayout.h"
#include "MVFeatures/shell/SidebarChrome.h"
#include "ShellFixture.h"
#include "support/grab.h"

namespace mvfeatures {
namespace {

using testing::ShellFixture;

// Checks the shell's geometry from the plain width rules up to the live window, then the sidebar,
// its disk block and what a screen reader is told. The frame is given builder functions that make
// bare widgets, so its geometry can be read without real screens. Tests on ShellFixture change the
// store or the route, call settle() so that the view catches up, and look widgets up by object
// name. Whether the sidebar changed in place is told by comparing widget pointers.
TEST(ShellLayout, WidthsAndTheCompactThreshold) {
    struct Case {
        qreal window;
        qreal content;
        bool compact;
        qreal sidebar;
    };
    // The first two cases sit on both sides of the threshold: 1100 is still compact and gets 204,
    // 1101 is not and gets 232. The last shows the cap: a window of 1600 gives a content width of
    // 1440.
    for (const Case& each : {Case{1100, 1100, true, 204}, Case{1101, 1101, false, 232},
                             Case{1440, 1440, false, 232}, Case{1600, 1440, false, 232}}) {
        SCOPED_TRACE(each.window);
        const qreal content = ShellLayout::contentWidth(each.window);
        EXPECT_EQ(content, each.content);
        EXPECT_EQ(ShellLayout::isCompact(content), each.compact);
        EXPECT_EQ(ShellLayout::sidebarWidth(ShellLayout::isCompact(content)), each.sidebar);
    }
}

TEST(ShellFrame, PublishesCompactToEverythingInsideOnly) {
    QWidget window;
    QWidget* mainChild = nullptr;
    QWidget* overlayChild = nullptr;
    std::vector<qreal> sidebarWidths;
    auto* frame = new ShellFrame(
        true,
        [&](qreal width, QWidget* parent) {
            sidebarWidths.push_back(width);
            auto* sidebar = new QWidget(parent);
            return sidebar;
        },
        [&](QWidget* parent) {
            auto* main = new QWidget(parent);
            mainChild = new QWidget(main);
            return main;
        },
        [&](QWidget* parent) {
            auto* overlays = new QWidget(parent);
            overlayChild = new QWidget(overlays);
            return overlays;
        },
        &window);
    // Shares the window with the frame but lies outside it. Being declared after the window it is
    // destroyed first and leaves its parent, so the window does not delete a stack object.
    QWidget outside(&window);
    window.show();
    frame->resize(1100, 760);
    EXPECT_TRUE(frame->isCompact());
    EXPECT_EQ(frame->sidebar()->width(), 204);
    EXPECT_TRUE(mvdesign::mvCompactWidth(mainChild));
    EXPECT_TRUE(mvdesign::mvCompactWidth(overlayChild));
    EXPECT_TRUE(mvdesign::mvCompactWidth(frame->sidebar()));
    EXPECT_FALSE(mvdesign::mvCompactWidth(&outside));
    // The flag is set on what the frame holds, so the frame itself still reads as not compact.
    EXPECT_FALSE(mvdesign::mvCompactWidth(frame));

    frame->resize(1101, 760);
    EXPECT_FALSE(mvdesign::mvCompactWidth(mainChild));
    EXPECT_EQ(frame->sidebar()->width(), 232);
    EXPECT_EQ(sidebarWidths.back(), 232);

    // The column is centred in what the cap leaves over: (1600 - 1440) / 2 = 80. The main area is
    // measured inside the column, from 232 and 1208 wide, while the overlays cover the whole
    // column, sidebar included.
    frame->resize(1600, 400);
    EXPECT_EQ(frame->column()->geometry(), QRect(80, 0, 1440, 400));
    EXPECT_EQ(frame->main()->geometry(), QRect(232, 0, 1440 - 232, 400));
    EXPECT_EQ(frame->overlays()->geometry(), QRect(0, 0, 1440, 400));
}

TEST(ShellFrame, WithoutASidebarTheMainAreaTakesTheWholeColumn) {
    qreal told = 0;
    // The first argument turns the sidebar off, so its builder can be left empty.
    ShellFrame frame(
        false, {}, [](QWidget* parent) { return new QWidget(parent); },
        [](QWidget* parent) { return new QWidget(parent); });
    // Connected before the frame is shown and resized, so that the width told on the way is not
    // missed.
    QObject::connect(&frame, &ShellFrame::sidebarWidthChanged, [&](qreal width) { told = width; });
    frame.show();
    frame.resize(1000, 700);
    EXPECT_EQ(frame.sidebar(), nullptr);
    EXPECT_EQ(frame.main()->geometry(), QRect(0, 0, 1000, 700));
    // The width is told even though there is no sidebar to have it: 1000 is within the compact
    // range, which gives 204.
    EXPECT_EQ(told, 204);
}

TEST(ShellFrame, TheMarginsOfAWideWindowShowTheSurface) {
    ShellFixture fixture(1600, 900);
    const QImage image = mvdesign::testing::grab(*fixture.view, QStringLiteral("shell_1600_overview"));
    const QColor surface = mvdesign::MVColor::surface().resolve(mvdesign::MVTheme::light);
    // With 1600 across, the margins are 80 wide on both sides, so x = 40 and x = 1560 fall in the
    // middle of them.
    EXPECT_TRUE(mvdesign::testing::near(image.pixelColor(40, 450), surface));
    EXPECT_TRUE(mvdesign::testing::near(image.pixelColor(1600 - 40, 450), surface));
    // The sidebar starts where the column does.
    const QColor sidebar = mvdesign::MVColor::sidebar().resolve(mvdesign::MVTheme::light);
    // x = 180 is 100 pixels into the sidebar, which runs from 80 to 312 at its full width of 232.
    EXPECT_TRUE(mvdesign::testing::near(image.pixelColor(80 + 100, 600), sidebar));
}

TEST(SidebarChrome, ItemsIdentifiersAndSettings) {
    ShellFixture fixture(1100, 760);
    const QStringList expected = {"sidebar.overview", "sidebar.cleanup", "sidebar.large",
                                  "sidebar.dups",     "sidebar.apps",    "sidebar.dev",
                                  "sidebar.analysis", "sidebar.history", "sidebar.oldFiles"};
    auto* sidebar = fixture.find<SidebarChrome>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->width(), 204);
    QStringList found;
    // findChildren walks the tree in child order, so the comparison below also pins the order of
    // the rows, with settings last.
    for (auto* item : sidebar->findChildren<mvdesign::MVSidebarItem*>()) found << item->objectName();
    EXPECT_EQ(found, expected + QStringList{"sidebar.settings"});
    auto* overview = fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.overview"));
    EXPECT_TRUE(overview->isSelected());
    auto* settings = fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.settings"));
    EXPECT_TRUE(settings->isEnabled());
    EXPECT_EQ(settings->toolTip(), QStringLiteral("Settings"));
    mvdesign::testing::grab(*fixture.view, QStringLiteral("shell_1100_overview"));

    // A busy sheet flow makes settings unavailable.
    fixture.store.sheetBusy(true);
    fixture.settle();
    EXPECT_FALSE(fixture.shell.settingsEnabled());
    settings = fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.settings"));
    ASSERT_NE(settings, nullptr);
    // Unavailable means disabled but still on screen.
    EXPECT_TRUE(settings->isVisibleTo(fixture.view.get()));
    EXPECT_FALSE(settings->isEnabled());
}

// A change of the rows' states is taken in place: the same rows, the
// focused one still focused; other rows make a new sidebar.
TEST(SidebarChrome, StateChangesKeepTheRowsAndTheirFocus) {
    ShellFixture fixture;
    // Pointers taken before the changes are compared with later lookups; a rebuilt sidebar would
    // give other widgets.
    auto* sidebar = fixture.find<SidebarChrome>(QStringLiteral("sidebar"));
    auto* large = fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.large"));
    auto* history = fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.history"));
    auto* settings = fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.settings"));
    // The focused row is not the one that becomes current, so a selection that dragged the focus
    // along would be noticed.
    large->setFocus();
    ASSERT_TRUE(large->hasFocus());

    fixture.shell.go(mvcore::Route::history);
    fixture.settle();
    EXPECT_EQ(fixture.find<SidebarChrome>(QStringLiteral("sidebar")), sidebar);
    EXPECT_EQ(fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.large")), large);
    EXPECT_TRUE(history->isSelected());
    EXPECT_TRUE(large->hasFocus());

    fixture.store.sheetBusy(true);
    fixture.settle();
    EXPECT_EQ(fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.settings")), settings);
    EXPECT_FALSE(settings->isEnabled());
    fixture.store.sheetBusy(false);
    fixture.settle();
    EXPECT_TRUE(settings->isEnabled());

    // From here the sidebar is driven directly, without the shell: a changed copy of its fields is
    // offered to apply(), which returns true when it can take the change in place. A badge and the
    // current mark are such changes.
    SidebarChrome::Fields fields = sidebar->fields();
    fields.items[1].badge = QStringLiteral("Scanning…");
    fields.items[0].isCurrent = false;
    fields.items[2].isCurrent = true;
    ASSERT_TRUE(sidebar->apply(fields));
    EXPECT_EQ(sidebar->fields(), fields);
    // The rows come back in the order of fields.items, so an index means the same row in both.
    const auto rows = sidebar->findChildren<mvdesign::MVSidebarItem*>();
    EXPECT_EQ(rows[1]->badge(), QStringLiteral("Scanning…"));
    EXPECT_FALSE(rows[0]->isSelected());
    EXPECT_TRUE(rows[2]->isSelected());

    // These change what the sidebar is made of, not just its state: a row fewer, another label,
    // settings shown or hidden, another disk block. For them apply() must return false.
    for (auto change : std::vector<std::function<void(SidebarChrome::Fields&)>>{
             [](SidebarChrome::Fields& f) { f.items.pop_back(); },
             [](SidebarChrome::Fields& f) { f.items[3].label = QStringLiteral("Other"); },
             [](SidebarChrome::Fields& f) { f.showsSettings = !f.showsSettings; },
             [](SidebarChrome::Fields& f) {
                 f.disk = SidebarDisk{QStringLiteral("Other"), 0.5, {}, {}};
             },
         }) {
        SidebarChrome::Fields other = fields;
        change(other);
        EXPECT_FALSE(sidebar->apply(other));
        // A refusal must leave nothing half applied, since the old sidebar still stands at that
        // moment.
        EXPECT_EQ(sidebar->fields(), fields);
    }
}

TEST(SidebarChrome, ClicksGoThroughOnSelect) {
    ShellFixture fixture;
    fixture.find<QAbstractButton>(QStringLiteral("sidebar.history"))->click();
    // The route changes within the click itself; the row's selection is checked after the settle()
    // below.
    EXPECT_EQ(fixture.shell.route(), mvcore::Route::history);
    fixture.settle();
    EXPECT_TRUE(fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.history"))->isSelected());
    fixture.find<QAbstractButton>(QStringLiteral("sidebar.settings"))->click();
    EXPECT_EQ(fixture.shell.route(), mvcore::Route::settings);
}

// Builds the sidebar alone, with no shell behind it, from fields written out here. An icon name
// that is not known must not cost the row its badge, its tip or its click.
TEST(SidebarChrome, UnknownIconsShowshortcutTipsAndNoSettings) {
    std::vector<mvcore::Route> selected;
    SidebarChrome::Fields fields{
        .items = {mvcore::NavItemModel{mvcore::Route::dev, QStringLiteral("Dev"), QStringLiteral("no_such_icon"),
                                       QStringLiteral("tip"), true, QStringLiteral("12")}},
        .settingsCurrent = false,
        .showsSettings = false,
        .settingsEnabled = true,
        .showsShortcuts = true,
        .disk = std::nullopt,
        .width = 232,
    };
    SidebarChrome sidebar(fields, [&](mvcore::Route route) { selected.push_back(route); });
    sidebar.resize(232, 500);
    EXPECT_EQ(sidebar.findChild<QWidget*>(QStringLiteral("sidebar.settings")), nullptr);
    EXPECT_EQ(sidebar.findChild<QWidget*>(QStringLiteral("sidebar.disk")), nullptr);
    auto* item = sidebar.findChild<mvdesign::MVSidebarItem*>(QStringLiteral("sidebar.dev"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->badge(), QStringLiteral("12"));
    EXPECT_EQ(item->toolTip(), QStringLiteral("tip"));
    item->click();
    EXPECT_EQ(selected, std::vector<mvcore::Route>{mvcore::Route::dev});

    // With showsShortcuts on, the settings tip also names its shortcut; the shell fixture above
    // gets the plain "Settings".
    fields.showsSettings = true;
    SidebarChrome withSettings(fields, [](mvcore::Route) {});
    EXPECT_EQ(withSettings.findChild<QWidget*>(QStringLiteral("sidebar.settings"))->toolTip(),
              QStringLiteral("Settings (⌘,)"));
}

TEST(DiskUsageBlock, TheBarFillsTheUsedShareAndReadsAsTheSummary) {
    // 1.5 is a share beyond a full disk: the fill stops at the bar's width, as min(1.5, 1.0) =
    // 1.0. At 0.25 it is a quarter of the bar, and at 0.0 it has no width.
    for (const double fraction : {0.0, 0.25, 1.0, 1.5}) {
        DiskUsageBlock block(SidebarDisk{QStringLiteral("Disk"), fraction, QStringLiteral("12 GB free of 100 GB"),
                                         QStringLiteral("Disk: 88 GB used")});
        block.resize(200, 80);
        mvdesign::testing::grab(block, QStringLiteral("disk_usage_block"));
        const QRectF bar = block.barRect();
        EXPECT_EQ(bar.height(), 5);
        EXPECT_DOUBLE_EQ(block.fillRect().width(), bar.width() * std::min(fraction, 1.0));
        // The accessible name is the last string, the summary, not the title or the free space.
        EXPECT_EQ(block.accessibleName(), QStringLiteral("Disk: 88 GB used"));
    }
}

TEST(ShellAccessibility, TheToolbarTitleIsAHeadingAndTheDiskBlockOneElement) {
    QWidget window;
    window.resize(800, 200);
    auto* toolbar = new LiveToolbar(QStringLiteral("Disk Analysis"), std::nullopt, nullptr, &window);
    auto* block = new DiskUsageBlock(SidebarDisk{QStringLiteral("Disk"), 0.5, QStringLiteral("50 GB free of 100 GB"),
                                                 QStringLiteral("Disk: 50 GB used of 100 GB")},
                                     &window);
    block->move(0, 100);
    window.show();

    // The interface belongs to Qt's cache, so the test does not delete it.
    QAccessibleInterface* title =
        QAccessible::queryAccessibleInterface(toolbar->findChild<QWidget*>(QStringLiteral("live.toolbar.title")));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role(), QAccessible::Heading);
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Disk Analysis"));

    QAccessibleInterface* disk = QAccessible::queryAccessibleInterface(block);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->role(), QAccessible::StaticText);
    EXPECT_EQ(disk->text(QAccessible::Name), QStringLiteral("Disk: 50 GB used of 100 GB"));
    EXPECT_EQ(disk->childCount(), 0) << "the name and the free space are not read on their own";
}

TEST(ModalBackground, InertIsDisabledAndHiddenFromAccessibility) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Go"));
    ModalBackground background(button, &window);
    window.show();
    // The same interface is read before and after the switch, so its state and child count must be
    // worked out when asked, not kept from the first look.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&background);
    ASSERT_NE(element, nullptr);
    EXPECT_FALSE(element->state().invisible);
    EXPECT_EQ(element->childCount(), 1);
    background.setInert(true);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(element->state().invisible);
    EXPECT_EQ(element->childCount(), 0);
    background.setInert(false);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(element->childCount(), 1);
}

}  // namespace
}  // namespace mvfeatures
