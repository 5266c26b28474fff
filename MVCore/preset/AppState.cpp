#include "MVCore/preset/AppState.h"

#include <algorithm>
#include <utility>

#include "MVCore/foundation/MVFormat.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

namespace {

// Where each section stands when an operation lists its items.
constexpr std::array<Module, 6> operationOrder{Module::cleanup, Module::dups,  Module::leftovers,
                                               Module::dev,     Module::large, Module::apps};

std::size_t operationRank(Module module) {
    return std::size_t(std::find(operationOrder.begin(), operationOrder.end(), module) -
                       operationOrder.begin());
}

bool contains(const std::vector<Module>& modules, Module module) {
    return std::find(modules.begin(), modules.end(), module) != modules.end();
}

// The path itself, or a path below it.
bool covers(const QString& folder, const QString& path) {
    return path == folder ||
           (path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == u'/');
}

}  // namespace

AppState::AppState(std::shared_ptr<const DemoData> demo) : data(std::move(demo)) {
    for (const DuplicateGroup& group : data->duplicates) {
        const auto kept = std::find_if(group.copies.begin(), group.copies.end(),
                                       [](const DuplicateCopy& copy) { return copy.keep; });
        if (kept != group.copies.end()) keep.emplace(group.id, kept->path);
    }
    history = data->history;
    excluded = {Exclusion{u"/Volumes/Backup"_s, u"Added in Settings"_s},
                Exclusion{u"~/Documents/Tax"_s, u"Added in Settings"_s}};
    appSelection = u"blender"_s;
    running = {{u"slack"_s, true}};
}

bool AppState::operator==(const AppState& other) const {
    const bool sameData = data == other.data || (data && other.data && *data == *other.data);
    return sameData && route == other.route && themePreference == other.themePreference &&
           viewState == other.viewState && goals == other.goals && level == other.level &&
           remind == other.remind && skippedSetup == other.skippedSetup && rerun == other.rerun &&
           setupPrevious == other.setupPrevious && access == other.access && chosen == other.chosen &&
           fda == other.fda && fdaWaiting == other.fdaWaiting && scan == other.scan && stage == other.stage &&
           files == other.files && tick == other.tick && lastScan == other.lastScan && stale == other.stale &&
           staleDays == other.staleDays && selection == other.selection && removed == other.removed &&
           keep == other.keep && sheet == other.sheet && operation == other.operation &&
           result == other.result && expand == other.expand && outcome == other.outcome &&
           trashAdded == other.trashAdded && trashEmptied == other.trashEmptied && freed == other.freed &&
           history == other.history && excluded == other.excluded && pending == other.pending &&
           panel == other.panel && toast == other.toast && notification == other.notification &&
           reminderBanner == other.reminderBanner && appsTab == other.appsTab &&
           appSelection == other.appSelection && running == other.running && quitStatus == other.quitStatus;
}

std::optional<Toast> AppState::visibleToast() const {
    if (sheet || panel) return std::nullopt;
    return toast;
}

const RegistryEntry* AppState::entry(const QString& path) const {
    const auto found = data->registry.constFind(path);
    return found == data->registry.constEnd() ? nullptr : &*found;
}

bool AppState::isExcluded(const QString& path) const {
    return std::any_of(excluded.begin(), excluded.end(),
                       [&](const Exclusion& exclusion) { return covers(exclusion.path, path); });
}

bool AppState::isPending(const QString& path) const {
    return std::any_of(pending.begin(), pending.end(),
                       [&](const QString& lifted) { return covers(lifted, path); });
}

bool AppState::isFound(const QString& path) const {
    const RegistryEntry* registered = entry(path);
    if (registered == nullptr || removed.contains(path) || isExcluded(path) || isPending(path)) return false;
    return !(registered->isProtected && access == AccessLevel::limited);
}

bool AppState::isHidden(const QString& path) const {
    return removed.contains(path) || isExcluded(path);
}

