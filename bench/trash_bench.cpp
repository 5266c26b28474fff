// Moves a fixture of small files and folders to the Trash through the engine
// and, on an identical fixture, with `gio trash`, and prints `key=value`
// lines: the items, both times (the fastest of the runs), their ratio, the
// journal's flushes per item and the peak resident memory.
//
// The engine's side runs as the application does: plans built over the
// fixture (at most 4096 ids a plan, so several plans), each confirmed,
// started as the engine's mutation, polled until it settles and released.
// Its journal keeps every durability step: the begin and plan records are
// flushed before the first item moves, the end with the outcomes before the
// run is reported done. Each side gets a Trash of its own in a home folder
// of its own.
//
// Usage: trash_bench [--files N] [--folders N] [--runs N] [--work DIR] [--no-gio]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "cleanup/journalled_run.h"
#include "cleanup/plan.h"
#include "engine_object/lib.h"
#include "engine_object/mutation_runs.h"
#include "lifecycle/mutation_executor.h"
#include "lifecycle/mutation_lifecycle.h"
#include "platform/fault_injection.h"
#include "protection/protect.h"

// Each run lays out two equal fixtures in a fresh work folder, times the engine on one and `gio`
// on the other, and checks afterwards that both data folders are empty. On the engine's side a
// plan travels through a table shared with the engine: run_engine confirms it there under its plan
// id, and the engine's runner takes it out again through the executor interface. A plan therefore
// has to be confirmed before its start, and its result read before the release. The figures
// printed at the end come from the fastest engine run, except the memory peak, which covers all
// runs.
extern char** environ;

namespace {

using namespace mvengine;
using Clock = std::chrono::steady_clock;

// These inner files are not items of their own: a folder counts as one item in the plans, the
// checks and the printed figures.
constexpr std::size_t filesPerFolder = 3;
// The sleep is part of the measured time, so a plan that settles just after a poll is charged
// about 10 ms more. The default fixture makes three plans, hence up to about 30 ms.
constexpr auto pollInterval = std::chrono::milliseconds(10);

// Counts the system calls the platform layer announces, by kind.
class CallCounter final : public platform::FaultInjector {
public:
    // Counts and returns the same 0 for each call. The counters are atomic because calls may
    // arrive from threads of the engine; relaxed order is enough, since each counter stands alone
    // and orders no other data.
    int before_call(const platform::CallSite& site) override {
        counts_[static_cast<std::size_t>(site.call)].fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    unsigned long count(platform::SystemCall call) const {
        return counts_[static_cast<std::size_t>(call)].load(std::memory_order_relaxed);
    }

private:
    // Indexed by the numeric value of SystemCall without a bounds check, so the values of that
    // enum have to stay below 16.
    std::array<std::atomic<unsigned long>, 16> counts_{};
};

// Claims every path strictly below the fixture's folder.
class BelowRule final : public rules::CleaningRule {
public:
    explicit BelowRule(std::string base) : base_(std::move(base)) {}
    // The same string appears in meta() and as the rule_id of the folder candidates in run_engine;
    // change the three together.
    std::string_view id() const override { return "bench.below"; }
    rules::RuleMeta meta() const override { return {"bench.below", {}, rules::RuleLevel::Standard}; }
    // The length test comes first, so that the index after it stays in range. With the base
    // "/w/data", "/w/data/a" matches (9 characters, a slash at index 7), while "/w/data" and
    // "/w/data/" are too short and "/w/database" has a 'b' where the slash must be.
    bool matches(std::string_view, std::string_view path) const override {
        return path.size() > base_.size() + 1 && path.starts_with(base_) && path[base_.size()] == '/';
    }

private:
    std::string base_;
};

// What the executor keeps of a plan between confirm() and run().
struct BenchPlan {
    std::string token;
    std::string operationId;
    std::vector<execute::ExecItem> items;
    // Shared, because prepare_admission hands a copy to the engine and run() reads the flag
    // through the operation after the plan has left the table. Nothing in the benchmark sets it.
    mutation_lifecycle::StopFlag stop = std::make_shared<std::atomic<bool>>(false);
};

// The plan table of the benchmark: confirmed plans run with the real
// executor under the engine's journal slot.
class BenchExecutor final : public mutation_lifecycle::MutationExecutor {
public:
    // deny_ is built from the member home_, as the parameter has been moved from by then. This
    // relies on home_ being declared before deny_.
    BenchExecutor(Engine::Impl& engine, std::string home) : engine_(engine), home_(std::move(home)), deny_(home_) {}

