// The probes of the rules' scoped view: how the scope's resolutions,
// protection classes and walks become match, last-use and suffix verdicts.
#include "rules/scoped_contract.h"

#include <cerrno>
#include <limits>

#include "common/checked_arithmetic.h"
#include "platform/durable_files.h"
#include "rules/rules.h"

namespace mvengine::rules::scoped_contract {

using derived_scope::ScopedKind;
namespace resolution = derived_scope::resolution;

namespace {

std::unexpected<EngineError> fail(EngineError error) { return std::unexpected(error); }

// How many components `path` has below `start` (both strict scoped paths).
std::size_t depth_below(std::string_view start, std::string_view path) {
    // A path that is not under `start` gives 0, just as `start` itself does, so the walks below
    // treat it as the start and leave it out of their entry counts.
    auto below = derived_scope::strip_leading(path, start);
    return below ? below->size() : 0;
}

// Strips in both directions, so neither path may have components the other lacks; a mere ancestor
// fails because something is left over.
bool same_components(std::string_view first, std::string_view second) {
    auto below = derived_scope::strip_leading(first, second);
    return below && below->empty() && derived_scope::strip_leading(second, first).has_value();
}

}  // namespace

EngineResult<std::string> ScopedRuleFs::home() const {
    if (auto passed = checks(); !passed) return fail(passed.error());
    // A held home skips the protection's own validation, but not the stop check above, so a
    // stopped pass still ends here.
    if (heldHome_) return *heldHome_;
    auto path = protection_.validated_home_coordinate();
    if (!path) return fail(path.error());
    // Checked again so that a stop raised while the home was being validated is reported instead
    // of the path.
    if (auto passed = checks(); !passed) return fail(passed.error());
    return path;
}

EngineResult<ScopedResolution> ScopedRuleFs::child(std::string_view directory, std::string_view name) const {
    // The charge is both lengths plus one byte for the separator: a 10-byte directory and the
    // 12-byte "CACHEDIR.TAG" charge 23. A sum that overflows is refused as `ResourceLimit` rather
    // than wrapping to a small charge.
    std::uint64_t charge = 0;
    if (auto joined = checked::add(directory.size(), name.size()).and_then([](std::uint64_t sum) {
            return checked::add(sum, 1);
        })) {
        charge = *joined;
    } else {
        return fail(EngineError::ResourceLimit);
    }
    // Taken before the joined string is built and held by this local until the function returns,
    // so the charge covers the string's whole life.
    auto lease = budget()->reserve_retained_bytes(charge);
    if (!lease) return fail(EngineError::ResourceLimit);
    const std::string joined = rule_fs::join(directory, name);
    return scope_.resolve_with_partition(&partition_, joined, stop_);
}

ScopedMatch ScopedRuleFs::allowed(const ScopedEntry& entry) const {
    auto verdict = protection_.classify_with_partition(entry, partition_);
    if (!verdict) return ScopedMatch::failure(verdict.error());
    if (std::holds_alternative<protect::PolicyAllowed>(*verdict)) return ScopedMatch::matched();
    if (const auto* refused = std::get_if<protect::PolicyProtected>(&*verdict)) {
        return ScopedMatch::protected_as(static_cast<std::uint8_t>(refused->protectedClass));
    }
    // Shifted by two because reasons 0 and 1 are already used for `OutsideScope` and `Unavailable`
    // in `marker_verdict`: an undecided reason of 0 is reported as 2.
    const auto reason = static_cast<std::uint8_t>(std::get<protect::PolicyUndecided>(*verdict).reason);
    return ScopedMatch::ineligible(static_cast<std::uint8_t>(reason + 2));
}

ScopedMatch ScopedRuleFs::marker_verdict(const EngineResult<ScopedResolution>& resolved,
                                         const ScopedEntry** found) const {
    *found = nullptr;
    if (!resolved) return ScopedMatch::failure(resolved.error());
    if (std::holds_alternative<resolution::Absent>(*resolved)) return ScopedMatch::not_matched();
    if (std::holds_alternative<resolution::OutsideScope>(*resolved)) return ScopedMatch::ineligible(0);
    if (std::holds_alternative<resolution::Excluded>(*resolved)) return ScopedMatch::excluded();
    if (std::holds_alternative<resolution::Unavailable>(*resolved)) return ScopedMatch::ineligible(1);
    // The other four outcomes have returned by now, so this `get` finds its alternative. `*found`
    // will point into `resolved`, which the caller must keep alive for as long as it uses the
    // entry.
    const ScopedEntry& entry = std::get<resolution::Found>(*resolved).entry;
    if (entry.kind != ScopedKind::File) return ScopedMatch::not_matched();
    *found = &entry;
    return ScopedMatch::matched();
}

ScopedMatch ScopedRuleFs::regular_marker(std::string_view directory, std::string_view name) const {
    // Kept in a named local because `file` points into it. A null `file` afterwards means the
    // verdict is already final; otherwise the protection has the last word.
    const auto resolved = child(directory, name);
    const ScopedEntry* file = nullptr;
    const ScopedMatch verdict = marker_verdict(resolved, &file);
    if (file == nullptr) return verdict;
    return allowed(*file);
}

ScopedMatch ScopedRuleFs::directory_chain(std::string_view path) const {
    auto homePath = home();
    if (!homePath) return ScopedMatch::failure(homePath.error());
    // Compared by components before anything is resolved, so a path outside the home is simply no
    // match. The home itself passes and matches on the first turn of the loop, without being
    // resolved.
    if (!derived_scope::strip_leading(path, *homePath)) return ScopedMatch::not_matched();
    std::string current(path);
    // A path the scope cannot reach is judged by its ancestors first: one
    // that is found but is no directory (a link) makes it no match.
    bool blocked = false;
    while (true) {
        // With a home of /h and a path of /h/a/b, the loop resolves /h/a/b, then /h/a, and stops
        // here at /h. A blocked step only shows now, once no ancestor has given a firmer answer.
        if (same_components(current, *homePath)) return blocked ? ScopedMatch::ineligible(0) : ScopedMatch::matched();
        if (auto passed = checks(); !passed) return ScopedMatch::failure(passed.error());
        auto resolved = scope_.resolve_with_partition(&partition_, current, stop_);
        if (!resolved) return ScopedMatch::failure(resolved.error());
        if (std::holds_alternative<resolution::Absent>(*resolved)) return ScopedMatch::not_matched();
        if (std::holds_alternative<resolution::Excluded>(*resolved)) return ScopedMatch::excluded();
        if (const auto* hit = std::get_if<resolution::Found>(&*resolved)) {
            if (hit->entry.kind != ScopedKind::Directory) return ScopedMatch::not_matched();
        } else {
            // Reached for `OutsideScope` and `Unavailable` alike. Both end as reason 0 here,
            // whereas `marker_verdict` reports an unavailable marker as 1.
            blocked = true;
        }
        auto parent = parent_path(current);
        if (!parent) return blocked ? ScopedMatch::ineligible(0) : ScopedMatch::matched();
        current = std::move(*parent);
    }
}

EngineResult<void> ScopedRuleFs::walk_preamble(const ScopedEntry& entry) const {
    // Only a failure to classify stops the walk. The verdict itself is dropped, so a protected
    // entry passes this step; `allowed` is the probe that reports protection.
    if (auto verdict = protection_.classify_with_partition(entry, partition_); !verdict) {
        return fail(verdict.error());
    }
    // An entry without a root, or with one this scope does not index, is a wrong question and
    // gives `InvalidQuery`, unlike the stale state reported below.
    const auto rootIndex = entry.path.root ? scope_.root_index(entry.path.root.get()) : std::nullopt;
    if (!rootIndex) return fail(EngineError::InvalidQuery);
    if (auto bound = entry.validate_anchor_binding(); !bound) return bound;
    // A root that has an entry in the partition is refused as stale before the walk starts.
    if (partition_.entry_for(*rootIndex)) return fail(EngineError::StaleScan);
    if (auto roots = scope_.validate_roots_with_partition(&partition_, stop_); !roots) return roots;
    return entry.path.validate_observation_current(stop_);
}

ScopedLastUse ScopedRuleFs::activity(const ScopedEntry& entry, std::uint32_t depth,
                                     std::optional<std::string_view> excludedChild,
                                     std::optional<std::uint64_t> entryBound, Timestamp now) const {
    if (auto ready = walk_preamble(entry); !ready) return ScopedLastUse::failure(ready.error());
    const std::string start = *entry.physical_path;
    bool unknown = false;
    bool bounded = false;
    std::uint64_t counted = 0;
    std::optional<Timestamp> newest;
    // The returned bool tells the walk whether to descend into the entry just met; an error would
    // end it.
    const auto visit = [&](const ScopedEntry& met) -> EngineResult<bool> {
        const std::string_view path = *met.physical_path;
        // Tested before the count, so the excluded child uses up none of the bound, adds no time
        // and is not descended into.
        if (excludedChild && same_components(path, *excludedChild)) return false;
        const std::size_t below = depth_below(start, path);
        if (below > 0) {
            if (bounded) return false;
            // With a bound of 2, the first two entries below the start are counted and a third
            // makes the answer unknown; exactly two entries stay within it. The start is never
            // counted.
            if (entryBound && counted >= *entryBound) {
                bounded = true;
                unknown = true;
                return false;
            }
            ++counted;
        }
        if (met.kind != ScopedKind::File && met.kind != ScopedKind::Directory) unknown = true;
        const Timestamp time{met.facts.modified_secs, met.facts.modified_nanos};
        // A time later than `now` or with nanoseconds outside 0 to 999,999,999 makes the whole
        // answer unknown instead of being skipped, since the true newest time can no longer be
        // told. A time equal to `now` is accepted.
        if (time.nanoseconds < 0 || time.nanoseconds > 999'999'999 || now < time) {
            unknown = true;
        } else if (!newest || *newest < time) {
            newest = time;
        }
        // Depth 0 looks at the start alone and depth 1 adds its direct children. Stopping at the
        // depth does not make the answer unknown, unlike in `name_suffix_present`.
        return met.kind == ScopedKind::Directory && below < depth;
    };
    auto walked = scope_.walk_at_with_pruned(entry, stop_, visit, derived_scope::PruneHook());
    if (!walked) return ScopedLastUse::failure(walked.error());
    if (*walked) unknown = true;
    // The roots are validated again after the walk, so times gathered while a root changed are
    // reported as a failure and not as a last use.
    if (auto roots = scope_.validate_roots_with_partition(&partition_, stop_); !roots) {
        return ScopedLastUse::failure(roots.error());
    }
    // One unknown outweighs every good time: a partial newest could be too old and make something
    // in use look idle.
    if (unknown || !newest) return ScopedLastUse::unknown();
    return ScopedLastUse::known(*newest);
}

std::optional<ScopedLastUse> ScopedRuleFs::optional_activity(std::string_view directory, std::string_view name,
                                                             std::uint32_t depth,
                                                             std::optional<std::uint64_t> entryBound,
                                                             Timestamp now) const {
    const auto resolved = child(directory, name);
    if (!resolved) return ScopedLastUse::failure(resolved.error());
    // Only a missing child gives nothing; every other outcome is an answer the caller has to
    // weigh.
    if (std::holds_alternative<resolution::Absent>(*resolved)) return std::nullopt;
    if (std::holds_alternative<resolution::OutsideScope>(*resolved)) return ScopedLastUse::unknown(0);
    const auto* hit = std::get_if<resolution::Found>(&*resolved);
    // `Excluded` and `Unavailable` both land here and carry the default incomplete reason.
    if (hit == nullptr) return ScopedLastUse::unknown();
    return activity(hit->entry, depth, std::nullopt, entryBound, now);
}

SuffixProbe ScopedRuleFs::name_suffix_present(const ScopedEntry& entry, std::string_view suffix,
                                              std::uint32_t depth, std::uint64_t entryBound) const {
    if (auto ready = walk_preamble(entry); !ready) return SuffixProbe::failure(ready.error());
    const std::string start = *entry.physical_path;
    bool present = false;
    bool undecided = false;
    bool bounded = false;
    std::uint64_t counted = 0;
    const auto visit = [&](const ScopedEntry& met) -> EngineResult<bool> {
        const std::string_view path = *met.physical_path;
        const std::size_t below = depth_below(start, path);
        // The start's own name is not tested. If it is no directory, there is nothing below it and
        // the probe ends as `Absent`.
        if (below == 0) return met.kind == ScopedKind::Directory;
        if (present || bounded) return false;
        if (counted >= entryBound) {
            bounded = true;
            undecided = true;
            return false;
        }
        ++counted;
        const std::string_view name = met.path.lineage->name();
        // Tested for entries of every kind, directories included. A name equal to the suffix
        // matches, and so would any name against an empty suffix.
        if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
            present = true;
            return false;
        }
        if (met.kind != ScopedKind::Directory) return false;
        // A directory at the depth limit has had its name tested but its contents stay unseen, so
        // absence can no longer be claimed. With a depth of 1, a single non-matching child
        // directory gives `Undecided`, even if it is empty.
        if (below >= depth) {
            undecided = true;
            return false;
        }
        return true;
    };
    auto walked = scope_.walk_at_with_pruned(entry, stop_, visit, derived_scope::PruneHook());
    if (!walked) return SuffixProbe::failure(walked.error());
    if (*walked) undecided = true;
    if (auto roots = scope_.validate_roots_with_partition(&partition_, stop_); !roots) {
        return SuffixProbe::failure(roots.error());
    }
    // A hit is proof by itself, so it wins over anything left unseen; `Absent` needs a complete
    // walk.
    if (present) return {SuffixProbe::Value::Present, 0};
    if (undecided) return {SuffixProbe::Value::Undecided, 0};
    return {SuffixProbe::Value::Absent, 0};
}