bool AppState::isKept(const QString& path) const {
    for (const DuplicateGroup& group : data->duplicates) {
        const auto kept = keep.find(group.id);
        if (kept == keep.end() || kept->second != path) continue;
        const auto found = std::count_if(group.copies.begin(), group.copies.end(),
                                         [&](const DuplicateCopy& copy) { return isFound(copy.path); });
        if (found > 1) return true;
    }
    return false;
}

bool AppState::allExcluded(const std::vector<QString>& paths) const {
    if (paths.empty() ||
        std::none_of(paths.begin(), paths.end(), [&](const QString& p) { return isExcluded(p); }))
        return false;
    return std::all_of(paths.begin(), paths.end(), [&](const QString& path) {
        return isExcluded(path) || removed.contains(path) || isPending(path);
    });
}

std::vector<QString> AppState::modulePaths(Module module) const {
    switch (module) {
        case Module::cleanup: return data->cleanupPaths;
        case Module::large: return data->largePaths;
        case Module::dups: return duplicateRemovable();
        case Module::leftovers: return data->leftoverPaths;
        case Module::dev: return data->devPaths;
        case Module::apps: return {};
    }
    return {};
}

std::vector<QString> AppState::duplicateRemovable() const {
    std::vector<QString> paths;
    for (const DuplicateGroup& group : data->duplicates) {
        std::vector<QString> found;
        for (const DuplicateCopy& copy : group.copies) {
            if (isFound(copy.path)) found.push_back(copy.path);
        }
        if (found.size() < 2) continue;
        const auto kept = keep.find(group.id);
        for (const QString& path : found) {
            if (kept == keep.end() || kept->second != path) paths.push_back(path);
        }
    }
    return paths;
}

OrderedPathSet AppState::defaultSelection() const {
    OrderedPathSet selected;
    const auto add = [&](const QString& path) {
        if (isFound(path)) selected.insert(path);
    };
    for (const CleanupCategory& category : data->cleanup) {
        for (const CleanupItem& item : category.items) {
            if (!item.off) add(item.path);
        }
    }
    if (level == CleanupLevel::safe) return selected;
    for (const QString& path : duplicateRemovable()) add(path);
    for (const Leftover& leftover : data->leftovers) {
        if (level == CleanupLevel::all || leftover.sure) add(leftover.path);
    }
    for (const DevCategory& category : data->dev) {
        for (const DevItem& item : category.items) {
            if (!item.off) add(item.path);
        }
    }
    return selected;
}

Totals AppState::total(const std::vector<QString>& paths, bool onlySelected) const {
    Totals totals;
    std::set<QString> counted;
    for (const QString& path : paths) {
        if (counted.contains(path) || !isFound(path)) continue;
        if (onlySelected && !selection.contains(path)) continue;
        counted.insert(path);
        ++totals.count;
        const RegistryEntry* registered = entry(path);
        if (!registered->cloud) totals.size += registered->size;
    }
    return totals;
}

std::optional<ModuleTotals> AppState::moduleTotals(Module module) const {
    if (!isScanned()) return std::nullopt;
    if (module == Module::apps) return ModuleTotals{};
    const std::vector<QString> paths = modulePaths(module);
    return ModuleTotals{.found = total(paths, false), .selected = total(paths, true)};
}

std::optional<Totals> AppState::totalFound() const {
    if (!isScanned()) return std::nullopt;
    std::vector<QString> paths;
    for (const Module module : scannedModules) {
        const std::vector<QString> listed = modulePaths(module);
        paths.insert(paths.end(), listed.begin(), listed.end());
    }
    return total(paths, false);
}

std::int64_t AppState::overlap() const {
    const std::optional<Totals> found = totalFound();
    if (!found) return 0;
    std::int64_t sum = 0;
    for (const Module module : scannedModules) sum += moduleTotals(module)->found.count;
    return sum - found->count;
}

ByteSize AppState::overlapSize() const {
    const std::optional<Totals> found = totalFound();
    if (!found) return ByteSize::zero;
    ByteSize sum;
    for (const Module module : scannedModules) sum += moduleTotals(module)->found.size;
    return sum - found->size;
}

