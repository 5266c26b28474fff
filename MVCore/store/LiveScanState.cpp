/*
 * Filters what the scan engine reports down to the current session and stores what passes in
 * observed fields. The `receive` overloads compare the session identifier and then the stage,
 * which is read from whether a terminal value is stored. `begin` and `reset` share one clearing
 * step, and a snapshot that arrives alone or inside a completed end goes through the same
 * replacement, which also drops a selection the new items no longer contain. A session must be
 * made current with `begin` before anything is accepted, and a snapshot must be stored before a
 * refinement, a breakdown or a selection can be.
 */
#include "MVCore/store/LiveScanState.h"

#include <QByteArray>

#include <algorithm>
#include <limits>
#include <string_view>
#include <variant>

#include "MVCore/foundation/Overloaded.h"

namespace mvcore {

namespace {

// Identifiers are compared as the engine's bytes, so an identifier that is
// not valid UTF-8 never matches a text that merely decodes alike.
bool sameID(const QString& text, const std::string& id) {
    // The view below is given its length, so a null byte inside an identifier is compared too
    // instead of ending the text.
    const QByteArray utf8 = text.toUtf8();
    return std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())) == id;
}

// The result refers into `terminal` and must not outlive it. The lambdas spell out their reference
// return type, since a deduced one would return a copy and leave the caller with a dangling
// reference.
const std::string& sessionOf(const mvengine::ScanTerminal& terminal) {
    return std::visit(
        Overloaded{
            [](const mvengine::ScanTerminalCompleted& completed) -> const std::string& {
                return completed.snapshot.sessionId;
            },
            [](const mvengine::ScanTerminalCancelled& cancelled) -> const std::string& {
                return cancelled.sessionId;
            },
            [](const mvengine::ScanTerminalFailed& failed) -> const std::string& { return failed.sessionId; },
        },
        terminal);
}

// Walks the items one by one; a snapshot without items lists nothing, so storing one clears the
// selection.
bool lists(const mvengine::ScanSnapshot& snapshot, const QString& itemID) {
    return std::any_of(snapshot.items.begin(), snapshot.items.end(),
                       [&itemID](const mvengine::ScanItem& item) { return sameID(itemID, item.id); });
}

// An absent count is not read as zero: absent and 5 give 5, 3 and 5 give 5, and two absent counts
// stay absent.
std::optional<std::uint64_t> largerPresent(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (a && b) return std::max(*a, *b);
    return a ? a : b;
}

// The snapshot's counters, raised to the progress of the same session where
// that is ahead; elapsed time and the current folder come from the progress,
// which alone knows them.
mvengine::ScanProgress merged(const mvengine::ScanSnapshot& snapshot,
                              const mvengine::ScanProgress* progress) {
    mvengine::ScanProgress result{
        .sessionId = snapshot.sessionId,
        .examinedItems = snapshot.examinedItems,
        .filesCounted = snapshot.fileCount,
        .allocatedBytes = snapshot.allocatedBytes,
        .skippedCount = snapshot.skippedCount,
        .elapsedMs = 0,
        .currentTopLevel = std::nullopt,
    };
    // With no earlier progress of the session, the elapsed time stays 0 and the folder absent
    // until a progress value brings them.
    if (progress == nullptr) return result;
    // Each counter is raised on its own, so the result can mix both sources: 100 examined and 40
    // files against 120 and 30 give 120 and 40.
    result.examinedItems = std::max(result.examinedItems, progress->examinedItems);
    result.filesCounted = std::max(result.filesCounted, progress->filesCounted);
    result.allocatedBytes = largerPresent(result.allocatedBytes, progress->allocatedBytes);
    result.skippedCount = std::max(result.skippedCount, progress->skippedCount);
    result.elapsedMs = progress->elapsedMs;
    result.currentTopLevel = progress->currentTopLevel;
    return result;
}

}  // namespace

