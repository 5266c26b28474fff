// The preset root view over a real preset store: every catalog screen drawn
// at its size and theme, the shell around the routes (sidebar, inert
// backgrounds, toast, open panel, reminder), the theme, the window it
// styles, the Escape key and the focus that goes back to a sheet's invoker.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTest>

#include <algorithm>
#include <memory>

#include "MVCore/preset/ScreenCatalog.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVFeatures/kit/D2Bars.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/kit/SheetFocusHost.h"
#include "MVFeatures/preset/CleanupScreen.h"
#include "MVFeatures/preset/DupsScreen.h"
#include "MVFeatures/preset/GroupedList.h"
#include "MVFeatures/preset/LargeScreen.h"
#include "MVFeatures/preset/OpenPanelView.h"
#include "MVFeatures/preset/PreviewBox.h"
#include "MVFeatures/preset/ReminderNotification.h"
#include "MVFeatures/preset/SheetHost.h"
#include "MVFeatures/preset/ShellToast.h"
#include "MVFeatures/sheets/SheetLayer.h"
#include "MVFeatures/shell/ModalBackground.h"
#include "MVFeatures/shell/ShellFrame.h"
#include "MVFeatures/shell/ShellWindow.h"
#include "preset_root_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::Route;
using mvcore::preset::ScreenEntry;
using mvcore::preset::ScreenGroup;
using mvcore::preset::ScreenPreset;
using mvcore::preset::ScreenTheme;
using mvcore::preset::Sheet;
using preset::RootView;
using preset::ShellKeyMonitor;

// The casts drop any fraction. The window is built from this size and the picture is compared with
// it, so both sides round the same way.
QSize catalogWindowSize(const ScreenEntry& entry) {
    return {int(entry.windowWidth), int(entry.windowHeight())};
}

// ---- The catalog, drawn by the root

class PresetRootCatalog : public ::testing::TestWithParam<ScreenEntry> {};

// Shared by the light and dark suites; `file` names the picture, so the two do not overwrite each
// other's. A failed ASSERT leaves this helper, which is the whole body of either test.
void drawCatalogEntry(const ScreenEntry& entry, const QString& file) {
    SCOPED_TRACE(entry.id.toStdString());
    // The theme comes from the entry itself, so one helper serves both catalogs.
    RootHost host(entry.preset, catalogWindowSize(entry), nullptr,
                  entry.theme == ScreenTheme::dark ? mvdesign::MVTheme::dark : mvdesign::MVTheme::light);
    RootView& root = *host.root;
    ASSERT_NE(root.frame(), nullptr);
    EXPECT_EQ(root.size(), catalogWindowSize(entry));
    // Tests for equality, not for a limit: an entry 1100 wide must be compact and one 1440 wide
    // must not. A catalog entry of another compact width would need this line changed.
    EXPECT_EQ(root.frame()->isCompact(), entry.windowWidth == 1100);
    const bool onboarding = mvcore::isOnboarding(host.state().route);
    // The first-run pages stand alone; every other screen has the sidebar.
    EXPECT_EQ(root.frame()->showsSidebar(), !onboarding);
    // The background wraps the sidebar, so it exists exactly when the sidebar does; a pointer left
    // over on a first-run page would fail here.
    EXPECT_EQ(root.sidebarBackground() != nullptr, !onboarding);
    ASSERT_NE(root.currentScreen(), nullptr);
    EXPECT_TRUE(root.currentScreen()->isVisibleTo(host.window.get()));
    // Behind a sheet, the sidebar and the screen are inert; only then.
    EXPECT_EQ(root.screenBackground()->isInert(), host.state().sheet.has_value());

    const QImage image = mvdesign::testing::grab(*host.window, file);
    // The window must not have grown to fit its content: a screen whose minimum size exceeds the
    // entry's would give a larger picture.
    EXPECT_EQ(image.size(), catalogWindowSize(entry));
    if (entry.group() == ScreenGroup::main) grabAppearances(*host.window, entry.id);
}

TEST_P(PresetRootCatalog, DrawsTheEntryAtItsSizeAndTheme) {
    drawCatalogEntry(GetParam(), GetParam().id);
}

// The id becomes part of the test's name, so gtest needs the ids to be unique within the list and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, PresetRootCatalog, ::testing::ValuesIn(mvcore::preset::ScreenCatalog::all()),
                         [](const ::testing::TestParamInfo<ScreenEntry>& info) {
                             return info.param.id.toStdString();
                         });

