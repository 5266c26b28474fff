/*
 * Turns the saved settings into an installed scan session, and lists the saved exclusions as
 * paths. Both ways to begin obtain a scan reservation and its lease, one from a private scan and
 * one from the caller's reservation, put them into a ScanSetup and continue in
 * prepare_saved_session. There the scope is checked inside with_revision, and the checked scope
 * and the lease then go to the session installer. The scan's admission can end at any time, so it
 * is checked again between custom folders and once more by the installer.
 */
#include "engine_object/saved_scan.h"

#include "MVEngine/RememberedLocations.h"
#include "engine_object/sessions.h"
#include "platform/opens.h"
#include "storage/locations.h"
#include "storage/preferences_store.h"

namespace mvengine::saved_scan {

namespace {

std::unexpected<SavedScanError> fail(SavedScanError error) {
    return std::unexpected(error);
}

// The scan operation of a saved-session setup: until the session is
// installed the scan's lease stays here, and a setup that ends without a
// session leaves the scan marked as not completed.
class ScanSetup {
public:
    ScanSetup(LifecycleReservation reservation, lifecycle::WorkerLease lease)
        : reservation_(std::move(reservation)), lease_(std::move(lease)) {}
    // A copy would mark the same scan a second time from its own destructor.
    ScanSetup(const ScanSetup&) = delete;
    ScanSetup& operator=(const ScanSetup&) = delete;
    ~ScanSetup() {
        if (!committed_) lifecycle::no_completed_scan(reservation_);
    }

