#include "MVCore/sections/AppsWork.h"

#include <utility>

#include "MVCore/sections/SectionCapabilities.h"

namespace mvcore {

using mvengine::EngineError;
using mvengine::LifecycleError;

bool isLifecycleBusy(const AppsError& error) {
    const auto* lifecycle = std::get_if<LifecycleError>(&error);
    return lifecycle != nullptr && *lifecycle == LifecycleError::Busy;
}

bool isEngineBusy(const AppsError& error) {
    const auto* engine = std::get_if<EngineError>(&error);
    return engine != nullptr && *engine == EngineError::Busy;
}

namespace {

// One call of a quick step; a body that threw fails as a fault.
AppsResult<void> callAppsStep(const AppsWorkBase::StepBody& body) {
    if (!body) return {};
    try {
        return body();
    } catch (...) {
        return std::unexpected(AppsError(appsFault));
    }
}

AppsResult<bool> callAppsAbandon(const AppsWorkBase::AbandonBody& body) {
    if (!body) return true;
    try {
        return body();
    } catch (...) {
        return std::unexpected(AppsError(appsFault));
    }
}

}  // namespace

struct AppsWorkBase::Core {
    Core(StopBody stop, AbandonBody abandon, ReleaseBody release, std::shared_ptr<MVScheduler> pauses)
        : stopBody(std::move(stop)),
          abandonBody(std::move(abandon)),
          releaseBody(std::move(release)),
          scheduler(std::move(pauses)) {}

    const StopBody stopBody;
    const AbandonBody abandonBody;
    const ReleaseBody releaseBody;
    const std::shared_ptr<MVScheduler> scheduler;