// A fixture type of its own keeps the lists apart: a suite instantiated with both lists would run
// each of its tests over both.
class PresetRootCatalogDark : public ::testing::TestWithParam<ScreenEntry> {};

// The same ids in the dark theme: written apart from the light ones.
TEST_P(PresetRootCatalogDark, DrawsTheEntryInTheDarkTheme) {
    drawCatalogEntry(GetParam(), QStringLiteral("dark-") + GetParam().id);
}

// The test names are the plain ids again; the suite's name tells them from the light ones, while
// the pictures need the prefix.
INSTANTIATE_TEST_SUITE_P(All, PresetRootCatalogDark,
                         ::testing::ValuesIn(mvcore::preset::ScreenCatalog::allDark()),
                         [](const ::testing::TestParamInfo<ScreenEntry>& info) {
                             return info.param.id.toStdString();
                         });

// ---- The width class reaches the screens the root builds

const ScreenEntry& catalogEntry(const char* id) {
    const std::vector<ScreenEntry>& all = mvcore::preset::ScreenCatalog::all();
    const auto found = std::find_if(all.begin(), all.end(),
                                    [id](const ScreenEntry& entry) { return entry.id == QLatin1String(id); });
    EXPECT_NE(found, all.end()) << id;
    return *found;
}

// The large files table of the compact width: no kind, no last opened, the
// narrow search field and inspector.
void expectCompactLarge(QWidget* screen) {
    // The cast gives null when the root shows a screen of another class, for instance when a
    // change of route had no effect. The ASSERT then leaves this helper, not the test that called
    // it.
    auto* large = qobject_cast<preset::LargeScreen*>(screen);
    ASSERT_NE(large, nullptr);
    preset::LargeContent& content = *large->content();
    EXPECT_TRUE(content.shown().compact);
    QStringList ids;
    for (D2SortHeader* header : content.sortHeaders()) ids.append(header->objectName());
    // Compared as an ordered list, so this fixes the order of the columns as well as which ones
    // remain.
    EXPECT_EQ(ids, (QStringList{"sort.large.name", "sort.large.size", "sort.large.modified",
                                "sort.large.location"}));
    ASSERT_NE(content.searchField(), nullptr);
    EXPECT_EQ(content.searchField()->width(), 160);
    ASSERT_NE(content.inspector(), nullptr);
    EXPECT_EQ(content.inspector()->width(), 248);
}

// The duplicates page of the compact width: the narrow group list, tile
// and date columns.
void expectCompactDups(QWidget* screen) {
    auto* dups = qobject_cast<preset::DupsScreen*>(screen);
    ASSERT_NE(dups, nullptr);
    preset::DupsContent& content = *dups->content();
    EXPECT_TRUE(content.shown().compact);
    ASSERT_NE(content.groupList(), nullptr);
    // The list itself is 269 wide; the check counts one more pixel to reach 270.
    EXPECT_EQ(content.groupList()->width() + 1, 270);
    ASSERT_NE(content.detail(), nullptr);
    EXPECT_TRUE(content.detail()->compact());
    // Asks the page's own function for the compact size, so the test follows if that size is
    // changed.
    EXPECT_EQ(content.detail()->tile()->size(), preset::DupsDetail::tileSize(true));
    for (ResultSortHeader* header : content.detail()->sortHeaders()) {
        // The location column is exempt; the other headers are each held to 80.
        if (header->objectName() == QLatin1String("sort.duplicateCopies.location")) continue;
        EXPECT_EQ(header->width(), 80) << header->objectName().toStdString();
    }
}

