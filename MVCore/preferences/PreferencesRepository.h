// The core's only road to the engine's preferences store.
//
// `LiveEngine` builds the application's engine and the repository that goes
// with it. `LivePreferencesRepository` is what the preferences controller and
// the scope code call; `EnginePreferencesRepository` is its engine-backed
// implementation over a `PreferencesStorageProvider`, the one owner that
// opens the store lazily, once, and hands it out. `RepositoryOldFilesSettingsStore`
// keeps the Old Files filters in the same store, so they share its lock and
// its revision counter with every other preference.
//
// Every blocking engine call runs off the main thread; the callers await the
// answers on the main thread without blocking it. No error is converted: the
// store's calls answer its `PersistenceError`, a saved-scope scan start its
// `SavedScanError`.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/RawValues.h"
#include "MVCore/preferences/PreferencesFailure.h"
#include "MVEngine/Engine.h"
#include "MVEngine/Lifecycle.h"
#include "MVEngine/Preferences.h"
#include "MVEngine/RememberedLocations.h"
#include "localization/catalog/AppTextLanguage.h"

namespace mvcore {

// The languages of the application's texts belong to the localization
// module; the preference stores one as the engine's `SavedAppLanguage` of the
// same case.
using mvlocalization::AppTextLanguage;

mvengine::SavedAppLanguage savedAppLanguage(AppTextLanguage language);

// What a location the user chooses, or has saved, is for: a folder to scan,
// which the engine keeps, and checks again, only as a folder this account can
// open and list, or an exclusion, which may be any folder or file, readable
// or not.
enum class ChosenLocation : std::uint8_t { scanFolder, exclusion };

// Stored preferences, remembered locations and saved-scope scan starts.
// Called on the main thread; the caller keeps the repository alive until
// each answer arrives.
class LivePreferencesRepository {
public:
    virtual ~LivePreferencesRepository() = default;

    virtual QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> load() = 0;
    virtual QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> save(
        std::uint64_t expectedRevision, mvengine::Preferences preferences) = 0;
    virtual QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> setAppLanguage(
        std::uint64_t expectedRevision, std::optional<AppTextLanguage> language) = 0;
    // The canonical path and identity of a path the user has just chosen as
    // `chosen`.
    virtual QCoro::Task<PreferencesResult<mvengine::RememberedLocation>> remember(QString path,
                                                                                  ChosenLocation chosen) = 0;
    // The engine's verdict on a saved location kept as `kept`. Never fails.
    virtual QCoro::Task<mvengine::LocationValidity> revalidate(mvengine::RememberedLocation location,
                                                               ChosenLocation kept) = 0;
    // Begins a scan of the saved scope. `afterBegun`, when given, runs on
    // the thread of the engine call that began the session, right after it
    // succeeded and before the answer is handed back; never after a refusal.
    // A repository without saved-scope support refuses every start with
    // `SessionRejected`.
    virtual QCoro::Task<PreferencesResult<void>> beginScan(mvengine::Engine engine, std::uint64_t expectedRevision,
                                                           QString sessionID, std::function<void()> afterBegun);
};

// The serialising owner of the opened store: `resolve` takes one turn at a
// time, so two callers never open two stores. Once opened the store is kept
// for the provider's life and never replaced; a failed open leaves it
// unopened, and the next `resolve` tries again. The open itself runs off the
// main thread; the provider is not held while other engine calls run.
// Main thread only; create it with `make`.
class PreferencesStorageProvider : public std::enable_shared_from_this<PreferencesStorageProvider> {
    struct Passkey {};

public:
    using Store = mvengine::LocalPreferencesStore;
    // Opens the store, in `lifecycle` when one is given.
    using Opener = std::function<std::expected<Store, mvengine::PersistenceError>(
        const std::optional<mvengine::LifecycleDomain>& lifecycle)>;

    PreferencesStorageProvider(Passkey, std::optional<Store> storage, std::optional<mvengine::LifecycleDomain> lifecycle,
                               Opener opener);

