// The scoped duplicate search and its publication; see duplicates_scoped.h.
#include "search/duplicates_scoped.h"

#include <algorithm>
#include <compare>
#include <map>
#include <utility>

#include "common/checked_arithmetic.h"
#include "platform/durable_files.h"
#include "scan/derived_scope_folders.h"

namespace mvengine::duplicates {

namespace {

using derived_scope::BudgetRef;
using derived_scope::Check;
using derived_scope::ScopedEntry;
using derived_scope::ScopedKind;
using derived_scope::ScopedPath;

// Charged once per group on top of the path lengths; it matches the 32 digits of a group id.
constexpr std::uint64_t groupIdOutputBytes = 32;
// A smaller configured chunk is raised to this, so a chunk of 1 does not turn the whole-content
// pass into one read per byte.
constexpr std::uint64_t minimumChunk = 4096;
// A duplicate candidate kept from the walk: its entry and, for the first
// name of an inode, the node of the table that holds the names (the map's
// links and colour, key and vector).
constexpr std::uint64_t candidateFootprint =
    sizeof(ScopedEntry) + 4 * sizeof(void*) + 2 * sizeof(std::uint64_t) + sizeof(std::vector<ScopedEntry>);

std::unexpected<EngineError> fail(EngineError error) {
    return std::unexpected(error);
}

EngineResult<void> consult(const Check& check) {
    return derived_scope::run_checks(check, nullptr);
}

// Protected or uncertain now: the file may no longer be offered.
EngineResult<void> still_allowed(const scoped_protection::ScopedProtection& protection, const ScopedEntry& entry) {
    auto verdict = protection.classify(entry);
    if (!verdict) return fail(verdict.error());
    // The walk turns away files judged protected or undecided, so such a verdict here means the
    // judgement has changed since, and the scan no longer holds.
    if (!std::holds_alternative<protect::PolicyAllowed>(*verdict)) return fail(EngineError::StaleScan);
    return {};
}

// The positions of `items` ordered by the folder of each one's path.
template <typename Item, typename PathOf>
std::vector<std::size_t> folder_order(std::span<const Item> items, PathOf path_of) {
    // The folder keys are views into the items' paths, which must stay alive until the sort is
    // done. The index breaks ties, so items of one folder keep their order: folders /b, /a, /b
    // give the positions 1, 0, 2.
    std::vector<std::pair<std::string_view, std::size_t>> keyed;
    keyed.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        keyed.emplace_back(platform::parent_and_name(path_of(items[index])).first, index);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order;
    order.reserve(keyed.size());
    for (const auto& [folder, index] : keyed) order.push_back(index);
    return order;
}

// Every entry still allowed, judged folder by folder: the protection
// re-resolves the whole home whenever the folder of the entry it judges
// changes, and the copies of one group lie in different folders, so judging
// them in the order of their groups would re-resolve the home for nearly
// every file.
EngineResult<void> all_still_allowed(const scoped_protection::ScopedProtection& protection,
                                     std::span<const ScopedEntry> entries) {
    const auto order =
        folder_order(entries, [](const ScopedEntry& entry) -> std::string_view { return *entry.physical_path; });
    for (std::size_t index : order) {
        if (auto allowed = still_allowed(protection, entries[index]); !allowed) return allowed;
    }
    return {};
}

// The paths folder by folder, so that consecutive proofs of their ways share
// the folders already proven.
std::vector<ScopedPath> by_folder(std::span<const ScopedPath> paths) {
    const auto order = folder_order(
        paths, [](const ScopedPath& path) -> std::string_view { return path.lineage->physical_path; });
    std::vector<ScopedPath> sorted;
    sorted.reserve(paths.size());
    for (std::size_t index : order) sorted.push_back(paths[index]);
    return sorted;
}

// A negative size, which the signed field allows, becomes 0 instead of wrapping to a huge unsigned
// number.
Identity identity_of(const derived_scope::ScopedFacts& facts) noexcept {
    return Identity{.device = facts.device,
                    .inode = facts.inode,
                    .mtime_secs = facts.modified_secs,
                    .mtime_nanos = facts.modified_nanos,
                    .size = static_cast<std::uint64_t>(std::max<std::int64_t>(facts.size, 0))};
}

// The identity facts every name of one inode must share.
bool same_facts(const derived_scope::ScopedFacts& a, const derived_scope::ScopedFacts& b) noexcept {
    // The comparison goes beyond device and inode so that a change between two sightings shows: a
    // hard link added during the walk, for example, raises `link_count` and makes the facts
    // differ.
    return a.device == b.device && a.inode == b.inode && a.modified_secs == b.modified_secs &&
           a.modified_nanos == b.modified_nanos && a.size == b.size && a.allocated == b.allocated &&
           a.link_count == b.link_count && a.identity == b.identity;
}

}  // namespace

// ---------------------------------------------------------------------------
// ScopePublication

EngineResult<ScopePublication> ScopePublication::create(derived_scope::PinnedScopeRef scope, std::string_view home,
                                                        Check check) {
    // The protection is built before the scope and the check are moved into the publication; the
    // other order would hand it moved-from objects. The validation with no paths that follows
    // makes a scope that already fails it stop here, before any walk.
    auto protection = scoped_protection::ScopedProtection::create(scope, home, check);
    if (!protection) return fail(protection.error());
    if (auto valid = (*protection)->validate_publication({}); !valid) return fail(valid.error());
    ScopePublication publication;
    publication.scope_ = std::move(scope);
    publication.protection_ = std::move(*protection);
    publication.check_ = std::move(check);
    return publication;
}

// The new publication shares the scope, the protection and the check, but not the accepted
// entries, their paths or the output charges: those it has to gather for itself.
ScopePublication ScopePublication::sharing_protection() const {
    ScopePublication publication;
    publication.scope_ = scope_;
    publication.protection_ = protection_;
    publication.check_ = check_;
    return publication;
}

EngineResult<void> ScopePublication::consult() const {
    // The qualification is needed: inside the class a plain `consult` finds the member, which
    // takes no argument.
    return duplicates::consult(check_);
}

// Output is charged to the scope's budget in multiples of `outputUnit`, and `remainder_` carries
// what the last charge left over. Taking a unit of 100 for illustration, a request of 250 with 30
// left has a shortfall of 220, charges 300 and leaves 80. A refused request changes neither
// `charges_` nor `remainder_`.
EngineResult<void> ScopePublication::reserve_output_bytes(std::uint64_t bytes, bool homeValidated) {
    if (auto passed = consult(); !passed) return passed;
    // A caller may pass true only when the home was validated for an earlier reservation and
    // nothing was read from the disk since; `hash_passes` does so after its first copy. The check
    // is consulted either way.
    if (!homeValidated) {
        if (auto valid = protection_->home().validate(); !valid) return valid;
        if (auto valid = protection_->home().validate(); !valid) return valid;
    }
    if (auto passed = consult(); !passed) return passed;
    if (bytes <= remainder_) {
        remainder_ -= bytes;
        return {};
    }
    const std::uint64_t shortfall = bytes - remainder_;
    // Rounding up first adds one less than a unit. A sum that does not fit in 64 bits is reported
    // as a resource limit rather than wrapping to a small charge.
    const std::optional<std::uint64_t> padded = checked::add(shortfall, outputUnit - 1);
    if (!padded) return fail(EngineError::ResourceLimit);
    const std::uint64_t rounded = *padded / outputUnit * outputUnit;
    // Tested before the budget is touched, so hitting the limit on the number of charges reserves
    // nothing.
    if (charges_.size() >= maxOutputCharges) return fail(EngineError::ResourceLimit);
    auto charge = scope_->budget->reserve_retained_bytes(rounded);
    if (!charge) return fail(charge.error());
    charges_.push_back(std::move(*charge));
    // The old remainder is used up in full, so what is left comes from the new charge alone.
    remainder_ = rounded - shortfall;
    return {};
}

EngineResult<void> ScopePublication::accept_contributors(const std::vector<ScopedEntry>& entries) {
    // The limit covers the contributors of earlier calls together with this batch.
    if (entries_.size() + entries.size() > maxContributors) return fail(EngineError::ResourceLimit);
    std::vector<ScopedPath> paths;
    paths.reserve(entries.size());
    for (const ScopedEntry& entry : entries) {
        if (entry.kind != ScopedKind::File) return fail(EngineError::StaleScan);
    }
    if (auto allowed = all_still_allowed(*protection_, entries); !allowed) return allowed;
    for (const ScopedEntry& entry : entries) {
        // An entry must belong to a root of this very scope. One without a root, or with a foreign
        // root, is reported as a wrong request, not as a stale scan.
        if (!entry.path.root || !scope_->root_index(entry.path.root.get())) return fail(EngineError::InvalidQuery);
        paths.push_back(entry.path);
    }
    if (auto valid = protection_->validate_publication(by_folder(paths)); !valid) return valid;
    // Both lists grow together, and only once the whole batch has passed. A refused batch
    // therefore leaves no trace, and `validate_eligibility_last` can rely on the lists having
    // equal lengths.
    paths_.insert(paths_.end(), paths.begin(), paths.end());
    entries_.insert(entries_.end(), entries.begin(), entries.end());
    return {};
}

// Takes the same steps as acceptance, but over complete lists instead of one batch: the
// protection's verdicts, then root membership, then the proof of the paths. It stores nothing in
// the publication, so it can be repeated.
EngineResult<void> validate_published_entries(const scoped_protection::ScopedProtection& protection,
                                              const derived_scope::PinnedDerivedScope& scope,
                                              std::span<const ScopedEntry> entries, std::span<const ScopedPath> paths) {
    if (auto allowed = all_still_allowed(protection, entries); !allowed) return allowed;
    for (const ScopedPath& path : paths) {
        if (!path.root || !scope.root_index(path.root.get())) return fail(EngineError::InvalidQuery);
    }
    return protection.validate_publication(by_folder(paths));
}

EngineResult<void> ScopePublication::validate_physical_publication() const {
    if (auto passed = consult(); !passed) return passed;
    return validate_published_entries(*protection_, *scope_, entries_, paths_);
}

// Looks for denials by identity, not by path. This catches an inode whose own name is allowed
// while another name of it was recorded as denied. A denial found this late fails the publication,
// whereas `make_nodes` quietly drops the inode.
EngineResult<void> ScopePublication::validate_eligibility_last() const {
    if (entries_.size() != paths_.size()) return fail(EngineError::InvalidQuery);
    for (const ScopedEntry& entry : entries_) {
        auto denied = scope_->identity_denied(entry);
        if (!denied) return fail(denied.error());
        if (*denied) return fail(EngineError::StaleScan);
    }
    return {};
}

// The denial check comes second so that a denial recorded while the physical proofs run is still
// seen.
EngineResult<void> ScopePublication::validate_publication() const {
    if (auto physical = validate_physical_publication(); !physical) return physical;
    return validate_eligibility_last();
}

// ---------------------------------------------------------------------------
// Hashing one node

EngineResult<ScopedHash> hash_scoped(const ScopedEntry& entry, std::uint64_t prefix, std::uint64_t chunk, bool full,
                                     const Check& check, const BudgetRef& budget, const CloneIds& cloneIds,
                                     std::atomic<std::uint64_t>& bytesRead, Observer& observer) {
    if (auto passed = consult(check); !passed) return fail(passed.error());
    auto file = entry.path.open_read(check);
    if (!file) return fail(file.error());
    // Compares the opened file with the facts taken by the walk. From here on, reads and checks go
    // through this one handle, so they concern the same file even if the path is replaced.
    if (auto valid = file->validate(entry.facts); !valid) return fail(valid.error());

    const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.facts.size, 0));
    // Head and tail never overlap. With a prefix of 4096, a file of 3000 bytes has a head of 3000
    // and no tail; 6000 bytes give 4096 and 1904; 10000 bytes give 4096 and 4096, with the tail
    // starting at offset 5904.
    const std::uint64_t head = std::min(size, prefix);
    const std::uint64_t tail = std::min(size - head, prefix);
    // A buffer no longer than the file: most candidates are small, and the
    // jobs' buffers are charged while they are held.
    const std::uint64_t length =
        full ? std::max<std::uint64_t>(1, std::min(std::max(chunk, minimumChunk), size)) : head;
    // Charged before the buffer is allocated and held until the function returns. Without `full`
    // the buffer has the head's length, which also fits the tail, as the tail is never longer than
    // the head.
    auto reservation = budget->reserve_retained_bytes(length);
    if (!reservation) return fail(reservation.error());
    std::vector<std::byte> buffer(static_cast<std::size_t>(length));

    blake3_hash::Hasher hasher;
    // Reads one range that must fit the buffer, with the check and the file's facts tested on both
    // sides of the read. Ranges enter the digest in the order of the calls.
    const auto read = [&](std::uint64_t offset, std::uint64_t count) -> EngineResult<void> {
        if (auto passed = consult(check); !passed) return passed;
        if (auto valid = file->validate(entry.facts); !valid) return valid;
        const std::span<std::byte> bytes(buffer.data(), static_cast<std::size_t>(count));
        if (auto done = platform::read_exact_at(file->fd(), bytes, offset); !done) {
            // `InvalidData` is taken to mean that the file ended before the size the walk
            // recorded, so the scan is stale. Other read errors are reported as an unavailable
            // root.
            const bool early = done.error().own_condition() == platform::PlatformError::Condition::InvalidData;
            return fail(early ? EngineError::StaleScan : EngineError::RootUnavailable);
        }
        bytesRead.fetch_add(count);
        observer.chunk_read(count);
        // Tested again before hashing, so bytes from a file whose facts changed during the read do
        // not enter the digest.
        if (auto passed = consult(check); !passed) return passed;
        if (auto valid = file->validate(entry.facts); !valid) return valid;
        hasher.update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return {};
    };
    if (full) {
        // The last read is cut to what remains: 1,000,000 bytes in chunks of 262,144 take three
        // full reads and one of 213,568.
        for (std::uint64_t offset = 0; offset < size;) {
            const std::uint64_t count = std::min(length, size - offset);
            if (auto done = read(offset, count); !done) return fail(done.error());
            offset += count;
        }
    } else {
        // Head and tail go into one hash stream without a separator. When they meet, as they do up
        // to 8192 bytes with a prefix of 4096, the stream is the file in order and the digest
        // equals that of the whole-content pass.
        if (auto done = read(0, head); !done) return fail(done.error());
        if (tail != 0) {
            if (auto done = read(size - tail, tail); !done) return fail(done.error());
        }
    }

    if (auto valid = file->validate(entry.facts); !valid) return fail(valid.error());
    if (auto passed = consult(check); !passed) return fail(passed.error());
    // Asked of the open descriptor and framed by validations, so the clone id belongs to the file
    // just hashed.
    const std::optional<std::uint64_t> clone = cloneIds.clone_id_for_file(file->fd());
    if (auto passed = consult(check); !passed) return fail(passed.error());
    if (auto valid = file->validate(entry.facts); !valid) return fail(valid.error());
    // `whole` tells `hash_passes` that this digest already covers the full content and that no
    // second read is needed.
    return ScopedHash{.clone_id = clone, .digest = hasher.finalize(), .whole = full || size == head + tail};
}

