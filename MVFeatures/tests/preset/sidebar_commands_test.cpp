// The preset sidebar and menu commands over a real preset store: the items,
// their tips and badges and the disk block; a click on an item, the Go menu
// and its enabling, and Tab with its rings across the sidebar.
#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSidebarItem.h"
#include "MVFeatures/preset/MorvaneCommands.h"
#include "MVFeatures/preset/Sidebar.h"
#include "MVFeatures/root/LiveMorvaneCommands.h"
#include "preset_root_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::Route;
using mvcore::preset::ScreenPreset;
using mvdesign::MVIcon;
using mvdesign::MVSidebarItem;
using preset::MorvaneCommands;
using preset::Sidebar;
using preset::SidebarSection;

// The order of the members matters. The store comes first because the sidebar is built from it,
// and destruction runs in reverse, so the host's window goes before the store.
struct PresetSidebarFixture {
    PresetStore store;
    PresetHost host;
    Sidebar* sidebar;

    // The sidebar and the window get the same width of 232, so the sidebar fills the window from
    // side to side.
    explicit PresetSidebarFixture(ScreenPreset preset)
        : store(preset), sidebar(new Sidebar(store.store(), 232)) {
        host.window->resize(232, 760);
        host.place(sidebar);
    }
    // Searches the whole window by object name and returns null when nothing matches, which the
    // tests also use to prove that an item is absent.
    MVSidebarItem* item(const QString& identifier) const {
        return host.window->findChild<MVSidebarItem*>(identifier);
    }
};

// Falls back to the close icon when the item has no icon view. No row expects that icon, so a
// missing view fails the comparison instead of crashing.
MVIcon sidebarIconOf(const MVSidebarItem* item) {
    const auto* icon = item->findChild<mvdesign::MVIconView*>();
    return icon != nullptr ? icon->icon() : MVIcon::close;
}

TEST(PresetSidebar, ListsEightSectionsWithTheirShortcutsAndTheDisk) {
    PresetSidebarFixture fixture(ScreenPreset::overviewDone);
    fixture.host.grabAll(QStringLiteral("preset-sidebar"));
    // The route is the tail of the item's object name: "dups" is looked up as "sidebar.dups". The
    // tip joins the title and the shortcut.
    const struct {
        const char* route;
        const char* tip;
        MVIcon icon;
    } rows[] = {
        {"overview", "Overview (⌘1)", MVIcon::donut_small},
        {"cleanup", "Cleanup (⌘2)", MVIcon::cleaning_services},
        {"large", "Large & Old Files (⌘3)", MVIcon::draft},
        {"dups", "Duplicates (⌘4)", MVIcon::file_copy},
        {"apps", "Applications (⌘5)", MVIcon::apps},
        {"dev", "Developer Files (⌘6)", MVIcon::terminal},
        {"analysis", "Disk Analysis (⌘7)", MVIcon::dashboard},
        {"history", "History (⌘8)", MVIcon::history},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.route);
        MVSidebarItem* item = fixture.item(QStringLiteral("sidebar.") + QString::fromLatin1(row.route));
        // Inside the loop a null item ends the whole test, since the lines below use the pointer;
        // the trace names the row at fault.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->toolTip(), QString::fromUtf8(row.tip));
        EXPECT_EQ(sidebarIconOf(item), row.icon);
    }
    EXPECT_EQ(fixture.item(QStringLiteral("sidebar.oldFiles")), nullptr) << "only the menu leads there";
    // The eight rows above and Settings make nine, so any extra item fails here even if its name
    // is unknown to the test.
    EXPECT_EQ(fixture.sidebar->chrome()->findChildren<MVSidebarItem*>().size(), 9);

    MVSidebarItem* settings = fixture.item(QStringLiteral("sidebar.settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->toolTip(), QStringLiteral("Settings (⌘,)"));
    EXPECT_TRUE(settings->isEnabled());
    EXPECT_TRUE(fixture.item(QStringLiteral("sidebar.overview"))->isSelected());

    auto* disk = fixture.host.window->findChild<DiskUsageBlock*>(QStringLiteral("sidebar.disk"));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->disk().name, QStringLiteral("Macintosh HD"));
    EXPECT_EQ(disk->disk().freeLabel, QStringLiteral("126 GB free of 512 GB"));
    // The used size is the total less the free size: 512 - 126 = 386 GB.
    EXPECT_EQ(disk->disk().accessibility, QStringLiteral("Macintosh HD: 386 GB used, 126 GB free of 512 GB"));
}

