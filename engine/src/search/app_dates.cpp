// Application dates through the metadata helper; see app_dates.h.
#include "search/app_dates.h"

#include <algorithm>

#include "common/utf8.h"
#include "search/owned_mdls.h"

namespace mvengine::app_dates {

namespace {

using Clock = std::chrono::steady_clock;

// The order matters: dates_of takes the first value of each path as the date added and the second
// as the last use.
const std::vector<std::string>& fixed_arguments() {
    static const std::vector<std::string> arguments{"-raw", "-name", "kMDItemDateAdded", "-name",
                                                    "kMDItemLastUsedDate"};
    return arguments;
}

// The dates of one batch, or nothing when any value is refused.
std::optional<std::vector<AppDates>> dates_of(std::string_view output, std::size_t count) {
    const auto pieces = large_old::split_answer(output, count);
    if (!pieces) return std::nullopt;
    std::vector<AppDates> dates(count);
    for (std::size_t index = 0; index < count; ++index) {
        // Two values belong to each path, so the path at index 3 has pieces 6 and 7.
        const auto added = parse_value((*pieces)[2 * index]);
        const auto used = parse_value((*pieces)[2 * index + 1]);
        // Only the outer optional is tested: "(null)" passes as an absent date, while one value
        // that cannot be parsed discards the whole batch.
        if (!added || !used) return std::nullopt;
        dates[index] = AppDates{.last_used_secs = *used, .date_added_secs = *added};
    }
    return dates;
}

}  // namespace

// Either source is enough to stop: the operation's own flag or the request in the reservation's
// slot. A missing flag, reservation or slot counts as no request.
bool AppsChildContext::stopped() {
    const bool stopRequested = reservation_.impl() && reservation_.impl()->slot &&
                               reservation_.impl()->slot->stopRequested.load(std::memory_order_acquire);
    return (stop_ && stop_->load(std::memory_order_acquire)) || stopRequested;
}

std::expected<large_old::ChildAdmission, large_old::HelperFailure> AppsChildContext::enter_child() {
    // Tested before the deadline, so a lookup that is both stopped and late reports Stopped.
    if (stopped()) return std::unexpected(large_old::HelperFailure::Stopped);
    if (now() >= deadline_) return std::unexpected(large_old::HelperFailure::TimedOut);
    return large_old::admit_metadata_child(domain_, reservation_);
}

std::optional<std::optional<std::int64_t>> parse_value(std::string_view text) {
    const std::string_view value = large_old::trim(text);
    if (value == "(null)") return std::optional<std::int64_t>{};
    const auto date = large_old::parse_mdls_date(value);
    if (!date) return std::nullopt;
    return std::optional<std::int64_t>(*date);
}

std::vector<AppDates> read(const std::shared_ptr<large_old::ChildContext>& context, const std::string& program,
                           const std::vector<std::string>& paths) {
    // One empty entry per path from the start, so every way out returns a result as long as the
    // input.
    std::vector<AppDates> dates(paths.size());
    const Clock::time_point deadline = std::min(context->deadline(), context->now() + lookupTime);
    std::size_t next = 0;
    while (next < paths.size()) {
        // Such a path fits no batch: the loop below would take nothing and never move past it. Its
        // dates stay absent.
        if (paths[next].size() + 1 > maxBatchBytes) {
            ++next;
            continue;
        }
        const std::size_t first = next;
        std::size_t bytes = 0;
        // 2,500 short paths go out as runs of 1,000, 1,000 and 500; long ones reach the byte limit
        // sooner.
        while (next < paths.size() && next - first < maxBatchPaths && bytes + paths[next].size() + 1 <= maxBatchBytes) {
            bytes += paths[next].size() + 1;
            ++next;
        }

        // One clock reading serves both the check and the subtraction below, so the time left is
        // always above zero.
        const Clock::time_point now = context->now();
        if (now >= deadline) break;
        std::size_t running = 0;
        for (std::size_t index = first; index < next; ++index) {
            running += paths[index].size() + 1;
            if (paths[index].empty() || paths[index].front() != '/' || running >= maxBatchBytes) return dates;
        }

        owned_mdls::Command command{program, fixed_arguments()};
        command.arguments.insert(command.arguments.end(), paths.begin() + static_cast<std::ptrdiff_t>(first),
                                 paths.begin() + static_cast<std::ptrdiff_t>(next));
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        const owned_mdls::HelperLimits limits{.stdout_cap = owned_mdls::maxStdoutCap,
                                              .stderr_cap = owned_mdls::maxStderrCap,
                                              .timeout = std::min(left, owned_mdls::maxTimeout)};
        auto output = owned_mdls::run(context, command, limits);
        // The index already points past this batch, so a failed run or invalid text costs only
        // these paths their dates and is not tried again.
        if (!output || !utf8::valid(*output)) continue;
        auto batch = dates_of(*output, next - first);
        if (!batch) continue;
        // Batch results count from zero; adding the start puts the second run of 1,000 at entry
        // 1,000 onwards.
        std::copy(batch->begin(), batch->end(), dates.begin() + static_cast<std::ptrdiff_t>(first));
    }
    return dates;
}

AppDatesLookup app_dates_lookup(lifecycle::DomainPtr domain, LifecycleReservation reservation,
                                lifecycle::StopFlag stop, std::string program) {
    auto context = std::make_shared<AppsChildContext>(std::move(domain), std::move(reservation), std::move(stop),
                                                      Clock::now() + lookupTime);
    // The closure owns the program name and shares the context, so both outlive this call, and
    // copies of the lookup keep the same deadline.
    return [context, program = std::move(program)](const std::vector<std::string>& paths) {
        return read(context, program, paths);
    };
}

}  // namespace mvengine::app_dates
