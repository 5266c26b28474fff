// What the saved exclusions leave of each section's result: which paths they
// cover or reach, what each kind of result loses and how its counts follow,
// and a section model that keeps its result as found, so that a filter taken
// back shows it again.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/sections/LiveDuplicatesModel.h"
#include "MVCore/sections/LiveLargeModel.h"
#include "MVCore/sections/SectionExclusions.h"

namespace mvcore {
namespace {

using Ids = std::set<std::string>;

// `directory` decides how far an exclusion goes: a folder covers what lies inside it, a file only
// its own path.
mvengine::RememberedLocation folder(const std::string& path) {
    return mvengine::RememberedLocation{.path = path, .directory = true};
}

mvengine::RememberedLocation file(const std::string& path) {
    return mvengine::RememberedLocation{.path = path, .directory = false};
}

// Shared by most tests below: one excluded folder and one excluded file, both in "/home/a".
const ExclusionFilter movies({folder("/home/a/Movies"), file("/home/a/notes.txt")});

TEST(ExclusionFilterTest, CoversAnExclusionAndWhatLiesInsideAFolderOne) {
    struct Case {
        std::string path;
        bool covered;
        // True for a covered path and also for a folder that holds an exclusion. "/home/a" is not
        // covered, yet it is reached, because removing it would take "Movies" along.
        bool reached;
    };
    const std::vector<Case> cases = {
        {"/home/a/Movies", true, true},
        {"/home/a/Movies/clip.mov", true, true},
        {"/home/a/Movies/deep/er/clip.mov", true, true},
        {"/home/a/Movies2/clip.mov", false, false},  // whole components only
        {"/home/a/notes.txt", true, true},
        {"/home/a/notes.txt.bak", false, false},
        {"/home/a", false, true},  // holds both exclusions
        {"/", false, true},
        {"/home/b", false, false},
        {"/home/a/Music", false, false},
        // Not UTF-8: judged by its bytes, so it is neither lost nor let through.
        {"/home/a/Movies/\xff\xfe.mov", true, true},
        {"/home/a/Music/\xff\xfe.mov", false, false},
    };
    std::vector<std::string> paths;
    for (const Case& each : cases) paths.push_back(each.path);
    // The answers come back by position, one for each path, which is why the sizes are asserted
    // before anything is indexed.
    const std::vector<bool> covered = movies.covered(paths);
    const std::vector<bool> reached = movies.reached(paths);
    ASSERT_EQ(covered.size(), cases.size());
    ASSERT_EQ(reached.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(covered[index], cases[index].covered) << cases[index].path;
        EXPECT_EQ(reached[index], cases[index].reached) << cases[index].path;
    }
}

TEST(ExclusionFilterTest, APathThatCannotBeJudgedCountsAsTheCallerSays) {
    // The relative path cannot be placed against absolute exclusions, so its answer depends on the
    // mode. The second path can be judged and lies outside, so it stays false in both modes.
    const std::vector<std::string> paths = {"relative/clip.mov", "/home/a/Music/song.flac"};
    EXPECT_EQ(movies.covered(paths, ExclusionFilter::Unjudged::covered), (std::vector<bool>{true, false}));
    EXPECT_EQ(movies.covered(paths, ExclusionFilter::Unjudged::byBytes), (std::vector<bool>{false, false}));
    EXPECT_EQ(ExclusionFilter().covered(paths, ExclusionFilter::Unjudged::covered),
              (std::vector<bool>{false, false}))
        << "no exclusion covers anything";
}

// --- what each kind of result loses ---

mvengine::LargeOldRow largeRow(const std::string& id, const std::string& path) {
    mvengine::LargeOldRow row;
    row.selectionId = id;
    row.displayPath = path;
    row.allocatedBytes = 60'000'000;
    return row;
}

mvengine::LargeOldResult largeResult() {
    mvengine::LargeOldResult result;
    result.items = {largeRow("film", "/home/a/Movies/film.mkv"), largeRow("album", "/home/a/Music/album.flac")};
    // More matches than the two rows listed. Hiding one listed row must lower this by one, to 4,
    // and not reset it to the number of rows left.
    result.matched = 5;
    result.complete = true;
    result.excludedCoverage.complete = true;
    return result;
}

TEST(SectionExclusionsTest, HiddenLargeFilesCountAsMatchesInExcludedPlaces) {
    const Filtered<mvengine::LargeOldResult> shown = withoutExcluded(largeResult(), movies);
    EXPECT_EQ(shown.hidden, Ids{"film"});
    ASSERT_EQ(shown.result.items.size(), 1u);
    EXPECT_EQ(shown.result.items.front().selectionId, "album");
    EXPECT_EQ(shown.result.matched, 4u);
    // The hidden row is not lost from the counts: it leaves `matched` and appears here and among
    // the known matches of the excluded places.
    EXPECT_EQ(shown.result.excluded, 1u);
    EXPECT_EQ(shown.result.excludedCoverage.knownMatches, 1u);

    // With no exclusions the result must be equal in every compared field, not merely have the
    // same rows.
    const Filtered<mvengine::LargeOldResult> untouched = withoutExcluded(largeResult(), ExclusionFilter());
    EXPECT_EQ(untouched.result, largeResult());
    EXPECT_TRUE(untouched.hidden.empty());
}

mvengine::DuplicateCopyRow copy(const std::string& id, std::vector<std::string> names, bool kept = false) {
    mvengine::DuplicateCopyRow row;
    row.id = id;
    row.displayPaths = std::move(names);
    row.allocatedBytes = 2'000'000;
    // Read from the row because `names` has been moved from. As many links as listed names means
    // that no name lies elsewhere.
    row.linkCount = row.displayPaths.size();
    row.isKept = kept;
    return row;
}

mvengine::DuplicateSet group(const std::string& id, std::vector<mvengine::DuplicateCopyRow> copies) {
    mvengine::DuplicateSet made;
    made.id = id;
    // Worked out before `copies` is moved away on the next line. All copies but one are redundant,
    // so three give 4'000'000. There must be at least one copy, or the unsigned subtraction wraps.
    made.redundantAllocatedBytes = 2'000'000 * (copies.size() - 1);
    made.copies = std::move(copies);
    return made;
}

mvengine::DuplicatesResult duplicatesResult() {
    mvengine::DuplicatesResult result;
    result.groups = {
        // Its one other copy stays alone: the group goes.
        group("pair", {copy("p1", {"/home/a/Movies/clip.mov"}, true), copy("p2", {"/home/a/Backup/clip.mov"})}),
        // One copy of three is excluded: two stay.
        group("three", {copy("t1", {"/home/a/Music/a.flac"}, true), copy("t2", {"/home/a/Music/b.flac"}),
                        copy("t3", {"/home/a/Movies/a.flac"})}),
        // A hard link inside the exclusion takes its whole copy along.
        group("linked", {copy("l1", {"/home/a/x.bin"}, true),
                         copy("l2", {"/home/a/y.bin", "/home/a/Movies/y.bin"}), copy("l3", {"/home/a/z.bin"})}),
        group("apart", {copy("a1", {"/home/b/1.iso"}, true), copy("a2", {"/home/b/2.iso"})}),
    };
    result.matchedGroups = 6;  // two more than listed
    // The sum of the four listed groups: 2 + 4 + 4 + 2 MB.
    result.redundantAllocatedBytes = 12'000'000;
    return result;
}

TEST(SectionExclusionsTest, AnExcludedCopyLeavesItsGroupAndAGroupOfOneLeavesTheResult) {
    const Filtered<mvengine::DuplicatesResult> shown = withoutExcluded(duplicatesResult(), movies);
    // "p2" lies outside the exclusion but goes because its group is left with one copy. "l2" goes
    // because one of its two names is excluded.
    EXPECT_EQ(shown.hidden, (Ids{"p1", "p2", "t3", "l2"}));
    std::vector<std::string> groups;
    for (const mvengine::DuplicateSet& each : shown.result.groups) groups.push_back(each.id);
    EXPECT_EQ(groups, (std::vector<std::string>{"three", "linked", "apart"}));
    EXPECT_EQ(shown.result.groups[0].copies.size(), 2u);
    EXPECT_EQ(shown.result.groups[0].redundantAllocatedBytes, 2'000'000u);
    EXPECT_EQ(shown.result.groups[1].copies.size(), 2u);
    // Only "pair" disappears, so 6 becomes 5; the two groups that are matched but not listed still
    // count.
    EXPECT_EQ(shown.result.matchedGroups, 5u);
    // "three" and "linked" are each down to two copies and so to 2 MB, and "apart" keeps its 2 MB:
    // 12 MB becomes 6.
    EXPECT_EQ(shown.result.redundantAllocatedBytes, 6'000'000u);
}

// A copy with the facts the engine gives: kept, a clone of the kept copy,
// or a file with names outside the scan.
struct CopyFacts {
    bool kept = false;
    bool clone = false;
    bool outside = false;
};

// The path follows from the identifier and matters little here, since these tests name the lost
// copies by identifier.
mvengine::DuplicateCopyRow copyOf(const std::string& id, std::uint64_t bytes, CopyFacts facts = {}) {
    mvengine::DuplicateCopyRow row;
    row.id = id;
    row.displayPaths = {"/home/a/" + id};
    row.allocatedBytes = bytes;
    // A file with names outside the scan has one link more than the single path listed here.
    row.linkCount = facts.outside ? 2 : 1;
    row.hasLinksOutsideScan = facts.outside;
    row.sharesDataWithKept = facts.clone;
    row.isKept = facts.kept;
    return row;
}

// The redundant bytes are passed in, not worked out from the copies, because clones and outside
// links can make the engine's figure smaller than the rows suggest.
mvengine::DuplicateSet groupOf(std::vector<mvengine::DuplicateCopyRow> copies, std::uint64_t redundant) {
    mvengine::DuplicateSet made;
    made.id = "g";
    // Read before `copies` is moved from; a group without copies gets 0.
    made.allocatedBytes = copies.empty() ? 0 : copies.front().allocatedBytes;
    made.copies = std::move(copies);
    made.redundantAllocatedBytes = redundant;
    return made;
}

// Losing copies changes more than a group's length. If the kept copy goes, the first one left is
// kept in its place, flags that referred to the old keeper are dropped, and the freeable bytes are
// counted again.
TEST(SectionExclusionsTest, AGroupThatLosesCopiesIsCountedAgainAsTheEngineCountsOne) {
    constexpr std::uint64_t mb = 1'000'000;
    const CopyFacts kept{.kept = true};
    const CopyFacts clone{.clone = true};
    const CopyFacts outside{.outside = true};
    // Groups of two vanish whichever copy is lost, since a single copy is no duplicate.
    const mvengine::DuplicateSet pair = groupOf({copyOf("k", 1'500'000, kept), copyOf("m", 1'500'000)}, 1'500'000);
    const mvengine::DuplicateSet three =
        groupOf({copyOf("t1", 3 * mb, kept), copyOf("t2", 3 * mb), copyOf("t3", 3 * mb)}, 6 * mb);
    // c2 shares its data with the kept copy: removing it frees nothing.
    const mvengine::DuplicateSet cloned =
        groupOf({copyOf("c1", 3 * mb, kept), copyOf("c2", 3 * mb, clone), copyOf("c3", 3 * mb)}, 3 * mb);
    // d3 and d4 share the kept copy's data, and so each other's.
    const mvengine::DuplicateSet clones = groupOf({copyOf("d1", 3 * mb, kept), copyOf("d2", 3 * mb),
                                                   copyOf("d3", 3 * mb, clone), copyOf("d4", 3 * mb, clone)},
                                                  3 * mb);
    // o2 keeps other names outside the scan: removing these frees nothing.
    const mvengine::DuplicateSet linked =
        groupOf({copyOf("o1", 3 * mb, kept), copyOf("o2", 3 * mb, outside), copyOf("o3", 3 * mb)}, 3 * mb);
    // e2 and e3 are clones of each other (the rows cannot tell): the engine
    // counted them once.
    const mvengine::DuplicateSet hidden =
        groupOf({copyOf("e1", 3 * mb, kept), copyOf("e2", 3 * mb), copyOf("e3", 3 * mb)}, 3 * mb);

    struct Case {
        const char* name;
        mvengine::DuplicateSet group;
        Ids gone;
        // The group as it must look afterwards, with its new keeper, flags and redundant bytes.
        std::optional<mvengine::DuplicateSet> left;  // none: the group leaves
    };
    // Example: without "d1", "d2" is kept and "d3" and "d4" lose their clone flag, but they still
    // share data with each other, so they free 3 MB and not 6. In "hidden" the rows suggest 6 MB
    // while the engine said 3; without "e1" the rows suggest 3 MB, and the expected figure is 0,
    // as the 3 MB the engine had left out stay out.
    const std::vector<Case> cases = {
        {"a whole pair", pair, {"k", "m"}, std::nullopt},
        {"one of two", pair, {"m"}, std::nullopt},
        {"the kept one of two", pair, {"k"}, std::nullopt},
        {"the kept copy of three: the next one keeps", three, {"t1"},
         groupOf({copyOf("t2", 3 * mb, kept), copyOf("t3", 3 * mb)}, 3 * mb)},
        {"another copy of three", three, {"t2"}, groupOf({copyOf("t1", 3 * mb, kept), copyOf("t3", 3 * mb)}, 3 * mb)},
        {"the kept copy and another of three", three, {"t1", "t3"}, std::nullopt},
        {"a clone of the kept copy", cloned, {"c2"},
         groupOf({copyOf("c1", 3 * mb, kept), copyOf("c3", 3 * mb)}, 3 * mb)},
        {"the copy beside a clone: nothing is left to free", cloned, {"c3"},
         groupOf({copyOf("c1", 3 * mb, kept), copyOf("c2", 3 * mb, clone)}, 0)},
        {"the kept copy: its clone keeps", cloned, {"c1"},
         groupOf({copyOf("c2", 3 * mb, kept), copyOf("c3", 3 * mb)}, 3 * mb)},
        {"the kept copy: its clones free their data once", clones, {"d1"},
         groupOf({copyOf("d2", 3 * mb, kept), copyOf("d3", 3 * mb), copyOf("d4", 3 * mb)}, 3 * mb)},
        {"the copy beside one with names outside the scan", linked, {"o3"},
         groupOf({copyOf("o1", 3 * mb, kept), copyOf("o2", 3 * mb, outside)}, 0)},
        {"the kept copy: one with names outside the scan keeps", linked, {"o1"},
         groupOf({copyOf("o2", 3 * mb, {.kept = true, .outside = true}), copyOf("o3", 3 * mb)}, 3 * mb)},
        {"the kept copy: clones of each other free no more than before", hidden, {"e1"},
         groupOf({copyOf("e2", 3 * mb, kept), copyOf("e3", 3 * mb)}, 0)},
    };
    // Loses nothing in any case, so it must come through unchanged beside the group under test.
    const mvengine::DuplicateSet apart = [] {
        mvengine::DuplicateSet made = groupOf({copyOf("a1", 2'000'000, {.kept = true}), copyOf("a2", 2'000'000)},
                                              2'000'000);
        made.id = "apart";
        return made;
    }();
    // Two groups listed, three more found beyond them, holding 7 MB.
    constexpr std::uint64_t unlisted = 7'000'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvengine::DuplicatesResult found;
        found.groups = {c.group, apart};
        found.matchedGroups = 5;
        found.omittedGroups = 3;
        // For "three" this is 6 + 2 + 7 = 15 MB. After losing "t2" it must be 3 + 2 + 7 = 12 MB:
        // the 7 MB of unlisted groups have to survive, so the total cannot simply be summed from
        // the groups listed.
        found.redundantAllocatedBytes = c.group.redundantAllocatedBytes + 2'000'000 + unlisted;
        // Starts as a copy of the input, so whatever is not changed below, such as
        // `omittedGroups`, must stay as it was.
        mvengine::DuplicatesResult expected = found;
        expected.groups = {apart};
        // Put back in front of "apart", because a group that survives keeps its place in the list.
        if (c.left) expected.groups.insert(expected.groups.begin(), *c.left);
        // The number of groups falls only when the group itself leaves, not when it merely
        // shrinks.
        expected.matchedGroups = c.left ? 5 : 4;
        expected.redundantAllocatedBytes = (c.left ? c.left->redundantAllocatedBytes : 0) + 2'000'000 + unlisted;
        EXPECT_EQ(withoutCopies(found, c.gone), expected);
    }