// Nothing here applies the theme again: the screens learn the width class
// from the frame they are put into, built with the window or on a route
// change.
TEST(PresetRootView, LargeFilesAndDuplicatesTakeTheCompactLayoutOfTheirWindow) {
    // One row for each page: the catalog entry that gives the compact window, the route that leads
    // to the page, and the helper that checks it. The same helper runs after both ways of getting
    // there.
    struct Case {
        const char* entry;
        Route route;
        void (*expectCompact)(QWidget*);
    };
    for (const Case& each : {Case{"R3", Route::large, expectCompactLarge},
                             Case{"R4", Route::dups, expectCompactDups}}) {
        SCOPED_TRACE(each.entry);
        const ScreenEntry& entry = catalogEntry(each.entry);
        {
            // First way: the preset opens on the page, so the screen is built together with the
            // window.
            RootHost host(entry.preset, catalogWindowSize(entry));
            // Makes sure the window is compact before the page is judged; otherwise a failure
            // could lie with the frame and not with the screen.
            ASSERT_TRUE(host.root->frame()->isCompact());
            each.expectCompact(host.root->currentScreen());
        }
        {
            SCOPED_TRACE("after a change of route");
            // Second way: the window is already compact and shows the overview, and the page is
            // built later, by the route. A width class handed out just once at start would be
            // missed here.
            RootHost host(ScreenPreset::overviewDone, catalogWindowSize(entry));
            host.app().go(each.route);
            host.settle();
            each.expectCompact(host.root->currentScreen());
        }
    }
}

// ---- Routes and the shell

TEST(PresetRootView, OldFilesShowsAnEmptyAreaBesideAWorkingSidebar) {
    RootHost host(ScreenPreset::overviewDone);
    host.app().go(Route::oldFiles);
    host.settle();
    RootView& root = *host.root;
    ASSERT_NE(root.currentScreen(), nullptr);
    EXPECT_EQ(root.currentScreen()->objectName(), QStringLiteral("preset.empty"));
    // findChildren searches the whole tree by default, so this rules out nested widgets and not
    // just direct children.
    EXPECT_TRUE(root.currentScreen()->findChildren<QWidget*>().isEmpty());
    ASSERT_NE(root.sidebarBackground(), nullptr);
    mvdesign::testing::grab(*host.window, QStringLiteral("preset-root-oldfiles"));

    // No item is current, and the sidebar still leads away.
    auto* overview = host.shown<QAbstractButton>(QStringLiteral("sidebar.overview"));
    ASSERT_NE(overview, nullptr);
    // Clicking shows that the sidebar still works; its being drawn would not prove that.
    host.click(overview);
    EXPECT_EQ(host.state().route, Route::overview);
    EXPECT_NE(root.currentScreen()->objectName(), QStringLiteral("preset.empty"));
}