Totals AppState::totalSelected() const {
    return total(selection.elements(), true);
}

TrashTotals AppState::trash() const {
    const TrashTotals base = trashEmptied ? TrashTotals::zero : data->trashBase;
    return TrashTotals{.count = base.count + trashAdded.count, .size = base.size + trashAdded.size};
}

ByteSize AppState::free() const {
    return data->disk.free + freed;
}

ByteSize AppState::used() const {
    return data->disk.total - free();
}

QString AppState::navBadge(Route badged) const {
    const auto found = [&](Module module) { return moduleTotals(module); };
    switch (badged) {
        case Route::overview: return scan == ScanStatus::running ? u"Scanning\u2026"_s : QString();
        case Route::cleanup:
        case Route::dups:
        case Route::apps:
        case Route::dev: {
            const Module module = badged == Route::cleanup ? Module::cleanup
                                  : badged == Route::dups  ? Module::dups
                                  : badged == Route::apps  ? Module::leftovers
                                                           : Module::dev;
            const std::optional<ModuleTotals> totals = found(module);
            return totals ? MVFormat::size(totals->found.size) : QString();
        }
        case Route::large: {
            const std::optional<ModuleTotals> totals = found(Module::large);
            return totals ? QString::number(totals->found.count) : QString();
        }
        default: return QString();
    }
}

Route AppState::activeNavRoute() const {
    return route == Route::scanning || route == Route::summary ? Route::overview : route;
}

Operation AppState::buildOperation(const std::optional<std::vector<QString>>& scope, const QString& title,
                                   const std::optional<QString>& appID) const {
    const std::vector<QString>& candidates = scope ? *scope : selection.elements();
    std::vector<OperationItem> items;
    std::set<QString> taken;
    for (const QString& path : candidates) {
        if (!selection.contains(path) || !isFound(path) || !taken.insert(path).second) continue;
        const RegistryEntry& registered = *entry(path);
        Module module = registered.modules.front();
        if (scope) {
            module = Module::apps;
        } else {
            for (const Module candidate : operationOrder) {
                if (candidate != Module::apps && contains(registered.modules, candidate)) {
                    module = candidate;
                    break;
                }
            }
        }
        const auto sections = std::count_if(registered.modules.begin(), registered.modules.end(),
                                            [](Module listed) { return listed != Module::apps; });
        items.push_back(OperationItem{.path = path,
                                      .name = registered.name,
                                      .size = registered.cloud ? ByteSize::zero : registered.size,
                                      .module = module,
                                      .group = QString(label(module)),
                                      .overlap = sections > 1});
    }
    std::stable_sort(items.begin(), items.end(), [](const OperationItem& a, const OperationItem& b) {
        const std::size_t rankA = operationRank(a.module);
        const std::size_t rankB = operationRank(b.module);
        if (rankA != rankB) return rankA < rankB;
        return a.size > b.size;
    });
    return Operation{.title = title, .list = std::move(items), .scoped = scope.has_value(), .appID = appID};
}

void AppState::toggle(const QString& path) {
    if (isKept(path)) return;
    if (selection.contains(path)) {
        selection.remove(path);
    } else {
        selection.insert(path);
    }
}

void AppState::setPaths(const std::vector<QString>& paths, bool selected) {
    for (const QString& path : paths) {
        if (!selected) {
            selection.remove(path);
        } else if (isFound(path) && !isKept(path) && !entry(path)->cloud) {
            selection.insert(path);
        }
    }
}

void AppState::setKeep(const QString& group, const QString& path) {
    const auto previous = keep.find(group);
    const std::optional<QString> given =
        previous == keep.end() ? std::nullopt : std::optional(previous->second);
    const bool givenWasFound = given && isFound(*given);
    keep[group] = path;
    selection.remove(path);
    if (given && *given != path && givenWasFound) selection.insert(*given);
}