    mutable std::mutex lock;
    bool dispatched = false;
    StopTask stopTask;
    RetirementTask retirementTask;
};

AppsWorkBase::AppsWorkBase(StopBody stop, AbandonBody abandon, ReleaseBody release,
                           std::shared_ptr<MVScheduler> scheduler)
    : core_(std::make_shared<Core>(std::move(stop), std::move(abandon), std::move(release),
                                   std::move(scheduler))) {}

AppsStageControl::StopTask AppsWorkBase::stop() {
    return stopOf(core_);
}

AppsStageControl::StopTask AppsWorkBase::stopOf(const std::shared_ptr<Core>& core) {
    {
        const std::lock_guard guard(core->lock);
        if (core->stopTask.isValid()) return core->stopTask;
    }
    // The task is recorded before the engine is asked, so that anything the
    // request sets off gets this task rather than a second request. It waits
    // for the first answer at once; stops are asked for on the main thread
    // only, so nothing else starts one meanwhile.
    using Handoff = AppsHandoff<AppsResult<void>>;
    auto first = std::make_shared<Handoff>(Handoff::Resumption::inside);
    StopTask task = StopTask::start(&AppsWorkBase::stopAttempts, first, core->stopBody, core->scheduler);
    {
        const std::lock_guard guard(core->lock);
        core->stopTask = task;
    }
    // Should anything unwind before the first answer is handed over, the
    // task still ends: with no answer to go by.
    struct Unanswered {
        std::shared_ptr<Handoff> first;
        bool answered = false;
        ~Unanswered() {
            if (!answered) first->resolve(std::unexpected(AppsError(LifecycleError::InvalidContext)));
        }
    } unanswered{first};
    AppsResult<void> answer = callAppsStep(core->stopBody);
    unanswered.answered = true;
    first->resolve(std::move(answer));
    return task;
}

QCoro::Task<AppsResult<void>> AppsWorkBase::stopAttempts(std::shared_ptr<AppsHandoff<AppsResult<void>>> first,
                                                         StepBody body,
                                                         std::shared_ptr<MVScheduler> scheduler) {
    const AppsResult<void> answer = co_await first->wait();
    if (answer || !isLifecycleBusy(answer.error())) co_return answer;
    // The first request counts: 39 more at most, the first of them at once.
    QCoro::Task<AppsResult<void>> retrying =
        retry(appsStepAttempts - 1, std::move(body), std::move(scheduler));
    const AppsResult<void> retried = co_await std::move(retrying);
    co_return retried;
}

QCoro::Task<AppsResult<void>> AppsWorkBase::retry(int attempts, StepBody body,
                                                  std::shared_ptr<MVScheduler> scheduler,
                                                  std::stop_token token) {
    if (attempts <= 0) co_return std::unexpected(AppsError(LifecycleError::Busy));
    for (int attempt = 1;; ++attempt) {
        const AppsResult<void> answer = callAppsStep(body);
        if (answer || !isLifecycleBusy(answer.error()) || attempt >= attempts) co_return answer;
        const bool slept = co_await delay(scheduler, appsRetryPause, token);
        if (!slept) co_return std::unexpected(AppsError(AppsCancellation{}));
    }
}

AppsWorkBase::RetirementTask AppsWorkBase::retire() {
    bool dispatched = false;
    {
        const std::lock_guard guard(core_->lock);
        if (core_->retirementTask.isValid()) return core_->retirementTask;
        dispatched = core_->dispatched;
    }
    // Started outside the lock: the task runs up to its first suspension
    // inside `start`, and it takes the lock itself to stop. Retirements are
    // asked for on the main thread only.
    RetirementTask task = RetirementTask::start(&AppsWorkBase::retirement, core_, dispatched);
    const std::lock_guard guard(core_->lock);
    core_->retirementTask = task;
    return task;
}

QCoro::Task<AppsResult<void>> AppsWorkBase::retirement(std::shared_ptr<Core> core, bool dispatched) {
    const StopTask stopping = stopOf(core);
    const AppsResult<void> stopped = co_await stopping;

    // The engine saying the call started when it was never handed over
    // means the bookkeeping cannot be trusted; for a dispatched work the
    // answer does not matter.
    StepBody abandon = [body = core->abandonBody, dispatched]() -> AppsResult<void> {
        const AppsResult<bool> answer = callAppsAbandon(body);
        if (!answer) return std::unexpected(answer.error());
        if (!*answer && !dispatched) return std::unexpected(AppsError(LifecycleError::StillActive));
        return {};
    };
    QCoro::Task<AppsResult<void>> abandoning = retry(appsStepAttempts, std::move(abandon), core->scheduler);
    const AppsResult<void> abandoned = co_await std::move(abandoning);

    // Released whatever came before, so that the engine never keeps the
    // observation's records.
    QCoro::Task<AppsResult<void>> releasing = retry(appsStepAttempts, core->releaseBody, core->scheduler);
    const AppsResult<void> released = co_await std::move(releasing);

    if (!stopped) co_return stopped;
    if (!abandoned) co_return abandoned;
    co_return released;
}

void AppsWorkBase::markDispatched() {
    const std::lock_guard guard(core_->lock);
    core_->dispatched = true;
}

bool AppsWorkBase::isDispatched() const {
    const std::lock_guard guard(core_->lock);
    return core_->dispatched;
}

bool AppsOwnerState::isCancelled() const {
    const std::lock_guard guard(lock_);
    return cancelled_;
}

void AppsOwnerState::cancel() {
    std::shared_ptr<AppsStageControl> stage;
    {
        const std::lock_guard guard(lock_);
        cancelled_ = true;
        stage = stage_;
    }
    if (stage) (void)stage->stop();
}

void AppsOwnerState::install(std::shared_ptr<AppsStageControl> stage) {
    bool cancelled = false;
    {
        const std::lock_guard guard(lock_);
        stage_ = stage;
        cancelled = cancelled_;
    }
    if (cancelled && stage) (void)stage->stop();
}

void AppsOwnerState::clearStage() {
    std::shared_ptr<AppsStageControl> cleared;
    const std::lock_guard guard(lock_);
    cleared = std::exchange(stage_, nullptr);
}

void AppsOwnerState::recordFailure(const AppsError& error) {
    const std::lock_guard guard(lock_);
    if (!failure_) failure_ = error;
}

std::optional<AppsError> AppsOwnerState::failure() const {
    const std::lock_guard guard(lock_);
    return failure_;
}

namespace {

// The works over the one-shot calls: the engine issues nothing the section
// could abandon or release, so those steps succeed at once, and a stop
// raises the engine's apps stop flag.
AppsWorkBase::StopBody oneShotAppsStop(const InstalledAppsFinding* finder) {
    return [finder]() -> AppsResult<void> {
        finder->cancelAppsScan();
        return {};
    };
}

AppsResult<bool> oneShotAppsAbandon() {
    return true;
}

AppsResult<void> oneShotAppsRelease() {
    return {};
}

}  // namespace

// The works hold the finder by address: the apps section holds the finder
// for the whole load, and a load retires its works before it ends.
AppsResult<std::shared_ptr<InventoryWork>> InstalledAppsFinding::makeInventoryWork(
    std::shared_ptr<MVScheduler> scheduler) const {
    const InstalledAppsFinding* finder = this;
    InventoryWork::RunBody run = [finder] { return appsResult(finder->listInstalledApps()); };
    return std::make_shared<InventoryWork>(std::move(run), oneShotAppsStop(finder), &oneShotAppsAbandon,
                                           &oneShotAppsRelease, std::move(scheduler));
}

AppsResult<std::shared_ptr<LeftoversWork>> InstalledAppsFinding::makeLeftoversWork(
    const mvengine::LeftoversQuery& query, std::shared_ptr<MVScheduler> scheduler) const {
    const InstalledAppsFinding* finder = this;
    LeftoversWork::RunBody run = [finder, query] { return appsResult(finder->findLeftovers(query)); };
    return std::make_shared<LeftoversWork>(std::move(run), oneShotAppsStop(finder), &oneShotAppsAbandon,
                                           &oneShotAppsRelease, std::move(scheduler));
}

}  // namespace mvcore