TEST(PresetSidebar, MarksOverviewWhileScanningAndFollowsTheStore) {
    PresetSidebarFixture fixture(ScreenPreset::scanning);
    MVSidebarItem* overview = fixture.item(QStringLiteral("sidebar.overview"));
    ASSERT_NE(overview, nullptr);
    // The overview item also stands for a running scan: it is the selected one and carries the
    // badge.
    EXPECT_TRUE(overview->isSelected());
    EXPECT_EQ(overview->badge(), QStringLiteral("Scanning…"));

    // A click goes through the store; the rows stay and take the change.
    fixture.host.settle();
    // The pointer is kept and compared after the click, which shows that the item is updated in
    // place and not built anew. The checks on the older overview pointer rely on this too.
    MVSidebarItem* dups = fixture.item(QStringLiteral("sidebar.dups"));
    QTest::mouseClick(dups, Qt::LeftButton);
    // Lets pending work of the event loop run, so that the items have taken the new route before
    // their selection is read.
    PresetHost::settle();
    EXPECT_EQ(fixture.store.state().route, Route::dups);
    EXPECT_EQ(fixture.item(QStringLiteral("sidebar.dups")), dups);
    EXPECT_TRUE(dups->isSelected());
    EXPECT_FALSE(overview->isSelected());

    QTest::mouseClick(fixture.item(QStringLiteral("sidebar.settings")), Qt::LeftButton);
    PresetHost::settle();
    EXPECT_EQ(fixture.store.state().route, Route::settings);
    EXPECT_TRUE(fixture.item(QStringLiteral("sidebar.settings"))->isSelected());
}

TEST(PresetSidebar, NoItemIsCurrentOnOldFilesAndAnUnknownIconDrawsTheDonut) {
    PresetSidebarFixture fixture(ScreenPreset::overviewDone);
    // This route has no item of its own in the sidebar, so nothing may stay selected, neither the
    // overview left behind nor Settings.
    fixture.store.store().go(Route::oldFiles);
    PresetHost::settle();
    for (MVSidebarItem* item : fixture.sidebar->chrome()->findChildren<MVSidebarItem*>())
        EXPECT_FALSE(item->isSelected()) << item->objectName().toStdString();

    // Takes the real fields and spoils only the first icon name, that of the overview item, so the
    // rest of the sidebar stays ordinary.
    SidebarChrome::Fields fields = Sidebar::fields(fixture.store.state(), 232);
    fields.items.front().icon = QStringLiteral("no_such_icon");
    // Built from fields alone, with a handler that does nothing, because only its icon is looked
    // at.
    SidebarChrome odd(fields, [](Route) {});
    EXPECT_EQ(sidebarIconOf(odd.findChild<MVSidebarItem*>(QStringLiteral("sidebar.overview"))),
              MVIcon::donut_small);
    // Asks the name lookup directly, so a failure can be told from one in the drawing of the item.
    EXPECT_EQ(SidebarSection::iconNamed(QStringLiteral("no_such_icon")), MVIcon::donut_small);
}

TEST(PresetSidebar, TabReachesEveryItemWithItsRing) {
    PresetSidebarFixture fixture(ScreenPreset::overviewDone);
    QWidget& window = *fixture.host.window;
    const std::vector<QWidget*> stops = walkTabChain(window, PresetHost::settle);
    // The eight sections and Settings; the disk block takes no stop of its own.
    ASSERT_EQ(stops.size(), 9U);
    int index = 0;
    for (QWidget* stop : stops) {
        SCOPED_TRACE(stop->objectName().toStdString());
        EXPECT_TRUE(stop->objectName().startsWith(QStringLiteral("sidebar.")));
        // Focus is given with the Tab reason, as the keyboard gives it, because a control may draw
        // its ring by the reason for the focus.
        stop->setFocus(Qt::TabFocusReason);
        PresetHost::settle();
        // The sidebar's rings are drawn in the accent colour.
        const QRect bounds(stop->mapTo(&window, QPoint()), stop->size());
        // The range is evaluated once for each stop, so the counter rises once per stop and not
        // per appearance: the names run from tab_1 to tab_9.
        for (const AppearanceGrab& grab :
             grabAppearances(window, QStringLiteral("preset-sidebar-tab_%1").arg(++index))) {
            SCOPED_TRACE(appearanceName(grab.appearance).toStdString());
            // The pictures are already taken by now. The appearance is set again so that the
            // accent colour below resolves as it did when this picture was drawn.
            applyAppearance(window, grab.appearance);
            const std::array<bool, 4> sides =
                ringSides(grab.image, bounds, mvdesign::MVColor::accent().resolve(stop));
            // All four sides must show the colour; a ring clipped at one edge gives three and
            // fails.
            EXPECT_EQ(std::count(sides.begin(), sides.end(), true), 4);
        }
        // Puts the window back so that the next stop starts from the same appearance as the first.
        applyAppearance(window, Appearance::standard);
    }
}

// ---- The menus

struct PresetCommandsFixture {
    // Declared before the window, so the store outlives the window and the commands built on it.
    // The last test in this file turns that order round on purpose.
    PresetStore store;
    QMainWindow window;
    MorvaneCommands* commands;

    explicit PresetCommandsFixture(ScreenPreset preset)
        : store(preset), commands(new MorvaneCommands(store.store(), *window.menuBar(), &window)) {}
    // Asks whether every action, Settings included, is in the given state. A mixed set returns
    // false for both true and false, so allEnabled(false) is stricter than !allEnabled(true).
    bool allEnabled(bool enabled) const {
        if (commands->settingsAction()->isEnabled() != enabled) return false;
        for (const QAction* item : commands->goActions())
            if (item->isEnabled() != enabled) return false;
        return true;
    }
};

