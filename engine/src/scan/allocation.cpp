// The stored form of an allocation observation and the moved-allocation rule.
#include "scan/allocation.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "MVEngine/EnumText.h"
#include "common/checked_arithmetic.h"

namespace mvengine::allocation {

namespace {

// Converts a frozen observation to and from its versioned JSON form, and folds per-item outcomes
// into one allocation figure. Writer and reader share the name tables and the version text, so a
// spelling changed here changes both directions at once. Reading goes from the outside in: `read`
// checks the wrapper, then hands the inner value to `validated_measurement`, and the first refusal
// is returned as its text. `combined` and `aggregate` work on observations in memory and filter
// them through `usable_measurement`, which repeats the contribution check because such values need
// not have come from the reader. Sums use checked addition and give up instead of wrapping.
constexpr enum_text::Table<CountingConvention, 2> conventionNames = {{
    {CountingConvention::FilesAndLinks, "FilesAndLinks"},
    {CountingConvention::AllEntries, "AllEntries"},
}};
static_assert(enum_text::in_declaration_order(conventionNames));

constexpr enum_text::Table<ObservationEstimate, 2> estimateNames = {{
    {ObservationEstimate::ApfsSharedExtents, "ApfsSharedExtents"},
    {ObservationEstimate::VolumeCapabilityUnavailable, "VolumeCapabilityUnavailable"},
}};
static_assert(enum_text::in_declaration_order(estimateNames));

// These strings are what stored observations contain. Renaming one makes `read` refuse values
// written under the old spelling, even though the enumerator itself is unchanged.
constexpr enum_text::Table<ObservationFailure, 5> failureNames = {{
    {ObservationFailure::MetadataOrIdentity, "MetadataOrIdentity"},
    {ObservationFailure::EntryLimit, "EntryLimit"},
    {ObservationFailure::DepthLimit, "DepthLimit"},
    {ObservationFailure::IdentityLimit, "IdentityLimit"},
    {ObservationFailure::Overflow, "Overflow"},
}};
static_assert(enum_text::in_declaration_order(failureNames));

// Kept as text and compared as text, so a stored number 1 is refused just like an unknown version.
constexpr std::string_view storedVersion = "1";

using Json = nlohmann::json;
using Refusal = std::unexpected<std::string>;

// Every key of `value` is one of `allowed`.
template <std::size_t N>
std::optional<std::string> unknown_key(const Json& value, const std::array<std::string_view, N>& allowed) {
    // Returns the text for the first key that is not allowed, in the sorted order of the library's
    // default object type. Missing keys go unnoticed here; the callers find those through
    // `member`.
    for (const auto& [key, member] : value.items()) {
        bool known = false;
        for (std::string_view name : allowed) known = known || key == name;
        if (!known) return "unknown key " + key;
    }
    return std::nullopt;
}

// Gives a null pointer for an absent key, which `named` and `unsigned64` accept directly, so a
// missing value and one of the wrong type take the same path. The pointer refers into `object` and
// must not outlive it.
const Json* member(const Json& object, std::string_view key) {
    auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

template <class E, std::size_t N>
std::optional<E> named(const Json* value, const enum_text::Table<E, N>& table) {
    // The type test has to come first because `get_ref` throws when the value is not a string.
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return enum_text::from_name(table, value->get_ref<const std::string&>());
}

std::optional<std::uint64_t> unsigned64(const Json* value) {
    // The library tags numbers by kind: parsed text such as -1, 1.0 or an integer above 64 bits is
    // not unsigned and gives nothing. A value built in code from a signed int is refused too, even
    // when it is positive.
    if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
    return value->get<std::uint64_t>();
}

}  // namespace

// `ordered_json` keeps insertion order, so the order of the assignments below is the order of the
// stored keys. Nothing is validated on the way out: a contribution above the subtree figure would
// be written as it is and then refused on reading.
nlohmann::ordered_json to_json(const FrozenObservation& observation) {
    nlohmann::ordered_json measurement = nlohmann::ordered_json::object();
    if (const auto* complete = std::get_if<ObservationComplete>(&observation.measurement)) {
        measurement["state"] = "Complete";
        measurement["subtree_allocated_bytes"] = complete->subtree_allocated_bytes;
        measurement["operation_contribution_bytes"] = complete->operation_contribution_bytes;
        nlohmann::ordered_json reasons = nlohmann::ordered_json::array();
        for (ObservationEstimate reason : complete->estimate_reasons) {
            reasons.push_back(std::string(enum_text::name_of(estimateNames, reason)));
        }
        measurement["estimate_reasons"] = std::move(reasons);
    } else {
        // The variant has just two alternatives, so whatever is not complete must be this one.
        const auto& unavailable = std::get<ObservationUnavailable>(observation.measurement);
        measurement["state"] = "Unavailable";
        measurement["reason"] = std::string(enum_text::name_of(failureNames, unavailable.reason));
    }
    nlohmann::ordered_json stored = nlohmann::ordered_json::object();
    stored["version"] = std::string(storedVersion);
    stored["convention"] = std::string(enum_text::name_of(conventionNames, observation.convention));
    stored["measurement"] = std::move(measurement);
    return stored;
}

// The state is read before anything else because it decides which keys are allowed. A "reason"
// next to "Complete" is therefore refused as an unknown key, not ignored.
std::expected<ObservationValue, std::string> validated_measurement(const Json& value) {
    if (!value.is_object()) return Refusal("measurement is not an object");
    const Json* state = member(value, "state");
    if (state == nullptr || !state->is_string()) return Refusal("missing state");
    const std::string& stateName = state->get_ref<const std::string&>();
    if (stateName == "Complete") {
        static constexpr std::array<std::string_view, 4> keys = {
            "state", "subtree_allocated_bytes", "operation_contribution_bytes", "estimate_reasons"};
        if (auto unknown = unknown_key(value, keys)) return Refusal(*unknown);
        auto subtree = unsigned64(member(value, "subtree_allocated_bytes"));
        auto contribution = unsigned64(member(value, "operation_contribution_bytes"));
        const Json* reasons = member(value, "estimate_reasons");
        // The optionals are tested for presence, not for value, so zero bytes are accepted. An
        // empty reasons array is accepted as well, while a missing one is not.
        if (!subtree || !contribution || reasons == nullptr || !reasons->is_array()) {
            return Refusal("incomplete measurement");
        }
        ObservationComplete complete{.subtree_allocated_bytes = *subtree,
                                     .operation_contribution_bytes = *contribution,
                                     .estimate_reasons = {}};
        for (const Json& reason : *reasons) {
            auto estimate = named(&reason, estimateNames);
            if (!estimate) return Refusal("unknown estimate reason");
            complete.estimate_reasons.push_back(*estimate);
        }
        // Equal figures pass: 4096 of 4096 is accepted, 4097 of 4096 is refused.
        if (complete.operation_contribution_bytes > complete.subtree_allocated_bytes) {
            return Refusal("contribution exceeds subtree allocation");
        }
        return complete;
    }
    if (stateName == "Unavailable") {
        static constexpr std::array<std::string_view, 2> keys = {"state", "reason"};
        if (auto unknown = unknown_key(value, keys)) return Refusal(*unknown);
        auto reason = named(member(value, "reason"), failureNames);
        if (!reason) return Refusal("missing or unknown reason");
        return ObservationUnavailable{*reason};
    }
    return Refusal("unknown state");
}

std::expected<FrozenObservation, std::string> read(const Json& value) {
    if (!value.is_object()) return Refusal("observation is not an object");
    static constexpr std::array<std::string_view, 3> keys = {"version", "convention", "measurement"};
    // Runs before the version check, so a value with both a foreign version and an extra key is
    // refused for the key.
    if (auto unknown = unknown_key(value, keys)) return Refusal(*unknown);
    const Json* version = member(value, "version");
    if (version == nullptr || !version->is_string() || version->get_ref<const std::string&>() != storedVersion) {
        return Refusal("missing or unknown version");
    }
    auto convention = named(member(value, "convention"), conventionNames);
    if (!convention) return Refusal("missing or unknown convention");
    const Json* measurement = member(value, "measurement");
    if (measurement == nullptr) return Refusal("missing measurement");
    auto checked = validated_measurement(*measurement);
    if (!checked) return Refusal(checked.error());
    return FrozenObservation{*convention, std::move(*checked)};
}

// The result points into `observation` and owns nothing, so it is good only as long as that object
// lives and stays unchanged. A null argument gives null, which lets callers pass an item's
// optional observation straight in.
const ObservationComplete* usable_measurement(const FrozenObservation* observation) noexcept {
    if (observation == nullptr) return nullptr;
    const auto* complete = std::get_if<ObservationComplete>(&observation->measurement);
    if (complete == nullptr || complete->operation_contribution_bytes > complete->subtree_allocated_bytes) {
        return nullptr;
    }
    return complete;
}

// Contributions add up while subtrees take the maximum. Names with contribution 100 of subtree 100
// and contribution 20 of subtree 120 combine to contribution 120 of subtree 120.
std::optional<FrozenObservation> combined(std::span<const FrozenObservation* const> names) {
    if (names.empty()) return std::nullopt;
    // A lone observation is copied whole, so an unavailable one keeps its failure reason. With
    // several names, a single unavailable one makes the result empty.
    if (names.size() == 1) {
        if (names.front() == nullptr) return std::nullopt;
        return *names.front();
    }
    ObservationComplete sum;
    for (const FrozenObservation* name : names) {
        const ObservationComplete* complete = usable_measurement(name);
        if (complete == nullptr) return std::nullopt;
        const std::optional<std::uint64_t> added =
            checked::add(sum.operation_contribution_bytes, complete->operation_contribution_bytes);
        if (!added) return std::nullopt;
        sum.operation_contribution_bytes = *added;
        sum.subtree_allocated_bytes = std::max(sum.subtree_allocated_bytes, complete->subtree_allocated_bytes);
        for (const ObservationEstimate reason : complete->estimate_reasons) {
            // Keeps each reason once, in the order first seen.
            if (std::find(sum.estimate_reasons.begin(), sum.estimate_reasons.end(), reason) ==
                sum.estimate_reasons.end())
                sum.estimate_reasons.push_back(reason);
        }
    }
    // The loop has already turned away null entries, so the front is valid here. The convention is
    // taken from the first name and not compared with the others.
    return FrozenObservation{.convention = names.front()->convention, .measurement = std::move(sum)};
}

// All or nothing: one item without a usable figure makes the whole operation unavailable, whatever
// was added before it. No items at all give a measured zero.
AllocationAmount aggregate(std::span<const AggregateItem> items) {
    std::uint64_t total = 0;
    bool estimated = false;
    // Adds `bytes` to the total; false when the sum no longer fits.
    auto add = [&](std::uint64_t bytes) {
        auto sum = checked::add(total, bytes);
        if (!sum) return false;
        total = *sum;
        return true;
    };
    // The planned bytes stand in for a figure that was never observed.
    auto fall_back = [&](const AggregateItem& item) {
        estimated = true;
        // Absent and zero planned bytes are treated alike, as no figure to stand in, and make the
        // operation unavailable. The test also guards the dereference, which is reached only when
        // a value is present.
        return item.planned_bytes.value_or(0) != 0 && add(*item.planned_bytes);
    };
    for (const AggregateItem& item : items) {
        if (item.outcome == nullptr) return AllocationAmountUnavailable{};
        const ItemOutcome& outcome = *item.outcome;
        // An outcome that none of the branches below names keeps this default: it adds nothing and
        // leaves the total valid.
        bool counted = true;
        if (std::holds_alternative<ItemOutcomeTrashed>(outcome)) {
            if (const ObservationComplete* complete = usable_measurement(item.observation)) {
                counted = add(complete->operation_contribution_bytes);
                if (!complete->estimate_reasons.empty()) estimated = true;
            } else {
                counted = fall_back(item);
            }
        } else if (std::holds_alternative<ItemOutcomeChangedDuringClean>(outcome) ||
                   std::holds_alternative<ItemOutcomeDeleted>(outcome)) {
            // These outcomes use the planned bytes even when the item carries an observation.
            counted = fall_back(item);
        } else if (std::holds_alternative<ItemOutcomeTimedOut>(outcome)) {
            counted = false;
        } else if (const auto* failed = std::get_if<ItemOutcomeDeleteFailed>(&outcome)) {
            // A failed delete that was not partial adds nothing and the total stays good. After a
            // partial one the amount is unknown, so the operation has no figure.
            counted = !failed->partial;
        }
        if (!counted) return AllocationAmountUnavailable{};
    }
    // One estimated item marks the whole total: 4096 measured plus 1000 planned is reported as an
    // estimated 5096.
    if (estimated) return AllocationAmountEstimated{total};
    return AllocationAmountMeasured{total};
}

}  // namespace mvengine::allocation
