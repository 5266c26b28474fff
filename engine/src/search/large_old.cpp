// The large-and-old request, dates, kinds, the helper's answer and the
// operation context; see large_old.h.
#include "search/large_old.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "MVEngine/TypeHierarchy.h"
#include "common/checked_arithmetic.h"
#include "search/old_files.h"
#include "storage/old_files_settings.h"

namespace mvengine::large_old {

namespace {

std::vector<std::string> default_exclusions() {
    std::vector<std::string> patterns;
    for (std::string_view pattern : old_files_settings::defaultExclusionPatterns) patterns.emplace_back(pattern);
    return patterns;
}

// Subtraction can overflow upwards only when `b` is negative and downwards only when it is not, so
// the sign of `b` alone picks the limit. For example, 0 minus the smallest value gives the
// largest.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Query

Query Query::with_old_defaults() const {
    Query out = *this;
    // The defaults belong to date searches only. Each unset field is filled separately, so a value
    // the caller set stays, and an exclusion list that is present but empty still means no
    // exclusions. Applying this twice changes nothing more.
    if (!out.date_rule) return out;
    if (!out.min_bytes) out.min_bytes = oldFilesMinBytes;
    if (!out.max_bytes) out.max_bytes = oldFilesMaxBytes;
    if (!out.exclusions) out.exclusions = default_exclusions();
    return out;
}

std::int64_t Query::now_secs_real() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A system clock set before 1970 reads as 0 rather than as a negative time.
    return std::max<std::int64_t>(seconds, 0);
}

// The age is in whole days, rounded down: 180,000 seconds between the date and `now_secs` give 2
// days. A date later than `now_secs` gives age 0. Extreme dates saturate in the subtraction, and
// the cap keeps the narrowing cast from wrapping a huge age into a small one.
Dated Query::dated(std::int64_t atime, std::int64_t mtime, std::optional<std::int64_t> lastUsed) const noexcept {
    const old_files::EffectiveDate date = old_files::effective_date(date_rule, atime, mtime, lastUsed, now_secs);
    const std::int64_t days = std::max<std::int64_t>(saturating_sub(now_secs, date.secs) / secondsPerDay, 0);
    const std::int64_t cap = std::numeric_limits<std::uint32_t>::max();
    return Dated{.date_secs = date.secs,
                 .age_days = static_cast<std::uint32_t>(std::min(days, cap)),
                 .source = date.source};
}

// An unset bound lets every date pass, and both date bounds are inclusive. The minimum age is
// compared with rounded-down days, so a file aged 29 days and 23 hours fails a minimum of 30.
bool Query::date_matches(const Dated& dated) const noexcept {
    if (min_age_days && dated.age_days < *min_age_days) return false;
    if (used_from_secs && dated.date_secs < *used_from_secs) return false;
    if (used_to_secs && dated.date_secs > *used_to_secs) return false;
    return true;
}

Query to_request(const LargeOldQuery& query, std::int64_t nowSecs, std::uint64_t resultCap) {
    Query request{.min_bytes = query.minBytes,
                  .min_age_days = query.minAgeDays,
                  .kinds = query.kinds,
                  .date_rule = query.dateRule,
                  .max_bytes = query.maxBytes,
                  .used_from_secs = query.usedFromSecs,
                  .used_to_secs = query.usedToSecs,
                  .exclusions = query.exclusions,
                  .control_marker = query.controlMarker,
                  .now_secs = nowSecs,
                  .result_cap = resultCap,
                  .progress = nullptr};
    // The defaults are filled in here, so a request from this function already carries the limits
    // that its date rule implies.
    return request.with_old_defaults();
}

// Rebuilds the request from `query` and compares the results, so the defaults are applied to this
// side too. Borrowing the request's own time and result cap keeps those two from counting as a
// difference; neither they nor `progress` are compared. Exclusion lists must agree in order as
// well as content.
bool same_criteria(const LargeOldQuery& query, const Query& request) {
    const Query mine = to_request(query, request.now_secs, request.result_cap);
    return mine.min_bytes == request.min_bytes && mine.min_age_days == request.min_age_days &&
           mine.kinds == request.kinds && mine.max_bytes == request.max_bytes &&
           mine.date_rule == request.date_rule && mine.used_from_secs == request.used_from_secs &&
           mine.used_to_secs == request.used_to_secs && mine.exclusions == request.exclusions &&
           mine.control_marker == request.control_marker;
}

// An upper size limit, a used-from or used-to date, exclusions or a control marker do not count as
// a criterion on their own.
bool has_criterion(const LargeOldQuery& query) noexcept {
    return query.minBytes || query.minAgeDays || !query.kinds.empty() || query.dateRule;
}

// ---------------------------------------------------------------------------
// Kinds

bool uti_conforms(std::string_view type, std::string_view kind) noexcept { return typeConforms(type, kind); }

// An empty list means no filter, so even a file of unknown type passes. Once kinds are given, a
// file without a type never matches, and conforming to one of them is enough.
bool kinds_match(const std::vector<std::string>& kinds, const std::optional<std::string>& type) noexcept {
    if (kinds.empty()) return true;
    if (!type) return false;
    return std::any_of(kinds.begin(), kinds.end(), [&](const std::string& kind) { return uti_conforms(*type, kind); });
}

// ---------------------------------------------------------------------------
// The helper's answer

std::string_view trim(std::string_view text) noexcept {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Expects exactly two pieces per file with a NUL between pieces and none after the last. For one
// file, "a\0b" is accepted, while "a\0b\0" yields a third, empty piece and is refused. With
// `files` at 0 the result is always empty, because even empty output makes one piece. The pieces
// are views into `output`, which must outlive them.
std::optional<std::vector<std::string_view>> split_answer(std::string_view output, std::size_t files) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t nul = output.find('\0', start);
        if (nul == std::string_view::npos) {
            pieces.push_back(output.substr(start));
            break;
        }
        pieces.push_back(output.substr(start, nul - start));
        start = nul + 1;
        // Stops at the first surplus piece, so overlong output cannot grow the list past 2 * files
        // + 1 entries.
        if (pieces.size() > 2 * files) return std::nullopt;
    }
    if (pieces.size() != 2 * files) return std::nullopt;
    return pieces;
}