    // Nothing of the result named: the result as found.
    mvengine::DuplicatesResult found;
    found.groups = {three, apart};
    found.matchedGroups = 2;
    // The listed groups would add up to 8 MB, so a needless recount would show up as a difference
    // from this 1.
    found.redundantAllocatedBytes = 1;  // whatever the engine said
    EXPECT_EQ(withoutCopies(found, {}), found);
    // An identifier that no copy has must behave like an empty set and leave the total untouched.
    EXPECT_EQ(withoutCopies(found, {"unknown"}), found);
}

// Five pairs of 1.5 MB in ~/Pictures and one of 1.2 MB elsewhere: once
// ~/Pictures is excluded, the total is the one pair left's.
TEST(SectionExclusionsTest, AFolderHoldingWholeGroupsLeavesTheTotalOfTheGroupsLeft) {
    const auto pairIn = [](const std::string& id, const std::string& first, const std::string& second,
                           std::uint64_t bytes) {
        mvengine::DuplicateSet made;
        made.id = id;
        made.allocatedBytes = bytes;
        made.copies = {copyOf(id + "-1", bytes, {.kept = true}), copyOf(id + "-2", bytes)};
        // `copyOf` gives every copy a path directly in "/home/a"; the filter goes by path, so the
        // real places are set here.
        made.copies[0].displayPaths = {first};
        made.copies[1].displayPaths = {second};
        made.redundantAllocatedBytes = bytes;
        return made;
    };
    mvengine::DuplicatesResult found;
    for (int index = 0; index < 5; ++index) {
        const std::string name = "/photo" + std::to_string(index) + ".jpg";
        found.groups.push_back(pairIn("p" + std::to_string(index), "/home/a/Pictures/Trip" + name,
                                      "/home/a/Pictures/Backup" + name, 1'500'000));
    }
    found.groups.push_back(pairIn("notes", "/home/a/notes.pdf", "/home/a/Desktop/notes.pdf", 1'200'000));
    found.matchedGroups = 6;
    // The five pairs hold 5 x 1.5 = 7.5 MB and the last one 1.2 MB.
    found.redundantAllocatedBytes = 8'700'000;
    found.complete = true;

    const Filtered<mvengine::DuplicatesResult> shown =
        withoutExcluded(found, ExclusionFilter({folder("/home/a/Pictures")}));
    ASSERT_EQ(shown.result.groups.size(), 1u);
    EXPECT_EQ(shown.result.groups.front().id, "notes");
    EXPECT_EQ(shown.result.matchedGroups, 1u);
    // 8.7 MB less the 7.5 MB of the five groups that left.
    EXPECT_EQ(shown.result.redundantAllocatedBytes, 1'200'000u);
    // Both copies of each of the five pairs lie in the excluded folder.
    EXPECT_EQ(shown.hidden.size(), 10u);
}

TEST(SectionExclusionsTest, CandidatesDeveloperFilesAndLeftoversThatHoldAnExclusionGoToo) {
    mvengine::CleanupCandidates candidates;
    candidates.items = {
        mvengine::CleanupCandidate{.itemId = "thumbs", .ruleId = "caches", .displayPath = "/home/a/Movies/.thumbs"},
        mvengine::CleanupCandidate{.itemId = "home", .ruleId = "caches", .displayPath = "/home/a"},
        mvengine::CleanupCandidate{.itemId = "pip", .ruleId = "caches", .displayPath = "/home/a/.cache/pip"},
    };
    candidates.notOffered = 3;
    const Filtered<mvengine::CleanupCandidates> cleanup = withoutExcluded(candidates, movies);
    // "thumbs" lies inside the excluded folder. "home" lies outside but contains it, so cleaning
    // it would remove excluded files as well. "pip" neither lies in an exclusion nor holds one.
    EXPECT_EQ(cleanup.hidden, (Ids{"thumbs", "home"}));
    ASSERT_EQ(cleanup.result.items.size(), 1u);
    // This counter is about candidates that are not in the list, so hiding listed ones does not
    // change it.
    EXPECT_EQ(cleanup.result.notOffered, 3u);

    const auto row = [](const std::string& id, const std::string& path, std::optional<std::uint64_t> bytes) {
        mvengine::DeveloperRow made;
        made.id = id;
        made.displayPath = path;
        made.allocatedBytes = bytes;
        return made;
    };
    mvengine::DeveloperFilesResult developer;
    developer.items = {row("modules", "/home/a/Movies/site/node_modules", 300),
                       row("unmeasured", "/home/a/Movies/site/build", std::nullopt),
                       row("target", "/home/a/code/target", 50)};
    developer.matched = 3;
    // 300 + 50; the row without a size adds nothing here and is counted in `unmeasured` instead.
    developer.totalAllocatedBytes = 350;
    developer.unmeasured = 1;
    const Filtered<mvengine::DeveloperFilesResult> dev = withoutExcluded(developer, movies);
    EXPECT_EQ(dev.hidden, (Ids{"modules", "unmeasured"}));
    EXPECT_EQ(dev.result.matched, 1u);
    // Hiding "modules" takes 300 from the total. Hiding the row without a size takes nothing from
    // it but lowers `unmeasured` from 1 to 0.
    EXPECT_EQ(dev.result.totalAllocatedBytes, 50u);
    EXPECT_EQ(dev.result.unmeasured, 0u);

    const auto leftover = [](const std::string& id, const std::string& path, std::uint64_t bytes) {
        mvengine::LeftoverRow made;
        made.id = id;
        made.displayPath = path;
        made.allocatedBytes = bytes;
        return made;
    };
    mvengine::LeftoversResult leftovers;
    leftovers.items = {leftover("gone", "/home/a/Movies/Library/Gone", 10),
                       leftover("old", "/home/a/Library/Caches/Old", 20)};
    leftovers.matched = 2;
    leftovers.totalAllocatedBytes = 30;
    const Filtered<mvengine::LeftoversResult> apps = withoutExcluded(leftovers, movies);
    EXPECT_EQ(apps.hidden, Ids{"gone"});
    EXPECT_EQ(apps.result.matched, 1u);
    // 30 less the 10 bytes of the hidden row.
    EXPECT_EQ(apps.result.totalAllocatedBytes, 20u);

    const auto app = [](const std::string& id, const std::string& path) {
        mvengine::InstalledAppRow made;
        made.id = id;
        made.displayPath = path;
        return made;
    };
    // The inventory has no byte total to follow here, so only the rows and `matched` are checked.
    mvengine::InstalledAppsResult installed;
    installed.apps = {app("editor", "/home/a/Movies/Editor.app"), app("viewer", "/Applications/Viewer.app")};
    installed.matched = 2;
    const Filtered<mvengine::InstalledAppsResult> inventory = withoutExcluded(installed, movies);
    EXPECT_EQ(inventory.hidden, Ids{"editor"});
    EXPECT_EQ(inventory.result.matched, 1u);
}

// --- a model keeps its result as found ---

TEST(SectionExclusionsTest, AModelShowsItsResultThroughTheFilterAndAgainWithoutIt) {
    LiveLargeModel model(std::make_shared<ManualScheduler>());
    // The result is set directly, so no engine call is made and the clock never has to move.
    model.setPhase(LiveLargeModel::Phases::Ready{QStringLiteral("s"), largeResult()});
    model.setSelected({"film", "album"}, true);

    // Applied to a result that is already shown: the rows are filtered and the selection is
    // narrowed to those still visible.
    model.setExclusions(movies);
    EXPECT_EQ(model.items().size(), 1u);
    EXPECT_EQ(model.selection(), Ids{"album"}) << "a hidden row leaves the selection";
    // "film" still exists in the result the model keeps, so selecting must go by the rows shown
    // and not by the ones kept.
    model.toggle("film");
    EXPECT_EQ(model.selection(), Ids{"album"}) << "a hidden row cannot be selected";

    // A result given while the filter stands is filtered too.
    model.setPhase(LiveLargeModel::Phases::Ready{QStringLiteral("s"), largeResult()});
    EXPECT_EQ(model.items().size(), 1u);

    model.setExclusions(ExclusionFilter());
    // Equal in counts as well as rows: `matched` is 5 again, which shows that the filtered copy
    // did not replace the result as found.
    EXPECT_EQ(model.phase(), LiveLargeModel::Phase(LiveLargeModel::Phases::Ready{QStringLiteral("s"), largeResult()}));
    EXPECT_EQ(model.selection(), Ids{"album"}) << "undo shows the rows, it does not select them";

    // What was moved stays gone whatever the filter.
    model.setExclusions(movies);
    // Removed while the filter stands, and it must go from the kept result too; otherwise lifting
    // the filter would bring "album" back.
    model.removeMoved({"album"});
    model.setExclusions(ExclusionFilter());
    ASSERT_EQ(model.items().size(), 1u);
    EXPECT_EQ(model.items().front().selectionId, "film");
}

TEST(SectionExclusionsTest, HiddenCopiesLeaveTheSelectionAndACopyLeftAsKeeperIsDeselected) {
    LiveDuplicatesModel model(std::make_shared<ManualScheduler>());
    mvengine::DuplicatesResult result = duplicatesResult();
    // The suggested keeper lies in the exclusion: the first copy left keeps.
    result.groups.push_back(group("keeper", {copy("k1", {"/home/a/Movies/k.bin"}, true),
                                             copy("k2", {"/home/a/k.bin"}), copy("k3", {"/home/a/k2.bin"})}));
    model.setPhase(LiveDuplicatesModel::Phases::Ready{QStringLiteral("s"), result});
    model.selectExtraCopies({});
    // Every copy except the suggested keepers p1, t1, l1, a1 and k1.
    EXPECT_EQ(model.selection(), (Ids{"p2", "t2", "t3", "l2", "l3", "a2", "k2", "k3"}));

    model.setExclusions(movies);
    // "t3" and "l2" are hidden, "p2" goes with its group, and "k2" is dropped because it has
    // become the copy to keep. Left selected, it would be removed together with "k3", and no
    // visible copy of that group would remain.
    EXPECT_EQ(model.selection(), (Ids{"t2", "l3", "a2", "k3"}));
    EXPECT_EQ(model.keeperID("keeper"), "k2");
    EXPECT_FALSE(model.isRemovable("p2")) << "gone with its group";
    // Collected in a set, so the comparison does not depend on the order of the candidates.
    std::set<std::string> reviewed;
    for (const mvengine::CleanupCandidate& candidate : model.nextReviewCandidates({}))
        reviewed.insert(candidate.itemId);
    // What goes to review must match the narrowed selection, with neither hidden copies nor the
    // new keeper in it.
    EXPECT_EQ(reviewed, (Ids{"t2", "l3", "a2", "k3"}));

    // Undo shows every group again; the selection stays as it was left.
    model.setExclusions(ExclusionFilter());
    EXPECT_EQ(model.phase(), LiveDuplicatesModel::Phase(LiveDuplicatesModel::Phases::Ready{QStringLiteral("s"), result}));
    // "k2" was keeper only because "k1" was hidden, so the suggested keeper returns with its row.
    EXPECT_EQ(model.keeperID("keeper"), "k1");
    // "k2" is an extra copy again but is not selected again, since lifting a filter does not add
    // to what will be removed.
    EXPECT_EQ(model.selection(), (Ids{"t2", "l3", "a2", "k3"}));
}

}  // namespace
}  // namespace mvcore
