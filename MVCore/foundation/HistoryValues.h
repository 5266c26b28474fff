// The values of one row of the history: a destructive operation (a cleanup,
// an uninstall, an Empty Trash) with its item lines, its outcome and how its
// sizes are known. The live history builds them from the journal, the preset
// mode from its demo data; the history screen renders them.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/PresentationValues.h"
#include "MVCore/foundation/RawValues.h"
#include "MVCore/foundation/TableSort.h"

namespace mvcore {

// The outcome of an operation; its raw value is the text the history shows.
enum class HistoryStatus : std::uint8_t { completed, completedWithIssues, stopped, cancelled, interrupted };

template <>
struct RawValueTable<HistoryStatus> {
    static constexpr RawValueCase<HistoryStatus> cases[] = {
        {HistoryStatus::completed, "Completed"},
        {HistoryStatus::completedWithIssues, "Completed with issues"},
        {HistoryStatus::stopped, "Stopped"},
        {HistoryStatus::cancelled, "Cancelled"},
        {HistoryStatus::interrupted, "Interrupted"},
    };
};

// How a size is known: measured, estimated, or not at all.
struct AllocationPresentation {
    struct Measured {
        ByteSize size{};
        bool operator==(const Measured&) const = default;
    };
    struct Estimated {
        ByteSize size{};
        bool operator==(const Estimated&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };

    std::variant<Measured, Estimated, Unavailable> value = Unavailable{};

    // The size when it is measured or estimated.
    std::optional<ByteSize> size() const;
    // "1.5 MB", "Estimated 1.5 MB" or "Unavailable".
    QString text() const;

    bool operator==(const AllocationPresentation&) const = default;
};

// The System Settings pane a recovery action opens.
enum class PrivacyPane : std::uint8_t { fullDiskAccess, appManagement };

// An action offered for one history line or uninstall result.
struct RecoveryAction {
    struct OpenPrivacySettings {
        PrivacyPane pane = PrivacyPane::fullDiskAccess;
        bool operator==(const OpenPrivacySettings&) const = default;
    };
    struct ShowInFinder {
        bool operator==(const ShowInFinder&) const = default;
    };
    struct TryAgain {
        bool operator==(const TryAgain&) const = default;
    };

    std::variant<OpenPrivacySettings, ShowInFinder, TryAgain> value;

    bool operator==(const RecoveryAction&) const = default;
};

// The warning shown for permanently deleted items.
struct HistoryDeletionNotice {
    struct ConfirmedSubset {
        std::int64_t count = 0;
        bool operator==(const ConfirmedSubset&) const = default;
    };
    struct ConfirmedAll {
        bool operator==(const ConfirmedAll&) const = default;
    };
    struct ExplicitlyEmptied {
        bool operator==(const ExplicitlyEmptied&) const = default;
    };

    std::variant<ConfirmedSubset, ConfirmedAll, ExplicitlyEmptied> value;

    QString text() const;

    bool operator==(const HistoryDeletionNotice&) const = default;
};

// One item of a history entry.
struct HistoryLine {
    QString name{};
    AllocationPresentation allocation{};
    std::optional<QString> reason{};  // why it was skipped, failed or is unconfirmed
    std::optional<QString> path{};
    std::vector<RecoveryAction> recovery{};  // in the order offered

    // The construction arguments in their order. Without an allocation the
    // line is measured at `size`, or unavailable without a size.
    struct Arguments {
        QString name{};
        std::optional<ByteSize> size{};
        std::optional<QString> reason{};
        std::optional<QString> path{};
        std::vector<RecoveryAction> recovery{};
        std::optional<AllocationPresentation> allocation{};
    };
    static HistoryLine make(Arguments arguments);

    std::optional<ByteSize> size() const { return allocation.size(); }

    bool operator==(const HistoryLine&) const = default;
};

// One destructive operation as the history shows it. Entries built from the
// journal leave `emptied` and `scanOnly` false, `notDone` empty and
// `freedNow` absent; only the preset mode sets them.
struct HistoryEntry {
    std::optional<Date> sortDate{};  // the moment entries are ordered by
    QString id{};                    // the operation identifier for journal entries
    QString date{};                  // display text of when it ran
    QString type{};                  // display title of the operation
    QString icon{};
    std::int64_t count = 0;  // items processed
    AllocationPresentation allocation{};
    HistoryStatus status = HistoryStatus::completed;
    QString where;  // where the processed items are now (changeable)
    std::optional<QString> note{};
    bool permanent = false;  // deleted for good instead of moved to the Trash
    bool emptied = false;    // the Trash was emptied since (changeable)
    bool scanOnly = false;   // a scan that removed nothing
    bool inTrash = false;    // the moved items are still in the Trash (changeable)
    std::vector<HistoryLine> items{};
    std::vector<HistoryLine> skipped{};
    std::vector<HistoryLine> errors{};
    std::vector<HistoryLine> unconfirmed{};
    std::vector<OperationItem> notDone;  // left when the user stopped (changeable)
    std::int64_t total = 0;              // items the operation covered (changeable)
    std::optional<ByteSize> freedNow;    // freed by emptying the Trash right after (changeable)

    // The construction arguments in their order. Without an allocation the
    // entry is measured at `size`, or unavailable without a size; without a
    // sort date it is the date that `date` reads as.
    struct Arguments {
        QString id{};
        QString date{};
        QString type{};
        QString icon{};
        std::int64_t count = 0;
        std::optional<ByteSize> size{};
        HistoryStatus status = HistoryStatus::completed;
        QString where{};
        std::optional<QString> note{};
        bool permanent = false;
        bool emptied = false;
        bool scanOnly = false;
        bool inTrash = false;
        std::vector<HistoryLine> items{};
        std::vector<HistoryLine> skipped{};
        std::vector<HistoryLine> errors{};
        std::vector<OperationItem> notDone{};
        std::int64_t total = 0;
        std::vector<HistoryLine> unconfirmed{};
        std::optional<Date> sortDate{};
        std::optional<AllocationPresentation> allocation{};
    };
    static HistoryEntry make(Arguments arguments);

    std::optional<ByteSize> size() const { return allocation.size(); }
    std::optional<HistoryDeletionNotice> deletionNotice() const;

    // The history table's order: by `column` of `sort` (see the sort key
    // below), unchanged without a sort.
    static std::vector<HistoryEntry> sorted(std::vector<HistoryEntry> entries,
                                            const std::optional<TableSort>& sort);
    // The history table's sort key of one column, none where the column has
    // no value for the entry.
    static std::optional<TableSortValue> sortValue(const HistoryEntry& entry, ResultTableColumn column);

    bool operator==(const HistoryEntry&) const = default;
};

}  // namespace mvcore
