// The Old Files search of the current session, as the store builds and
// drives it: its phase and the members the store and the screens read. The
// search joins it behind this same class; until then a search ends at once
// as after a failing engine call. Main thread only.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"
#include "MVCore/store/LiveScanState.h"
#include "MVEngine/LastScan.h"

namespace mvcore {

struct OldFilesPhases {
    struct Failed {
        QString reason{};
        bool operator==(const Failed&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Refreshing {  // a search runs
        bool operator==(const Refreshing&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    using Phase = std::variant<Failed, Idle, Refreshing, Cancelled>;
};

// What an Old Files search may cover.
struct OldFilesScanScope {
    struct Folders {
        std::vector<QString> paths{};
        bool operator==(const Folders&) const = default;
    };
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };
    struct StartupDisk {
        bool operator==(const StartupDisk&) const = default;
    };
    std::variant<Folders, Unknown, StartupDisk> value = Unknown{};
    bool operator==(const OldFilesScanScope&) const = default;
};

class OldFilesModel final : public PhasedModel<OldFilesPhases::Phase> {
public:
    using Phases = OldFilesPhases;

    // What a search was asked to cover.
    struct SearchRequest {
        QString sessionID{};
        OldFilesScanScope scope{};
        double busyWindow = 0;
        bool operator==(const SearchRequest&) const = default;
    };

    OldFilesModel(std::shared_ptr<OldFilesSettingsStoring> store,
                  std::shared_ptr<OldFilesResultCaching> cache, std::shared_ptr<LargeFileFinding> finder,
                  std::shared_ptr<OldFilesSearchControlling> control, double progressInterval,
                  LiveScanState::Clock clock);

    const std::shared_ptr<OldFilesSettingsStoring>& store() const { return store_; }
    const std::shared_ptr<OldFilesResultCaching>& cache() const { return cache_; }
    const std::shared_ptr<LargeFileFinding>& finder() const { return finder_; }
    const std::shared_ptr<OldFilesSearchControlling>& control() const { return control_; }
    double progressInterval() const { return progressInterval_; }

    bool isRefreshing() const { return is<Phases::Refreshing>(); }
    // The search saved with the last scan, given by `restore`.
    const std::optional<mvengine::LastScanLargeOld>& restored() const { return restored_; }
    // The search last asked for, until a reset.
    const std::optional<SearchRequest>& lastRequest() const { return lastRequest_; }

    QCoro::Task<> load();
    QCoro::Task<> refresh(QString sessionID, OldFilesScanScope scope, double busyWindow);
    void cancel();
    // Back to idle; the cached result, the restored stamp and result go.
    void reset();
    void restore(std::optional<mvengine::LastScanLargeOld> saved);

private:
    std::shared_ptr<OldFilesSettingsStoring> store_;
    std::shared_ptr<OldFilesResultCaching> cache_;
    std::shared_ptr<LargeFileFinding> finder_;
    std::shared_ptr<OldFilesSearchControlling> control_;
    double progressInterval_;
    LiveScanState::Clock clock_;
    std::optional<mvengine::LastScanLargeOld> restored_;
    std::optional<SearchRequest> lastRequest_;
};

}  // namespace mvcore