TEST(PresetRootView, EachRouteGetsItsOwnScreen) {
    RootHost host(ScreenPreset::overviewDone);
    // The class is compared by its exact name, so a screen derived from the expected one fails
    // too. The route of the old files expects a plain QWidget, the empty area.
    const std::vector<std::pair<Route, const char*>> screens{
        {Route::overview, "mvfeatures::preset::OverviewScreen"},
        {Route::cleanup, "mvfeatures::preset::CleanupScreen"},
        {Route::analysis, "mvfeatures::preset::AnalysisScreen"},
        {Route::history, "mvfeatures::preset::HistoryScreen"},
        {Route::settings, "mvfeatures::preset::SettingsScreen"},
        {Route::large, "mvfeatures::preset::LargeScreen"},
        {Route::dups, "mvfeatures::preset::DupsScreen"},
        {Route::apps, "mvfeatures::preset::AppsScreen"},
        {Route::dev, "mvfeatures::preset::DevScreen"},
        {Route::oldFiles, "QWidget"}};
    // One root goes through the routes in turn, so each step also tests that the previous screen
    // is replaced.
    for (const auto& [route, className] : screens) {
        SCOPED_TRACE(QString(mvcore::rawValue(route)).toStdString());
        host.app().go(route);
        host.settle();
        // Asked for after the settle and afresh for each route, since the root puts a new screen
        // in place. Its parent is then searched one level deep: a screen left behind would make
        // the count 2.
        QWidget* screen = host.root->currentScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_STREQ(screen->metaObject()->className(), className);
        EXPECT_EQ(host.root->frame()->showsSidebar(), true);
        // Exactly one screen in the main area.
        EXPECT_EQ(
            screen->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    }
    // The loop above ended with the sidebar shown, so the first of these routes has to take it
    // away and the next two have to keep it away.
    for (const Route route : {Route::welcome, Route::setup, Route::access}) {
        SCOPED_TRACE(QString(mvcore::rawValue(route)).toStdString());
        host.app().go(route);
        host.settle();
        EXPECT_FALSE(host.root->frame()->showsSidebar());
        EXPECT_EQ(host.root->sidebarBackground(), nullptr);
        EXPECT_EQ(host.shown(QStringLiteral("sidebar")), nullptr);
    }
}

TEST(PresetRootView, ASheetMakesSidebarAndScreenInertAndThePanelDoesNot) {
    RootHost host(ScreenPreset::confirm);
    RootView& root = *host.root;
    // Inert is checked three ways for each background: its own flag, disabled for input, and
    // invisible without children to assistive technology. Missing one would leave the covered part
    // reachable by that way.
    for (ModalBackground* background : {root.sidebarBackground(), root.screenBackground()}) {
        ASSERT_NE(background, nullptr);
        EXPECT_TRUE(background->isInert());
        EXPECT_FALSE(background->isEnabled());
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(background);
        ASSERT_NE(element, nullptr);
        EXPECT_TRUE(element->state().invisible);
        EXPECT_EQ(element->childCount(), 0);
    }
    EXPECT_EQ(root.sheetHost()->caseNumber(), 1);

    // Both changes come before a single settle, so the root goes from sheet to panel in one step
    // and must lift the inertness although something still floats above the screen.
    host.app().closeSheet();
    host.app().openPanel();
    host.settle();
    for (ModalBackground* background : {root.sidebarBackground(), root.screenBackground()}) {
        EXPECT_FALSE(background->isInert());
        EXPECT_TRUE(background->isEnabled());
        EXPECT_GT(QAccessible::queryAccessibleInterface(background)->childCount(), 0);
    }
    // The panel stands on its backdrop, 52 below the top, centred.
    ASSERT_NE(root.panelBackdrop(), nullptr);
    ASSERT_NE(root.panel(), nullptr);
    EXPECT_EQ(root.panelBackdrop()->geometry(), root.frame()->overlays()->rect());
    // The panel's top left corner in the backdrop's coordinates. The halving below drops the
    // remainder: a panel 801 wide on a backdrop of 1440 would stand at 639 / 2 = 319.
    const QPoint panelAt = root.panel()->mapTo(root.panelBackdrop(), QPoint());
    EXPECT_EQ(panelAt,
              QPoint((root.panelBackdrop()->width() - root.panel()->width()) / 2, RootView::panelTop));
    mvdesign::testing::grab(*host.window, QStringLiteral("preset-root-panel"));

    host.app().closePanel();
    host.settle();
    EXPECT_EQ(root.panelBackdrop(), nullptr);
    EXPECT_FALSE(root.frame()->overlays()->isVisible()) << "nothing floats: clicks reach the screen";
}

TEST(PresetRootView, AToastHiddenByASheetComesBackWhenItClosesWithinItsTime) {
    RootHost host(ScreenPreset::cleanup);
    RootView& root = *host.root;
    // Excluding a path is what brings the toast up here; the preset itself is not relied on for
    // one.
    host.app().exclude({QStringLiteral("~/Library/Caches/com.spotify.client")}, QStringLiteral("Cleanup"));
    host.settle();
    ASSERT_NE(root.toast(), nullptr);
    // Centred over the screen area, 68 above the bottom edge.
    const QRect toast = root.toast()->geometry();
    const int sidebar = int(root.frame()->sidebarWidth());
    // QRect::bottom() is the last row inside, one less than the edge. With overlays 960 high the
    // edge lies at 960 - 68 = 892 and bottom() is 891, hence the + 1.
    EXPECT_EQ(toast.bottom() + 1, root.frame()->overlays()->height() - RootView::toastBottom);
    // Centred in what the sidebar leaves free: for a width of 1440 and a sidebar of 240 that is
    // 240 + 1200 / 2 = 840. The tolerance of 1 takes up the rounding of integer halves.
    EXPECT_NEAR(toast.center().x(), sidebar + (root.frame()->overlays()->width() - sidebar) / 2, 1);
    mvdesign::testing::grab(*host.window, QStringLiteral("preset-root-toast"));
    // Only the toast takes clicks: the screen beside it, and under its
    // shadow, stays live.
    EXPECT_FALSE(root.frame()->overlays()->isVisible());
    // The toast's geometry is given in its parent's coordinates, so the points are looked up in
    // that same widget.
    QWidget* column = root.toast()->parentWidget();
    // One point lies in the open screen area, 10 right of the sidebar; the other is 12 up and left
    // of the toast's corner, where the shadow falls. Both must hit something, and neither the
    // toast nor a part of it.
    for (const QPoint beside : {QPoint(sidebar + 10, 100), toast.topLeft() - QPoint(12, 12)}) {
        QWidget* hit = column->childAt(beside);
        EXPECT_TRUE(hit != nullptr && !root.toast()->isAncestorOf(hit) && hit != root.toast())
            << beside.x() << "," << beside.y();
    }

    // Three of the toast's seven seconds pass before the sheet opens, so it still has time left
    // when the sheet closes.
    host.store.advance(3, 1);
    host.app().openReview(std::nullopt, QStringLiteral("Cleanup"));
    host.settle();
    EXPECT_EQ(root.toast(), nullptr);
    host.app().closeSheet();
    host.settle();
    ASSERT_NE(root.toast(), nullptr) << "the sheet hid it for a while";

    // 3 seconds before the sheet and 4 now make the full 7. Had the toast started its time again
    // on coming back, it would still show here.
    host.store.advance(4, 1);
    host.settle();
    EXPECT_EQ(root.toast(), nullptr) << "seven seconds after it came, it went";
}

TEST(PresetRootView, AToastSetUnderThePanelShowsOnceThePanelCloses) {
    RootHost host(ScreenPreset::settingsOpenpanel);
    // Needs a preset with at least one excluded path, as front() of an empty list is undefined.
    // Taking the path out sets the toast while the panel is open.
    host.app().unexclude(host.state().excluded.front().path);
    host.settle();
    // The root holds the toast back without losing it: closing the panel, with no further action,
    // must be enough to show it.
    EXPECT_EQ(host.root->toast(), nullptr);
    host.app().closePanel();
    host.settle();
    EXPECT_NE(host.root->toast(), nullptr);
}

TEST(PresetRootView, TheReminderStaysOverThePanelAndHidesUnderASheet) {
    RootHost host(ScreenPreset::reminder);
    RootView& root = *host.root;
    ASSERT_NE(root.reminder(), nullptr);
    const QRect card = root.reminder()->geometry();
    EXPECT_EQ(card.top(), RootView::reminderInset);
    // QRect::right() is the last column inside, so a card flush with the edge of a 1440 wide area
    // gives 1440 - 1439 - 1 = 0. The result is the free space beside the card.
    EXPECT_EQ(root.frame()->overlays()->width() - card.right() - 1, RootView::reminderInset);
    EXPECT_EQ(card.width(), 356);

    host.app().openPanel();
    host.settle();
    ASSERT_NE(root.reminder(), nullptr);
    ASSERT_NE(root.panelBackdrop(), nullptr);
    // Qt paints siblings in the order of their parent's list of children, so the greater index
    // lies on top. This works because the card and the overlays share one parent.
    const QObjectList layers = root.reminder()->parentWidget()->children();
    EXPECT_GT(layers.indexOf(root.reminder()), layers.indexOf(root.frame()->overlays()))
        << "drawn above the panel";
    mvdesign::testing::grab(*host.window, QStringLiteral("preset-root-reminder-panel"));

    host.app().closePanel();
    host.app().openReview(std::nullopt, QStringLiteral("Cleanup"));
    host.settle();
    EXPECT_EQ(root.reminder(), nullptr);
    // The state still holds the notification while its widget is gone; that is what lets the card
    // return once the sheet closes.
    EXPECT_TRUE(host.state().notification) << "hidden, not dismissed";
    host.app().closeSheet();
    host.settle();
    EXPECT_NE(root.reminder(), nullptr);
}

TEST(PresetRootView, TheThemeGoesToTheAppearanceTargetUnpersisted) {
    RootHost host(ScreenPreset::settings);
    AppearanceRecorder target;
    host.root->setAppearanceTarget(&target);
    // Checked without a settle: setting the target must hand it the present theme at once, not at
    // the next change.
    EXPECT_EQ(target.current, mvdesign::MVTheme::light);

    host.app().setTheme(mvcore::ThemePreference::dark);
    host.settle();
    EXPECT_EQ(target.current, mvdesign::MVTheme::dark);
    host.app().setTheme(mvcore::ThemePreference::system);
    host.settle();
    // Following the system is passed on as no theme at all, so a dark theme set earlier must be
    // cleared and not merely left in place.
    EXPECT_EQ(target.current, std::nullopt);
    // Compared as a count, because applying the same theme again would leave `current` unchanged
    // and go unnoticed.
    const int sets = target.sets;
    host.app().go(Route::overview);
    host.settle();
    EXPECT_EQ(target.sets, sets) << "applied again only when the theme changes";

    // Without a target the theme goes nowhere, and nothing fails.
    preset::ShellTheme::apply(mvcore::ThemePreference::dark, nullptr);
    // This root has no target. The recorder belongs to the first root and must keep its empty
    // value although dark is applied here twice.
    RootHost plain(ScreenPreset::settings);
    plain.app().setTheme(mvcore::ThemePreference::dark);
    plain.settle();
    EXPECT_EQ(target.current, std::nullopt);
}

TEST(PresetRootView, StylesItsWindowAndCallsBackOneTurnLater) {
    int calls = 0;
    QMainWindow* seen = nullptr;
    // Declared before the window, which owns the root: the window goes first and the root never
    // outlives its store.
    PresetStore store(ScreenPreset::overviewDone);
    QMainWindow window;
    auto* root = new RootView(store.store(), [&](QMainWindow& called) {
        ++calls;
        seen = &called;
    });
    window.setCentralWidget(root);
    window.resize(1440, 960);
    window.show();
    // Read before any settle, so the name and the least size must already be in place when show()
    // returns; the callback alone waits for the event loop.
    EXPECT_EQ(window.objectName(), QString::fromLatin1(ShellWindow::mainIdentifier));
    EXPECT_EQ(window.minimumSize(), QSize(1100, 760));
    EXPECT_EQ(calls, 0) << "not in the turn the window was styled";
    RootHost::settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, &window);
    // Being shown a second time must not count as a new window.
    window.hide();
    window.show();
    RootHost::settle();
    EXPECT_EQ(calls, 1) << "once per window";

    // Built without a callback, it calls none and works the same.
    RootHost plain(ScreenPreset::overviewDone);
    EXPECT_EQ(plain.window->objectName(), QString::fromLatin1(ShellWindow::mainIdentifier));
}

