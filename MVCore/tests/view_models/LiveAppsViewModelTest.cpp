/*
 * Checks how the Apps section's model is turned into the texts, rows and flags its screen shows. A
 * fixture owns the section model; a test puts it in a known phase, either directly or by driving a
 * scripted load on a hand-advanced clock, and then builds a fresh view model from it with a chosen
 * tab, search, current row, sort and time zone. Expected values are literal strings, so wording,
 * number formats and path shortening are part of what is pinned. The last test goes through a
 * whole store and the shell instead, to see that the sidebar badge agrees with the section.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/sections/LiveAppsModel.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveAppsViewModel.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "QtPrinting.h"
#include "ScriptedEngine.h"
#include "sections/AppsTestSupport.h"

namespace mvcore::apps_view_model_test {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace apps_testing;
using mvengine::AppsInstallLocation;
using mvengine::AppsLeftoverBasis;
using mvengine::AppsLeftoverConfidence;
using mvengine::AppsLeftoverStatus;
using mvengine::InstalledAppRow;
using mvengine::LeftoverRow;
using testing::FinishingEngineCalls;
using testing::settle;
using Phases = LiveAppsModel::Phases;

// Handed to the view model as the home folder, so paths at or below it are expected to be
// shortened to a tilde. Nothing here touches the disk; it is only a string prefix.
const QString home = u"/home/u1"_s;
// 5 March 2024, 00:00 UTC: still the 4th in New York.
constexpr std::int64_t march5 = 1'709'596'800;

// The bundle id is derived from the id, which matters twice: the running-process table is keyed by
// it, and the row's colour is computed from it. app("ed", "Editor") gets "com.example.ed" and
// "/Applications/Editor.app". The path does not follow the location argument, so a test that needs
// another folder has to overwrite displayPath itself.
InstalledAppRow app(const std::string& id, const std::string& name,
                    std::optional<std::uint64_t> bytes = 1'000'000,
                    AppsInstallLocation location = AppsInstallLocation::Applications) {
    return InstalledAppRow{.id = id,
                           .bundleId = "com.example." + id,
                           .name = name,
                           .location = location,
                           .displayPath = "/Applications/" + name + ".app",
                           .allocatedBytes = bytes,
                           .lastOpenedUnix = march5,
                           .installedUnix = march5};
}

// Defaults to a confirmed bundle-id match that is not preselected. Pass std::nullopt as the app
// name to make the row fall back to its matched bundle id, "com.gone." plus the id; clear that as
// well to get a leftover without any known owner.
LeftoverRow leftover(const std::string& id, const std::string& path, std::optional<std::string> appName,
                     std::uint64_t bytes = 2'000'000) {
    return LeftoverRow{.id = id,
                       .displayPath = path,
                       .location = "Caches",
                       .basis = AppsLeftoverBasis::BundleId,
                       .confidence = AppsLeftoverConfidence::Confirmed,
                       .matchedBundleId = "com.gone." + id,
                       .appName = std::move(appName),
                       .allocatedBytes = bytes,
                       .preselected = false};
}

mvengine::InstalledAppsResult inventory(std::vector<InstalledAppRow> apps, bool complete = true) {
    mvengine::InstalledAppsResult result;
    // The count has to be taken before the next line moves the vector away; read afterwards it
    // would no longer be the number of apps passed in.
    result.matched = apps.size();
    result.apps = std::move(apps);
    result.complete = complete;
    return result;
}

// The leftovers of a complete search whose totals are those of `items`.
mvengine::LeftoversResult complete(std::vector<LeftoverRow> items) {
    mvengine::LeftoversResult result;
    result.status = AppsLeftoverStatus::Complete;
    result.matched = items.size();
    // Count and total are both taken while the items are still here, before they are moved into
    // the result. Tests that want a total count beyond the listed rows overwrite matched
    // afterwards, and the byte total stays the sum of the rows.
    for (const LeftoverRow& item : items) result.totalAllocatedBytes += item.allocatedBytes;
    result.items = std::move(items);
    return result;
}

// An apps section model the test fills directly or through a scripted load
// (which also tells which applications run).
class LiveAppsViewModelTest : public ::testing::Test {
protected:
    // Sets the phase without any load, so no processes are consulted and no selection is made.
    // That is enough for tests of rows, notices and footers; those that quit apps or select
    // leftovers go through load() instead.
    void ready(mvengine::InstalledAppsResult apps, mvengine::LeftoversResult leftovers = complete({})) {
        model.setPhase(Phases::Ready{{.inventory = std::move(apps), .leftovers = std::move(leftovers)}});
    }
    // Loads through the section's own path, so that the running applications
    // and the selection are the model's.
    void load(mvengine::InstalledAppsResult apps, mvengine::LeftoversResult leftovers = complete({})) {
        const auto finder = std::make_shared<ScriptedAppsFinder>(
            "f", std::make_shared<AppsEngineLog>(),
            AppsFinderScript{.inventoryOutcome = std::move(apps), .leftoversOutcome = std::move(leftovers)});
        // The running snapshot handed over here is empty on purpose. What the model reports as
        // open comes from the fixture's process source, so a test fills processes->instances
        // before it calls load().
        model.load(finder, std::make_shared<FixedRunningSnapshot>(std::vector<mvengine::RunningAppInput>{}),
                   {}, u"safe"_s);
        settle();
        // A load may wait between attempts, and time here moves only when the scheduler is
        // advanced. Each round skips one retry pause and lets the pending work finish. The cap of
        // 200 rounds turns a load that never ends into a failed assertion below rather than a
        // hanging test.
        for (int step = 0; step < 200 && model.isLoading(); ++step) {
            scheduler->advance(appsRetryPause);
            settle();
        }
        // A fatal assertion returns from this helper only, not from the test that called it.
        // Callers therefore check HasFatalFailure() right after load() and leave before they use a
        // listing that is not there.
        ASSERT_NE(model.loaded(), nullptr);
    }

    // Builds a new view model from the model's present state on every call. Tests call it again
    // after each change instead of keeping an old one, and the defaults mean: apps tab, no search,
    // no chosen row, engine order, UTC days.
    LiveAppsViewModel value(AppsTab tab = AppsTab::apps, const QString& query = {},
                            const std::optional<QString>& current = std::nullopt,
                            const std::optional<TableSort>& appSort = std::nullopt,
                            const std::optional<TableSort>& leftoverSort = std::nullopt,
                            const QTimeZone& zone = QTimeZone::utc()) const {
        return LiveAppsViewModel(model, tab, query, current, appSort, leftoverSort, home, zone);
    }

    // Members are destroyed in reverse order, so this one is the last to go, after the model and
    // the scheduler. Keep it first when adding members.
    FinishingEngineCalls engineCalls;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ControlledProcessSource> processes = std::make_shared<ControlledProcessSource>();
    // Must stay below scheduler and processes: members are initialised in declaration order, and
    // this initialiser copies both pointers. Moved above them, it would read shared pointers that
    // are not constructed yet.
    LiveAppsModel model{scheduler, processes};
};

// Until a listing is ready, both tabs show the same notice and everything else is empty. Idle and
// Loading share one text, since to the user both mean that the list is on its way; Failed is the
// one case of the three that offers a refresh.
TEST_F(LiveAppsViewModelTest, BeforeAListingTheNoticeSaysWhy) {
    const struct {
        Phases::Phase phase;
        LiveAppsNotice notice;
    } cases[] = {
        {Phases::Idle{},
         {u"apps"_s, u"Reading installed apps"_s,
          u"Morvane is listing the apps on this Mac. This only reads; nothing is changed."_s, false}},
        {Phases::Loading{},
         {u"apps"_s, u"Reading installed apps"_s,
          u"Morvane is listing the apps on this Mac. This only reads; nothing is changed."_s, false}},
        {Phases::Failed{},
         {u"warning"_s, u"Apps could not be listed"_s,
          u"Morvane could not read the installed apps. Nothing was changed. Refresh to try again."_s, true}},
    };
    // Both tabs are tried in every phase, so a notice that depended on the tab would fail here.
    // The tab strip and the note about leftovers are expected even without a listing, and the
    // Leftovers label then carries no count.
    for (const auto& each : cases) {
        model.setPhase(each.phase);
        for (const AppsTab tab : {AppsTab::apps, AppsTab::leftovers}) {
            const LiveAppsViewModel shown = value(tab);
            EXPECT_EQ(shown.notice, each.notice) << each.notice.title.toStdString();
            EXPECT_TRUE(shown.apps.empty());
            EXPECT_EQ(shown.detail, std::nullopt);
            EXPECT_EQ(shown.banner, std::nullopt);
            EXPECT_EQ(shown.appsFooter, QString());
            EXPECT_TRUE(shown.leftovers.empty());
            EXPECT_EQ(shown.currentLeftoverID, std::nullopt);
            EXPECT_EQ(shown.leftoversSummary, QString());
            EXPECT_EQ(shown.selectedSummary, u"Nothing selected"_s);
            EXPECT_EQ(shown.badgeText, QString());
            EXPECT_EQ(shown.tab, tab);
            EXPECT_EQ(shown.tabs, (std::vector<AppsTabModel>{
                                      {AppsTab::apps, u"Installed Apps"_s, tab == AppsTab::apps},
                                      {AppsTab::leftovers, u"Leftovers"_s, tab == AppsTab::leftovers}}));
            EXPECT_EQ(
                shown.leftoversNote,
                u"Data found for apps that are no longer installed. Possible matches are not selected by "
                u"default."_s);
        }
    }
}

// Separates three things that are easy to mix up: which rows the search keeps, the order in which
// they are shown, and which row is current. Sorting changes the second only. A chosen app counts
// as current while the search keeps it; otherwise the first kept app in inventory order takes its
// place.
TEST_F(LiveAppsViewModelTest, TheSearchIsTrimmedAndTheCurrentAppIsTheFirstItKeepsInInventoryOrder) {
    ready(inventory({app("a", "Mail Helper", 5'000'000), app("b", "Demo Notes", 1'000'000),
                     app("c", "Gmail Notifier", 9'000'000), app("d", "Notes Pro", 3'000'000)}));
    // Keeps the displayed order, so comparing the result checks both the filter and the sort.
    const auto ids = [](const LiveAppsViewModel& shown) {
        std::vector<QString> result;
        for (const LiveAppRow& row : shown.apps) result.push_back(row.id);
        return result;
    };

    // Spaces and the tab around the word are dropped and case is ignored, so this looks for "note"
    // and finds "Demo Notes" and "Notes Pro".
    const LiveAppsViewModel notes = value(AppsTab::apps, u"  NOTE\t"_s);
    EXPECT_EQ(ids(notes), (std::vector<QString>{u"b"_s, u"d"_s}));
    EXPECT_EQ(value(AppsTab::apps, u"mail"_s).apps.size(), 2u) << "Gmail Notifier contains it too";
    EXPECT_EQ(value(AppsTab::apps, u" \t "_s).apps.size(), 4u) << "blank matches everything";
    EXPECT_TRUE(value(AppsTab::apps, u"\nnote"_s).apps.empty()) << "line breaks are not trimmed";

    // "c" is hidden by the search; the largest first puts "d" first, yet the
    // current app is "b", the first kept in inventory order.
    const LiveAppsViewModel sorted =
        value(AppsTab::apps, u"note"_s, u"c"_s, TableSort(ResultTableColumn::size));
    EXPECT_EQ(ids(sorted), (std::vector<QString>{u"d"_s, u"b"_s}));
    // Stops here if there is no detail, because the next line dereferences it.
    ASSERT_TRUE(sorted.detail.has_value());
    EXPECT_EQ(sorted.detail->appID, u"b"_s);
    EXPECT_FALSE(sorted.apps.at(0).isCurrent);
    EXPECT_TRUE(sorted.apps.at(1).isCurrent);

    // By name the order is Demo Notes, Gmail Notifier, Mail Helper, Notes Pro, that is b, c, a, d.
    // The chosen "c" is visible this time, so it stays current although it is in the second row.
    const LiveAppsViewModel chosen = value(AppsTab::apps, {}, u"c"_s, TableSort(ResultTableColumn::name));
    EXPECT_EQ(ids(chosen), (std::vector<QString>{u"b"_s, u"c"_s, u"a"_s, u"d"_s}));
    EXPECT_EQ(chosen.detail->appID, u"c"_s);

    const LiveAppsViewModel none = value(AppsTab::apps, u"zzz"_s, u"c"_s);
    EXPECT_TRUE(none.apps.empty());
    EXPECT_EQ(none.detail, std::nullopt);
    EXPECT_EQ(none.notice, std::nullopt) << "the inventory is not empty, only the search is";
}

// A row and the detail pane are built from the same app and must agree on name, letter, colour and
// size. The three apps cover an ordinary case, one with nearly everything unknown, and one whose
// name starts with an accented letter and whose path merely resembles the home folder.
TEST_F(LiveAppsViewModelTest, RowsAndTheirDetailReadTheSameApp) {
    // An app with no name, no size and no dates. The path is written out because the helper would
    // put it under /Applications, while the tilde form can only be seen on a path below the home
    // folder.
    InstalledAppRow unknown = app("d", "", std::nullopt, AppsInstallLocation::UserApplications);
    unknown.displayPath = "/home/u1/Applications/.app";
    unknown.lastOpenedUnix = std::nullopt;
    unknown.installedUnix = std::nullopt;
    InstalledAppRow home1 = app("e", "élan", 7, AppsInstallLocation::System);
    // Shares its first characters with /home/u1 but belongs to a different folder. A plain prefix
    // test would turn it into "~0/Élan.app"; the match has to end at a path separator.
    home1.displayPath = "/home/u10/Élan.app";
    ready(inventory({app("c", "Editor", 2'000'000), unknown, home1}));

    const LiveAppsViewModel shown = value(AppsTab::apps, {}, u"c"_s);
    ASSERT_EQ(shown.apps.size(), 3u);
    EXPECT_EQ(
        shown.apps.at(0),
        (LiveAppRow{.id = u"c"_s,
                    .name = u"Editor"_s,
                    .letter = u"E"_s,
                    .color = ChartColor::c8,
                    .iconPath = u"/Applications/Editor.app"_s,
                    .size = u"2.0 MB"_s,
                    .location = u"Applications"_s,
                    .isRunning = false,
                    .status = u"Not open"_s,
                    .lastOpened = u"Mar 5, 2024"_s,
                    .installed = u"Mar 5, 2024"_s,
                    .isCurrent = true,
                    .accessibilityLabel = u"Editor, 2.0 MB, Applications, Not open, last opened Mar 5, 2024, "
                                          u"installed Mar 5, 2024"_s}));
    // No processes were consulted, so the app counts as not open: there is nothing to quit, and
    // uninstalling is allowed without a note.
    EXPECT_EQ(shown.detail, (LiveAppDetail{.appID = u"c"_s,
                                           .name = u"Editor"_s,
                                           .letter = u"E"_s,
                                           .color = ChartColor::c8,
                                           .iconPath = u"/Applications/Editor.app"_s,
                                           .size = u"2.0 MB"_s,
                                           .path = u"/Applications/Editor.app"_s,
                                           .isRunning = false,
                                           .quitNotice = std::nullopt,
                                           .canQuit = false,
                                           .canUninstall = true,
                                           .uninstallNote = std::nullopt}));
    // The colours are a cycle of eight. The first app has the last one, c8, and a bundle id whose
    // hash is one higher wraps round to c1.
    const LiveAppRow& nameless = shown.apps.at(1);
    EXPECT_EQ(nameless.letter, u"?"_s);
    EXPECT_EQ(nameless.color, ChartColor::c1) << "com.example.d is one more than com.example.c";
    EXPECT_EQ(nameless.size, u"Unknown"_s);
    EXPECT_EQ(nameless.lastOpened, u"Unknown"_s);
    EXPECT_EQ(nameless.installed, u"Unknown"_s);
    EXPECT_EQ(nameless.location, u"~/Applications"_s);
    EXPECT_EQ(shown.apps.at(2).letter, u"É"_s);
    EXPECT_EQ(shown.apps.at(2).location, u"System"_s);

    const LiveAppsViewModel second = value(AppsTab::apps, {}, u"d"_s);
    EXPECT_EQ(second.detail->color, ChartColor::c1);
    EXPECT_EQ(second.detail->path, u"~/Applications/.app"_s);
    EXPECT_EQ(value(AppsTab::apps, {}, u"e"_s).detail->path, u"/home/u10/Élan.app"_s)
        << "a path that only starts with the home's name stays";

    // The day follows the zone passed in.
    const LiveAppsViewModel newYork =
        value(AppsTab::apps, {}, u"c"_s, std::nullopt, std::nullopt, QTimeZone("America/New_York"));
    EXPECT_EQ(newYork.apps.at(0).lastOpened, u"Mar 4, 2024"_s);
    EXPECT_EQ(newYork.apps.at(0).installed, u"Mar 4, 2024"_s);

    // An empty id leaves the hash at its start value. 5381 is 8 times 672 plus 5, and index 5
    // counted from zero is the sixth colour.
    EXPECT_EQ(LiveAppsViewModel::color(""), ChartColor::c6) << "5381 modulo 8";
    EXPECT_EQ(LiveAppsViewModel::letter(u"\U0001F600 Smile"), u"\U0001F600"_s)
        << "a surrogate pair stays whole";
    // The first letter is uppercased by itself. Only that letter is looked at, so the ß later in
    // the word has no effect.
    EXPECT_EQ(LiveAppsViewModel::letter(u"straße"), u"S"_s);
}

// Follows one quit request from asking to the app's exit. Running and being a system app are
// separate reasons against uninstalling: a system app is refused for what it is, an ordinary one
// only while it is open. The clock is advanced by hand, so timeout and polling happen at exact
// points.
TEST_F(LiveAppsViewModelTest, ARunningAppCanQuitButNotUninstallAndItsQuitIsFollowed) {
    // Keyed by bundle id, as app() derives it. "com.example.idle" is left out, which makes that
    // app the one that is not running.
    processes->instances = {{"com.example.sys", 1}, {"com.example.ed", 1}};
    InstalledAppRow system = app("sys", "Finder", 1'000, AppsInstallLocation::System);
    load(inventory({app("ed", "Editor"), system, app("idle", "Idle")}));
    if (HasFatalFailure()) return;

    // The detail is taken out of a temporary view model into an object of its own. A reference
    // into that temporary would dangle after this line.
    const LiveAppDetail finder = *value(AppsTab::apps, {}, u"sys"_s).detail;
    EXPECT_TRUE(finder.isRunning);
    EXPECT_TRUE(finder.canQuit);
    EXPECT_FALSE(finder.canUninstall);
    // Finder is both open and a system app. The system reason wins, because advising the user to
    // quit it first would not make it removable.
    EXPECT_EQ(finder.uninstallNote, u"System apps are part of macOS and cannot be removed."_s);
    EXPECT_EQ(finder.quitNotice, std::nullopt) << "no quit was asked";

    const LiveAppsViewModel editor = value(AppsTab::apps, {}, u"ed"_s);
    EXPECT_EQ(editor.apps.at(0).status, u"Open now"_s);
    EXPECT_EQ(editor.detail->uninstallNote, u"Quit the app first to uninstall it."_s);
    EXPECT_FALSE(editor.detail->canUninstall);

    model.quit(u"ed"_s);
    EXPECT_EQ(value(AppsTab::apps, {}, u"ed"_s).detail->quitNotice, u"Waiting for Editor to quit\u2026"_s);
    // The process is still listed when the timeout passes, so the waiting text gives way to
    // advice. The request is still being followed: the notice disappears below once the process is
    // gone.
    scheduler->advance(LiveAppsModel::quitTimeout);
    EXPECT_EQ(
        value(AppsTab::apps, {}, u"ed"_s).detail->quitNotice,
        u"Editor hasn\u2019t quit. It may be asking you to save your work. Switch to it, finish, and quit it "
        u"yourself; Morvane never force-quits an app."_s);

    // Stands for the app exiting by itself. The model does not notice until its next poll, hence
    // the advance by one interval before the detail is read again.
    processes->instances.erase("com.example.ed");
    scheduler->advance(LiveAppsModel::quitPollInterval);
    const LiveAppDetail gone = *value(AppsTab::apps, {}, u"ed"_s).detail;
    EXPECT_EQ(gone.quitNotice, std::nullopt);
    EXPECT_TRUE(gone.canUninstall);
    EXPECT_EQ(gone.uninstallNote, std::nullopt);

    const LiveAppDetail idle = *value(AppsTab::apps, {}, u"idle"_s).detail;
    EXPECT_FALSE(idle.canQuit);
    EXPECT_TRUE(idle.canUninstall);
}

// Banner, empty notice and footer describe the inventory, not what the search leaves of it. The
// query here matches nothing, yet the banner and the omitted count remain and no "No apps found"
// notice appears.
TEST_F(LiveAppsViewModelTest, TheWholeInventoryDecidesTheBannerTheEmptyNoticeAndTheFooter) {
    mvengine::InstalledAppsResult partial = inventory({app("a", "Editor")}, false);
    // Set by hand, since the helper leaves it alone. It is shown with a thousands separator, in a
    // sentence put before the fixed one about folders.
    partial.omitted = 1'234;
    ready(partial);
    const LiveAppsViewModel some = value(AppsTab::apps, u"nothing matches"_s);
    EXPECT_EQ(some.banner,
              u"The list may be incomplete: some application folders or bundles could not be read, so "
              u"apps may be missing."_s);
    EXPECT_EQ(some.notice, std::nullopt);
    EXPECT_EQ(some.appsFooter,
              u"1,234 more apps are not shown. Only apps in /Applications, ~/Applications and the system "
              u"folder are "
              u"listed."_s);

    // With no apps at all the notice explains the situation and the banner stays away, even when
    // the listing is incomplete. The two cases differ in the notice text alone: nothing was found,
    // or nothing could be read.
    for (const bool whole : {true, false}) {
        ready(inventory({}, whole));
        const LiveAppsViewModel none = value();
        EXPECT_EQ(none.banner, std::nullopt);
        EXPECT_EQ(
            none.notice,
            (LiveAppsNotice{
                .icon = u"apps"_s,
                .title = u"No apps found"_s,
                .text = whole ? u"Morvane found no installed apps in the standard application folders."_s
                              : u"Morvane could not read the application folders, so the list is empty. "
                                u"Refresh to try again."_s,
                .canRefresh = true}));
        EXPECT_EQ(none.appsFooter,
                  u"Only apps in /Applications, ~/Applications and the system folder are listed."_s);
    }
}

// A status other than Complete means the search has no verdict, which must not look like a result
// of zero. The Leftovers tab then gives the reason and hides rows, summary and counts, while the
// apps tab is unaffected. The end of the test shows the contrast: a complete search without finds
// gets its own notice and icon.
TEST_F(LiveAppsViewModelTest, LeftoversThatWereNotCheckedShowWhyOnTheirTabOnly) {
    const struct {
        AppsLeftoverStatus status;
        QString text;
    } cases[] = {
        {AppsLeftoverStatus::InventoryIncomplete,
         u"The installed-app list is incomplete, so Morvane cannot tell which data belongs to a missing app. "
         u"Reporting leftovers now could point at an app that is still installed. Refresh to try again."_s},
        {AppsLeftoverStatus::EmptyInventory,
         u"Morvane found no installed apps, so it cannot tell leftovers from data of apps you use. Nothing "
         u"was "
         u"reported. Refresh to try again."_s},
        {AppsLeftoverStatus::RunningAppsUnknown,
         u"macOS did not tell Morvane which apps are open, so data of a running app could be mistaken for a "
         u"leftover. Nothing was reported. Refresh to try again."_s},
        {AppsLeftoverStatus::LibraryUnavailable,
         u"Morvane could not read your ~/Library folders, so it cannot look for leftover data. Nothing was "
         u"reported."_s},
    };
    for (const auto& each : cases) {
        // The engine lists nothing then; a row that came anyway is not shown.
        mvengine::LeftoversResult found = complete({leftover("l1", "/home/u1/Library/Caches/x", "Gone")});
        found.status = each.status;
        ready(inventory({app("a", "Editor")}), found);
        // The row is even asked for as the current one, to show that the status overrules both the
        // data and the request.
        const LiveAppsViewModel tab = value(AppsTab::leftovers, {}, u"l1"_s);
        EXPECT_EQ(tab.notice,
                  (LiveAppsNotice{u"warning"_s, u"Leftovers were not checked"_s, each.text, true}));
        EXPECT_TRUE(tab.leftovers.empty());
        EXPECT_EQ(tab.currentLeftoverID, std::nullopt);
        EXPECT_EQ(tab.leftoversSummary, QString());
        EXPECT_EQ(tab.badgeText, QString()) << "only a complete search is counted";
        EXPECT_EQ(tab.tabs.at(1).label, u"Leftovers"_s);
        EXPECT_EQ(value(AppsTab::apps).notice, std::nullopt) << "the apps tab never shows it";
    }

    ready(inventory({app("a", "Editor")}), complete({}));
    EXPECT_EQ(value(AppsTab::leftovers).notice,
              (LiveAppsNotice{
                  u"check_circle"_s, u"No leftovers found"_s,
                  u"Morvane found no data in ~/Library that belongs to an app that is no longer installed."_s,
                  true}));
}

// Runs through one leftover first, for the singular wording and a full row, then three that differ
// in how their owner is known. The owner shown is the app name if there is one, else the matched
// bundle id, else "Unknown app".
TEST_F(LiveAppsViewModelTest, LeftoverRowsSummaryAndSelection) {
    LeftoverRow named = leftover("l1", "/home/u1/Library/Caches/com.gone.editor", "Old Editor", 3'000'000);
    LeftoverRow byBundle = leftover("l2", "/home/u1/Library/Preferences/com.gone.l2.plist", std::nullopt);
    byBundle.confidence = AppsLeftoverConfidence::Possible;
    byBundle.basis = AppsLeftoverBasis::Name;
    // Its path is the home folder itself, which must become a bare tilde without a trailing slash.
    LeftoverRow nobody = leftover("l3", "/home/u1", std::nullopt, 1'000'000);
    nobody.matchedBundleId = std::nullopt;
    mvengine::LeftoversResult one = complete({named});
    ready(inventory({app("a", "Editor")}), one);

    const LiveAppsViewModel single = value(AppsTab::leftovers);
    EXPECT_EQ(single.leftoversSummary, u"1 leftover \u00b7 3.0 MB"_s);
    EXPECT_EQ(single.tabs.at(1).label, u"Leftovers (1)"_s);
    EXPECT_EQ(single.badgeText, u"1"_s);
    EXPECT_EQ(single.notice, std::nullopt);
    EXPECT_EQ(single.currentLeftoverID, u"l1"_s);
    ASSERT_EQ(single.leftovers.size(), 1u);
    EXPECT_EQ(single.leftovers.front(),
              (LiveLeftoverRow{.id = u"l1"_s,
                               .name = u"com.gone.editor"_s,
                               .path = u"~/Library/Caches/com.gone.editor"_s,
                               .belongsTo = u"Old Editor"_s,
                               .basis = u"Bundle ID"_s,
                               .match = u"Confirmed"_s,
                               .matchIcon = u"verified"_s,
                               .matchTone = Tone::primary,
                               .size = u"3.0 MB"_s,
                               .check = CheckState::off,
                               .accessibilityLabel =
                                   u"com.gone.editor, ~/Library/Caches/com.gone.editor, Old Editor, "
                                   u"Confirmed match by bundle id, 3.0 MB"_s}));

    mvengine::LeftoversResult three = complete({named, byBundle, nobody});
    // The count is unsigned 64-bit while the largest number shown is that of a signed one. The
    // maximum must stop at 9,223,372,036,854,775,807 and not turn negative. The rows are still
    // three, so the size stays 3 + 2 + 1 = 6.0 MB.
    three.matched = std::numeric_limits<std::uint64_t>::max();
    three.omitted = 2'000;
    // Goes through the real load because the toggles below act on the model's own selection. None
    // of these rows is preselected, so one toggle switches a row on.
    load(inventory({app("a", "Editor")}), three);
    if (HasFatalFailure()) return;
    model.toggleLeftover(u"l1"_s);
    model.toggleLeftover(u"l3"_s);

    // Sorted by owner: com.gone.l2, Old Editor, Unknown app. Case does not count, for by character
    // code the capital O would come before the small c.
    const LiveAppsViewModel all =
        value(AppsTab::leftovers, {}, std::nullopt, std::nullopt, TableSort(ResultTableColumn::app));
    EXPECT_EQ(all.leftoversSummary,
              u"9,223,372,036,854,775,807 leftovers \u00b7 6.0 MB \u00b7 2,000 more not listed"_s);
    EXPECT_EQ(all.badgeText, u"9,223,372,036,854,775,807"_s);
    ASSERT_EQ(all.leftovers.size(), 3u);
    EXPECT_EQ(all.leftovers.at(0).belongsTo, u"com.gone.l2"_s);
    EXPECT_EQ(all.leftovers.at(0).match, u"Possible"_s);
    EXPECT_EQ(all.leftovers.at(0).matchIcon, u"help"_s);
    EXPECT_EQ(all.leftovers.at(0).matchTone, Tone::warn);
    EXPECT_EQ(
        all.leftovers.at(0).accessibilityLabel,
        u"com.gone.l2.plist, ~/Library/Preferences/com.gone.l2.plist, com.gone.l2, Possible match by name, "
        u"2.0 MB"_s);
    EXPECT_EQ(all.leftovers.at(1).belongsTo, u"Old Editor"_s);
    EXPECT_EQ(all.leftovers.at(2).belongsTo, u"Unknown app"_s);
    EXPECT_EQ(all.leftovers.at(2).path, u"~"_s);
    EXPECT_EQ(all.leftovers.at(2).check, CheckState::on);
    EXPECT_EQ(all.currentLeftoverID, u"l1"_s) << "the first in engine order, not in the sorted one";

    // The search reads the name and whom it belongs to; the selection counts
    // what it hides.
    const LiveAppsViewModel searched = value(AppsTab::leftovers, u"OLD ed"_s, u"l3"_s);
    ASSERT_EQ(searched.leftovers.size(), 1u);
    EXPECT_EQ(searched.leftovers.front().id, u"l1"_s);
    EXPECT_EQ(searched.currentLeftoverID, u"l1"_s) << "l3 is hidden";
    EXPECT_EQ(value(AppsTab::leftovers, u"com.gone.l2"_s).leftovers.size(), 1u);
    // l1 and l3 are selected, 3.0 MB and 1.0 MB. l3 is hidden by this search but still counted, so
    // the summary tells what is selected and not merely what is visible.
    EXPECT_EQ(searched.selectedSummary, u"2 selected \u00b7 4.0 MB"_s);
    EXPECT_EQ(value(AppsTab::leftovers, {}, u"l3"_s).currentLeftoverID, u"l3"_s);
}

// The shell is built once, before there is any result, and asked again after each phase change, so
// its badge must be read from the store at the time of the call.
TEST_F(LiveAppsViewModelTest, TheSidebarShowsTheLeftoversOfACompleteSearch) {
    const auto engine = std::make_shared<testing::ScriptedEngine>();
    LiveAppStore::Options options;
    options.scheduler = std::make_shared<ManualScheduler>();
    options.home = home;
    LiveAppStore store(engine, std::move(options));
    const LiveShellViewModel shell(store);
    EXPECT_EQ(shell.badge(Route::apps), QString());
    mvengine::LeftoversResult found = complete({leftover("l1", "/home/u1/Library/Caches/x", std::nullopt)});
    // Far more than the one row listed, which shows that the badge comes from the matched count
    // and not from the number of rows.
    found.matched = 12'345;
    store.apps().setPhase(Phases::Ready{{.inventory = inventory({app("a", "Editor")}), .leftovers = found}});
    EXPECT_EQ(shell.badge(Route::apps), u"12,345"_s);
    EXPECT_EQ(LiveAppsViewModel::badge(store.apps()), u"12,345"_s);
    // Count and rows stay as they were; the status alone must make the badge disappear.
    found.status = AppsLeftoverStatus::InventoryIncomplete;
    store.apps().setPhase(Phases::Ready{{.inventory = inventory({app("a", "Editor")}), .leftovers = found}});
    EXPECT_EQ(shell.badge(Route::apps), QString());
}

}  // namespace
}  // namespace mvcore::apps_view_model_test
