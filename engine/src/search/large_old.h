// The large-and-old search's request and what every form of the search
// shares: the engine-internal `Query` built from the interface's
// `LargeOldQuery` (with the Old Files defaults a date rule switches on), a
// file's effective date and age, the matched item and the progress record the
// engine's progress and cancel operations read, the kinds filter (over the
// interface's type hierarchy), the metadata helper's answer and date format,
// and the operation context that tells a running search whether it must
// stop, admits its helper children and proves that a result still belongs to
// the entered operation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MVEngine/EngineError.h"
#include "MVEngine/LargeOldDuplicates.h"
#include "lifecycle/lifecycle.h"
#include "scan/derived_scope.h"

namespace mvengine::large_old {

// Defaults that a date rule switches on for bounds the query leaves open.
inline constexpr std::uint64_t oldFilesMinBytes = 20'971'520;
inline constexpr std::uint64_t oldFilesMaxBytes = 2'147'483'648;
inline constexpr std::int64_t secondsPerDay = 86'400;

// Shared between a running search and the engine's progress and cancel
// operations, without a lock.
struct SearchProgress {
    std::atomic<std::uint64_t> examined{0};
    std::atomic<bool> running{false};
    std::atomic<bool> cancelled{false};

    bool is_cancelled() const noexcept { return cancelled.load(std::memory_order_relaxed); }
    void raise_examined() noexcept { examined.fetch_add(1, std::memory_order_relaxed); }
};

// A file's effective date (capped at now), its age in whole days and which
// timestamp set it.
struct Dated {
    std::int64_t date_secs = 0;
    std::uint32_t age_days = 0;
    std::optional<OldDateSource> source;
    bool operator==(const Dated&) const = default;
};

// The request of one search: the query's criteria without the row count,
// plus the moment every age is measured against and how many matches to keep.
struct Query {
    std::optional<std::uint64_t> min_bytes;
    std::optional<std::uint32_t> min_age_days;
    std::vector<std::string> kinds;
    std::optional<OldDateRule> date_rule;
    std::optional<std::uint64_t> max_bytes;
    std::optional<std::int64_t> used_from_secs;
    std::optional<std::int64_t> used_to_secs;
    std::optional<std::vector<std::string>> exclusions;
    std::optional<std::string> control_marker;
    std::int64_t now_secs = 0;
    std::uint64_t result_cap = 0;
    std::shared_ptr<SearchProgress> progress;

    // With a date rule, open size bounds and an absent exclusion list take
    // the Old Files defaults; the legacy rule (no date rule) has none.
    Query with_old_defaults() const;
    // The system clock in whole Unix seconds; 0 before the epoch.
    static std::int64_t now_secs_real();
    // The effective date under the request's rule, capped at `now_secs`; the
    // age saturates at the limits and is never negative.
    Dated dated(std::int64_t atime, std::int64_t mtime, std::optional<std::int64_t> lastUsed) const noexcept;
    // The date criteria alone (minimum age and the last-use window).
    bool date_matches(const Dated& dated) const noexcept;
};

// Every field but the row count, then `with_old_defaults`.
Query to_request(const LargeOldQuery& query, std::int64_t nowSecs, std::uint64_t resultCap);
// Whether `query` asks what `request` asks: built with the request's clock
// and cap, field by field; the row count, clock, cap and progress take no
// part.
bool same_criteria(const LargeOldQuery& query, const Query& request);
// A minimum size, a minimum age, a kind or a date rule.
bool has_criterion(const LargeOldQuery& query) noexcept;

// One matching file.
struct LargeOldItem {
    std::optional<std::int64_t> last_used_secs;
    std::optional<std::int64_t> date_secs;
    std::string path;
    std::optional<std::string> uti;
    std::uint64_t allocated_bytes = 0;
    std::int64_t mtime_secs = 0;
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t identity_mtime_secs = 0;
    std::int64_t identity_mtime_nanos = 0;
    std::uint64_t size = 0;
    std::uint32_t age_days = 0;
    std::optional<OldDateSource> date_source;

