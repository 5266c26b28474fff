/*
 * Runs reads and writes of the stored usage choice as coroutines, one at a time, and mirrors the
 * outcome in members that signal their changes. Methods change `state_` first and then call
 * `publish`, which copies it into those members. `writeBase_` is the snapshot the next write
 * builds on; a usable read or a valid receipt sets it, and without it no write starts. A choice
 * made during a write waits in `pending_`. No lock guards this state, so calls and completions
 * must not overlap on different threads.
 */
#include "MVCore/consent/InactiveUsagePreferenceController.h"

#include <QPointer>

#include <coroutine>
#include <expected>
#include <limits>
#include <utility>

#include "MVCore/foundation/Async.h"

namespace mvcore {

namespace {

using Failure = UsagePreferenceRepositoryFailure;

// A failure the repository did not name leaves the outcome unknown.
QCoro::Task<std::expected<UsagePreferenceSnapshot, Failure>> attemptRead(
    std::shared_ptr<UsagePreferenceRepository> repository) {
    try {
        // The await stands inside the try, so an error raised after a suspension is also caught
        // and becomes a value.
        co_return co_await repository->readSnapshot();
    } catch (const UsagePreferenceRepositoryError& error) {
        co_return std::unexpected(error.failure);
    } catch (...) {
        co_return std::unexpected(Failure::durabilityUncertain);
    }
}

// The mutation is taken by value so that it lives in the coroutine's frame; a reference could
// dangle once the task has been suspended.
QCoro::Task<std::expected<UsagePreferenceMutationReceipt, Failure>> attemptWrite(
    std::shared_ptr<UsagePreferenceRepository> repository, UsagePreferenceMutation mutation) {
    try {
        co_return co_await repository->applyMutation(mutation);
    } catch (const UsagePreferenceRepositoryError& error) {
        co_return std::unexpected(error.failure);
    } catch (...) {
        co_return std::unexpected(Failure::durabilityUncertain);
    }
}

QCoro::Task<> nothing() {
    co_return;
}

// Accepts a receipt only if it confirms exactly this write. A mutation expecting revision 7 needs
// a receipt with revision 8, the same request ID, choice and choice version, and a store that can
// still be written.
bool validReceipt(const UsagePreferenceMutationReceipt& receipt, const UsagePreferenceMutation& mutation) {
    // The expected revision is never the largest value: such a base is
    // refused before a write starts.
    return receipt.requestID == mutation.requestID && receipt.snapshot.choice == mutation.choice &&
           receipt.snapshot.choiceVersion == mutation.choiceVersion &&
           receipt.snapshot.revision == mutation.expectedRevision + 1 &&
           receipt.snapshot.writeReadiness == UsagePreferenceWriteReadiness::available;
}

}  // namespace

// The coroutine bodies. Each holds the repository in its own frame and
// reaches the controller through a guarded pointer, checked after every
// suspension.
class InactiveUsagePreferenceController::Steps {
public:
    static QCoro::Task<> read(QPointer<InactiveUsagePreferenceController> controller,
                              std::shared_ptr<UsagePreferenceRepository> repository) {
        const std::expected<UsagePreferenceSnapshot, Failure> outcome = co_await attemptRead(std::move(repository));
        if (controller.isNull()) co_return;
        if (outcome) {
            // Exactly one of the two arguments is set, here and in `write`. The finishing methods
            // rely on it: they dereference the failure unchecked when there is no value.
            controller->finishRead(*outcome, std::nullopt);
        } else {
            controller->finishRead(std::nullopt, outcome.error());
        }
    }

