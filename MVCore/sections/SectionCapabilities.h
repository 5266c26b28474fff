// What the section models need of the engine, one narrow interface per
// section, so that a test can give a section a finder of its own and the
// store hands every section the engine unless told otherwise. Every call is
// synchronous and may block: the section models make them off the main
// thread. Errors are the engine's, passed through unchanged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVEngine/Applications.h"
#include "MVEngine/Claims.h"
#include "MVEngine/EngineError.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/ScanSessions.h"
#include "MVEngine/TreeBrowsing.h"
#include "MVEngine/Uninstall.h"

namespace mvcore {

class ClaimsWork;
class MVScheduler;

// The large-and-old search of a completed scan.
class LargeFileFinding {
public:
    virtual ~LargeFileFinding() = default;
    virtual mvengine::EngineResult<mvengine::LargeOldResult> findLargeOld(
        const std::string& sessionId, const mvengine::LargeOldQuery& query) const = 0;
};

// The developer-files listing; the engine answers `Busy` while another runs.
class DeveloperFileFinding {
public:
    virtual ~DeveloperFileFinding() = default;
    virtual mvengine::EngineResult<mvengine::DeveloperFilesResult> findDeveloperFiles(
        const std::string& sessionId) const = 0;
    // Called on the main thread; never fails.
    virtual void cancelDeveloperScan() const = 0;
};

class DuplicateFinding {
public:
    virtual ~DuplicateFinding() = default;
    virtual mvengine::EngineResult<mvengine::DuplicatesResult> findDuplicates(
        const std::string& sessionId, const mvengine::DuplicatesQuery& query) const = 0;
    virtual void cancelDuplicates(const std::string& sessionId) const = 0;
};

// Which section owns each item of a completed scan: the one-shot call, and
// the same computation issued as a work the claims section runs off the main
// thread and can stop.
class ClaimFinding : public std::enable_shared_from_this<ClaimFinding> {
public:
    virtual ~ClaimFinding() = default;
    virtual mvengine::EngineResult<mvengine::ClaimsResult> findClaims(
        const std::string& sessionId, const mvengine::ClaimsQuery& query) const = 0;
    // Issues the computation; called on the main thread, and quick. The
    // work's pauses run on `scheduler`. By default a work over `findClaims`,
    // which never fails and whose stop succeeds at once without interrupting
    // the call; an engine issues a computation it can stop, and its errors
    // (`Busy` among them) come back unchanged, with no work made.
    virtual mvengine::EngineResult<std::shared_ptr<ClaimsWork>> makeClaimsWork(
        const std::string& sessionId, const mvengine::ClaimsQuery& query,
        std::shared_ptr<MVScheduler> scheduler) const;
};

class ContentBreakdownFinding {
public:
    virtual ~ContentBreakdownFinding() = default;
    virtual mvengine::EngineResult<mvengine::ContentBreakdown> findContentBreakdown(
        const std::string& sessionId) const = 0;
};

// The installed applications and the leftovers of removed ones. The one-shot
// calls only: the staged works join them with the apps section.
class InstalledAppsFinding {
public:
    virtual ~InstalledAppsFinding() = default;
    virtual mvengine::EngineResult<mvengine::InstalledAppsResult> listInstalledApps() const = 0;
    virtual mvengine::EngineResult<mvengine::LeftoversResult> findLeftovers(
        const mvengine::LeftoversQuery& query) const = 0;
    virtual void cancelAppsScan() const = 0;
};

// The applications running now, taken on the main thread. Absent means not
// known (the engine then blocks an uninstall); empty means none runs.
class RunningAppsSnapshotting {
public:
    virtual ~RunningAppsSnapshotting() = default;
    virtual std::optional<std::vector<mvengine::RunningAppInput>> snapshot() = 0;
};

// The running processes the apps section follows. The store only passes
// one on; its questions are the apps section's.
class RunningProcessSource {
public:
    virtual ~RunningProcessSource() = default;
};

}  // namespace mvcore