    // The store of the account's support folder: `openDefaultWithLifecycle`
    // with a lifecycle, `openDefault` without.
    static Opener defaultOpener();

    static std::shared_ptr<PreferencesStorageProvider> make(std::optional<Store> storage,
                                                            std::optional<mvengine::LifecycleDomain> lifecycle,
                                                            Opener opener = defaultOpener());

    QCoro::Task<PreferencesResult<Store>> resolve();
    // The store if it has been opened; never opens it. Taken in turn.
    QCoro::Task<std::optional<Store>> openedStorage();

    const std::optional<mvengine::LifecycleDomain>& lifecycle() const { return lifecycle_; }

private:
    static QCoro::Task<PreferencesResult<Store>> resolveInTurn(SerialQueue::Awaiter waitForTurn,
                                                               std::shared_ptr<PreferencesStorageProvider> self);
    static QCoro::Task<std::optional<Store>> openedInTurn(SerialQueue::Awaiter waitForTurn,
                                                          std::shared_ptr<PreferencesStorageProvider> self);

    SerialQueue turns_;
    std::optional<Store> storage_;
    const std::optional<mvengine::LifecycleDomain> lifecycle_;
    const Opener opener_;
};

// The engine-backed repository. Copies share one provider and so one store.
class EnginePreferencesRepository final : public LivePreferencesRepository {
public:
    // Opened on first use with `LocalPreferencesStore::openDefault()`.
    EnginePreferencesRepository();
    // Already open.
    explicit EnginePreferencesRepository(mvengine::LocalPreferencesStore storage);
    // Opened on first use with `openDefaultWithLifecycle(lifecycle)`.
    explicit EnginePreferencesRepository(mvengine::LifecycleDomain lifecycle);
    explicit EnginePreferencesRepository(std::shared_ptr<PreferencesStorageProvider> provider);

    // Opens the default store at once, off the main thread.
    static QCoro::Task<std::expected<EnginePreferencesRepository, mvengine::PersistenceError>> openDefault();

    const std::shared_ptr<PreferencesStorageProvider>& provider() const { return provider_; }

    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> load() override;
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> save(std::uint64_t expectedRevision,
                                                                       mvengine::Preferences preferences) override;
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> setAppLanguage(
        std::uint64_t expectedRevision, std::optional<AppTextLanguage> language) override;
    QCoro::Task<PreferencesResult<mvengine::RememberedLocation>> remember(QString path,
                                                                          ChosenLocation chosen) override;
    QCoro::Task<mvengine::LocationValidity> revalidate(mvengine::RememberedLocation location,
                                                       ChosenLocation kept) override;
    // The engine's saved-scope start with the provider's store; the roots it
    // answers are dropped.
    QCoro::Task<PreferencesResult<void>> beginScan(mvengine::Engine engine, std::uint64_t expectedRevision,
                                                   QString sessionID, std::function<void()> afterBegun) override;

private:
    std::shared_ptr<PreferencesStorageProvider> provider_;
};

// The Old Files filters, loaded and saved through the repository's provider.
// The revision a save names is the whole document's, so a filter save and
// any other preferences write in between conflict.
class RepositoryOldFilesSettingsStore {
public:
    explicit RepositoryOldFilesSettingsStore(std::shared_ptr<PreferencesStorageProvider> provider)
        : provider_(std::move(provider)) {}

    QCoro::Task<PreferencesResult<mvengine::OldFilesSettingsLoad>> load();
    QCoro::Task<PreferencesResult<mvengine::OldFilesSettingsLoad>> save(std::uint64_t expectedRevision,
                                                                        mvengine::OldFilesSettings settings);

private:
    std::shared_ptr<PreferencesStorageProvider> provider_;
};

// The production engine and the repository that goes with it.
struct LiveEngine {
    mvengine::Engine engine;

    // An engine that also records the last completed scan.
    static LiveEngine production();

    // A repository over a new provider that opens the default store later,
    // in the engine's own lifecycle domain. Each call makes a new provider.
    EnginePreferencesRepository preferencesRepository() const;
};

}  // namespace mvcore
