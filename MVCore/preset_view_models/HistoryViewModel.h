// What the preset history screen shows: the recorded operations (cancelled
// scans, cleanups, uninstalls, emptying the Trash) as a sortable table, and
// a detail panel for the current one saying what happened to each item and
// where it is now. `HistoryUI` is the screen's own state; `HistoryViewModel`
// is a pure function of the entries (or of the preset state holding them),
// that state, the compact flag and the table's sort. These row and detail
// types are the preset screen's, apart from the history screen's own.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/HistoryValues.h"
#include "MVCore/foundation/TableSort.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

struct HistoryUI {
    std::optional<QString> current{};  // the current entry's id; absent: the first entry

    bool operator==(const HistoryUI&) const = default;
};

// How an operation's outcome is shown.
struct HistoryStatusModel {
    QString label{};
    QString icon{};
    Tone tone = Tone::ok;

    HistoryStatusModel() = default;
    explicit HistoryStatusModel(HistoryStatus status);

    bool operator==(const HistoryStatusModel&) const = default;
};

struct HistoryRowModel {
    QString id{};
    QString date{};
    QString type{};
    QString icon{};
    QString count{};  // "-" for a scan that removed nothing
    QString size{};   // "-" for a scan that removed nothing
    HistoryStatusModel status{};
    QString location{};
    bool isCurrent = false;

    bool operator==(const HistoryRowModel&) const = default;
};

// One item that was not moved.
struct HistoryIssueModel {
    QString name{};
    QString reason{};
    QString icon{};
    Tone tone = Tone::secondary;
    std::vector<RecoveryAction> recovery{};

    bool operator==(const HistoryIssueModel&) const = default;
};

// One moved item.
struct HistoryItemModel {
    QString name{};
    QString size{};

    bool operator==(const HistoryItemModel&) const = default;
};

struct HistoryDetailModel {
    QString type{};
    QString date{};
    HistoryStatusModel status{};
    QString verb{};
    QString moved{};
    QString location{};
    QString note{};
    std::vector<HistoryItemModel> items{};
    std::vector<HistoryIssueModel> issues{};  // skipped items before errors
    QString skippedCount{};
    QString errorCount{};
    bool inTrash = false;
    bool gone = false;  // the items no longer exist anywhere
    std::optional<HistoryDeletionNotice> deletionNotice{};

    bool operator==(const HistoryDetailModel&) const = default;
};

struct HistoryViewModel {
    std::vector<HistoryRowModel> rows{};
    std::optional<HistoryDetailModel> detail{};
    bool isEmpty = true;
    bool isWide = true;
    QString subtitle{};

    HistoryViewModel() = default;
    // `sort` is the history table's, absent until the user sorts a column;
    // it never changes which entry is current by default.
    HistoryViewModel(const std::vector<HistoryEntry>& entries, const HistoryUI& ui, bool compact,
                     const std::optional<TableSort>& sort);
    // Over the state's history.
    HistoryViewModel(const AppState& state, const HistoryUI& ui, bool compact,
                     const std::optional<TableSort>& sort);

    bool operator==(const HistoryViewModel&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::HistoryUI> {
    std::size_t operator()(const mvcore::preset::HistoryUI& ui) const noexcept {
        return qHashMulti(0, ui.current.has_value(), ui.current.value_or(QString()));
    }
};

template <>
struct std::hash<mvcore::preset::HistoryStatusModel> {
    std::size_t operator()(const mvcore::preset::HistoryStatusModel& status) const noexcept {
        return qHashMulti(0, status.label, status.icon, static_cast<int>(status.tone));
    }
};

template <>
struct std::hash<mvcore::preset::HistoryRowModel> {
    std::size_t operator()(const mvcore::preset::HistoryRowModel& row) const noexcept {
        return qHashMulti(0, row.id, row.date, row.type, row.icon, row.count, row.size,
                          std::hash<mvcore::preset::HistoryStatusModel>{}(row.status), row.location,
                          row.isCurrent);
    }
};

template <>
struct std::hash<mvcore::preset::HistoryIssueModel> {
    std::size_t operator()(const mvcore::preset::HistoryIssueModel& issue) const noexcept {
        std::size_t seed = qHashMulti(0, issue.name, issue.reason, issue.icon, static_cast<int>(issue.tone));
        for (const mvcore::RecoveryAction& action : issue.recovery) {
            const auto* open = std::get_if<mvcore::RecoveryAction::OpenPrivacySettings>(&action.value);
            seed = qHashMulti(seed, action.value.index(), open ? static_cast<int>(open->pane) : -1);
        }
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::HistoryItemModel> {
    std::size_t operator()(const mvcore::preset::HistoryItemModel& item) const noexcept {
        return qHashMulti(0, item.name, item.size);
    }
};

template <>
struct std::hash<mvcore::preset::HistoryDetailModel> {
    std::size_t operator()(const mvcore::preset::HistoryDetailModel& detail) const noexcept {
        const auto* subset =
            detail.deletionNotice
                ? std::get_if<mvcore::HistoryDeletionNotice::ConfirmedSubset>(&detail.deletionNotice->value)
                : nullptr;
        std::size_t seed = qHashMulti(
            0, detail.type, detail.date, std::hash<mvcore::preset::HistoryStatusModel>{}(detail.status),
            detail.verb, detail.moved, detail.location, detail.note, detail.skippedCount, detail.errorCount,
            detail.inTrash, detail.gone, detail.deletionNotice.has_value(),
            detail.deletionNotice ? detail.deletionNotice->value.index() : std::size_t(0),
            subset ? subset->count : std::int64_t(0));
        for (const mvcore::preset::HistoryItemModel& item : detail.items)
            seed = qHashMulti(seed, std::hash<mvcore::preset::HistoryItemModel>{}(item));
        for (const mvcore::preset::HistoryIssueModel& issue : detail.issues)
            seed = qHashMulti(seed, std::hash<mvcore::preset::HistoryIssueModel>{}(issue));
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::HistoryViewModel> {
    std::size_t operator()(const mvcore::preset::HistoryViewModel& model) const noexcept {
        std::size_t seed = qHashMulti(
            0, model.detail.has_value(),
            model.detail ? std::hash<mvcore::preset::HistoryDetailModel>{}(*model.detail) : std::size_t(0),
            model.isEmpty, model.isWide, model.subtitle);
        for (const mvcore::preset::HistoryRowModel& row : model.rows)
            seed = qHashMulti(seed, std::hash<mvcore::preset::HistoryRowModel>{}(row));
        return seed;
    }
};
