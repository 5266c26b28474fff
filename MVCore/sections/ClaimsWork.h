// One issued claims computation of a completed scan, held as a run body and
// a stop body. The claims section drives it: the run blocks and goes to an
// engine-call lane, the stop may come at any time (also while the run is
// inside the engine, which is what interrupts it), and once the run is over
// for good the work is retired, which lets go of the engine and the issued
// handle the bodies hold.
//
// The work's small state makes stopping idempotent (every `stop` yields the
// one stop task) and turns the engine's `InvalidSession` answer to a stop
// into success once the run has ended, since the handle was then used up by
// that run. Its lock guards only `returned`, the stop task and the reading
// and clearing of the bodies; it is never held while a body runs, so a run
// and a stop of one work can be inside the engine at the same time.
//
// A body that throws (the engine faulted while serving it) fails like an
// engine error, as `claimsFault`; a call dropped before it ran (the lanes
// shut down) fails with `Cancelled`.
#pragma once

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVEngine/Claims.h"
#include "MVEngine/EngineError.h"

namespace mvcore {

// While the engine answers `Busy` (another run of the same one-at-a-time
// kind holds the session), a claims call is made at most this often, with a
// pause between two calls.
inline constexpr int claimsBusyAttempts = 40;
inline constexpr double claimsBusyPause = 0.025;

// What a body that threw counts as. No detail is kept: the section shows
// only that it failed.
inline constexpr mvengine::EngineError claimsFault = mvengine::EngineError::Unsupported;

class ClaimsWork final {
public:
    // May be invoked from any thread; blocks for the whole computation.
    using RunBody = std::function<mvengine::EngineResult<mvengine::ClaimsResult>()>;
    // May be invoked from any thread; returns at once. Empty: there is
    // nothing to stop, and a stop succeeds at once.
    using StopBody = std::function<mvengine::EngineResult<void>()>;
    // Runs to its end whoever holds it; never throws.
    using StopTask = SharedTask<mvengine::EngineResult<void>>;

    // The pauses between stop attempts run on `scheduler`.
    ClaimsWork(RunBody run, StopBody stop, std::shared_ptr<MVScheduler> scheduler);
    ClaimsWork(const ClaimsWork&) = delete;
    ClaimsWork& operator=(const ClaimsWork&) = delete;
    // Starts the stop (a work never stopped asks for it now) and lets it run
    // on unobserved. Main thread.
    ~ClaimsWork();

    // Runs the computation; any thread. After `retire` it answers
    // `InvalidSession` without reaching the engine. It may be called again
    // after an error (the caller retries `Busy`).
    mvengine::EngineResult<mvengine::ClaimsResult> run() const;

    // The work's one stop task, started by the first call with the stop
    // body as it stands then. Never blocks. Main thread.
    StopTask stop();

    // Set by the party that drives the run, after its last `run` or when it
    // decided never to run the work; the work never sets it itself.
    void markReturned();
    bool hasReturned() const;

    // Once returned, drops both bodies (outside the lock); before that it
    // does nothing.
    void retire();

private:
    struct State;

    // The stop attempts, at most `claimsBusyAttempts` while the engine
    // answers `Busy`, each on the lane of short calls so that a run in
    // flight on its own lane never holds a stop back.
    static QCoro::Task<mvengine::EngineResult<void>> stopAttempts(std::shared_ptr<State> state, StopBody body,
                                                                  std::shared_ptr<MVScheduler> scheduler);

    std::shared_ptr<State> state_;
    // Read and cleared only under the state's lock.
    RunBody runBody_;
    StopBody stopBody_;
    std::shared_ptr<MVScheduler> scheduler_;
};

}  // namespace mvcore
