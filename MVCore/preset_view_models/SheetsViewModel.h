// What the preset sheet host shows: the confirmation of a move to the Trash
// or of an uninstall, the progress of the running operation, the result of
// the last one and the confirmation of emptying the Trash for good. Only the
// model of the open sheet is built. `SheetsViewModel` is a pure function of
// the preset state, rebuilt on every render; the sheets hand their controls
// to the store.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "MVCore/preset/AppState.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

// The items of one section within an operation.
struct SheetGroupModel {
    QString label{};
    QString count{};  // "6 items"
    QString size{};

    bool operator==(const SheetGroupModel&) const = default;
};

struct SheetItemModel {
    QString name{};
    QString path{};
    QString size{};

    bool operator==(const SheetItemModel&) const = default;
};

struct ConfirmSheetModel {
    QString title{};
    QString text{};
    std::vector<SheetGroupModel> groups{};  // in the order their names first occur
    QString count{};
    QString size{};
    bool isExpanded = false;
    QString expandLabel{};
    std::vector<SheetItemModel> items{};  // every item; the sheet decides whether to show them
    QString overlapNote{};                // empty without overlaps
    bool isStale = false;

    bool operator==(const ConfirmSheetModel&) const = default;
};

struct ProgressSheetModel {
    QString title{};
    QString total{};
    QString done{};
    double fraction = 0;  // 0 to 1, in steps of a thousandth
    QString sizeLabel{};
    QString group{};    // the current item's section, empty without one
    QString current{};  // the current item's name, empty without one
    bool isStopping = false;
    QString stopLabel{};

    bool operator==(const ProgressSheetModel&) const = default;
};

// One item the operation left in place.
struct ResultIssueModel {
    QString kind{};  // "Not moved" or "Skipped"
    QString icon{};
    Tone tone = Tone::danger;
    QString name{};
    QString reason{};
    QString size{};

    bool operator==(const ResultIssueModel&) const = default;
};

struct ResultSheetModel {
    QString icon{};
    Tone tone = Tone::ok;
    QString title{};
    QString text{};
    QString moved{};
    QString movedCount{};
    QString freed{};
    QString freedNote{};
    std::vector<ResultIssueModel> issues{};  // errors before skipped items
    QString issuesHeader{};
    bool isStopped = false;
    QString stoppedNote{};  // empty unless stopped
    bool canEmptyTrash = false;

    bool operator==(const ResultSheetModel&) const = default;
};

struct PermanentSheetModel {
    QString title{};
    QString text{};

    bool operator==(const PermanentSheetModel&) const = default;
};

// Each sheet's model on its own, whatever sheet is open: the confirmation
// of the pending operation (none: of no items), the progress of
// `operation`, the result `entry` reads as, the confirmation of emptying
// the Trash.
ConfirmSheetModel confirmSheetModel(const AppState& state);
ProgressSheetModel progressSheetModel(const Operation& operation);
ResultSheetModel resultSheetModel(const AppState& state, const HistoryEntry& entry);
PermanentSheetModel permanentSheetModel(const AppState& state);

struct SheetsViewModel {
    SheetsViewModel() = default;
    explicit SheetsViewModel(const AppState& state);

    const std::optional<Sheet>& sheet() const { return sheet_; }
    const std::optional<ConfirmSheetModel>& confirm() const { return confirm_; }
    // Absent without an operation.
    const std::optional<ProgressSheetModel>& progress() const { return progress_; }
    // Absent without a result entry.
    const std::optional<ResultSheetModel>& result() const { return result_; }
    const std::optional<PermanentSheetModel>& permanent() const { return permanent_; }

    bool operator==(const SheetsViewModel&) const = default;

private:
    std::optional<Sheet> sheet_{};
    std::optional<ConfirmSheetModel> confirm_{};
    std::optional<ProgressSheetModel> progress_{};
    std::optional<ResultSheetModel> result_{};
    std::optional<PermanentSheetModel> permanent_{};
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::SheetGroupModel> {
    std::size_t operator()(const mvcore::preset::SheetGroupModel& group) const noexcept {
        return qHashMulti(0, group.label, group.count, group.size);
    }
};

template <>
struct std::hash<mvcore::preset::SheetItemModel> {
    std::size_t operator()(const mvcore::preset::SheetItemModel& item) const noexcept {
        return qHashMulti(0, item.name, item.path, item.size);
    }
};

template <>
struct std::hash<mvcore::preset::ConfirmSheetModel> {
    std::size_t operator()(const mvcore::preset::ConfirmSheetModel& model) const noexcept {
        std::size_t seed = qHashMulti(0, model.title, model.text, model.count, model.size, model.isExpanded,
                                      model.expandLabel, model.overlapNote, model.isStale);
        for (const mvcore::preset::SheetGroupModel& group : model.groups)
            seed = qHashMulti(seed, std::hash<mvcore::preset::SheetGroupModel>{}(group));
        for (const mvcore::preset::SheetItemModel& item : model.items)
            seed = qHashMulti(seed, std::hash<mvcore::preset::SheetItemModel>{}(item));
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::ProgressSheetModel> {
    std::size_t operator()(const mvcore::preset::ProgressSheetModel& model) const noexcept {
        return qHashMulti(0, model.title, model.total, model.done, model.fraction, model.sizeLabel,
                          model.group, model.current, model.isStopping, model.stopLabel);
    }
};

template <>
struct std::hash<mvcore::preset::ResultIssueModel> {
    std::size_t operator()(const mvcore::preset::ResultIssueModel& issue) const noexcept {
        return qHashMulti(0, issue.kind, issue.icon, static_cast<int>(issue.tone), issue.name, issue.reason,
                          issue.size);
    }
};

template <>
struct std::hash<mvcore::preset::ResultSheetModel> {
    std::size_t operator()(const mvcore::preset::ResultSheetModel& model) const noexcept {
        std::size_t seed =
            qHashMulti(0, model.icon, static_cast<int>(model.tone), model.title, model.text, model.moved,
                       model.movedCount, model.freed, model.freedNote, model.issuesHeader, model.isStopped,
                       model.stoppedNote, model.canEmptyTrash);
        for (const mvcore::preset::ResultIssueModel& issue : model.issues)
            seed = qHashMulti(seed, std::hash<mvcore::preset::ResultIssueModel>{}(issue));
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::PermanentSheetModel> {
    std::size_t operator()(const mvcore::preset::PermanentSheetModel& model) const noexcept {
        return qHashMulti(0, model.title, model.text);
    }
};

template <>
struct std::hash<mvcore::preset::SheetsViewModel> {
    std::size_t operator()(const mvcore::preset::SheetsViewModel& model) const noexcept {
        const auto part = []<class T>(const std::optional<T>& value) {
            return value ? std::hash<T>{}(*value) : std::size_t(0);
        };
        return qHashMulti(0, model.sheet().has_value(),
                          static_cast<int>(model.sheet().value_or(mvcore::preset::Sheet::confirm)),
                          part(model.confirm()), part(model.progress()), part(model.result()),
                          part(model.permanent()));
    }
};
