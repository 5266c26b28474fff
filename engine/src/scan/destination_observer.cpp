// The destination observer of moved items.
#include "scan/destination_observer.h"

#include <expected>
#include <limits>
#include <optional>

#include "common/checked_arithmetic.h"
#include "platform/directory.h"
#include "platform/opens.h"
#include "platform/volume.h"

namespace mvengine::allocation {

namespace {

// From this many 512-byte blocks on, a block count is not trusted.
constexpr std::int64_t blockCountLimit = std::int64_t{1} << 55;

using Failure = ObservationFailure;

// Fails only when the block count is at or above the limit, since 2^55 blocks times 512 bytes is
// 2^64, one more than 64 bits hold. A zero or negative count gives 0 bytes; 8 blocks give 4096.
std::expected<Fingerprint, Failure> fingerprint_of(const platform::Stat& status) {
    if (status.blocks >= blockCountLimit) return std::unexpected(Failure::Overflow);
    return Fingerprint{.device = status.device,
                       .inode = status.inode,
                       .birth_seconds = status.creation_seconds,
                       .birth_nanoseconds = status.creation_nanoseconds,
                       .modification_seconds = status.mtime_seconds,
                       .modification_nanoseconds = status.mtime_nanoseconds,
                       .change_seconds = status.change_seconds,
                       .change_nanoseconds = status.change_nanoseconds,
                       .size = status.size,
                       .allocated_bytes = status.blocks <= 0 ? 0 : static_cast<std::uint64_t>(status.blocks) * 512,
                       .is_directory = status.is_directory()};
}

// The entry `name` in `dirfd`, read again: it must still give `expected`.
std::optional<Failure> unchanged(int dirfd, std::string_view name, const Fingerprint& expected) {
    // The whole fingerprint is compared, times and size included, so an entry replaced under the
    // same name and one altered in place are both caught.
    auto again = platform::metadata_at(dirfd, name);
    if (!again) return Failure::MetadataOrIdentity;
    auto fingerprint = fingerprint_of(*again);
    if (!fingerprint) return fingerprint.error();
    if (*fingerprint != expected) return Failure::MetadataOrIdentity;
    return std::nullopt;
}

}  // namespace

std::size_t DestinationObserver::IdentityHash::operator()(const IdentityKey& key) const noexcept {
    // The multiplication spreads neighbouring inode numbers over the 64 bits before the device is
    // mixed in. Key equality still compares both fields, so a collision costs time and never
    // merges two files.
    return std::hash<std::uint64_t>{}(key.inode * 0x9E3779B97F4A7C15ull ^ key.device);
}

// One item's subtree walk: the entries met so far and their fingerprints.
struct DestinationObserver::Walk {
    const ObserverLimits& limits;
    std::uint64_t entries = 0;
    std::uint64_t device = 0;  // of the entries in `local`
    // Kept apart from `operation_` until the item has been measured completely, so a failed walk
    // is simply dropped.
    IdentityMap local;

    // Visits an entry before its children and reads it again after them. The recursion runs
    // through `visit_children`, and the first failure at any level ends the whole walk.
    std::optional<Failure> visit(int parentFd, std::string_view name, const platform::Stat& status,
                                 std::uint64_t depth) {
        // Tested before counting, so a limit of 3 admits three entries and fails on the fourth,
        // and a limit of 0 refuses even the item itself.
        if (entries == std::numeric_limits<std::uint64_t>::max() || entries >= limits.entry_limit) {
            return Failure::EntryLimit;
        }
        ++entries;
        // The item itself has depth 0, so a limit of 64 still admits entries 64 levels below it.
        // This also bounds the recursion, in which each level keeps one directory open.
        if (depth > limits.depth_limit) return Failure::DepthLimit;
        auto fingerprint = fingerprint_of(status);
        if (!fingerprint) return fingerprint.error();
        if (status.is_dataless()) return Failure::MetadataOrIdentity;
        // The subtree may not cross onto another device.
        if (!local.empty() && status.device != device) return Failure::MetadataOrIdentity;
        // The first entry sets the device; for later ones this stores the value just compared.
        device = status.device;
        // A second name of the same file finds the identity already present, so its bytes are held
        // once, although each name counts towards the entry limit. Differing fingerprints mean the
        // file changed between the two meetings.
        const auto [found, inserted] = local.try_emplace(IdentityKey{status.device, status.inode}, *fingerprint);
        if (!inserted && found->second != *fingerprint) return Failure::MetadataOrIdentity;

        // Only the first meeting of a directory descends into it, so none is listed twice.
        if (status.is_directory() && inserted) {
            if (auto failure = visit_children(parentFd, name, status, *fingerprint, depth)) return failure;
        }
        return unchanged(parentFd, name, *fingerprint);
    }

