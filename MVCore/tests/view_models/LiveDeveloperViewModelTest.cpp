/*
 * Tests the developer files page: how a listing from the engine becomes groups, rows, subtitle,
 * badge and banners. The tests put a scan and a listing into a real store and build a new view
 * model for each check, with the id of the scan deciding whether the listing is current. Group
 * sizes come from the listed rows, while the subtitle and the badge come from the totals in the
 * result, so several tests make the two differ on purpose. Some also check that the sidebar and
 * the overview show the same badge.
 */
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveDeveloperViewModel.h"
#include "MVCore/view_models/LiveOverviewViewModel.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "QtPrinting.h"
#include "ScriptedEngine.h"

namespace mvcore {
namespace {

using namespace Qt::Literals::StringLiterals;
using mvengine::DeveloperFilesResult;
using mvengine::DeveloperKind;
using mvengine::DeveloperRow;
using testing::ScriptedEngine;
using Phase = LiveSectionPhase;
using Phases = LiveDeveloperModel::Phases;

// The default id for both scan and listing. A listing under another id is treated as outdated.
const QString session = u"s1"_s;
// Seconds in a day, 24 * 60 * 60, for use with the last-used times.
constexpr std::int64_t day = 86'400;

// A store over the scripted engine whose account home is /home/dev and whose
// clock the test sets.
class LiveDeveloperViewModelTest : public ::testing::Test {
protected:
    LiveDeveloperViewModelTest() {
        LiveAppStore::Options options;
        options.scheduler = std::make_shared<ManualScheduler>();
        options.home = u"/home/dev"_s;
        // Reads the field at each call, so the store follows the fixture's time and must not
        // outlive the fixture.
        options.clock = [this] { return now; };
        store = std::make_unique<LiveAppStore>(engine, std::move(options));
    }

    // The fixture's time in the unit of lastUsedSecs, so rows can be dated relative to it.
    std::int64_t nowSecs() const { return secondsSinceEpoch(now); }

    // Begins the scan and ends it under the same id. Calling it again with another id makes an
    // earlier listing outdated.
    void scanCompleted(const QString& id = session,
                       mvengine::Coverage coverage = mvengine::Coverage::Complete) {
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = id.toStdString();
        snapshot.coverage = coverage;
        store->state().begin(id);
        store->state().receive(mvengine::ScanTerminalCompleted{snapshot});
    }
    // A listing of `items`, matched as many, of this session.
    void listed(std::vector<DeveloperRow> items, const QString& listedSession = session) {
        DeveloperFilesResult result;
        result.matched = items.size();
        // An unmeasured row adds nothing to the total. The helper does not set the unmeasured
        // count either, so the subtitle gives a plain size even when a row has none.
        for (const DeveloperRow& item : items) result.totalAllocatedBytes += item.allocatedBytes.value_or(0);
        // Moved last, because the count and the total above still read the items.
        result.items = std::move(items);
        store->developer().setPhase(Phases::Ready{listedSession, std::move(result)});
    }
    // A measured row last used 10 days ago.
    DeveloperRow row(const std::string& id, DeveloperKind kind, const std::string& path,
                     std::optional<std::uint64_t> bytes = 1'000'000) const {
        // Pass std::nullopt as bytes for a row whose size is not known. Tests overwrite the other
        // fields after the call when they need a special date or flag.
        DeveloperRow row;
        row.id = id;
        row.kind = kind;
        row.displayPath = path;
        row.allocatedBytes = bytes;
        row.lastUsedSecs = nowSecs() - 10 * day;
        return row;
    }

    // The result does not follow later changes to the store, so tests call this again after each
    // change.
    LiveDeveloperViewModel model() const { return LiveDeveloperViewModel(*store); }

