// The values an Old Files search is made of, from the filters the user edits
// to the result the core keeps: sizes in binary units, the minimum age, the
// validation of a filter set with its fixed messages, the conversion to the
// engine's saved settings and to its search query, the result as the core
// shows it, the cache entry that ties a result to the scan it came from, and
// the stamp of a search saved with the last scan. Plain values without state
// or I/O; the Old Files model owns them, the screens render them.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "MVCore/foundation/Date.h"
#include "MVCore/foundation/RawValues.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "MVEngine/LastScan.h"
#include "MVEngine/RememberedLocations.h"

namespace mvcore {

// The units of the size filters. They are powers of two (MiB, GiB) although
// their titles read "MB" and "GB".
enum class OldFilesSizeUnit : std::uint8_t {
    byte,
    mb,
    gb,
};

template <>
struct RawValueTable<OldFilesSizeUnit> {
    static constexpr RawValueCase<OldFilesSizeUnit> cases[] = {
        {OldFilesSizeUnit::byte, "byte"},
        {OldFilesSizeUnit::mb, "mb"},
        {OldFilesSizeUnit::gb, "gb"},
    };
};

std::uint64_t bytesPerUnit(OldFilesSizeUnit unit);
// "bytes", "MB", "GB".
QString englishTitle(OldFilesSizeUnit unit);
// The units the filter form offers; `byte` only shows a stored size that is
// no whole number of mebibytes.
inline constexpr std::array<OldFilesSizeUnit, 2> selectableSizeUnits = {OldFilesSizeUnit::mb,
                                                                        OldFilesSizeUnit::gb};

// A size as entered: 1 GB and 1024 MB are different values.
struct OldFilesSize {
    std::uint64_t amount = 0;
    OldFilesSizeUnit unit = OldFilesSizeUnit::mb;

    // None when the byte count does not fit in 64 bits.
    std::optional<std::uint64_t> bytes() const;
    // The same byte count in `to`; none when it overflows or is no whole
    // number of that unit.
    std::optional<OldFilesSize> converted(OldFilesSizeUnit to) const;
    // In GB when whole gibibytes (0 included), else in MB when whole
    // mebibytes, else none.
    static std::optional<OldFilesSize> exact(std::uint64_t bytes);
    // As `exact`, with any other count kept in bytes.
    static OldFilesSize representing(std::uint64_t bytes);

    bool operator==(const OldFilesSize&) const = default;
};

// The minimum number of days since the date the date rule picks.
struct OldFilesAge {
    static constexpr std::int64_t defaultDays = 180;
    static constexpr std::array<std::int64_t, 3> presets = {90, 180, 365};
    static constexpr std::int64_t minimumCustomDays = 1;

    std::int64_t days = defaultDays;

    bool isCustom() const;
    // "1,000 days".
    static QString presetTitle(std::int64_t days);

    bool operator==(const OldFilesAge&) const = default;
};

enum class OldFilesSizeBound : std::uint8_t {
    minimum,
    maximum,
};

// Why a filter set cannot be saved or searched.
struct OldFilesValidationError {
    struct SizeTooLarge {
        OldFilesSizeBound bound = OldFilesSizeBound::minimum;
        bool operator==(const SizeTooLarge&) const = default;
    };
    struct MinAboveMax {
        bool operator==(const MinAboveMax&) const = default;
    };
    struct MaxIsZero {
        bool operator==(const MaxIsZero&) const = default;
    };
    struct AgeBelowOne {
        bool operator==(const AgeBelowOne&) const = default;
    };
    struct AgeTooLarge {
        bool operator==(const AgeTooLarge&) const = default;
    };
    struct RangeFromAfterTo {
        bool operator==(const RangeFromAfterTo&) const = default;
    };
    struct NoRoots {
        bool operator==(const NoRoots&) const = default;
    };
    using Value = std::variant<SizeTooLarge, MinAboveMax, MaxIsZero, AgeBelowOne, AgeTooLarge,
                               RangeFromAfterTo, NoRoots>;

    Value value = NoRoots{};

