/*
 * Turns the preset state into finished texts, tones and flags for the four sheets, so the sheets
 * need no arithmetic of their own. One helper per sheet does the work, and both the free functions
 * and the `SheetsViewModel` constructor call it, so a sheet reads the same whichever way it is
 * built. The constructor picks the helper by the open sheet, while the free functions ignore which
 * sheet is open. The helpers only read their arguments and share no changing state.
 */
#include "MVCore/preset_view_models/SheetsViewModel.h"

#include <algorithm>
#include <utility>

#include "MVCore/foundation/MVFormat.h"

namespace mvcore::preset {

using namespace Qt::Literals::StringLiterals;

// Named inside the anonymous namespace: the view models share a unity build
// unit, and their helpers carry the same names.
namespace {
namespace preset_sheets_view {

// `QString::number` ignores the locale and groups no digits, so 1200 reads "1200".
QString number(std::int64_t n) {
    return QString::number(n);
}

QString itemCount(std::int64_t n) {
    return number(n) + (n == 1 ? u" item"_s : u" items"_s);
}

// Without a pending operation the shared empty `none` stands in, so the sheet is built over zero
// items instead of dereferencing an empty optional.
ConfirmSheetModel confirm(const AppState& state) {
    static const Operation none;
    const Operation& operation = state.operation ? *state.operation : none;
    const std::vector<OperationItem>& list = operation.list;
    const auto n = std::int64_t(list.size());

    struct Group {
        QString label;
        std::int64_t count = 0;
        ByteSize size;
    };
    // A vector searched by label, not a map, because a map would sort the sections and lose the
    // order in which they first occur.
    std::vector<Group> groups;
    std::int64_t overlaps = 0;
    ByteSize total;
    for (const OperationItem& item : list) {
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.label == item.group; });
        // `insert` may reallocate the vector, so the iterator it returns replaces the old one
        // before the counts below are added.
        if (group == groups.end())
            group = groups.insert(groups.end(), Group{.label = item.group, .count = 0, .size = ByteSize()});
        ++group->count;
        group->size += item.size;
        if (item.overlap) ++overlaps;
        total += item.size;
    }