    bool operator==(const LargeOldItem&) const = default;
};

// Whether `type` is `kind` or descends from it in the fixed hierarchy
// (`typeConforms` of the interface). The comparison folds ASCII case; the
// parent lookup is exact.
bool uti_conforms(std::string_view type, std::string_view kind) noexcept;
// An empty list admits everything; otherwise a known type must conform to
// one of the kinds.
bool kinds_match(const std::vector<std::string>& kinds, const std::optional<std::string>& type) noexcept;

// Reads "2024-03-01 12:00:00 +0200" as Unix seconds; anything else, the
// text "(null)" included, is refused.
std::optional<std::int64_t> parse_mdls_date(std::string_view text) noexcept;
// The helper's answer for `files` files split at every NUL byte (an empty
// last piece kept): exactly two pieces per file, else nothing.
std::optional<std::vector<std::string_view>> split_answer(std::string_view output, std::size_t files);
// White space trimmed from both ends.
std::string_view trim(std::string_view text) noexcept;

// ---------------------------------------------------------------------------
// Helper children

// Why a helper run failed; the values are stable codes.
enum class HelperFailure : std::uint8_t {
    Stopped = 0,
    TimedOut = 1,
    OutputTooLarge = 2,
    InvalidRequest = 3,
    SpawnFailed = 4,
    ExitStatus = 5,
    PipeFailed = 6,
    WaitFailed = 7,
    NotAdmitted = 8,
};

// The admission of one helper child; releasing it ends the admission.
class ChildAdmission {
public:
    ChildAdmission() = default;
    explicit ChildAdmission(lifecycle::WorkerLease lease) : lease_(std::move(lease)) {}
    void release() noexcept { lease_.reset(); }

private:
    std::optional<lifecycle::WorkerLease> lease_;
};

using MonotonicInstant = std::chrono::steady_clock::time_point;

// The clock an operation's deadline is made from and judged by: the steady
// clock when empty, a test's own to pass a deadline, or hold it off, without
// waiting.
using OperationClock = std::function<MonotonicInstant()>;
MonotonicInstant read_clock(const OperationClock& clock);

// The operation that owns a helper run: whether it must stop, by when it
// must be done, the clock that deadline is judged by (which also times the
// run's own time-out), and the admission of a child.
class ChildContext {
public:
    virtual ~ChildContext() = default;
    virtual bool stopped() = 0;
    virtual MonotonicInstant deadline() const = 0;
    virtual MonotonicInstant now() const = 0;
    virtual std::expected<ChildAdmission, HelperFailure> enter_child() = 0;
    // The fate of a spawned child could not be established.
    virtual void mark_uncertain() = 0;
};

// Asks the domain for one metadata child in `parent`'s generation and
// enters it; any refusal is `NotAdmitted`.
std::expected<ChildAdmission, HelperFailure> admit_metadata_child(const lifecycle::DomainPtr& domain,
                                                                  const LifecycleReservation& parent);

// What the lifecycle handed over when the operation was entered.
struct EnteredLargeParts {
    lifecycle::DomainPtr domain;
    LifecycleReservation reservation;  // the operation's own
    lifecycle::WorkerLease lease;      // the entered worker lease
    LifecycleReservation entry;        // the reservation the entry names
};

// Parts no context could be made of, handed back with the reason: 3 when the
// two reservations differ, 4 when the lease is not entered, 2 when the
// domain does not record the entry as entered and active.
struct RejectedEnteredLargeContextParts {
    EnteredLargeParts parts;
    std::uint8_t reason = 0;
};

// The context of one entered large-and-old operation: its stop state (a
// latch that never clears), its deadline with the operation's clock that
// judges it, and its helper admissions. Never locked; shared by the search,
// its helper runs and its publication steps.
class LargeOperationContext final : public ChildContext {
public:
    // Answers whether the owner of the search asked it to stop.
    using OutsideStop = std::function<bool()>;

    // `deadline` is an instant of `clock`, which every later check reads.
    static std::expected<std::shared_ptr<LargeOperationContext>, RejectedEnteredLargeContextParts> from_entered(
        EnteredLargeParts parts, MonotonicInstant deadline, OperationClock clock, OutsideStop outsideStop);

    // A stop check for the scoped walk, the producer sources and the
    // metadata batches; it keeps the context alive.
    static derived_scope::Check owned_scope_check(const std::shared_ptr<LargeOperationContext>& context);
    // `Cancelled` once stopped, else `DeadlineExceeded` once past the
    // deadline (seen within a few checks of passing it), else success.
    EngineResult<void> check();

    bool matches_entered_root(const LifecycleDomain::Impl& domain, const LifecycleReservation& reservation) const;
    std::chrono::nanoseconds remaining() const;

    bool stopped() override;
    MonotonicInstant deadline() const override { return deadline_; }
    MonotonicInstant now() const override { return read_clock(clock_); }
    std::expected<ChildAdmission, HelperFailure> enter_child() override;
    void mark_uncertain() override { uncertain_.store(true, std::memory_order_relaxed); }
    bool uncertain() const noexcept { return uncertain_.load(std::memory_order_relaxed); }

    LargeOperationContext(EnteredLargeParts parts, MonotonicInstant deadline, OperationClock clock,
                          OutsideStop outsideStop)
        : parts_(std::move(parts)), deadline_(deadline), clock_(std::move(clock)),
          outsideStop_(std::move(outsideStop)) {}

private:
    // Sets the latch on a lifecycle or outside stop; answers the latch.
    bool observe_stop();

    EnteredLargeParts parts_;
    MonotonicInstant deadline_;
    OperationClock clock_;
    OutsideStop outsideStop_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> uncertain_{false};
    // The walk checks millions of times; the clock is read on the first
    // check and every `clockEvery` after, and a passed deadline stays passed.
    static constexpr std::uint32_t clockEvery = 16;
    std::atomic<std::uint32_t> checks_{0};
    std::atomic<bool> expired_{false};
};

}  // namespace mvengine::large_old