    // Has to come before the start of the mutation, whose admission looks the plan up by this id.
    // A second plan under the same id replaces the first.
    void confirm(const std::string& planId, BenchPlan plan) {
        std::lock_guard lock(mutex_);
        plans_[planId] = std::move(plan);
    }

    // Looks the plan up without taking it out: an unknown id answers InvalidPlan, a wrong token
    // NotConfirmed. Because the plan stays in the table until run() removes it, claim and restore
    // have nothing to do or undo.
    EngineResult<mutation_lifecycle::PreparedAdmission> prepare_admission(
        const mutation_lifecycle::MutationRequest& request) override {
        std::lock_guard lock(mutex_);
        auto found = plans_.find(request.planId);
        if (found == plans_.end()) return std::unexpected(EngineError::InvalidPlan);
        if (found->second.token != request.token) return std::unexpected(EngineError::NotConfirmed);
        return mutation_lifecycle::PreparedAdmission{.operationId = found->second.operationId,
                                                     .stopFlag = found->second.stop,
                                                     .claim = [] { return EngineResult<void>(); },
                                                     .restore = [] {}};
    }

    // Moves the plan out of the table under the lock, then executes it with the lock released, so
    // the table stays usable while items move. A plan runs once: after the erase, another
    // admission with its id answers InvalidPlan. An id missing from the table makes at() throw, so
    // a successful admission has to come first.
    EngineResult<MutationFinalResult> run(const mutation_lifecycle::MutationRequest& request,
                                          mutation_lifecycle::Operation& operation) override {
        BenchPlan plan;
        {
            std::lock_guard lock(mutex_);
            plan = std::move(plans_.at(request.planId));
            plans_.erase(request.planId);
        }
        const CleanupConfig& config = *engine_.cleanup;
        const execute::ExecContext context{.home = home_,
                                           .deny_list = deny_,
                                           .exclusions = {},
                                           .mover = *config.mover,
                                           .stop = *operation.identity().stopFlag,
                                           .in_use = nullptr};
        // shared_from_this() needs the operation to be owned by a shared_ptr already; otherwise it
        // throws.
        const cleanup::JournalledRun run{
            .operation_id = plan.operationId,
            .kind = OperationKind::Cleanup,
            .observer = std::make_shared<cleanup::RunningMutation>(operation.shared_from_this())};
        cleanup::AccountedRun done = cleanup::execute_cleanup_items(*engine_.journal, config, run, context, plan.items);
        CleanupResult result;
        result.planId = request.planId;
        result.operationId = plan.operationId;
        result.items = std::move(done.run.results);
        result.accounting = std::move(done.accounting);
        return MutationFinalResultCleanup{std::move(result)};
    }

    // The journal's slot is locked first and handed to the function that does the work. The
    // cleanup:: prefix is needed, as the bare name would find this member instead.
    bool commit_pending() override {
        auto slot = engine_.journal->lock();
        return cleanup::commit_pending(slot);
    }
    // A retry that does not succeed is reported as JournalUnavailable, whatever the cause.
    EngineResult<void> retry_pending_commit(const std::string& id) override {
        auto slot = engine_.journal->lock();
        if (!cleanup::retry_pending_commit(slot, id)) return std::unexpected(EngineError::JournalUnavailable);
        return {};
    }

private:
    Engine::Impl& engine_;
    std::string home_;
    protect::DenyList deny_;
    // Guards plans_, which confirm() fills on the benchmark's thread and the engine reads through
    // the overrides.
    std::mutex mutex_;
    std::map<std::string, BenchPlan> plans_;
};

void write_file(const std::string& path, const std::string& contents) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A short write counts as a failure too; the contents are a few bytes, so one call is expected
    // to take them whole.
    if (fd < 0 || ::write(fd, contents.data(), contents.size()) != static_cast<::ssize_t>(contents.size())) {
        throw std::runtime_error("cannot write " + path);
    }
    ::close(fd);
}

// `files` small files and `folders` folders of three small files each, in
// `data`; answers the top-level paths in creation order.
std::vector<std::string> make_fixture(const std::string& data, std::size_t files, std::size_t folders) {
    std::filesystem::create_directories(data);
    std::vector<std::string> paths;
    for (std::size_t index = 0; index < files; ++index) {
        paths.push_back(data + "/file-" + std::to_string(index) + ".txt");
        write_file(paths.back(), "small file " + std::to_string(index) + "\n");
    }
    for (std::size_t index = 0; index < folders; ++index) {
        paths.push_back(data + "/folder-" + std::to_string(index));
        std::filesystem::create_directory(paths.back());
        // The inner paths are left out of the answer, since a folder goes to the Trash as one
        // item. Two files and one folder give file-0.txt, file-1.txt and folder-0, three paths in
        // all.
        for (std::size_t inner = 0; inner < filesPerFolder; ++inner) {
            write_file(paths.back() + "/inner-" + std::to_string(inner), "inner\n");
        }
    }
    return paths;
}

// Sums the disk blocks of what is not a directory, at any depth. st_blocks counts units of 512
// bytes, so three files of 8 blocks each give 3 × 8 × 512 = 12,288 bytes. lstat measures a
// symbolic link itself rather than its target, and an entry it cannot read adds nothing.
std::uint64_t allocated_below(const std::string& folder) {
    std::uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
            bytes += static_cast<std::uint64_t>(status.st_blocks) * 512;
        }
    }
    return bytes;
}