namespace {

// A decimal number of the given type; one leading "+" is allowed.
template <class T>
std::optional<T> decimal(std::string_view text) noexcept {
    // `from_chars` does not accept a leading plus, so it has to be dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12x" is refused, as is a value too large for `T`.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date; linear in the day, so
// a day past the month's end runs on into the next month.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the end of its year.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // lands in era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Counts from 1 March as day 0; 1 January has shifted month 10 and gives (153 * 10 + 2) / 5 =
    // 306.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years, or 146,097 days, and 719,468 moves day 0 to 1970-01-01. For that date
    // the era is 4 and the day of era 135,080, so 584,388 + 135,080 - 719,468 = 0.
    return era * 146'097 + dayOfEra - 719'468;
}

// Splits `text` at `separator` into exactly three pieces.
std::optional<std::array<std::string_view, 3>> three(std::string_view text, char separator) noexcept {
    const std::size_t first = text.find(separator);
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find(separator, first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // A third separator is refused, which also rules out a year with a minus sign. Empty pieces
    // get through here and are refused later by `decimal`.
    if (text.find(separator, second + 1) != std::string_view::npos) return std::nullopt;
    return std::array{text.substr(0, first), text.substr(first + 1, second - first - 1), text.substr(second + 1)};
}

bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

// Reads a date, a time and a zone offset separated by whitespace, such as "1970-01-02 00:00:00
// +0100", and returns seconds since 1970 in UTC. Text after the third field is not looked at.
std::optional<std::int64_t> parse_mdls_date(std::string_view text) noexcept {
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    std::size_t at = 0;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (count < 3) {
        while (at < text.size() && space(text[at])) ++at;
        // Fewer than three fields, including empty text, means there is no date.
        if (at == text.size()) return std::nullopt;
        const std::size_t start = at;
        while (at < text.size() && !space(text[at])) ++at;
        fields[count++] = text.substr(start, at - start);
    }

    const auto date = three(fields[0], '-');
    const auto time = three(fields[1], ':');
    if (!date || !time) return std::nullopt;
    const auto year = decimal<std::int32_t>((*date)[0]);
    const auto month = decimal<std::uint32_t>((*date)[1]);
    const auto day = decimal<std::uint32_t>((*date)[2]);
    const auto hour = decimal<std::uint32_t>((*time)[0]);
    const auto minute = decimal<std::uint32_t>((*time)[1]);
    const auto second = decimal<std::uint32_t>((*time)[2]);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The day is checked against 31 whatever the month, so 30 February passes and is counted on
    // into March.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
    // Second 60 admits a leap second; 23:59:60 comes out equal to midnight of the next day.
    if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

    const std::string_view zone = fields[2];
    // The length is checked before the characters are indexed. Only a sign and four digits pass,
    // so "Z" and "+01:00" are refused.
    if (zone.size() != 5 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    if (!std::all_of(zone.begin() + 1, zone.end(), digit)) return std::nullopt;
    const std::int64_t offset = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 3600 +
                                ((zone[3] - '0') * 10 + (zone[4] - '0')) * 60;

    const std::int64_t local = days_from_civil(*year, *month, *day) * secondsPerDay +
                               std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + *second;
    // A zone with "+" is ahead of UTC, so its offset is taken off: midnight on 1970-01-02 at +0100
    // is 86,400 - 3,600 = 82,800.
    return zone[0] == '+' ? local - offset : local + offset;
}

// ---------------------------------------------------------------------------
// Helper admission and the operation context

MonotonicInstant read_clock(const OperationClock& clock) {
    return clock ? clock() : std::chrono::steady_clock::now();
}

std::expected<ChildAdmission, HelperFailure> admit_metadata_child(const lifecycle::DomainPtr& domain,
                                                                  const LifecycleReservation& parent) {
    // The slot must be known to exist before its generation is read below. A missing domain, a
    // missing slot and a refused entry all come back as `NotAdmitted`.
    if (!domain || !parent.impl() || !parent.impl()->slot) return std::unexpected(HelperFailure::NotAdmitted);
    auto entered = lifecycle::enter_engine_owned(
        domain, lifecycle::ChildRequest{parent, LifecycleOperationKind::SpotlightChild},
        LifecycleOperationKind::SpotlightChild, parent.impl()->slot->generation);
    if (!entered) return std::unexpected(HelperFailure::NotAdmitted);
    return ChildAdmission(std::move(entered->lease));
}

std::expected<std::shared_ptr<LargeOperationContext>, RejectedEnteredLargeContextParts>
LargeOperationContext::from_entered(EnteredLargeParts parts, MonotonicInstant deadline, OperationClock clock,
                                    OutsideStop outsideStop) {
    // Moves the parts into the error, so a refused caller gets its lease and reservation back.
    // `parts` is spent afterwards, so each use must return at once.
    const auto reject = [&](std::uint8_t reason) {
        return std::unexpected(RejectedEnteredLargeContextParts{std::move(parts), reason});
    };
    if (!parts.reservation.impl() || parts.reservation != parts.entry) return reject(3);
    const auto& slot = parts.lease.slot();
    if (!slot || slot->entry.load(std::memory_order_acquire) != lifecycle::Entry::Entered) return reject(4);
    if (!parts.domain || !parts.lease.matches_entered(*parts.domain, parts.entry)) return reject(2);
    {
        // The domain lock is held just for the registry check and released before the context is
        // built. Failing to get the lock counts as a refusal.
        auto guard = lifecycle::locked(*parts.domain);
        if (!guard) return reject(2);
        if (!lifecycle::validate(guard->registry(), *parts.domain, parts.entry)) return reject(2);
    }
    return std::make_shared<LargeOperationContext>(std::move(parts), deadline, std::move(clock),
                                                   std::move(outsideStop));
}

// A stop is sticky: once seen, it is reported from then on, even if the outside callback later
// returns false.
bool LargeOperationContext::observe_stop() {
    if (parts_.lease.stop_requested() || (outsideStop_ && outsideStop_())) {
        stopped_.store(true, std::memory_order_release);
    }
    return stopped_.load(std::memory_order_acquire);
}

// A stop is looked for on every call and wins over the deadline. The clock is read on the first
// call and then once every `clockEvery` calls, so an expiry may be noticed some calls late.
// `expired_` remembers it, so that calls between two clock readings fail as well.
EngineResult<void> LargeOperationContext::check() {
    if (observe_stop()) return std::unexpected(EngineError::Cancelled);
    if (expired_.load(std::memory_order_relaxed)) return std::unexpected(EngineError::DeadlineExceeded);
    if (checks_.fetch_add(1, std::memory_order_relaxed) % clockEvery != 0) return {};
    if (now() >= deadline_) {
        expired_.store(true, std::memory_order_relaxed);
        return std::unexpected(EngineError::DeadlineExceeded);
    }
    return {};
}

derived_scope::Check LargeOperationContext::owned_scope_check(const std::shared_ptr<LargeOperationContext>& context) {
    // The closure captures the shared pointer by value, which keeps the context alive for as long
    // as the check can be called.
    return derived_scope::make_check([context]() { return context->check(); });
}

bool LargeOperationContext::matches_entered_root(const LifecycleDomain::Impl& domain,
                                                 const LifecycleReservation& reservation) const {
    // The domain is compared by address, so another domain object with equal contents does not
    // match.
    return parts_.domain.get() == &domain && parts_.reservation == reservation && parts_.entry == reservation &&
           parts_.lease.matches_entered(domain, reservation);
}

std::chrono::nanoseconds LargeOperationContext::remaining() const {
    // The clock is read once, so the time tested is the time subtracted and the result cannot be
    // negative.
    const MonotonicInstant at = now();
    if (at >= deadline_) return std::chrono::nanoseconds::zero();
    return deadline_ - at;
}

bool LargeOperationContext::stopped() { return observe_stop(); }

std::expected<ChildAdmission, HelperFailure> LargeOperationContext::enter_child() {
    if (observe_stop()) return std::unexpected(HelperFailure::Stopped);
    // Reads the clock directly instead of going through `check`, whose sampling could let a child
    // start after the deadline.
    if (now() >= deadline_) return std::unexpected(HelperFailure::TimedOut);
    return admit_metadata_child(parts_.domain, parts_.reservation);
}

}  // namespace mvengine::large_old