TEST(PresetMorvaneCommands, SettingsAndNineGoItemsOnTheirShortcuts) {
    PresetCommandsFixture fixture(ScreenPreset::overviewDone);
    const QList<QAction*> menus = fixture.window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Morvane"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Go"));
    // Settings alone in the application menu: no quit, no "New".
    EXPECT_EQ(menus[0]->menu()->actions(), QList<QAction*>{fixture.commands->settingsAction()});
    EXPECT_EQ(fixture.commands->settingsAction()->text(), QStringLiteral("Settings…"));
    // Qt maps "Ctrl" to the Command key on macOS, so this is the ⌘, of the sidebar's tip.
    EXPECT_EQ(fixture.commands->settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));

    const std::vector<SidebarSection>& sections = SidebarSection::all();
    // One more than the sidebar lists: Old Files comes last and is reached only from the menu.
    ASSERT_EQ(sections.size(), 9U);
    EXPECT_EQ(sections[2],
              (SidebarSection{Route::large, QStringLiteral("Large & Old Files"), MVIcon::draft}));
    EXPECT_EQ(sections[8], (SidebarSection{Route::oldFiles, QStringLiteral("Old Files"), MVIcon::schedule}));
    ASSERT_EQ(fixture.commands->goActions().size(), 9U);
    for (std::size_t index = 0; index < 9; ++index) {
        const QAction* item = fixture.commands->goActions()[index];
        // Compared through menuText because Qt reads a single ampersand in an action's text as a
        // mnemonic mark, and "Large & Old Files" has one.
        EXPECT_EQ(item->text(), LiveMorvaneCommands::menuText(sections[index].title));
        // Positions count from 0 and shortcuts from 1: index 0 has Ctrl+1 and index 8 has Ctrl+9.
        EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+%1").arg(index + 1)));
    }

    fixture.commands->goActions()[8]->trigger();
    EXPECT_EQ(fixture.store.state().route, Route::oldFiles);
    fixture.commands->settingsAction()->trigger();
    EXPECT_EQ(fixture.store.state().route, Route::settings);
    fixture.commands->goActions()[3]->trigger();
    EXPECT_EQ(fixture.store.state().route, Route::dups);
}

TEST(PresetMorvaneCommands, OverviewWhileAScanRunsLeadsToTheScan) {
    PresetCommandsFixture fixture(ScreenPreset::scanning);
    // Leaves the scan's page first. Without this move the last check could pass with a command
    // that does nothing.
    fixture.commands->goActions()[1]->trigger();
    ASSERT_EQ(fixture.store.state().route, Route::cleanup);
    // The same command goes to the scan's own route, not to the overview, for as long as the scan
    // runs.
    fixture.commands->goActions()[0]->trigger();
    EXPECT_EQ(fixture.store.state().route, Route::scanning);
}

TEST(PresetMorvaneCommands, EnabledExactlyWhileTheStoreAllowsShortcuts) {
    // An open panel leaves the commands enabled, unlike the other special states here, which is
    // why settingsOpenpanel is true.
    const struct {
        ScreenPreset preset;
        bool enabled;
    } cases[] = {
        {ScreenPreset::welcome, false},      {ScreenPreset::setup, false},
        {ScreenPreset::accessBefore, false}, {ScreenPreset::confirm, false},
        {ScreenPreset::progress, false},     {ScreenPreset::resultSuccess, false},
        {ScreenPreset::permanent, false},    {ScreenPreset::settingsOpenpanel, true},
        {ScreenPreset::overviewDone, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(QString(mvcore::rawValue(each.preset)).toStdString());
        PresetCommandsFixture fixture(each.preset);
        EXPECT_TRUE(fixture.allEnabled(each.enabled));
    }

    // The items follow the store as it changes.
    PresetCommandsFixture fixture(ScreenPreset::overviewDone);
    // No turn of the event loop runs between the store's calls and the checks, so the actions must
    // change within the call itself.
    fixture.store.store().openReview(std::nullopt, QStringLiteral("Cleanup"));
    EXPECT_TRUE(fixture.allEnabled(false));
    fixture.store.store().closeSheet();
    fixture.store.store().openPanel();
    EXPECT_TRUE(fixture.allEnabled(true));
    // Proves that an action works with the panel open, beyond merely looking enabled.
    fixture.commands->goActions()[6]->trigger();
    EXPECT_EQ(fixture.store.state().route, Route::analysis);
}

TEST(PresetMorvaneCommands, DoNothingOnceTheStoreIsGone) {
    QMainWindow window;
    MorvaneCommands* commands = nullptr;
    {
        // The inner scope destroys the store while the window and the commands live on, the
        // reverse of the fixture's order.
        PresetStore store(ScreenPreset::overviewDone);
        commands = new MorvaneCommands(store.store(), *window.menuBar(), &window);
    }
    // Called by hand so that the enabled state is worked out afresh with the store gone.
    commands->refresh();
    EXPECT_FALSE(commands->settingsAction()->isEnabled());
    commands->goActions()[0]->trigger();  // no store to call
}

}  // namespace
}  // namespace mvfeatures