void AppState::finishOperation(std::optional<std::int64_t> upto, const ItemFailureLookup& failure) {
    if (!operation) return;
    const std::vector<OperationItem>& list = operation->list;
    const std::size_t length = list.size();
    const std::size_t processed =
        upto ? std::min(length, std::size_t(std::max<std::int64_t>(*upto, 0))) : length;
    const bool lookUp = outcome == CleanupOutcome::partial || access == AccessLevel::limited;

    std::vector<std::pair<const OperationItem*, QString>> skipped, errors;
    std::vector<const OperationItem*> completed;
    for (std::size_t i = 0; i < processed; ++i) {
        const OperationItem& item = list[i];
        std::optional<ItemFailure> failed;
        if (lookUp) {
            if (failure) {
                failed = failure(item.path);
            } else if (const auto known = data->failures.constFind(item.path);
                       known != data->failures.constEnd()) {
                failed = *known;
            }
        }
        if (!failed) {
            completed.push_back(&item);
        } else if (failed->kind == ItemFailure::Kind::skipped) {
            skipped.emplace_back(&item, failed->reason);
        } else {
            errors.emplace_back(&item, failed->reason);
        }
    }

    for (const auto& [item, reason] : skipped) {
        removed.insert(item->path);
        selection.remove(item->path);
    }
    ByteSize freedBytes;
    for (const OperationItem* item : completed) {
        removed.insert(item->path);
        selection.remove(item->path);
        freedBytes += item->size;
    }

    const HistoryStatus status = processed < length                    ? HistoryStatus::stopped
                                 : !skipped.empty() || !errors.empty() ? HistoryStatus::completedWithIssues
                                                                       : HistoryStatus::completed;
    const auto line = [](const OperationItem& item, std::optional<QString> reason) {
        return HistoryLine::make(
            {.name = item.name, .size = item.size, .reason = std::move(reason), .path = item.path});
    };
    std::vector<HistoryLine> itemLines, skippedLines, errorLines;
    for (const OperationItem* item : completed) itemLines.push_back(line(*item, std::nullopt));
    for (const auto& [item, reason] : skipped) skippedLines.push_back(line(*item, reason));
    for (const auto& [item, reason] : errors) errorLines.push_back(line(*item, reason));

    HistoryEntry entry = HistoryEntry::make({
        .id = u"op"_s + QString::number(history.size()),
        .date = u"Today at 14:32"_s,
        .type = operation->title,
        .icon = operation->scoped ? u"apps"_s : u"cleaning_services"_s,
        .count = std::int64_t(completed.size()),
        .size = freedBytes,
        .status = status,
        .where = u"In the Trash"_s,
        .inTrash = true,
        .items = std::move(itemLines),
        .skipped = std::move(skippedLines),
        .errors = std::move(errorLines),
        .notDone = std::vector<OperationItem>(list.begin() + std::ptrdiff_t(processed), list.end()),
        .total = std::int64_t(length),
    });

    history.insert(history.begin(), entry);
    trashAdded.count += std::int64_t(completed.size());
    trashAdded.size += freedBytes;
    result = std::move(entry);
    sheet = Sheet::result;
    trashEmptied = false;

    if (operation->appID && std::any_of(completed.begin(), completed.end(), [](const OperationItem* item) {
            return item->path.startsWith(u"/Applications/");
        })) {
        appSelection.reset();
    }
}

QString AppState::displayName(const QString& path) const {
    if (const RegistryEntry* registered = entry(path)) return registered->name;
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.back();
}

