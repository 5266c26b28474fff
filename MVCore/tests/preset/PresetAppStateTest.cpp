/*
 * Checks the rules behind AppState by starting from a preset, calling a method and comparing what
 * changed. A completed scan fills the selection by cleanup level, buildOperation() turns the
 * selection into a sorted list, and finishOperation() spreads the outcome over the removed paths,
 * the selection, the history and the Trash. Exclusions and lifted exclusions cut across this,
 * since a path counts only while it is found. The figures come from the demo data, so a change
 * there moves many of the numbers below.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/preset/AppState.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

const std::shared_ptr<const DemoData>& demo() {
    return sharedDemoData();
}

// Returns a new state by value, so a test may change its copy without touching another.
AppState preset(ScreenPreset screen) {
    return AppState::preset(screen, demo());
}

// Keeps the order of the list, so the result shows how the sections follow one another as well as
// their sizes.
std::vector<Module> modulesOf(const Operation& operation) {
    std::vector<Module> modules;
    for (const OperationItem& item : operation.list) modules.push_back(item.module);
    return modules;
}

// One path may stand in several lists, so counts taken for different lists can add up to more than
// the selection holds.
std::int64_t selectedIn(const AppState& state, const std::vector<QString>& paths) {
    return std::count_if(paths.begin(), paths.end(),
                         [&](const QString& path) { return state.selection.contains(path); });
}

// Both a large file and a duplicate copy, which makes it the demo data's one overlap.
const QString downloadsArchive = u"~/Downloads/Figma-agency-assets.zip"_s;
// Lies two levels below ~/Library, so a rule set on ~/Library/Logs has to cover it as well.
const QString crashReports = u"~/Library/Logs/DiagnosticReports"_s;
// Found with full access only, which is why the limited access test uses it.
const QString safariCache = u"~/Library/Caches/com.apple.Safari"_s;

TEST(PresetAppStateTest, AFreshStateIsTheWelcomePreset) {
    const AppState fresh(demo());
    EXPECT_EQ(fresh, preset(P::welcome));
    EXPECT_EQ(fresh.route, Route::welcome);
    EXPECT_EQ(fresh.themePreference, ThemePreference::light);
    EXPECT_EQ(fresh.access, AccessLevel::none);
    EXPECT_EQ(fresh.scan, ScanStatus::none);
    EXPECT_TRUE(fresh.selection.isEmpty());
    EXPECT_EQ(fresh.excluded, (std::vector<Exclusion>{{"/Volumes/Backup", "Added in Settings"},
                                                      {"~/Documents/Tax", "Added in Settings"}}));
    // One kept copy for each of the five duplicate groups. The copies that are not kept are the
    // ones that can be removed.
    EXPECT_EQ(fresh.keep, (std::map<QString, QString>{
                              {"g1", "~/Documents/Clients/Northwind/Figma-agency-assets.zip"},
                              {"g2", "~/Documents/Work/Q3 Review.key"},
                              {"g3", "~/Movies/Onboarding video.mp4"},
                              {"g4", "~/Projects/analytics/data/sample-dataset.csv"},
                              {"g5", "~/Documents/Clients/Northwind/Brand guidelines 2025.pdf"},
                          }));
    EXPECT_EQ(fresh.history, demo()->history);
    EXPECT_EQ(fresh.appSelection, u"blender"_s);
    EXPECT_EQ(fresh.running, (std::map<QString, bool>{{"slack", true}}));
    EXPECT_EQ(fresh.staleDays, 7);
    EXPECT_EQ(fresh.appsTab, AppsTab::apps);
    EXPECT_EQ(fresh.trash(), demo()->trashBase);
    EXPECT_EQ(fresh.free(), 126000_MB);
    // Free and used space add up to 512,000 MB here, and emptying the Trash later keeps that sum.
    EXPECT_EQ(fresh.used(), 386000_MB);

    // Equality looks at every field, the data by value.
    AppState other(std::make_shared<const DemoData>());
    // The two states hold separately built demo data, so comparing the pointers would fail here.
    EXPECT_EQ(other, fresh);
    other.staleDays = 14;
    EXPECT_NE(other, fresh);
    // Puts the first change back, so that the next difference comes from quitStatus alone.
    other = fresh;
    other.quitStatus[u"slack"_s] = QuitStatus::waiting;
    EXPECT_NE(other, fresh);
}

TEST(PresetAppStateTest, TheScanFindsAndSelectsByTheCleanupLevel) {
    const AppState done = preset(P::overviewDone);
    // The sections below make up this number: 12 cleanup + 6 duplicates + 6 leftovers + 9
    // developer items = 33.
    EXPECT_EQ(done.selection.count(), 33u);
    EXPECT_EQ(selectedIn(done, demo()->cleanupPaths), 12);
    EXPECT_EQ(selectedIn(done, done.duplicateRemovable()), 6);
    EXPECT_EQ(selectedIn(done, demo()->leftoverPaths), 6);
    EXPECT_EQ(selectedIn(done, demo()->devPaths), 9);
    // Large files are not preselected; the archive is, as a duplicate copy.
    EXPECT_EQ(selectedIn(done, demo()->largePaths), 1);
    EXPECT_TRUE(done.selection.contains(downloadsArchive));

    // The archive is counted once. The sections add up to about 145.0 GB, and taking off its 1.40
    // GB leaves about 143.6 GB.
    EXPECT_EQ(done.totalFound(), (Totals{52, ByteSize{143'588'052'000}}));
    EXPECT_EQ(done.overlap(), 1);
    EXPECT_EQ(done.overlapSize(), 1400_MB);
    // The first pair is what was found, the second what is selected. The archive alone gives the 1
    // item and 1400 MB.
    EXPECT_EQ(done.moduleTotals(Module::large), (ModuleTotals{{11, 86440_MB}, {1, 1400_MB}}));
    // This module has found nothing, yet the Applications badge below reads 6.43 GB, so that badge
    // does not rest on this module alone.
    EXPECT_EQ(done.moduleTotals(Module::apps), ModuleTotals{});
    EXPECT_EQ(done.totalSelected().count, 33);

    // Large shows a number of items, the other sections with a badge show a size.
    const std::vector<std::pair<Route, QString>> badges{
        {Route::overview, ""},    {Route::cleanup, "7.40 GB"}, {Route::large, "11"}, {Route::dups, "3.33 GB"},
        {Route::apps, "6.43 GB"}, {Route::dev, "41.4 GB"},     {Route::history, ""}, {Route::settings, ""},
    };
    const AppState before(demo());
    AppState running = preset(P::scanning);
    for (const auto& [route, badge] : badges) {
        SCOPED_TRACE(rawValue(route).data());
        EXPECT_EQ(done.navBadge(route), badge);
        EXPECT_EQ(before.navBadge(route), QString());
        // While a scan runs only the overview has a badge, so no section shows a figure that is
        // still growing.
        EXPECT_EQ(running.navBadge(route), route == Route::overview ? u"Scanning\u2026"_s : QString());
    }
    // Before a scan the totals are an empty optional, not zero, while overlap() is a plain 0.
    // Callers have to test the totals before using them.
    EXPECT_EQ(before.totalFound(), std::nullopt);
    EXPECT_EQ(before.moduleTotals(Module::cleanup), std::nullopt);
    EXPECT_EQ(before.overlap(), 0);

    // Safe selects only the cleanup items.
    AppState safe = preset(P::overviewFirst);
    safe.level = CleanupLevel::safe;
    safe.scan = ScanStatus::running;
    safe.completeScan();
    EXPECT_EQ(safe.selection.count(), 12u);
    EXPECT_EQ(selectedIn(safe, demo()->cleanupPaths), 12);
    // The route changes only if the scan screen is showing: here it stays on the overview, while
    // the next case starts on the scan screen and moves to the summary.
    EXPECT_EQ(safe.route, Route::overview);

    // All also takes the two leftovers whose owner is uncertain.
    AppState all = preset(P::overviewFirst);
    all.level = CleanupLevel::all;
    all.route = Route::scanning;
    all.completeScan();
    // The usual 33 and the two uncertain leftovers make 35.
    EXPECT_EQ(all.selection.count(), 35u);
    EXPECT_EQ(all.route, Route::summary);
}

TEST(PresetAppStateTest, LimitedAccessLeavesProtectedItemsOutOfEverything) {
    const AppState limited = preset(P::overviewLimited);
    EXPECT_TRUE(limited.isLimited());
    EXPECT_FALSE(limited.isFound(safariCache));
    EXPECT_FALSE(limited.selection.contains(safariCache));
    EXPECT_EQ(limited.selection.count(), 32u);
    // Two protected items drop out, so 13 found become 11 and 7404 - 384 - 326 = 6694 MB, which
    // the badge rounds to 6.69 GB. Only one of the two had been preselected, hence 32 selected and
    // not 31.
    EXPECT_EQ(limited.moduleTotals(Module::cleanup)->found, (Totals{11, 7404_MB - 384_MB - 326_MB}));
    EXPECT_EQ(limited.totalFound(), (Totals{50, ByteSize{143'588'052'000} - 384_MB - 326_MB}));
    EXPECT_EQ(limited.navBadge(Route::cleanup), u"6.69 GB"_s);

    AppState reviewing = limited;
    reviewing.selection.insert(safariCache);  // as a stale selection would hold it
    const Operation operation = reviewing.buildOperation(std::nullopt, u"Cleanup"_s, std::nullopt);
    // The selection now holds 33 paths, but building an operation and adding up the selection both
    // check again what is found, so the protected path drops out of each.
    EXPECT_EQ(operation.list.size(), 32u);
    EXPECT_EQ(reviewing.totalSelected().count, 32);
}

TEST(PresetAppStateTest, PathsCountOnlyWhileFoundAndOnlyOnce) {
    AppState state = preset(P::overviewDone);
    // Unknown paths never count, repeats count once, a cloud file adds no bytes.
    const QString cloudFile = demo()->largePaths[3];
    // The steps below rely on this index being a cloud file, so a reordering of the demo data
    // stops the test here.
    ASSERT_TRUE(demo()->registry.value(cloudFile).cloud);
    // The unknown path is dropped and the repeat counted once, which leaves the archive and the
    // cloud file: 2 items, with bytes from the archive only. Passing true leaves the cloud file
    // out of the count as well.
    EXPECT_EQ(state.total({u"~/nowhere"_s, downloadsArchive, downloadsArchive, cloudFile}, false),
              (Totals{2, 1400_MB}));
    EXPECT_EQ(state.total({downloadsArchive, cloudFile}, true), (Totals{1, 1400_MB}));
    EXPECT_FALSE(state.isFound(u"~/nowhere"_s));

    // Exclusions and lifted exclusions cover what lies below them, not
    // a sibling that shares the start of the name.
    EXPECT_TRUE(state.isExcluded(u"~/Documents/Tax/2025.pdf"_s));
    EXPECT_FALSE(state.isExcluded(u"~/Documents/Taxes"_s));
    state.pending = {u"~/Library/Logs"_s};
    EXPECT_TRUE(state.isPending(crashReports));
    // A pending path is neither found nor hidden. It is out of the results, but no longer because
    // of an exclusion.
    EXPECT_FALSE(state.isFound(crashReports));
    EXPECT_FALSE(state.isHidden(crashReports));
    EXPECT_FALSE(state.allExcluded({crashReports}));
    // An empty list is not all excluded, so an empty section is not reported as one that the user
    // excluded.
    EXPECT_FALSE(state.allExcluded({}));
    state.excluded.push_back({u"~/Library/Logs/Adobe"_s, u"Added from Cleanup"_s});
    // One path is excluded and the other only pending. Pending paths do not spoil the answer as
    // long as at least one path is really excluded.
    EXPECT_TRUE(state.allExcluded({crashReports, u"~/Library/Logs/Adobe"_s}));
    EXPECT_TRUE(state.isHidden(u"~/Library/Logs/Adobe"_s));

    // Toggling and setting paths: a kept copy never changes, a cloud file is
    // only toggled.
    const QString kept = state.keep.at(u"g2"_s);
    EXPECT_TRUE(state.isKept(kept));
    state.toggle(kept);
    EXPECT_FALSE(state.selection.contains(kept));
    // Three of the four paths are refused: the kept copy, the cloud file and the unknown path.
    // Only the large file is appended.
    state.setPaths({kept, cloudFile, u"~/nowhere"_s, demo()->largePaths[0]}, true);
    EXPECT_EQ(state.selection.elements().back(), demo()->largePaths[0]);
    EXPECT_FALSE(state.selection.contains(cloudFile));
    state.toggle(cloudFile);
    EXPECT_TRUE(state.selection.contains(cloudFile));
    // The limit on cloud files holds for selecting only; deselecting takes the cloud file out
    // again, which brings the count back to 33.
    state.setPaths({cloudFile, demo()->largePaths[0]}, false);
    EXPECT_EQ(state.selection.count(), 33u);

    // Keeping another copy selects the one given up.
    state.setKeep(u"g2"_s, u"~/Desktop/Q3 Review.key"_s);
    EXPECT_FALSE(state.selection.contains(u"~/Desktop/Q3 Review.key"_s));
    EXPECT_TRUE(state.selection.contains(kept));
    EXPECT_EQ(state.selection.elements().back(), kept);
}

TEST(PresetAppStateTest, AnOperationListsTheSelectionBySectionLargerFirst) {
    const AppState confirm = preset(P::confirm);
    ASSERT_TRUE(confirm.operation);
    // Refers into the optional inside confirm, which is const and lives to the end of the test.
    const Operation& operation = *confirm.operation;
    ASSERT_EQ(operation.list.size(), 33u);
    EXPECT_EQ(operation.title, u"Cleanup"_s);
    EXPECT_FALSE(operation.scoped);
    EXPECT_EQ(operation.index, 0);
    EXPECT_EQ(confirm.sheet, Sheet::confirm);

    // The order of the sections is fixed. Large has no items here although the archive is a large
    // file, because it is listed once, under duplicates.
    std::vector<Module> expected(12, Module::cleanup);
    expected.insert(expected.end(), 6, Module::dups);
    expected.insert(expected.end(), 6, Module::leftovers);
    expected.insert(expected.end(), 9, Module::dev);
    EXPECT_EQ(modulesOf(operation), expected);
    for (std::size_t i = 1; i < operation.list.size(); ++i) {
        const OperationItem& before = operation.list[i - 1];
        const OperationItem& item = operation.list[i];
        // Sizes fall only within a section. The first item of the next section may be larger than
        // the one before it, so that step is not compared.
        if (before.module == item.module) {
            EXPECT_GE(before.size, item.size) << item.name.toStdString();
        }
        EXPECT_EQ(item.group, QString(label(item.module)));
    }
    std::vector<QString> overlapping;
    for (const OperationItem& item : operation.list) {
        if (item.overlap) overlapping.push_back(item.path);
    }
    // An application's cache that is also a cleanup item is no overlap.
    EXPECT_EQ(overlapping, std::vector{downloadsArchive});
    EXPECT_EQ(operation.list.front().name, u"Spotify cache"_s);

    // A scope only narrows the selection.
    const Operation scoped = confirm.buildOperation(
        std::vector<QString>{crashReports, demo()->largePaths[0], crashReports, u"~/nowhere"_s},
        u"Uninstall"_s, u"blender"_s);
    ASSERT_EQ(scoped.list.size(), 1u);
    // An operation for an application files the item under Applications.
    EXPECT_EQ(scoped.list[0],
              (OperationItem{crashReports, "Crash reports", 96_MB, Module::apps, "Applications", false}));
    EXPECT_TRUE(scoped.scoped);
    EXPECT_EQ(scoped.appID, u"blender"_s);
}

TEST(PresetAppStateTest, FinishingRecordsTheOperationAndFillsTheTrash) {
    const AppState stopped = preset(P::resultStopped);
    ASSERT_TRUE(stopped.result);
    const HistoryEntry& entry = *stopped.result;
    EXPECT_EQ(entry.status, HistoryStatus::stopped);
    // The preset stops after 9 of 33 items, which leaves 24 in notDone. The total still counts all
    // 33.
    EXPECT_EQ(entry.count, 9);
    EXPECT_EQ(entry.items.size(), 9u);
    EXPECT_EQ(entry.notDone.size(), 24u);
    EXPECT_EQ(entry.total, 33);
    EXPECT_EQ(entry.id, u"op5"_s);
    EXPECT_EQ(entry.date, u"Today at 14:32"_s);
    EXPECT_EQ(entry.where, u"In the Trash"_s);
    EXPECT_EQ(entry.icon, u"cleaning_services"_s);
    EXPECT_TRUE(entry.inTrash);
    // The shown date is text and cannot be ordered, so a separate value is kept for sorting.
    EXPECT_TRUE(entry.sortDate.has_value());
    EXPECT_EQ(stopped.history.front(), entry);
    EXPECT_EQ(stopped.history.size(), 6u);
    EXPECT_EQ(stopped.sheet, Sheet::result);
    // The Trash already held 6 items, and the 9 moved ones make 15.
    EXPECT_EQ(stopped.trash().count, 15);
    EXPECT_EQ(stopped.removed.size(), 9u);
    EXPECT_EQ(stopped.selection.count(), 24u);
    ByteSize moved;
    // Items are handled in list order, so the first nine of the operation are the ones that were
    // moved.
    for (std::size_t i = 0; i < 9; ++i) moved += stopped.operation->list[i].size;
    EXPECT_EQ(entry.size(), moved);
    EXPECT_EQ(stopped.trash().size, 680_MB + moved);
    EXPECT_EQ(stopped.free(), 126000_MB);  // moving to the Trash frees nothing

    const AppState partial = preset(P::resultPartial);
    ASSERT_TRUE(partial.result);
    EXPECT_EQ(partial.result->status, HistoryStatus::completedWithIssues);
    EXPECT_EQ(partial.result->total, 34);
    // 30 moved, 2 errors and 2 skipped make up the total of 34.
    EXPECT_EQ(partial.result->count, 30);
    std::vector<QString> errors, skipped;
    // Each line's path is optional, and failures in this preset always name one, so it can be
    // dereferenced.
    for (const HistoryLine& line : partial.result->errors) errors.push_back(*line.path);
    for (const HistoryLine& line : partial.result->skipped) skipped.push_back(*line.path);
    // Sorted so that the comparison does not depend on the order in which the operation met the
    // failures.
    std::sort(errors.begin(), errors.end());
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(errors,
              (std::vector<QString>{"~/Library/Caches/com.microsoft.teams2", "~/Library/Logs/Adobe"}));
    EXPECT_EQ(skipped, (std::vector<QString>{"~/Downloads/Q3 Review.key",
                                             "~/Downloads/Zoom_recording_2024-11-03.mp4"}));
    // An item that failed stays selected and is not removed. A skipped one counts as removed
    // although nothing was moved, so 30 + 2 = 32 are removed.
    for (const QString& path : errors) {
        EXPECT_TRUE(partial.selection.contains(path));
        EXPECT_FALSE(partial.removed.contains(path));
    }
    for (const QString& path : skipped) EXPECT_TRUE(partial.removed.contains(path));
    EXPECT_EQ(partial.result->skipped[0].reason,
              demo()->failures.value(partial.result->skipped[0].path.value()).reason);
    // Only moved items reach the Trash: 6 + 30 = 36, without the 2 skipped.
    EXPECT_EQ(partial.trash().count, 36);

    const AppState permanent = preset(P::permanent);
    EXPECT_EQ(permanent.sheet, Sheet::permanent);
    EXPECT_EQ(permanent.result->status, HistoryStatus::completed);

    // A given lookup replaces the demo table; with full access and success
    // nothing is looked up; an operation-less state and a negative limit.
    AppState custom = preset(P::confirm);
    custom.outcome = CleanupOutcome::partial;
    // The limit of 3 ends the operation early, and the lookup skips each item it is asked about.
    // Three are skipped, none is moved, and the Trash stays at 6.
    custom.finishOperation(3, [](const QString&) {
        return std::optional(ItemFailure{ItemFailure::Kind::skipped, u"Gone."_s});
    });
    EXPECT_EQ(custom.result->skipped.size(), 3u);
    EXPECT_EQ(custom.result->count, 0);
    EXPECT_EQ(custom.result->status, HistoryStatus::stopped);
    EXPECT_EQ(custom.trash().count, 6);

    AppState nothing = preset(P::overviewDone);
    const AppState before = nothing;
    // With no operation set the call must leave the whole state untouched, history included.
    nothing.finishOperation();
    EXPECT_EQ(nothing, before);

    AppState none = preset(P::confirm);
    // A negative limit counts as zero: nothing is moved and all 33 items end up in notDone.
    none.finishOperation(-4);
    EXPECT_EQ(none.result->count, 0);
    EXPECT_EQ(none.result->notDone.size(), 33u);
    EXPECT_EQ(none.result->status, HistoryStatus::stopped);
}

TEST(PresetAppStateTest, AnUninstallThatMovedTheBundleClearsTheApplication) {
    AppState state = preset(P::apps);
    // Only the application's first related path is used. Moving that one is enough to clear the
    // selected application.
    const std::vector<QString> related{demo()->app(u"blender")->related.front().path};
    // The path has to be selected already, since a scope only narrows the selection; the apps
    // preset takes care of that.
    state.operation = state.buildOperation(related, u"Uninstall Blender"_s, u"blender"_s);
    state.finishOperation();
    EXPECT_EQ(state.result->icon, u"apps"_s);
    EXPECT_EQ(state.appSelection, std::nullopt);
}

TEST(PresetAppStateTest, ExclusionNamesItsPathsInTheNotice) {
    struct Case {
        std::vector<QString> paths;
        std::optional<QString> label;
        QString title;
    };
    // A given label wins over the paths. Otherwise one path shows its known name or else its last
    // component, several paths with the same file name show that name and the number of copies,
    // and mixed paths show a number only. A trailing slash is ignored, and the root, which has no
    // last component, is shown as it is.
    const std::vector<Case> cases{
        {{crashReports}, std::nullopt, u"\u201CCrash reports\u201D is excluded"_s},
        {{u"~/Desktop/Q3 Review.key"_s, u"~/Downloads/Q3 Review.key"_s},
         std::nullopt,
         u"\u201CQ3 Review.key\u201D (2 copies) is excluded"_s},
        {{crashReports, safariCache}, std::nullopt, u"2 items are excluded"_s},
        {{crashReports, safariCache}, u"Blender"_s, u"\u201CBlender\u201D is excluded"_s},
        {{u"~/Movies/Final Cut Libraries/"_s},
         std::nullopt,
         u"\u201CFinal Cut Libraries\u201D is excluded"_s},
        {{u"/"_s}, std::nullopt, u"\u201C/\u201D is excluded"_s},
        {{}, std::nullopt, u"0 items are excluded"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        AppState state = preset(P::cleanup);
        state.applyExclude(c.paths, u"Cleanup"_s, c.label);
        ASSERT_TRUE(state.toast);
        EXPECT_EQ(state.toast->title(), c.title);
        EXPECT_EQ(state.toast->count, std::int64_t(c.paths.size()));
        // The notice keeps the paths just as they were given, trailing slash included, because the
        // shortening applies to the title only.
        EXPECT_EQ(state.toast->paths, c.paths);
    }
}

TEST(PresetAppStateTest, ExcludingDeselectsEverythingBelowAndUndoTakesBackOnlyItsOwn) {
    AppState mixed = preset(P::cleanup);
    // The first path is excluded already, so only the second adds an entry: 2 + 1 = 3. Undo may
    // take back just that one.
    mixed.applyExclude({u"/Volumes/Backup"_s, crashReports}, u"Cleanup"_s);
    EXPECT_EQ(mixed.excluded.size(), 3u);
    mixed.undoExclude();
    EXPECT_EQ(mixed.excluded, (std::vector<Exclusion>{{"/Volumes/Backup", "Added in Settings"},
                                                      {"~/Documents/Tax", "Added in Settings"}}));

    AppState state = preset(P::cleanup);
    // Holds a folder and an item below it, to show that excluding the folder takes only its exact
    // entry out of pending.
    state.pending = {u"~/Library/Logs"_s, crashReports};
    state.applyExclude({u"/Volumes/Backup"_s, u"~/Library/Logs"_s}, u"Cleanup"_s);
    EXPECT_EQ(state.excluded, (std::vector<Exclusion>{{"/Volumes/Backup", "Added in Settings"},
                                                      {"~/Documents/Tax", "Added in Settings"},
                                                      {"~/Library/Logs", "Added from Cleanup"}}));
    EXPECT_EQ(state.pending, std::vector{crashReports});
    EXPECT_FALSE(state.selection.contains(crashReports));
    // Four of the 12 selected cleanup items lie below the excluded folder, which leaves 8.
    EXPECT_EQ(selectedIn(state, demo()->cleanupPaths), 8);

    state.undoExclude();
    EXPECT_EQ(state.toast, std::nullopt);
    // The exclusion made in Settings stays; the lifted one is pending again;
    // what the exclusion deselected stays deselected.
    EXPECT_EQ(state.excluded, (std::vector<Exclusion>{{"/Volumes/Backup", "Added in Settings"},
                                                      {"~/Documents/Tax", "Added in Settings"}}));
    // The folder returns to its earlier place in front of the report path, so the pending list is
    // as it was before the exclusion.
    EXPECT_EQ(state.pending, (std::vector<QString>{"~/Library/Logs", crashReports}));
    EXPECT_FALSE(state.isFound(crashReports));
    EXPECT_EQ(selectedIn(state, demo()->cleanupPaths), 8);

    // Without a notice, undo does nothing.
    const AppState before = state;
    state.undoExclude();
    EXPECT_EQ(state, before);

    // A restore notice added nothing: undo only clears it.
    AppState restored = preset(P::settingsRestored);
    restored.undoExclude();
    EXPECT_EQ(restored.toast, std::nullopt);
    EXPECT_EQ(restored.excluded, (std::vector<Exclusion>{{"/Volumes/Backup", "Added in Settings"}}));
    EXPECT_EQ(restored.pending, std::vector<QString>{"~/Documents/Tax"});

    // Excluding again what is already excluded adds nothing, so undo keeps it.
    AppState again = preset(P::cleanup);
    again.applyExclude({u"~/Documents/Tax"_s}, u"Large & Old Files"_s);
    EXPECT_EQ(again.excluded.size(), 2u);
    again.undoExclude();
    EXPECT_EQ(again.excluded.size(), 2u);
}

TEST(PresetAppStateTest, LiftingAnExclusionKeepsItsItemsOutUntilTheNextScan) {
    AppState state = preset(P::cleanupExcluded);
    const QString slackCache = u"~/Library/Caches/com.tinyspeck.slackmacgap"_s;
    state.unexclude(slackCache);
    EXPECT_EQ(state.excluded.size(), 2u);
    // The path waits in pending, so its item does not reappear in results that were gathered while
    // it was excluded.
    EXPECT_EQ(state.pending, std::vector{slackCache});
    EXPECT_EQ(state.toast->kind, Toast::Kind::restore);
    EXPECT_EQ(state.toast->title(), u"\u201CSlack cache\u201D is no longer excluded"_s);
    EXPECT_FALSE(state.isFound(slackCache));
    EXPECT_FALSE(state.selection.contains(slackCache));
    // Lifted already: nothing is left to lift, and no notice says there was.
    state.toast.reset();
    // The return value tells whether there was an exclusion to lift. On false neither pending nor
    // the notice changes, so a second call does no harm.
    EXPECT_FALSE(state.unexclude(slackCache));
    EXPECT_EQ(state.pending, std::vector{slackCache});
    EXPECT_FALSE(state.toast.has_value());

    // Completing a scan empties pending first of all in effect: the item is found again and, being
    // a cleanup item, selected again.
    state.completeScan();
    EXPECT_TRUE(state.pending.empty());
    EXPECT_TRUE(state.isFound(slackCache));
    EXPECT_TRUE(state.selection.contains(slackCache));
}

TEST(PresetAppStateTest, EmptyingTheTrashRecordsItAndFreesItsSpace) {
    AppState state = preset(P::overviewDone);
    state.emptyTrash();
    const HistoryEntry& entry = state.history.front();
    EXPECT_EQ(entry.id, u"et5"_s);
    EXPECT_EQ(entry.type, u"Emptied Trash"_s);
    // The note counts only items moved by an operation, so it says 0 although 6 items were in the
    // Trash.
    EXPECT_EQ(entry.note, u"Included 0 items Morvane moved to the Trash today."_s);
    EXPECT_EQ(entry.size(), 680_MB);
    EXPECT_EQ(entry.count, 6);
    EXPECT_TRUE(entry.permanent);
    EXPECT_EQ(entry.status, HistoryStatus::completed);
    EXPECT_EQ(state.freed, 680_MB);
    // The 680 MB move from used to free: 126,000 + 680 = 126,680 and 386,000 - 680 = 385,320, with
    // the same sum as before.
    EXPECT_EQ(state.free(), 126680_MB);
    EXPECT_EQ(state.used(), 385320_MB);
    EXPECT_EQ(state.trash(), TrashTotals::zero);
    EXPECT_EQ(state.sheet, Sheet::result);

    // The Trash stays empty until an operation finishes; the moved items'
    // entries then read as emptied.
    state.route = Route::cleanup;
    state.operation = state.buildOperation(std::nullopt, u"Cleanup"_s, std::nullopt);
    // Stops after two items. Finishing also clears trashEmptied, otherwise the newly moved items
    // would go unseen in the Trash.
    state.finishOperation(2);
    EXPECT_EQ(state.trashAdded.count, 2);
    EXPECT_FALSE(state.trashEmptied);
    EXPECT_TRUE(state.history.front().inTrash);
    // Without a result on screen emptyTrash() has only the history to update; the last part of
    // this test covers the other case.
    state.result.reset();
    state.emptyTrash();
    EXPECT_EQ(state.history.front().note, u"Included 2 items Morvane moved to the Trash today."_s);
    // The new Trash entry was put in front, so the operation now stands at index 1.
    EXPECT_FALSE(state.history[1].inTrash);
    EXPECT_TRUE(state.history[1].emptied);
    EXPECT_EQ(state.history[1].where, u"Trash emptied today"_s);

    // A result on screen reports the space as freed.
    AppState result = preset(P::resultSuccess);
    // Read before emptying, because trash() reports zero afterwards.
    const TrashTotals inTrash = result.trash();
    result.emptyTrash();
    EXPECT_TRUE(result.result->emptied);
    EXPECT_EQ(result.result->freedNow, inTrash.size);
}

TEST(PresetAppStateTest, CancellingTheScanDiscardsItsResults) {
    AppState state = preset(P::overviewDone);
    // The preset shows the overview, so the scan screen is set first to make the return to the
    // overview visible.
    state.route = Route::scanning;
    state.cancelScanState(u"sc1"_s);
    EXPECT_EQ(state.scan, ScanStatus::cancelled);
    EXPECT_EQ(state.route, Route::overview);
    EXPECT_TRUE(state.selection.isEmpty());
    // Cancelling clears the selection but leaves the counters, so stage and files must not be
    // taken as a sign that results exist.
    EXPECT_EQ(state.stage, 6);
    EXPECT_EQ(state.files, 1284392);
    const HistoryEntry& entry = state.history.front();
    EXPECT_EQ(entry.id, u"sc1"_s);
    EXPECT_EQ(entry.type, u"Scan"_s);
    EXPECT_EQ(entry.note, u"You cancelled the scan. Incomplete results were discarded."_s);
    EXPECT_EQ(entry.status, HistoryStatus::cancelled);
    EXPECT_TRUE(entry.scanOnly);
    EXPECT_EQ(entry.where, u"Nothing changed"_s);
    // The cancelled scan is recorded as well: five demo entries and this one.
    EXPECT_EQ(state.history.size(), 6u);
}

TEST(PresetAppStateTest, TheToastAndNotificationHideBehindSheetsAndPanels) {
    AppState state = preset(P::cleanupExcluded);
    ASSERT_TRUE(state.visibleToast());
    state.sheet = Sheet::confirm;
    EXPECT_EQ(state.visibleToast(), std::nullopt);
    state.sheet.reset();
    // A default panel with nothing chosen counts as open, since it is the presence of the value
    // that hides the notice.
    state.panel = OpenPanelState{};
    EXPECT_EQ(state.visibleToast(), std::nullopt);
    state.panel.reset();
    // The sheet and the panel only hid the notice. The stored toast was never cleared, so it shows
    // again.
    EXPECT_EQ(state.visibleToast(), state.toast);

    AppState reminder = preset(P::reminder);
    EXPECT_TRUE(reminder.notificationVisible());
    reminder.sheet = Sheet::progress;
    EXPECT_FALSE(reminder.notificationVisible());

    // The summary and scanning screens have no entry of their own in the navigation, so the
    // overview is marked for them.
    EXPECT_EQ(preset(P::summary).activeNavRoute(), Route::overview);
    EXPECT_EQ(preset(P::scanning).activeNavRoute(), Route::overview);
    EXPECT_EQ(preset(P::dev).activeNavRoute(), Route::dev);
}

}  // namespace
}  // namespace mvcore::preset
