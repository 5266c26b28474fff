// The last-used and date-added dates of application bundles, as the
// installed-applications listing shows them. Read in batches through the
// metadata helper under one bounded time per lookup; display values only, so
// every problem leaves dates absent and nothing fails. An absent date never
// means that an application is unused.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lifecycle/lifecycle.h"
#include "search/large_old.h"

namespace mvengine::app_dates {

inline constexpr std::size_t maxBatchPaths = 1000;
// Path bytes with their terminators per run; with the fixed arguments the
// whole argument list stays within 262,144 bytes.
inline constexpr std::size_t maxBatchBytes = 262'076;
inline constexpr std::chrono::seconds lookupTime{5};

struct AppDates {
    std::optional<std::int64_t> last_used_secs;
    std::optional<std::int64_t> date_added_secs;
    bool operator==(const AppDates&) const = default;
};

// The helper runs of one lookup: stopped with the applications operation,
// admitted as metadata children of its reservation, and done by the instant
// the lookup was made plus five seconds of the steady clock.
class AppsChildContext final : public large_old::ChildContext {
public:
    AppsChildContext(lifecycle::DomainPtr domain, LifecycleReservation reservation, lifecycle::StopFlag stop,
                     large_old::MonotonicInstant deadline)
        : domain_(std::move(domain)), reservation_(std::move(reservation)), stop_(std::move(stop)),
          deadline_(deadline) {}

    bool stopped() override;
    large_old::MonotonicInstant deadline() const override { return deadline_; }
    large_old::MonotonicInstant now() const override { return std::chrono::steady_clock::now(); }
    std::expected<large_old::ChildAdmission, large_old::HelperFailure> enter_child() override;
    void mark_uncertain() override {}

private:
    lifecycle::DomainPtr domain_;
    LifecycleReservation reservation_;
    lifecycle::StopFlag stop_;
    large_old::MonotonicInstant deadline_;
};

// Dates per path, in the order of the paths.
using AppDatesLookup = std::function<std::vector<AppDates>(const std::vector<std::string>& paths)>;

// A lookup for one listing: every call shares one context, and with it one
// deadline, five seconds from now. `program` is the metadata helper.
AppDatesLookup app_dates_lookup(lifecycle::DomainPtr domain, LifecycleReservation reservation,
                                lifecycle::StopFlag stop, std::string program);

// The work of one call. A relative or over-long path in a batch ends the
// reading with what was read before it.
std::vector<AppDates> read(const std::shared_ptr<large_old::ChildContext>& context, const std::string& program,
                           const std::vector<std::string>& paths);

// A trimmed value: "(null)" is absent, otherwise a date; anything else is
// refused (nothing).
std::optional<std::optional<std::int64_t>> parse_value(std::string_view text);

}  // namespace mvengine::app_dates