// ---------------------------------------------------------------------------
// The search

namespace {

// Runs one search in stages that feed each other: `walk` fills `inodes_`, `make_nodes` turns them
// into `nodes_`, and `hash_passes` fills the report's groups and `contributors_`. It serves a
// single run, since `run` moves the report out.
class ScopedFinder {
public:
    // Holds references throughout, some of them into the publication, which must therefore not be
    // moved while the finder is alive.
    ScopedFinder(ScopePublication& publication, const Config& config, const CloneIds& cloneIds, Observer& observer,
                 const parallel::Spawner& spawn)
        : publication_(publication), config_(config), cloneIds_(cloneIds), observer_(observer), spawn_(spawn),
          scope_(*publication.scope()), protection_(*publication.protection()), check_(publication.check()) {}

    EngineResult<Report> run() {
        if (auto walked = walk(); !walked) return fail(walked.error());
        if (auto made = make_nodes(); !made) return fail(made.error());
        if (auto hashed = hash_passes(); !hashed) return fail(hashed.error());
        {
            // The publication's full check follows at once: the contributors'
            // own check proves their paths and leaves the whole scope to it.
            const derived_scope::PinnedDerivedScope::DeferredObservation deferred(scope_);
            if (auto accepted = publication_.accept_contributors(contributors_); !accepted) {
                return fail(accepted.error());
            }
        }
        // The deferral has ended with the block above, so this check observes the scope in full.
        // It also runs when no group was found.
        if (auto valid = publication_.validate_publication(); !valid) return fail(valid.error());
        report_.bytes_read = bytesRead_.load();
        // Names over the cap, undecided entries and inodes with names not found make the report
        // incomplete. Protected entries that were skipped do not.
        report_.complete = report_.omitted_over_cap == 0 && !incomplete_;
        return std::move(report_);
    }

private:
    // Inode numbers repeat across devices, so both are needed to tell files apart. The ordering
    // serves the map.
    struct Key {
        std::uint64_t device;
        std::uint64_t inode;
        auto operator<=>(const Key&) const = default;
    };