    // Half an hour past a whole number of days since the epoch, fixed so that texts such as "10
    // days ago" come out the same on every run.
    Date now = Date{} + std::chrono::hours(24 * 20'000) + std::chrono::minutes(30);
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    // Declared last and so destroyed first, while the engine and the clock field it uses are still
    // alive.
    std::unique_ptr<LiveAppStore> store;
};

TEST_F(LiveDeveloperViewModelTest, WithoutAScanItAsksForOne) {
    const LiveDeveloperViewModel value = model();
    EXPECT_EQ(value.sectionPhase, Phase::notScanned);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas between the fields would otherwise split the macro's arguments.
    EXPECT_EQ(value.stateView,
              (StateViewModel{.icon = u"terminal"_s,
                              .title = u"Scan to find developer files"_s,
                              .text = u"Find build data, package caches and build folders that "
                                      u"can be recreated."_s,
                              .button = u"Scan Disk"_s,
                              .action = ViewAction::scan,
                              .isBusy = false}));
    EXPECT_TRUE(value.groups.empty());
    EXPECT_EQ(value.subtitle, QString());
    EXPECT_EQ(value.badgeText, QString());
    // The note about source code is there even before a scan, when there are no groups to explain.
    EXPECT_EQ(value.note,
              u"Your source code is never listed. Nothing is selected or removed here: Cleanup "
              u"offers what a finished scan can vouch for, and you confirm there."_s);
}

TEST_F(LiveDeveloperViewModelTest, AListingOfAnOlderScanIsStillBeingLookedFor) {
    // Scan and listing first agree on "older" and give results. The second scan then changes the
    // current id, and the untouched listing turns from results into finding.
    scanCompleted(u"older"_s);
    listed({row("a", DeveloperKind::NpmCache, "/home/dev/.npm")}, u"older"_s);
    EXPECT_EQ(LiveDeveloperViewModel::phase(*store), Phase::results);
    scanCompleted(session);

    const LiveDeveloperViewModel value = model();
    EXPECT_EQ(value.sectionPhase, Phase::finding);
    EXPECT_EQ(value.stateView,
              (StateViewModel{.icon = u"terminal"_s,
                              .title = u"Looking for developer files"_s,
                              .text = u"The scan is done. Checking Xcode, package managers and project build "
                                      u"folders. This can take a moment."_s,
                              .button = std::nullopt,
                              .action = std::nullopt,
                              .isBusy = true}));
    EXPECT_TRUE(value.groups.empty());
    EXPECT_EQ(value.badgeText, u"Finding\u2026"_s);
    // Built once and asked again after later changes: its badge is worked out from the store at
    // each call. The page's own model has to be rebuilt instead.
    const LiveShellViewModel shell(*store);
    EXPECT_EQ(shell.badge(Route::dev), u"Finding\u2026"_s);
    for (const OverviewModuleRow& each : LiveOverviewViewModel(*store).sections) {
        if (each.route == Route::dev) {
            EXPECT_EQ(each.foundCount, u"Finding\u2026"_s);
        }
    }

    // A failure under the current id ends the search. The badge is then empty rather than left at
    // "Finding".
    store->developer().setPhase(Phases::Failed{session});
    EXPECT_EQ(model().stateView->title, u"Developer files could not be listed"_s);
    EXPECT_EQ(shell.badge(Route::dev), QString());
    // A new scan takes over from the failed listing at once, in the badge as well as in the page's
    // action.
    store->state().begin(u"s2"_s);
    EXPECT_EQ(shell.badge(Route::dev), u"Scanning\u2026"_s);
    EXPECT_EQ(model().stateView->action, ViewAction::showScanProgress);
}

TEST_F(LiveDeveloperViewModelTest, AnEmptyListingStillCountsWhatItMatched) {
    scanCompleted();
    DeveloperFilesResult result;
    // Two files matched but none are in the list. The phase depends on the rows and is empty,
    // while the badge shows the matched count of 2.
    result.matched = 2;
    result.omitted = 2;
    store->developer().setPhase(Phases::Ready{session, result});
    const LiveDeveloperViewModel value = model();
    EXPECT_EQ(value.sectionPhase, Phase::empty);
    EXPECT_EQ(value.stateView->icon, u"check_circle"_s);
    EXPECT_EQ(value.stateView->title, u"No developer files found"_s);
    EXPECT_EQ(value.stateView->button, u"Scan Again"_s);
    EXPECT_EQ(value.subtitle, QString());
    EXPECT_EQ(value.badgeText, u"2"_s);
    EXPECT_EQ(LiveShellViewModel(*store).badge(Route::dev), u"2"_s);
}

TEST_F(LiveDeveloperViewModelTest, GroupsFollowTheCatalogueAndNameProjectsByTheirFolder) {
    scanCompleted();
    // Build output is named with its parent folder, as many projects have a folder called
    // "target". This one becomes "app/target" in "~/code/app".
    DeveloperRow target = row("t", DeveloperKind::CargoTarget, "/home/dev/code/app/target");
    // The path begins with the letters of the home /home/dev but belongs to /home/devel, so it
    // must not be shortened to "~". It also has neither size nor last use, and both show as
    // "Unknown".
    DeveloperRow devel = row("d", DeveloperKind::CargoTarget, "/home/devel/x/target", std::nullopt);
    devel.lastUsedSecs = std::nullopt;
    DeveloperRow gradle = row("g", DeveloperKind::GradleBuild, "/opt/cache/x", 2'000'000);
    // Both flags are set on this row to see which hint wins: "Used recently" is shown, not "Needs
    // a look".
    gradle.recentlyUsed = true;
    gradle.review = true;
    // Slightly ahead of the clock. Such a time reads as "today" and not as a negative age.
    gradle.lastUsedSecs = nowSecs() + 3 * 3'600;
    DeveloperRow npm = row("n", DeveloperKind::NpmCache, "/home/dev/.npm");
    npm.review = true;
    // 730 days are two years of 365 days, shown as "2 years ago".
    npm.lastUsedSecs = nowSecs() - 730 * day;
    // Given in an order that differs from the expected groups, so the order must come from the
    // catalogue. The two Cargo rows share a group, which makes three groups from four rows.
    listed({gradle, target, npm, devel});

    const LiveDeveloperViewModel value = model();
    EXPECT_EQ(value.sectionPhase, Phase::results);
    EXPECT_EQ(value.stateView, std::nullopt);
    ASSERT_EQ(value.groups.size(), 3u);
    EXPECT_EQ(value.groups.at(0).name, u"npm cache"_s);
    EXPECT_EQ(value.groups.at(1).name, u"Gradle build output"_s) << "project build output after the caches";
    EXPECT_EQ(value.groups.at(2).name, u"Rust build output"_s);

    const LiveDevGroup& npmGroup = value.groups.at(0);
    // Compares the whole group, so a changed field shows up here. The cache is named by its last
    // component alone, ".npm", unlike the project folders below.
    EXPECT_EQ(npmGroup,
              (LiveDevGroup{.id = u"npm cache"_s,
                            .name = u"npm cache"_s,
                            .icon = u"deployed_code"_s,
                            .effect = u"npm downloads packages again when a project needs them."_s,
                            .count = u"1 item"_s,
                            .size = u"1.0 MB"_s,
                            .rows = {LiveDevRow{.id = u"n"_s,
                                                .name = u".npm"_s,
                                                .location = u"~"_s,
                                                .used = u"2 years ago"_s,
                                                .hint = u"Needs a look"_s,
                                                .size = u"1.0 MB"_s,
                                                .accessibilityLabel = u".npm, 1.0 MB, needs a look"_s}}}));

    const LiveDevRow& gradleRow = value.groups.at(1).rows.at(0);
    EXPECT_EQ(gradleRow.name, u"cache/x"_s);
    EXPECT_EQ(gradleRow.location, u"/opt/cache"_s);
    EXPECT_EQ(gradleRow.used, u"today"_s) << "a last use 3 hours ahead of the clock";
    EXPECT_EQ(gradleRow.hint, u"Used recently"_s);
    EXPECT_TRUE(gradleRow.accessibilityLabel.endsWith(u", used recently"_s));

    const LiveDevGroup& rust = value.groups.at(2);
    EXPECT_EQ(rust.count, u"2 items"_s);
    // One row has 1,000,000 bytes and the other is unmeasured, so the sum is only a lower bound
    // and the text says so.
    EXPECT_EQ(rust.size, u"At least 1.0 MB"_s);
    EXPECT_EQ(rust.rows.at(0).name, u"app/target"_s);
    EXPECT_EQ(rust.rows.at(0).location, u"~/code/app"_s);
    EXPECT_EQ(rust.rows.at(0).used, u"10 days ago"_s);
    EXPECT_EQ(rust.rows.at(1).location, u"/home/devel/x"_s) << "the home's letters without its slash";
    EXPECT_EQ(rust.rows.at(1).size, u"Unknown"_s);
    EXPECT_EQ(rust.rows.at(1).used, u"Unknown"_s);
    EXPECT_EQ(rust.rows.at(1).hint, QString());
    EXPECT_EQ(rust.rows.at(1).accessibilityLabel, u"x/target, Unknown"_s);
    // The two groups come from separately built models, so equal content must give an equal hash.
    EXPECT_EQ(std::hash<LiveDevGroup>{}(rust), std::hash<LiveDevGroup>{}(model().groups.at(2)));

    // 1 + 2 + 1 million bytes, with nothing added for the unmeasured row.
    EXPECT_EQ(value.subtitle, u"4 items \u00b7 4.0 MB on this Mac"_s);
    EXPECT_EQ(value.badgeText, u"4"_s);
}

TEST_F(LiveDeveloperViewModelTest, GroupSizesAndTheSubtitleSayWhenTheyAreLowerBounds) {
    scanCompleted();
    // Filled by hand because the totals must differ from the rows: two rows are listed, but 12
    // matched.
    DeveloperFilesResult result;
    result.items = {row("a", DeveloperKind::GradleCaches, "/home/dev/.gradle/caches", std::nullopt),
                    row("b", DeveloperKind::GradleCaches, "/home/dev/w/.gradle/caches", 2'000'000)};
    result.matched = 12;
    result.unmeasured = 1;
    result.totalAllocatedBytes = 3'400'000'000;
    store->developer().setPhase(Phases::Ready{session, result});
    LiveDeveloperViewModel value = model();
    // Worked out from the two rows: one unknown, one of 2,000,000 bytes. The subtitle below takes
    // its 3.40 GB from the result's total and its "at least" from the result as well.
    EXPECT_EQ(value.groups.at(0).size, u"At least 2.0 MB"_s);
    EXPECT_EQ(value.subtitle, u"12 items \u00b7 at least 3.40 GB on this Mac"_s);
    EXPECT_EQ(value.badgeText, u"12"_s) << "the matched count, beyond the listed rows";

    result.items = {row("a", DeveloperKind::GradleCaches, "/home/dev/.gradle/caches", std::nullopt)};
    result.matched = 1;
    // The result now claims no unmeasured files while its only row has no size. The group still
    // says "At least", the subtitle does not, which shows that each decides from its own data.
    result.unmeasured = 0;
    result.omitted = 0;
    result.totalAllocatedBytes = 0;
    store->developer().setPhase(Phases::Ready{session, result});
    value = model();
    EXPECT_EQ(value.groups.at(0).size, u"At least Zero KB"_s);
    EXPECT_EQ(value.groups.at(0).count, u"1 item"_s);
    EXPECT_EQ(value.subtitle, u"1 item \u00b7 Zero KB on this Mac"_s);
}

TEST_F(LiveDeveloperViewModelTest, EachGroupKeepsItsOwnSort) {
    scanCompleted();
    DeveloperRow big = row("big", DeveloperKind::NpmCache, "/home/dev/b/.npm", 9'000'000);
    DeveloperRow unknown = row("unknown", DeveloperKind::NpmCache, "/home/dev/a/.npm", std::nullopt);
    DeveloperRow small = row("small", DeveloperKind::NpmCache, "/home/dev/c/.npm", 1'000'000);
    DeveloperRow other = row("other", DeveloperKind::PnpmStore, "/home/dev/z/store", 1'000'000);
    DeveloperRow another = row("another", DeveloperKind::PnpmStore, "/home/dev/y/store", 5'000'000);
    listed({unknown, small, big, other, another});
    // Returns the row ids of one group in display order. Group 0 is the npm cache and group 1 the
    // pnpm store, following the catalogue.
    const auto ids = [&](std::size_t group) {
        std::vector<QString> result;
        // Kept in a variable because at() returns a reference into the model. Before C++23, a
        // temporary model in the loop header would be destroyed before the first row is read.
        const LiveDeveloperViewModel value = model();
        for (const LiveDevRow& each : value.groups.at(group).rows) result.push_back(each.id);
        return result;
    };
    EXPECT_EQ(ids(0), (std::vector<QString>{u"unknown"_s, u"small"_s, u"big"_s})) << "the engine's order";

    // The sort is stored under the group's name, which is also its id. The first click on size
    // puts the largest first: 9,000,000, then 1,000,000, then the unknown one.
    store->tableSorts().activate(ResultTableColumn::size, ResultTable::developer, u"npm cache"_s);
    EXPECT_EQ(ids(0), (std::vector<QString>{u"big"_s, u"small"_s, u"unknown"_s})) << "unknown size last";
    EXPECT_EQ(ids(1), (std::vector<QString>{u"other"_s, u"another"_s})) << "the other group keeps its order";
    // A second click on the same column reverses the known sizes only. The unknown row stays at
    // the end in both directions.
    store->tableSorts().activate(ResultTableColumn::size, ResultTable::developer, u"npm cache"_s);
    EXPECT_EQ(ids(0), (std::vector<QString>{u"small"_s, u"big"_s, u"unknown"_s})) << "still last, reversed";
    // Location starts in ascending order, so the row in "~/y" comes before the one in "~/z".
    store->tableSorts().activate(ResultTableColumn::location, ResultTable::developer, u"pnpm store"_s);
    EXPECT_EQ(ids(1), (std::vector<QString>{u"another"_s, u"other"_s}));
}

TEST_F(LiveDeveloperViewModelTest, BannersSayWhatTheListingMayMiss) {
    scanCompleted();
    listed({row("a", DeveloperKind::NpmCache, "/home/dev/.npm")});
    EXPECT_EQ(model().banner, std::nullopt);

    mvengine::ScanSnapshot skipped;
    skipped.sessionId = session.toStdString();
    skipped.issues = {{.rootId = "r", .kind = mvengine::IssueKind::PermissionDenied, .count = 3}};
    // Only the access model is told about the issues, and the scan in the store stays complete.
    // The banner therefore appears without a partial scan.
    store->access().observe(&skipped);
    EXPECT_EQ(
        model().banner,
        (BannerModel{.tone = Tone::warn,
                     .icon = u"warning"_s,
                     .title = u"Some folders could not be read"_s,
                     .text = u"Developer files in skipped or unreadable folders are not listed, so this "
                             u"list can be shorter than what is on your Mac."_s,
                     .button = u"Review Access"_s,
                     .action = ViewAction::reviewAccess}));
    // Clears the issues first, so that the next banner can come only from the partial coverage.
    store->access().observe(nullptr);

    scanCompleted(session, mvengine::Coverage::Partial);
    listed({});
    EXPECT_EQ(model().banner->title, u"This scan was partial"_s) << "also above an empty listing";
    EXPECT_EQ(model().banner->button, u"Scan Disk"_s);
}

TEST_F(LiveDeveloperViewModelTest, TheCatalogueListsEveryKindOnce) {
    std::vector<DeveloperKind> kinds;
    for (const auto& entry : LiveDeveloperViewModel::catalogue()) kinds.push_back(entry.kind);
    // Compares the order as well as the content, since the groups on the page follow it. A kind
    // added to the catalogue or moved within it needs the same change here.
    EXPECT_EQ(kinds, (std::vector<DeveloperKind>{DeveloperKind::XcodeDerivedData, DeveloperKind::XcodeArchive,
                                                 DeveloperKind::NpmCache, DeveloperKind::PnpmStore,
                                                 DeveloperKind::GradleCaches, DeveloperKind::GradleBuild,
                                                 DeveloperKind::CargoRegistry, DeveloperKind::CargoTarget}));
}

}  // namespace
}  // namespace mvcore
