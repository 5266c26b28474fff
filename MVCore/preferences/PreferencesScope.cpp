// The controller's scope of the next scan: remembered roots and exclusions,
// the scan mode, the scan areas, and the check of saved locations.
#include "MVCore/preferences/LivePreferencesController.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "MVCore/preferences/RememberedPaths.h"

namespace mvcore {

using mvengine::PersistenceError;
using mvengine::Preferences;
using mvengine::PreferencesSnapshot;
using mvengine::RememberedLocation;

namespace {

const std::string customFolders = "custom_folders";

using RememberedPaths::hasPath;

std::vector<std::string> utf8(const QStringList& paths) {
    std::vector<std::string> converted;
    converted.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) converted.push_back(path.toStdString());
    return converted;
}

}  // namespace

QCoro::Task<std::optional<PreferencesSnapshot>> LivePreferencesController::rememberRoots(QStringList paths) {
    return selectLocations(std::move(paths), true);
}

QCoro::Task<std::optional<PreferencesSnapshot>> LivePreferencesController::addExclusions(QStringList paths) {
    return selectLocations(std::move(paths), false);
}

// Remembering goes to the repository's save directly: the engine refuses a
// stale revision, and nothing is saved unless every path was remembered. A
// path the engine will not keep (`Invalid`: a name that is not UTF-8, one it
// cannot check; `LocationUnavailable`: gone or unreachable since it was
// chosen; `LocationUnresolvable`: links in a loop, a path too long) refuses
// this choice alone, before anything is written; so does a scan folder that
// is no longer a folder (`LocationNotAFolder`) or that this account cannot
// open and list (`LocationUnreadable`), and a location that is neither a
// folder nor a file (`LocationNotAFolderOrFile`: a pipe, a socket). An
// exclusion may be a file, and need not be readable.
QCoro::Task<std::optional<PreferencesSnapshot>> LivePreferencesController::selectLocations(QStringList paths,
                                                                                         bool roots) {
    if (!canEdit() || paths.isEmpty() || !snapshot()) co_return std::nullopt;
    const PreferencesSnapshot base = *snapshot();
    const QPointer<LivePreferencesController> self(this);
    const std::shared_ptr<LivePreferencesRepository> repository = repository_;
    {
        const ObservationBatch::Scope step = observation_.scope();
        locationRefusal_.set(std::nullopt);
        setPhase(PreferencesValidating{});
    }

    const ChosenLocation chosen = roots ? ChosenLocation::scanFolder : ChosenLocation::exclusion;
    std::vector<RememberedLocation> collected;
    for (const QString& path : paths) {
        PreferencesResult<RememberedLocation> remembered = co_await repository->remember(path, chosen);
        if (!self) co_return std::nullopt;
        if (!remembered) {
            const auto* cause = std::get_if<PersistenceError>(&remembered.error());
            if (cause != nullptr && refusesChoiceAlone(*cause)) {
                refuseLocations({path}, *cause, chosen);
            } else {
                fail(remembered.error());
            }
            co_return std::nullopt;
        }
        if (roots && !remembered->directory) {
            refuseLocations({path}, PersistenceError::LocationNotAFolder, chosen);
            co_return std::nullopt;
        }
        if (!hasPath(collected, remembered->path)) collected.push_back(std::move(*remembered));
    }

    Preferences preferences = base.preferences;
    if (roots) {
        preferences.roots = std::move(collected);
        preferences.scanMode = customFolders;
    } else {
        for (RememberedLocation& location : collected) {
            std::erase_if(preferences.exclusions,
                          [&location](const RememberedLocation& existing) { return existing.path == location.path; });
            preferences.exclusions.push_back(std::move(location));
        }
    }
    setPhase(PreferencesSaving{});

    PreferencesResult<PreferencesSnapshot> saved = co_await repository->save(base.revision, std::move(preferences));
    if (!self) co_return std::nullopt;
    if (!saved) {
        fail(saved.error());
        co_return std::nullopt;
    }
    succeedWrite(*saved);
    // The choice's own answer is this snapshot, whatever the queued write
    // that may start now does to the phase.
    writeQueuedLastScanIfReady();
    co_return std::move(*saved);
}

QCoro::Task<std::optional<PreferencesSnapshot>> LivePreferencesController::removeExclusions(QStringList paths) {
    return savingEdit([paths = utf8(paths)](Preferences& preferences) {
        std::erase_if(preferences.exclusions, [&paths](const RememberedLocation& location) {
            return std::find(paths.begin(), paths.end(), location.path) != paths.end();
        });
    });
}

QCoro::Task<std::optional<PreferencesSnapshot>> LivePreferencesController::removeExclusion(QString path) {
    return removeExclusions(QStringList{std::move(path)});
}

QCoro::Task<> LivePreferencesController::removeRoot(QString path) {
    return edit([path = path.toStdString()](Preferences& preferences) {
        std::erase_if(preferences.roots, [&path](const RememberedLocation& location) { return location.path == path; });
    });
}

QCoro::Task<> LivePreferencesController::useStartupDisk() {
    return edit([](Preferences& preferences) { preferences.scanMode = "startup_disk"; });
}

QCoro::Task<> LivePreferencesController::setScope(ScopeKey key, bool isOn) {
    return edit([key, isOn](Preferences& preferences) {
        switch (key) {
        case ScopeKey::home:
            preferences.scopeHome = isOn;
            break;
        case ScopeKey::apps:
            preferences.scopeApps = isOn;
            break;
        case ScopeKey::lib:
            preferences.scopeLibrary = isOn;
            break;
        case ScopeKey::ext:
            preferences.scopeExternal = isOn;
            break;
        }
    });
}

