/*
 * Presents the developer files the engine found, grouped by kind, in a section where nothing can
 * be selected or removed. The phase picks between a message and a list. For a list, items become
 * rows and go into the bucket of their kind; each bucket that is not empty is then sorted and
 * turned into a group with its own size. Until then a row travels with a pointer to its engine
 * item, because sorting and summing need raw values that the formatted text has lost.
 */
#include "MVCore/view_models/LiveDeveloperViewModel.h"

#include <string>
#include <utility>
#include <variant>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TableSort.h"
#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/sections/LiveDeveloperModel.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveLargeViewModel.h"
#include "MVCore/view_models/SectionViewModels.h"

namespace mvcore {

using namespace Qt::Literals::StringLiterals;
using mvengine::DeveloperFilesResult;
using mvengine::DeveloperKind;
using mvengine::DeveloperRow;
using SectionViewModels::count;
using SectionViewModels::counted;

// Named inside the anonymous namespace: the view models share a unity
// build unit, and their helpers carry the same names.
namespace {
namespace developer_view {

using Phases = LiveDeveloperModel::Phases;

// The listing when the section shows one; none otherwise, whatever the
// model still holds. (The phase makes its session the scan's.)
const DeveloperFilesResult* shownResult(const LiveAppStore& store, LiveSectionPhase phase) {
    // Empty counts as a listing here, so the badge gets the engine's count in both phases. The
    // std::get below throws unless the model is Ready, so the phase must have been computed from
    // this store in its present state.
    if (phase != LiveSectionPhase::empty && phase != LiveSectionPhase::results) return nullptr;
    return &std::get<Phases::Ready>(store.developer().phase()).result;
}

StateViewModel scanState(const LiveAppStore& store, QString title, QString text) {
    return StateViewModel{.icon = u"terminal"_s,
                          .title = std::move(title),
                          .text = std::move(text),
                          .button = SectionViewModels::scanButtonLabel(store.isStartupDisk()),
                          .action = ViewAction::scan,
                          .isBusy = false};
}

std::optional<StateViewModel> stateView(const LiveAppStore& store, LiveSectionPhase phase) {
    switch (phase) {
        case LiveSectionPhase::scanning:
            return StateViewModel{.icon = u"radar"_s,
                                  .title = u"Scan in progress"_s,
                                  .text = u"Developer files appear here when the scan is finished."_s,
                                  .button = u"Show Scan Progress"_s,
                                  .action = ViewAction::showScanProgress,
                                  .isBusy = false};
        case LiveSectionPhase::notScanned:
            return scanState(store, u"Scan to find developer files"_s,
                             u"Find build data, package caches and build folders that can be recreated."_s);
        case LiveSectionPhase::incomplete:
            return scanState(store, u"The scan did not finish"_s,
                             u"Developer files are listed from a finished scan. Scan again to see them."_s);
        case LiveSectionPhase::finding:
            return StateViewModel{.icon = u"terminal"_s,
                                  .title = u"Looking for developer files"_s,
                                  .text =
                                      u"The scan is done. Checking Xcode, package managers and project build "
                                      u"folders. This can take a moment."_s,
                                  .button = std::nullopt,
                                  .action = std::nullopt,
                                  .isBusy = true};
        case LiveSectionPhase::failed:
            return scanState(store, u"Developer files could not be listed"_s,
                             u"Morvane could not read them. Nothing was changed. Scan again to retry."_s);
        case LiveSectionPhase::empty:
            // A finished search that found nothing is an answer, so it gets a check mark and a
            // fixed "Scan Again" in place of the label that depends on the startup disk.
            return StateViewModel{
                .icon = u"check_circle"_s,
                .title = u"No developer files found"_s,
                .text =
                    u"No Xcode, package-manager or project build folders that can be recreated turned up in "
                    u"the folders you scanned, apart from files Morvane never lists, such as those in your "
                    u"excluded folders."_s,
                .button = u"Scan Again"_s,
                .action = ViewAction::scan,
                .isBusy = false};
        case LiveSectionPhase::results: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<BannerModel> banner(const LiveAppStore& store, LiveSectionPhase phase) {
    if (phase != LiveSectionPhase::empty && phase != LiveSectionPhase::results) return std::nullopt;
    return SectionViewModels::coverageBanner(
        store,
        u"Developer files in skipped or unreadable folders are not listed, so this list can be shorter than "
        u"what is on your Mac."_s);
}

// A project's build folder is named by its project: "app/target".
bool namedByProject(DeveloperKind kind) {
    return kind == DeveloperKind::CargoTarget || kind == DeveloperKind::GradleBuild;
}

QString hintOf(const DeveloperRow& item) {
    // Recent use is tested first, so an item that is both recently used and marked for review
    // shows "Used recently" alone.
    if (item.recentlyUsed) return u"Used recently"_s;
    if (item.review) return u"Needs a look"_s;
    return {};
}

// A row and the engine row behind it, kept together through the sort.
struct Entry {
    // Not owned: it points at an element of the listing, which must outlive the entry. For this
    // reason `entryOf` has to be given a reference into the result, not a temporary or a loop
    // copy.
    const DeveloperRow* item = nullptr;
    LiveDevRow row{};
};

Entry entryOf(const DeveloperRow& item, const QString& home, Date now) {
    const QString path = QString::fromStdString(item.displayPath);
    const QString parent = TableSortKeys::parentFolder(path);
    QString name = SectionViewModels::name(path);
    // For a build folder code/app/target the plain name is "target", which would be the same for
    // other Rust projects. Putting the parent's name in front gives "app/target", while the
    // location still shows the parent, code/app.
    if (namedByProject(item.kind)) name = SectionViewModels::name(parent) + u'/' + name;
    // A missing size or last use is written "Unknown"; a size of 0 is a known value and is
    // formatted as one. `now` comes from the caller, so the ages in one listing are counted from
    // the same moment.
    LiveDevRow row{
        .id = QString::fromStdString(item.id),
        .name = std::move(name),
        .location = SectionViewModels::tilde(parent, home),
        .used = item.lastUsedSecs
                    ? LiveLargeViewModel::age(SectionViewModels::daysSince(*item.lastUsedSecs, now))
                    : u"Unknown"_s,
        .hint = hintOf(item),
        .size = item.allocatedBytes ? MVFormat::size(ByteSize{*item.allocatedBytes}) : u"Unknown"_s};
    row.accessibilityLabel =
        row.name + u", "_s + row.size + (row.hint.isEmpty() ? QString() : u", "_s + row.hint.toLower());
    return Entry{&item, std::move(row)};
}

// The sort keys of the developer tables; a row without a size or a last use
// has no key there and goes last.
std::optional<TableSortValue> sortKey(const Entry& entry, ResultTableColumn column) {
    // Size and last use are compared as a number and a date, not as shown: in plain text order "9
    // MB" would come after "10 GB". The status key is the hint itself, so a row without a hint has
    // an empty text as its key, not a missing one.
    switch (column) {
        case ResultTableColumn::name: return entry.row.name;
        case ResultTableColumn::size:
            if (!entry.item->allocatedBytes) return std::nullopt;
            return *entry.item->allocatedBytes;
        case ResultTableColumn::status: return entry.row.hint;
        case ResultTableColumn::location: return entry.row.location;
        case ResultTableColumn::opened:
            if (!entry.item->lastUsedSecs) return std::nullopt;
            return dateFromSeconds(*entry.item->lastUsedSecs);
        default: return std::nullopt;
    }
}

// The title does three jobs: it is the group's id, its name, and the group handed to `sortRows`
// beside the table. Changing a title in the catalogue therefore changes the id as well.
LiveDevGroup groupOf(const LiveDeveloperViewModel::KindEntry& kind, std::vector<Entry> entries,
                     const LiveAppStore& store) {
    const QString title = kind.title.toString();
    entries = SectionViewModels::sortRows<Entry>(
        std::move(entries), store.tableSorts(), ResultTable::developer, title,
        [](const Entry& entry) { return entry.row.id; }, sortKey);
    LiveDevGroup group{.id = title,
                       .name = title,
                       .icon = kind.icon.toString(),
                       .effect = kind.effect.toString(),
                       .count = counted(entries.size(), u" item"_s, u" items"_s)};
    ByteSize known;
    bool anyUnknown = false;
    group.rows.reserve(entries.size());
    // Sizes of 300, unknown and 200 bytes add up to 500 and set the flag, so the group's size
    // reads "At least" followed by the formatted 500. Moving the row out does not touch the engine
    // item, which the entry merely points at.
    for (Entry& entry : entries) {
        if (entry.item->allocatedBytes) {
            known += ByteSize{*entry.item->allocatedBytes};
        } else {
            anyUnknown = true;
        }
        group.rows.push_back(std::move(entry.row));
    }
    group.size = (anyUnknown ? u"At least "_s : QString()) + MVFormat::size(known);
    return group;
}

}  // namespace developer_view
}  // namespace

// The order here becomes the order of the groups, and the index of a kind is also its index in
// `byKind`. A kind without an entry gets no group. The length 8 is repeated in the return type and
// in `byKind`, so a new kind has to change them together. The table is static, which keeps the
// returned reference valid after the call.
const std::array<LiveDeveloperViewModel::KindEntry, 8>& LiveDeveloperViewModel::catalogue() {
    static constexpr std::array<KindEntry, 8> entries{{
        {DeveloperKind::XcodeDerivedData, u"Xcode build data", u"build_circle",
         u"Xcode rebuilds it the next time you build; the first build is slower."},
        {DeveloperKind::XcodeArchive, u"Xcode archives", u"inventory_2",
         u"Archives hold the debug symbols of builds you shipped. Without them crash reports for that build "
         u"cannot be read."},
        {DeveloperKind::NpmCache, u"npm cache", u"deployed_code",
         u"npm downloads packages again when a project needs them."},
        {DeveloperKind::PnpmStore, u"pnpm store", u"deployed_code",
         u"Projects that share the store need their packages downloaded again."},
        {DeveloperKind::GradleCaches, u"Gradle caches", u"deployed_code",
         u"Gradle downloads dependencies again on the next build."},
        {DeveloperKind::GradleBuild, u"Gradle build output", u"build_circle",
         u"The project is rebuilt the next time you build it."},
        {DeveloperKind::CargoRegistry, u"Cargo registry", u"deployed_code",
         u"Cargo downloads crates again on the next build."},
        {DeveloperKind::CargoTarget, u"Rust build output", u"build_circle",
         u"The project is recompiled the next time you build it."},
    }};
    return entries;
}

LiveSectionPhase LiveDeveloperViewModel::phase(const LiveAppStore& store) {
    // The shared helper picks the phase; the lambda just tells an empty Ready listing from one
    // with items, judging by the items and not by `matched`.
    return SectionViewModels::modelPhase<developer_view::Phases>(
        store, store.developer().phase(),
        [](const developer_view::Phases::Ready& ready) { return ready.result.items.empty(); });
}

QString LiveDeveloperViewModel::badge(const LiveAppStore& store) {
    const LiveSectionPhase current = phase(store);
    const DeveloperFilesResult* result = developer_view::shownResult(store, current);
    return SectionViewModels::badge(current, result ? result->matched : 0);
}

LiveDeveloperViewModel::LiveDeveloperViewModel(const LiveAppStore& store)
    : sectionPhase(phase(store)),
      stateView(developer_view::stateView(store, sectionPhase)),
      banner(developer_view::banner(store, sectionPhase)),
      note(
          u"Your source code is never listed. Nothing is selected or removed here: Cleanup offers what a "
          u"finished scan can vouch for, and you confirm there."_s) {
    const DeveloperFilesResult* result = developer_view::shownResult(store, sectionPhase);
    // Set before the early return, so that the empty phase and the phases without a listing get
    // their badge text as well.
    badgeText = SectionViewModels::badge(sectionPhase, result ? result->matched : 0);
    // The rows, counts and bytes of a listing show only with results.
    if (sectionPhase != LiveSectionPhase::results) return;

    const QString& home = store.home();
    const Date now = store.now();
    std::array<std::vector<developer_view::Entry>, 8> byKind;
    for (const DeveloperRow& item : result->items) {
        // Searches the catalogue for the item's kind: a CargoTarget item lands in bucket 7, an
        // XcodeArchive item in bucket 1. The break ends the search at the match, so an item enters
        // one bucket at most.
        for (std::size_t index = 0; index < catalogue().size(); ++index) {
            if (catalogue()[index].kind != item.kind) continue;
            byKind[index].push_back(developer_view::entryOf(item, home, now));
            break;
        }
    }
    for (std::size_t index = 0; index < catalogue().size(); ++index) {
        // Kinds with no items are left out, so a group's position in `groups` can differ from its
        // catalogue index.
        if (byKind[index].empty()) continue;
        groups.push_back(developer_view::groupOf(catalogue()[index], std::move(byKind[index]), store));
    }

    // One omitted or unmeasured item is enough to make the total a lower bound: with 0 omitted and
    // 2 unmeasured, the text says "at least". The count and the bytes are the engine's own totals,
    // not sums over the groups built above.
    const bool atLeast = result->omitted != 0 || result->unmeasured != 0;
    subtitle = counted(result->matched, u" item"_s, u" items"_s) + u" \u00b7 "_s +
               (atLeast ? u"at least "_s : QString()) +
               MVFormat::size(ByteSize{result->totalAllocatedBytes}) + u" on this Mac"_s;
}

}  // namespace mvcore
