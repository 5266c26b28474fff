// The section models of a finished scan as the store builds and drives them:
// large files, developer files, duplicates, claims, the content breakdown and
// the installed applications. The applications model holds its phase and
// the members the store and the screens read; until its work joins it, a load
// ends at once as after a failing finder, so the section never stays busy.
// Main thread only.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/sections/LiveClaimsModel.h"
#include "MVCore/sections/LiveContentModel.h"
#include "MVCore/sections/LiveDeveloperModel.h"
#include "MVCore/sections/LiveDuplicatesModel.h"
#include "MVCore/sections/LiveLargeModel.h"
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"

namespace mvcore {

// The applications running now, from the workspace. The desktop's running
// applications are not listed on this system, so the answer is known and
// empty: nothing counts as running.
class WorkspaceRunningSnapshot final : public RunningAppsSnapshotting {
public:
    std::optional<std::vector<mvengine::RunningAppInput>> snapshot() override {
        return std::vector<mvengine::RunningAppInput>{};
    }
};

struct AppsPhases {
    struct Loaded {
        mvengine::InstalledAppsResult inventory{};
        mvengine::LeftoversResult leftovers{};
        bool operator==(const Loaded&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };
    struct Ready {
        Loaded loaded{};
        bool operator==(const Ready&) const = default;
    };
    using Phase = std::variant<Ready, Idle, Loading, Failed>;
};

class LiveAppsModel final : public PhasedModel<AppsPhases::Phase> {
public:
    using Phases = AppsPhases;
    // No process source means the model's own.
    LiveAppsModel(std::shared_ptr<MVScheduler> scheduler,
                  std::shared_ptr<RunningProcessSource> processSource);

    bool isLoading() const { return is<Phases::Loading>(); }
    // Whether each application (by its row id) runs.
    const QHash<QString, bool>& running() const { return running_; }
    const std::shared_ptr<RunningProcessSource>& processSource() const { return processSource_; }

    void load(std::shared_ptr<InstalledAppsFinding> finder, std::shared_ptr<RunningAppsSnapshotting> running,
              std::vector<mvengine::RemovedAppRecord> removed, const QString& cleanupLevel);

private:
    std::shared_ptr<MVScheduler> scheduler_;
    std::shared_ptr<RunningProcessSource> processSource_;
    QHash<QString, bool> running_;
};

}  // namespace mvcore