bool LivePreferencesController::isScopeOn(ScopeKey key) const {
    return snapshot() && isScopeOn(key, snapshot()->preferences);
}

bool LivePreferencesController::isScopeOn(ScopeKey key, const Preferences& preferences) {
    switch (key) {
    case ScopeKey::home:
        return preferences.scopeHome;
    case ScopeKey::apps:
        return preferences.scopeApps;
    case ScopeKey::lib:
        return preferences.scopeLibrary;
    case ScopeKey::ext:
        return preferences.scopeExternal;
    }
    return false;
}

// The switches govern custom folders only and never the exclusions, which
// always apply. A root of an area the engine names otherwise stays.
std::vector<RememberedLocation> LivePreferencesController::enabledRoots(const Preferences& preferences) {
    std::vector<RememberedLocation> enabled;
    for (const RememberedLocation& root : preferences.roots) {
        const std::string area = mvengine::scanScopeOf(root.path);
        const std::optional<ScopeKey> key = fromRawValue<ScopeKey>(QString::fromStdString(area));
        if (!key || isScopeOn(*key, preferences)) enabled.push_back(root);
    }
    return enabled;
}

// A queued last-scan time is written after the check only when the check
// withheld the scope: written after a candidate, it would make the revision
// the candidate names stale before the scan it is for could start.
QCoro::Task<std::optional<LiveScopeCandidate>> LivePreferencesController::scopeCandidate() {
    const QPointer<LivePreferencesController> self(this);
    std::optional<LiveScopeCandidate> candidate = co_await checkSavedLocations();
    if (self && !candidate) writeQueuedLastScanIfReady();
    co_return candidate;
}

// A root is checked as the scan would enter it, so a saved folder this
// account can no longer read needs the user before a scan is offered; an
// exclusion need not be readable.
QCoro::Task<std::vector<LiveLocationCheck>> LivePreferencesController::checkLocations(
    QPointer<LivePreferencesController> self, std::shared_ptr<LivePreferencesRepository> repository,
    std::vector<RememberedLocation> roots, std::vector<RememberedLocation> exclusions, bool untilFault) {
    std::vector<LiveLocationCheck> checks;
    const std::pair<LiveLocationCheck::Kind, const std::vector<RememberedLocation>*> groups[] = {
        {LiveLocationCheck::Kind::root, &roots},
        {LiveLocationCheck::Kind::exclusion, &exclusions},
    };
    for (const auto& [kind, locations] : groups) {
        const ChosenLocation kept =
            kind == LiveLocationCheck::Kind::root ? ChosenLocation::scanFolder : ChosenLocation::exclusion;
        for (const RememberedLocation& location : *locations) {
            const mvengine::LocationValidity validity = co_await repository->revalidate(location, kept);
            if (!self) co_return checks;
            checks.push_back(LiveLocationCheck{kind, location, validity});
            if (untilFault && checks.back().needsReview()) co_return checks;
        }
    }
    co_return checks;
}

// The scan's start checks the roots only in custom-folders mode and only
// those whose area is on.
QCoro::Task<std::optional<LiveLocationCheck>> LivePreferencesController::firstLocationAtFault(
    QPointer<LivePreferencesController> self, std::shared_ptr<LivePreferencesRepository> repository,
    Preferences read) {
    std::vector<RememberedLocation> roots;
    if (read.scanMode == customFolders) roots = enabledRoots(read);
    const std::vector<LiveLocationCheck> checks =
        co_await checkLocations(std::move(self), std::move(repository), std::move(roots), read.exclusions, true);
    if (checks.empty() || !checks.back().needsReview()) co_return std::nullopt;
    co_return checks.back();
}

// Checks only; it never edits the document, and a location that no longer
// matches withholds the scope instead of failing the controller.
QCoro::Task<std::optional<LiveScopeCandidate>> LivePreferencesController::checkSavedLocations() {
    if (!canEdit() || !snapshot()) co_return std::nullopt;
    const PreferencesSnapshot base = *snapshot();
    const QPointer<LivePreferencesController> self(this);
    const std::shared_ptr<LivePreferencesRepository> repository = repository_;
    setPhase(PreferencesValidating{});

    const bool custom = base.preferences.scanMode == customFolders;
    const std::vector<RememberedLocation> roots = custom ? base.preferences.roots : std::vector<RememberedLocation>{};
    const std::vector<RememberedLocation>& exclusions = base.preferences.exclusions;
    std::vector<LiveLocationCheck> checks = co_await checkLocations(self, repository, roots, exclusions, false);
    if (!self) co_return std::nullopt;

    const ObservationBatch::Scope step = observation_.scope();
    const bool needsReview =
        std::any_of(checks.begin(), checks.end(), [](const LiveLocationCheck& check) { return check.needsReview(); });
    scopeChecks_.set(std::move(checks));
    setPhase(PreferencesReady{});
    if (needsReview) {
        scopeMessage_.set(
            QStringLiteral("Saved locations need review. No exclusion was removed and scanning must stay blocked."));
        co_return std::nullopt;
    }
    if (custom && base.preferences.roots.empty()) {
        scopeMessage_.set(
            QStringLiteral("Choose at least one scan folder. Restored settings never grant access by themselves."));
        co_return std::nullopt;
    }
    scopeMessage_.set(std::nullopt);
    co_return LiveScopeCandidate{base.revision, roots, exclusions};
}

}  // namespace mvcore