// ---- Escape

// A control of the main window that sees the keys the monitor lets pass.
struct RootKeyProbe final : QWidget {
    // Counts the presses that got through; the fixture compares the count before and after each
    // one.
    int escapes = 0;
    explicit RootKeyProbe(QWidget* parent) : QWidget(parent) {
        // Lets the probe take focus like a real control, while its size of 1 by 1 keeps it from
        // covering the screen.
        setFocusPolicy(Qt::StrongFocus);
        resize(1, 1);
    }
    // Does not call the base class, which would ignore the key and let it travel on to the parent.
    // The event stays accepted and ends at the probe.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) ++escapes;
    }
};

struct RootEscapeFixture {
    // Declared before the probe, because members are built in this order and the probe needs the
    // host's window. That window also owns the probe and deletes it.
    RootHost host;
    RootKeyProbe* probe;

    explicit RootEscapeFixture(ScreenPreset preset)
        : host(preset), probe(new RootKeyProbe(host.window.get())) {
        probe->show();
    }
    // Presses Escape on the probe; whether the key reached it.
    bool escape(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Taken anew for each press, so one fixture can press several times. False means the key
        // was taken on the way, true that it was let through.
        const int before = probe->escapes;
        QTest::keyClick(probe, Qt::Key_Escape, modifiers);
        host.settle();
        return probe->escapes > before;
    }
};