    // The hook answers true for a directory to be entered and false for everything else, a kept
    // file included. An error from the hook fails the search.
    EngineResult<void> walk() {
        // The walk proves each entry current, its way from the root
        // included, right before it hands it here: the judgement does not
        // prove the same observation twice more.
        const derived_scope::VisitHook visit = [this](const ScopedEntry& entry) -> EngineResult<bool> {
            auto verdict = protection_.classify_observed(entry);
            if (!verdict) return fail(verdict.error());
            if (std::holds_alternative<protect::PolicyUndecided>(*verdict)) {
                incomplete_ = true;
                if (auto denied = scope_.record_denied(entry); !denied) return fail(denied.error());
                return false;
            }
            if (const auto* refused = std::get_if<protect::PolicyProtected>(&*verdict)) {
                // A folder that is refused merely because something protected lies below it is
                // still entered: its other files may be duplicates, and what lies inside is judged
                // entry by entry. Any other refusal ends here.
                const bool above = entry.kind == ScopedKind::Directory &&
                                   refused->protectedClass == protect::ProtectedClass::ContainsProtected;
                if (!above) {
                    ++report_.skipped_protected;
                    // The denial is recorded for the identity, so an inode protected under one
                    // name is also dropped by `make_nodes` when another of its names was allowed.
                    if (auto denied = scope_.record_denied(entry); !denied) return fail(denied.error());
                    return false;
                }
            }
            if (entry.kind == ScopedKind::Directory) {
                observer_.dir_visited();
                return true;
            }
            if (entry.kind != ScopedKind::File) return false;
            ++report_.examined;
            const std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.facts.size, 0));
            // Empty files are left out even with a minimum of 0: they all have the same content
            // and removing them frees no data. The minimum itself still qualifies.
            if (size == 0 || size < config_.min_size) return false;
            // The cap counts names, not inodes. If it cuts off the second name of a file with two
            // links, `make_nodes` finds one name for two links and drops the file.
            if (kept_ >= config_.cap) {
                ++report_.omitted_over_cap;
                return false;
            }
            const Key key{entry.facts.device, entry.facts.inode};
            const auto known = inodes_.find(key);
            if (known != inodes_.end()) {
                const std::vector<ScopedEntry>& names = known->second;
                // Two names of one inode that disagree show a change during the walk, and the
                // whole search fails rather than mixing two states.
                if (!same_facts(names.front().facts, entry.facts)) return fail(EngineError::StaleScan);
                // A path met twice must count once. Otherwise a file with one link would seem to
                // have two names and be dropped by the link count test in `make_nodes`.
                if (std::any_of(names.begin(), names.end(), [&](const ScopedEntry& kept) {
                        return *kept.physical_path == *entry.physical_path;
                    })) {
                    return false;
                }
            }
            // Every candidate kept grows with the files walked: it is charged
            // with the table's node when it is the inode's first name.
            auto charge = scope_.budget->reserve_retained_bytes(known == inodes_.end() ? candidateFootprint
                                                                                       : sizeof(ScopedEntry));
            if (!charge) return fail(charge.error());
            // The charge is taken before the entry is stored and merged into one lease, held for
            // as long as the finder lives.
            candidatesCharge_.absorb(std::move(*charge));
            inodes_[key].push_back(entry);
            ++kept_;
            return false;
        };
        auto walked = publication_.scope()->walk(check_, visit);
        if (!walked) return fail(walked.error());
        return {};
    }

    EngineResult<void> make_nodes() {
        std::vector<ScopedNode> nodes;
        for (auto& [key, names] : inodes_) {
            // The first name in component order stands for the inode from here on: its facts are
            // used and its path is opened for hashing.
            std::sort(names.begin(), names.end(), [](const ScopedEntry& a, const ScopedEntry& b) {
                return compare_paths(*a.physical_path, *b.physical_path) < 0;
            });
            // This has to wait for the end of the walk, because a denied name can turn up after an
            // allowed one of the same inode.
            auto denied = scope_.identity_denied(names.front());
            if (!denied) return fail(denied.error());
            if (*denied) continue;
            // With three links and two names found, removing both names would free nothing while
            // the third remains. Such an inode is left out and the report marked incomplete.
            if (names.size() != names.front().facts.link_count) {
                incomplete_ = true;
                continue;
            }
            nodes.push_back(ScopedNode{std::move(names)});
        }
        inodes_.clear();
        // Ordering by size and then by first name makes the positions independent of the order of
        // the walk.
        std::sort(nodes.begin(), nodes.end(), [](const ScopedNode& a, const ScopedNode& b) {
            if (a.entries.front().facts.size != b.entries.front().facts.size) {
                return a.entries.front().facts.size < b.entries.front().facts.size;
            }
            return compare_paths(*a.entries.front().physical_path, *b.entries.front().physical_path) < 0;
        });
        std::map<std::int64_t, std::size_t> perSize;
        // Counted after the denied and incomplete inodes are gone, so they cannot serve as
        // partners. Sizes 10, 10 and 25 keep the first two nodes.
        for (const ScopedNode& node : nodes) ++perSize[node.entries.front().facts.size];
        for (ScopedNode& node : nodes) {
            if (perSize[node.entries.front().facts.size] >= 2) nodes_.push_back(std::move(node));
        }
        return {};
    }

    // Hashes the nodes at `positions`; the first failure, or a pass stopped
    // short, ends the search.
    EngineResult<std::vector<ScopedHash>> pass(const std::vector<std::size_t>& positions, bool full) {
        std::atomic<bool> stop{false};
        const BudgetRef& budget = scope_.budget;
        const std::size_t workers = std::clamp<std::uint64_t>(config_.workers, 1, parallel::maxWorkers);
        // The workers open their files through the folders this thread
        // has proven already.
        derived_scope::ProvenFolders& folders = *derived_scope::ProvenFolders::current();
        auto slots = parallel::parallel<std::size_t, EngineResult<ScopedHash>>(
            std::span<const std::size_t>(positions), workers, stop,
            [&](std::size_t position) {
                // Put in place on the worker's thread for one job. The shared folders come from
                // the searching thread, where `find_with_publication` must have set up
                // `ReuseFolders` beforehand.
                const derived_scope::ProvenFolders::Use use(folders);
                auto hashed = hash_scoped(nodes_[position].entries.front(), config_.prefix, config_.chunk, full,
                                          check_, budget, cloneIds_, bytesRead_, observer_);
                // One failure fails the search, so the flag spares the jobs that have not started.
                if (!hashed) stop.store(true);
                return hashed;
            },
            spawn_);
        // Errors are looked for before empty slots: a failed job can leave later slots empty, and
        // its own error says more than the general one below.
        for (const auto& slot : slots) {
            if (slot && !*slot) return fail(slot->error());
        }
        std::vector<ScopedHash> hashes;
        hashes.reserve(slots.size());
        for (auto& slot : slots) {
            // No job failed, yet one has no result, so the pass was stopped short. The check's
            // error is preferred if it has one.
            if (!slot) {
                if (auto passed = consult(check_); !passed) return fail(passed.error());
                return fail(EngineError::RootUnavailable);
            }
            // The hashes keep the order of `positions`: entry i belongs to the node at
            // `positions[i]`.
            hashes.push_back(std::move(**slot));
        }
        return hashes;
    }

    // Goes from the head-and-tail fingerprint straight to the whole content, without a sample
    // pass. Groups settled by either pass are collected in `finals`.
    EngineResult<void> hash_passes() {
        std::vector<std::size_t> all(nodes_.size());
        for (std::size_t index = 0; index < all.size(); ++index) all[index] = index;
        auto first = pass(all, false);
        if (!first) return fail(first.error());

        using Groups = std::map<std::pair<std::int64_t, blake3_hash::Digest>, std::vector<std::size_t>>;
        Groups byFingerprint;
        for (std::size_t position = 0; position < first->size(); ++position) {
            // The size is part of the key because head and tail do not reveal it: two files of
            // different length can agree in both.
            byFingerprint[{nodes_[position].entries.front().facts.size, (*first)[position].digest}].push_back(position);
        }
        std::vector<std::pair<blake3_hash::Digest, std::vector<std::size_t>>> finals;
        std::vector<std::size_t> rest;
        for (auto& [key, members] : byFingerprint) {
            if (members.size() < 2) continue;
            // One member answers for the bucket: in this pass `whole` depends on the size and the
            // prefix, which the members share.
            if ((*first)[members.front()].whole) {
                finals.emplace_back(key.second, std::move(members));
            } else {
                rest.insert(rest.end(), members.begin(), members.end());
            }
        }
        std::sort(rest.begin(), rest.end());
        if (!rest.empty()) {
            auto second = pass(rest, true);
            if (!second) return fail(second.error());
            Groups byContent;
            for (std::size_t index = 0; index < rest.size(); ++index) {
                // `second` follows `rest` while `first` follows `nodes_`. With `rest` holding 2
                // and 5, node 5 has its hashes at `second[1]` and `first[5]`.
                const std::size_t position = rest[index];
                // Cloned or rewritten in between: the scan no longer holds.
                if ((*second)[index].clone_id != (*first)[position].clone_id) return fail(EngineError::StaleScan);
                byContent[{nodes_[position].entries.front().facts.size, (*second)[index].digest}].push_back(position);
            }
            for (auto& [key, members] : byContent) {
                // Files that agree in head and tail but differ in between part here, and those
                // left alone are dropped.
                if (members.size() >= 2) finals.emplace_back(key.second, std::move(members));
            }
        }

        // The groups' output is reserved with nothing read from the disk in
        // between, so the home validated for the first copy stands for the
        // rest of them; every copy is proven again against the home when
        // the contributors are accepted and published. Two validations of
        // the home per copy (or per group) made the search's grouping cost
        // more than its hashing.
        bool homeValidated = false;
        for (const auto& [content, positions] : finals) {
            std::vector<FileCopy> copies;
            for (std::size_t position : positions) {
                const ScopedNode& node = nodes_[position];
                std::uint64_t bytes = 0;
                std::vector<std::string> names;
                for (const ScopedEntry& entry : node.entries) {
                    const std::optional<std::uint64_t> sum = checked::add(bytes, entry.physical_path->size());
                    if (!sum) return fail(EngineError::ResourceLimit);
                    bytes = *sum;
                    names.push_back(*entry.physical_path);
                }
                if (auto reserved = publication_.reserve_output_bytes(bytes, homeValidated); !reserved) {
                    return reserved;
                }
                homeValidated = true;
                // Every name of the inode becomes a contributor, not just the one hashed, because
                // the report offers them all.
                contributors_.insert(contributors_.end(), node.entries.begin(), node.entries.end());
                const derived_scope::ScopedFacts& facts = node.entries.front().facts;
                // The first pass's clone id holds for both passes, as a difference has already
                // failed the search. No links can lie outside, since `make_nodes` kept only inodes
                // with all their names found; `finish_group` settles the keeper and the sharing.
                copies.push_back(FileCopy{.clone_id = (*first)[position].clone_id,
                                          .names = std::move(names),
                                          .identity = identity_of(facts),
                                          .allocated = facts.allocated,
                                          .link_count = facts.link_count,
                                          .has_links_outside_scan = false,
                                          .shares_data_with_kept = false,
                                          .kept = false});
            }
            if (auto reserved = publication_.reserve_output_bytes(groupIdOutputBytes, homeValidated); !reserved) {
                return reserved;
            }
            report_.groups.push_back(finish_group(content, std::move(copies)));
        }
        // `finals` lists the groups settled by the fingerprint before the others, so the report's
        // order has to be made here.
        sort_groups(report_.groups);
        return {};
    }

    ScopePublication& publication_;
    const Config& config_;
    const CloneIds& cloneIds_;
    Observer& observer_;
    const parallel::Spawner& spawn_;
    derived_scope::PinnedDerivedScope& scope_;
    const scoped_protection::ScopedProtection& protection_;
    const Check& check_;

    Report report_;
    bool incomplete_ = false;
    std::uint64_t kept_ = 0;
    std::map<Key, std::vector<ScopedEntry>> inodes_;
    derived_scope::RetainedBytesLease candidatesCharge_;
    // Positions in the hash passes index this list, so it must not be reordered or changed after
    // `make_nodes`.
    std::vector<ScopedNode> nodes_;
    std::vector<ScopedEntry> contributors_;
    // Atomic because the workers add to it concurrently.
    std::atomic<std::uint64_t> bytesRead_{0};
};

}  // namespace

EngineResult<ScopedReport> find_with_publication(ScopePublication publication, const Config& config,
                                                 const CloneIds& cloneIds, Observer& observer,
                                                 const parallel::Spawner& spawn) {
    // Every entry of the walk, every file hashed and every contributor is
    // judged and opened on its way from the root: through proven folders
    // that way costs a status read per folder instead of an open.
    const derived_scope::ReuseFolders folders;
    // The finder is a temporary that is gone at the end of this statement, so its references into
    // the publication have ended before the publication is moved below.
    auto report = ScopedFinder(publication, config, cloneIds, observer, spawn).run();
    if (!report) return fail(report.error());
    return ScopedReport{.report = std::move(*report), .publication = std::move(publication)};
}

}  // namespace mvengine::duplicates