    static OldFilesValidationError sizeTooLarge(OldFilesSizeBound bound) { return {SizeTooLarge{bound}}; }
    static OldFilesValidationError minAboveMax() { return {MinAboveMax{}}; }
    static OldFilesValidationError maxIsZero() { return {MaxIsZero{}}; }
    static OldFilesValidationError ageBelowOne() { return {AgeBelowOne{}}; }
    static OldFilesValidationError ageTooLarge() { return {AgeTooLarge{}}; }
    static OldFilesValidationError rangeFromAfterTo() { return {RangeFromAfterTo{}}; }
    static OldFilesValidationError noRoots() { return {NoRoots{}}; }

    QString message() const;

    bool operator==(const OldFilesValidationError&) const = default;
};

// Every error one validation found, in the order found; thrown by
// `OldFilesFilters::query` so that a form can show all messages at once.
struct OldFilesRejection {
    std::vector<OldFilesValidationError> errors{};

    std::vector<QString> messages() const;

    bool operator==(const OldFilesRejection&) const = default;
};

// The filters of the Old Files tab: the saved ones, the defaults, or an edit.
// A default-constructed value is the defaults.
struct OldFilesFilters {
    OldFilesSize minSize{20, OldFilesSizeUnit::mb};
    OldFilesSize maxSize{2, OldFilesSizeUnit::gb};
    OldFilesAge age{};
    // The last-use range, seconds since the Unix epoch; absent is open.
    std::optional<std::int64_t> usedFromSecs{};
    std::optional<std::int64_t> usedToSecs{};
    mvengine::OldDateRule dateRule = mvengine::OldDateRule::BothAtimeMtime;
    std::vector<std::string> roots{"~"};
    std::vector<std::string> exclusions = mvengine::defaultOldFileExclusions();
    mvengine::OldFilesSort sort = mvengine::OldFilesSort::SizeDescending;
    mvengine::OldFilesGroup group = mvengine::OldFilesGroup::None;

    // The filters of saved settings: sizes in the unit `representing`
    // picks.
    static OldFilesFilters fromEngine(const mvengine::OldFilesSettings& settings);
    // The filters of the engine's default settings.
    static OldFilesFilters defaults();

    // The settings to save; none when a size or the age cannot be stored.
    // Callers validate first.
    std::optional<mvengine::OldFilesSettings> engineSettings() const;
    // Empty when the filters are valid.
    std::vector<OldFilesValidationError> validate() const;
    // The search query; throws `OldFilesRejection` with every validation
    // error. Roots, sort and grouping are not part of it: the search runs
    // under the roots of the scan session it is given.
    mvengine::LargeOldQuery query(std::uint32_t maxResults) const;

    bool operator==(const OldFilesFilters&) const = default;
};

// What decides which files a query finds; a cached result answers the
// current filters when their keys are equal. Kinds, the result limit and the
// control marker are not part of it, and exclusion order does not count.
struct OldFilesResultKey {
    std::uint64_t minBytes = 0;
    std::uint64_t maxBytes = 0;
    std::uint32_t ageDays = 0;
    std::optional<std::int64_t> usedFrom{};
    std::optional<std::int64_t> usedTo{};
    mvengine::OldDateRule dateRule = mvengine::OldDateRule::BothAtimeMtime;
    std::vector<std::string> exclusions{};  // sorted

    // Absent parts take the engine's defaults.
    static OldFilesResultKey fromQuery(const mvengine::LargeOldQuery& query);

    bool operator==(const OldFilesResultKey&) const = default;
};

// How far a result can be trusted.
struct OldFilesScanHealth {
    struct Partial {
        std::uint32_t readableRoots = 0;
        std::uint32_t totalRoots = 0;
        bool operator==(const Partial&) const = default;
    };
    struct Healthy {
        bool operator==(const Healthy&) const = default;
    };
    struct Blind {
        bool operator==(const Blind&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    struct Unreported {
        bool operator==(const Unreported&) const = default;
    };

    std::variant<Partial, Healthy, Blind, Cancelled, Unreported> value = Unreported{};

    static OldFilesScanHealth partial(std::uint32_t readableRoots, std::uint32_t totalRoots) {
        return {Partial{readableRoots, totalRoots}};
    }
    static OldFilesScanHealth healthy() { return {Healthy{}}; }
    static OldFilesScanHealth blind() { return {Blind{}}; }
    static OldFilesScanHealth cancelled() { return {Cancelled{}}; }
    static OldFilesScanHealth unreported() { return {Unreported{}}; }

    // Shown with the result; none when healthy.
    std::optional<QString> message() const;

    bool operator==(const OldFilesScanHealth&) const = default;
};

struct OldFilesRow {
    std::string selectionId{};  // path-free, as the engine gave it
    std::string displayPath{};
    std::uint64_t allocatedBytes = 0;
    // The row's effective date, seconds since the Unix epoch.
    std::optional<std::int64_t> dateSecs{};
    std::uint32_t ageDays = 0;
    // Which date `dateSecs` is.
    std::optional<QString> dateLabel{};

