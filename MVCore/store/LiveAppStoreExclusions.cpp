// Excluding items or a folder from the results: the paths go into the saved
// exclusions, the items leave the results at once without a new scan, and an
// undo notice offers to take them back.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "MVCore/foundation/PathText.h"
#include "MVCore/preferences/RememberedPaths.h"
#include "MVCore/store/LiveAppStore.h"

namespace mvcore {

namespace {

// Long enough to reach the undo; with a screen reader the notice stays
// until closed, as a timed one could vanish before it was read out.
constexpr double toastDismissal = 7.0;

// The last non-empty component between "/" separators; none for "/".
std::optional<QString> lastComponent(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return std::nullopt;
    return parts.back();
}

using RememberedPaths::hasPath;

}  // namespace

// --- which items are excluded ---

ExclusionFilter LiveAppStore::savedExclusions() const {
    if (!preferences_ || !preferences_->snapshot()) return {};
    return ExclusionFilter(preferences_->snapshot()->preferences.exclusions);
}

void LiveAppStore::filterSections() {
    const ExclusionFilter filter = savedExclusions();
    const ObservationBatch::Scope operation = observation_.scope();
    cleanup_->setExclusions(filter);
    large_->setExclusions(filter);
    oldFiles_->setExclusions(filter);
    developer_->setExclusions(filter);
    duplicates_->setExclusions(filter);
    apps_->setExclusions(filter);
}

QSet<QString> LiveAppStore::excludedItemIDs() const {
    const std::optional<mvengine::ScanSnapshot>& snapshot = state_->snapshot();
    if (!snapshot || snapshot->items.empty()) return {};
    const ExclusionFilter filter = savedExclusions();
    if (filter.coversNothing()) return {};
    const std::vector<mvengine::ScanItem>& items = snapshot->items;
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const mvengine::ScanItem& item : items) paths.push_back(item.displayPath);
    // An item that cannot be judged is left out of the results rather than
    // shown as if it were not excluded.
    const std::vector<bool> flags = filter.covered(paths, ExclusionFilter::Unjudged::covered);
    QSet<QString> excluded;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (flags[index]) excluded.insert(QString::fromStdString(items[index].id));
    }
    return excluded;
}

std::vector<mvengine::ScanItem> LiveAppStore::visibleItems() const {
    const std::optional<mvengine::ScanSnapshot>& snapshot = state_->snapshot();
    if (!snapshot) return {};
    const QSet<QString> excluded = excludedItemIDs();
    std::vector<mvengine::ScanItem> visible;
    for (const mvengine::ScanItem& item : snapshot->items) {
        if (!excluded.contains(QString::fromStdString(item.id))) visible.push_back(item);
    }
    return visible;
}

bool LiveAppStore::allItemsExcluded() const {
    const std::optional<mvengine::ScanSnapshot>& snapshot = state_->snapshot();
    if (!snapshot || snapshot->items.empty()) return false;
    return static_cast<std::size_t>(excludedItemIDs().size()) == snapshot->items.size();
}

bool LiveAppStore::sectionsHideExcluded() const {
    return cleanup_->hidesExcluded() || large_->hidesExcluded() || developer_->hidesExcluded() ||
           duplicates_->hidesExcluded() || apps_->hidesExcluded();
}

// --- excluding ---

QCoro::Task<> LiveAppStore::excludeItems(QStringList ids, QString from) {
    QStringList paths;
    if (const std::optional<mvengine::ScanSnapshot>& snapshot = state_->snapshot()) {
        for (const QString& id : ids) {
            const std::string wanted = id.toStdString();
            const auto item = std::find_if(snapshot->items.begin(), snapshot->items.end(),
                                           [&wanted](const mvengine::ScanItem& candidate) { return candidate.id == wanted; });
            // Every byte of the name: the settings judge the very item.
            if (item != snapshot->items.end()) paths << PathText::fromBytes(item->displayPath);
        }
    }
    return excludePathsBody(QPointer<LiveAppStore>(this), std::move(paths), std::move(from));
}

QCoro::Task<> LiveAppStore::excludeFolder(QString path, QString from) {
    return excludePathsBody(QPointer<LiveAppStore>(this), QStringList{std::move(path)}, std::move(from));
}

