// The records of the preset mode: the rows of its section screens, its
// analysis tree, its disk and scan-stage figures, the failures its simulated
// operations report, and its running operation. No live model uses them.
// Dates appear as display text ("Today at 13:48") and, where a table sorts
// by them, as a yyyyMMdd number (0 for none); both read with
// DemoSourceDate::parse.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/PresentationValues.h"
#include "MVCore/foundation/RawValues.h"

namespace mvcore {

struct CleanupItem {
    QString name{};
    QString path{};  // with "~" for the home folder
    ByteSize size{};
    QString app{};
    std::int64_t files = 0;
    QString modified{};
    QString effect{};  // what cleaning it does
    bool isProtected = false;
    bool off = false;  // left out of the default selection

    bool operator==(const CleanupItem&) const = default;
};

struct CleanupCategory {
    QString id{};
    QString name{};
    QString icon{};
    QString desc{};
    std::vector<CleanupItem> items{};

    bool operator==(const CleanupCategory&) const = default;
};

struct LargeFile {
    QString name{};
    QString path{};
    ByteSize size{};
    QString kind{};
    QString icon{};
    QString modified{};
    std::int64_t mts = 0;  // modified as yyyyMMdd
    QString opened{};
    std::int64_t ots = 0;  // opened as yyyyMMdd
    QString loc{};         // the folder or service it is in
    bool cloud = false;    // stored in iCloud Drive

    bool operator==(const LargeFile&) const = default;
};

struct DuplicateCopy {
    std::optional<Date> createdDate{};
    std::optional<Date> modifiedDate{};
    QString path{};  // its identity within the group
    QString modified{};
    QString created{};
    bool keep = false;

    // Reads both dates from their texts.
    static DuplicateCopy make(QString path, QString modified, QString created, bool keep);

    bool operator==(const DuplicateCopy&) const = default;
};

struct DuplicateGroup {
    QString id{};
    QString name{};
    QString kind{};
    QString icon{};
    ByteSize size{};  // of one copy
    std::vector<DuplicateCopy> copies{};

    bool operator==(const DuplicateGroup&) const = default;
};

struct Leftover {
    QString name{};
    QString app{};
    QString path{};
    ByteSize size{};
    bool sure = false;  // certainly the app's, not only a matching identifier
    QString modified{};
    QString reason{};
    std::vector<QString> contents{};

    bool operator==(const Leftover&) const = default;
};

struct DevItem {
    std::optional<Date> modifiedDate{};
    QString name{};
    QString project{};
    QString path{};
    ByteSize size{};
    QString modified{};
    bool off = false;
    std::optional<QString> hint{};

    // Reads the modified date from its text.
    static DevItem make(QString name, QString project, QString path, ByteSize size, QString modified,
                        bool off, std::optional<QString> hint);

    bool operator==(const DevItem&) const = default;
};

struct DevCategory {
    QString id{};
    QString name{};
    QString icon{};
    QString desc{};
    QString effect{};
    std::vector<DevItem> items{};

    bool operator==(const DevCategory&) const = default;
};

struct RelatedItem {
    QString kind{};
    QString path{};
    ByteSize size{};
    std::optional<QString> note{};

    bool operator==(const RelatedItem&) const = default;
};

struct InstalledApp {
    QString id{};
    QString name{};
    QString bundleID{};
    QString version{};
    ByteSize size{};
    QString lastUsed{};
    std::int64_t lts = 0;  // last used as yyyyMMdd
    bool running = false;
    ChartColor color = ChartColor::c1;
    QString letter{};
    std::optional<std::vector<RelatedItem>> rawRelated{};  // as the data gives them
    std::vector<RelatedItem> related{};                    // as shown

    // "/Applications/<name>.app".
    QString bundlePath() const;

    bool operator==(const InstalledApp&) const = default;
};

struct RegistryEntry {
    QString path{};  // the registry's key
    QString name{};
    ByteSize size{};
    std::vector<Module> modules{};
    std::optional<QString> group{};
    std::optional<QString> app{};
    std::optional<QString> kind{};
    bool cloud = false;  // an operation counts it with 0 bytes
    bool isProtected = false;

    bool operator==(const RegistryEntry&) const = default;
};

struct TreeNode {
    QString name{};
    ByteSize size{};                                  // including the children
    std::optional<std::vector<TreeNode>> children{};  // absent for a leaf
    bool file = false;
    bool other = false;  // the remaining items of the parent, together
    bool protectedPart = false;
    bool system = false;
    std::optional<QString> note{};

    // Largest first; children of equal size keep their order.
    std::vector<TreeNode> sortedChildren() const;
    // The first child of exactly this name.
    const TreeNode* child(QStringView named) const;

    bool operator==(const TreeNode&) const = default;
};

struct DiskInfo {
    QString name{};
    ByteSize total{};
    ByteSize used{};
    ByteSize free{};

    bool operator==(const DiskInfo&) const = default;
};

// One part of the disk usage bar.
struct DiskCategory {
    QString name{};
    ByteSize size{};
    ChartColor color = ChartColor::c1;

    bool operator==(const DiskCategory&) const = default;
};

struct ScanStage {
    QString id{};
    QString label{};
    std::optional<Module> module{};  // absent for the stage that measures disk usage
    std::vector<QString> paths{};

    bool operator==(const ScanStage&) const = default;
};

struct TrashTotals {
    std::int64_t count = 0;
    ByteSize size{};

    static const TrashTotals zero;

    bool operator==(const TrashTotals&) const = default;
};
inline const TrashTotals TrashTotals::zero{};

struct Totals {
    std::int64_t count = 0;
    ByteSize size{};

    static const Totals zero;

    bool operator==(const Totals&) const = default;
};
inline const Totals Totals::zero{};

struct ItemFailure {
    enum class Kind : std::uint8_t { error, skipped };

    Kind kind = Kind::error;
    QString reason{};

    bool operator==(const ItemFailure&) const = default;
};

template <>
struct RawValueTable<ItemFailure::Kind> {
    static constexpr RawValueCase<ItemFailure::Kind> cases[] = {
        {ItemFailure::Kind::error, "error"},
        {ItemFailure::Kind::skipped, "skipped"},
    };
};

// The destructive operation the preset mode is running.
struct Operation {
    QString title{};
    std::vector<OperationItem> list{};  // in processing order
    std::int64_t index = 0;             // items processed so far
    bool stopping = false;
    bool scoped = false;             // built for explicit paths rather than the selection
    std::optional<QString> appID{};  // the app being uninstalled

    // The sizes of `list` added up, saturating.
    ByteSize totalSize() const;

    bool operator==(const Operation&) const = default;
};

}  // namespace mvcore