ScopedMatch ScopedRuleFs::cargo_tag(std::string_view output, std::string_view signature) const {
    constexpr std::size_t bufferBytes = 64;
    const auto resolved = child(output, "CACHEDIR.TAG");
    const ScopedEntry* file = nullptr;
    const ScopedMatch verdict = marker_verdict(resolved, &file);
    if (file == nullptr) return verdict;
    if (const ScopedMatch allowedTag = allowed(*file); allowedTag != ScopedMatch::matched()) return allowedTag;
    // The signature has to fit the fixed buffer; a longer one is refused before the file is
    // opened.
    if (signature.size() > bufferBytes) return ScopedMatch::failure(EngineError::InvalidQuery);

    auto opened = file->path.open_read(stop_);
    if (!opened) return ScopedMatch::failure(opened.error());
    // The open file is compared with the observed facts here and again after the reading, so the
    // bytes judged belong to the file that was resolved and allowed.
    if (auto same = opened->validate(file->facts); !same) return ScopedMatch::failure(same.error());
    char buffer[bufferBytes] = {};
    std::size_t read = 0;
    while (read < signature.size()) {
        if (auto passed = checks(); !passed) return ScopedMatch::failure(passed.error());
        // Reads may come back short: for a 43-byte signature, a first read of 20 bytes is followed
        // by one for 23 at offset 20.
        auto got = platform::read_at(opened->fd(),
                                     std::as_writable_bytes(std::span<char>(buffer + read, signature.size() - read)),
                                     read);
        // An interrupted read is tried again through the check at the top of the loop, so a stop
        // still gets out. Other read errors make the tag ineligible, not failed.
        if (!got && got.error().error_number() == EINTR) continue;
        if (!got) return ScopedMatch::ineligible(1);
        if (*got == 0) break;
        read += *got;
    }
    if (auto same = opened->validate(file->facts); !same) return ScopedMatch::failure(same.error());
    if (auto passed = checks(); !passed) return ScopedMatch::failure(passed.error());
    // A file that ends early leaves `read` short and does not match. Bytes after the signature are
    // never read, so a longer tag file still matches.
    if (read == signature.size() && std::string_view(buffer, read) == signature) return ScopedMatch::matched();
    return ScopedMatch::not_matched();
}

}  // namespace mvengine::rules::scoped_contract