QCoro::Task<> LiveAppStore::excludePathsBody(QPointer<LiveAppStore> self, QStringList paths, QString from) {
    if (!self || paths.isEmpty() || self->isScanning() || self->preparing()) co_return;
    const QPointer<LivePreferencesController> controller = self->preferences_.get();
    if (!controller || !controller->canEdit() || !controller->snapshot()) co_return;
    const std::uint64_t revision = controller->snapshot()->revision;
    const std::vector<mvengine::RememberedLocation> before = controller->snapshot()->preferences.exclusions;

    // The exclusion's own save decides. The controller may already be busy
    // again when this resumes (a last-scan time queued during the scan is
    // written as soon as the save returns it to ready), and that is no
    // failure of the exclusion.
    const std::optional<mvengine::PreferencesSnapshot> answer = co_await controller->addExclusions(paths);
    if (!self || !controller) co_return;

    const ObservationBatch::Scope operation = self->observation_.scope();
    // A save that did not move the revision on wrote nothing.
    if (!answer || answer->revision <= revision) {
        self->closeExclusionToast();
        self->refreshPreferencesSelection();
        // A path the settings cannot keep refuses this exclusion alone; the
        // screen that asked says why.
        if (const std::optional<QString>& refusal = controller->locationRefusal()) self->errorMessage_.set(*refusal);
        co_return;
    }
    const mvengine::PreferencesSnapshot saved = *answer;
    QStringList added;
    for (const mvengine::RememberedLocation& location : saved.preferences.exclusions) {
        if (!hasPath(before, location.path)) added << QString::fromStdString(location.path);
    }
    self->adoptPreferences(saved);
    self->showExclusionToast(LiveExclusionToast{
        .count = static_cast<int>(paths.size()),
        .name = paths.size() == 1 ? lastComponent(paths.front()) : std::nullopt,
        .from = QStringLiteral("Added from ") + from,
        .addedPaths = added,
    });
}

void LiveAppStore::showExclusionToast(LiveExclusionToast toast) {
    const QString announcement = toast.announcement();
    exclusionToast_.set(std::move(toast));
    // A replaced notice's dismissal must not close the new one early.
    cancelToastDismissal();
    announcer_->announce(announcement);
    if (announcer_->isScreenReaderActive()) return;
    const QPointer<LiveAppStore> weak(this);
    toastJob_ = scheduler_->scheduleAfter(toastDismissal, [weak] {
        if (weak) weak->closeExclusionToast();
    });
}

void LiveAppStore::cancelToastDismissal() {
    if (toastJob_) toastJob_->cancel();
    toastJob_.reset();
}

void LiveAppStore::closeExclusionToast() {
    cancelToastDismissal();
    exclusionToast_.set(std::nullopt);
}

void LiveAppStore::adoptPreferences(const mvengine::PreferencesSnapshot& snapshot) {
    const ObservationBatch::Scope operation = observation_.scope();
    // Taken on before the scope is derived, so that the derivation sees no
    // change of the remembered selection and keeps the results.
    rememberedExclusions_.set(snapshot.preferences.exclusions);
    refreshPreferencesSelection();
    filterSections();
    if (const std::optional<LiveScanSelection>& selection = state_->selection();
        selection && excludedItemIDs().contains(selection->itemID)) {
        const QString session = selection->sessionID;
        state_->select(std::nullopt, session);
    }
}

// --- undo ---

QCoro::Task<> LiveAppStore::undoExclusion() {
    return undoExclusionBody(QPointer<LiveAppStore>(this));
}

QCoro::Task<> LiveAppStore::undoExclusionBody(QPointer<LiveAppStore> self) {
    if (!self) co_return;
    const std::optional<LiveExclusionToast> toast = self->exclusionToast();
    const QPointer<LivePreferencesController> controller = self->preferences_.get();
    if (!toast || !controller) co_return;
    self->closeExclusionToast();
    if (toast->addedPaths.isEmpty() || self->isScanning() || self->preparing() || !controller->canEdit()) co_return;

    // As for the exclusion, the removal's own save decides.
    const std::optional<mvengine::PreferencesSnapshot> saved =
        co_await controller->removeExclusions(toast->addedPaths);
    if (!self || !controller) co_return;
    if (saved) {
        self->adoptPreferences(*saved);
    } else {
        self->refreshPreferencesSelection();
    }
}

}  // namespace mvcore
