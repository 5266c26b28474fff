/*
 * Turns the state of the duplicate search into one value ready to draw: a state text or banner,
 * the group rows, each group's copies, the selection totals and the bottom bar. The constructor
 * settles the section phase first, because the phase decides whether a result may be read at all.
 * It then walks the result's groups once, building each row together with its detail while adding
 * up the selected copies. The subtitle comes from the result's own totals, and the bottom bar from
 * the sums of that walk. The store is only read, and it has to stay unchanged for the whole build.
 */
#include "MVCore/view_models/LiveDuplicatesViewModel.h"

#include <QStringBuilder>

#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/sections/LiveClaimsModel.h"
#include "MVCore/sections/LiveDuplicatesModel.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/SectionViewModels.h"

namespace mvcore {

using namespace Qt::Literals::StringLiterals;
using mvengine::DuplicateCopyRow;
using mvengine::DuplicateSet;
using mvengine::DuplicatesResult;
using SectionViewModels::count;
using SectionViewModels::counted;

// Named inside the anonymous namespace: the view models share a unity
// build unit, and their helpers carry the same names.
namespace {
namespace duplicates_view {

using Phases = LiveDuplicatesModel::Phases;
using CopyIDs = LiveDuplicatesModel::CopyIDs;

// The result of the current scan's search when the section shows one (its
// session is the scan's, by the phase); none otherwise, whatever the model
// still holds.
const DuplicatesResult* shownResult(const LiveAppStore& store, LiveSectionPhase phase) {
    if (phase != LiveSectionPhase::empty && phase != LiveSectionPhase::results) return nullptr;
    // std::get throws unless the model is in Ready, so the phase passed in must have been computed
    // from this same store with no change in between. The pointer leads into the model's own phase
    // value, so it must not be kept beyond the build.
    return &std::get<Phases::Ready>(store.duplicates().phase()).result;
}

// Shared by the states whose way out is another scan. The icon is a parameter because the empty
// state shows a check mark where the others show the file symbol.
StateViewModel scanState(const LiveAppStore& store, QString icon, QString title, QString text) {
    return StateViewModel{.icon = std::move(icon),
                          .title = std::move(title),
                          .text = std::move(text),
                          .button = SectionViewModels::scanButtonLabel(store.isStartupDisk()),
                          .action = ViewAction::scan,
                          .isBusy = false};
}

std::optional<StateViewModel> stateView(const LiveAppStore& store, LiveSectionPhase phase) {
    // There is no default case, so a compiler that checks enum switches can warn about a phase
    // left out. The return after the switch covers a value that matches no case.
    switch (phase) {
        case LiveSectionPhase::scanning:
            return StateViewModel{
                .icon = u"radar"_s,
                .title = u"Scan in progress"_s,
                .text = u"Duplicates appear here after Morvane has compared file contents."_s,
                .button = u"Show Scan Progress"_s,
                .action = ViewAction::showScanProgress,
                .isBusy = false};
        case LiveSectionPhase::notScanned:
            return scanState(
                store, u"file_copy"_s, u"Scan to find duplicates"_s,
                u"Morvane lists only files with identical contents. Matching names alone are not enough."_s);
        case LiveSectionPhase::incomplete:
            return scanState(store, u"file_copy"_s, u"The scan did not finish"_s,
                             u"Duplicates are listed from a finished scan. Scan again to see them."_s);
        // No button and no action: the search is already running and the user has nothing to
        // start, so the busy flag is set instead.
        case LiveSectionPhase::finding:
            return StateViewModel{.icon = u"file_copy"_s,
                                  .title = u"Comparing file contents"_s,
                                  .text =
                                      u"The scan is done. Morvane is now reading files that look alike to "
                                      u"confirm their contents "
                                      u"match. On a disk with many large files this can take several "
                                      u"minutes. You can use other "
                                      u"sections meanwhile."_s,
                                  .button = std::nullopt,
                                  .action = std::nullopt,
                                  .isBusy = true};
        case LiveSectionPhase::failed:
            return scanState(
                store, u"file_copy"_s, u"Duplicates could not be listed"_s,
                u"Morvane could not read the scanned folders again. Nothing was changed. Scan again "
                u"to retry."_s);
        case LiveSectionPhase::empty:
            return scanState(store, u"check_circle"_s, u"No duplicates found"_s,
                             u"No files of 1 MB or more with identical contents turned up in the folders you "
                             u"scanned, apart "
                             u"from files Morvane never lists, such as those in your excluded folders."_s);
        case LiveSectionPhase::results: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<BannerModel> banner(const LiveAppStore& store, LiveSectionPhase phase,
                                  const DuplicatesResult* result) {
    if (phase != LiveSectionPhase::empty && phase != LiveSectionPhase::results) return std::nullopt;
    // An incomplete comparison is tested first and hides the coverage banner, as there is room for
    // a single banner. The coverage text is asked for only when the search itself finished
    // completely.
    if (result != nullptr && !result->complete) {
        return BannerModel{
            .tone = Tone::warn,
            .icon = u"warning"_s,
            .title = u"The list may be incomplete"_s,
            .text =
                u"Some files could not be read, changed while they were compared, or went past "
                u"the search limit, so more duplicates may exist."_s,
            .button = SectionViewModels::scanButtonLabel(store.isStartupDisk()),
            .action = ViewAction::scan};
    }
    return SectionViewModels::coverageBanner(store,
                                             u"Files in skipped or unreadable folders are not compared, so "
                                             u"this list can be shorter than what is on "
                                             u"your Mac."_s);
}

// The copy the engine suggests keeping, else the first; none in an empty
// group.
const DuplicateCopyRow* suggestedKeeper(const DuplicateSet& group) {
    for (const DuplicateCopyRow& copy : group.copies) {
        // The first copy flagged by the engine wins if several are. This flag belongs to the
        // search result and can name another copy than the section model's keeperOf.
        if (copy.isKept) return &copy;
    }
    return group.copies.empty() ? nullptr : &group.copies.front();
}

QString firstName(const DuplicateCopyRow* copy) {
    if (copy == nullptr || copy->displayPaths.empty()) return {};
    return SectionViewModels::name(QString::fromStdString(copy->displayPaths.front()));
}

// The order of the tests decides which fact is told when several hold. Being kept comes first,
// then shared data, since both settle what removal means whatever names the copy has. The links
// outside the scan are mentioned only for a copy with fewer than two names here.
QString noteOf(const DuplicateCopyRow& copy, bool isKept) {
    if (isKept) return u"This copy stays"_s;
    if (copy.sharesDataWithKept) return u"Shares its data with the kept copy: removing it frees nothing"_s;
    if (copy.displayPaths.size() < 2) {
        return copy.hasLinksOutsideScan
                   ? u"Has other names outside the scanned folders: removing this name frees nothing"_s
                   : u"Duplicate"_s;
    }
    return u"Has "_s % QString::number(copy.displayPaths.size()) % u" names here (hard links): one file"_s;
}

// The section that the claims give the first of the copy's names that they
// took from the duplicates; none when every name counts here.
std::optional<mvengine::Section> ownerOf(const LiveClaimsModel::Owners& claimed,
                                         const DuplicateCopyRow& copy) {
    for (const std::string& path : copy.displayPaths) {
        // Names are tried in the copy's own order and the first hit decides. If the second and
        // third names are claimed by different sections, the second name's section is returned.
        if (const auto found = claimed.find(std::string_view(path)); found != claimed.end())
            return found->second;
    }
    return std::nullopt;
}

// What one build reads of the store once, for every group.
struct Context {
    // These members are references, so whatever they are bound to must outlive the context. In the
    // constructor, the locals `owned` and `claimed` are declared before it and are therefore
    // destroyed after it.
    const QString& home;
    const QTimeZone& zone;
    const CopyIDs& selection;
    const CopyIDs& owned;
    const LiveClaimsModel::Owners& claimed;
    SectionViewModels::DayTexts dayTexts{zone};
    // Days already written in this build, by modification time: copies
    // kept with their times share one text.
    std::unordered_map<std::int64_t, QString> days{};

    const QString& day(std::int64_t secs) {
        // One lookup both finds and reserves the entry: a new time gets an empty text that is
        // filled at once, a known time skips the formatting. Three copies with the same time
        // format one day. The returned reference survives later insertions, because an
        // unordered_map does not move its elements when it grows.
        auto [found, added] = days.try_emplace(secs);
        if (added) found->second = dayTexts(secs);
        return found->second;
    }
};

LiveDuplicateCopy copyOf(Context& context, const DuplicateCopyRow& copy,
                         const std::optional<std::string>& keeper, bool inSelection, bool owned) {
    // With no keeper for the group, no copy is marked as kept, and every copy that no other
    // section lists can be ticked.
    const bool isKept = keeper && *keeper == copy.id;
    const QString first =
        copy.displayPaths.empty() ? QString() : QString::fromStdString(copy.displayPaths.front());
    LiveDuplicateCopy row{
        .id = QString::fromStdString(copy.id),
        .name = SectionViewModels::name(first),
        .folder = SectionViewModels::location(first, context.home),
        .note = noteOf(copy, isKept),
        .modified = context.day(copy.mtimeSecs),
        .size = MVFormat::size(ByteSize{copy.allocatedBytes}),
        .isKept = isKept,
        .selected = false,
        .selectable = !isKept && !owned,
        .unselectableHelp = isKept ? u"This copy stays"_s : u"Another section already lists this copy"_s,
        .removeLabel = u"Remove this copy"_s};
    // A copy can be owned although none of its display paths is found among the claims. It then
    // stays unselectable but keeps its plain note, without naming a section.
    if (owned) {
        if (const std::optional<mvengine::Section> owner = ownerOf(context.claimed, copy)) {
            row.note = row.note % u". "_s % SectionViewModels::countedIn(*owner);
        }
    }
    // Being in the model's selection is not enough: a copy that is kept or listed by another
    // section is drawn unticked even if its id is still selected. The accessibility label is built
    // after this branch so that it reads the note with the owner already appended.
    row.selected = row.selectable && inSelection;
    row.accessibilityLabel = row.name % u" in "_s % row.folder % u", "_s % (isKept ? u"kept"_s : row.note) %
                             u", modified "_s % row.modified;
    return row;
}

// The selection totals: copies that count and the bytes their removal
// frees.
struct Totals {
    std::uint64_t count = 0;
    ByteSize bytes{};
};

}  // namespace duplicates_view
}  // namespace

LiveSectionPhase LiveDuplicatesViewModel::phase(const LiveAppStore& store) {
    // The lambda judges emptiness by the listed groups of a Ready result, so the empty phase and
    // the loop over the groups in the constructor agree.
    return SectionViewModels::modelPhase<duplicates_view::Phases>(
        store, store.duplicates().phase(),
        [](const duplicates_view::Phases::Ready& ready) { return ready.result.groups.empty(); });
}

QString LiveDuplicatesViewModel::badge(const LiveAppStore& store) {
    const LiveSectionPhase current = phase(store);
    // Without a shown result the badge gets 0. Otherwise it gets the matched groups rather than
    // the listed ones, the same number that opens the subtitle.
    const DuplicatesResult* result = duplicates_view::shownResult(store, current);
    return SectionViewModels::badge(current, result ? result->matchedGroups : 0);
}

const LiveDuplicateDetail* LiveDuplicatesViewModel::detail(const QString& groupID) const {
    const auto found = details.find(groupID);
    return found == details.end() ? nullptr : &found->second;
}

LiveDuplicatesViewModel::LiveDuplicatesViewModel(const LiveAppStore& store)
    : LiveDuplicatesViewModel(store, QTimeZone::systemTimeZone()) {}

// Members are initialised in the order the class declares them, not the order written here.
// `sectionPhase` is declared ahead of `stateView`, which reads it; swapping the two declarations
// would pass on an unset phase.
LiveDuplicatesViewModel::LiveDuplicatesViewModel(const LiveAppStore& store, const QTimeZone& zone)
    : sectionPhase(phase(store)),
      stateView(duplicates_view::stateView(store, sectionPhase)),
      note(
          u"Nothing is selected for you. In each group, choose the copy you want to keep, then tick the "
          u"copies "
          u"to remove."_s),
      proofNote(
          u"Copies are matched by a fingerprint of their full contents (BLAKE3), not by name or size alone."_s) {
    const DuplicatesResult* result = duplicates_view::shownResult(store, sectionPhase);
    banner = duplicates_view::banner(store, sectionPhase, result);
    badgeText = SectionViewModels::badge(sectionPhase, result ? result->matchedGroups : 0);

    const LiveDuplicatesModel& model = store.duplicates();
    // Taken once per build: the copies another section lists are never
    // selectable and never count.
    const duplicates_view::CopyIDs owned =
        result ? store.ownedDuplicateCopyIDs() : duplicates_view::CopyIDs{};
    // The owners are needed just to name the section in an owned copy's note, so the claims are
    // not asked when nothing is owned. The empty map is then never searched.
    const LiveClaimsModel::Owners claimed =
        owned.empty() ? LiveClaimsModel::Owners{}
                      : store.claims().owners(mvengine::Section::Duplicates, store.state().sessionID());
    duplicates_view::Context context{.home = store.home(),
                                     .zone = zone,
                                     .selection = model.selection(),
                                     .owned = owned,
                                     .claimed = claimed};

    duplicates_view::Totals totals;
    if (result) {
        groups.reserve(result->groups.size());
        for (const DuplicateSet& set : result->groups) {
            // The section model names the copy that stays in this group, and the detail and the
            // totals follow it. The row's name goes by the engine's suggestion instead, so it does
            // not depend on this choice.
            const std::optional<std::string> keeper = model.keeperOf(set);
            LiveDuplicateGroupRow row{
                .id = QString::fromStdString(set.id),
                .name = duplicates_view::firstName(duplicates_view::suggestedKeeper(set)),
                .meta = QString::number(set.copies.size()) % u" copies \u00b7 "_s %
                        MVFormat::size(ByteSize{set.allocatedBytes}) % u" each"_s,
                .frees =
                    set.redundantAllocatedBytes > 0
                        ? QString(u"Frees up to "_s % MVFormat::size(ByteSize{set.redundantAllocatedBytes}))
                        : u"Frees nothing"_s};
            LiveDuplicateDetail detail{.groupID = row.id, .name = row.name, .summary = row.meta};
            detail.copies.reserve(set.copies.size());
            for (const DuplicateCopyRow& copy : set.copies) {
                const bool inSelection = context.selection.contains(copy.id);
                const bool isOwned = owned.contains(copy.id);
                if (inSelection && !isOwned) {
                    ++row.selectedCount;
                    // The keeper is optional, and a string compares unequal to an empty optional.
                    // A group without a keeper therefore counts each of its selected copies that
                    // no other section lists.
                    if (copy.id != keeper) {
                        ++totals.count;
                        // A clone of the keeper, or a name of a file that
                        // keeps other names outside the scan, frees nothing
                        // when it goes.
                        if (!copy.sharesDataWithKept && !copy.hasLinksOutsideScan) {
                            // Count and bytes can drift apart here. Two ordinary copies of 10 MB
                            // and one clone of the keeper, all selected, give a count of 3 but 20
                            // MB.
                            totals.bytes += ByteSize{copy.allocatedBytes};
                        }
                    }
                }
                detail.copies.push_back(duplicates_view::copyOf(context, copy, keeper, inSelection, isOwned));
            }
            row.accessibilityLabel = row.name % u", "_s % row.meta % u", "_s % row.frees;
            if (row.selectedCount > 0) {
                row.accessibilityLabel +=
                    u", "_s + QString::number(row.selectedCount) + u" selected for removal"_s;
            }
            // The detail has to be stored before the row is moved into the list, because its key
            // is read from `row.id`, which the move may leave empty.
            details.emplace(row.id, std::move(detail));
            groups.push_back(std::move(row));
        }

        subtitle = counted(result->matchedGroups, u" group"_s, u" groups"_s);
        // With groups omitted it reads like "12 groups · most reclaimable 5 listed · up to 3 GB in
        // extra copies"; otherwise the middle part is left out.
        subtitle += result->omittedGroups != 0 ? u" \u00b7 most reclaimable "_s +
                                                     count(result->groups.size()) + u" listed \u00b7 up to "_s
                                               : u" \u00b7 up to "_s;
        subtitle += MVFormat::size(ByteSize{result->redundantAllocatedBytes}) + u" in extra copies"_s;
    }
    selectedCount = static_cast<std::int64_t>(totals.count);

    // The model may offer fewer copies for one review than are selected, so the button counts the
    // batch while the bar counts the whole selection.
    const std::uint64_t batch = model.nextReviewCandidates(owned).size();
    const QString upperBound =
        u"Upper bound from the scan; the engine checks every file again before moving it. One copy of each "
        u"group "
        u"always stays."_s;
    // With 12 copies selected and a batch of 5, the button reads "Review Next 5 Items…" and the
    // bar says the rest stay selected. With a batch of 12 it reads "Review 12 Items…" and the
    // upper-bound text returns.
    const bool partBatch = totals.count > 0 && batch < totals.count;
    if (totals.count == 0) {
        bottomBar.selectedHere = u"No copies selected"_s;
        bottomBar.selectedAll = upperBound;
        bottomBar.noneHere = true;
        bottomBar.reviewDisabled = true;
    } else {
        bottomBar.selectedHere =
            counted(totals.count, u" copy"_s, u" copies"_s) + u" selected \u00b7 "_s +
            (totals.bytes.bytes > 0 ? u"frees up to "_s + MVFormat::size(totals.bytes) : u"frees nothing"_s);
        bottomBar.selectedAll =
            partBatch ? u"Remaining copies stay selected. One copy always stays."_s : upperBound;
        bottomBar.noneHere = false;
        // The review stays closed while cleaning is not allowed, while a cleanup is under way, or
        // when the results no longer match the present state closely enough.
        bottomBar.reviewDisabled = !store.canClean() || store.cleanup().isBusy() ||
                                   store.resultsOutOfDate();  // stale or clock behind
    }
    bottomBar.reviewLabel = u"Review "_s + (partBatch ? u"Next "_s : QString()) + count(batch) +
                            (batch == 1 ? u" Item\u2026"_s : u" Items\u2026"_s);
}

}  // namespace mvcore