// `observation_` is declared ahead of the observed fields, so it already exists when each of them
// is handed it. The clock must hold a callable, because a completed end calls it, as does a
// staleness request without a time.
LiveScanState::LiveScanState(mvengine::Capabilities capabilities, Clock clock, QObject* parent)
    : QObject(parent),
      observation_([this] { emit changed(); }),
      selection_(std::nullopt, observation_, fieldSignal(&LiveScanState::selectionChanged)),
      sessionID_(std::nullopt, observation_, fieldSignal(&LiveScanState::sessionIDChanged)),
      snapshot_(std::nullopt, observation_, fieldSignal(&LiveScanState::snapshotChanged)),
      progress_(std::nullopt, observation_, fieldSignal(&LiveScanState::progressChanged)),
      terminal_(std::nullopt, observation_, fieldSignal(&LiveScanState::terminalChanged)),
      refinement_(std::nullopt, observation_, fieldSignal(&LiveScanState::refinementChanged)),
      breakdown_(std::nullopt, observation_, fieldSignal(&LiveScanState::breakdownChanged)),
      capabilities_(capabilities),
      completedAtSecs_(std::nullopt, observation_, fieldSignal(&LiveScanState::completedAtSecsChanged)),
      clock_(std::move(clock)) {}

// The returned function captures `this`, so it must not outlive the object; here it is handed only
// to the object's own fields.
std::function<void()> LiveScanState::fieldSignal(void (LiveScanState::*fieldChanged)()) {
    return [this, fieldChanged] { emit(this->*fieldChanged)(); };
}

// Without a current session nothing matches, not even an empty identifier.
bool LiveScanState::isCurrent(const std::string& sessionId) const {
    return sessionID().has_value() && sameID(*sessionID(), sessionId);
}

bool LiveScanState::hasSnapshotOf(const std::string& sessionId) const {
    return snapshot().has_value() && snapshot()->sessionId == sessionId;
}

// The stored terminal always belongs to the current session, because `receive` drops the others
// and `clearSession` clears both together. That is why the current identifier can be returned
// here.
std::optional<QString> LiveScanState::completedSessionID() const {
    if (!terminal() || !std::holds_alternative<mvengine::ScanTerminalCompleted>(*terminal())) return std::nullopt;
    return sessionID();
}

void LiveScanState::begin(const QString& sessionID) {
    clearSession(sessionID);
}

void LiveScanState::reset() {
    clearSession(std::nullopt);
}

// The scope lasts to the end of the function, so no listener sees the new identifier beside the
// old session's snapshot. Every observed field is cleared here, and a field added to the class
// needs its line too.
void LiveScanState::clearSession(std::optional<QString> sessionID) {
    const ObservationBatch::Scope operation = observation_.scope();
    sessionID_.set(std::move(sessionID));
    snapshot_.set(std::nullopt);
    progress_.set(std::nullopt);
    terminal_.set(std::nullopt);
    selection_.set(std::nullopt);
    refinement_.set(std::nullopt);
    breakdown_.set(std::nullopt);
    completedAtSecs_.set(std::nullopt);
}

void LiveScanState::receive(const mvengine::ScanProgress& progress) {
    if (!isCurrent(progress.sessionId) || terminal().has_value()) return;
    progress_.set(progress);
}

void LiveScanState::receive(const mvengine::ScanSnapshot& snapshot) {
    const ObservationBatch::Scope operation = observation_.scope();
    if (!isCurrent(snapshot.sessionId) || terminal().has_value()) return;
    replaceSnapshot(snapshot);
    // The pointer refers to the stored progress, which stays in place until `merged` has built its
    // separate result and `set` replaces it.
    const mvengine::ScanProgress* previous =
        progress().has_value() && progress()->sessionId == snapshot.sessionId ? &*progress() : nullptr;
    progress_.set(merged(snapshot, previous));
}

void LiveScanState::receive(const mvengine::ScanTerminal& terminal) {
    const ObservationBatch::Scope operation = observation_.scope();
    // `this->` is needed because the parameter hides the method of the same name.
    if (!isCurrent(sessionOf(terminal)) || this->terminal().has_value()) return;
    terminal_.set(terminal);
    if (const auto* completed = std::get_if<mvengine::ScanTerminalCompleted>(&terminal)) {
        // Called directly because `receive` for snapshots would drop this one, now that the
        // terminal is stored. The progress is left as it was.
        replaceSnapshot(completed->snapshot);
        // This is the moment the end arrived here, by the own clock. Cancelled and failed ends
        // leave it absent.
        completedAtSecs_.set(secs(clock_()));
    }
}

