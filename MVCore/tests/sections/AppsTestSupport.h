// Fakes of the apps section's tests: app observations whose four steps
// answer from scripts and log what they were asked, a finder that issues
// works over them, a running snapshot, a process source with instances the
// test controls, and a way to await a task on a manual clock.
#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/sections/AppsWork.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore::apps_testing {

using mvengine::EngineError;
using mvengine::InstalledAppsResult;
using mvengine::LeftoversQuery;
using mvengine::LeftoversResult;
using mvengine::LifecycleError;

// Long enough never to end a wait that is going to end; a wait that runs
// out fails its test instead of hanging it.
constexpr auto appsEngineWaitLimit = std::chrono::seconds(20);

inline const AppsResult<void> appsSuccess{};

inline AppsError lifecycleError(LifecycleError error) {
    return AppsError(error);
}

inline AppsError engineError(EngineError error) {
    return AppsError(error);
}

// What the engine was asked, in order: "<observation>.run", ".stop",
// ".abandon", ".release", and the finder's "<name>.<kind>.issue".
class AppsEngineLog {
public:
    void add(std::string event) {
        const std::lock_guard guard(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() const {
        const std::lock_guard guard(mutex_);
        return events_;
    }
    // The place of `event` in the log; the log's size when absent.
    std::size_t indexOf(const std::string& event) const {
        const std::lock_guard guard(mutex_);
        std::size_t index = 0;
        while (index < events_.size() && events_[index] != event) ++index;
        return index;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Answers in order, the last one repeated.
template <class T>
class AnswerScript {
public:
    AnswerScript(std::initializer_list<T> answers) : answers_(answers) {}
    AnswerScript(std::vector<T> answers) : answers_(answers.begin(), answers.end()) {}

    T next() {
        T answer = answers_.front();
        if (answers_.size() > 1) answers_.pop_front();
        return answer;
    }

private:
    std::deque<T> answers_;
};

struct ObservationScript {
    AnswerScript<AppsResult<void>> stop{appsSuccess};
    AnswerScript<AppsResult<bool>> abandon{AppsResult<bool>(true)};
    AnswerScript<AppsResult<void>> release{appsSuccess};
    // `Busy` answers to the run before it gives its outcome.
    int runBusy = 0;
    // The run stays inside the engine until the test lets it end, however
    // soon it was asked to stop.
    bool runWaitsForLetGo = false;
    // The run stays inside the engine until it is asked to stop, and then
    // fails with `Cancelled`, as the engine's listing does.
    bool runWaitsForStop = false;
};

// One issued observation. Its run is called on engine-call threads, its
// other steps on the main thread; everything is counted under a lock.
template <class Result>
class ScriptedObservation {
public:
    ScriptedObservation(std::string name, std::shared_ptr<AppsEngineLog> log, ObservationScript script,
                        AppsResult<Result> outcome)
        : name_(std::move(name)),
          log_(std::move(log)),
          script_(std::move(script)),
          outcome_(std::move(outcome)),
          busyLeft_(script_.runBusy) {}

    AppsResult<Result> run() {
        log_->add(name_ + ".run");
        std::unique_lock guard(mutex_);
        ++runs_;
        running_ = true;
        changed_.notify_all();
        if (busyLeft_ > 0) {
            --busyLeft_;
            return std::unexpected(engineError(EngineError::Busy));
        }
        if (script_.runWaitsForLetGo) {
            waitedOut_ =
                !changed_.wait_for(guard, appsEngineWaitLimit, [this] { return letGo_; }) || waitedOut_;
        }
        if (script_.runWaitsForStop) {
            waitedOut_ =
                !changed_.wait_for(guard, appsEngineWaitLimit, [this] { return stops_ > 0; }) || waitedOut_;
            return std::unexpected(engineError(EngineError::Cancelled));
        }
        return outcome_;
    }
    AppsResult<void> stop() {
        log_->add(name_ + ".stop");
        const std::lock_guard guard(mutex_);
        ++stops_;
        changed_.notify_all();
        return script_.stop.next();
    }
    AppsResult<bool> abandon() {
        log_->add(name_ + ".abandon");
        const std::lock_guard guard(mutex_);
        ++abandons_;
        return script_.abandon.next();
    }
    AppsResult<void> release() {
        log_->add(name_ + ".release");
        const std::lock_guard guard(mutex_);
        ++releases_;
        return script_.release.next();
    }

    // Lets a run that waits for it end.
    void letGo() {
        const std::lock_guard guard(mutex_);
        letGo_ = true;
        changed_.notify_all();
    }
    // Waits until the run is inside the engine; false when it never came.
    bool waitUntilRunning() {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, appsEngineWaitLimit, [this] { return running_; });
    }

    int runs() const { return read(runs_); }
    int stops() const { return read(stops_); }
    int abandons() const { return read(abandons_); }
    int releases() const { return read(releases_); }
    bool waitedOut() const {
        const std::lock_guard guard(mutex_);
        return waitedOut_;
    }

    // A work over this observation.
    static std::shared_ptr<AppsWork<Result>> workOver(const std::shared_ptr<ScriptedObservation>& self,
                                                      std::shared_ptr<MVScheduler> scheduler) {
        return std::make_shared<AppsWork<Result>>(
            [self] { return self->run(); }, [self] { return self->stop(); },
            [self] { return self->abandon(); }, [self] { return self->release(); }, std::move(scheduler));
    }

private:
    int read(const int& counter) const {
        const std::lock_guard guard(mutex_);
        return counter;
    }

    std::string name_;
    std::shared_ptr<AppsEngineLog> log_;
    ObservationScript script_;
    AppsResult<Result> outcome_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int busyLeft_ = 0;
    int runs_ = 0;
    int stops_ = 0;
    int abandons_ = 0;
    int releases_ = 0;
    bool running_ = false;
    bool letGo_ = false;
    bool waitedOut_ = false;
};

using InventoryObservation = ScriptedObservation<InstalledAppsResult>;
using LeftoversObservation = ScriptedObservation<LeftoversResult>;

inline InstalledAppsResult inventoryOf(std::vector<std::pair<std::string, std::string>> idsAndBundles) {
    InstalledAppsResult result;
    for (auto& [id, bundle] : idsAndBundles) {
        result.apps.push_back(
            mvengine::InstalledAppRow{.id = id,
                                      .bundleId = bundle,
                                      .name = bundle,
                                      .location = mvengine::AppsInstallLocation::Applications,
                                      .displayPath = "/Applications/" + bundle + ".app",
                                      .allocatedBytes = 1000,
                                      .lastOpenedUnix = std::nullopt,
                                      .installedUnix = std::nullopt});
    }
    result.matched = result.apps.size();
    result.complete = true;
    return result;
}

inline mvengine::LeftoverRow leftoverRow(std::string id, mvengine::AppsLeftoverConfidence confidence,
                                         bool preselected) {
    return mvengine::LeftoverRow{.id = std::move(id),
                                 .displayPath = "~/Library/Caches/x",
                                 .location = "Caches",
                                 .basis = mvengine::AppsLeftoverBasis::BundleId,
                                 .confidence = confidence,
                                 .matchedBundleId = std::nullopt,
                                 .appName = std::nullopt,
                                 .allocatedBytes = 10,
                                 .preselected = preselected};
}

inline LeftoversResult leftoversOf(mvengine::AppsLeftoverStatus status,
                                   std::vector<mvengine::LeftoverRow> rows, std::uint64_t matched) {
    LeftoversResult result;
    result.status = status;
    result.items = std::move(rows);
    result.matched = matched;
    return result;
}

struct AppsFinderScript {
    // Lifecycle `Busy` answers to the issue before it answers `issueError`
    // or a work.
    int inventoryIssueBusy = 0;
    std::optional<AppsError> inventoryIssueError = std::nullopt;
    ObservationScript inventory{};
    AppsResult<InstalledAppsResult> inventoryOutcome = inventoryOf({{"app-1", "com.example.One"}});
    int leftoversIssueBusy = 0;
    std::optional<AppsError> leftoversIssueError = std::nullopt;
    ObservationScript leftovers{};
    AppsResult<LeftoversResult> leftoversOutcome = leftoversOf(mvengine::AppsLeftoverStatus::Complete, {}, 0);
};

// Issues works over scripted observations named "<name>.inventory" and
// "<name>.leftovers". Issues come on the main thread only.
class ScriptedAppsFinder final : public InstalledAppsFinding {
public:
    ScriptedAppsFinder(std::string name, std::shared_ptr<AppsEngineLog> log, AppsFinderScript script)
        : name_(std::move(name)), log_(std::move(log)), script_(std::move(script)) {}

    // The one-shot calls are never made by the section.
    mvengine::EngineResult<InstalledAppsResult> listInstalledApps() const override {
        log_->add(name_ + ".oneShot");
        return std::unexpected(EngineError::Unsupported);
    }
    mvengine::EngineResult<LeftoversResult> findLeftovers(const LeftoversQuery&) const override {
        log_->add(name_ + ".oneShot");
        return std::unexpected(EngineError::Unsupported);
    }
    void cancelAppsScan() const override { log_->add(name_ + ".cancelAppsScan"); }

    AppsResult<std::shared_ptr<InventoryWork>> makeInventoryWork(
        std::shared_ptr<MVScheduler> scheduler) const override {
        log_->add(name_ + ".inventory.issue");
        ++inventoryIssues_;
        if (inventoryIssues_ <= script_.inventoryIssueBusy)
            return std::unexpected(lifecycleError(LifecycleError::Busy));
        if (script_.inventoryIssueError) return std::unexpected(*script_.inventoryIssueError);
        auto observation = std::make_shared<InventoryObservation>(
            name_ + ".inventory", log_, script_.inventory, script_.inventoryOutcome);
        inventories_.push_back(observation);
        return InventoryObservation::workOver(observation, std::move(scheduler));
    }

    AppsResult<std::shared_ptr<LeftoversWork>> makeLeftoversWork(
        const LeftoversQuery& query, std::shared_ptr<MVScheduler> scheduler) const override {
        log_->add(name_ + ".leftovers.issue");
        ++leftoversIssues_;
        queries_.push_back(query);
        if (leftoversIssues_ <= script_.leftoversIssueBusy)
            return std::unexpected(lifecycleError(LifecycleError::Busy));
        if (script_.leftoversIssueError) return std::unexpected(*script_.leftoversIssueError);
        auto observation = std::make_shared<LeftoversObservation>(
            name_ + ".leftovers", log_, script_.leftovers, script_.leftoversOutcome);
        leftovers_.push_back(observation);
        return LeftoversObservation::workOver(observation, std::move(scheduler));
    }

    int inventoryIssues() const { return inventoryIssues_; }
    int leftoversIssues() const { return leftoversIssues_; }
    const std::vector<LeftoversQuery>& queries() const { return queries_; }
    InventoryObservation& inventory(std::size_t index = 0) const { return *inventories_.at(index); }
    LeftoversObservation& leftovers(std::size_t index = 0) const { return *leftovers_.at(index); }
    std::size_t inventoryWorks() const { return inventories_.size(); }

private:
    std::string name_;
    std::shared_ptr<AppsEngineLog> log_;
    AppsFinderScript script_;
    mutable int inventoryIssues_ = 0;
    mutable int leftoversIssues_ = 0;
    mutable std::vector<LeftoversQuery> queries_;
    mutable std::vector<std::shared_ptr<InventoryObservation>> inventories_;
    mutable std::vector<std::shared_ptr<LeftoversObservation>> leftovers_;
};

class FixedRunningSnapshot final : public RunningAppsSnapshotting {
public:
    explicit FixedRunningSnapshot(std::optional<std::vector<mvengine::RunningAppInput>> running)
        : running_(std::move(running)) {}
    std::optional<std::vector<mvengine::RunningAppInput>> snapshot() override {
        ++taken;
        return running_;
    }
    int taken = 0;

private:
    std::optional<std::vector<mvengine::RunningAppInput>> running_;
};

// Running instances by bundle identifier, as the test sets them; a
// termination request ends them only when `quitsOnRequest` says so.
class ControlledProcessSource final : public RunningProcessSource {
public:
    std::size_t runningInstanceCount(const std::string& bundleId) override {
        ++counts;
        const auto found = instances.find(bundleId);
        return found == instances.end() ? 0 : found->second;
    }
    void requestTerminate(const std::string& bundleId) override {
        terminateRequests.push_back(bundleId);
        if (quitsOnRequest) instances.erase(bundleId);
    }

    std::map<std::string, std::size_t> instances;
    bool quitsOnRequest = false;
    std::vector<std::string> terminateRequests;
    int counts = 0;
};

template <class T>
QCoro::Task<> takeAppsOutcome(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> outcome) {
    T answer = co_await std::move(task);
    outcome->emplace(std::move(answer));
}

template <class T>
QCoro::Task<> takeSharedAppsOutcome(SharedTask<T> task, std::shared_ptr<std::optional<T>> outcome) {
    T answer = co_await task;
    outcome->emplace(std::move(answer));
}

// Turns the loop, then the clock in steps of the retry pause, until
// `outcome` holds a value (at most `limit` steps); answers the steps taken.
template <class T>
int stepUntilAnswered(ManualScheduler& scheduler, const std::shared_ptr<std::optional<T>>& outcome,
                      int limit = 200) {
    testing::settle();
    int steps = 0;
    for (; steps < limit && !outcome->has_value(); ++steps) {
        scheduler.advance(appsRetryPause);
        testing::settle();
    }
    return steps;
}

}  // namespace mvcore::apps_testing
