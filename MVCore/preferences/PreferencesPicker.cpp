// The folder picker's two roads into the preferences: the admitted commit,
// checked against a capture made before the panel opened, and the direct
// choices that hand the accepted paths to the scope operations.
#include "MVCore/preferences/LivePreferencesController.h"

#include <string>
#include <utility>
#include <vector>

#include "MVCore/foundation/PathText.h"
#include "MVCore/preferences/PreferencesEngineCalls.h"

namespace mvcore {

using mvengine::LifecycleDomain;
using mvengine::LocalPreferencesStore;
using mvengine::PersistenceError;
using mvengine::PreferencesSnapshot;
using preferences_detail::expectedOffMainThread;

namespace {

// Both arguments come by value, so the coroutine frame and then the lambda own all that the worker
// thread reads. The controller that asked for the commit may go away while the call is still
// running.
QCoro::Task<std::expected<PreferencesSnapshot, PersistenceError>> commitOffMainThread(
    OriginalPickerPreferences binding, std::vector<std::string> paths) {
    auto call = [binding = std::move(binding), paths = std::move(paths)] {
        // The domain, generation and revision are those of the capture and are not read again
        // here, so the engine is told which state the user was looking at when choosing.
        return binding.storage.saveSelectedRootsForOriginalRevision(binding.domain, binding.generation,
                                                                    binding.revision, paths);
    };
    std::expected<PreferencesSnapshot, PersistenceError> saved =
        co_await expectedOffMainThread<PersistenceError>(std::move(call), PersistenceError::Unavailable);
    co_return saved;
}

// Copies the store handle and the domain into the call for the same reason as the commit above. A
// call that gives no answer of its own comes back as `Unavailable`.
QCoro::Task<std::expected<std::uint64_t, PersistenceError>> generationOffMainThread(LocalPreferencesStore storage,
                                                                                    LifecycleDomain domain) {
    auto call = [storage = std::move(storage), domain = std::move(domain)] {
        return storage.pickerSelectionGeneration(domain);
    };
    std::expected<std::uint64_t, PersistenceError> generation =
        co_await expectedOffMainThread<PersistenceError>(std::move(call), PersistenceError::Unavailable);
    co_return generation;
}

}  // namespace

// Not a coroutine itself: it copies the whole binding and the converted paths into the task, so
// the object it is called on need not outlive the commit.
QCoro::Task<std::expected<PreferencesSnapshot, PersistenceError>> OriginalPickerPreferences::commit(
    QStringList paths) const {
    // The picker keeps the bytes of a name that is not UTF-8: the engine
    // judges the very folder chosen, never one whose name reads alike.
    return commitOffMainThread(*this, PathText::eachToBytes(paths));
}

// The generation query only compares counters under a try-lock and reads no
// file, so the checks that must share one main-thread step with what they
// guard make it in place.
bool LivePreferencesController::generationHolds(const OriginalPickerPreferences& binding) const {
    const std::expected<std::uint64_t, PersistenceError> generation =
        binding.storage.pickerSelectionGeneration(binding.domain);
    // An error counts as a mismatch: a binding whose generation cannot be confirmed is refused,
    // just as one whose generation has moved on.
    return generation && *generation == binding.generation;
}

// Notes the epoch and revision, fetches the generation across two suspensions, then checks that
// nothing moved meanwhile. `Unavailable` means that no capture could be made; `Conflict` means
// that the preferences changed while it was being made.
QCoro::Task<std::expected<LivePreferencesController::PickerCapture, PersistenceError>>
LivePreferencesController::captureOriginalPicker(LifecycleDomain domain) {
    if (!canEdit() || !snapshot()) co_return std::unexpected(PersistenceError::Unavailable);
    // Only the engine-backed repository has a provider to ask. With any other implementation the
    // cast gives null and the capture is refused.
    const auto engineRepository = std::dynamic_pointer_cast<EnginePreferencesRepository>(repository_);
    if (!engineRepository) co_return std::unexpected(PersistenceError::Unavailable);
    const std::uint64_t epoch = pickerEpoch_;
    const std::uint64_t revision = snapshot()->revision;
    // Becomes null if the controller is destroyed during a `co_await`, so it has to be tested
    // after each one before any member is touched.
    const QPointer<LivePreferencesController> self(this);
    const std::shared_ptr<PreferencesStorageProvider> provider = engineRepository->provider();

    // The capture never opens the store.
    const std::optional<LocalPreferencesStore> storage = co_await provider->openedStorage();
    if (!self) co_return std::unexpected(PersistenceError::Unavailable);
    if (!storage) co_return std::unexpected(PersistenceError::Unavailable);
    const std::expected<std::uint64_t, PersistenceError> generation =
        co_await generationOffMainThread(*storage, domain);
    if (!self) co_return std::unexpected(PersistenceError::Unavailable);
    if (!generation) co_return std::unexpected(generation.error());

    // Other main-thread work can run during the two waits. If the revision was 7 at the start and
    // is 8 now, the generation just read may belong to the newer state, so the capture is dropped
    // rather than pairing the two.
    if (pickerEpoch_ != epoch || !canEdit() || !snapshot() || snapshot()->revision != revision) {
        co_return std::unexpected(PersistenceError::Conflict);
    }
    co_return PickerCapture{epoch, revision, OriginalPickerPreferences{*storage, domain, *generation, revision}};
}

// Runs without suspending, so a true answer still holds for the rest of the caller's main-thread
// step. The generation query comes last and is skipped once a cheaper check has failed.
bool LivePreferencesController::acceptsOriginalPicker(const PickerCapture& capture) const {
    return pickerEpoch_ == capture.epoch && canEdit() && snapshot() && snapshot()->revision == capture.revision &&
           generationHolds(capture.binding);
}

// Moves to the saving phase, commits through the capture and answers a receipt. On success the
// phase is still `PreferencesSaving` and the snapshot still the old one: the caller must end the
// step with `publishOriginalPicker` or `rejectOriginalPicker`.
QCoro::Task<std::expected<LivePreferencesController::PickerCommitReceipt, PersistenceError>>
LivePreferencesController::commitOriginalPicker(PickerCapture capture, QStringList paths) {
    if (!acceptsOriginalPicker(capture)) co_return std::unexpected(PersistenceError::Conflict);
    const QPointer<LivePreferencesController> self(this);
    {
        // Clearing the old refusal and entering the saving phase share one observation scope. The
        // block closes it before the `co_await` below, so it does not stay open while the commit
        // runs.
        const ObservationBatch::Scope step = observation_.scope();
        locationRefusal_.set(std::nullopt);
        setPhase(PreferencesSaving{});
    }
    // Read after the phase change instead of reusing `capture.epoch`: this is the value that the
    // later checks, and the receipt's holder, compare with.
    const std::uint64_t savingEpoch = pickerEpoch_;

    std::expected<PreferencesSnapshot, PersistenceError> saved = co_await capture.binding.commit(paths);
    // With the controller gone nobody can publish the snapshot, so even a successful save is
    // answered as `Conflict`.
    if (!self) co_return std::unexpected(saved ? PersistenceError::Conflict : saved.error());
    if (!saved) {
        // The phase is touched only while it still belongs to this save. If the epoch or phase has
        // moved on, the caller gets the error and the newer state stays as it is.
        if (pickerEpoch_ == savingEpoch && std::holds_alternative<PreferencesSaving>(phase())) {
            // The transaction refuses a path it will not keep, one gone
            // since it was chosen, or a folder it could not scan, before it
            // writes: the choice alone is refused, the settings stay.
            if (refusesChoiceAlone(saved.error())) {
                refuseLocations(paths, saved.error(), ChosenLocation::scanFolder);
            } else {
                setPhase(PreferencesFailed{preferencesFailure(saved.error())});
            }
        }
        co_return std::unexpected(saved.error());
    }
    PickerCommitReceipt receipt{std::move(*saved), savingEpoch, capture.revision};
    // The checks of `acceptsOriginalPicker` again, except that the phase must now be the saving
    // one set above, where that method asks `canEdit()`.
    const bool current = pickerEpoch_ == savingEpoch && std::holds_alternative<PreferencesSaving>(phase()) &&
                         snapshot() && snapshot()->revision == capture.revision && generationHolds(capture.binding);
    if (!current) {
        // The document already holds the new roots; a reload shows them.
        rejectOriginalPicker(receipt);
        co_return std::unexpected(PersistenceError::Conflict);
    }
    co_return receipt;
}

// Checks the receipt once more, because the caller may have suspended since the commit answered. A
// refusal changes nothing, so the phase stays as found.
std::expected<void, PersistenceError> LivePreferencesController::publishOriginalPicker(
    const PickerCommitReceipt& receipt) {
    if (pickerEpoch_ != receipt.savingEpoch || !std::holds_alternative<PreferencesSaving>(phase()) || !snapshot() ||
        snapshot()->revision != receipt.originalRevision) {
        return std::unexpected(PersistenceError::Conflict);
    }
    {
        const ObservationBatch::Scope step = observation_.scope();
        setSnapshot(receipt.saved);
        setPhase(PreferencesReady{});
    }
    // Comes after the block, so the new snapshot and the ready phase are both in place when the
    // queued write looks at them.
    writeQueuedLastScanIfReady();
    return {};
}

// A stale receipt has no effect, and neither has a second rejection: the first one leaves the
// saving phase, so the next returns at once.
void LivePreferencesController::rejectOriginalPicker(const PickerCommitReceipt& receipt) {
    if (pickerEpoch_ != receipt.savingEpoch || !std::holds_alternative<PreferencesSaving>(phase())) return;
    setPhase(PreferencesFailed{PreferencesFailure::conflict});
}

// Answers `FolderPickerCancelled` when editing is not possible, the panel gave no choice, the
// controller is gone or the policy accepted no path. The picker is held by shared pointer so that
// it lives through the wait.
QCoro::Task<FolderPickerOutcome> LivePreferencesController::chooseScanFolders(std::shared_ptr<FolderPicking> picker) {
    if (!canEdit()) co_return FolderPickerCancelled{};
    const QPointer<LivePreferencesController> self(this);
    const FolderPickerOutcome outcome = co_await picker->pick(FolderPickerRequest(FolderPickerPurpose::scanFolders, {}));
    const auto* chosen = std::get_if<FolderPickerChosen>(&outcome);
    if (chosen == nullptr || !self) co_return FolderPickerCancelled{};
    const QStringList accepted = FolderPickerPolicy::accepted(chosen->paths, {});
    if (accepted.isEmpty()) co_return FolderPickerCancelled{};
    co_await rememberRoots(accepted);
    // Uses only the local list, so the controller need not be tested again after the wait. The
    // outcome names the accepted paths, whatever `rememberRoots` made of them.
    co_return FolderPickerChosen{accepted};
}

// Follows the steps of `chooseScanFolders`, but gives the panel and the policy one list of the
// paths already excluded, built before the panel opens. Without a snapshot that list is empty.
QCoro::Task<FolderPickerOutcome> LivePreferencesController::chooseExclusions(std::shared_ptr<FolderPicking> picker) {
    if (!canEdit()) co_return FolderPickerCancelled{};
    QStringList disabled;
    if (snapshot()) {
        for (const mvengine::RememberedLocation& exclusion : snapshot()->preferences.exclusions) {
            disabled.append(QString::fromStdString(exclusion.path));
        }
    }
    const QPointer<LivePreferencesController> self(this);
    const FolderPickerOutcome outcome = co_await picker->pick(FolderPickerRequest(FolderPickerPurpose::exclusions, disabled));
    const auto* chosen = std::get_if<FolderPickerChosen>(&outcome);
    // `chosen` points into `outcome`, which the coroutine frame keeps alive, so it stays valid
    // until the accepted paths have been copied out.
    if (chosen == nullptr || !self) co_return FolderPickerCancelled{};
    const QStringList accepted = FolderPickerPolicy::accepted(chosen->paths, disabled);
    if (accepted.isEmpty()) co_return FolderPickerCancelled{};
    co_await addExclusions(accepted);
    co_return FolderPickerChosen{accepted};
}

}  // namespace mvcore