void LiveScanState::receive(const mvengine::ReclaimRefinement& refinement) {
    // Any kind of end will do, so a cancelled or failed scan takes a refinement too, provided that
    // a snapshot arrived before it ended.
    if (!isCurrent(refinement.sessionId) || !hasSnapshotOf(refinement.sessionId)) return;
    if (!terminal().has_value()) return;  // a refinement of a running scan is dropped
    refinement_.set(refinement);
}

void LiveScanState::receive(const UsageBreakdown& breakdown) {
    const std::string sessionId = breakdown.sessionID.toStdString();
    if (!isCurrent(sessionId) || !hasSnapshotOf(sessionId)) return;
    if (!terminal().has_value() || !std::holds_alternative<mvengine::ScanTerminalCompleted>(*terminal()))
        return;
    breakdown_.set(breakdown);
}

void LiveScanState::replaceSnapshot(const mvengine::ScanSnapshot& snapshot) {
    snapshot_.set(snapshot);
    // The selection survives a new snapshot as long as an item with its identifier is still
    // listed.
    const std::optional<LiveScanSelection>& selected = selection();
    if (selected &&
        (!sameID(selected->sessionID, snapshot.sessionId) || !lists(snapshot, selected->itemID))) {
        selection_.set(std::nullopt);
    }
}

void LiveScanState::select(const std::optional<QString>& itemID, const QString& sessionID) {
    if (!this->sessionID().has_value() || *this->sessionID() != sessionID) return;
    if (!snapshot().has_value() || !sameID(sessionID, snapshot()->sessionId)) return;
    // Clearing passes the same checks as selecting, so a request that names another session cannot
    // clear this selection.
    if (!itemID) {
        selection_.set(std::nullopt);
        return;
    }
    if (!lists(*snapshot(), *itemID)) return;
    selection_.set(LiveScanSelection{.sessionID = sessionID, .itemID = *itemID});
}

// Goes through `receive`, so a session that has already ended keeps its first end. The snapshot
// and the progress stay; only the end is recorded.
void LiveScanState::cancel() {
    if (!sessionID().has_value()) return;
    receive(mvengine::ScanTerminal(mvengine::ScanTerminalCancelled{.sessionId = sessionID()->toStdString()}));
}

std::optional<LiveScanState::Counters> LiveScanState::counters() const {
    if (!progress().has_value() || !isCurrent(progress()->sessionId)) return std::nullopt;
    const mvengine::ScanProgress& current = *progress();
    // Milliseconds beyond the signed range cannot be a real scan; they are
    // held at the largest duration rather than wrapping negative.
    constexpr auto longest =
        static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
    const auto elapsed = static_cast<std::chrono::milliseconds::rep>(std::min(current.elapsedMs, longest));
    return Counters{
        .examined = current.examinedItems,
        .files = current.filesCounted,
        .allocatedBytes = current.allocatedBytes,
        .skipped = current.skippedCount,
        .elapsed = std::chrono::milliseconds(elapsed),
        .currentLocation = current.currentTopLevel
                               ? std::optional<QString>(QString::fromStdString(*current.currentTopLevel))
                               : std::nullopt,
    };
}

mvengine::ScanStaleness LiveScanState::staleness(std::uint32_t staleDays, std::optional<Date> now) const {
    // The clock is read only when the caller gives no time.
    const std::uint64_t nowSecs = secs(now ? *now : clock_());
    return mvengine::scanStaleness(completedAtSecs(), nowSecs, staleDays);
}

std::uint64_t LiveScanState::secs(Date date) {
    // Flooring turns 1.9 seconds into 1 and half a second before the epoch into -1, which the next
    // line raises to 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace mvcore