    ConfirmSheetModel model;
    for (const Group& group : groups) {
        model.groups.push_back(SheetGroupModel{
            .label = group.label, .count = itemCount(group.count), .size = MVFormat::size(group.size)});
    }
    const QString totalText = MVFormat::size(total);
    // A scoped operation's list includes the app itself, so the text counts one less: a list of 5
    // reads "The app and the 4 related items". The wording in the other branch counts the whole
    // list.
    if (state.operation && operation.scoped) {
        model.title = operation.title + u"?"_s;
        model.text = u"The app and the "_s + number(n - 1) +
                     u" related items you selected will be moved to the Trash ("_s + totalText +
                     u"). You can put them back from the Trash until it’s emptied."_s;
    } else {
        model.title = u"Move "_s + number(n) + u" items to the Trash?"_s;
        model.text =
            u"About "_s + totalText +
            u" will be moved. You can put items back from the Trash until it’s emptied. Space is freed only "
            u"when the Trash is emptied."_s;
    }
    model.count = number(n);
    model.size = totalText;
    model.isExpanded = state.expand;
    model.expandLabel = state.expand ? u"Hide items"_s : u"Show all "_s + number(n) + u" items"_s;
    for (const OperationItem& item : list) {
        model.items.push_back(
            SheetItemModel{.name = item.name, .path = item.path, .size = MVFormat::size(item.size)});
    }
    if (overlaps > 0) {
        model.overlapNote =
            number(overlaps) + u" item was found in more than one section. It is listed and counted once."_s;
    }
    model.isStale = state.stale;
    return model;
}

// An operation over no items would stand at position −1; it is held at 0,
// with no current item.
ProgressSheetModel progress(const Operation& operation) {
    const std::vector<OperationItem>& list = operation.list;
    const auto n = std::int64_t(list.size());
    // The order of the two limits matters: for an empty list `min` gives −1 and `max` lifts it to
    // 0, whereas `std::clamp` would be undefined with its upper bound below its lower. An index
    // past the end is held at the last item, so with 4 items an index of 4 gives 3.
    const std::int64_t done = std::max<std::int64_t>(0, std::min(operation.index, n - 1));
    const OperationItem* current = done < n ? &list[std::size_t(done)] : nullptr;

    ProgressSheetModel model;
    // Rounded through its percentage text so the bar moves in thousandths.
    bool readBack = false;
    // With 1 of 3 done, 33.33… becomes the text "33.3" and then the fraction 0.333. The divisor is
    // at least 1, so an empty list gives 0 and not a division by zero. Since `done` stays below
    // the item count, the bar never reaches 1 here.
    const double percent =
        MVFormat::toFixed(double(done) / double(std::max<std::int64_t>(n, 1)) * 100.0, 1).toDouble(&readBack);
    model.fraction = readBack ? percent / 100.0 : 0.0;
    model.title = operation.scoped ? operation.title : u"Moving items to the Trash"_s;
    model.total = number(n);
    model.done = number(done);
    ByteSize before;
    // Sums only the items before the current one, so the size shown grows when the operation moves
    // on to the next item.
    for (std::int64_t i = 0; i < done; ++i) before += list[std::size_t(i)].size;
    model.sizeLabel = MVFormat::size(before) + u" of "_s + MVFormat::size(operation.totalSize());
    if (current) {
        model.group = current->group;
        model.current = current->name;
    }
    model.isStopping = operation.stopping;
    model.stopLabel = operation.stopping ? u"Stopping…"_s : u"Stop"_s;
    return model;
}

// The caller's `error` flag alone decides the kind, icon and tone; a line without a reason gets an
// empty text.
ResultIssueModel issue(const HistoryLine& line, bool error) {
    return ResultIssueModel{.kind = error ? u"Not moved"_s : u"Skipped"_s,
                            .icon = error ? u"error"_s : u"skip_next"_s,
                            .tone = error ? Tone::danger : Tone::secondary,
                            .name = line.name,
                            .reason = line.reason.value_or(QString()),
                            .size = MVFormat::size(line.size())};
}

ResultSheetModel result(const AppState& state, const HistoryEntry& entry) {
    ResultSheetModel model;
    for (const HistoryLine& line : entry.errors) model.issues.push_back(issue(line, true));
    for (const HistoryLine& line : entry.skipped) model.issues.push_back(issue(line, false));
    // Counts errors and skipped items together, so a single skipped item is enough to turn the
    // tone from ok to warn.
    const auto issues = std::int64_t(model.issues.size());
    const bool stopped = entry.status == HistoryStatus::stopped;

    // The order of these tests sets the precedence. An emptying of the Trash keeps its own title
    // even when it was stopped, and shows that only by the warn tone; a stopped move reads
    // "Stopped" even when it also has issues.
    if (entry.emptied) {
        model.title = u"Trash emptied"_s;
        model.text = u"The items were permanently deleted."_s;
        model.tone = issues == 0 && !stopped ? Tone::ok : Tone::warn;
        model.icon = u"delete_forever"_s;
    } else if (stopped) {
        model.title = u"Stopped"_s;
        model.text = u"You stopped the operation. Items already moved stay in the Trash."_s;
        model.tone = Tone::warn;
        model.icon = u"error"_s;
    } else if (issues == 0) {
        model.title = u"Moved to the Trash"_s;
        model.text = u"All "_s + number(entry.count) + u" items were moved to the Trash."_s;
        model.tone = Tone::ok;
        model.icon = u"check_circle"_s;
    } else {
        model.title = u"Finished with "_s + number(issues) + (issues == 1 ? u" issue"_s : u" issues"_s);
        model.text = u"Most items were moved. The ones below were left in place."_s;
        model.tone = Tone::warn;
        model.icon = u"error"_s;
    }

    model.moved = MVFormat::size(entry.size());
    model.movedCount = number(entry.count) + u" of "_s + number(entry.total) + u" items"_s;
    // Only emptying the Trash frees space, so a move reports zero however much it moved.
    if (entry.emptied) {
        model.freed = u"≈ "_s + MVFormat::size(entry.freedNow);
        model.freedNote = u"Available space is now "_s + MVFormat::size(state.free()) + u"."_s;
    } else {
        model.freed = u"Zero KB"_s;
        model.freedNote =
            u"Items in the Trash still use space on Macintosh HD. Empty the Trash to free it."_s;
    }
    model.issuesHeader = u"LEFT IN PLACE"_s;
    model.isStopped = stopped;
    if (stopped) {
        model.stoppedNote =
            number(std::int64_t(entry.notDone.size())) +
            u" items were not processed and are still in place. They stay selected if you want to "
            u"continue later."_s;
    }
    // Emptying is offered only after a move, and only while the Trash holds something.
    model.canEmptyTrash = !entry.emptied && state.trash().count > 0;
    return model;
}

PermanentSheetModel permanent(const AppState& state) {
    const TrashTotals trash = state.trash();
    // What was in the Trash from the start counts as the user's own until the Trash is emptied;
    // from then on everything in it counts as moved. With 10 items and a base of 4, `moved` is 6
    // and `own` is 4; after an emptying, 3 new items give 3 and 0.
    const std::int64_t moved = trash.count - (state.trashEmptied ? 0 : state.data->trashBase.count);
    const std::int64_t own = trash.count - moved;
    const QString size = MVFormat::size(trash.size);
    return PermanentSheetModel{
        .title = u"Permanently delete "_s + number(trash.count) + u" items in the Trash?"_s,
        .text = u"The Trash has "_s + number(trash.count) + u" items ("_s + size + u"): "_s + number(moved) +
                u" moved by Morvane today and "_s + number(own) + u" you moved there yourself. About "_s +
                size + u" will be freed."_s};
}

}  // namespace preset_sheets_view
}  // namespace

ConfirmSheetModel confirmSheetModel(const AppState& state) {
    return preset_sheets_view::confirm(state);
}

ProgressSheetModel progressSheetModel(const Operation& operation) {
    return preset_sheets_view::progress(operation);
}

ResultSheetModel resultSheetModel(const AppState& state, const HistoryEntry& entry) {
    return preset_sheets_view::result(state, entry);
}

PermanentSheetModel permanentSheetModel(const AppState& state) {
    return preset_sheets_view::permanent(state);
}

SheetsViewModel::SheetsViewModel(const AppState& state) : sheet_(state.sheet) {
    namespace view = preset_sheets_view;
    // With no sheet open every model stays absent.
    if (!sheet_) return;
    switch (*sheet_) {
        // The confirmations can always be built from the state, but progress and result need their
        // operation or entry; without it the sheet counts as open with no model.
        case Sheet::confirm: confirm_ = view::confirm(state); break;
        case Sheet::progress:
            if (state.operation) progress_ = view::progress(*state.operation);
            break;
        case Sheet::result:
            if (state.result) result_ = view::result(state, *state.result);
            break;
        case Sheet::permanent: permanent_ = view::permanent(state); break;
    }
}

}  // namespace mvcore::preset
