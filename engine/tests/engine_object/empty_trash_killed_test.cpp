// Empty Trash killed at each of its steps: a child process runs a confirmed
// Empty Trash through the engine and is ended, as a kill would end it, just
// before one of its journal writes, flushes, renames or removals; then a new
// engine starts on the same home. Whatever the step, the Trash must hold
// neither a record without its item nor anything under a temporary name; an
// item that was being deleted and is still the confirmed object is gone; one
// swapped for another object under the temporary name is given back, with its
// name and record; and a later Empty Trash removes every own item that is
// left. The child is a fresh copy of the test program: its run starts threads,
// which a child forked after earlier tests started the engine's workers may
// not do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "cleanup/trash_bin_removal.h"
#include "cleanup/trash_location.h"
#include "cleanup/trash_test_support.h"
#include "engine_object/lib.h"
#include "fresh_process_test_support.h"
#include "platform/fault_injection.h"

namespace mvengine {
namespace {

using trash_testing::echo_of;
using trash_testing::exists_no_follow;
using trash_testing::TrashFixture;

// How the child ends: killed at its point, or at the end of a run that never
// reached it; anything else is a failure.
enum ChildEnd : int { Killed = 10, RanToItsEnd = 11, NoConfirmedPlan = 12, RunRefused = 13 };

// Ends the process just before the `at`th journal write, flush, rename or
// removal, counted from its installation on every thread.
class KillBefore final : public platform::FaultInjector {
public:
    explicit KillBefore(unsigned at) : at_(at) {}
    int before_call(const platform::CallSite& site) override {
        switch (site.call) {
            case platform::SystemCall::Write:
            case platform::SystemCall::Sync:
            case platform::SystemCall::Rename:
            case platform::SystemCall::Unlink:
                if (seen_.fetch_add(1) + 1 == at_) ::_exit(Killed);
                break;
            default: break;
        }
        return 0;
    }

private:
    const unsigned at_;
    std::atomic<unsigned> seen_{0};
};

// The own items the run deletes, and the user's item beside them.
const std::vector<std::string> ownNames = {"a.txt", "b.txt", "dir"};
constexpr std::string_view userName = "letter.txt";

// Fills the Trash: three own items (a folder holding files, a folder and a
// link among them) and one of the user's.
void fill(TrashFixture& fixture) {
    fixture.exec.file("dir/one", "1");
    fixture.exec.file("dir/sub/two", "2");
    fixture.exec.file("dir/sub/three", "3");
    execute_testing::make_link("one", fixture.exec.root + "/dir/link");
    fixture.trash(
        {fixture.exec.file("a.txt", "a"), fixture.exec.file("b.txt", "b"), fixture.exec.root + "/dir"});
    fixture.user_file(userName);
    // The next engine opens the journal itself.
    fixture.slot->lock()->journal.reset();
}

Engine engine_on(const cleanup::CleanupConfig& config) {
    Engine engine;
    engine.impl()->cleanup = config;
    return engine;
}

// The child's part, in the fresh copy: a confirmed Empty Trash of every own
// item of the home in `role` ("<at> <home>"), killed just before its `at`th
// counted call.
[[noreturn]] void empty_trash_until_killed(const std::string& role) {
    const std::size_t space = role.find(' ');
    const auto at = static_cast<unsigned>(std::stoul(role.substr(0, space)));
    Engine engine = engine_on(cleanup::CleanupConfig::with_home(role.substr(space + 1)));
    auto plan = engine.planEmptyTrash();
    if (!plan || plan->itemCount != ownNames.size()) ::_exit(NoConfirmedPlan);
    auto confirmation = engine.confirmEmptyTrash(echo_of(*plan));
    if (!confirmation) ::_exit(NoConfirmedPlan);
    KillBefore kill(at);
    platform::ScopedFaultInjector installed(kill);
    auto result = engine.executeEmptyTrash(plan->planId, confirmation->token);
    ::_exit(result ? RanToItsEnd : RunRefused);
}

// Runs a confirmed Empty Trash of every own item in a child killed just
// before its `at`th counted call; false when it ran to its end first.
bool killed_empty_trash(const TrashFixture& fixture, unsigned at) {
    const int end = fresh_process::run(std::to_string(at) + " " + fixture.exec.home.home());
    if (end != Killed && end != RanToItsEnd) {
        throw std::runtime_error("the Empty Trash failed otherwise (exit code " + std::to_string(end) + ")");
    }
    return end == Killed;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    if (!exists_no_follow(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

// The temporary names the killed run journalled, by listed name.
std::map<std::string, std::string> journalled_temporary_names(const TrashFixture& fixture) {
    std::map<std::string, std::string> byName;
    const std::string dir = cleanup::journal_directory(fixture.exec.home.home());
    for (const journal::Rec& record : journal_testing::records_in(dir)) {
        const auto* plan = std::get_if<journal::PlanBody>(&record.body);
        if (plan == nullptr) continue;
        for (const journal::PlanRec& item : plan->items) {
            if (!item.emptying) continue;
            const std::string path = journal::unhex(item.path_hex).value();
            byName[path.substr(path.rfind('/') + 1)] = item.emptying->name;
        }
    }
    return byName;
}

enum class Variant : std::uint8_t { AsLeft, Swapped };

// One kill point: kills the run at `at`, swaps the object under a temporary
// name for another file when asked (answering false when there is none to
// swap), starts a new engine and checks the Trash. Answers nothing when the
// run ended before the point.
std::optional<bool> kill_and_recover(unsigned at, Variant variant) {
    TrashFixture fixture;
    fill(fixture);
    if (!killed_empty_trash(fixture, at)) return std::nullopt;

    // Where each own item lay when the run was killed.
    const std::map<std::string, std::string> temporary = journalled_temporary_names(fixture);
    std::optional<std::string> beingDeleted;
    for (const auto& [name, temporaryName] : temporary) {
        if (exists_no_follow(fixture.in_trash(temporaryName))) {
            EXPECT_FALSE(beingDeleted) << "two items under temporary names";
            beingDeleted = name;
        }
    }
    std::set<std::string> listedBefore;
    for (const std::string& name : ownNames) {
        if (exists_no_follow(fixture.in_trash(name))) listedBefore.insert(name);
    }
    const std::string aside = fixture.exec.root + "/aside";
    if (variant == Variant::Swapped) {
        if (!beingDeleted) return false;
        const std::string under = fixture.in_trash(temporary.at(*beingDeleted));
        std::filesystem::rename(under, aside);
        journal_testing::write_file(under, "swapped");
    }

    Engine engine = engine_on(fixture.config);
    auto opened = engine.openJournal();
    EXPECT_TRUE(opened.has_value());

    const std::set<std::string> files = names_in(fixture.files());
    const std::set<std::string> records = names_in(fixture.info());
    // Nothing under a temporary name; no record without its item.
    for (const std::string& name : files) {
        EXPECT_FALSE(name.starts_with(trash_bin::emptyingPrefix)) << name;
    }
    for (const std::string& record : records) {
        const std::string item = record.substr(0, record.size() - trash_location::infoSuffix.size());
        EXPECT_TRUE(files.contains(item)) << "orphan record " << record;
    }
    // The user's item is untouched; each own item is either where it was
    // listed, with its record, or gone with it.
    EXPECT_EQ(journal_testing::read_file(fixture.in_trash(userName)), "mine");
    EXPECT_TRUE(records.contains(std::string(userName) + ".trashinfo"));
    std::set<std::string> expected = listedBefore;
    expected.insert(std::string(userName));
    if (variant == Variant::Swapped) {
        // Given back, not deleted; the original was moved aside by the swap.
        expected.insert(*beingDeleted);
        EXPECT_EQ(journal_testing::read_file(fixture.in_trash(*beingDeleted)), "swapped");
        EXPECT_TRUE(exists_no_follow(aside));
    }
    // A confirmed item under its temporary name was deleted.
    EXPECT_EQ(files, expected);
    for (const std::string& name : files) EXPECT_TRUE(records.contains(name + ".trashinfo")) << name;

    // The run is closed, and a later Empty Trash removes every own item that
    // is left: only the user's items stay.
    const std::vector<HistoryOperation> history = engine.history().value();
    for (const HistoryOperation& operation : history) {
        if (operation.kind == OperationKind::PermanentDelete) {
            EXPECT_TRUE(operation.endedSecs.has_value()) << "the run was not closed";
        }
    }
    auto plan = engine.planEmptyTrash();
    EXPECT_TRUE(plan.has_value());
    if (!plan) return true;
    EXPECT_EQ(plan->itemCount, listedBefore.size());
    auto confirmation = engine.confirmEmptyTrash(echo_of(*plan));
    EXPECT_TRUE(confirmation.has_value());
    if (!confirmation) return true;
    EXPECT_TRUE(engine.executeEmptyTrash(plan->planId, confirmation->token).has_value());
    std::set<std::string> left{std::string(userName)};
    if (variant == Variant::Swapped) left.insert(*beingDeleted);
    EXPECT_EQ(names_in(fixture.files()), left);
    std::set<std::string> leftRecords;
    for (const std::string& name : left) leftRecords.insert(name + ".trashinfo");
    EXPECT_EQ(names_in(fixture.info()), leftRecords);
    return true;
}

TEST(EmptyTrashKilledAtEachPointTest, NoOrphanRecordNorTemporaryItemAndTheConfirmedItemIsGone) {
    if (const std::optional<std::string> role = fresh_process::role()) empty_trash_until_killed(*role);
    unsigned swaps = 0;
    unsigned at = 1;
    for (;; ++at) {
        SCOPED_TRACE(testing::Message() << "killed before call " << at);
        if (!kill_and_recover(at, Variant::AsLeft)) break;
        if (testing::Test::HasFailure()) return;
        {
            SCOPED_TRACE("swapped");
            if (kill_and_recover(at, Variant::Swapped).value_or(false)) ++swaps;
        }
        if (testing::Test::HasFailure()) return;
    }
    // The sweep reached every step: each item renamed and removed, and the
    // run's end.
    EXPECT_GT(at, 20u);
    EXPECT_GE(swaps, 3u);
}

}  // namespace
}  // namespace mvengine
