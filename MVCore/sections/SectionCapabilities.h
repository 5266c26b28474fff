// What the section models need of the engine, one narrow interface per
// section, so that a test can give a section a finder of its own and the
// store hands every section the engine unless told otherwise. Every call is
// synchronous and may block: the section models make them off the main
// thread. Errors are the engine's, passed through unchanged.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/sections/AppsError.h"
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
template <class Result>
class AppsWork;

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

// The installed applications and the leftovers of removed ones: the one-shot
// calls, and the same calls issued as works that the apps section runs off
// the main thread, stops, abandons and releases.
class InstalledAppsFinding {
public:
    virtual ~InstalledAppsFinding() = default;
    virtual mvengine::EngineResult<mvengine::InstalledAppsResult> listInstalledApps() const = 0;
    virtual mvengine::EngineResult<mvengine::LeftoversResult> findLeftovers(
        const mvengine::LeftoversQuery& query) const = 0;
    virtual void cancelAppsScan() const = 0;
    // Issue the call; made on the main thread, and quick. The work's pauses
    // run on `scheduler`. By default a work over the one-shot call whose
    // stop is `cancelAppsScan`, whose abandon answers true and whose release
    // does nothing; it holds this finder by address, so the finder outlives
    // it. An engine issues an observation, and its errors (`Busy` among
    // them) come back unchanged, with no work made.
    virtual AppsResult<std::shared_ptr<AppsWork<mvengine::InstalledAppsResult>>> makeInventoryWork(
        std::shared_ptr<MVScheduler> scheduler) const;
    virtual AppsResult<std::shared_ptr<AppsWork<mvengine::LeftoversResult>>> makeLeftoversWork(
        const mvengine::LeftoversQuery& query, std::shared_ptr<MVScheduler> scheduler) const;
};

// The applications running now, taken on the main thread. Absent means not
// known (the engine then blocks an uninstall); empty means none runs.
class RunningAppsSnapshotting {
public:
    virtual ~RunningAppsSnapshotting() = default;
    virtual std::optional<std::vector<mvengine::RunningAppInput>> snapshot() = 0;
};

// The running instances of an application, by bundle identifier, which the
// apps section counts and asks to quit. Called on the main thread; nothing
// fails: what cannot be told counts as no instance, and an instance that
// declines to quit is not reported.
class RunningProcessSource {
public:
    virtual ~RunningProcessSource() = default;
    // How many instances of the application run now (0 or more); one that
    // has terminated but is still listed does not count.
    virtual std::size_t runningInstanceCount(const std::string& bundleId) = 0;
    // Sends every running instance the ordinary termination request, never
    // the forced one; nothing is awaited.
    virtual void requestTerminate(const std::string& bundleId) = 0;
};

}  // namespace mvcore