TEST(PresetRootView, EscapeClosesThePanelBeforeTheSheetUnder) {
    RootEscapeFixture fixture(ScreenPreset::confirm);
    // The preset brings the sheet and this lays the panel over it, so there are two things to
    // close and each press may close just one.
    fixture.host.app().openPanel();
    fixture.host.settle();
    EXPECT_FALSE(fixture.escape());
    EXPECT_FALSE(fixture.host.state().panel.has_value());
    EXPECT_EQ(fixture.host.state().sheet, Sheet::confirm);
    EXPECT_FALSE(fixture.escape());
    EXPECT_FALSE(fixture.host.state().sheet.has_value());
    EXPECT_TRUE(fixture.escape()) << "nothing left to close: the key goes on";
}

TEST(PresetRootView, EscapeClosesOnlyTheConfirmationsAndPassesOtherwise) {
    // The running and the finished sheet must not go away by Escape, so there the key passes and
    // the sheet stays. The last row has no sheet at all: `before` is empty and must stay so.
    const struct {
        ScreenPreset preset;
        bool closes;
    } cases[] = {
        {ScreenPreset::confirm, true},       {ScreenPreset::permanent, true},
        {ScreenPreset::progress, false},     {ScreenPreset::resultSuccess, false},
        {ScreenPreset::overviewDone, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(QString(mvcore::rawValue(each.preset)).toStdString());
        RootEscapeFixture fixture(each.preset);
        const auto before = fixture.host.state().sheet;
        // escape() tells whether the key passed, the opposite of closing something, hence the
        // negation.
        EXPECT_EQ(fixture.escape(), !each.closes);
        EXPECT_EQ(fixture.host.state().sheet, each.closes ? std::nullopt : before);
    }
}

TEST(PresetRootView, EscapeWithAModifierPassesAndTheKeypadOneIsTaken) {
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::MetaModifier)}) {
        // A fresh fixture for each modifier, so that a sheet closed by mistake fails one case and
        // not the ones after it.
        RootEscapeFixture fixture(ScreenPreset::confirm);
        EXPECT_TRUE(fixture.escape(modifiers));
        EXPECT_EQ(fixture.host.state().sheet, Sheet::confirm);
    }
    RootEscapeFixture fixture(ScreenPreset::confirm);
    // The keypad modifier tells where the key sits and is not a key held down, so this press
    // counts as a plain Escape.
    EXPECT_FALSE(fixture.escape(Qt::KeypadModifier));
    EXPECT_FALSE(fixture.host.state().sheet.has_value());
}