void AppState::applyExclude(const std::vector<QString>& paths, const QString& from,
                            const std::optional<QString>& label) {
    std::vector<Exclusion> added;
    for (const QString& path : paths) {
        const bool already = std::any_of(excluded.begin(), excluded.end(),
                                         [&](const Exclusion& exclusion) { return exclusion.path == path; });
        if (already) continue;
        excluded.push_back(Exclusion{path, u"Added from "_s + from});
        added.push_back(excluded.back());
    }

    std::vector<std::pair<std::size_t, QString>> taken;
    std::vector<QString> stillPending;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (std::find(paths.begin(), paths.end(), pending[i]) != paths.end()) {
            taken.emplace_back(i, pending[i]);
        } else {
            stillPending.push_back(pending[i]);
        }
    }
    pending = std::move(stillPending);

    selection.removeAll([&](const QString& path) { return isExcluded(path); });

    std::vector<QString> names;
    names.reserve(paths.size());
    for (const QString& path : paths) names.push_back(displayName(path));
    const bool oneName = !names.empty() && std::all_of(names.begin(), names.end(),
                                                       [&](const QString& name) { return name == names[0]; });

    Toast raised{.kind = Toast::Kind::exclude,
                 .paths = paths,
                 .count = std::int64_t(paths.size()),
                 .addedExclusions = std::move(added),
                 .takenFromPending = std::move(taken)};
    if (label) {
        raised.name = label;
    } else if (oneName) {
        raised.name = names[0];
        if (paths.size() >= 2) raised.copies = std::int64_t(paths.size());
    }
    toast = std::move(raised);
}

bool AppState::unexclude(const QString& path) {
    // A path that is not excluded (a selection left over from a list that
    // changed) has nothing to lift: no notice says it was.
    if (std::erase_if(excluded, [&](const Exclusion& exclusion) { return exclusion.path == path; }) == 0)
        return false;
    pending.push_back(path);
    toast = Toast{
        .kind = Toast::Kind::restore, .paths = {path}, .name = displayName(path), .copies = 0, .count = 1};
    return true;
}

void AppState::undoExclude() {
    if (!toast) return;
    for (const Exclusion& added : toast->addedExclusions) {
        const auto at = std::find(excluded.begin(), excluded.end(), added);
        if (at != excluded.end()) excluded.erase(at);
    }
    for (const auto& [position, path] : toast->takenFromPending) {
        pending.insert(pending.begin() + std::ptrdiff_t(std::min(position, pending.size())), path);
    }
    toast.reset();
}

void AppState::completeScan() {
    stage = 6;
    scan = ScanStatus::done;
    removed.clear();
    pending.clear();
    files = access == AccessLevel::limited ? 1197604 : 1284392;
    lastScan = u"Today at 14:05"_s;
    if (route == Route::scanning) route = Route::summary;
    selection = defaultSelection();
}

void AppState::cancelScanState(const QString& id) {
    scan = ScanStatus::cancelled;
    route = Route::overview;
    selection = OrderedPathSet{};
    history.insert(history.begin(),
                   HistoryEntry::make({
                       .id = id,
                       .date = u"Today at 14:03"_s,
                       .type = u"Scan"_s,
                       .icon = u"radar"_s,
                       .count = 0,
                       .size = ByteSize::zero,
                       .status = HistoryStatus::cancelled,
                       .where = u"Nothing changed"_s,
                       .note = u"You cancelled the scan. Incomplete results were discarded."_s,
                       .scanOnly = true,
                   }));
}

void AppState::emptyTrash() {
    const TrashTotals emptied = trash();
    HistoryEntry entry = HistoryEntry::make({
        .id = u"et"_s + QString::number(history.size()),
        .date = u"Today at 14:36"_s,
        .type = u"Emptied Trash"_s,
        .icon = u"delete_forever"_s,
        .count = emptied.count,
        .size = emptied.size,
        .status = HistoryStatus::completed,
        .where = u"Permanently deleted"_s,
        .note = u"Included "_s + QString::number(trashAdded.count) +
                u" items Morvane moved to the Trash today."_s,
        .permanent = true,
    });
    for (HistoryEntry& earlier : history) {
        if (!earlier.inTrash) continue;
        earlier.inTrash = false;
        earlier.emptied = true;
        earlier.where = u"Trash emptied today"_s;
    }
    history.insert(history.begin(), std::move(entry));
    sheet = Sheet::result;
    freed += emptied.size;
    trashAdded = TrashTotals::zero;
    trashEmptied = true;
    if (result) {
        result->emptied = true;
        result->freedNow = emptied.size;
    }
}

}  // namespace mvcore::preset