    // "Last opened", "Last modified", "Last used (Spotlight)"; none without
    // a source.
    static std::optional<QString> label(std::optional<mvengine::OldDateSource> source);

    bool operator==(const OldFilesRow&) const = default;
};

struct OldFilesResult {
    std::vector<OldFilesRow> rows{};  // in the engine's order
    std::uint64_t matched = 0;        // before the result limit
    std::uint64_t omitted = 0;        // left out by the limit
    OldFilesScanHealth health{};
    std::uint32_t cloudOnlySkipped = 0;
    std::uint64_t cloudOnlyLogicalBytes = 0;
    std::uint64_t skipped = 0;
    std::uint64_t skippedUnreadable = 0;
    std::uint64_t skippedExcluded = 0;
    std::uint64_t skippedProtected = 0;
    std::uint64_t examined = 0;

    static OldFilesResult fromEngine(const mvengine::LargeOldResult& result);
    // The rows saved with the last scan, which carry no selection
    // identifier (the display path stands in) and no health.
    static OldFilesResult fromRestored(const mvengine::LastScanLargeOld& record);

    // Nothing found by a search that could read everything.
    bool isCleanEmpty() const;
    // "3 cloud-only files not counted"; none when there are none.
    std::optional<QString> cloudOnlyNote() const;

    bool operator==(const OldFilesResult&) const = default;
};

// What the searched scan covered.
struct OldFilesScanScope {
    struct Folders {
        std::vector<QString> paths{};
        bool operator==(const Folders&) const = default;
    };
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };
    struct StartupDisk {
        bool operator==(const StartupDisk&) const = default;
    };
    std::variant<Folders, Unknown, StartupDisk> value = Unknown{};

    // The folders' paths; empty for the other cases.
    std::vector<QString> roots() const;
    // The paths joined with ", ", "folders not recorded" or "Startup disk".
    QString label() const;

    bool operator==(const OldFilesScanScope&) const = default;
};

// The last search of this run with what it was computed from.
struct OldFilesCachedResult {
    std::uint64_t scannedAtSecs = 0;  // when the result was taken
    std::optional<std::string> sessionID{};
    mvengine::LargeOldQuery query{};
    OldFilesScanScope scope{};
    OldFilesResult result{};

    // A given scope wins over `roots`; without one, no roots give `Unknown`
    // and some give `Folders`.
    static OldFilesCachedResult make(std::uint64_t scannedAtSecs, std::optional<std::string> sessionID,
                                     mvengine::LargeOldQuery query, const std::vector<QString>& roots,
                                     OldFilesResult result,
                                     std::optional<OldFilesScanScope> scope = std::nullopt);

    std::vector<QString> roots() const { return scope.roots(); }

    bool operator==(const OldFilesCachedResult&) const = default;
};

// The query and time of a search: saved with the last scan or taken from a
// cached result.
struct OldFilesSearchStamp {
    std::optional<mvengine::LargeOldQuery> query{};
    std::optional<std::uint64_t> searchedAtSecs{};

    static OldFilesSearchStamp fromRecord(const mvengine::LastScanLargeOld& record);

    bool isKnown() const { return query.has_value() && searchedAtSecs.has_value(); }

    bool operator==(const OldFilesSearchStamp&) const = default;
};

// Whether the filters shown are not exactly a stored set: true for every
// report but `Loaded`.
bool isFallback(const mvengine::OldFilesLoadReport& report);
// What the screen says about a load; none for `Loaded` and `Missing`.
std::optional<QString> notice(const mvengine::OldFilesLoadReport& report);

// Whole seconds since the Unix epoch, rounded toward zero; 0 before it.
std::uint64_t oldFilesEpochSeconds(Date date);
// The date of a count of seconds since the epoch; a count past what a date
// holds gives the latest date it holds.
Date oldFilesDate(std::uint64_t secs);

}  // namespace mvcore
