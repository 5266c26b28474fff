// The section models of a finished scan as the store builds and drives them:
// large files, developer files, duplicates, claims, the content breakdown and
// the installed applications. Each holds its phase and the members the store
// and the screens read; the searches themselves join them with their
// sections, behind these same classes. Until then a search ends at once as
// after a failing finder, so no section stays busy. Main thread only.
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
#include "MVCore/sections/PhasedModel.h"
#include "MVCore/sections/SectionCapabilities.h"

namespace mvcore {

class LiveLargeModel final : public PhasedModel<SectionPhases<mvengine::LargeOldResult>::Phase> {
public:
    using Phases = SectionPhases<mvengine::LargeOldResult>;
    LiveLargeModel() : PhasedModel(Phases::Idle{}) {}

    bool isFinding() const { return is<Phases::Finding>(); }
    void find(const QString& session, std::shared_ptr<LargeFileFinding> finder);
    // Cancels its job and returns to idle.
    void reset() { setPhase(Phases::Idle{}); }
};

class LiveDeveloperModel final : public PhasedModel<SectionPhases<mvengine::DeveloperFilesResult>::Phase> {
public:
    using Phases = SectionPhases<mvengine::DeveloperFilesResult>;
    LiveDeveloperModel() : PhasedModel(Phases::Idle{}) {}

    bool isFinding() const { return is<Phases::Finding>(); }
    void find(const QString& session, std::shared_ptr<DeveloperFileFinding> finder);
    void reset() { setPhase(Phases::Idle{}); }
};

class LiveDuplicatesModel final : public PhasedModel<SectionPhases<mvengine::DuplicatesResult>::Phase> {
public:
    using Phases = SectionPhases<mvengine::DuplicatesResult>;
    LiveDuplicatesModel() : PhasedModel(Phases::Idle{}) {}

    bool isFinding() const { return is<Phases::Finding>(); }
    void find(const QString& session, std::shared_ptr<DuplicateFinding> finder);
    void reset() { setPhase(Phases::Idle{}); }
};

class LiveClaimsModel final : public PhasedModel<SectionPhases<mvengine::ClaimsResult>::Phase> {
public:
    using Phases = SectionPhases<mvengine::ClaimsResult>;
    LiveClaimsModel() : PhasedModel(Phases::Idle{}) {}

    bool isFinding() const { return is<Phases::Finding>(); }
    void find(const QString& session, std::shared_ptr<ClaimFinding> finder);
    void reset() { setPhase(Phases::Idle{}); }
};

// The content breakdown as the overview's bar shows it.
struct ContentBar {
    struct Part {
        QString name{};
        std::uint64_t bytes = 0;
        bool isUnclassified = false;
        bool operator==(const Part&) const = default;
    };

    QString sessionID{};
    std::vector<Part> parts{};
    std::uint64_t capacity = 0;
    std::uint64_t available = 0;
    std::uint64_t notScanned = 0;
    std::uint64_t overshoot = 0;  // scanned bytes beyond the volume's used space
    bool isPartial = false;

    bool operator==(const ContentBar&) const = default;
};

struct ContentPhases {
    struct Finding {
        QString session{};
        bool operator==(const Finding&) const = default;
    };
    struct Ready {
        QString session{};
        ContentBar bar{};
        bool operator==(const Ready&) const = default;
    };
    struct Unavailable {
        QString session{};
        bool operator==(const Unavailable&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using Phase = std::variant<Finding, Ready, Unavailable, Idle>;
};

class LiveContentModel final : public PhasedModel<ContentPhases::Phase> {
public:
    using Phases = ContentPhases;
    LiveContentModel() : PhasedModel(Phases::Idle{}) {}

    bool isFinding() const { return is<Phases::Finding>(); }
    void find(const QString& session, std::shared_ptr<ContentBreakdownFinding> finder);
    // Cancels the running job and drops it; the phase is the caller's.
    void cancelJob() {}
    void reset() { setPhase(Phases::Idle{}); }
};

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