    const LifecycleReservation& reservation() const noexcept { return reservation_; }
    // May be called only once: the exchange leaves lease_ empty, and dereferencing an empty
    // optional on a second call is undefined.
    lifecycle::WorkerLease take_lease() { return std::move(*std::exchange(lease_, std::nullopt)); }
    void commit() noexcept { committed_ = true; }

private:
    LifecycleReservation reservation_;
    std::optional<lifecycle::WorkerLease> lease_;
    bool committed_ = false;
};

struct SavedScope {
    std::vector<scan_scope::RootGrant> roots;
    std::vector<scan_scope::Exclusion> exclusions;
    bool startupDisk = false;
};

// The scan's admission may have changed while the store was being read: a
// stop, a drain or a resume between two saved folders ends the setup.
SavedResult<void> recheck_admission(Engine::Impl& engine, const LifecycleReservation& reservation) {
    // The callback is empty because only the verdict counts. The verdict holds for this moment, so
    // install_owned_session_mode still enters the session under an admission of its own.
    auto admitted = lifecycle::with_admission(*engine.lifecycle.impl(), reservation, [] {});
    if (!admitted) return fail(SavedScanError::SessionRejected);
    return {};
}

SavedResult<SavedScope> check_scope(Engine::Impl& engine, const Preferences& preferences,
                                   const LifecycleReservation& reservation,
                                   const startup::Environment& environment) {
    // Any mode string other than startup_disk counts as custom. The limit on roots applies only
    // there, because the startup-disk branch ignores the saved roots. Exactly 32 roots or 128
    // exclusions still pass; 33 or 129 are refused.
    const bool custom = preferences.scanMode != "startup_disk";
    if ((custom && preferences.roots.size() > maxSavedRoots) ||
        preferences.exclusions.size() > maxSavedExclusions) {
        return fail(SavedScanError::ResourceLimit);
    }

    SavedScope scope;
    if (!custom) {
        auto discovery = startup::discover(environment);
        if (!discovery) return fail(SavedScanError::LocationUnavailable);
        for (const RememberedLocation& saved : preferences.exclusions) {
            auto exclusion = scan_scope::Exclusion::from_saved(saved);
            if (!exclusion) return fail(exclusion.error());
            scope.exclusions.push_back(std::move(*exclusion));
        }
        // Comes after the loop because expand works on the exclusions gathered so far; one added
        // later would go without its aliases.
        discovery->expand(scope.exclusions);
        scope.roots = std::move(discovery->roots);
        scope.startupDisk = true;
        return scope;
    }

    // No saved root at all is InvalidScope, while saved roots that are all switched off are
    // ScopeOff, so the caller can tell the two apart.
    if (preferences.roots.empty()) return fail(SavedScanError::InvalidScope);
    // Holds pointers into preferences.roots, which stay valid only as long as the preferences
    // passed in are neither changed nor destroyed. Folders that are switched off are never opened:
    // with three roots of which one is enabled, a deleted folder among the other two does not stop
    // the scan.
    std::vector<const RememberedLocation*> kept;
    for (const RememberedLocation& root : preferences.roots) {
        if (locations::scope_enabled(preferences, root.path)) kept.push_back(&root);
    }
    if (kept.empty()) return fail(SavedScanError::ScopeOff);
    for (const RememberedLocation* root : kept) {
        if (auto admitted = recheck_admission(engine, reservation); !admitted) return fail(admitted.error());
        auto grant = checked_root(*root);
        if (!grant) return fail(grant.error());
        scope.roots.push_back(std::move(*grant));
    }
    for (const RememberedLocation& saved : preferences.exclusions) {
        if (auto admitted = recheck_admission(engine, reservation); !admitted) return fail(admitted.error());
        auto exclusion = scan_scope::Exclusion::from_saved(saved);
        if (!exclusion) return fail(exclusion.error());
        scope.exclusions.push_back(std::move(*exclusion));
    }
    return scope;
}

SavedResult<std::vector<RootHandle>> prepare_saved_session(Engine::Impl& engine,
                                                         LocalPreferencesStore::Impl& store,
                                                         std::uint64_t expectedRevision,
                                                         const std::string& sessionId, ScanSetup& setup,
                                                         const startup::Environment& environment) {
    const lifecycle::DomainPtr& domain = engine.lifecycle.impl();
    const LifecycleReservation& reservation = setup.reservation();

    // Reading the settings and checking the folders is a short child
    // operation of the scan; it leaves the registry when the call returns.
    auto preparing = lifecycle::enter_engine_owned(
        domain,
        lifecycle::ChildRequest{
            .parent = reservation, .kind = LifecycleOperationKind::ScopePreparation, .hostChild = false},
        LifecycleOperationKind::ScopePreparation, reservation.impl()->slot->generation);
    if (!preparing) return fail(SavedScanError::SessionRejected);

    // Refuses a bad id before the store is read, so it is reported as InvalidScope even when the
    // settings have changed as well.
    if (!sessions::valid_session_id(sessionId)) return fail(SavedScanError::InvalidScope);

    // Carries the outcome out of the callback, whose own return value is void. Empty means the
    // callback did not run, an error means the scope was refused, and a value is the checked
    // scope.
    std::optional<SavedResult<SavedScope>> checked;
    auto ran = preferences_store::with_revision(store, expectedRevision, [&](const Preferences& preferences) {
        checked = check_scope(engine, preferences, reservation, environment);
    });
    // The failure of with_revision is looked at before the scope's own: a revision other than the
    // expected one becomes SettingsChanged, and every other store error SettingsUnavailable.
    if (!ran) {
        return fail(ran.error() == PersistenceError::Conflict ? SavedScanError::SettingsChanged
                                                              : SavedScanError::SettingsUnavailable);
    }
    if (!checked || !*checked) return fail(checked ? checked->error() : SavedScanError::SettingsUnavailable);

    SavedScope scope = std::move(**checked);
    // The lease leaves the setup here. If the installer refuses, the lease goes down with the
    // session it was given to, and the setup's destructor still marks the scan, since commit has
    // not been reached.
    auto roots = sessions::install_owned_session_mode(engine, sessionId, std::move(scope.roots),
                                                      std::move(scope.exclusions), reservation,
                                                      setup.take_lease(), scope.startupDisk);
    if (!roots) return fail(SavedScanError::SessionRejected);
    // From here the installed session answers for the scan, so the setup's destructor must no
    // longer mark it.
    setup.commit();
    return std::move(*roots);
}

}  // namespace

SavedResult<scan_scope::RootGrant> checked_root(const RememberedLocation& location) {
    if (!location.directory) return fail(SavedScanError::InvalidScope);
    // A path that is not in strict form is a settings problem, whatever is
    // on disk.
    if (!platform::strict_path(location.path)) return fail(SavedScanError::InvalidScope);
    auto directory = platform::open_directory(location.path);
    if (!directory) return fail(scan_scope::saved_location_error(directory.error()));
    // Read from the opened directory and not from the path again, so the object compared with the
    // saved one is also the object whose identity goes into the grant, even if the path is
    // replaced meanwhile.
    auto status = platform::metadata(directory->get());
    if (!status) return fail(scan_scope::saved_location_error(status.error()));
    if (auto same = scan_scope::same_saved_object(*status, location); !same) return fail(same.error());
    // The grant gets a new id on each call and is not entered in the engine's grant table; the
    // saved-session path hands it straight to the installer.
    return sessions::grant(location.path, status->identity());
}

SavedResult<std::vector<RootHandle>> begin_saved_session(Engine::Impl& engine,
                                                         LocalPreferencesStore::Impl& store,
                                                         std::uint64_t expectedRevision,
                                                         const std::string& sessionId,
                                                         const startup::Environment& environment) {
    auto scan = sessions::start_private_scan(engine);
    if (!scan) return fail(SavedScanError::SessionRejected);
    // From here each failure is settled by the setup's destructor, so the calls below return
    // errors without any cleanup of their own.
    ScanSetup setup(std::move(scan->reservation), std::move(scan->lease));
    return prepare_saved_session(engine, store, expectedRevision, sessionId, setup, environment);
}

SavedResult<std::vector<RootHandle>> begin_saved_session_tracked(Engine::Impl& engine,
                                                                 LocalPreferencesStore::Impl& store,
                                                                 std::uint64_t expectedRevision,
                                                                 const std::string& sessionId,
                                                                 const LifecycleReservation& context,
                                                                 const startup::Environment& environment) {
    const lifecycle::DomainPtr& domain = engine.lifecycle.impl();
    // Settles the host's reservation for a scan that was never entered. The reservation may be
    // empty or belong to another kind of operation, so it is touched only when its slot is a
    // scan's; the caller gets SessionRejected in either case.
    auto settle_refused = [&] {
        if (context.impl() && context.impl()->slot &&
            context.impl()->slot->kind == LifecycleOperationKind::Scan) {
            lifecycle::rejected_scan_entry(*domain, context);
        }
        return fail(SavedScanError::SessionRejected);
    };
    // The store and the engine must share one lifecycle domain. This is compared before the
    // reservation is entered, so a mismatch never takes a lease.
    if (!(preferences_store::lifecycle_domain(store) == engine.lifecycle)) return settle_refused();
    auto lease = lifecycle::enter(domain, context, LifecycleOperationKind::Scan);
    if (!lease) {
        // A busy registry leaves the reservation queued for a retry.
        if (lease.error() == LifecycleError::Busy) return fail(SavedScanError::LifecycleBusy);
        return settle_refused();
    }
    // Made only after the entry succeeded: an entered scan is settled by no_completed_scan in the
    // destructor, a refused one by settle_refused, and so no scan gets both.
    ScanSetup setup(context, std::move(*lease));
    return prepare_saved_session(engine, store, expectedRevision, sessionId, setup, environment);
}

std::expected<std::vector<std::string>, PersistenceError> excluded_paths(const std::string& home,
                                                                       const startup::Environment& environment) {
    auto store = preferences_store::in_account_home(home);
    if (!store) return std::unexpected(store.error());
    auto snapshot = preferences_store::load(*store->impl());
    if (!snapshot) return std::unexpected(snapshot.error());
    const Preferences& preferences = snapshot->preferences;

    std::vector<scan_scope::Exclusion> exclusions;
    exclusions.reserve(preferences.exclusions.size());
    for (const RememberedLocation& location : preferences.exclusions) {
        auto exclusion = scan_scope::Exclusion::from_saved(location);
        if (!exclusion) return std::unexpected(PersistenceError::Invalid);
        exclusions.push_back(std::move(*exclusion));
    }
    // With no exclusions there is nothing to widen, so discovery is skipped, and a startup disk
    // that cannot be discovered does not fail the call.
    if (preferences.scanMode == "startup_disk" && !exclusions.empty()) {
        auto discovery = startup::discover(environment);
        if (!discovery) return std::unexpected(PersistenceError::Unavailable);
        discovery->expand(exclusions);
    }

    std::vector<std::string> paths;
    // Paths keep the order of the saved exclusions. A path that two exclusions share is listed
    // twice, as nothing here removes duplicates.
    for (const scan_scope::Exclusion& exclusion : exclusions) {
        for (std::string& path : exclusion.paths()) paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace mvengine::saved_scan

namespace mvengine {

std::expected<std::vector<RootHandle>, SavedScanError> Engine::beginSavedSession(
    const LocalPreferencesStore& storage, std::uint64_t expectedRevision,
    const std::string& sessionId) const {
    // No environment is passed on, so both member functions work with the native one, the default
    // of the functions they call.
    return at_boundary([&] {
        return saved_scan::begin_saved_session(*impl_, *storage.impl(), expectedRevision, sessionId);
    });
}

std::expected<std::vector<RootHandle>, SavedScanError> Engine::beginSavedSessionTracked(
    const LocalPreferencesStore& storage, std::uint64_t expectedRevision, const std::string& sessionId,
    const LifecycleReservation& context) const {
    return at_boundary([&] {
        return saved_scan::begin_saved_session_tracked(*impl_, *storage.impl(), expectedRevision, sessionId,
                                                       context);
    });
}

}  // namespace mvengine
