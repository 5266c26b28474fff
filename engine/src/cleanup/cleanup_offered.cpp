// The offered selections of a session; see cleanup_offered.h.
#include "cleanup/cleanup_offered.h"

#include <algorithm>

#include "common/checked_arithmetic.h"
#include "common/engine_failure.h"

namespace mvengine::cleanup {

namespace {

// The memory one generation keeps, as the estimate charges it.
constexpr std::uint64_t bytesPerFile = 736;
// Multiplied by the list's capacity rather than its size, so room reserved beyond the last element
// is charged too.
constexpr std::uint64_t bytesPerListSlot = 144;
constexpr std::uint64_t bytesPerNameSlot = 24;

using failure::fail;

bool hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// std::all_of accepts an empty range, so the length test is what refuses an empty id.
bool selection_id(std::string_view id) noexcept {
    return id.size() == selectionIdLength && std::all_of(id.begin(), id.end(), hex_digit);
}

// What keeping `files` costs, or nothing when the figure does not fit 64
// bits.
std::optional<std::uint64_t> retained_estimate(const std::vector<std::pair<std::string, SelectedFile>>& files) {
    // Once one product or sum overflows, the total becomes empty and stays empty through the later
    // additions, so the caller gets nothing instead of a wrapped figure.
    std::optional<std::uint64_t> total = checked::multiply(bytesPerFile, files.size());
    const auto add = [&](std::optional<std::uint64_t> amount) {
        if (total && amount) {
            total = checked::add(*total, *amount);
        } else {
            total.reset();
        }
    };
    // Three files in a list with room for four come to 736 * 3 + 144 * 4 = 2784 bytes before their
    // strings are added.
    add(checked::multiply(bytesPerListSlot, files.capacity()));
    for (const auto& [id, file] : files) {
        add(id.capacity());
        add(file.path.capacity());
        if (file.duplicate) {
            add(file.duplicate->groupId.capacity());
            add(checked::multiply(bytesPerNameSlot, file.duplicate->names.capacity()));
            for (const std::string& name : file.duplicate->names) add(name.capacity());
        }
    }
    return total;
}

}  // namespace

std::optional<OfferedGeneration>& OfferedSelections::generation(SelectionSource source) noexcept {
    return source == SelectionSource::LargeOld ? largeOld : duplicates;
}

const std::optional<OfferedGeneration>& OfferedSelections::generation(SelectionSource source) const noexcept {
    return source == SelectionSource::LargeOld ? largeOld : duplicates;
}

EngineResult<PreparedOfferedCommit> PreparedOfferedCommit::prepare(
    SelectionSource source, std::vector<std::pair<std::string, SelectedFile>> files,
    const derived_scope::BudgetRef& budget) {
    // The estimate reads the list as it was passed in, so a repeated id is charged even though the
    // map keeps it once. It has to come before the loop below, which moves the strings out.
    const std::optional<std::uint64_t> estimate = retained_estimate(files);
    if (!estimate || !budget) return fail(EngineError::ResourceLimit);
    auto reservation = budget->reserve_retained_bytes(*estimate);
    if (!reservation) return fail(reservation.error());

    std::unordered_map<std::string, SelectedFile> map;
    map.reserve(files.size());
    for (auto& [id, file] : files) {
        if (!selection_id(id)) return fail(EngineError::InvalidQuery);
        // The lookup comes before the emplace because the emplace moves from both the id and the
        // file, which the comparison still needs.
        const auto found = map.find(id);
        if (found != map.end()) {
            // The comparison covers every field of the file, so the same id with a different size
            // or path refuses the whole list.
            if (!(found->second == file)) return fail(EngineError::InvalidQuery);
            continue;
        }
        map.emplace(std::move(id), std::move(file));
    }

    PreparedOfferedCommit commit;
    commit.source_ = source;
    commit.files_ = std::move(map);
    commit.reservation_ = std::move(*reservation);
    return commit;
}

EngineResult<void> PreparedOfferedCommit::preflight(const OfferedSelections& offered) const {
    // Empty files mean that publish has already used this commit.
    if (!files_) return fail(EngineError::InvalidQuery);
    const std::optional<OfferedGeneration>& current = offered.generation(source_);
    if (current) {
        for (const auto& [id, file] : *files_) {
            if (current->files.contains(id)) return fail(EngineError::InvalidQuery);
        }
    }
    return {};
}

void PreparedOfferedCommit::publish(OfferedSelections& offered) {
    if (!files_) return;
    offered.generation(source_) = OfferedGeneration{std::move(*files_), std::move(reservation_)};
    // Moving from an optional leaves it holding a value, so the reset is what marks the commit as
    // used for preflight and publish.
    files_.reset();
}

EngineResult<void> remember_offered(OfferedSelections& offered, SelectionSource source,
                                    std::vector<std::pair<std::string, SelectedFile>> files,
                                    const derived_scope::BudgetRef& budget) {
    // Building the map and charging the budget happen before the lock is tried, so the lock is
    // held only for the check and the swap.
    auto commit = PreparedOfferedCommit::prepare(source, std::move(files), budget);
    if (!commit) return fail(commit.error());
    std::optional<OfferedGeneration> previous;  // dropped after the lock
    auto [result, guard] = offered.mutex.try_lock();
    if (result != PoisonableMutex::TryResult::Acquired) return fail(EngineError::Busy);
    if (auto checked = commit->preflight(offered); !checked) return checked;
    // This follows the preflight, which compares ids with the generation still in place; a failed
    // preflight therefore leaves the old ids valid.
    previous = std::move(offered.generation(source));
    commit->publish(offered);
    return {};
}

}  // namespace mvengine::cleanup
