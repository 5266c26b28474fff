/*
 * Turns the large-file result in the store into rows, totals, a subtitle and a bottom bar for one
 * render. The constructor takes the phase first, since it decides whether a result may be read,
 * then passes each file through the filters and the search, builds rows for those kept, sorts them
 * and adds up the ticked ones. Texts that depend on the file alone come from a LiveLargeRowTexts
 * cache, which the caller can hand in again for the next build. Selection, owner notes and
 * permission to tick are read anew each time, as they can change while the file stays the same.
 */
#include "MVCore/view_models/LiveLargeViewModel.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/TableSortKeys.h"
#include "MVCore/sections/LiveClaimsModel.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/SectionViewModels.h"

namespace mvcore {

using namespace Qt::Literals::StringLiterals;
using mvengine::LargeOldResult;
using mvengine::LargeOldRow;
using SectionViewModels::count;
using SectionViewModels::counted;

// Named inside the anonymous namespace: the view models share a unity
// build unit, and their helpers carry the same names.
namespace {
namespace large_view {

using Phases = LiveLargeModel::Phases;

// The ready result when the section shows one (its session is the scan's,
// by the phase); none otherwise, whatever the model still holds.
const LargeOldResult* shownResult(const LiveAppStore& store, LiveSectionPhase phase) {
    if (phase != LiveSectionPhase::empty && phase != LiveSectionPhase::results) return nullptr;
    // std::get throws unless the model is in Ready, so the phase must have been computed from this
    // same store without a change since. The pointer leads into the model's own phase value and
    // ends with it.
    return &std::get<Phases::Ready>(store.large().phase()).result;
}

StateViewModel scanState(const LiveAppStore& store, QString title, QString text) {
    return StateViewModel{.icon = u"draft"_s,
                          .title = std::move(title),
                          .text = std::move(text),
                          .button = SectionViewModels::scanButtonLabel(store.isStartupDisk()),
                          .action = ViewAction::scan,
                          .isBusy = false};
}

std::optional<StateViewModel> stateView(const LiveAppStore& store, LiveSectionPhase phase, bool allExcluded) {
    // There is no default case, so a compiler that checks enum switches can warn about a phase
    // left out. The return after the switch covers a value that matches no case.
    switch (phase) {
        case LiveSectionPhase::scanning:
            return StateViewModel{.icon = u"radar"_s,
                                  .title = u"Scan in progress"_s,
                                  .text = u"Large files appear here when the scan is finished."_s,
                                  .button = u"Show Scan Progress"_s,
                                  .action = ViewAction::showScanProgress,
                                  .isBusy = false};
        case LiveSectionPhase::notScanned:
            return scanState(
                store, u"Scan to find large files"_s,
                u"See files over 500 MB with their size, age and location, so you can decide what "
                u"to keep."_s);
        case LiveSectionPhase::incomplete:
            return scanState(store, u"The scan did not finish"_s,
                             u"Large files are listed from a finished scan. Scan again to see them."_s);
        case LiveSectionPhase::finding:
            return StateViewModel{
                .icon = u"draft"_s,
                .title = u"Looking for large files"_s,
                .text =
                    u"The scan is done. Checking the scanned folders for files over 500 MB. "
                    u"This can take a moment."_s,
                .button = std::nullopt,
                .action = std::nullopt,
                .isBusy = true};
        case LiveSectionPhase::failed:
            return scanState(
                store, u"Large files could not be listed"_s,
                u"Morvane could not read the scanned folders again. Nothing was changed. Scan again "
                u"to retry."_s);
        case LiveSectionPhase::empty:
            // An empty list caused by the user's exclusions gets its own state, because another
            // scan with the same exclusions would not bring the files back.
            if (allExcluded) return StateViewModel::allExcluded();
            return scanState(
                store, u"No large files found"_s,
                u"No file of 500 MB or more turned up in the folders you scanned, apart from files "
                u"Morvane never lists, such as those in your excluded folders."_s);
        case LiveSectionPhase::results: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<BannerModel> banner(const LiveAppStore& store, const LargeOldResult* result) {
    if (result == nullptr) return std::nullopt;
    const QString scanButton = SectionViewModels::scanButtonLabel(store.isStartupDisk());
    // The check's own gaps come before the coverage banner, as just one banner can be shown. A
    // null result has already left above, so both banners appear only in the empty and results
    // phases.
    if (!result->complete) {
        return BannerModel{.tone = Tone::warn,
                           .icon = u"warning"_s,
                           .title = u"Some locations could not be checked"_s,
                           .text =
                               u"The large-file check was incomplete. Files in unreadable or changed "
                               u"locations may be missing from this result."_s,
                           .button = scanButton,
                           .action = ViewAction::scan};
    }
    return SectionViewModels::coverageBanner(
        store,
        u"Files in skipped or unreadable folders are not listed, so this list can be shorter than what is on "
        u"your Mac."_s);
}

// The four filters, read once per build from the section model's indices.
// An index past its table counts as the last choice; a size or modified
// index below 0 as the first; a kind or location index below 0 passes
// nothing.
class Filters {
public:
    // The day threshold is widened to 64 bits before it is multiplied into seconds, so a large
    // table entry does not overflow a narrower integer. A choice of 30 days becomes 2,592,000
    // seconds.
    Filters(const LiveLargeFilters& filters, Date now, const QString& home)
        : minBytes_(
              LiveLargeFilters::minBytes[clampedIndex(filters.size, LiveLargeFilters::minBytes.size())]),
          minAgeSeconds_(static_cast<std::int64_t>(LiveLargeFilters::modifiedDays[clampedIndex(
                             filters.modified, LiveLargeFilters::modifiedDays.size())]) *
                         86'400),
          kind_(filters.kindID()),
          location_(filters.locationID()),
          nowSecs_(secondsSinceEpoch(now)),
          home_(home.toStdString()) {}

    // Tested in the order size, modified, kind, location.
    bool passes(const LargeOldRow& row, LargeFileKind kind) const {
        // The minimum is inclusive: a file of exactly that many allocated bytes passes.
        if (row.allocatedBytes < minBytes_) return false;
        // A threshold of 0 skips the age test altogether, so a file with a modification time in
        // the future still passes when no age is asked for.
        if (minAgeSeconds_ > 0 && !oldEnough(row.mtimeSecs)) return false;
        if (!kind_.includes(kind)) return false;
        return inLocation(row.displayPath);
    }

private:
    static std::size_t clampedIndex(int index, std::size_t count) {
        // The negative case must go first, because casting -1 to size_t gives a huge value that
        // would select the last choice instead. In a table of 4, index -1 becomes 0 and index 9
        // becomes 3. The table must not be empty, or `count - 1` wraps around.
        if (index < 0) return 0;
        return std::min(static_cast<std::size_t>(index), count - 1);
    }

    // The modification lies at least the threshold before now; one in the
    // future never does.
    bool oldEnough(std::int64_t mtimeSecs) const {
        if (mtimeSecs > nowSecs_) return false;
        // The subtraction is done unsigned because a time far before 1970 could overflow the
        // signed difference. The check above guarantees that now is not earlier, so the unsigned
        // result is the true distance in seconds.
        const std::uint64_t elapsed =
            static_cast<std::uint64_t>(nowSecs_) - static_cast<std::uint64_t>(mtimeSecs);
        return elapsed >= static_cast<std::uint64_t>(minAgeSeconds_);
    }

    bool inLocation(const std::string& path) const {
        // The choice of all locations returns before any path is classified. A filter id that
        // stands for no location lets nothing through.
        if (location_ == LargeLocationFilterID::all()) return true;
        const std::optional<LargeLocationID> wanted = location_.location();
        return wanted && classifyLocation(path, home_) == wanted;
    }

    std::uint64_t minBytes_;
    std::int64_t minAgeSeconds_;
    LargeKindFilterID kind_;
    LargeLocationFilterID location_;
    std::int64_t nowSecs_;
    std::string home_;
};

std::optional<QString> ownerNote(const LiveAppStore& store, const LargeOldRow& item) {
    // Asks whether a section other than this one has claimed the path in the current session. The
    // constructor uses the answer twice: as a note on the row, and as the reason it can be neither
    // ticked nor counted as selected.
    const std::optional<mvengine::Section> owner =
        store.claims().owner(item.displayPath, mvengine::Section::LargeOld, store.state().sessionID());
    if (!owner) return std::nullopt;
    return SectionViewModels::countedIn(*owner);
}

// A row and the file behind it, kept together through filtering and sorting.
struct Entry {
    // Borrowed from the result's items, which stay in place while the constructor runs; an Entry
    // must not outlive that.
    const LargeOldRow* item = nullptr;
    LiveLargeRow row{};
};

}  // namespace large_view
}  // namespace

LiveSectionPhase LiveLargeViewModel::phase(const LiveAppStore& store) {
    // The lambda judges emptiness by the unfiltered items, so filters that hide every file leave
    // the phase unchanged.
    return SectionViewModels::modelPhase<large_view::Phases>(
        store, store.large().phase(),
        [](const large_view::Phases::Ready& ready) { return ready.result.items.empty(); });
}

QString LiveLargeViewModel::badge(const LiveAppStore& store) {
    const LiveSectionPhase current = phase(store);
    const LargeOldResult* result = large_view::shownResult(store, current);
    // Counts the matched files, including those left out of the list, and ignores the filters and
    // the search.
    return SectionViewModels::badge(current, result ? result->matched : 0);
}

std::optional<Route> LiveLargeViewModel::route(ViewAction action) {
    // Both settings actions lead to the same route. The other actions have no route, so the caller
    // gets none and has to deal with them in another way.
    switch (action) {
        case ViewAction::manageExclusions:
        case ViewAction::openSettings: return Route::settings;
        case ViewAction::showScanProgress:
        case ViewAction::scan:
        case ViewAction::reviewAccess:
        case ViewAction::goSummary: return std::nullopt;
    }
    return std::nullopt;
}

LiveLargeRowTexts::Texts& LiveLargeRowTexts::of(std::size_t index, const LargeOldRow& item,
                                                const QString& home) {
    // The folder text is shortened against the home, so a different home makes every cached entry
    // stale.
    if (home != home_) {
        entries_.clear();
        home_ = home;
    }
    // Slots are addressed by the item's place in the result and are not removed when a later
    // result is shorter. Growing the vector can move its entries, so a returned reference is good
    // only until the next call.
    if (entries_.size() <= index) entries_.resize(index + 1);
    std::optional<Entry>& entry = entries_[index];
    // The cached texts are reused when every field they are made from is unchanged. A text that
    // draws on a further field needs that field here and in the Entry below, or it would go stale.
    // A replaced entry also loses its label, which makes the constructor write it again.
    if (entry && entry->displayPath == item.displayPath && entry->selectionId == item.selectionId &&
        entry->allocatedBytes == item.allocatedBytes && entry->ageDays == item.ageDays &&
        entry->uti == item.uti)
        return entry->texts;
    const QString path = QString::fromStdString(item.displayPath);
    Texts texts{.path = path,
                .name = SectionViewModels::name(path),
                .folder = SectionViewModels::location(path, home),
                .size = MVFormat::size(ByteSize{item.allocatedBytes}),
                .age = LiveLargeViewModel::age(item.ageDays),
                .selectionId = QString::fromStdString(item.selectionId),
                .kind = classifyFileKind(item.uti, item.displayPath)};
    // Lowered once here so that each search is a plain substring test. "Clip.MOV" in "~/Films"
    // becomes "clip.mov ~/films", so a query can match the name, the folder or the seam between
    // them.
    texts.searchable = (texts.name + u' ' + texts.folder).toLower();
    entry = Entry{.displayPath = item.displayPath,
                  .selectionId = item.selectionId,
                  .allocatedBytes = item.allocatedBytes,
                  .ageDays = item.ageDays,
                  .uti = item.uti,
                  .texts = std::move(texts)};
    return entry->texts;
}

QString LiveLargeViewModel::age(std::uint32_t days) {
    if (days == 0) return u"today"_s;
    if (days == 1) return u"yesterday"_s;
    // The limits keep the plural right: 59 days stay days, 60 days give 60 / 30 = 2 months, 729
    // days give 24 months and 730 days give 730 / 365 = 2 years. Division rounds down, so 89 days
    // still read as 2 months.
    if (days < 60) return QString::number(days) + u" days ago"_s;
    if (days < 730) return QString::number(days / 30) + u" months ago"_s;
    return QString::number(days / 365) + u" years ago"_s;
}

LiveLargeViewModel::LiveLargeViewModel(const LiveAppStore& store, QStringView query, Date now,
                                       const LiveLargePresentation& presentation, LiveLargeRowTexts* texts)
    : sectionPhase(phase(store)),
      note(
          u"Old doesn\u2019t mean unneeded. Nothing is selected for you; files you pick go to the Trash, not "
          u"straight to deletion."_s),
      filters(store.large().filters()),
      kindOptions(presentation.kindOptions()),
      locationOptions(presentation.locationOptions()) {
    const LargeOldResult* result = large_view::shownResult(store, sectionPhase);
    // The result is read without a null check because the empty phase guarantees one, so the phase
    // test must stay first. The exclusions are blamed only if they hide at least one known match
    // and were themselves checked completely.
    allExcluded = sectionPhase == LiveSectionPhase::empty && result->excludedCoverage.knownMatches > 0 &&
                  result->excludedCoverage.complete;
    stateView = large_view::stateView(store, sectionPhase, allExcluded);
    banner = large_view::banner(store, result);
    badgeText = SectionViewModels::badge(sectionPhase, result ? result->matched : 0);

    const QString& home = store.home();
    const LiveLargeModel::Selection& selection = store.large().selection();
    const LiveCleanupModel& cleanup = store.cleanup();
    const bool mayTick = store.canClean() && !cleanup.isBusy();

    // The filters and the search keep an item; only then are its other texts
    // made, since a render builds the value again and most items of a narrow
    // search are dropped. Sorting the kept rows gives the order sorting all
    // and then searching would: the order is total (ties go by id).
    const QString needle = SectionViewModels::normalizedQuery(query);
    std::vector<large_view::Entry> entries;
    if (result) {
        const large_view::Filters filter(filters, now, home);
        LiveLargeRowTexts ownTexts;
        // Without a cache from the caller, a local one serves this build alone and the texts are
        // made again next time.
        LiveLargeRowTexts& made = texts != nullptr ? *texts : ownTexts;
        // A kind's title is asked once per build.
        std::vector<std::optional<QString>> kindTitles;
        const auto kindTitle = [&](LargeFileKind kind) -> const QString& {
            const auto slot = static_cast<std::size_t>(kind);
            // The kind's numeric value is the slot, and the table grows as kinds turn up. Growth
            // can move the titles, so the returned reference is used within one iteration and
            // copied into the row.
            if (kindTitles.size() <= slot) kindTitles.resize(slot + 1);
            if (!kindTitles[slot]) kindTitles[slot] = presentation.kindTitle(kind);
            return *kindTitles[slot];
        };
        for (std::size_t index = 0; index < result->items.size(); ++index) {
            const LargeOldRow& item = result->items[index];
            // Uses the position in the full result, not among the kept rows, so that a changed
            // filter or search does not shift the cache and force texts to be remade.
            LiveLargeRowTexts::Texts& text = made.of(index, item, home);
            if (!filter.passes(item, text.kind)) continue;
            if (!needle.isEmpty() && !text.searchable.contains(needle)) continue;
            const QString& kind = kindTitle(text.kind);
            // The kind's title comes from the presentation, not from the file, so the cached label
            // is also rewritten when that title differs from the one it was built with.
            if (text.label.isNull() || text.labelKind != kind) {
                text.labelKind = kind;
                text.label = text.name + u", "_s + kind + u", "_s + text.size + u", last used "_s + text.age;
            }
            LiveLargeRow row{.path = text.path,
                             .name = text.name,
                             .folder = text.folder,
                             .kind = kind,
                             .size = text.size,
                             .age = text.age,
                             .ownerNote = large_view::ownerNote(store, item),
                             .selectionId = text.selectionId};
            row.accessibilityLabel = row.ownerNote ? text.label + u", "_s + *row.ownerNote : text.label;
            // A file claimed by another section shows as unticked even if its id is selected.
            // Unlike `selectable`, this does not depend on `mayTick`, so ticks stay visible while
            // a cleanup runs.
            row.selected = !row.ownerNote && selection.contains(item.selectionId);
            row.selectable = !row.ownerNote && mayTick;
            entries.push_back(large_view::Entry{&item, std::move(row)});
        }
    }
    entries = SectionViewModels::sortRows<large_view::Entry>(
        std::move(entries), store.tableSorts(), ResultTable::large, std::nullopt,
        [](const large_view::Entry& entry) { return entry.row.selectionId; },
        [&](const large_view::Entry& entry, ResultTableColumn column) {
            // The sort key needs the file itself as well as the kind's title, which the file does
            // not carry; this is why the two travel together in an Entry.
            return TableSortKeys::liveLarge(*entry.item, column, home, entry.row.kind);
        });

    std::uint64_t selected = 0;
    ByteSize selectedBytes;
    rows.reserve(entries.size());
    for (large_view::Entry& entry : entries) {
        visibleIds.insert(entry.item->selectionId);
        // Only rows that passed the filters and the search are counted. With three files ticked
        // and one of them hidden by the search, the bar shows two. The flag must be read before
        // the row is moved out below.
        if (entry.row.selected) {
            ++selected;
            selectedBytes += ByteSize{entry.item->allocatedBytes};
        }
        rows.push_back(std::move(entry.row));
    }
    selectedCount = static_cast<std::int64_t>(selected);
    // Results exist but no row is left. The filters can cause this as well as the search text.
    searchHasNoMatches = sectionPhase == LiveSectionPhase::results && rows.empty();

    if (result) {
        ByteSize listed;
        // Sums the whole list before filtering, so the subtitle does not change as the user types.
        // With files omitted it reads like "12 files · largest 5 listed, 4 GB", otherwise like "5
        // files · 4 GB on this Mac".
        for (const LargeOldRow& item : result->items) listed += ByteSize{item.allocatedBytes};
        subtitle = counted(result->matched, u" file"_s, u" files"_s);
        if (result->omitted > 0) {
            subtitle +=
                u" \u00b7 largest "_s + count(result->items.size()) + u" listed, "_s + MVFormat::size(listed);
        } else {
            subtitle += u" \u00b7 "_s + MVFormat::size(listed) + u" on this Mac"_s;
        }
    }

    bottomBar.selectedHere = selected > 0
                                 ? count(selected) + u" selected \u00b7 "_s + MVFormat::size(selectedBytes)
                                 : u"Nothing selected"_s;
    bottomBar.selectedAll = u"Estimate from the scan; the engine checks every file again before moving it."_s;
    bottomBar.noneHere = selected == 0;
    // Needs a visible ticked row, permission to clean, no cleanup under way and results that are
    // still current; failing one of these closes the review.
    bottomBar.reviewDisabled = selected == 0 || !store.canClean() || cleanup.isBusy() ||
                               store.resultsOutOfDate();  // stale or clock behind
    bottomBar.reviewLabel =
        u"Review "_s + count(selected) + (selected == 1 ? u" Item\u2026"_s : u" Items\u2026"_s);
}

}  // namespace mvcore
