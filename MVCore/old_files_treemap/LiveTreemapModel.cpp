/*
 * Runs one treemap load at a time and takes the phase from Loading to Ready or Failed. load()
 * stores the Loading phase and starts loadBody(), which calls the engine off the main thread, asks
 * again while it is busy and hands the outcome to finished(). An answer is dropped when its token
 * was stopped, the model is gone or the phase has moved on. open(), up() and goTo() change only
 * the trail and the selection, so until the caller loads again the phase may describe another
 * directory than the last crumb.
 */
#include "MVCore/old_files_treemap/LiveTreemapModel.h"

#include <algorithm>
#include <string>
#include <utility>

namespace mvcore {

namespace treemap_navigation {

// A busy engine is asked this many times in all, this long apart.
constexpr int busyAttempts = 40;
// In seconds. Forty counted answers make 40 × 0.025 = 1 second of waiting, besides the time the
// calls themselves take.
constexpr double busyRetryWait = 0.025;

// None stays none and does not become an empty text, because none is how the scan's top is asked
// for.
std::optional<std::string> utf8(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return text->toStdString();
}

}  // namespace treemap_navigation

LiveTreemapModel::LiveTreemapModel(std::shared_ptr<MVScheduler> scheduler)
    : PhasedModel(Phases::Idle{}),
      scheduler_(std::move(scheduler)),
      trail_({}, observation_),
      selectedKey_(std::nullopt, observation_) {}

std::optional<QString> LiveTreemapModel::session() const {
    return phaseSession(phase());
}

std::optional<QString> LiveTreemapModel::currentDirectoryId() const {
    if (trail().empty()) return std::nullopt;
    return trail().back().id;
}

std::optional<QString> LiveTreemapModel::currentFolderFinderPath() const {
    if (trail().empty()) return std::nullopt;
    const auto* ready = std::get_if<Phases::Ready>(&phase());
    // After open() or up() the trail is already ahead of the phase until the next load ends.
    // Comparing the two keeps the previous directory's path from being given out for the new one.
    if (ready == nullptr || !ready->directory || *ready->directory != trail().back().id) return std::nullopt;
    const QString path = QString::fromStdString(ready->result.directory.displayPath);
    if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
    return path;
}

// 0 gives 64, 10 stays 10 and 300 is cut to 256.
std::uint32_t LiveTreemapModel::tileCount(std::uint32_t wanted) {
    if (wanted == 0) return defaultTiles;
    return std::min(wanted, maxTiles);
}

LiveTreemapModel::Failure LiveTreemapModel::failure(std::optional<mvengine::EngineError> error) {
    if (!error) return Failure::unavailable;
    switch (*error) {
        case mvengine::EngineError::NotReady: return Failure::notReady;
        case mvengine::EngineError::Cancelled: return Failure::cancelled;
        case mvengine::EngineError::UnknownEntry: return Failure::unknownDirectory;
        // Busy ends here too, once loadBody() has used up its attempts.
        default: return Failure::unavailable;
    }
}

void LiveTreemapModel::load(const QString& session, const std::optional<QString>& directoryId,
                            std::uint32_t wantedTiles, std::shared_ptr<TreemapQuerying> query,
                            std::function<bool()> scanHeld) {
    // Stopped before the phase changes, so the old load is already cancelled when the new phase is
    // seen.
    job_.cancel();
    setPhase(Phases::Loading{session, directoryId});
    // Replacing the handle drops the previous task: a call of it still
    // waiting for its lane never runs, and an answer under way is not
    // delivered.
    job_ = CancellableTask::start(&LiveTreemapModel::loadBody, QPointer<LiveTreemapModel>(this),
                                  std::move(query), session, directoryId, tileCount(wantedTiles), scheduler_,
                                  std::move(scanHeld));
}

void LiveTreemapModel::logFailure(const QString& session, const std::optional<QString>& directory,
                                  std::optional<mvengine::EngineError> answer) {
    const QString level =
        directory ? QStringLiteral("folder ") + *directory : QStringLiteral("the scanned folders");
    const QString answered = answer ? QStringLiteral("the engine answered ") +
                                          QString::fromStdString(mvengine::qualifiedName(*answer))
                                    : QStringLiteral("the call failed outside the engine's errors");
    qWarning("The treemap of %s in scan session %s could not be loaded: %s.", qUtf8Printable(level),
             qUtf8Printable(session), qUtf8Printable(answered));
}

// The coroutine outlives the call that started it, so it takes every argument by value. The model
// comes as a QPointer, which does not keep it alive and reads null once it is deleted.
QCoro::Task<> LiveTreemapModel::loadBody(std::stop_token token, QPointer<LiveTreemapModel> model,
                                         std::shared_ptr<TreemapQuerying> query, QString session,
                                         std::optional<QString> directory, std::uint32_t tiles,
                                         std::shared_ptr<MVScheduler> scheduler,
                                         std::function<bool()> scanHeld) {
    const std::string sessionId = session.toStdString();
    const std::optional<std::string> directoryId = treemap_navigation::utf8(directory);
    std::optional<Outcome> outcome;
    // None for a failure that is not the engine's.
    std::optional<mvengine::EngineError> failedWith = mvengine::EngineError::Busy;
    int busyAnswers = 0;
    while (!outcome) {
        if (token.stop_requested()) co_return;
        // Made anew on each turn, because it is moved into the call below. It holds copies, since
        // it runs off the main thread and may still be at work when this coroutine has ended.
        auto call = [query, sessionId, directoryId, tiles] {
            return query->treemap(sessionId, directoryId, tiles);
        };
        std::optional<mvengine::EngineResult<mvengine::Treemap>> answer;
        bool foreignFailure = false;
        try {
            mvengine::EngineResult<mvengine::Treemap> got =
                co_await runOffMainThread(EngineCallKind::listing, std::move(call), token);
            answer.emplace(std::move(got));
        } catch (const EngineCallDropped&) {
            co_return;  // the call never ran: the load was cancelled
        } catch (...) {
            // Caught so that finished() is still reached: an exception leaving the coroutine here
            // would keep the phase at Loading.
            foreignFailure = true;
        }
        if (foreignFailure) {
            failedWith.reset();
            outcome = std::unexpected(failure(std::nullopt));
            break;
        }
        if (answer->has_value()) {
            outcome = std::move(**answer);
            break;
        }
        // Kept beside the outcome for the log, since failure() maps several engine errors to the
        // same case.
        failedWith = answer->error();
        if (answer->error() != mvengine::EngineError::Busy) {
            outcome = std::unexpected(failure(answer->error()));
            break;
        }
        // The scan's own sections hold it for as long as their work takes,
        // often longer than the attempts last: while they do, a busy answer
        // is theirs and passes, and costs no attempt.
        if (token.stop_requested()) co_return;
        // Without a `scanHeld` function every busy answer counts. With one, the loop has no limit
        // of its own for as long as it answers true, and only a stopped token or another answer
        // ends it.
        if (!scanHeld || !scanHeld()) ++busyAnswers;
        const bool slept = co_await delay(scheduler, treemap_navigation::busyRetryWait, token);
        (void)slept;  // a wait cut short is no error: the next turn looks at the token
        // Tested after the wait, so the fortieth counted answer is also followed by one before the
        // load gives up.
        if (busyAnswers == treemap_navigation::busyAttempts)
            outcome = std::unexpected(failure(mvengine::EngineError::Busy));
    }
    // Checked before the log as well, so a cancelled load leaves no failure there.
    if (token.stop_requested() || !model) co_return;
    if (!*outcome) logFailure(session, directory, failedWith);
    model->finished(session, directory, std::move(*outcome));
}

void LiveTreemapModel::finished(const QString& session, const std::optional<QString>& directory,
                                Outcome outcome) {
    const auto* loading = std::get_if<Phases::Loading>(&phase());
    // A second load of the same session and directory would pass this test with the older answer.
    // In that case it is the stopped token in loadBody() that keeps the older answer out.
    if (loading == nullptr || loading->session != session || loading->directory != directory) return;
    if (outcome) {
        setPhase(Phases::Ready{session, directory, std::move(*outcome)});
    } else {
        setPhase(Phases::Failed{session, outcome.error()});
    }
}

bool LiveTreemapModel::open(const mvengine::TreeEntry& entry) {
    if (entry.kind != mvengine::EntryKind::Directory) return false;
    const QString id = QString::fromStdString(entry.id);
    // Only the last crumb counts: a directory that also stands earlier in
    // the trail is opened again.
    if (!trail().empty() && trail().back().id == id) return false;
    // The scope covers both changes, so the new trail and the cleared selection belong to one
    // operation. The selected key named a tile of the directory being left.
    const ObservationBatch::Scope operation = observation_.scope();
    trail_.edit([&](std::vector<Crumb>& trail) {
        trail.push_back({id, QString::fromStdString(entry.name)});
    });
    selectedKey_.set(std::nullopt);
    return true;
}

bool LiveTreemapModel::up() {
    if (trail().empty()) return false;
    const ObservationBatch::Scope operation = observation_.scope();
    trail_.edit([](std::vector<Crumb>& trail) { trail.pop_back(); });
    selectedKey_.set(std::nullopt);
    return true;
}

bool LiveTreemapModel::goTo(std::int64_t position) {
    // The sign is tested first, because a negative position would turn into a huge one in the
    // cast. With three crumbs, 1 keeps the first, 0 goes to the top and 3 is refused as the
    // directory already shown.
    if (position < 0 || static_cast<std::uint64_t>(position) >= trail().size()) return false;
    const ObservationBatch::Scope operation = observation_.scope();
    trail_.edit([position](std::vector<Crumb>& trail) { trail.resize(static_cast<std::size_t>(position)); });
    selectedKey_.set(std::nullopt);
    return true;
}

void LiveTreemapModel::select(const std::optional<QString>& key) {
    selectedKey_.set(key);
}

void LiveTreemapModel::reset() {
    // Dropping the task cancels it; a call already with the engine runs to
    // its end there, and its answer is not delivered.
    job_ = CancellableTask{};
    // The load is dropped before this, so none is left to answer into the cleared state. Phase,
    // trail and selection then change within one scope.
    const ObservationBatch::Scope operation = observation_.scope();
    setPhase(Phases::Idle{});
    trail_.set({});
    selectedKey_.set(std::nullopt);
}

}  // namespace mvcore