    static QCoro::Task<> write(QPointer<InactiveUsagePreferenceController> controller,
                               std::shared_ptr<UsagePreferenceRepository> repository,
                               UsagePreferenceMutation mutation) {
        // As a newly started task does: the write's body begins only after
        // the controller has stored its handle.
        co_await nextTurn();
        // If the controller went away during that turn, the request is given up before the
        // repository sees it.
        if (controller.isNull()) co_return;
        const std::expected<UsagePreferenceMutationReceipt, Failure> outcome =
            co_await attemptWrite(std::move(repository), mutation);
        if (controller.isNull()) co_return;
        if (outcome) {
            controller->finishWrite(mutation, *outcome, std::nullopt);
        } else {
            controller->finishWrite(mutation, std::nullopt, outcome.error());
        }
    }
};

InactiveUsagePreferenceController::InactiveUsagePreferenceController(
    std::shared_ptr<UsagePreferenceRepository> repository, std::uint32_t supportedChoiceVersion, QObject* parent)
    : QObject(parent), repository_(std::move(repository)), supportedChoiceVersion_(supportedChoiceVersion) {}

QCoro::Task<> InactiveUsagePreferenceController::load() {
    return read();
}

// A read that yields a supported, writable snapshot clears `reloadRequired`, which makes writes
// possible again.
QCoro::Task<> InactiveUsagePreferenceController::reload() {
    return read();
}

QCoro::Task<> InactiveUsagePreferenceController::read() {
    // While an operation runs, the caller gets a task that is already finished; awaiting it does
    // not wait for that operation.
    if (worker_ || reading_) return nothing();
    // Set before publishing, so a slot that answers the loading phase with another `load` is
    // turned away instead of starting a second read.
    reading_ = true;
    state_.phase = UsagePreferenceLoading{};
    publish();
    return Steps::read(QPointer<InactiveUsagePreferenceController>(this), repository_);
}

void InactiveUsagePreferenceController::finishRead(const std::optional<UsagePreferenceSnapshot>& snapshot,
                                                   std::optional<UsagePreferenceRepositoryFailure> failure) {
    reading_ = false;
    if (!snapshot) {
        fail(*failure);
    } else if (snapshot->choiceVersion != supportedChoiceVersion_) {
        // What was confirmed before stays shown; nothing may be written
        // over a value this build does not understand.
        pending_.reset();
        writeBase_.reset();
        state_.reloadRequired = true;
        state_.phase = UsagePreferenceFailed{Failure::unsupportedVersion};
    } else {
        state_.confirmed = snapshot;
        // The choice is still shown as confirmed, but with no base it cannot be changed until a
        // later read finds the store writable.
        if (snapshot->writeReadiness == UsagePreferenceWriteReadiness::recoveryRequired) {
            writeBase_.reset();
            state_.reloadRequired = true;
            state_.phase = UsagePreferenceRecoveryRequired{};
        } else {
            writeBase_ = snapshot;
            state_.reloadRequired = false;
            state_.phase = UsagePreferenceReady{};
        }
    }
    publish();
}

// Sorts failures by whether the stored revision is still known. The two named below keep an
// existing base, so `retryRequestedChoice` can write at once; any other, such as
// `durabilityUncertain`, requires a reload first. The pending choice is dropped either way, but
// `requestedChoice` still holds it for a retry.
void InactiveUsagePreferenceController::fail(UsagePreferenceRepositoryFailure failure) {
    pending_.reset();
    if (failure == Failure::definitelyNotApplied || failure == Failure::cancelledBeforeEntry) {
        // Nothing reached the repository: the base is still the stored
        // revision, and the same write may be tried again.
        if (!writeBase_) state_.reloadRequired = true;
    } else {
        writeBase_.reset();
        state_.reloadRequired = true;
    }
    state_.phase = UsagePreferenceFailed{failure};
}

UsagePreferenceRequestResult InactiveUsagePreferenceController::requestOn() {
    return request(UsagePreferenceChoice::on);
}

UsagePreferenceRequestResult InactiveUsagePreferenceController::requestOff() {
    // Set before the request is judged, so it holds even if the write is blocked, fails or proves
    // unnecessary. `requestOn` does not clear it.
    state_.inhibited = true;
    return request(UsagePreferenceChoice::off);
}

UsagePreferenceRequestResult InactiveUsagePreferenceController::request(UsagePreferenceChoice choice) {
    // Remembered even when the request is blocked. After a failed "on" that kept its base,
    // `requestOff` returns blocked, yet `retryRequestedChoice` then tries "off".
    state_.requestedChoice = choice;
    const UsagePreferenceRequestResult result = [this, choice]() -> UsagePreferenceRequestResult {
        if (std::holds_alternative<UsagePreferenceFailed>(state_.phase)) return UsagePreferenceBlocked{};
        if (std::holds_alternative<UsagePreferenceSaving>(state_.phase)) {
            // Only the latest request made during a write is written after
            // it.
            const std::optional<std::uint64_t> id = takeRequestID();
            if (!id) return UsagePreferenceRequestCapacityExhausted{};
            // Replaces an earlier waiting request. While request 5 is being saved, "off" gets ID 6
            // and a following "on" gets 7; both are accepted, but 6 is never written.
            pending_ = Pending{*id, choice};
            return UsagePreferenceAccepted{*id};
        }
        const bool writable = std::holds_alternative<UsagePreferenceReady>(state_.phase) && !reading_ &&
                              !state_.reloadRequired && writeBase_.has_value();
        if (!writable) return UsagePreferenceBlocked{};
        // Checked before an ID is taken, so a request that changes nothing uses up no number.
        if (choice == writeBase_->choice) return UsagePreferenceAlreadyConfirmed{};
        const std::optional<std::uint64_t> id = takeRequestID();
        if (!id) return UsagePreferenceRequestCapacityExhausted{};
        return startWrite(*id, choice, *writeBase_);
    }();
    // The lambda's early returns all lead here, so the requested choice is published even when the
    // request is refused.
    publish();
    return result;
}

UsagePreferenceRequestResult InactiveUsagePreferenceController::retryRequestedChoice() {
    const UsagePreferenceRequestResult result = [this]() -> UsagePreferenceRequestResult {
        const std::optional<UsagePreferenceChoice> choice = state_.requestedChoice;
        // Unlike `request`, this does not refuse the failed phase; what counts is a usable base
        // and no running operation.
        if (worker_ || reading_ || state_.reloadRequired || !writeBase_ || !choice ||
            *choice == UsagePreferenceChoice::unset) {
            return UsagePreferenceBlocked{};
        }
        if (*choice == writeBase_->choice) {
            // The wish may have returned to the stored choice: with "on" stored and "off" failed,
            // a blocked `requestOn` makes "on" the requested choice, and the retry then only ends
            // the failed phase.
            state_.phase = UsagePreferenceReady{};
            return UsagePreferenceAlreadyConfirmed{};
        }
        const std::optional<std::uint64_t> id = takeRequestID();
        if (!id) return UsagePreferenceRequestCapacityExhausted{};
        return startWrite(*id, *choice, *writeBase_);
    }();
    publish();
    return result;
}

std::optional<std::uint64_t> InactiveUsagePreferenceController::takeRequestID() {
    // The largest value is never handed out, so the counter cannot wrap round and repeat an ID.
    if (nextRequestID_ == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return nextRequestID_++;
}

// Does not publish; the callers do so after it returns.
UsagePreferenceRequestResult InactiveUsagePreferenceController::startWrite(std::uint64_t id,
                                                                           UsagePreferenceChoice choice,
                                                                           const UsagePreferenceSnapshot& base) {
    // Adding one to this revision in `validReceipt` would wrap round to 0.
    if (base.revision == std::numeric_limits<std::uint64_t>::max()) {
        // No receipt could carry the next revision.
        pending_.reset();
        // `base` may refer to `writeBase_` itself, so it must not be read after this reset.
        writeBase_.reset();
        state_.reloadRequired = true;
        state_.phase = UsagePreferenceFailed{Failure::unsupportedVersion};
        return UsagePreferenceBlocked{};
    }
    state_.phase = UsagePreferenceSaving{id};
    const UsagePreferenceMutation mutation{
        .requestID = id,
        .choice = choice,
        .choiceVersion = supportedChoiceVersion_,
        .expectedRevision = base.revision,
    };
    worker_.emplace(Steps::write(QPointer<InactiveUsagePreferenceController>(this), repository_, mutation));
    return UsagePreferenceAccepted{id};
}

// The old handle goes first because a follow-up write stores its own in `worker_`. Everything is
// settled before the single `publish` at the end, so when a pending choice follows, observers see
// one saving phase replace the other with no ready phase between them.
void InactiveUsagePreferenceController::finishWrite(const UsagePreferenceMutation& mutation,
                                                    const std::optional<UsagePreferenceMutationReceipt>& receipt,
                                                    std::optional<UsagePreferenceRepositoryFailure> failure) {
    // Dropping the handle of the running task lets it free itself when it
    // returns.
    worker_.reset();
    if (!receipt) {
        fail(*failure);
    } else if (!validReceipt(*receipt, mutation)) {
        // The receipt does not match the write, so the stored revision is unknown and the waiting
        // choice has no base to build on.
        pending_.reset();
        writeBase_.reset();
        state_.reloadRequired = true;
        state_.phase = UsagePreferenceFailed{Failure::invalidReceipt};
    } else {
        state_.confirmed = receipt->snapshot;
        writeBase_ = receipt->snapshot;
        state_.reloadRequired = false;
        state_.phase = UsagePreferenceReady{};
        // The exchange empties `pending_` even when nothing follows. If "on" was just stored and
        // the waiting choice is "on" too, no second write is made.
        if (const std::optional<Pending> next = std::exchange(pending_, std::nullopt);
            next && next->choice != receipt->snapshot.choice) {
            // The new write expects the revision just received and keeps the ID its caller was
            // given. A refusal sets its own failed phase, so the result can be ignored.
            startWrite(next->id, next->choice, receipt->snapshot);
        }
    }
    publish();
}

// Stores before signalling, so a slot reading the member sees the new value. Equal values stay
// silent, which lets the loop in `publish` come to rest.
template <class Value>
bool InactiveUsagePreferenceController::copy(Value& published, const Value& source,
                                             void (InactiveUsagePreferenceController::*signal)()) {
    if (published == source) return false;
    published = source;
    (this->*signal)();
    return publicationDirty_;
}

// Signals can lead back here, for example when a slot of `phaseChanged` calls `requestOff`. The
// inner call only marks the state as dirty and returns; the outer loop then makes another pass,
// skips members that already match and signals the rest.
void InactiveUsagePreferenceController::publish() {
    if (publishing_) {
        publicationDirty_ = true;
        return;
    }
    publishing_ = true;
    const QPointer<InactiveUsagePreferenceController> alive(this);
    bool again = true;
    while (again) {
        // Cleared before the copies: clearing it after them would lose a change made by a slot
        // during this pass.
        publicationDirty_ = false;
        // Each copy reads the state afresh: a slot of the previous member's
        // signal may have changed it, and then the copy starts over.
        // A slot may also destroy the controller: nothing is touched then.
        again = copy(inhibitionNotification_, state_.inhibited,
                     &InactiveUsagePreferenceController::inhibitionNotificationChanged);
        if (alive.isNull()) return;
        if (again) continue;
        again = copy(requestedChoice_, state_.requestedChoice,
                     &InactiveUsagePreferenceController::requestedChoiceChanged);
        if (alive.isNull()) return;
        if (again) continue;
        again = copy(confirmed_, state_.confirmed, &InactiveUsagePreferenceController::confirmedChanged);
        if (alive.isNull()) return;
        if (again) continue;
        // The phase comes last, so a slot of `phaseChanged` finds the other published members
        // already up to date.
        again = copy(phase_, state_.phase, &InactiveUsagePreferenceController::phaseChanged);
        if (alive.isNull()) return;
    }
    // Left set, it would make each later call mark the state as dirty and publish nothing.
    publishing_ = false;
}

}  // namespace mvcore
