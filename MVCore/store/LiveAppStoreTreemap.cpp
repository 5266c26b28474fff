// Treemap navigation: the store edits the treemap model's trail and loads the
// directory at its end from the current scan session, and tells the panel
// which tile paths the saved exclusions cover.
#include <string>
#include <vector>

#include "MVCore/store/LiveAppStore.h"

namespace mvcore {

void LiveAppStore::loadTreemap(std::optional<QString> directoryId, std::uint32_t maxTiles) {
    // Only a completed scan has a tree to draw. Asked earlier (a screen that
    // sees the new session the moment a scan is started), the engine could
    // only refuse, and that refusal would stand as the map's failure once
    // the scan completes: the phase stays as it is and the screen asks again
    // when the session has completed.
    const std::optional<QString> session = state_->completedSessionID();
    if (!session) return;
    // The engine answers `Busy` while one of the store's own section calls
    // holds the scan, for as long as that call takes: the map waits for it
    // rather than report the treemap unavailable.
    const QPointer<LiveAppStore> self(this);
    treemap_->load(*session, directoryId, maxTiles, treemapQuery_,
                   [self, held = *session] { return self && self->sectionWorkHolds(held); });
}

bool LiveAppStore::sectionWorkHolds(const QString& session) const {
    if (!holdsSession(session)) return false;
    return sectionsSession() == session || refining() || oldFiles_->isRefreshing() || content_->isFinding() ||
           cleanup_->isListing() || large_->isFinding() || developer_->isFinding() ||
           duplicates_->isFinding() || claims_->isFinding();
}

bool LiveAppStore::openTreemapDirectory(const mvengine::TreeEntry& entry) {
    if (!treemap_->open(entry)) return false;
    loadTreemap(treemap_->currentDirectoryId(), LiveTreemapModel::defaultTiles);
    return true;
}

bool LiveAppStore::treemapUp() {
    if (!treemap_->up()) return false;
    loadTreemap(treemap_->currentDirectoryId(), LiveTreemapModel::defaultTiles);
    return true;
}

bool LiveAppStore::treemapGoTo(std::int64_t position) {
    if (!treemap_->goTo(position)) return false;
    loadTreemap(treemap_->currentDirectoryId(), LiveTreemapModel::defaultTiles);
    return true;
}

void LiveAppStore::reloadTreemap() {
    loadTreemap(treemap_->currentDirectoryId(), LiveTreemapModel::defaultTiles);
}

QSet<QString> LiveAppStore::excludedTreemapPaths(const QStringList& paths) const {
    if (paths.isEmpty() || !preferences_ || !preferences_->snapshot()) return {};
    const std::vector<mvengine::RememberedLocation>& exclusions =
        preferences_->snapshot()->preferences.exclusions;
    if (exclusions.empty()) return {};
    std::vector<std::string> asked;
    asked.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) asked.push_back(path.toStdString());
    // A check that fails, or answers for other paths than it was asked
    // about, marks nothing: an unmarked tile only offers an exclusion again.
    const auto flags = mvengine::excludedFlags(asked, exclusions);
    if (!flags || flags->size() != asked.size()) return {};
    QSet<QString> excluded;
    for (qsizetype index = 0; index < paths.size(); ++index) {
        if ((*flags)[static_cast<std::size_t>(index)]) excluded.insert(paths[index]);
    }
    return excluded;
}

}  // namespace mvcore
