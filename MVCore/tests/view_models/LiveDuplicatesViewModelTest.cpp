/*
 * Checks the phases, texts, selection state and banners that the duplicates view model derives
 * from the store, and how the sidebar badge and the overview row agree with it. The tests move the
 * store by hand: begin and finish a scan, place a duplicates result under a session id, toggle or
 * keep copies, then build a view model and compare its values. The session id ties these steps
 * together, since a result under another id does not count as the current scan's. Within one test
 * the store is shared, so selections, claims, observed access problems and the clock carry over
 * from step to step, and the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QTimeZone>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveDuplicatesViewModel.h"
#include "MVCore/view_models/LiveOverviewViewModel.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "QtPrinting.h"
#include "ScriptedEngine.h"

namespace mvcore::duplicates_view_model_test {
namespace {

using namespace Qt::Literals::StringLiterals;
using mvengine::DuplicateCopyRow;
using mvengine::DuplicateSet;
using mvengine::DuplicatesResult;
using testing::ScriptedEngine;
using Phase = LiveSectionPhase;
using Phases = LiveDuplicatesModel::Phases;

const QString session = u"s1"_s;
// 5 March 2024, 00:00 UTC: still the 4th in New York.
constexpr std::int64_t march5 = 1'709'596'800;

// A copy of 2,000,000 bytes at `paths`, modified on 5 March 2024.
DuplicateCopyRow copyAt(const std::string& id, std::vector<std::string> paths, bool isKept = false) {
    DuplicateCopyRow row;
    row.id = id;
    row.displayPaths = std::move(paths);
    row.allocatedBytes = 2'000'000;
    // Counted from the paths given here. A test that replaces displayPaths later leaves this count
    // as it was, so a copy can show three names with a linkCount of 1.
    row.linkCount = row.displayPaths.size();
    row.isKept = isKept;
    row.mtimeSecs = march5;
    return row;
}

// Three copies of 2,000,000 bytes, the first kept by the engine.
DuplicateSet threeCopies(const std::string& id, std::uint64_t redundant = 4'000'000) {
    // The default of 4,000,000 is what removing the two copies that are not kept would free: 2 x
    // 2,000,000. Passing 0 describes a group whose removal frees nothing.
    return DuplicateSet{.id = id,
                        .allocatedBytes = 2'000'000,
                        .copies = {copyAt(id + "-1", {"/home/u1/Photos/" + id + ".jpg"}, true),
                                   copyAt(id + "-2", {"/home/u1/Backup/" + id + ".jpg"}),
                                   copyAt(id + "-3", {"/home/u1/Old/" + id + ".jpg"})},
                        .redundantAllocatedBytes = redundant};
}

// A store over the scripted engine (with a Trash, so cleaning is allowed)
// whose account home is /home/u1 and whose clock the test sets.
class LiveDuplicatesViewModelTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the engine exists here. Its Trash
    // capability is set before the store is built over it.
    LiveDuplicatesViewModelTest() {
        engine->capabilitiesAnswer.trash = true;
        LiveAppStore::Options options;
        options.scheduler = std::make_shared<ManualScheduler>();
        options.home = u"/home/u1"_s;
        // The lambda reads `now` through the fixture at each call, so a test that changes the
        // field moves the store's clock without building a new store.
        options.clock = [this] { return now; };
        store = std::make_unique<LiveAppStore>(engine, std::move(options));
    }

    LiveDuplicatesModel& duplicates() { return store->duplicates(); }

    // Takes the store through a whole scan of `session`: begin first, then the engine's completed
    // event with a snapshot of the same id. Coverage is the one thing that varies, and Partial
    // leads to the banner about skipped folders.
    void scanCompleted(mvengine::Coverage coverage = mvengine::Coverage::Complete) {
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = session.toStdString();
        snapshot.coverage = coverage;
        store->state().begin(session);
        store->state().receive(mvengine::ScanTerminalCompleted{snapshot});
    }
    // A complete result of `groups`, matched as many, of `foundSession`.
    void found(std::vector<DuplicateSet> groups, const QString& foundSession = session) {
        // The group count and the byte total are read from `groups` before the vector is moved
        // into the result; after the move it could no longer be relied on. For three default
        // groups the totals are 3 matched and 12,000,000 bytes.
        DuplicatesResult result;
        result.matchedGroups = groups.size();
        for (const DuplicateSet& group : groups)
            result.redundantAllocatedBytes += group.redundantAllocatedBytes;
        result.groups = std::move(groups);
        result.complete = true;
        duplicates().setPhase(Phases::Ready{foundSession, std::move(result)});
    }
    // The claims of this session give `path`, offered by the duplicates, to
    // the large and old files.
    void claimedByLargeFiles(const std::string& path) {
        // The claim names a single path, not a copy id. A copy with several names is therefore
        // affected when just one of them is listed here.
        mvengine::ClaimsResult claims;
        claims.skipped = {{.displayPath = path,
                           .offeredBy = mvengine::Section::Duplicates,
                           .owner = mvengine::Section::LargeOld}};
        claims.complete = true;
        store->claims().setPhase(LiveClaimsModel::Phases::Ready{session, claims});
    }

    // Builds a new view model from the store's present state at each call. A value kept from an
    // earlier call can be compared with a later one, as the stale scan check does. UTC keeps the
    // expected dates independent of the machine's time zone.
    LiveDuplicatesViewModel model() const { return LiveDuplicatesViewModel(*store, QTimeZone::utc()); }

    // Declared before the store, so it is destroyed after it and the clock lambda has a live field
    // to read for as long as the store exists.
    Date now = std::chrono::system_clock::now();
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::unique_ptr<LiveAppStore> store;
};

// Walks one store through no scan, a running scan, a cancelled scan, a search still under way, a
// failure, an empty result and a result with groups. The shell is built once at the start and its
// badge still changes, so it follows the store; the overview is rebuilt for each look.
TEST_F(LiveDuplicatesViewModelTest, PhaseBlockAndBadgeFollowTheScanThenTheSearch) {
    const LiveShellViewModel shell(*store);
    const auto rowOfOverview = [&] {
        // The loop runs over a member of a temporary view model, and binding to that member keeps
        // the whole temporary alive until the loop ends. The row is returned by value, so it
        // outlives it.
        for (const OverviewModuleRow& row : LiveOverviewViewModel(*store).sections) {
            if (row.route == Route::dups) return row;
        }
        return OverviewModuleRow{};
    };

    const LiveDuplicatesViewModel none = model();
    EXPECT_EQ(none.sectionPhase, Phase::notScanned);
    EXPECT_EQ(
        none.stateView,
        (StateViewModel{.icon = u"file_copy"_s,
                        .title = u"Scan to find duplicates"_s,
                        .text = u"Morvane lists only files with identical contents. Matching names alone "
                                u"are not enough."_s,
                        .button = u"Scan Disk"_s,
                        .action = ViewAction::scan,
                        .isBusy = false}));
    EXPECT_TRUE(none.groups.empty());
    EXPECT_TRUE(none.details.empty());
    EXPECT_EQ(none.subtitle, QString());
    EXPECT_EQ(none.banner, std::nullopt);
    // The bottom bar is filled in even before a scan: its texts are present, while noneHere and
    // reviewDisabled keep the review from being started.
    EXPECT_EQ(none.bottomBar,
              (BottomBarModel{.selectedHere = u"No copies selected"_s,
                              .selectedAll =
                                  u"Upper bound from the scan; the engine checks every file again before "
                                  u"moving it. One copy of each group always stays."_s,
                              .noneHere = true,
                              .reviewDisabled = true,
                              .reviewLabel = u"Review 0 Items\u2026"_s}));
    EXPECT_EQ(none.note,
              u"Nothing is selected for you. In each group, choose the copy you want to keep, then tick "
              u"the copies to remove."_s);
    EXPECT_EQ(
        none.proofNote,
        u"Copies are matched by a fingerprint of their full contents (BLAKE3), not by name or size alone."_s);

    store->state().begin(session);
    EXPECT_EQ(model().stateView->title, u"Scan in progress"_s);
    EXPECT_EQ(model().stateView->action, ViewAction::showScanProgress);
    EXPECT_EQ(shell.badge(Route::dups), u"Scanning\u2026"_s);
    // Cancelling leaves a phase of its own, incomplete, rather than going back to notScanned. The
    // badge is cleared, so it does not go on saying that a scan is running.
    store->state().cancel();
    EXPECT_EQ(model().sectionPhase, Phase::incomplete);
    EXPECT_EQ(model().stateView->title, u"The scan did not finish"_s);
    EXPECT_EQ(shell.badge(Route::dups), QString());

    scanCompleted();
    // The scan of s1 is complete, but the result belongs to another session. Its group must not
    // appear: the view stays in the finding phase, busy and without a button, as if no result had
    // arrived.
    found({threeCopies("g")}, u"older"_s);
    const LiveDuplicatesViewModel older = model();
    EXPECT_EQ(older.sectionPhase, Phase::finding) << "a result of an older scan";
    EXPECT_EQ(older.stateView->title, u"Comparing file contents"_s);
    EXPECT_TRUE(older.stateView->isBusy);
    EXPECT_EQ(older.stateView->button, std::nullopt);
    EXPECT_TRUE(older.groups.empty());
    EXPECT_EQ(older.badgeText, u"Finding\u2026"_s);
    EXPECT_EQ(shell.badge(Route::dups), u"Finding\u2026"_s);
    EXPECT_EQ(rowOfOverview().foundCount, u"Finding\u2026"_s);

    duplicates().setPhase(Phases::Failed{session});
    EXPECT_EQ(model().stateView->title, u"Duplicates could not be listed"_s);

    // A default result has no groups and is not marked complete. The phase is still empty, with
    // its "No duplicates found" page, and the banner adds that the list may have gaps.
    DuplicatesResult empty;
    duplicates().setPhase(Phases::Ready{session, empty});
    const LiveDuplicatesViewModel nothing = model();
    EXPECT_EQ(nothing.sectionPhase, Phase::empty);
    EXPECT_EQ(nothing.stateView->title, u"No duplicates found"_s);
    EXPECT_EQ(nothing.stateView->icon, u"check_circle"_s);
    EXPECT_EQ(nothing.stateView->button, u"Scan Disk"_s);
    EXPECT_EQ(nothing.subtitle, u"0 groups \u00b7 up to Zero KB in extra copies"_s);
    EXPECT_EQ(nothing.banner->title, u"The list may be incomplete"_s)
        << "an empty result that is not complete";
    EXPECT_EQ(nothing.badgeText, QString());

    DuplicatesResult many;
    many.groups = {threeCopies("g")};
    // The count is unsigned, and its maximum, 18,446,744,073,709,551,615, does not fit a signed
    // 64-bit number. The badge is expected to stop at the signed maximum,
    // 9,223,372,036,854,775,807, instead of wrapping to a negative value.
    many.matchedGroups = std::numeric_limits<std::uint64_t>::max();
    many.complete = true;
    duplicates().setPhase(Phases::Ready{session, many});
    const LiveDuplicatesViewModel results = model();
    EXPECT_EQ(results.sectionPhase, Phase::results);
    EXPECT_EQ(results.stateView, std::nullopt);
    EXPECT_EQ(results.banner, std::nullopt);
    EXPECT_EQ(results.badgeText, u"9,223,372,036,854,775,807"_s);
    EXPECT_EQ(shell.badge(Route::dups), results.badgeText);
    // The static phase function must give the same answer as a fully built view model for the same
    // store.
    EXPECT_EQ(LiveDuplicatesViewModel::phase(*store), Phase::results);
    EXPECT_EQ(rowOfOverview().foundCount, u"9,223,372,036,854,775,807 groups"_s);
}

// Three groups cover the wording: a plain one, one with hard links and a clone of the kept copy,
// and one with names outside the scan and a copy without a path. Each special case sits on a copy
// the engine did not keep, because a kept copy shows "This copy stays" instead.
TEST_F(LiveDuplicatesViewModelTest, GroupsAndCopiesSayWhatRemovingEachMeans) {
    scanCompleted();
    DuplicateSet links = threeCopies("links", 0);
    // Only the paths change; linkCount is still 1 from copyAt. The expected "Has 3 names here"
    // therefore comes from the number of paths, and the name and folder come from the first path,
    // one.bin in ~/a.
    links.copies.at(2).displayPaths = {"/home/u1/a/one.bin", "/home/u1/b/two.bin", "/home/u1/c/three.bin"};
    links.copies.at(1).sharesDataWithKept = true;
    DuplicateSet outside = threeCopies("outside");
    outside.copies.at(1).hasLinksOutsideScan = true;
    // Without any path there is nothing to take a name from. The copy must stay in the list with
    // an empty name and the plain "Duplicate" note.
    outside.copies.at(2).displayPaths.clear();
    found({threeCopies("g"), links, outside});

    const LiveDuplicatesViewModel value = model();
    ASSERT_EQ(value.groups.size(), 3u);
    // The name comes from the path of the kept copy. Sizes use decimal units: 2,000,000 bytes read
    // as 2.0 MB, and the group's 4,000,000 redundant bytes as 4.0 MB.
    EXPECT_EQ(value.groups.at(0),
              (LiveDuplicateGroupRow{.id = u"g"_s,
                                     .name = u"g.jpg"_s,
                                     .meta = u"3 copies \u00b7 2.0 MB each"_s,
                                     .frees = u"Frees up to 4.0 MB"_s,
                                     .selectedCount = 0,
                                     .accessibilityLabel = u"g.jpg, 3 copies \u00b7 2.0 MB each, "
                                                           u"Frees up to 4.0 MB"_s}));
    EXPECT_EQ(value.groups.at(1).frees, u"Frees nothing"_s);

    const LiveDuplicateDetail* group = value.detail(u"g"_s);
    // An unknown id gives a null pointer, as checked further down, so this must stop the test
    // before the pointer is used.
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name, u"g.jpg"_s);
    EXPECT_EQ(group->summary, u"3 copies \u00b7 2.0 MB each"_s);
    ASSERT_EQ(group->copies.size(), 3u);
    // The kept copy cannot be selected, and its help text gives the reason. The account home
    // /home/u1 is shortened to ~, which turns /home/u1/Photos into ~/Photos.
    EXPECT_EQ(group->copies.at(0),
              (LiveDuplicateCopy{.id = u"g-1"_s,
                                 .name = u"g.jpg"_s,
                                 .folder = u"~/Photos"_s,
                                 .note = u"This copy stays"_s,
                                 .modified = u"Mar 5, 2024"_s,
                                 .size = u"2.0 MB"_s,
                                 .isKept = true,
                                 .selected = false,
                                 .selectable = false,
                                 .unselectableHelp = u"This copy stays"_s,
                                 .removeLabel = u"Remove this copy"_s,
                                 .accessibilityLabel = u"g.jpg in ~/Photos, kept, modified Mar 5, 2024"_s}));
    EXPECT_EQ(group->copies.at(1).note, u"Duplicate"_s);
    EXPECT_TRUE(group->copies.at(1).selectable);
    // The help text is filled in even though this copy can be selected, so its presence does not
    // mean that the copy is blocked; `selectable` decides that.
    EXPECT_EQ(group->copies.at(1).unselectableHelp, u"Another section already lists this copy"_s);
    EXPECT_EQ(group->copies.at(1).accessibilityLabel,
              u"g.jpg in ~/Backup, Duplicate, modified Mar 5, 2024"_s);

    const LiveDuplicateDetail& linked = *value.detail(u"links"_s);
    EXPECT_EQ(linked.copies.at(1).note, u"Shares its data with the kept copy: removing it frees nothing"_s);
    EXPECT_EQ(linked.copies.at(2).note, u"Has 3 names here (hard links): one file"_s);
    EXPECT_EQ(linked.copies.at(2).name, u"one.bin"_s);
    EXPECT_EQ(linked.copies.at(2).folder, u"~/a"_s);
    const LiveDuplicateDetail& beyond = *value.detail(u"outside"_s);
    EXPECT_EQ(beyond.copies.at(1).note,
              u"Has other names outside the scanned folders: removing this name frees nothing"_s);
    EXPECT_EQ(beyond.copies.at(2).name, QString()) << "a copy without a name";
    EXPECT_EQ(beyond.copies.at(2).note, u"Duplicate"_s);
    EXPECT_EQ(value.detail(u"unknown"_s), nullptr);

    // Midnight UTC on 5 March is 19:00 on 4 March in New York, five hours behind at that time of
    // year. The date must follow the zone passed in, not UTC.
    EXPECT_EQ(
        LiveDuplicatesViewModel(*store, QTimeZone("America/New_York")).detail(u"g"_s)->copies.at(0).modified,
        u"Mar 4, 2024"_s);
}

// Who stays is settled in three steps: the user's keeper if it is still in the group, then the
// copy the engine marked, then the first copy. The steps are tried in that order on a group that
// loses its candidates one by one.
TEST_F(LiveDuplicatesViewModelTest, TheUsersKeeperStaysWhileTheNameFollowsTheEnginesChoice) {
    scanCompleted();
    found({threeCopies("g")});
    duplicates().toggle("g-2");
    // g-2 is selected just before it becomes the keeper. It must then show as neither selected nor
    // selectable, or the copy meant to stay could also be marked for removal.
    duplicates().keep("g-2", "g");
    const LiveDuplicatesViewModel kept = model();
    const LiveDuplicateCopy& second = kept.detail(u"g"_s)->copies.at(1);
    EXPECT_TRUE(second.isKept);
    EXPECT_EQ(second.note, u"This copy stays"_s);
    EXPECT_FALSE(second.selectable);
    EXPECT_FALSE(second.selected);
    // The engine's row for g-1 still says isKept, but the user's choice overrides it, so g-1
    // becomes an ordinary copy that can be removed.
    EXPECT_FALSE(kept.detail(u"g"_s)->copies.at(0).isKept);
    EXPECT_TRUE(kept.detail(u"g"_s)->copies.at(0).selectable);
    EXPECT_EQ(kept.groups.at(0).name, u"g.jpg"_s) << "still named after the engine's kept copy";
    EXPECT_EQ(kept.detail(u"g"_s)->copies.at(0).folder, u"~/Photos"_s);

    // A keeper no longer in its group gives way to the engine's, then to the
    // first copy.
    DuplicateSet shrunk = threeCopies("g");
    // Removes g-2, the user's keeper, and leaves g-1 and g-3. The engine's mark on g-1 then
    // decides.
    shrunk.copies.erase(shrunk.copies.begin() + 1);
    found({shrunk});
    EXPECT_TRUE(model().detail(u"g"_s)->copies.at(0).isKept);
    shrunk.copies.at(0).isKept = false;
    shrunk.copies.at(1).isKept = false;
    // With no mark left, the order becomes g-3, g-1. The swap matters: without it the first copy
    // would again be g-1, and the check could not tell the first position from the engine's
    // earlier choice.
    std::swap(shrunk.copies.at(0), shrunk.copies.at(1));
    found({shrunk});
    const LiveDuplicatesViewModel first = model();
    EXPECT_TRUE(first.detail(u"g"_s)->copies.at(0).isKept);
    EXPECT_EQ(first.groups.at(0).name, u"g.jpg"_s);
}

TEST_F(LiveDuplicatesViewModelTest, TotalsCountOnlyCopiesWhoseRemovalThisSectionOffers) {
    scanCompleted();
    DuplicateSet owned = threeCopies("g");
    // The copy has two names and the claim below covers just the one in Movies. That is enough to
    // give the whole copy to the other section, since both names are the same file.
    owned.copies.at(2).displayPaths = {"/home/u1/Old/g.jpg", "/home/u1/Movies/g.jpg"};
    found({owned});
    claimedByLargeFiles("/home/u1/Movies/g.jpg");
    duplicates().toggle("g-3");

    const LiveDuplicatesViewModel listedElsewhere = model();
    const LiveDuplicateCopy& third = listedElsewhere.detail(u"g"_s)->copies.at(2);
    EXPECT_EQ(third.note, u"Has 2 names here (hard links): one file. Counted in Large & Old Files"_s);
    EXPECT_FALSE(third.selectable);
    EXPECT_FALSE(third.selected);
    EXPECT_EQ(third.unselectableHelp, u"Another section already lists this copy"_s);
    // g-3 was toggled, yet it counts neither in its group nor in the total, because this section
    // does not offer its removal.
    EXPECT_EQ(listedElsewhere.groups.at(0).selectedCount, 0);
    EXPECT_EQ(listedElsewhere.selectedCount, 0);
    EXPECT_EQ(listedElsewhere.bottomBar.selectedHere, u"No copies selected"_s);

    // A clone of the keeper, or a name of a file with names outside the
    // scan, counts but frees nothing.
    for (const bool clone : {true, false}) {
        DuplicateSet group = threeCopies("g");
        (clone ? group.copies.at(1).sharesDataWithKept : group.copies.at(1).hasLinksOutsideScan) = true;
        found({group});
        // Each pass starts with nothing selected. g-3 was toggled before the loop and g-2 in the
        // previous pass, and a leftover selection would upset the expected count of 1.
        duplicates().deselectAll();
        duplicates().toggle("g-2");
        const LiveDuplicatesViewModel value = model();
        EXPECT_EQ(value.selectedCount, 1) << clone;
        EXPECT_EQ(value.groups.at(0).selectedCount, 1) << clone;
        // The group still says 4.0 MB: that figure is the engine's total for the whole group. The
        // bottom bar judges the selected copy instead, and so says that it frees nothing.
        EXPECT_EQ(value.groups.at(0).accessibilityLabel,
                  u"g.jpg, 3 copies \u00b7 2.0 MB each, Frees up to 4.0 MB, 1 selected for removal"_s);
        EXPECT_TRUE(value.detail(u"g"_s)->copies.at(1).selected);
        EXPECT_EQ(value.bottomBar.selectedHere, u"1 copy selected \u00b7 frees nothing"_s) << clone;
        EXPECT_EQ(value.bottomBar.reviewLabel, u"Review 1 Item\u2026"_s);
    }

    found({threeCopies("a"), threeCopies("b"), threeCopies("c")});
    duplicates().deselectAll();
    // Both spare copies of a and b and one of c are selected, while each group keeps its first
    // copy. Five copies of 2,000,000 bytes give the expected 10 MB.
    for (const char* id : {"a-2", "a-3", "b-2", "b-3", "c-2"}) duplicates().toggle(id);
    const LiveDuplicatesViewModel five = model();
    EXPECT_EQ(five.selectedCount, 5);
    EXPECT_EQ(five.bottomBar,
              (BottomBarModel{.selectedHere = u"5 copies selected \u00b7 frees up to 10 MB"_s,
                              .selectedAll =
                                  u"Upper bound from the scan; the engine checks every file again before "
                                  u"moving it. One copy of each group always stays."_s,
                              .noneHere = false,
                              .reviewDisabled = false,
                              .reviewLabel = u"Review 5 Items\u2026"_s}));
    // Three went to an earlier review: two remain in this pass.
    std::vector<mvengine::CleanupCandidate> reviewed = duplicates().nextReviewCandidates({});
    // Cuts the list of five candidates to three, so that marking them as reviewed leaves 5 - 3 =
    // 2. The label then says "Next", and the text explains that the remaining copies stay
    // selected.
    reviewed.resize(3);
    duplicates().markReviewed(reviewed, {});
    const LiveDuplicatesViewModel rest = model();
    EXPECT_EQ(rest.bottomBar.reviewLabel, u"Review Next 2 Items\u2026"_s);
    EXPECT_EQ(rest.bottomBar.selectedAll, u"Remaining copies stay selected. One copy always stays."_s);

    // A stale scan disables the review and changes no text.
    now += std::chrono::hours(24 * 8);
    // The clock is now eight days ahead and nothing else has changed. The labels are compared with
    // the earlier view model, so any difference in them would come from the scan's age.
    const LiveDuplicatesViewModel stale = model();
    EXPECT_TRUE(stale.bottomBar.reviewDisabled);
    EXPECT_EQ(stale.bottomBar.reviewLabel, rest.bottomBar.reviewLabel);
    EXPECT_EQ(stale.bottomBar.selectedHere, rest.bottomBar.selectedHere);
}

// The gaps build up in one store: first partial coverage, then an unreadable folder, then an
// incomplete search. Each new banner must replace the one before, although the earlier causes are
// still present.
TEST_F(LiveDuplicatesViewModelTest, SubtitleAndBannersSayWhatTheListMayMiss) {
    scanCompleted(mvengine::Coverage::Partial);
    DuplicatesResult result;
    // 1,000 listed groups and 500 omitted ones make up the 1,500 matched. The subtitle shows both
    // the matched and the listed number because they differ.
    for (int i = 0; i < 1'000; ++i) result.groups.push_back(threeCopies("g" + std::to_string(i)));
    result.matchedGroups = 1'500;
    result.omittedGroups = 500;
    // Larger than the listed groups add up to, 1,000 x 4,000,000 = 4,000,000,000 bytes. The
    // expected 6.00 GB shows that the subtitle uses the result's own total, which can include
    // omitted groups.
    result.redundantAllocatedBytes = 6'000'000'000;
    result.complete = true;
    duplicates().setPhase(Phases::Ready{session, result});
    const LiveDuplicatesViewModel partial = model();
    EXPECT_EQ(partial.subtitle,
              u"1,500 groups \u00b7 most reclaimable 1,000 listed \u00b7 up to 6.00 GB in extra copies"_s);
    EXPECT_EQ(partial.details.size(), 1'000u);
    // The duplicate search itself is complete here, so this banner comes from the scan's Partial
    // coverage alone.
    EXPECT_EQ(
        partial.banner,
        (BannerModel{.tone = Tone::warn,
                     .icon = u"warning"_s,
                     .title = u"This scan was partial"_s,
                     .text = u"Files in skipped or unreadable folders are not compared, so this list can be "
                             u"shorter than what is on your Mac."_s,
                     .button = u"Scan Disk"_s,
                     .action = ViewAction::scan}));

    mvengine::ScanSnapshot skipped;
    skipped.sessionId = session.toStdString();
    skipped.issues = {{.rootId = "r", .kind = mvengine::IssueKind::PermissionDenied, .count = 1}};
    // Coverage stays Partial, but a folder that could not be read has a more specific remedy. Its
    // banner takes precedence and offers the access review instead of another scan.
    store->access().observe(&skipped);
    EXPECT_EQ(model().banner->title, u"Some folders could not be read"_s);
    EXPECT_EQ(model().banner->button, u"Review Access"_s);
    EXPECT_EQ(model().banner->action, ViewAction::reviewAccess);

    // With one group matched and none omitted, the subtitle drops the "listed" part and uses the
    // singular. The byte total is left at 6,000,000,000, so it still reads 6.00 GB.
    result.groups.resize(1);
    result.matchedGroups = 1;
    result.omittedGroups = 0;
    result.complete = false;
    duplicates().setPhase(Phases::Ready{session, result});
    const LiveDuplicatesViewModel incomplete = model();
    EXPECT_EQ(incomplete.subtitle, u"1 group \u00b7 up to 6.00 GB in extra copies"_s);
    EXPECT_EQ(
        incomplete.banner,
        (BannerModel{.tone = Tone::warn,
                     .icon = u"warning"_s,
                     .title = u"The list may be incomplete"_s,
                     .text = u"Some files could not be read, changed while they were compared, or went past "
                             u"the search limit, so more duplicates may exist."_s,
                     .button = u"Scan Disk"_s,
                     .action = ViewAction::scan}))
        << "before the scan's own gaps";
}

}  // namespace
}  // namespace mvcore::duplicates_view_model_test
