// What a scan session offered for cleanup plans: the regular files of its
// latest listing of candidates, and the latest generation of path-free
// selection ids that each selecting section (large and old files,
// duplicates) issued. A plan accepts only ids found here; a new listing or a
// new generation of a source replaces the previous one, whose ids are
// unknown from then on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "MVEngine/CleanupPlans.h"
#include "cleanup/plan.h"
#include "common/poisonable_mutex.h"
#include "scan/derived_scope.h"

namespace mvengine::cleanup {

// What stands in a selected file's rule id when its plan is built.
inline constexpr std::string_view largeOldSelectionKey = "selected.large_old";
inline constexpr std::string_view duplicatesSelectionKey = "selected.duplicates";
// A selection id: 32 hexadecimal digits.
inline constexpr std::size_t selectionIdLength = 32;

// A regular file that a listing of candidates offered, as it was then.
struct CleanupFile {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::uint64_t size = 0;
    std::uint64_t allocatedBytes = 0;

    bool operator==(const CleanupFile&) const = default;
};

// A copy's place among duplicates: its group and every name of the file.
struct DuplicateMembership {
    std::string groupId;
    std::vector<std::string> names;

    bool operator==(const DuplicateMembership&) const = default;
};

// A file a section offered under a path-free selection id.
struct SelectedFile {
    SelectionSource source{};
    std::string path;
    std::optional<DuplicateMembership> duplicate;
    plan::FileIdentity identity;
    std::uint64_t allocatedBytes = 0;

    bool operator==(const SelectedFile&) const = default;
};

// The selection ids one search of a section issued, with their memory
// charged to that search's scope budget until the generation is dropped.
struct OfferedGeneration {
    std::unordered_map<std::string, SelectedFile> files;
    derived_scope::RetainedBytesLease reservation;
};

// What a session offered for plans: the files of its latest candidate
// listing and the latest generation of each selecting section.
struct OfferedSelections {
    PoisonableMutex mutex;
    // Guarded by mutex.
    std::unordered_map<std::string, CleanupFile> files;
    std::optional<OfferedGeneration> largeOld;
    std::optional<OfferedGeneration> duplicates;

    std::optional<OfferedGeneration>& generation(SelectionSource source) noexcept;
    const std::optional<OfferedGeneration>& generation(SelectionSource source) const noexcept;
};

// A generation built and charged but not yet published.
class PreparedOfferedCommit {
public:
    // Charges the generation's memory to `budget` (`ResourceLimit` past its
    // retained-bytes limit) and checks the ids: each 32 hexadecimal digits,
    // and a repeated id describing the same file (`InvalidQuery` otherwise;
    // the repeat is ignored).
    static EngineResult<PreparedOfferedCommit> prepare(SelectionSource source,
                                                       std::vector<std::pair<std::string, SelectedFile>> files,
                                                       const derived_scope::BudgetRef& budget);

    // `InvalidQuery` when the commit was used already or shares an id with
    // the current generation of its source. The caller holds the lock.
    EngineResult<void> preflight(const OfferedSelections& offered) const;

    // Makes the commit its source's generation, dropping the previous one.
    // The caller holds the lock and ran the preflight.
    void publish(OfferedSelections& offered);

    SelectionSource source() const noexcept { return source_; }

private:
    PreparedOfferedCommit() = default;

    SelectionSource source_{};
    std::optional<std::unordered_map<std::string, SelectedFile>> files_;
    derived_scope::RetainedBytesLease reservation_;
};

// Prepares and publishes a generation in one step; the offered-selections
// lock is only tried (`Busy`).
EngineResult<void> remember_offered(OfferedSelections& offered, SelectionSource source,
                                    std::vector<std::pair<std::string, SelectedFile>> files,
                                    const derived_scope::BudgetRef& budget);

}  // namespace mvengine::cleanup