// Counts the direct entries, not those further down. A missing folder counts as empty, so the
// checks in main also pass if the data folder itself has gone.
std::size_t entries_in(const std::string& folder) {
    if (!std::filesystem::exists(folder)) return 0;
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// User and system time of all threads of this process, so work on the engine's own threads is
// included. For example, 1.25 s of user and 0.5 s of system time answer 1.75.
double cpu_seconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Totals over all plans of one run; main divides them by the number of items.
struct EngineRun {
    double seconds = 0;
    double cpu = 0;
    std::size_t trashed = 0;
    std::size_t plans = 0;
    unsigned long flushes = 0;
    unsigned long renames = 0;
    unsigned long opens = 0;
    unsigned long statuses = 0;
    // Of those, the ones the plan building made.
    unsigned long planOpens = 0;
    unsigned long planStatuses = 0;
};

// The home configuration and the executor are put in place before the first start, since the
// engine reaches the confirmed plans through that executor. Throws when a plan cannot take all its
// items, a start is refused, or a poll answers something other than pending or final.
EngineRun run_engine(const std::string& home, const std::string& data, const std::vector<std::string>& paths) {
    Engine engine;
    Engine::Impl& impl = *engine.impl();
    impl.cleanup = CleanupConfig::with_home(home);
    auto executor = std::make_shared<BenchExecutor>(impl, home);
    impl.mutation_runner->executor = executor;
    const auto rule = std::make_shared<BelowRule>(data);
    const protect::DenyList denyList(home);

    // Folder sizes are what the scan would have offered; measured before the clock starts.
    std::map<std::string, std::uint64_t> folderBytes;
    for (const std::string& path : paths) {
        // Files get no entry, and the planning loop below uses that absence to tell them from
        // folders.
        if (std::filesystem::is_directory(path)) folderBytes[path] = allocated_below(path);
    }

    CallCounter counter;
    // Declared after the counter, so it is destroyed first and the counter outlives it. The
    // construction of the engine happened earlier and is not counted.
    platform::ScopedFaultInjector counting(counter);
    EngineRun result;
    const double cpuStart = cpu_seconds();
    const auto start = Clock::now();
    // With 10,100 paths and a limit of 4,096, the plans cover the indexes 0 to 4,095, 4,096 to
    // 8,191 and 8,192 to 10,099; the last one holds 1,908 items.
    for (std::size_t first = 0; first < paths.size(); first += plan::planItemLimit) {
        const std::size_t end = std::min(paths.size(), first + plan::planItemLimit);
        // Plan.
        std::vector<plan::Candidate> candidates;
        for (std::size_t index = first; index < end; ++index) {
            const auto folder = folderBytes.find(paths[index]);
            candidates.push_back(plan::Candidate{
                .allocatedBytes = folder == folderBytes.end() ? std::nullopt : std::optional(folder->second),
                .identity = std::nullopt,
                .path = paths[index],
                .rule_id = folder == folderBytes.end() ? "selected" : "bench.below",
                .contents = plan::ContentsAllowance::Nothing});
        }
        // The counters run on through the whole benchmark run, so the share of the plan building
        // is the difference around build_plan, summed over the plans.
        const unsigned long opensBefore = counter.count(platform::SystemCall::Open);
        const unsigned long statusesBefore = counter.count(platform::SystemCall::Status);
        auto built = plan::build_plan(
            plan::PlanScope{.byteBudget = std::nullopt, .roots = {data}, .exclusions = {}, .denyList = denyList,
                            .duplicateGroups = {}},
            std::move(candidates));
        // A dropped item would leave the engine with less work than `gio` and spoil the
        // comparison, so even one ends the benchmark.
        if (!built || !built->dropped.empty()) throw std::runtime_error("the plan refused items");
        result.planOpens += counter.count(platform::SystemCall::Open) - opensBefore;
        result.planStatuses += counter.count(platform::SystemCall::Status) - statusesBefore;
        // `first` differs for each plan, which keeps the token, the plan id and the operation id
        // distinct. Adding it to a twelve-digit number keeps the last group of the UUID form at
        // twelve digits: 4096 gives 100000004096.
        BenchPlan confirmed{.token = "token-" + std::to_string(first),
                            .operationId = "00000000-0000-4000-8000-" + std::to_string(100000000000 + first),
                            .items = {}};
        for (plan::PlanEntry& entry : built->entries) {
            // Folders carry the rule that claims paths below the data folder, files the authority
            // of a direct selection. This mirrors the rule_id given to the candidates above.
            execute::ExecAuthority authority = entry.folder
                                                   ? execute::ExecAuthority(execute::ExecAuthorityRule{rule})
                                                   : execute::ExecAuthority(execute::ExecAuthoritySelected{});
            // The id copies entry.path before the entry is moved; braced initialisers are
            // evaluated from left to right. The authority was likewise derived from entry.folder
            // beforehand.
            confirmed.items.push_back(execute::ExecItem{.id = entry.path, .entry = std::move(entry),
                                                        .authority = std::move(authority)});
        }
        // Confirm.
        const std::string planId = "plan-" + std::to_string(first);
        // Copied before `confirmed` is moved away, because the request has to present the same
        // token that the executor stored.
        const std::string token = confirmed.token;
        executor->confirm(planId, std::move(confirmed));
        // Execute.
        const mutation_lifecycle::MutationRequest request{
            .kind = MutationKind::Cleanup, .planId = planId, .token = token, .running = std::nullopt};
        auto started = mutation_runs::start_mutation_closed(impl, request, std::nullopt);
        if (!started) throw std::runtime_error("the start was refused");
        const MutationReceipt receipt = *started;
        // Poll.
        for (;;) {
            auto poll = engine.pollMutation(receipt.operationId);
            if (poll && std::holds_alternative<MutationPollFinal>(*poll)) {
                const auto& cleanup = std::get<MutationFinalResultCleanup>(std::get<MutationPollFinal>(*poll).result);
                for (const ItemResult& item : cleanup.result.items) {
                    if (std::holds_alternative<ItemOutcomeTrashed>(item.outcome)) ++result.trashed;
                }
                break;
            }
            // A poll that returns an error is not fatal: it sleeps and asks again, as a pending
            // one does. Any other state that is not final ends the benchmark.
            if (poll && !std::holds_alternative<MutationPollPending>(*poll)) throw std::runtime_error("run failed");
            std::this_thread::sleep_for(pollInterval);
        }
        while (!engine.releaseMutationResult(receipt.operationId)) std::this_thread::yield();
        ++result.plans;
    }
    // The clock stops after the last release, so the time covers planning, confirming, running,
    // polling and releasing.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.cpu = cpu_seconds() - cpuStart;
    result.flushes = counter.count(platform::SystemCall::Sync);
    result.renames = counter.count(platform::SystemCall::Rename);
    result.opens = counter.count(platform::SystemCall::Open);
    result.statuses = counter.count(platform::SystemCall::Status);
    return result;
}

// Runs one `gio trash` process over all paths and answers its wall time, including the start of
// the process. Throws if it cannot be started, is killed by a signal or exits with a code other
// than 0.
double run_gio(const std::string& home, const std::vector<std::string>& paths) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // The inherited values are dropped rather than followed by new ones, as a variable present
        // twice would leave it open which one the child reads.
        if (!text.starts_with("HOME=") && !text.starts_with("XDG_DATA_HOME=")) environment.emplace_back(text);
    }
    environment.push_back("HOME=" + home);
    environment.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    std::vector<char*> envp;
    // The pointers lead into the strings of `environment`, so they are collected after its last
    // push_back; a later growth could move the strings and leave them dangling. The same holds for
    // `arguments` and `argv`.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = {"gio", "trash"};
    // All paths share one command line, so a very large fixture can exceed the system's limit on
    // argument size, and the spawn then fails.
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const auto start = Clock::now();
    ::pid_t child = 0;
    // posix_spawnp returns the error number itself instead of setting errno, so any value but 0 is
    // a failure.
    if (::posix_spawnp(&child, "gio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start gio (package libglib2.0-bin)");
    }
    int status = 0;
    // Waits again when a signal interrupts the call.
    while (::waitpid(child, &status, 0) < 0) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("gio trash failed");
    return seconds;
}

