// The stored allocation observation of a moved item: what the item occupied
// at its Trash destination, measured once right after the move and frozen
// into a small versioned JSON value that the operation journal keeps in the
// item's outcome record. Results and History read it back to tell how much
// allocation an operation moved without measuring again.
//
// This module owns the stored form (writer and validating reader) and
// `aggregate`, the rule that turns an operation's per-item outcomes and
// observations into its moved allocation. The reader is the only way a
// stored observation is read: a value it refuses makes the enclosing journal
// record unreadable.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "MVEngine/CleanupPlans.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvengine::allocation {

// Which entries count toward an allocation: every entry that is not a
// directory (the cleanup executor), or every entry including directories
// (the uninstall executor).
enum class CountingConvention : std::uint8_t { FilesAndLinks, AllEntries };

// Why a measured figure is still an estimate.
enum class ObservationEstimate : std::uint8_t { ApfsSharedExtents, VolumeCapabilityUnavailable };

// Why no figure was measured.
enum class ObservationFailure : std::uint8_t {
    MetadataOrIdentity,
    EntryLimit,
    DepthLimit,
    IdentityLimit,
    Overflow,
};

// A measurement of the moved subtree. A valid one never claims a
// contribution above its subtree allocation.
struct ObservationComplete {
    std::uint64_t subtree_allocated_bytes = 0;
    std::uint64_t operation_contribution_bytes = 0;
    std::vector<ObservationEstimate> estimate_reasons;

    bool operator==(const ObservationComplete&) const = default;
};

struct ObservationUnavailable {
    ObservationFailure reason = ObservationFailure::MetadataOrIdentity;

    bool operator==(const ObservationUnavailable&) const = default;
};

using ObservationValue = std::variant<ObservationComplete, ObservationUnavailable>;

// The stored, versioned observation (version "1" is the only one).
struct FrozenObservation {
    CountingConvention convention = CountingConvention::FilesAndLinks;
    ObservationValue measurement = ObservationUnavailable{};

    bool operator==(const FrozenObservation&) const = default;
};

// The stored form, keys in their fixed order.
nlohmann::ordered_json to_json(const FrozenObservation& observation);

// Reads a stored observation: keys in any order, no key missing, none
// unknown, every text one of its enumeration's, every number an unsigned
// 64-bit integer. Repeated keys are the caller's parser's to refuse, since a
// parsed value no longer shows them. The error text says what was wrong.
std::expected<FrozenObservation, std::string> read(const nlohmann::json& value);

// Reads the "measurement" value; a complete measurement whose contribution
// exceeds its subtree allocation is refused with "contribution exceeds
// subtree allocation".
std::expected<ObservationValue, std::string> validated_measurement(const nlohmann::json& value);

// The complete measurement of an observation when it is one and consistent
// (contribution at most the subtree allocation); else nothing.
const ObservationComplete* usable_measurement(const FrozenObservation* observation) noexcept;

// The observation of one object that moved under several names, from the
// observation of each name in the order they moved: the first name counted
// the object, each other name what the earlier ones had not counted, so
// their contributions add up; the subtree is the largest one seen, and every
// estimate reason of any name stays. Nothing unless every name was measured.
// A single name's observation is its own.
std::optional<FrozenObservation> combined(std::span<const FrozenObservation* const> names);

// One item of an operation as `aggregate` reads it.
struct AggregateItem {
    std::optional<std::uint64_t> planned_bytes;
    const ItemOutcome* outcome = nullptr;              // none recorded
    const FrozenObservation* observation = nullptr;  // none stored
};

// The operation's moved allocation: the sum of the trashed items'
// contributions, falling back to planned bytes (as an estimate) where no
// usable observation exists, and unavailable where no safe figure exists.
// Never a sum of subtree sizes.
AllocationAmount aggregate(std::span<const AggregateItem> items);

}  // namespace mvengine::allocation
