// The duplicate finder over a live fixture tree: which files are grouped
// and after which pass, hard links and links outside the roots, the keeper
// and group orders, clones through a fake clone-id source, files changed
// between walk and hash, stopping, and the runner and fingerprint jobs it
// hashes with.
#include "search/duplicates.h"
#include "search/duplicates_bridge.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <tuple>

#include "platform/fault_injection.h"
#include "platform/whole_path_open.h"
#include "platform/platform_test_support.h"

namespace mvengine::duplicates {
namespace {

using parallel::Fail;
using platform::testing::TempDir;

// Bytes repeat with period 61: index 0 gives the seed, index 1 seed + 7, and index 9 seed + 2,
// since 63 % 61 = 2. The same seed and size therefore give equal files, a shorter file is a prefix
// of a longer one, and two different seeds differ at every index. Tests rely on this to make twins
// and near twins without storing contents.
std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>(seed + static_cast<char>((index * 7) % 61));
    }
    return bytes;
}

// Sets access and modification time to the same instant, on the link itself if the path is one. It
// throws on failure, because a test that went on with the time of writing would check an order it
// had not set up.
void set_mtime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat failed: " + path);
    }
}

// Acts on the first read of a pass, from whichever thread makes it.
class ActOnRead final : public Observer {
public:
    explicit ActOnRead(std::function<void()> action) : action_(std::move(action)) {}
    void chunk_read(std::uint64_t) override {
        // The exchange returns the old value, so one caller alone sees false and runs the action
        // even when several workers report reads together. The action runs inside that worker's
        // read callback, so the search is still under way while it changes files or raises the
        // stop flag.
        if (!done_.exchange(true)) action_();
    }
    void dir_visited() override { ++directories; }
    std::atomic<int> directories{0};

private:
    std::function<void()> action_;
    std::atomic<bool> done_{false};
};

