/*
 * Carries each preferences operation from the main thread to one blocking engine call on another
 * thread and brings the answer back. Operations on the store first ask the provider for it, then
 * run a lambda that owns copies of its arguments; remembering and revalidating a location skip the
 * provider, as they need no store. The provider's queue guards the single kept store, and its turn
 * ends before the operation itself starts, so a slow call does not hold up the next caller's
 * `resolve`. Revisions pass through unchanged: the caller names the one it last saw.
 */
#include "MVCore/preferences/PreferencesRepository.h"

#include <string>
#include <utility>
#include <vector>

#include "MVCore/foundation/PathText.h"
#include "MVCore/preferences/PreferencesEngineCalls.h"

namespace mvcore {

using mvengine::LocalPreferencesStore;
using mvengine::PersistenceError;
using mvengine::PreferencesSnapshot;
using preferences_detail::expectedOffMainThread;

namespace {

// The steps every store operation shares: resolve the store in the
// provider's turn, leave the provider, then make the one blocking call off
// the main thread with the resolved store.
template <class T, class Error>
QCoro::Task<PreferencesResult<T>> onResolvedStore(
    std::shared_ptr<PreferencesStorageProvider> provider,
    std::function<std::expected<T, Error>(const LocalPreferencesStore&)> operation) {
    PreferencesResult<LocalPreferencesStore> store = co_await provider->resolve();
    // A store that could not be opened ends the operation here, before the lambda is run. For a
    // scan start this means that `afterBegun` is not called either.
    if (!store) co_return std::unexpected(store.error());
    auto call = [store = *store, operation = std::move(operation)] { return operation(store); };
    // `Error` becomes the alternative of `PreferencesError` with the same type, so a
    // `PersistenceError` and a `SavedScanError` stay distinct for the caller.
    // `OtherPreferencesError` stands for a call that gave no answer of its own.
    PreferencesResult<T> answer =
        co_await expectedOffMainThread<PreferencesError>(std::move(call), PreferencesError(OtherPreferencesError{}));
    co_return answer;
}

// `chosen` picks the engine call: a scan folder goes through `rememberSelectedFolder`, an
// exclusion through the wider `rememberSelectedLocation`, which also takes files.
QCoro::Task<PreferencesResult<mvengine::RememberedLocation>> rememberOffMainThread(std::string path,
                                                                                   ChosenLocation chosen) {
    auto call = [path = std::move(path), chosen] {
        return chosen == ChosenLocation::scanFolder ? mvengine::rememberSelectedFolder(path)
                                                    : mvengine::rememberSelectedLocation(path);
    };
    PreferencesResult<mvengine::RememberedLocation> remembered =
        co_await expectedOffMainThread<PreferencesError>(std::move(call), PreferencesError(OtherPreferencesError{}));
    co_return remembered;
}

// The verdict is wrapped in an `expected` only because the thread helper works on that type. It is
// unwrapped again at the end, with the helper's error turned into `LocationValidity::Unavailable`,
// so callers have one verdict to handle and no error.
QCoro::Task<mvengine::LocationValidity> revalidateOffMainThread(mvengine::RememberedLocation location,
                                                                ChosenLocation kept) {
    auto call = [location = std::move(location), kept] {
        return std::expected<mvengine::LocationValidity, PersistenceError>(
            kept == ChosenLocation::scanFolder ? mvengine::revalidateScanFolder(location)
                                               : mvengine::revalidateLocation(location));
    };
    // A check that never ran proves nothing about the location.
    const std::expected<mvengine::LocationValidity, PersistenceError> validity =
        co_await expectedOffMainThread<PersistenceError>(std::move(call), PersistenceError::Unavailable);
    co_return validity ? *validity : mvengine::LocationValidity::Unavailable;
}

QCoro::Task<PreferencesResult<void>> refuseSavedScan() {
    co_return std::unexpected(PreferencesError(mvengine::SavedScanError::SessionRejected));
}

// Opens the store first and builds the repository around it, so the provider inside starts with
// its store set. If the open fails there is no repository, only the error.
QCoro::Task<std::expected<EnginePreferencesRepository, PersistenceError>> openDefaultOffMainThread() {
    auto call = [] { return LocalPreferencesStore::openDefault(); };
    std::expected<LocalPreferencesStore, PersistenceError> opened =
        co_await expectedOffMainThread<PersistenceError>(std::move(call), PersistenceError::Unavailable);
    if (!opened) co_return std::unexpected(opened.error());
    co_return EnginePreferencesRepository(*opened);
}

}  // namespace

// The switch has no default, which lets the compiler warn when a language is added without a case.
// The last return is reached only by a value outside the enumerators: `fr` gives `Fr`, while such
// a value gives `En`.
mvengine::SavedAppLanguage savedAppLanguage(AppTextLanguage language) {
    switch (language) {
    case AppTextLanguage::en:
        return mvengine::SavedAppLanguage::En;
    case AppTextLanguage::de:
        return mvengine::SavedAppLanguage::De;
    case AppTextLanguage::fr:
        return mvengine::SavedAppLanguage::Fr;
    case AppTextLanguage::es:
        return mvengine::SavedAppLanguage::Es;
    }
    return mvengine::SavedAppLanguage::En;
}

// Ignores its arguments, so `afterBegun` is dropped without being run. An implementation that
// supports saved scopes has to override this.
QCoro::Task<PreferencesResult<void>> LivePreferencesRepository::beginScan(mvengine::Engine, std::uint64_t, QString,
                                                                         std::function<void()>) {
    return refuseSavedScan();
}

// `std::make_shared` needs a public constructor, but `Passkey` is private, so outside code has to
// go through `make`. That ensures a shared owner, without which `shared_from_this` would throw.
PreferencesStorageProvider::PreferencesStorageProvider(Passkey, std::optional<Store> storage,
                                                       std::optional<mvengine::LifecycleDomain> lifecycle,
                                                       Opener opener)
    : storage_(std::move(storage)), lifecycle_(std::move(lifecycle)), opener_(std::move(opener)) {}

PreferencesStorageProvider::Opener PreferencesStorageProvider::defaultOpener() {
    return [](const std::optional<mvengine::LifecycleDomain>& lifecycle) {
        return lifecycle ? LocalPreferencesStore::openDefaultWithLifecycle(*lifecycle)
                         : LocalPreferencesStore::openDefault();
    };
}

std::shared_ptr<PreferencesStorageProvider> PreferencesStorageProvider::make(
    std::optional<Store> storage, std::optional<mvengine::LifecycleDomain> lifecycle, Opener opener) {
    return std::make_shared<PreferencesStorageProvider>(Passkey{}, std::move(storage), std::move(lifecycle),
                                                        std::move(opener));
}

// Hands the static coroutine a shared pointer to the provider, which keeps the queue and the store
// alive until the task ends, even if each repository using them is gone by then.
QCoro::Task<PreferencesResult<PreferencesStorageProvider::Store>> PreferencesStorageProvider::resolve() {
    return resolveInTurn(turns_.turn(), shared_from_this());
}

QCoro::Task<std::optional<PreferencesStorageProvider::Store>> PreferencesStorageProvider::openedStorage() {
    return openedInTurn(turns_.turn(), shared_from_this());
}

QCoro::Task<PreferencesResult<PreferencesStorageProvider::Store>> PreferencesStorageProvider::resolveInTurn(
    SerialQueue::Awaiter waitForTurn, std::shared_ptr<PreferencesStorageProvider> self) {
    // Held in a local until the coroutine ends, and so through the open below. Of two callers
    // arriving together, the first opens the store; the second waits, finds `storage_` set and
    // gets a copy without opening anything.
    const SerialQueue::Turn turn = co_await waitForTurn;
    // Returned as a copy made here: QCoro moves from an lvalue handed to
    // `co_return`, which would empty the kept store.
    if (self->storage_) co_return PreferencesResult<Store>(*self->storage_);
    // Copies the opener and the lifecycle, so the worker thread does not read the provider's
    // members, which belong to the main thread.
    auto open = [opener = self->opener_, lifecycle = self->lifecycle_] { return opener(lifecycle); };
    PreferencesResult<Store> opened =
        co_await expectedOffMainThread<PreferencesError>(std::move(open), PreferencesError(OtherPreferencesError{}));
    // Only a success is kept; after a failure `storage_` stays empty and the next turn opens
    // again. The store is copied, not moved, because `opened` is still to be returned.
    if (opened) self->storage_ = *opened;
    co_return opened;
}

QCoro::Task<std::optional<PreferencesStorageProvider::Store>> PreferencesStorageProvider::openedInTurn(
    SerialQueue::Awaiter waitForTurn, std::shared_ptr<PreferencesStorageProvider> self) {
    // Waiting for the turn means that a caller arriving during an open sees its result: the store
    // if it succeeded, nothing if it failed.
    const SerialQueue::Turn turn = co_await waitForTurn;
    // Builds a separate optional for the same reason as in `resolveInTurn`: the kept store must
    // not be moved from.
    co_return std::optional<Store>(self->storage_);
}

EnginePreferencesRepository::EnginePreferencesRepository()
    : provider_(PreferencesStorageProvider::make(std::nullopt, std::nullopt)) {}

// The provider starts with its store set, so `resolve` answers with a copy and the opener is not
// used.
EnginePreferencesRepository::EnginePreferencesRepository(mvengine::LocalPreferencesStore storage)
    : provider_(PreferencesStorageProvider::make(std::move(storage), std::nullopt)) {}

EnginePreferencesRepository::EnginePreferencesRepository(mvengine::LifecycleDomain lifecycle)
    : provider_(PreferencesStorageProvider::make(std::nullopt, std::move(lifecycle))) {}

// Giving the same provider to a `RepositoryOldFilesSettingsStore` makes both work on one opened
// store.
EnginePreferencesRepository::EnginePreferencesRepository(std::shared_ptr<PreferencesStorageProvider> provider)
    : provider_(std::move(provider)) {}

QCoro::Task<std::expected<EnginePreferencesRepository, PersistenceError>> EnginePreferencesRepository::openDefault() {
    return openDefaultOffMainThread();
}

// Nothing is cached on this side: each load asks the store again.
QCoro::Task<PreferencesResult<PreferencesSnapshot>> EnginePreferencesRepository::load() {
    return onResolvedStore<PreferencesSnapshot, PersistenceError>(
        provider_, [](const LocalPreferencesStore& store) { return store.load(); });
}

QCoro::Task<PreferencesResult<PreferencesSnapshot>> EnginePreferencesRepository::save(
    std::uint64_t expectedRevision, mvengine::Preferences preferences) {
    // The preferences are moved into the lambda because it runs later, on another thread, when
    // this function has already returned.
    return onResolvedStore<PreferencesSnapshot, PersistenceError>(
        provider_, [expectedRevision, preferences = std::move(preferences)](const LocalPreferencesStore& store) {
            return store.save(expectedRevision, preferences);
        });
}

QCoro::Task<PreferencesResult<PreferencesSnapshot>> EnginePreferencesRepository::setAppLanguage(
    std::uint64_t expectedRevision, std::optional<AppTextLanguage> language) {
    std::optional<mvengine::SavedAppLanguage> saved;
    // No language stays `nullopt` and is passed on as such; it does not fall back to `En`, which
    // would record a choice that the user did not make.
    if (language) saved = savedAppLanguage(*language);
    return onResolvedStore<PreferencesSnapshot, PersistenceError>(
        provider_, [expectedRevision, saved](const LocalPreferencesStore& store) {
            return store.setAppLanguage(expectedRevision, saved);
        });
}

// Needs no store, so neither this nor `revalidate` waits for the provider's turn or causes an
// open.
QCoro::Task<PreferencesResult<mvengine::RememberedLocation>> EnginePreferencesRepository::remember(
    QString path, ChosenLocation chosen) {
    // The picker keeps the bytes of a name that is not UTF-8: the engine
    // judges the very folder chosen, never one whose name reads alike.
    return rememberOffMainThread(PathText::toBytes(path), chosen);
}

QCoro::Task<mvengine::LocationValidity> EnginePreferencesRepository::revalidate(mvengine::RememberedLocation location,
                                                                                ChosenLocation kept) {
    return revalidateOffMainThread(std::move(location), kept);
}

QCoro::Task<PreferencesResult<void>> EnginePreferencesRepository::beginScan(mvengine::Engine engine,
                                                                           std::uint64_t expectedRevision,
                                                                           QString sessionID,
                                                                           std::function<void()> afterBegun) {
    // The session ID is converted and the engine and callback are moved in before the thread
    // changes. The return type is spelled out because the returns below, an `unexpected` and an
    // empty brace, give the compiler no common type to deduce.
    return onResolvedStore<void, mvengine::SavedScanError>(
        provider_, [engine = std::move(engine), expectedRevision, sessionId = sessionID.toStdString(),
                    afterBegun = std::move(afterBegun)](const LocalPreferencesStore& store)
                       -> std::expected<void, mvengine::SavedScanError> {
            auto roots = engine.beginSavedSession(store, expectedRevision, sessionId);
            if (!roots) return std::unexpected(roots.error());
            // Still on the worker thread, so the callback must not touch main-thread state
            // directly. It is tested first because calling an empty `std::function` throws.
            if (afterBegun) afterBegun();
            return {};
        });
}

QCoro::Task<PreferencesResult<mvengine::OldFilesSettingsLoad>> RepositoryOldFilesSettingsStore::load() {
    return onResolvedStore<mvengine::OldFilesSettingsLoad, PersistenceError>(
        provider_, [](const LocalPreferencesStore& store) { return store.loadOldFilesSettings(); });
}

QCoro::Task<PreferencesResult<mvengine::OldFilesSettingsLoad>> RepositoryOldFilesSettingsStore::save(
    std::uint64_t expectedRevision, mvengine::OldFilesSettings settings) {
    // Answers the same type as `load`, so a caller can replace what it holds with the result and
    // needs no second load.
    return onResolvedStore<mvengine::OldFilesSettingsLoad, PersistenceError>(
        provider_, [expectedRevision, settings = std::move(settings)](const LocalPreferencesStore& store) {
            return store.saveOldFilesSettings(expectedRevision, settings);
        });
}

LiveEngine LiveEngine::production() {
    return LiveEngine{mvengine::Engine::withLastScanRecording()};
}

// The domain is taken from the engine now, while the store opens at the first `resolve`. The
// repository does not refer back to this `LiveEngine`.
EnginePreferencesRepository LiveEngine::preferencesRepository() const {
    return EnginePreferencesRepository(PreferencesStorageProvider::make(std::nullopt, engine.lifecycleDomain()));
}

}  // namespace mvcore
