/*
 * Checks the application's menus against the shell behind them. The shell's reachability, its
 * modal state and a busy sheet decide which items are enabled, and a triggered item changes the
 * shell's route or calls the quit handler. The tests set those states on the shell or the store
 * and read the actions, then go the other way with key presses and triggers and read the route.
 * Titles are compared both as the menu stores them and as it shows and speaks them.
 */
#include "MVFeatures/root/LiveMorvaneCommands.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "shell/ShellFixture.h"
#include "support/grab.h"

namespace mvfeatures {
namespace {

// The members are built in order: the store, the shell over it, the window, and last the commands,
// which need the shell and the window's menu bar. The window is destroyed before the shell.
struct CommandsFixture {
    mvcore::testing::ShellStore store;
    mvcore::LiveShellViewModel shell{store.store()};
    int quits = 0;
    QMainWindow window;
    // The quit handler only counts, so a test can ask to quit without ending the test program.
    LiveMorvaneCommands* commands =
        new LiveMorvaneCommands(shell, [this] { ++quits; }, *window.menuBar(), &window);

    std::vector<bool> goEnabled() const {
        std::vector<bool> enabled;
        for (const QAction* item : commands->goActions()) enabled.push_back(item->isEnabled());
        return enabled;
    }
    // Compares each item with one expected state, so a single item that differs makes both
    // allGo(true) and allGo(false) false. An empty list would satisfy either.
    bool allGo(bool enabled) const {
        const std::vector<bool> all = goEnabled();
        return std::all_of(all.begin(), all.end(), [enabled](bool item) { return item == enabled; });
    }
};

TEST(LiveMorvaneCommandsTest, TheMenusMirrorTheSidebarWithTheirShortcuts) {
    CommandsFixture fixture;
    const QList<QAction*> menus = fixture.window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Morvane"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("Go"));

    EXPECT_EQ(fixture.commands->settingsAction()->text(), QStringLiteral("Settings\u2026"));
    EXPECT_EQ(fixture.commands->settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(fixture.commands->quitAction()->text(), QStringLiteral("Quit Morvane"));
    EXPECT_EQ(fixture.commands->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    const char* titles[] = {"Overview",        "Cleanup",       "Large & Old Files", "Duplicates", "Applications",
                            "Developer Files", "Disk Analysis", "History",           "Old Files"};
    // A fatal check, because the loop below indexes nine items.
    ASSERT_EQ(fixture.commands->goActions().size(), 9u);
    for (int index = 0; index < 9; ++index) {
        const QAction* item = fixture.commands->goActions()[std::size_t(index)];
        // The title is read from iconText(), since text() holds it with the ampersand doubled for
        // the menu.
        EXPECT_EQ(item->iconText(), QString::fromUtf8(titles[index]));
        // Shortcut numbers start at one: index 0 is Ctrl+1 and index 8 is Ctrl+9.
        EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+%1").arg(index + 1)));
    }
}

TEST(LiveMorvaneCommandsTest, ATitleWithAnAmpersandShowsItWholeAndGivesNoAltShortcut) {
    CommandsFixture fixture;
    fixture.shell.setShellReachable(true);
    const QAction* large = fixture.commands->goActions()[2];
    // A menu takes a single "&" as a mnemonic mark and shows a doubled one.
    EXPECT_EQ(large->text(), QStringLiteral("Large && Old Files"));
    EXPECT_EQ(large->iconText(), QStringLiteral("Large & Old Files"));
    std::vector<const QAction*> items(fixture.commands->goActions().begin(),
                                      fixture.commands->goActions().end());
    items.push_back(fixture.commands->settingsAction());
    items.push_back(fixture.commands->quitAction());
    for (const QAction* item : items) {
        // An empty sequence means that no single "&" is left in the text for Qt to turn into an
        // Alt shortcut.
        EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty()) << item->text().toStdString();
    }
    for (const QAction* menu : fixture.window.menuBar()->actions()) {
        EXPECT_TRUE(QKeySequence::mnemonic(menu->text()).isEmpty()) << menu->text().toStdString();
    }
    // Each "&" is doubled on its own, even one already beside another: the pair becomes four and
    // the single one becomes two, so the menu shows the title exactly as given.
    EXPECT_EQ(LiveMorvaneCommands::menuText(QStringLiteral("A && B & C")), QStringLiteral("A &&&& B && C"));

    // The open menu shows and speaks the title as written.
    QMenu* go = fixture.window.menuBar()->actions()[1]->menu();
    ASSERT_NE(go, nullptr);
    // popup() returns at once, where exec() would block, so the menu can be grabbed and queried
    // while it is open.
    go->popup(QPoint(0, 0));
    mvdesign::testing::grab(*go, QStringLiteral("root-go-menu"));
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(go);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->childCount(), 9);
    EXPECT_EQ(menu->child(2)->text(QAccessible::Name), QStringLiteral("Large & Old Files"));
    EXPECT_EQ(menu->child(0)->text(QAccessible::Name), QStringLiteral("Overview"));
    go->close();
}

TEST(LiveMorvaneCommandsTest, ItemsAreInertDuringOnboardingAndBehindAModal) {
    CommandsFixture fixture;
    // Onboarding: the shell is not reachable.
    EXPECT_TRUE(fixture.allGo(false));
    EXPECT_FALSE(fixture.commands->settingsAction()->isEnabled());
    EXPECT_TRUE(fixture.commands->quitAction()->isEnabled());
    // Triggering a disabled action does nothing. The same item leads to the large files once
    // enabled, so a route still at the overview shows that it was inert.
    fixture.commands->goActions()[2]->trigger();
    EXPECT_EQ(fixture.shell.route(), mvcore::Route::overview);

    fixture.shell.setShellReachable(true);
    EXPECT_TRUE(fixture.allGo(true));
    EXPECT_TRUE(fixture.commands->settingsAction()->isEnabled());

    // A modal turns the items off while the shell stays reachable, so dismissing it is enough to
    // bring them back.
    fixture.shell.presentModal();
    EXPECT_TRUE(fixture.allGo(false));
    EXPECT_FALSE(fixture.commands->settingsAction()->isEnabled());
    fixture.shell.dismissModal();
    EXPECT_TRUE(fixture.allGo(true));

    // A busy sheet keeps Settings off, the Go items on.
    fixture.store.sheetBusy(true);
    // The two conditions are separate: a busy sheet holds back Settings alone.
    EXPECT_TRUE(fixture.allGo(true));
    EXPECT_FALSE(fixture.commands->settingsAction()->isEnabled());
    fixture.store.sheetBusy(false);
    EXPECT_TRUE(fixture.commands->settingsAction()->isEnabled());
}

TEST(LiveMorvaneCommandsTest, CommandsGoThroughTheShellAndTheQuitRequest) {
    CommandsFixture fixture;
    fixture.shell.setShellReachable(true);
    // The shortcuts belong to this window, so it has to be shown and active for the key presses to
    // reach them.
    fixture.window.show();
    QApplication::setActiveWindow(&fixture.window);

    QTest::keyClick(&fixture.window, Qt::Key_3, Qt::ControlModifier);
    // Ctrl+3 is the third item, index 2. The next step triggers index 8 directly, so both the
    // keyboard and the menu path are covered.
    EXPECT_EQ(fixture.shell.route(), mvcore::Route::large);
    fixture.commands->goActions()[8]->trigger();
    EXPECT_EQ(fixture.shell.route(), mvcore::Route::oldFiles);
    QTest::keyClick(&fixture.window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(fixture.shell.route(), mvcore::Route::settings);

    QTest::keyClick(&fixture.window, Qt::Key_Q, Qt::ControlModifier);
    // One press makes one request; a shortcut bound twice would not give exactly one.
    EXPECT_EQ(fixture.quits, 1);
}

}  // namespace
}  // namespace mvfeatures