TEST(PresetRootView, EscapeActsOnlyInTheMainWindowAndNotAfterRemoval) {
    RootEscapeFixture fixture(ScreenPreset::confirm);
    QWidget other;
    other.show();
    // Sent to another window of the same application while the sheet is open: the monitor must
    // leave keys alone that are not meant for its own window.
    QTest::keyClick(&other, Qt::Key_Escape);
    fixture.host.settle();
    EXPECT_EQ(fixture.host.state().sheet, Sheet::confirm);

    fixture.host.root->keys().remove();
    EXPECT_FALSE(fixture.host.root->keys().isInstalled());
    // With the monitor gone the key gets through, and the open sheet shows that nothing else in
    // the window acts on Escape.
    EXPECT_TRUE(fixture.escape());
    EXPECT_EQ(fixture.host.state().sheet, Sheet::confirm);
    fixture.host.root->keys().remove();  // twice is harmless

    // Shown again, the root installs a monitor again.
    fixture.host.window->hide();
    fixture.host.window->show();
    fixture.host.settle();
    EXPECT_TRUE(fixture.host.root->keys().isInstalled());
    // The flag alone would not prove that the new monitor works; this press must be taken and
    // close the sheet.
    EXPECT_FALSE(fixture.escape());
    EXPECT_FALSE(fixture.host.state().sheet.has_value());
}

TEST(PresetRootView, AKeyAfterTheStoreIsGonePasses) {
    RootEscapeFixture fixture(ScreenPreset::confirm);
    // The root's own monitor has to go first: it would take the key and close the host's sheet,
    // hiding what the monitor under test does.
    fixture.host.root->keys().remove();
    ShellKeyMonitor monitor;
    {
        // Lives just for this block, so the monitor outlasts the store it was first given.
        PresetStore gone(ScreenPreset::confirm);
        monitor.install(gone.store());
        // A second install keeps the first store.
        monitor.install(fixture.host.app());
    }
    // Losing its store does not uninstall the monitor: it still sees the key but has nothing to
    // act on and must let it pass.
    EXPECT_TRUE(monitor.isInstalled());
    EXPECT_TRUE(fixture.escape());
    // The host's sheet was open and could have been closed. That it stays shows the second install
    // did not replace the first store.
    EXPECT_EQ(fixture.host.state().sheet, Sheet::confirm);
}

// ---- Focus back to the control that opened a sheet

