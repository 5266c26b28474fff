/*
 * Converts Old Files filters to the engine's settings and search query, and engine results to the
 * rows, health and texts the core shows. Filters come in through `fromEngine`, are checked by
 * `validate`, and go out through `engineSettings` for saving or `query` for searching; `query`
 * validates by itself and throws, `engineSettings` only refuses what it cannot store. Results come
 * from a search or from the record of the last scan and end in the same `OldFilesResult`, the
 * restored kind with less information. The functions keep no state between calls.
 */
#include "MVCore/old_files_treemap/OldFilesValues.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/foundation/Overloaded.h"

namespace mvcore {

namespace {

constexpr std::uint64_t bytesPerMebibyte = 1'048'576;
constexpr std::uint64_t bytesPerGibibyte = 1'073'741'824;
// The largest day count the query's unsigned 32-bit age holds.
constexpr std::int64_t maxAgeDays = std::numeric_limits<std::uint32_t>::max();

// Divides the limit instead of multiplying first, because an unsigned product would wrap silently
// to a small size. For GB the limit is (2^64 - 1) / 2^30 = 17,179,869,183: that amount still fits,
// one more gives none. The division relies on `bytesPerUnit` never returning 0.
std::optional<std::uint64_t> timesUnit(std::uint64_t amount, OldFilesSizeUnit unit) {
    const std::uint64_t perUnit = bytesPerUnit(unit);
    if (amount > std::numeric_limits<std::uint64_t>::max() / perUnit) return std::nullopt;
    return amount * perUnit;
}

QString joined(const std::vector<std::string>& keys) {
    QStringList parts;
    for (const std::string& key : keys) parts << QString::fromStdString(key);
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// The result is used as a divisor by `timesUnit` and `converted`, so it must stay at least 1. That
// is also why a value outside the enum ends in 1 and not in 0.
std::uint64_t bytesPerUnit(OldFilesSizeUnit unit) {
    switch (unit) {
        case OldFilesSizeUnit::byte: return 1;
        case OldFilesSizeUnit::mb: return bytesPerMebibyte;
        case OldFilesSizeUnit::gb: return bytesPerGibibyte;
    }
    return 1;
}

QString englishTitle(OldFilesSizeUnit unit) {
    switch (unit) {
        case OldFilesSizeUnit::byte: return QStringLiteral("bytes");
        case OldFilesSizeUnit::mb: return QStringLiteral("MB");
        case OldFilesSizeUnit::gb: return QStringLiteral("GB");
    }
    return {};
}

// --- sizes and age ---

std::optional<std::uint64_t> OldFilesSize::bytes() const {
    return timesUnit(amount, unit);
}

// Goes through the byte count, so an amount that overflows in its own unit cannot be converted,
// not even to the same unit. 2048 MB gives 2 GB; 1536 MB to GB leaves a remainder of 536,870,912
// bytes and gives none. Converting to bytes works for each size that fits.
std::optional<OldFilesSize> OldFilesSize::converted(OldFilesSizeUnit to) const {
    const std::optional<std::uint64_t> count = bytes();
    if (!count || *count % bytesPerUnit(to) != 0) return std::nullopt;
    return OldFilesSize{*count / bytesPerUnit(to), to};
}

std::optional<OldFilesSize> OldFilesSize::exact(std::uint64_t bytes) {
    // Gibibytes are tried first because each whole gibibyte is also a whole number of mebibytes;
    // in the other order GB would never be picked. 1,073,741,824 bytes give 1 GB, 20,971,520 bytes
    // give 20 MB, and 1,500,000 bytes fit neither.
    if (bytes % bytesPerGibibyte == 0) return OldFilesSize{bytes / bytesPerGibibyte, OldFilesSizeUnit::gb};
    if (bytes % bytesPerMebibyte == 0) return OldFilesSize{bytes / bytesPerMebibyte, OldFilesSizeUnit::mb};
    return std::nullopt;
}

// Loses no bytes: calling `bytes` on the result gives the argument back. The unit is chosen anew,
// so a size entered as 1024 MB, once reduced to its byte count, returns as 1 GB, which compares
// unequal to the entered value.
OldFilesSize OldFilesSize::representing(std::uint64_t bytes) {
    return exact(bytes).value_or(OldFilesSize{bytes, OldFilesSizeUnit::byte});
}

// Only compares with the presets and does not check the range: 0 or a negative count is custom
// too, and `validate` is what rejects it.
bool OldFilesAge::isCustom() const {
    return std::find(presets.begin(), presets.end(), days) == presets.end();
}

QString OldFilesAge::presetTitle(std::int64_t days) {
    return MVFormat::number(days) + QStringLiteral(" days");
}

// --- validation ---

QString OldFilesValidationError::message() const {
    // Has one lambda for each alternative and no catch-all, so an error type added to the variant
    // does not compile until it gets its text here.
    return std::visit(
        Overloaded{
            [](const SizeTooLarge& tooLarge) {
                return tooLarge.bound == OldFilesSizeBound::minimum
                           ? QStringLiteral("The minimum size is too large.")
                           : QStringLiteral("The maximum size is too large.");
            },
            [](const MinAboveMax&) {
                return QStringLiteral("The minimum size must not be larger than the maximum size.");
            },
            [](const MaxIsZero&) { return QStringLiteral("The maximum size must be greater than zero."); },
            [](const AgeBelowOne&) { return QStringLiteral("The age must be at least 1 day."); },
            [](const AgeTooLarge&) { return QStringLiteral("The age is too large."); },
            [](const RangeFromAfterTo&) {
                return QStringLiteral("The last-used start date must not be later than the end date.");
            },
            [](const NoRoots&) { return QStringLiteral("Choose at least one folder to search."); },
        },
        value);
}

// Keeps the order of `errors`, one text for each error, so the messages appear in the order in
// which `validate` makes its checks.
std::vector<QString> OldFilesRejection::messages() const {
    std::vector<QString> texts;
    texts.reserve(errors.size());
    for (const OldFilesValidationError& error : errors) texts.push_back(error.message());
    return texts;
}

// --- filters ---

OldFilesFilters OldFilesFilters::fromEngine(const mvengine::OldFilesSettings& settings) {
    // Copies field by field, so a new setting must be added here and in `engineSettings`, or it is
    // lost on the way through. The engine's settings hold plain byte counts: the unit the user
    // picked is not kept, and `representing` chooses one. The day count widens from 32 unsigned to
    // 64 signed bits and cannot become negative here.
    OldFilesFilters filters;
    filters.minSize = OldFilesSize::representing(settings.minBytes);
    filters.maxSize = OldFilesSize::representing(settings.maxBytes);
    filters.age.days = settings.ageDays;
    filters.usedFromSecs = settings.usedFromSecs;
    filters.usedToSecs = settings.usedToSecs;
    filters.dateRule = settings.dateRule;
    filters.roots = settings.roots;
    filters.exclusions = settings.exclusions;
    filters.sort = settings.sort;
    filters.group = settings.group;
    return filters;
}

OldFilesFilters OldFilesFilters::defaults() {
    // Takes the engine's values instead of the member initialisers. Several of those are written
    // out by hand in the header, in the units `representing` would pick, so they must follow when
    // the engine's defaults change, or the two kinds of default filters stop comparing equal.
    return fromEngine(mvengine::defaultOldFilesSettings());
}

std::optional<mvengine::OldFilesSettings> OldFilesFilters::engineSettings() const {
    const std::optional<std::uint64_t> minBytes = minSize.bytes();
    const std::optional<std::uint64_t> maxBytes = maxSize.bytes();
    // Refuses only what the target fields cannot hold. The upper limit guards the cast below:
    // 4,294,967,296 days would become 0. An age of 0, a minimum above the maximum or an empty root
    // list still passes, which is why validation has to come before saving.
    if (!minBytes || !maxBytes || age.days < 0 || age.days > maxAgeDays) return std::nullopt;
    mvengine::OldFilesSettings settings;
    settings.minBytes = *minBytes;
    settings.maxBytes = *maxBytes;
    settings.ageDays = static_cast<std::uint32_t>(age.days);
    settings.usedFromSecs = usedFromSecs;
    settings.usedToSecs = usedToSecs;
    settings.dateRule = dateRule;
    settings.roots = roots;
    settings.exclusions = exclusions;
    settings.sort = sort;
    settings.group = group;
    return settings;
}

std::vector<OldFilesValidationError> OldFilesFilters::validate() const {
    using Error = OldFilesValidationError;
    // Does not stop at the first error. The order is fixed as sizes, age, date range, roots, and
    // the messages inherit it.
    std::vector<Error> errors;
    const std::optional<std::uint64_t> min = minSize.bytes();
    const std::optional<std::uint64_t> max = maxSize.bytes();
    // Sizes: an overflowing bound is never compared with the other.
    if (!min) {
        errors.push_back(Error::sizeTooLarge(OldFilesSizeBound::minimum));
        // The maximum is still checked when the minimum overflows, so both problems are reported
        // in one go; only the comparison of the two has to be left out.
        if (!max) {
            errors.push_back(Error::sizeTooLarge(OldFilesSizeBound::maximum));
        } else if (*max == 0) {
            errors.push_back(Error::maxIsZero());
        }
    } else if (!max) {
        errors.push_back(Error::sizeTooLarge(OldFilesSizeBound::maximum));
    } else {
        // Two independent checks: 20 MB to 0 MB reports both errors, 0 MB to 0 MB only the zero
        // maximum. Equal bounds above zero are valid and ask for files of exactly that size.
        if (*min > *max) errors.push_back(Error::minAboveMax());
        if (*max == 0) errors.push_back(Error::maxIsZero());
    }
    // The signed 64-bit count lets a negative or oversized entry arrive here unchanged, so that it
    // can be named as an error instead of being cut to 32 bits.
    if (age.days <= 0) {
        errors.push_back(Error::ageBelowOne());
    } else if (age.days > maxAgeDays) {
        errors.push_back(Error::ageTooLarge());
    }
    // Compared only when both ends are set, as an absent end is open. Equal ends are allowed.
    if (usedFromSecs && usedToSecs && *usedToSecs < *usedFromSecs)
        errors.push_back(Error::rangeFromAfterTo());
    const bool emptyRoot =
        std::any_of(roots.begin(), roots.end(), [](const std::string& root) { return root.empty(); });
    // One blank entry is enough to reject the list, even beside usable folders. An empty list and
    // a blank entry share one error, so the message appears once.
    if (roots.empty() || emptyRoot) errors.push_back(Error::noRoots());
    return errors;
}

mvengine::LargeOldQuery OldFilesFilters::query(std::uint32_t maxResults) const {
    std::vector<OldFilesValidationError> errors = validate();
    // The thrown type has no base class, so a handler for `std::exception` does not catch it;
    // callers have to catch `OldFilesRejection` itself.
    if (!errors.empty()) throw OldFilesRejection{std::move(errors)};
    // Validation guarantees that both sizes fit and the age is 1 ... 2^32 - 1.
    mvengine::LargeOldQuery query;
    query.minBytes = minSize.bytes();
    query.minAgeDays = static_cast<std::uint32_t>(age.days);
    // The limit is passed on as given: validation looks at the filters only, not at this argument.
    query.maxResults = maxResults;
    query.dateRule = dateRule;
    query.maxBytes = maxSize.bytes();
    query.usedFromSecs = usedFromSecs;
    query.usedToSecs = usedToSecs;
    query.exclusions = exclusions;
    return query;
}

// Filling the gaps with defaults makes a query that omits a field equal to one that spells out the
// default. The last-use bounds are left optional, because there an absent value has a meaning of
// its own, an open end.
OldFilesResultKey OldFilesResultKey::fromQuery(const mvengine::LargeOldQuery& query) {
    const mvengine::OldFilesSettings defaults = mvengine::defaultOldFilesSettings();
    OldFilesResultKey key;
    key.minBytes = query.minBytes.value_or(defaults.minBytes);
    key.maxBytes = query.maxBytes.value_or(defaults.maxBytes);
    key.ageDays = query.minAgeDays.value_or(defaults.ageDays);
    key.usedFrom = query.usedFromSecs;
    key.usedTo = query.usedToSecs;
    key.dateRule = query.dateRule.value_or(defaults.dateRule);
    key.exclusions = query.exclusions.value_or(defaults.exclusions);
    // Makes the vector comparison independent of order: {b, a} and {a, b} both become {a, b}.
    // Duplicates are not removed, so {a, a} still differs from {a}. The key sorts its own copy and
    // leaves the query as it was.
    std::sort(key.exclusions.begin(), key.exclusions.end());
    return key;
}

// --- results ---

std::optional<QString> OldFilesScanHealth::message() const {
    return std::visit(
        Overloaded{
            [](const Partial& partial) -> std::optional<QString> {
                return QStringLiteral("Only ") + QString::number(partial.readableRoots) +
                       QStringLiteral(" of ") + QString::number(partial.totalRoots) +
                       QStringLiteral(" folders could be read, so this list may be incomplete.");
            },
            [](const Healthy&) -> std::optional<QString> { return std::nullopt; },
            [](const Blind&) -> std::optional<QString> {
                return QStringLiteral(
                    "No folder could be read reliably, so an empty list does not mean there is nothing to "
                    "find.");
            },
            [](const Cancelled&) -> std::optional<QString> {
                return QStringLiteral("The search was cancelled; this list is only what was found so far.");
            },
            [](const Unreported&) -> std::optional<QString> {
                return QStringLiteral("The search did not report whether it was complete.");
            },
        },
        value);
}

std::optional<QString> OldFilesRow::label(std::optional<mvengine::OldDateSource> source) {
    if (!source) return std::nullopt;
    // There is no default case; the return after the switch catches a value outside the enum, and
    // such a row simply has no label.
    switch (*source) {
        case mvengine::OldDateSource::Atime: return QStringLiteral("Last opened");
        case mvengine::OldDateSource::Mtime: return QStringLiteral("Last modified");
        case mvengine::OldDateSource::Spotlight: return QStringLiteral("Last used (Spotlight)");
    }
    return std::nullopt;
}

namespace {

// A missing state and one outside the enum both become unreported, never healthy, so that an
// unclear answer cannot make an empty list look conclusive. The root counts are carried along only
// for an incomplete search, the one case whose message uses them.
OldFilesScanHealth healthOf(const mvengine::LargeOldResult& result) {
    if (!result.scanState) return OldFilesScanHealth::unreported();
    switch (*result.scanState) {
        case mvengine::OldScanState::Complete: return OldFilesScanHealth::healthy();
        case mvengine::OldScanState::Incomplete:
            return OldFilesScanHealth::partial(result.rootsReadable, result.rootsTotal);
        case mvengine::OldScanState::Blind: return OldFilesScanHealth::blind();
        case mvengine::OldScanState::Cancelled: return OldFilesScanHealth::cancelled();
    }
    return OldFilesScanHealth::unreported();
}

}  // namespace

// Rows are appended in the order the engine returned them; sorting is left to the view model. The
// counters are copied as they are, and none of them is recomputed from the rows.
OldFilesResult OldFilesResult::fromEngine(const mvengine::LargeOldResult& result) {
    OldFilesResult converted;
    converted.rows.reserve(result.items.size());
    for (const mvengine::LargeOldRow& row : result.items) {
        converted.rows.push_back(OldFilesRow{.selectionId = row.selectionId,
                                             .displayPath = row.displayPath,
                                             .allocatedBytes = row.allocatedBytes,
                                             .dateSecs = row.dateSecs,
                                             .ageDays = row.ageDays,
                                             .dateLabel = OldFilesRow::label(row.dateSource)});
    }
    converted.matched = result.matched;
    converted.omitted = result.omitted;
    converted.health = healthOf(result);
    converted.cloudOnlySkipped = result.cloudOnlySkipped;
    converted.cloudOnlyLogicalBytes = result.cloudOnlyLogicalBytes;
    converted.skipped = result.skipped;
    converted.skippedUnreadable = result.skippedUnreadable;
    converted.skippedExcluded = result.skippedExcluded;
    converted.skippedProtected = result.skippedProtected;
    converted.examined = result.examined;
    return converted;
}

OldFilesResult OldFilesResult::fromRestored(const mvengine::LastScanLargeOld& record) {
    OldFilesResult restored;
    restored.rows.reserve(record.rows.size());
    for (const mvengine::LastScanLargeOldRow& row : record.rows) {
        // The display path stands in twice. The date falls back to the modification time when no
        // last use was saved, so a restored row always has one, and without a label the table
        // shows it with no word on its source.
        restored.rows.push_back(OldFilesRow{.selectionId = row.displayPath,
                                            .displayPath = row.displayPath,
                                            .allocatedBytes = row.allocatedBytes,
                                            .dateSecs = row.lastUsedSecs.value_or(row.mtimeSecs),
                                            .ageDays = row.ageDays,
                                            .dateLabel = std::nullopt});
    }
    // The counters not set here keep their zeros, so a restored result has no note on cloud-only
    // files and no figures on examined or skipped files.
    restored.matched = record.totalCount;
    restored.omitted = record.omittedCount;
    // The saved completeness is not what this run's search would report.
    restored.health = OldFilesScanHealth::unreported();
    return restored;
}

// Empty rows alone are not enough. A restored result is unreported and therefore never passes,
// even when it has no rows.
bool OldFilesResult::isCleanEmpty() const {
    return rows.empty() && health == OldFilesScanHealth::healthy();
}

std::optional<QString> OldFilesResult::cloudOnlyNote() const {
    if (cloudOnlySkipped == 0) return std::nullopt;
    if (cloudOnlySkipped == 1) return QStringLiteral("1 cloud-only file not counted");
    return MVFormat::number(cloudOnlySkipped) + QStringLiteral(" cloud-only files not counted");
}

std::vector<QString> OldFilesScanScope::roots() const {
    if (const auto* folders = std::get_if<Folders>(&value)) return folders->paths;
    return {};
}

QString OldFilesScanScope::label() const {
    return std::visit(Overloaded{
                          [](const Folders& folders) {
                              QStringList paths(folders.paths.begin(), folders.paths.end());
                              return paths.join(QStringLiteral(", "));
                          },
                          [](const Unknown&) { return QStringLiteral("folders not recorded"); },
                          [](const StartupDisk&) { return QStringLiteral("Startup disk"); },
                      },
                      value);
}

OldFilesCachedResult OldFilesCachedResult::make(std::uint64_t scannedAtSecs,
                                                std::optional<std::string> sessionID,
                                                mvengine::LargeOldQuery query,
                                                const std::vector<QString>& roots, OldFilesResult result,
                                                std::optional<OldFilesScanScope> scope) {
    // Starts as `Unknown`, and stays so when neither a scope nor roots are given. A given scope is
    // used even if it is `Unknown` itself; `roots` is then ignored.
    OldFilesScanScope resolved;
    if (scope) {
        resolved = std::move(*scope);
    } else if (!roots.empty()) {
        resolved.value = OldFilesScanScope::Folders{roots};
    }
    return OldFilesCachedResult{.scannedAtSecs = scannedAtSecs,
                                .sessionID = std::move(sessionID),
                                .query = std::move(query),
                                .scope = std::move(resolved),
                                .result = std::move(result)};
}

OldFilesSearchStamp OldFilesSearchStamp::fromRecord(const mvengine::LastScanLargeOld& record) {
    return OldFilesSearchStamp{.query = record.query, .searchedAtSecs = record.searchedAtSecs};
}

// --- the load report ---

bool isFallback(const mvengine::OldFilesLoadReport& report) {
    // A missing settings file counts as a fallback too, although `notice` has nothing to say about
    // it: the defaults are shown, but there is nothing to warn about.
    return !std::holds_alternative<mvengine::OldFilesLoadReportLoaded>(report);
}

std::optional<QString> notice(const mvengine::OldFilesLoadReport& report) {
    return std::visit(
        Overloaded{
            [](const mvengine::OldFilesLoadReportDefaulted& defaulted) -> std::optional<QString> {
                return QStringLiteral("Some saved Old Files settings were missing and use their defaults: ") +
                       joined(defaulted.keys) + QStringLiteral(".");
            },
            [](const mvengine::OldFilesLoadReportRepaired& repaired) -> std::optional<QString> {
                return QStringLiteral("Some saved Old Files settings were not valid and were reset: ") +
                       joined(repaired.keys) + QStringLiteral(".");
            },
            [](const mvengine::OldFilesLoadReportCorrupted&) -> std::optional<QString> {
                return QStringLiteral(
                    "Your saved Old Files settings could not be read, so the defaults are shown. The file "
                    "was "
                    "left untouched.");
            },
            [](const mvengine::OldFilesLoadReportLoaded&) -> std::optional<QString> { return std::nullopt; },
            [](const mvengine::OldFilesLoadReportMissing&) -> std::optional<QString> { return std::nullopt; },
        },
        report);
}

// --- dates ---

std::uint64_t oldFilesEpochSeconds(Date date) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    // The cast drops the fraction, so half a second before the epoch is already 0. Earlier dates
    // are held at 0, because a negative count turned into an unsigned one would lie far in the
    // future.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

Date oldFilesDate(std::uint64_t secs) {
    // A date counts in nanoseconds: a count of seconds past its range would
    // wrap into the past.
    constexpr auto latest = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count();
    // The limit is applied while the count is still unsigned. After that it fits the signed type,
    // and neither the cast nor the step to the finer unit can overflow. The explicit template
    // argument is needed because the two operands differ in type.
    return Date(std::chrono::seconds(static_cast<std::int64_t>(std::min<std::uint64_t>(secs, latest))));
}

}  // namespace mvcore
