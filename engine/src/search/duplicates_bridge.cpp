// The duplicates section; see duplicates_bridge.h.
#include "search/duplicates_bridge.h"

#include <algorithm>
#include <array>

#include "common/checked_arithmetic.h"
#include "common/utf8.h"

namespace mvengine::duplicates_bridge {

namespace {

// Shifting the value, rather than copying its memory, fixes the byte order whatever the machine's
// own: 0x0102 appends 02, 01 and then six zero bytes.
void append_little_endian(std::string& bytes, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

// Both numbers take a fixed eight bytes, so a 32-digit group id makes a 48-byte input that needs
// no separators. Changed content changes the group id and with it the ids of the copies, even
// where device and inode stay the same.
std::string copy_id(std::string_view groupId, std::uint64_t device, std::uint64_t inode) {
    std::string bytes(groupId);
    append_little_endian(bytes, device);
    append_little_endian(bytes, inode);
    return blake3_hash::hex_digest(bytes).substr(0, cleanup::selectionIdLength);
}

EngineResult<Outcome> run(std::span<const std::string> roots, std::span<const scan_scope::Exclusion> exclusions,
                          std::string_view home, std::uint64_t minBytes, std::uint32_t maxGroups,
                          std::atomic<bool>& stop, const duplicates::CloneIds& cloneIds,
                          duplicates::Observer& observer) {
    duplicates::Config config;
    config.min_size = minBytes;
    // The lambda copies the span, not the exclusions behind it, so their storage must outlive the
    // search. An empty list excludes nothing.
    const duplicates::Excluded excluded = [exclusions](std::string_view path) {
        return std::any_of(exclusions.begin(), exclusions.end(),
                           [&](const scan_scope::Exclusion& exclusion) { return exclusion.matches(path); });
    };
    auto found = duplicates::find_excluding(roots, home, config, excluded, stop, cloneIds, observer);
    if (!found) return std::unexpected(EngineError::Cancelled);
    duplicates::Report& report = *found;

    Outcome outcome;
    DuplicatesResult& result = outcome.result;
    // Summed before the list is cut, so the total also covers the groups left out of the answer.
    // The sum saturates instead of wrapping.
    for (const duplicates::Group& group : report.groups) {
        result.redundantAllocatedBytes =
            checked::saturating_add(result.redundantAllocatedBytes, group.redundant_allocated_bytes);
    }
    // A limit of 0 is raised to 1 and one of 5000 lowered to 1000, then held to the groups that
    // exist. With 3 groups and a limit of 0, one is returned and two are counted as omitted; with
    // no groups, both numbers are 0.
    const std::size_t kept =
        std::min<std::size_t>(std::clamp<std::uint32_t>(maxGroups, 1, maxReturnedGroups), report.groups.size());
    result.matchedGroups = report.groups.size();
    result.omittedGroups = report.groups.size() - kept;

    result.groups.reserve(kept);
    for (std::size_t index = 0; index < kept; ++index) {
        duplicates::Group& group = report.groups[index];
        DuplicateSet set{.id = group.id,
                         .allocatedBytes = group.allocated_bytes,
                         .copies = {},
                         .redundantAllocatedBytes = group.redundant_allocated_bytes};
        set.copies.reserve(group.copies.size());
        for (duplicates::FileCopy& copy : group.copies) {
            // Computed once for two uses: the row takes a copy and the offer below takes the
            // string itself, so a row's id finds its offer.
            std::string id = copy_id(group.id, copy.identity.device, copy.identity.inode);
            DuplicateCopyRow row{.id = id,
                                 .displayPaths = {},
                                 .allocatedBytes = copy.allocated,
                                 .linkCount = copy.link_count,
                                 .hasLinksOutsideScan = copy.has_links_outside_scan,
                                 .sharesDataWithKept = copy.shares_data_with_kept,
                                 .isKept = copy.kept,
                                 .mtimeSecs = copy.identity.mtime_secs};
            row.displayPaths.reserve(copy.names.size());
            // Decoding goes into new strings for display; the original bytes stay in `copy.names`
            // for the offer below.
            for (const std::string& name : copy.names) row.displayPaths.push_back(utf8::decode_lossy(name));
            set.copies.push_back(std::move(row));
            // Members are initialised in the order written, so `path` copies the first name before
            // `duplicate` moves the list away. The display paths had to be made earlier for the
            // same reason, and a copy must have at least one name.
            cleanup::SelectedFile offered{
                .source = SelectionSource::Duplicates,
                .path = copy.names.front(),
                .duplicate = cleanup::DuplicateMembership{.groupId = group.id, .names = std::move(copy.names)},
                .identity = plan::FileIdentity{.device = copy.identity.device,
                                               .inode = copy.identity.inode,
                                               .mtimeSeconds = copy.identity.mtime_secs,
                                               .mtimeNanoseconds = copy.identity.mtime_nanos,
                                               .size = copy.identity.size},
                .allocatedBytes = copy.allocated};
            outcome.offered.emplace_back(std::move(id), std::move(offered));
        }
        result.groups.push_back(std::move(set));
    }

    result.proof = std::string(blake3FullFileProof);
    result.examined = report.examined;
    result.skippedProtected = report.skipped_protected;
    result.unreadableRoots = report.unreadable_roots;
    result.unreadable = report.unreadable;
    result.changedDuringScan = report.changed_during_scan;
    result.omittedOverCap = report.omitted_over_cap;
    result.bytesRead = report.bytes_read;
    result.complete = report.complete;
    result.preselected = false;
    return outcome;
}

// There is no stop flag here: the search is interrupted through the check held by the publication,
// which is moved in and comes back inside the result on success.
EngineResult<duplicates::ScopedReport> find_all_with_publication_provisional(
    duplicates::ScopePublication publication, std::uint64_t minBytes, const duplicates::CloneIds& cloneIds) {
    duplicates::Config config;
    config.min_size = minBytes;
    duplicates::NoObserver observer;
    return duplicates::find_with_publication(std::move(publication), config, cloneIds, observer);
}

}  // namespace mvengine::duplicates_bridge
