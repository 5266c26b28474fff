#include "MVCore/old_files_treemap/OldFilesModel.h"

#include <utility>

namespace mvcore {

OldFilesModel::OldFilesModel(std::shared_ptr<OldFilesSettingsStoring> store,
                             std::shared_ptr<OldFilesResultCaching> cache,
                             std::shared_ptr<LargeFileFinding> finder,
                             std::shared_ptr<OldFilesSearchControlling> control, double progressInterval,
                             LiveScanState::Clock clock)
    : PhasedModel(Phases::Idle{}),
      store_(std::move(store)),
      cache_(std::move(cache)),
      finder_(std::move(finder)),
      control_(std::move(control)),
      progressInterval_(progressInterval),
      clock_(std::move(clock)) {}

// The saved filters are read and not kept yet: nothing reads them before
// the search itself joins.
QCoro::Task<> OldFilesModel::load() {
    const std::shared_ptr<OldFilesSettingsStoring> store = store_;
    if (!store) co_return;
    QCoro::Task<OldFilesSettingsResult> loading = store->load();
    const OldFilesSettingsResult loaded = co_await std::move(loading);
    (void)loaded;
}

QCoro::Task<> OldFilesModel::refresh(QString sessionID, OldFilesScanScope scope, double busyWindow) {
    lastRequest_ = SearchRequest{std::move(sessionID), std::move(scope), busyWindow};
    setPhase(Phases::Failed{});
    co_return;
}

void OldFilesModel::cancel() {
    if (isRefreshing()) setPhase(Phases::Cancelled{});
}

void OldFilesModel::reset() {
    setPhase(Phases::Idle{});
    if (cache_) cache_->clear();
    restored_.reset();
    lastRequest_.reset();
}

void OldFilesModel::restore(std::optional<mvengine::LastScanLargeOld> saved) {
    restored_ = std::move(saved);
}

}  // namespace mvcore
