// Everything the Old Files screen draws, as one value rebuilt on every
// render: which of ten phases the tab is in, the state view shown instead of
// the table, the banners, the sorted rows, the rows grouped by top-level
// folder or by file type, and the one-line summaries (count and size,
// omitted matches, cloud-only files, scan coverage, result age, filters,
// search progress). It only reads the Old Files model and the store's
// context; the search itself is the model's business.
//
// Also here: the file type of a row (for the type column and the grouping),
// the actions a button of the screen can ask for, and the titles of the date
// rules and groupings the filter form offers.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/RawValues.h"
#include "MVCore/foundation/TableSort.h"
#include "MVCore/old_files_treemap/OldFilesModel.h"
#include "MVCore/old_files_treemap/OldFilesValues.h"
#include "MVCore/store/OldFilesContext.h"
#include "MVCore/view_models/PresentationModels.h"
#include "MVEngine/RememberedLocations.h"

namespace mvcore {

// What kind of file a row is, for the type column and the grouping by type.
enum class OldFilesType : std::uint8_t {
    video,
    archives,
    diskImages,
    devToolCaches,
    other,
};

template <>
struct RawValueTable<OldFilesType> {
    static constexpr RawValueCase<OldFilesType> cases[] = {
        {OldFilesType::video, "video"},           {OldFilesType::archives, "archives"},
        {OldFilesType::diskImages, "diskImages"}, {OldFilesType::devToolCaches, "devToolCaches"},
        {OldFilesType::other, "other"},
    };
};

// "Video", "Archives", "Disk images", "Dev tool caches", "Other".
QString englishTitle(OldFilesType type);

// The type of a display path: anything inside a developer tool's cache
// folder first, then by the extension of its last component, case aside.
OldFilesType classifyOldFilesType(QStringView path);

// What a button of a state view or banner asks the screen to do.
enum class OldFilesAction : std::uint8_t {
    refresh,       // run the search, or run it again
    cancel,        // stop the running search
    scan,          // start a scan
    reviewAccess,  // open the Full Disk Access guidance
};

enum class OldFilesPhase : std::uint8_t {
    scanning,
    notScanned,
    incompleteScan,
    notSearched,
    searching,
    failed,
    empty,
    incompleteEmpty,
    blind,
    results,
};

// The block shown in place of the table.
struct OldFilesStateView {
    QString icon{};
    QString title{};
    QString text{};
    std::optional<QString> button{};
    std::optional<OldFilesAction> action{};
    bool isBusy = false;

    bool operator==(const OldFilesStateView&) const = default;
};

struct OldFilesBanner {
    Tone tone = Tone::info;
    QString icon{};
    QString title{};
    QString text{};
    std::optional<QString> button{};
    std::optional<OldFilesAction> action{};

    bool operator==(const OldFilesBanner&) const = default;
};

// One line of the table.
struct OldFilesTableRow {
    QString id{};        // the row's selection identifier
    QString name{};      // last component of the display path
    QString location{};  // the display path, the home folder written "~"
    QString size{};
    std::uint64_t bytes = 0;
    QString date{};                       // "7 Mar 24", or "Unknown" without a date
    std::optional<QString> dateSource{};  // "Last opened"…; absent without a date
    bool isCloudOnly = false;
    OldFilesType type = OldFilesType::other;
    QString accessibilityLabel{};

    bool operator==(const OldFilesTableRow&) const = default;
};

struct OldFilesGroupSection {
    QString title{};
    QString summary{};  // "2 files - 50 MB"
    std::vector<OldFilesTableRow> rows{};

    bool operator==(const OldFilesGroupSection&) const = default;
};

struct OldFilesViewModel {
    OldFilesPhase phase = OldFilesPhase::notScanned;
    std::optional<OldFilesStateView> stateView{};  // absent only in `results`
    std::vector<OldFilesBanner> banners{};
    std::vector<OldFilesTableRow> rows{};
    std::vector<OldFilesGroupSection> groups{};  // empty without grouping
    QString summary{};
    std::optional<QString> omittedNote{};
    std::optional<QString> cloudOnlyLine{};
    std::optional<QString> scanLine{};
    QString statusText{};
    QString filterSummary{};
    std::optional<QString> progressText{};
    std::optional<TableSort> activeSort{};  // always present once built
    bool canRefresh = false;

    // `sort` is the table's current sort (absent: the saved filter sort
    // stands in); `now` absent means the model's clock; `home` is the
    // account's home folder. Dates are written in `zone`, and the result's
    // date and time in `locale`'s short formats.
    OldFilesViewModel(const OldFilesModel& model, const OldFilesContext& context,
                      std::optional<TableSort> sort, std::optional<Date> now, const QString& home,
                      const QTimeZone& zone = QTimeZone::systemTimeZone(),
                      const QLocale& locale = QLocale::system());

    // The sidebar badge of the section: "Scanning…", "Finding…", the number
    // of matches, or nothing.
    static QString badge(const OldFilesModel& model, const OldFilesContext& context);

    bool operator==(const OldFilesViewModel&) const = default;
};

// The date rules the filter form offers, in its order.
inline constexpr std::array<mvengine::OldDateRule, 4> selectableDateRules = {
    mvengine::OldDateRule::BothAtimeMtime,
    mvengine::OldDateRule::Mtime,
    mvengine::OldDateRule::Atime,
    mvengine::OldDateRule::WithSpotlight,
};
// "Last opened and modified", "Last modified", "Last opened", "Last used
// (Spotlight)".
QString englishTitle(mvengine::OldDateRule rule);

// The groupings the filter form offers, in its order.
inline constexpr std::array<mvengine::OldFilesGroup, 3> selectableGroups = {
    mvengine::OldFilesGroup::None,
    mvengine::OldFilesGroup::Folder,
    mvengine::OldFilesGroup::Kind,
};
// "No grouping", "Group by folder", "Group by type".
QString englishTitle(mvengine::OldFilesGroup group);

// A point in time given in seconds since the Unix epoch as the Old Files
// screen writes days: "7 Mar 24", in English whatever the locale.
QString oldFilesDayText(std::int64_t secs, const QTimeZone& zone);

}  // namespace mvcore
