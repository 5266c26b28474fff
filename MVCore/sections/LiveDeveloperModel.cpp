#include "MVCore/sections/LiveDeveloperModel.h"

#include <string>
#include <utility>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/sections/SectionCall.h"

namespace mvcore {

namespace {

using mvengine::DeveloperFilesResult;
using mvengine::EngineError;
using mvengine::EngineResult;

// The engine answers busy while another listing runs: it is asked again
// every 25 milliseconds, at most 400 times in all (about ten seconds).
constexpr int busyAttempts = 400;
constexpr double busyWait = 0.025;

}  // namespace

LiveDeveloperModel::LiveDeveloperModel(std::shared_ptr<MVScheduler> scheduler)
    : FilteredSectionModel(Phases::Idle{}), scheduler_(std::move(scheduler)) {}

std::optional<QString> LiveDeveloperModel::session() const {
    return phaseSession(phase());
}

void LiveDeveloperModel::queue(const QString& session) {
    setPhase(Phases::Finding{session});
}

void LiveDeveloperModel::find(const QString& session, std::shared_ptr<DeveloperFileFinding> finder) {
    job_.cancel();
    if (finder_) finder_->cancelDeveloperScan();
    finder_ = std::move(finder);
    setPhase(Phases::Finding{session});
    job_ = CancellableTask::start(&LiveDeveloperModel::findBody, QPointer<LiveDeveloperModel>(this), finder_,
                                  session, scheduler_);
}

void LiveDeveloperModel::reset() {
    job_ = {};
    // Asked even after its listing has ended: the engine may still be
    // walking for it, and a stop with nothing to stop does no harm.
    if (finder_) finder_->cancelDeveloperScan();
    setPhase(Phases::Idle{});
}

QCoro::Task<> LiveDeveloperModel::findBody(std::stop_token token, QPointer<LiveDeveloperModel> model,
                                           std::shared_ptr<DeveloperFileFinding> finder, QString session,
                                           std::shared_ptr<MVScheduler> scheduler) {
    const std::string sessionId = session.toStdString();
    std::optional<DeveloperFilesResult> result;
    for (int attempt = 1; attempt <= busyAttempts; ++attempt) {
        if (token.stop_requested()) co_return;
        auto call = [finder, sessionId] { return finder->findDeveloperFiles(sessionId); };
        SectionCallOutcome<DeveloperFilesResult> outcome =
            co_await sectionCall(EngineCallKind::listing, std::move(call), token);
        if (outcome.dropped) co_return;
        result = std::move(outcome.answer);
        // The last busy answer fails the listing without another wait.
        if (!outcome.busy || attempt == busyAttempts) break;
        co_await delay(scheduler, busyWait, token);
    }
    if (token.stop_requested() || !model) co_return;
    model->found(session, std::move(result));
}

void LiveDeveloperModel::found(const QString& session, std::optional<DeveloperFilesResult> result) {
    const auto* finding = std::get_if<Phases::Finding>(&phase());
    if (finding == nullptr || finding->session != session) return;
    if (result) {
        setPhase(Phases::Ready{session, std::move(*result)});
    } else {
        setPhase(Phases::Failed{session});
    }
}

}  // namespace mvcore
