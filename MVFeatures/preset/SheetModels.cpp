/*
 * Copies the worded sheet models of the core into the values the sheets draw. Titles, counts and
 * sizes arrive as finished text; what is decided here is how icon names and tones become design
 * tokens, which empty texts become absent values, and how the progress fraction is computed. Each
 * model is built afresh from the state passed in and keeps no reference to it.
 */
#include "MVFeatures/preset/SheetModels.h"

#include "MVCore/preset_view_models/SheetsViewModel.h"
#include "MVFeatures/kit/ToneColor.h"

namespace mvfeatures::preset {

using mvcore::preset::AppState;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;

namespace {
namespace preset_sheet_models {

// A name the design system does not know draws as `fallback`.
MVIcon icon(const QString& name, MVIcon fallback) {
    return mvdesign::iconFromRawValue(name.toStdString()).value_or(fallback);
}

}  // namespace preset_sheet_models
}  // namespace

ConfirmModel::ConfirmModel(const AppState& state) {
    const mvcore::preset::ConfirmSheetModel worded = mvcore::preset::confirmSheetModel(state);
    title = worded.title;
    text = worded.text;
    for (const mvcore::preset::SheetGroupModel& group : worded.groups)
        groups.push_back({.label = group.label, .count = group.count, .size = group.size});
    count = worded.count;
    size = worded.size;
    for (const mvcore::preset::SheetItemModel& item : worded.items)
        items.push_back({.name = item.name, .path = item.path, .size = item.size});
    expanded = worded.isExpanded;
    toggleLabel = worded.expandLabel;
    // An empty note becomes no value, so a sheet can test for presence instead of comparing text.
    if (!worded.overlapNote.isEmpty()) overlap = worded.overlapNote;
    stale = worded.isStale;
}

ProgressModel::ProgressModel(const AppState& state) {
    // Stands in when no operation exists; being static, it outlives the reference bound to it.
    static const mvcore::Operation none;
    const mvcore::Operation& operation = state.operation ? *state.operation : none;
    const mvcore::preset::ProgressSheetModel worded = mvcore::preset::progressSheetModel(operation);
    title = worded.title;
    // The worded counts are plain decimals of the clamped position.
    done = worded.done.toLongLong();
    // toLongLong gives 0 for text it cannot parse, and it rejects group separators: "1,234" would
    // become 0, so the worded counts must stay plain digits.
    total = worded.total.toLongLong();
    // A total of 0 is divided as 1, which avoids 0 ÷ 0: 3 of 12 gives 0.25, and 0 of 0 gives 0.
    fraction = double(done) / double(total > 0 ? total : 1);
    sizeLine = worded.sizeLabel;
    group = worded.group;
    current = worded.current;
    stopping = worded.isStopping;
}

std::optional<ResultModel> ResultModel::of(const AppState& state) {
    if (!state.result) return std::nullopt;
    const mvcore::preset::ResultSheetModel worded = mvcore::preset::resultSheetModel(state, *state.result);
    ResultModel model;
    model.icon = preset_sheet_models::icon(worded.icon, MVIcon::error);
    // Only two looks exist for the heading icon: the ok tone gets the ok pair of colours, and
    // every other tone gets the warning pair. The issues below take their colour from their own
    // tone instead.
    const bool ok = worded.tone == mvcore::Tone::ok;
    model.iconBackground = ok ? MVColorToken::okBg : MVColorToken::warnBg;
    model.iconColor = ok ? MVColorToken::ok : MVColorToken::warn;
    model.title = worded.title;
    model.text = worded.text;
    model.moved = worded.moved;
    model.movedCount = worded.movedCount;
    model.freed = worded.freed;
    model.freedNote = worded.freedNote;
    for (const mvcore::preset::ResultIssueModel& issue : worded.issues) {
        model.issues.push_back({.kind = issue.kind,
                                .icon = preset_sheet_models::icon(issue.icon, MVIcon::error),
                                .color = toneColor(issue.tone),
                                .name = issue.name,
                                .reason = issue.reason,
                                .size = issue.size});
    }
    // The note is set only for a stopped run, even if the worded model carries text for it
    // otherwise.
    if (worded.isStopped) model.stoppedNote = worded.stoppedNote;
    model.canEmpty = worded.canEmptyTrash;
    return model;
}

PermanentModel::PermanentModel(const AppState& state) {
    const mvcore::preset::PermanentSheetModel worded = mvcore::preset::permanentSheetModel(state);
    title = worded.title;
    text = worded.text;
}

}  // namespace mvfeatures::preset