// Clone ids by path, as a file system with clones would give them.
class FakeCloneIds final : public CloneIds {
public:
    // There is no lock around this map while the search may look paths up from its own threads, so
    // a test fills or changes it between searches and not during one.
    std::map<std::string, std::uint64_t> ids;
    std::optional<std::uint64_t> clone_id(const std::string& path) const override {
        const auto found = ids.find(path);
        // A path without an entry reports no clone id, which is how a test leaves one copy out of
        // the sharing.
        if (found == ids.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::uint64_t> clone_id_for_file(int) const override { return std::nullopt; }
};

// A fixture tree: a root to search and a home beside it.
struct Tree {
    // Declared first, so the folder is made before the paths below are derived from it and is
    // destroyed after the other members.
    TempDir temp;
    std::string root;
    std::string home;
    Config config;
    std::atomic<bool> cancel{false};
    NoCloneIds noClones;

    Tree() {
        temp.folder("home");
        temp.folder("data");
        root = temp / "data";
        home = temp / "home";
        // Two workers by default, so the ordinary tests already run with hashing spread over
        // threads; tests that depend on the order of reads set one.
        config.workers = 2;
    }

    // Returns the absolute path in the form the report uses, root, slash, relative name, so that
    // results can be compared as strings. Tests with nested names make the folders first through
    // temp.folder.
    std::string write(const std::string& relative, const std::string& contents) {
        temp.file("data/" + relative, contents);
        return root + "/" + relative;
    }

    Report find(Observer& observer, const CloneIds& clones, std::vector<std::string> roots = {}) {
        // An empty list stands for the fixture's own root, so most tests need not name it.
        if (roots.empty()) roots.push_back(root);
        auto found = find_excluding(roots, home, config, nullptr, cancel, clones, observer);
        // A cancelled search yields no report. Throwing here fails the test at once instead of
        // letting it read an absent value; the test that expects a cancellation calls
        // find_excluding itself.
        if (!found) throw std::runtime_error("the search was cancelled");
        return std::move(*found);
    }
    Report find() {
        NoObserver observer;
        return find(observer, noClones);
    }
};

// Inheriting from Tree gives each test its own folders, settings and cancel flag, and lets the
// test bodies call write and find without a prefix.
class FinderTest : public ::testing::Test, public Tree {};

TEST_F(FinderTest, SmallTwinsAreFinalAfterTheFirstPass) {
    write("a.bin", pattern(5000, 'a'));
    write("b.bin", pattern(5000, 'a'));
    const Report report = find();
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.bytes_read, 10'000u) << "two head-and-tail reads of 4096 and 904 bytes, nothing more";
    EXPECT_EQ(report.groups[0].copies.size(), 2u);
    // At 5000 bytes head and tail together cover the file, so the first pass already has the
    // digest of the whole contents. The group id is the first 16 bytes of that digest, printed as
    // 32 hex digits.
    EXPECT_EQ(report.groups[0].id, hex(std::span(blake3_hash::digest(pattern(5000, 'a')).data(), 16)));
    EXPECT_EQ(report.examined, 2u);
    EXPECT_TRUE(report.complete);
}

TEST_F(FinderTest, GroupsWhatMatchesAndNothingElse) {
    struct Case {
        const char* name;
        // Receives the fresh tree of its case, so a setting such as min_size changed by one case
        // does not reach the next.
        std::function<void(Tree&)> build;
        std::size_t groups;
        std::size_t copies;  // of the first group
    };
    std::string middleChanged = pattern(300'000, 'm');
    // Position 150,001 lies far from the first and last 4096 bytes, so the head and tail of the
    // two files are equal and a later pass has to tell them apart. Adding one guarantees a
    // different byte whatever the pattern holds there.
    middleChanged[150'001] = static_cast<char>(middleChanged[150'001] + 1);
    const std::vector<Case> cases = {
        {"large twins", [](Tree& t) {
             // Too large for head and tail to cover, so these twins have to agree in the later
             // passes too before they form a group.
             t.write("x", pattern(300'000, 'm'));
             t.write("y", pattern(300'000, 'm'));
         }, 1, 2},
        {"one middle byte differs", [&](Tree& t) {
             t.write("x", pattern(300'000, 'm'));
             t.write("y", middleChanged);
         }, 0, 0},
        {"empty twins", [](Tree& t) {
             // Lowering the minimum to zero lets empty files past the size limit, so the missing
             // group shows that empty files are left out in their own right.
             t.config.min_size = 0;
             t.write("x", "");
             t.write("y", "");
         }, 0, 0},
        {"below the minimum size", [](Tree& t) {
             // The limit is one byte above the file size, which makes 100 bytes the largest size
             // it must turn away.
             t.config.min_size = 101;
             t.write("x", pattern(100, 'q'));
             t.write("y", pattern(100, 'q'));
         }, 0, 0},
        {"same head and tail, different sizes", [](Tree& t) {
             // The first file is a prefix of the second, and one extra byte is enough to keep them
             // apart.
             t.write("x", pattern(9000, 'q'));
             t.write("y", pattern(9001, 'q'));
         }, 0, 0},
        {"hard links alone", [](Tree& t) {
             // Two names of one inode are a single copy, and a group needs two copies; removing
             // one of the names would free nothing.
             const std::string x = t.write("x", pattern(7000, 'h'));
             ASSERT_EQ(::link(x.c_str(), (t.root + "/y").c_str()), 0);
         }, 0, 0},
        {"three copies in nested folders", [](Tree& t) {
             // The outer folder has to exist before the inner one is made in it, and both before
             // the files are written.
             t.temp.folder("data/one");
             t.temp.folder("data/one/two");
             t.write("x", pattern(20'000, 'n'));
             t.write("one/x", pattern(20'000, 'n'));
             t.write("one/two/x", pattern(20'000, 'n'));
         }, 1, 3},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case gets a tree of its own; the fixture's tree stays empty here. Files left from
        // an earlier case would otherwise match those of the next, since several cases share a
        // seed.
        Tree fresh;
        each.build(fresh);
        const Report report = fresh.find();
        ASSERT_EQ(report.groups.size(), each.groups);
        // The first group is looked at only where the case expects one, as indexing an empty list
        // would be undefined.
        if (each.groups != 0) {
            EXPECT_EQ(report.groups[0].copies.size(), each.copies);
        }
        EXPECT_TRUE(report.complete);
    }
}

TEST_F(FinderTest, LargeFilesAreSampledBeforeTheyAreReadWhole) {
    // 300,000 bytes: 8192 for head and tail, 16 windows of 4096, then the
    // whole file, for each of the two.
    write("x", pattern(300'000, 'm'));
    write("y", pattern(300'000, 'm'));
    // That is 8192 + 65,536 + 300,000 = 373,728 bytes for a file and 747,456 for the pair. The
    // full pass counts the head, tail and windows again, so earlier reads are not subtracted from
    // the total.
    EXPECT_EQ(find().bytes_read, 2 * (8192u + 16 * 4096u + 300'000u));
}

TEST_F(FinderTest, AHardLinkedTwinIsOneCopyWithBothNames) {
    const std::string a = write("a", pattern(6000, 'l'));
    // From here "a" and "c" are one inode, so the time set on "a" below holds for "c" as well.
    ASSERT_EQ(::link(a.c_str(), (root + "/c").c_str()), 0);
    const std::string b = write("b", pattern(6000, 'l'));
    // The unlinked file is made the older one, so it is the keeper and the linked inode becomes
    // the redundant copy whose size is counted.
    set_mtime(b, 1000, 0);
    set_mtime(a, 2000, 0);
    const Report report = find();
    ASSERT_EQ(report.groups.size(), 1u);
    const Group& group = report.groups[0];
    ASSERT_EQ(group.copies.size(), 2u);
    EXPECT_EQ(group.copies[0].names, std::vector<std::string>{b});
    EXPECT_EQ(group.copies[1].names, (std::vector<std::string>{a, root + "/c"}));
    // The inode has two links and the walk found two names for it, so no link is left that could
    // lie outside the roots.
    EXPECT_EQ(group.copies[1].link_count, 2u);
    EXPECT_FALSE(group.copies[1].has_links_outside_scan);
    // The redundant inode is counted once although it has two names, because both names hold the
    // same blocks.
    EXPECT_EQ(group.redundant_allocated_bytes, platform::testing::allocated_of(a));
    EXPECT_EQ(report.bytes_read, 2 * 6000u) << "the linked inode is read once";
}

TEST_F(FinderTest, ACopyWithLinksOutsideTheRootsAddsNothing) {
    // This folder lies beside "data", so the walk of the root does not meet the second name of the
    // linked file.
    temp.folder("elsewhere");
    const std::string keeper = write("a", pattern(6000, 'o'));
    const std::string linked = write("b", pattern(6000, 'o'));
    ASSERT_EQ(::link(linked.c_str(), (temp / "elsewhere/b").c_str()), 0);
    // The linked file has to be the younger one. As the keeper it would not be a candidate for
    // reclaiming, and the zero below would prove nothing about outside links.
    set_mtime(keeper, 1000, 0);
    set_mtime(linked, 2000, 0);
    const Report report = find();
    ASSERT_EQ(report.groups.size(), 1u);
    // The inode has two links but the walk saw one name. Removing that name leaves the blocks in
    // use through the other, so the copy counts zero bytes. The search is still complete, since an
    // outside link is a fact about the file and not a gap in the walk.
    EXPECT_TRUE(report.groups[0].copies[1].has_links_outside_scan);
    EXPECT_EQ(report.groups[0].copies[1].names, std::vector<std::string>{linked});
    EXPECT_EQ(report.groups[0].redundant_allocated_bytes, 0u);
    EXPECT_TRUE(report.complete);
}

TEST_F(FinderTest, TheKeeperIsTheOldestBySecondsThenNanosecondsThenPath) {
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, std::int64_t, long>> files;  // name, seconds, nanoseconds
        std::vector<std::string> order;
    };
    // In the first case "b" has the most nanoseconds and still comes first, so seconds are
    // compared before them. In the last case the times are equal and the files are written in the
    // order "b", "a b", "a", so neither creation order nor time can explain the expected result.
    const std::vector<Case> cases = {
        {"seconds", {{"a", 300, 0}, {"b", 100, 900}, {"c", 200, 0}}, {"b", "c", "a"}},
        {"nanoseconds", {{"a", 100, 7}, {"b", 100, 3}, {"c", 100, 5}}, {"b", "c", "a"}},
        {"path", {{"b", 100, 1}, {"a b", 100, 1}, {"a", 100, 1}}, {"a", "a b", "b"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Tree fresh;
        for (const auto& [name, seconds, nanoseconds] : each.files) {
            // The time is set after the write, because writing a file moves its modification time
            // to the present.
            set_mtime(fresh.write(name, pattern(3000, 'k')), seconds, nanoseconds);
        }
        const Report report = fresh.find();
        ASSERT_EQ(report.groups.size(), 1u);
        std::vector<std::string> order;
        // Drops the root and the slash after it, so that the order can be compared with the short
        // names in the table.
        for (const FileCopy& copy : report.groups[0].copies) order.push_back(copy.names[0].substr(fresh.root.size() + 1));
        EXPECT_EQ(order, each.order);
        // The copies come fully sorted and the keeper is the first of them; the flag marks that
        // one and no other.
        EXPECT_TRUE(report.groups[0].copies[0].kept);
        EXPECT_FALSE(report.groups[0].copies[1].kept);
        EXPECT_FALSE(report.groups[0].copies[2].kept);
    }
}

TEST(CompareComponents, TheSeparatorSortsBeforeEveryByte) {
    // A space is byte 0x20 and the slash 0x2F, so a plain string comparison would put "/r/a b/x"
    // before "/r/a/x". Comparing component by component sets "a" against "a b", and the shorter
    // one comes first.
    EXPECT_TRUE(compare_paths("/r/a/x", "/r/a b/x") < 0) << "byte order would put \"a b\" first";
    EXPECT_TRUE(compare_paths("/r/a", "/r/a/x") < 0);
    EXPECT_TRUE(compare_paths("/r/a/x", "/r/ab") < 0);
    EXPECT_TRUE(compare_paths("/r/a", "/r/a") == 0);
}

TEST_F(FinderTest, GroupsAreMostReclaimableFirstAndTiesGoByIdAscending) {
    // Eight files of one size in four pairs. The seed makes the contents of the pairs differ, so
    // they share a size but form four groups with the same space to reclaim.
    for (char seed : {'a', 'b', 'c', 'd'}) {
        write(std::string("x") + seed, pattern(4000, seed));
        write(std::string("y") + seed, pattern(4000, seed));
    }
    // A fifth pair, ten times larger, is written last, so its place at the front comes from the
    // sort and not from the order of creation.
    write("big1", pattern(40'000, 'e'));
    write("big2", pattern(40'000, 'e'));
    const Report report = find();
    ASSERT_EQ(report.groups.size(), 5u);
    EXPECT_EQ(report.groups[0].copies[0].identity.size, 40'000u);
    // Group 0 is the large pair, so the ties are groups 1 to 4 and the first comparison is of 2
    // with 1. The assertion on the sizes comes first, because the order of ids says something only
    // among groups that really tie.
    for (std::size_t index = 2; index < report.groups.size(); ++index) {
        ASSERT_EQ(report.groups[index].redundant_allocated_bytes, report.groups[1].redundant_allocated_bytes);
        EXPECT_LT(report.groups[index - 1].id, report.groups[index].id);
    }
}

TEST_F(FinderTest, OneWorkerAndFourWorkersAgree) {
    for (int index = 0; index < 12; ++index) {
        // Seed and size both follow index % 5. Twelve files therefore make five groups: three
        // copies each for remainders 0 and 1 (for instance 0, 5 and 10) and two each for 2, 3 and
        // 4. Sizes run from 3000 to 403,000 bytes, so both small and sampled files take part.
        const char seed = static_cast<char>('a' + index % 5);
        write("f" + std::to_string(index), pattern(static_cast<std::size_t>(3000 + (index % 5) * 100'000), seed));
    }
    config.workers = 1;
    const Report one = find();
    config.workers = 4;
    const Report four = find();
    // Whole groups are compared, with their order, copies and ids, so a result that depended on
    // which thread finished first would show here. Equal byte totals show that no file is read
    // twice or skipped when work is shared out.
    EXPECT_EQ(one.groups, four.groups);
    EXPECT_EQ(one.bytes_read, four.bytes_read);
    EXPECT_EQ(one.groups.size(), 5u);
}

TEST_F(FinderTest, ClonesOfTheKeeperShareItsDataAndClonesOfEachOtherCountOnce) {
    // Three identical copies: the oldest stands alone, the other two are
    // clones of each other.
    const std::string oldest = write("a", pattern(5000, 'c'));
    const std::string cloneOne = write("b", pattern(5000, 'c'));
    const std::string cloneTwo = write("c", pattern(5000, 'c'));
    set_mtime(oldest, 100, 0);
    set_mtime(cloneOne, 200, 0);
    set_mtime(cloneTwo, 300, 0);
    FakeCloneIds clones;
    // The oldest file has no entry, so it shares with nobody. The two redundant copies carry the
    // same id, and freeing both gives back one set of blocks, hence a single file's allocation is
    // expected below.
    clones.ids = {{cloneOne, 7}, {cloneTwo, 7}};
    NoObserver observer;
    Report report = find(observer, clones);
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].redundant_allocated_bytes, platform::testing::allocated_of(cloneOne));
    EXPECT_FALSE(report.groups[0].copies[1].shares_data_with_kept);

    // Now the keeper is a clone of one of them.
    clones.ids[oldest] = 7;
    // Now "a" and "b" share id 7 and "c" stands alone with 8. Removing "b" frees nothing, because
    // the keeper still holds its blocks, so the allocation of "c" is the whole sum.
    clones.ids[cloneTwo] = 8;
    report = find(observer, clones);
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_TRUE(report.groups[0].copies[1].shares_data_with_kept);
    EXPECT_FALSE(report.groups[0].copies[2].shares_data_with_kept);
    EXPECT_EQ(report.groups[0].redundant_allocated_bytes, platform::testing::allocated_of(cloneTwo));
}

TEST_F(FinderTest, AFileRewrittenBetweenWalkAndHashLeavesItsGroup) {
    const std::string a = write("a", pattern(5000, 'r'));
    const std::string b = write("b", pattern(5000, 'r'));
    const std::string c = write("c", pattern(5000, 'r'));
    // An old, equal time does two things. The rewrite below gets the present time and is sure to
    // differ from 1000, and the remaining copies tie, so "a" comes before "b" by path.
    for (const std::string& path : {a, b, c}) set_mtime(path, 1000, 0);
    // One worker makes the reads follow one another, so the rewrite cannot race with a second
    // thread reading another file.
    config.workers = 1;
    // The new contents are the same bytes, so the digest would still match. What gives the file
    // away is its status, which no longer agrees with what the walk recorded.
    ActOnRead rewrite([&] { temp.file("data/c", pattern(5000, 'r')); });
    const Report report = find(rewrite, noClones);
    EXPECT_EQ(report.changed_during_scan, 1u);
    // A file dropped because it changed leaves the report incomplete, even though the two
    // unchanged copies still form a group.
    EXPECT_FALSE(report.complete);
    ASSERT_EQ(report.groups.size(), 1u);
    ASSERT_EQ(report.groups[0].copies.size(), 2u);
    EXPECT_EQ(report.groups[0].copies[0].names[0], a);
    EXPECT_EQ(report.groups[0].copies[1].names[0], b);
}

// The walk examines every name; the protection check of the names that share
// a size takes the walk's status in the folder the walk listed instead of
// examining each name once more.
TEST_F(FinderTest, EachCandidateNameIsExaminedOnce) {
    temp.folder("data/deep");
    temp.folder("data/deep/er");
    write("deep/er/one", pattern(5000, 'e'));
    write("deep/er/two", pattern(5000, 'e'));
    write("deep/three", pattern(5000, 'e'));
    class Examined final : public platform::FaultInjector {
    public:
        int before_call(const platform::CallSite& site) override {
            if (site.call == platform::SystemCall::Status) {
                // Status calls can come from several workers at once, so the map is updated under
                // a lock.
                std::lock_guard lock(mutex);
                ++byName[std::string(site.name)];
            }
            // Zero lets the real call go ahead; this injector counts and causes no fault.
            return 0;
        }
        std::mutex mutex;
        std::map<std::string, int> byName;
    } examined;
    Report report;
    {
        // Installed for the length of the search alone. When the block ends the workers are done
        // and the injector is out, so the counts can be read below without the lock.
        const platform::ScopedFaultInjector installed(examined);
        report = find();
    }
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].copies.size(), 3u);
    for (const char* name : {"one", "two", "three"}) {
        SCOPED_TRACE(name);
        // Looking up a name that was not seen gives 0, so a name missed by the walk fails here as
        // surely as one examined twice.
        EXPECT_EQ(examined.byName[name], 1);
    }
}

TEST_F(FinderTest, StoppingDuringAPassEndsTheSearchWithoutAReport) {
    for (int index = 0; index < 6; ++index) write("f" + std::to_string(index), pattern(300'000, 's'));
    // The flag goes up inside the first read, with most of the six files still unread, so the
    // search has to notice it in the middle of a pass.
    ActOnRead stop([&] { cancel.store(true); });
    auto found = find_excluding(std::vector<std::string>{root}, home, config, nullptr, cancel, noClones, stop);
    EXPECT_FALSE(found.has_value());
    EXPECT_EQ(DupError::text, "duplicate detection was cancelled");
}

TEST_F(FinderTest, RootsProtectedPlacesExclusionsAndOverCapAreCounted) {
    temp.folder("data/skip");
    temp.folder("home/.ssh");
    write("a", pattern(3000, 'p'));
    write("b", pattern(3000, 'p'));
    write("skip/c", pattern(3000, 'p'));
    temp.file("home/.ssh/d", pattern(3000, 'p'));
    temp.file("home/e", pattern(3000, 'p'));
    const std::string skipped = root + "/skip";
    // Matches the folder's own path and nothing below it. "skip/c" stays out because an excluded
    // folder is not entered, not because its path is tested.
    const Excluded excluded = [&](std::string_view path) { return path == skipped; };
    NoObserver observer;
    // Four roots for four outcomes: a normal one, its repetition, one that does not exist and
    // counts as unreadable, and the home folder, which holds both an ordinary file and a protected
    // place.
    const std::vector<std::string> roots = {root, root, temp / "missing", home};
    auto found = find_excluding(roots, home, config, excluded, cancel, noClones, observer);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->unreadable_roots, 1u);
    EXPECT_EQ(found->skipped_protected, 1u) << "\"~/.ssh\" is not entered";
    EXPECT_EQ(found->examined, 3u) << "a, b and \"~/e\"; the root given twice is walked once";
    ASSERT_EQ(found->groups.size(), 1u);
    // The copies are "a", "b" and "e", which shows that files under different roots are grouped
    // together. "c" and "d" have the same contents and would make five if they were reached.
    EXPECT_EQ(found->groups[0].copies.size(), 3u);
    EXPECT_FALSE(found->complete);

    // Exactly as many files as the cap allows, "a" and "b", so nothing is left out; the limit
    // itself is still within bounds.
    config.cap = 2;
    found = find_excluding(std::vector<std::string>{root}, home, config, excluded, cancel, noClones, observer);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->omitted_over_cap, 0u);
    config.cap = 1;
    found = find_excluding(std::vector<std::string>{root}, home, config, excluded, cancel, noClones, observer);
    ASSERT_TRUE(found.has_value());
    // With room for one file the second is counted as omitted. The one that remains has no twin to
    // be grouped with, and the report is marked incomplete so that the empty result is not taken
    // for "no duplicates".
    EXPECT_EQ(found->omitted_over_cap, 1u);
    EXPECT_TRUE(found->groups.empty());
    EXPECT_FALSE(found->complete);
}

// ---------------------------------------------------------------------------
// The runner

TEST(Parallel, ResultsComeBackInItemOrderWithAnyNumberOfWorkers) {
    std::vector<int> items(50);
    for (int index = 0; index < 50; ++index) items[index] = index;
    for (std::size_t workers : {1u, 3u, 4u}) {
        std::atomic<bool> stop{false};
        std::set<std::thread::id> threads;
        std::mutex threadsMutex;
        auto slots = parallel::parallel<int, int>(std::span<const int>(items), workers, stop, [&](int item) {
            // The set is shared by the workers, so the job body holds the lock while it inserts
            // its thread id.
            std::lock_guard lock(threadsMutex);
            threads.insert(std::this_thread::get_id());
            return item * 2;
        });
        ASSERT_EQ(slots.size(), items.size());
        // A slot is an optional, and an empty one is unequal to any number, so this also proves
        // that each item was run.
        for (int index = 0; index < 50; ++index) EXPECT_EQ(slots[index], index * 2);
        // A single worker runs on the calling thread and starts none. With more, the work is done
        // on spawned threads alone and the caller takes no item.
        if (workers == 1) {
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        } else {
            EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
        }
    }
}

TEST(Parallel, AStopLeavesTheItemsNotTakenEmpty) {
    const std::vector<int> items = {0, 1, 2, 3, 4};
    std::atomic<bool> stop{false};
    auto slots = parallel::parallel<int, int>(std::span<const int>(items), 1, stop, [&](int item) {
        // The flag goes up while item 1 is being worked on. That item still finishes and keeps its
        // result; the flag is looked at before the next one is taken, so items 2 to 4 stay empty.
        if (item == 1) stop.store(true);
        return item;
    });
    EXPECT_EQ(slots, (std::vector<std::optional<int>>{0, 1, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(Parallel, AFaultingJobOrAThreadThatCannotStartIsRethrownOnceEveryThreadEnded) {
    const std::vector<int> items(40, 0);
    std::atomic<int> running{0};
    std::atomic<bool> stop{false};
    const auto faulting = [&](int) -> int {
        ++running;
        throw std::runtime_error("job fault");
    };
    // Each of the four workers can start one item at most, because its first job throws. The bound
    // holds even if all four had taken an item before the first fault was noticed.
    EXPECT_THROW((parallel::parallel<int, int>(std::span<const int>(items), 4, stop, faulting)), std::runtime_error);
    EXPECT_LE(running.load(), 4) << "the first fault stops the other workers taking items";

    // The fault above may have left the shared flag raised, and the next run has to begin with it
    // down.
    stop.store(false);
    int started = 0;
    std::atomic<int> ended{0};
    const parallel::Spawner failsSecond = [&](std::function<void()> body) {
        // The same exception type std::thread throws when the system has no thread to give. The
        // first call succeeds, so one thread is already running when the second fails.
        if (++started == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        // The counter goes up after the body has returned. Reading 1 once the exception has
        // arrived therefore means the runner waited for its thread; an unjoined std::thread would
        // also end the program when destroyed.
        return std::thread([body = std::move(body), &ended] {
            body();
            ++ended;
        });
    };
    EXPECT_THROW((parallel::parallel<int, int>(std::span<const int>(items), 4, stop, [](int) { return 0; },
                                                failsSecond)),
                 std::system_error);
    EXPECT_EQ(ended.load(), 1) << "the one thread that started was joined";
}

// ---------------------------------------------------------------------------
// The jobs

class JobsTest : public ::testing::Test {
protected:
    TempDir temp;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> bytes{0};

    // Keeps the size of each read in order. It needs no lock, as these tests call the jobs
    // directly on their own thread.
    class Reads final : public Observer {
    public:
        std::vector<std::uint64_t> sizes;
        void chunk_read(std::uint64_t size) override { sizes.push_back(size); }
        void dir_visited() override {}
    } reads;

    // Atomics cannot be copied, so the context refers to the members above; they are declared
    // before it and outlive it.
    parallel::ReadContext context{.stop = stop, .observer = reads, .bytes_read = bytes};

    // Takes the snapshot a walk would hand to a job: the path together with device, inode, time to
    // the nanosecond and size. Tests call it before they alter the file, so the job has an earlier
    // state to compare with. lstat does not follow a link in the last component, but links in the
    // folders before it are followed.
    parallel::HashItem item(const std::string& name) const {
        struct stat status {};
        if (::lstat((temp / name).c_str(), &status) != 0) throw std::runtime_error("lstat");
        return parallel::HashItem{.path = temp / name,
                                  .identity = Identity{.device = status.st_dev,
                                                       .inode = status.st_ino,
                                                       .mtime_secs = status.st_mtim.tv_sec,
                                                       .mtime_nanos = status.st_mtim.tv_nsec,
                                                       .size = static_cast<std::uint64_t>(status.st_size)}};
    }
};

TEST_F(JobsTest, HeadAndTailReadsAndWhetherTheyCoverTheFile) {
    struct Case {
        std::size_t size;
        std::vector<std::uint64_t> reads;
        bool whole;
    };
    // A tail that starts where the head ends is read with it, at once.
    for (const Case& each : std::vector<Case>{{4096, {4096}, true},
                                              {6000, {6000}, true},
                                              {8192, {8192}, true},
                                              {8193, {4096, 4096}, false}}) {
        SCOPED_TRACE(each.size);
        // The list is kept by the fixture, so the reads of the previous size have to go before the
        // next is measured.
        reads.sizes.clear();
        temp.file("f", pattern(each.size, 'j'));
        const auto result = parallel::head_tail_job(item("f"), 4096, context);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(reads.sizes, each.reads);
        EXPECT_EQ(result->whole, each.whole);
        // Only a result that covers the file can equal the digest of its full contents, so the
        // partial case is not compared.
        if (each.whole) {
            EXPECT_EQ(result->fingerprint, blake3_hash::digest(pattern(each.size, 'j')));
        }
    }
}

TEST_F(JobsTest, AWorkersOpenerOpensEachFileInItsOwnFolderAndFollowsNoLink) {
    temp.folder("a");
    temp.folder("b");
    temp.file("a/f", pattern(5000, 'a'));
    temp.file("b/f", pattern(5000, 'b'));
    temp.link("a", "c");
    // One opener serves the whole loop and the link check after it, since the point is what it
    // carries over from one file to the next.
    parallel::FolderOpener opener;
    // The folder changes between files, and back: each file is its own.
    for (const char* name : {"a/f", "b/f", "b/f", "a/f"}) {
        SCOPED_TRACE(name);
        const auto result = parallel::head_tail_job(item(name), 4096, context, &opener);
        ASSERT_TRUE(result.has_value());
        // The first letter of the name is both the folder and the seed. A file opened in the
        // folder of the previous item would exist, because both are called "f", but would give the
        // other digest.
        EXPECT_EQ(result->fingerprint, blake3_hash::digest(pattern(5000, name[0])));
    }
    // A link on the way is refused as the opener-less open refuses it.
    const parallel::HashItem linked = item("c/f");
    // The snapshot itself succeeds, as lstat passes through the folder link and describes "a/f".
    // The refusal therefore comes from opening the path, first without an opener and then with the
    // one used above.
    const auto plain = parallel::head_tail_job(linked, 4096, context);
    ASSERT_FALSE(plain.has_value());
    const auto held = parallel::head_tail_job(linked, 4096, context, &opener);
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(held.error(), plain.error());
}

// Files in folders far apart, opened through one worker's opener: one open
// per file, wherever it lies, and one status query of the open file before
// and one after its reads.
TEST_F(JobsTest, AWorkersOpenerOpensEachFileInOneCallAndProvesItBeforeAndAfter) {
    temp.folder("a");
    temp.folder("a/b");
    temp.folder("a/b/c");
    temp.folder("x");
    temp.folder("x/y");
    temp.file("a/b/c/f", pattern(9000, 'a'));
    temp.file("x/y/g", pattern(9000, 'x'));
    // Opens one of the files to learn whether the kernel supports this kind of open at all.
    // Without it the opener has to go another way and the counts below would not hold, so the test
    // is skipped, not failed.
    if (auto probe = platform::open_read_no_links(temp / "a/b/c/f");
        !probe && probe.error().kind() == platform::PlatformErrorKind::Unsupported) {
        GTEST_SKIP() << "the kernel does not resolve a whole path without links";
    }
    // The third item returns to the first folder, so the count also covers going back to a place
    // already visited. The snapshots are taken before counting begins.
    const std::vector<parallel::HashItem> items = {item("a/b/c/f"), item("x/y/g"), item("a/b/c/f")};
    parallel::FolderOpener opener;
    // No rule is set on it, so it lets the calls through and just counts them.
    platform::FaultRules counted;
    {
        const platform::ScopedFaultInjector installed(counted);
        for (const parallel::HashItem& each : items) {
            ASSERT_TRUE(parallel::head_tail_job(each, 4096, context, &opener).has_value());
        }
    }
    EXPECT_EQ(counted.calls(platform::SystemCall::Open), items.size());
    EXPECT_EQ(counted.calls(platform::SystemCall::Status), 2 * items.size());
    // 9000 bytes exceed the 8192 that one read could cover, so each file needs two reads: six for
    // the three items.
    EXPECT_EQ(counted.calls(platform::SystemCall::Read), 2 * items.size()) << "a head and a tail each";
}

TEST_F(JobsTest, AFileThatIsNoLongerTheWalksIsChanged) {
    struct Case {
        const char* name;
        std::function<void(const parallel::HashItem&)> change;
    };
    const std::vector<Case> cases = {
        {"truncated", [&](const parallel::HashItem& it) { ASSERT_EQ(::truncate(it.path.c_str(), 10), 0); }},
        {"replaced by a link to a twin",
         [&](const parallel::HashItem& it) {
             temp.file("twin", pattern(9000, 'j'));
             ASSERT_EQ(::unlink(it.path.c_str()), 0);
             temp.link("twin", "f");
         }},
        {"nanoseconds only",
         [&](const parallel::HashItem& it) {
             // The seconds stay as they were and the nanoseconds go from 10 to 11, the smallest
             // change a time can show. The remainder keeps the value within the range utimensat
             // accepts.
             set_mtime(it.path, it.identity.mtime_secs, static_cast<long>(it.identity.mtime_nanos + 1) % 1'000'000'000);
         }},
        {"gone", [&](const parallel::HashItem& it) { ASSERT_EQ(::unlink(it.path.c_str()), 0); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ::unlink((temp / "twin").c_str());
        ::unlink((temp / "f").c_str());
        // Each case starts from a new file, after the leftovers of the previous one are removed;
        // the unlink results are ignored because the first round has nothing to remove.
        temp.file("f", pattern(9000, 'j'));
        set_mtime(temp / "f", 5000, 10);
        // Taken before the change, so the item describes a file that the path no longer leads to,
        // or leads to in another state.
        const parallel::HashItem walked = item("f");
        each.change(walked);
        // Every case ends as Changed, even the missing file and the link to equal contents, so the
        // caller has one reason to drop the file from its group. Both jobs are run because each
        // opens and checks the file for itself.
        EXPECT_EQ(parallel::head_tail_job(walked, 4096, context).error(), Fail::Changed);
        EXPECT_EQ(parallel::full_job(walked, 4096, context).error(), Fail::Changed);
    }
}

TEST_F(JobsTest, AFileThatGrowsDuringItsFullHashIsChanged) {
    temp.file("f", pattern(20'000, 'g'));
    const parallel::HashItem walked = item("f");
    class Grow final : public Observer {
    public:
        std::string path;
        void chunk_read(std::uint64_t) override {
            // Appending from inside the read callback changes size and modification time after the
            // job has opened and begun the file. A check made before reading could not see this;
            // the one after the reads has to.
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                (void)!::write(fd, "more", 4);
                ::close(fd);
            }
        }
        void dir_visited() override {}
    } grow;
    grow.path = walked.path;
    // A second context with the growing observer in place of the recording one; the stop flag and
    // the byte counter are the fixture's.
    parallel::ReadContext growing{.stop = stop, .observer = grow, .bytes_read = bytes};
    EXPECT_EQ(parallel::full_job(walked, 4096, growing).error(), Fail::Changed);
}

TEST_F(JobsTest, SamplesSpanTheMiddleAndAStopEndsAJobAtItsNextRead) {
    // The arguments are the window's index, the number of windows and the last possible start. The
    // first window begins at 0 and the last of sixteen at 1500, so the samples reach both ends; a
    // single window is placed in the middle, at 1500 / 2 = 750.
    EXPECT_EQ(parallel::window_start(0, 16, 1500), 0u);
    EXPECT_EQ(parallel::window_start(15, 16, 1500), 1500u);
    EXPECT_EQ(parallel::window_start(0, 1, 1500), 750u);
    temp.file("f", pattern(300'000, 'w'));
    ASSERT_TRUE(parallel::sample_job(item("f"), 4096, 16, context).has_value());
    // Sixteen full windows make 65,536 bytes, and the head and tail are not read again in this
    // job.
    EXPECT_EQ(reads.sizes, std::vector<std::uint64_t>(16, 4096));
    stop.store(true);
    // The file has not changed, so the error names the stop as the reason; a stopped job must not
    // be taken for a changed file.
    EXPECT_EQ(parallel::full_job(item("f"), 4096, context).error(), Fail::Stopped);
    EXPECT_EQ(parallel::head_tail_job(item("f"), 4096, context).error(), Fail::Stopped);
}

// ---------------------------------------------------------------------------
// The section

TEST(DuplicatesBridge, CopyIdsNameTheGroupAndTheInodeNeverThePath) {
    Tree tree;
    tree.temp.folder("data/skipped");
    // The byte 0xFF cannot occur in UTF-8. The name tests that such a file is still found and
    // grouped while its display form is repaired.
    const std::string odd = tree.write("odd-\xff.bin", pattern(3000, 'u'));
    tree.write("plain.bin", pattern(3000, 'u'));
    tree.write("skipped/third.bin", pattern(3000, 'u'));
    const std::vector<scan_scope::Exclusion> exclusions = {
        scan_scope::Exclusion::create(tree.root + "/skipped").value()};
    NoCloneIds clones;
    NoObserver observer;
    std::atomic<bool> stop{false};
    const auto outcome = duplicates_bridge::run(std::vector<std::string>{tree.root}, exclusions, tree.home, 1, 10, stop, clones, observer);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->result.examined, 2u) << "the excluded folder is not walked";
    ASSERT_EQ(outcome->result.groups.size(), 1u);
    const DuplicateSet& set = outcome->result.groups[0];
    ASSERT_EQ(set.copies.size(), 2u);

    struct stat status {};
    ASSERT_EQ(::lstat(odd.c_str(), &status), 0);
    // Rebuilds the copy id by hand: the group's id as text, then device and inode as eight bytes
    // each, lowest byte first. An inode of 258, for example, gives 02 01 and six zero bytes. The
    // id is the first 32 hex digits of the digest of all this, so the path has no part in it.
    std::string bytes = set.id;
    for (std::uint64_t value : {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)}) {
        for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<char>(value >> shift));
    }
    // The order of the copies depends on write times this test does not set, so the row is found
    // by its name and not by position.
    const auto row = std::find_if(set.copies.begin(), set.copies.end(), [](const DuplicateCopyRow& copy) {
        return copy.displayPaths[0].find("odd-") != std::string::npos;
    });
    ASSERT_NE(row, set.copies.end());
    EXPECT_EQ(row->id, blake3_hash::hex_digest(bytes).substr(0, 32));
    // The display path has the bytes EF BF BD, the UTF-8 form of the replacement character U+FFFD,
    // where the name has 0xFF. It can be shown but no longer opens the file.
    EXPECT_EQ(row->displayPaths, std::vector<std::string>{tree.root + "/odd-\xEF\xBF\xBD.bin"});
    ASSERT_EQ(outcome->offered.size(), 2u);
    // Offers are paired with the id of their row, so a choice made by id leads back to the real
    // path and the group.
    const auto offered = std::find_if(outcome->offered.begin(), outcome->offered.end(),
                                      [&](const auto& pair) { return pair.first == row->id; });
    ASSERT_NE(offered, outcome->offered.end());
    EXPECT_EQ(offered->second.path, odd) << "the offer keeps the name's own bytes";
    EXPECT_EQ(offered->second.duplicate->groupId, set.id);

    // With the flag already up before the call, the section answers with the engine's own
    // cancellation error and no partial result.
    stop.store(true);
    EXPECT_EQ(duplicates_bridge::run(std::vector<std::string>{tree.root}, exclusions, tree.home, 1, 10, stop, clones, observer).error(),
              EngineError::Cancelled);
}

}  // namespace
}  // namespace mvengine::duplicates