    std::optional<Failure> visit_children(int parentFd, std::string_view name, const platform::Stat& status,
                                          const Fingerprint& fingerprint, std::uint64_t depth) {
        auto fd = platform::open_examined_directory_at(parentFd, name, status);
        if (!fd) return Failure::MetadataOrIdentity;
        auto directory = platform::Directory::create(std::move(*fd));
        if (!directory) return Failure::MetadataOrIdentity;
        // Belongs to this level of the recursion: the `name` passed down views this entry, which
        // must stay untouched until the child's subtree has been visited and read again.
        platform::DirectoryEntry entry;
        for (;;) {
            // An error, a false value for the end of the listing and a true value for a filled
            // entry are three separate outcomes; a listing that breaks off must not pass for a
            // complete one.
            auto next = directory->next_entry_into(entry);
            if (!next) return Failure::MetadataOrIdentity;
            if (!*next) break;
            // The listing may deliver the status along with the name; only when it does not is the
            // entry queried separately.
            std::optional<platform::Stat> child = entry.status;
            if (!child) {
                auto queried = platform::metadata_at(directory->fd(), entry.name);
                if (!queried) return Failure::MetadataOrIdentity;
                child = *queried;
            }
            if (auto failure = visit(directory->fd(), entry.name, *child, depth + 1)) return failure;
        }
        // Read through the open descriptor, so it concerns the very directory that was listed;
        // entries added or removed meanwhile show in its times. Whether the name still leads to it
        // is checked afterwards in `visit`.
        auto after = platform::metadata(directory->fd());
        if (!after) return Failure::MetadataOrIdentity;
        auto afterFingerprint = fingerprint_of(*after);
        if (!afterFingerprint) return afterFingerprint.error();
        if (*afterFingerprint != fingerprint) return Failure::MetadataOrIdentity;
        return std::nullopt;
    }
};

FrozenObservation DestinationObserver::observe(std::string_view destination, std::uint64_t device,
                                               std::uint64_t inode, CountingConvention convention) {
    const FrozenObservation refused{.convention = convention,
                                    .measurement = ObservationUnavailable{Failure::MetadataOrIdentity}};
    if (!platform::strict_path(destination) || destination == "/") return refused;
    const auto [parentPath, name] = platform::parent_and_name(destination);
    auto parent = platform::open_directory(parentPath);
    if (!parent) return refused;
    return observe_at(parent->get(), name, device, inode, convention);
}

FrozenObservation DestinationObserver::observe_at(int parentFd, std::string_view name, std::uint64_t device,
                                                  std::uint64_t inode, CountingConvention convention) {
    return FrozenObservation{.convention = convention,
                             .measurement = measure(parentFd, name, device, inode, convention)};
}

// Everything is computed from the walk's own map, and `operation_` is only read until the last
// step.
ObservationValue DestinationObserver::measure(int parentFd, std::string_view name, std::uint64_t device,
                                              std::uint64_t inode, CountingConvention convention) {
    const auto failed = [](Failure reason) { return ObservationValue(ObservationUnavailable{reason}); };
    auto status = platform::metadata_at(parentFd, name);
    if (!status) return failed(Failure::MetadataOrIdentity);
    auto fingerprint = fingerprint_of(*status);
    if (!fingerprint) return failed(fingerprint.error());
    if (status->device != device || status->inode != inode || status->is_dataless()) {
        return failed(Failure::MetadataOrIdentity);
    }

    Walk walk{.limits = limits_, .entries = 0, .device = 0, .local = {}};
    if (auto failure = walk.visit(parentFd, name, *status, 0)) return failed(*failure);
    if (auto failure = unchanged(parentFd, name, *fingerprint)) return failed(*failure);

    // Only new identities count towards the limit: with 10 remembered and a subtree of 5, of which
    // 2 are known, the total is 13, not 15.
    std::uint64_t added = 0;
    for (const auto& [key, entry] : walk.local) {
        if (!operation_.contains(key)) ++added;
    }
    auto total = checked::add(added, operation_.size());
    if (!total || *total > limits_.identity_limit) return failed(Failure::IdentityLimit);

    std::uint64_t subtree = 0;
    std::uint64_t contribution = 0;
    for (const auto& [key, entry] : walk.local) {
        // Under `FilesAndLinks` a directory weighs nothing, but its identity is still remembered
        // and counted against the limit.
        const std::uint64_t weight =
            convention == CountingConvention::FilesAndLinks && entry.is_directory ? 0 : entry.allocated_bytes;
        auto subtreeSum = checked::add(subtree, weight);
        if (!subtreeSum) return failed(Failure::Overflow);
        subtree = *subtreeSum;
        // A 4096-byte file already met through an earlier item adds 4096 to this subtree and 0 to
        // the contribution.
        if (auto known = operation_.find(key); known != operation_.end()) {
            // Met by an earlier item: it counts here, but the operation has
            // it already.
            if (known->second != entry) return failed(Failure::MetadataOrIdentity);
            continue;
        }
        auto contributionSum = checked::add(contribution, weight);
        if (!contributionSum) return failed(Failure::Overflow);
        contribution = *contributionSum;
    }

    auto parentStatus = platform::metadata(parentFd);
    if (!parentStatus) return failed(Failure::MetadataOrIdentity);
    std::vector<ObservationEstimate> reasons;
    // `estimate_for` requires a folder on the item's own device, so it is not asked otherwise.
    if (parentStatus->device != device) {
        reasons.push_back(ObservationEstimate::VolumeCapabilityUnavailable);
    } else {
        reasons = estimate_for(parentFd, parentStatus->mount_id);
    }

    // Every failure has returned by now. Identities already present keep their stored fingerprint,
    // which was found equal above.
    operation_.insert(walk.local.begin(), walk.local.end());
    return ObservationComplete{.subtree_allocated_bytes = subtree,
                               .operation_contribution_bytes = contribution,
                               .estimate_reasons = std::move(reasons)};
}

std::vector<ObservationEstimate> DestinationObserver::estimate_for(int parentFd, std::uint64_t mountId) {
    // Stays empty when the query fails. That outcome is not stored, so the next item on the mount
    // asks again.
    std::optional<bool> sharing;
    // A mount id of 0 is neither looked up nor stored, so unrelated folders reporting 0 cannot
    // share one answer.
    if (auto known = sharing_by_mount_.find(mountId); mountId != 0 && known != sharing_by_mount_.end()) {
        sharing = known->second;
    } else if (auto queried = platform::volume_is_apfs_fd(parentFd)) {
        sharing = *queried;
        if (mountId != 0) sharing_by_mount_.emplace(mountId, *queried);
    }
    if (!sharing) return {ObservationEstimate::VolumeCapabilityUnavailable};
    if (*sharing) return {ObservationEstimate::ApfsSharedExtents};
    return {};
}

}  // namespace mvengine::allocation
