// The developer files section of a completed scan: the engine's listing of
// the build products and package caches its developer rules claim. No
// selection and no filters are kept here. Main thread only.
#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

#include <QCoro/QCoroTask>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "MVCore/sections/SectionExclusions.h"

namespace mvcore {

class LiveDeveloperModel final : public FilteredSectionModel<mvengine::DeveloperFilesResult> {
public:
    using Phases = SectionPhases<mvengine::DeveloperFilesResult>;
    // Waits between busy answers go through `scheduler`.
    explicit LiveDeveloperModel(std::shared_ptr<MVScheduler> scheduler);

    bool isFinding() const { return is<Phases::Finding>(); }
    // The session of any phase but idle.
    std::optional<QString> session() const;

    // Marks a listing of `session` as coming.
    void queue(const QString& session);
    // Stops the listing under way and lists `session` off the main thread.
    void find(const QString& session, std::shared_ptr<DeveloperFileFinding> finder);
    // Stops the listing (the held finder is asked to stop too); idle.
    void reset();

private:
    // Lists `session`, asking again while another listing holds the engine,
    // and hands the outcome (absent for a failure) back unless the task was
    // cancelled or the model is gone.
    static QCoro::Task<> findBody(std::stop_token token, QPointer<LiveDeveloperModel> model,
                                  std::shared_ptr<DeveloperFileFinding> finder, QString session,
                                  std::shared_ptr<MVScheduler> scheduler);
    // Publishes the outcome of a listing of `session` while that listing is
    // still the one awaited.
    void found(const QString& session, std::optional<mvengine::DeveloperFilesResult> result);

    std::shared_ptr<MVScheduler> scheduler_;
    CancellableTask job_;
    // The finder of the last listing, asked to stop by the next one and by
    // every reset.
    std::shared_ptr<DeveloperFileFinding> finder_;
};

}  // namespace mvcore