// Linux reports ru_maxrss in KiB. It is the highest value since the process began, so it also
// covers the making of the fixtures and earlier runs, but not the `gio` child.
long peak_resident_kib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t files = 10'000;
    std::size_t folders = 100;
    int runs = 3;
    bool withGio = true;
    const char* tmp = std::getenv("TMPDIR");
    std::string work = std::string(tmp != nullptr ? tmp : "/tmp") + "/morvane-trash-bench";
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        // Takes the following argument and moves the index onto it, so the loop continues after
        // the value: for "--files 500" at index 1 it reads index 2, and the loop goes on at 3.
        const auto value = [&] {
            if (index + 1 >= argc) throw std::runtime_error("missing value for " + argument);
            return std::string(argv[++index]);
        };
        if (argument == "--files") {
            files = std::stoul(value());
        } else if (argument == "--folders") {
            folders = std::stoul(value());
        } else if (argument == "--runs") {
            runs = std::stoi(value());
        } else if (argument == "--work") {
            work = value();
        } else if (argument == "--no-gio") {
            withGio = false;
        } else {
            std::cerr << "unknown argument: " << argument << "\n";
            return 2;
        }
    }

    double engineBest = 1e30;
    double gioBest = 1e30;
    EngineRun engineRun;
    long enginePeak = 0;
    for (int run = 0; run < runs; ++run) {
        // Deletes the whole work folder with its contents before each run, and again after the
        // last one. A folder passed with --work must therefore hold nothing worth keeping.
        std::filesystem::remove_all(work);
        const std::string engineHome = work + "/engine/home";
        const std::string gioHome = work + "/gio/home";
        std::filesystem::create_directories(engineHome);
        std::filesystem::create_directories(gioHome);
        const std::vector<std::string> enginePaths = make_fixture(work + "/engine/data", files, folders);
        const std::vector<std::string> gioPaths = make_fixture(work + "/gio/data", files, folders);
        ::sync();

        // Both fixtures have been synced by this point, which keeps the writing of their files out
        // of the measured times.
        const EngineRun measured = run_engine(engineHome, work + "/engine/data", enginePaths);
        enginePeak = std::max(enginePeak, peak_resident_kib());
        // Two independent checks: the outcomes the engine reported and what is really left on
        // disk. On a failure the work folder stays in place for inspection.
        if (measured.trashed != enginePaths.size() || entries_in(work + "/engine/data") != 0) {
            std::cerr << "the engine left items behind: " << measured.trashed << " trashed\n";
            return 1;
        }
        // The whole record is kept with its time, so the printed counts and the printed seconds
        // belong to the same run.
        if (measured.seconds < engineBest) {
            engineBest = measured.seconds;
            engineRun = measured;
        }
        if (withGio) {
            gioBest = std::min(gioBest, run_gio(gioHome, gioPaths));
            if (entries_in(work + "/gio/data") != 0) {
                std::cerr << "gio left items behind\n";
                return 1;
            }
        }
    }
    std::filesystem::remove_all(work);

    // Top-level items: 10,100 by default, without the 300 files inside the folders.
    const std::size_t items = files + folders;
    std::cout << "items=" << items << "\n"
              << "plans=" << engineRun.plans << "\n"
              << "engine_seconds=" << engineBest << "\n"
              << "engine_cpu_seconds=" << engineRun.cpu << "\n"
              << "engine_items_per_second=" << static_cast<double>(items) / engineBest << "\n"
              << "flushes=" << engineRun.flushes << "\n"
              << "flushes_per_item=" << static_cast<double>(engineRun.flushes) / static_cast<double>(items) << "\n"
              << "renames=" << engineRun.renames << "\n"
              << "opens_per_item=" << static_cast<double>(engineRun.opens) / static_cast<double>(items) << "\n"
              << "status_queries_per_item=" << static_cast<double>(engineRun.statuses) / static_cast<double>(items)
              << "\n"
              << "plan_opens_per_item=" << static_cast<double>(engineRun.planOpens) / static_cast<double>(items) << "\n"
              << "plan_status_queries_per_item="
              << static_cast<double>(engineRun.planStatuses) / static_cast<double>(items) << "\n"
              << "peak_rss_kib=" << enginePeak << "\n";
    if (withGio) {
        // A ratio below 1 means that the engine was faster: 2 s against 4 s gives 0.5. The two
        // best times may come from different runs.
        std::cout << "gio_seconds=" << gioBest << "\n"
                  << "ratio_engine_to_gio=" << engineBest / gioBest << "\n";
    }
    return 0;
}