TEST(PresetRootView, FocusGoesBackToTheReviewButtonATurnAfterTheSheetCloses) {
    RootHost host(ScreenPreset::cleanup);
    auto* cleanup = qobject_cast<preset::CleanupScreen*>(host.root->currentScreen());
    ASSERT_NE(cleanup, nullptr);
    ASSERT_NE(cleanup->bottomBar(), nullptr);
    QAbstractButton* review = cleanup->bottomBar()->reviewButton();
    // Space on a disabled button does nothing, so without this check a failure would show up later
    // as a missing sheet.
    ASSERT_TRUE(review->isEnabled());
    review->setFocus(Qt::TabFocusReason);
    QTest::keyClick(review, Qt::Key_Space);
    host.settle();
    ASSERT_EQ(host.state().sheet, Sheet::confirm);
    // The focus must really have left the button, or finding it there after the sheet closes would
    // prove nothing.
    EXPECT_FALSE(review->hasFocus());

    QAbstractButton* cancel = host.button(QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    host.click(cancel);
    EXPECT_FALSE(host.state().sheet.has_value());
    EXPECT_TRUE(review->hasFocus());
}

TEST(PresetRootView, AChangeOfRouteForgetsTheInvoker) {
    RootHost host(ScreenPreset::cleanup);
    auto* cleanup = qobject_cast<preset::CleanupScreen*>(host.root->currentScreen());
    ASSERT_NE(cleanup, nullptr);
    QAbstractButton* review = cleanup->bottomBar()->reviewButton();
    review->setFocus(Qt::TabFocusReason);
    QTest::keyClick(review, Qt::Key_Space);
    host.settle();
    ASSERT_EQ(host.state().sheet, Sheet::confirm);
    // The invoker is noted while the sheet is open; checked here so that its absence after the
    // change of route means it was forgotten.
    EXPECT_EQ(host.root->focus().focusReturn().invoker, SheetInvoker::review);

    // Goes away and back with the sheet still open. The route ends where it began, so comparing
    // routes at the close would not be enough: the change itself has to clear the invoker.
    host.app().go(Route::history);
    host.settle();
    host.app().go(Route::cleanup);
    host.settle();
    EXPECT_EQ(host.root->focus().focusReturn().invoker, std::nullopt);
    host.app().closeSheet();
    host.settle();
    // Looked up again, since the earlier pointers belong to the screen from before the change of
    // route.
    auto* again = qobject_cast<preset::CleanupScreen*>(host.root->currentScreen());
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->bottomBar()->reviewButton()->hasFocus());
}

TEST(PresetRootView, ASheetClosingWithoutAnInvokerLeavesFocusWhereItIs) {
    RootHost host(ScreenPreset::confirm);
    // The preset opens the sheet by itself, with no control pressed, so there is nothing to go
    // back to.
    ASSERT_EQ(host.root->focus().focusReturn().invoker, std::nullopt);
    int returned = 0;
    // Counts the signal, as a focus return that happened to land on the same control could not be
    // told from none.
    QObject::connect(&host.root->focus(), &SheetFocusHost::focusReturned, [&returned] { ++returned; });
    host.app().closeSheet();
    host.settle();
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(host.root->focus().invokerFocus(), std::nullopt);
}

TEST(PresetRootView, FocusGoesBackToAppsReviewFilesToRemove) {
    RootHost host(ScreenPreset::apps);
    // The label is matched with its single ellipsis character, not with three full stops.
    QAbstractButton* review = host.button(QStringLiteral("Review Files to Remove\u2026"));
    ASSERT_NE(review, nullptr);
    review->setFocus(Qt::TabFocusReason);
    QTest::keyClick(review, Qt::Key_Space);
    host.settle();
    ASSERT_EQ(host.state().sheet, Sheet::confirm);
    // Closes through the sheet's own button, as a user would, while the second half below closes
    // it through the store.
    host.click(host.button(QStringLiteral("Cancel")));
    EXPECT_TRUE(review->hasFocus());

    // Not after a change of route.
    review->setFocus(Qt::TabFocusReason);
    // Opens the sheet a second time from the same button, so an invoker is noted again before the
    // route changes.
    QTest::keyClick(review, Qt::Key_Space);
    host.settle();
    host.app().go(Route::overview);
    host.settle();
    host.app().go(Route::apps);
    host.settle();
    host.app().closeSheet();
    host.settle();
    // Found anew by its label, because leaving the page and coming back may have replaced the
    // button.
    QAbstractButton* again = host.button(QStringLiteral("Review Files to Remove\u2026"));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->hasFocus());
}

}  // namespace
}  // namespace mvfeatures
