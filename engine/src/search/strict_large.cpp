// The scoped large-and-old search; see strict_large.h.
#include "search/strict_large.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <utility>

#include "common/checked_arithmetic.h"
#include "common/utf8.h"
#include "search/duplicates_scoped.h"
#include "search/old_files.h"
#include "search/owned_mdls.h"

namespace mvengine::strict_large {

namespace {

using derived_scope::PruneReason;
using derived_scope::ScopedEntry;
using derived_scope::ScopedKind;
using derived_scope::SparseAnswer;
using large_old::HelperFailure;
using large_old::LargeOldItem;
using large_old::Query;

std::unexpected<EngineError> fail(EngineError error) { return std::unexpected(error); }

constexpr std::uint64_t storageBaseCharge = 16'384;
constexpr std::uint64_t maxRetainedPathBytes = 33'554'432;
constexpr std::size_t maxCandidates = 250'000;
constexpr std::uint64_t candidateCharge = 768;
constexpr std::uint64_t witnessCharge = 144;
constexpr std::uint64_t lookupEntryCharge = 1'456;
constexpr std::uint64_t itemCharge = 1'408;
constexpr std::size_t maxItems = 1'000'000;
constexpr std::uint64_t batchEntryCharge = 64;
constexpr std::uint64_t answerEntryCharge = 2'048;
constexpr std::uint64_t publicationEntryCharge = 320;
constexpr std::size_t maxContentTypeBytes = 512;
constexpr auto walkReserve = std::chrono::seconds(10);
constexpr auto lookupReserve = std::chrono::seconds(5);

bool whole_seconds_left(const large_old::LargeOperationContext& context, std::chrono::seconds wanted) {
    return std::chrono::duration_cast<std::chrono::seconds>(context.remaining()) >= wanted;
}

// The entry's path below its pinned root, as the exclusion patterns see it.
std::string_view relative_path(const ScopedEntry& entry) {
    const std::string_view path = entry.physical_path ? std::string_view(*entry.physical_path) : std::string_view();
    const std::string_view root = entry.path.root && entry.path.root->path ? std::string_view(*entry.path.root->path)
                                                                           : std::string_view();
    if (!path.starts_with(root)) return path;
    std::string_view rest = path.substr(root.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return rest;
}

std::string_view final_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Paths compared component by component: a separator sorts before every
// byte of a name.
bool components_less(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;
        if (a[i] == '/') return true;
        if (b[i] == '/') return false;
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}

bool metadata_needed(const Query& request) {
    return !request.date_rule || *request.date_rule == OldDateRule::WithSpotlight || !request.kinds.empty();
}

EngineError helper_error_of_batch(HelperFailure failure) {
    switch (failure) {
    case HelperFailure::InvalidRequest: return EngineError::ResourceLimit;
    case HelperFailure::WaitFailed:
    case HelperFailure::NotAdmitted: return EngineError::Busy;
    default: return EngineError::InvalidQuery;
    }
}

bool content_type_text(std::string_view text) {
    if (text.empty() || text.size() > maxContentTypeBytes) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_';
    });
}

// The facts of one entry from its two values, or nothing when either cannot
// be read.
std::optional<Attributes> attributes_of(std::string_view type, std::string_view date) {
    Attributes facts;
    facts.known = true;
    type = large_old::trim(type);
    while (!type.empty() && type.front() == '"') type.remove_prefix(1);
    while (!type.empty() && type.back() == '"') type.remove_suffix(1);
    if (type != "(null)") {
        if (!content_type_text(type)) return std::nullopt;
        facts.content_type = std::string(type);
    }
    date = large_old::trim(date);
    if (date != "(null)") {
        facts.last_used_secs = large_old::parse_mdls_date(date);
        if (!facts.last_used_secs) return std::nullopt;
    }
    return facts;
}

// Still allowed by the protection classifier, else `StaleScan`.
EngineResult<void> still_allowed(const SourcesRef& sources, const ScopedEntry& entry) {
    auto verdict = sources->protection()->classify(entry);
    if (!verdict) return fail(verdict.error());
    if (!std::holds_alternative<protect::PolicyAllowed>(*verdict)) return fail(EngineError::StaleScan);
    return {};
}

EngineResult<std::optional<std::vector<Attributes>>> query_batch_inner(const SourcesRef& sources,
                                                                       std::span<const ScopedEntry> entries) {
    using Answer = std::optional<std::vector<Attributes>>;
    if (entries.empty() || entries.size() > metadataBatch) return fail(EngineError::InvalidQuery);
    if (auto sealed = sources->check_metadata_acquisition()) return fail(*sealed);
    if (auto passed = sources->consult(); !passed) return fail(passed.error());
    auto charge = sources->budget()->reserve_retained_bytes(batchEntryCharge * entries.size());
    if (!charge) return fail(charge.error());

    std::vector<derived_scope::ScopedMetadataFd> descriptors;
    descriptors.reserve(entries.size());
    for (const ScopedEntry& entry : entries) {
        if (auto allowed = still_allowed(sources, entry); !allowed) return fail(allowed.error());
        auto descriptor = entry.path.open_metadata(sources->stop_check());
        if (!descriptor) return fail(descriptor.error());
        descriptors.push_back(std::move(*descriptor));
    }
    const Answer unknown(std::vector<Attributes>(entries.size()));
    auto batch = owned_mdls::OwnedMetadataBatch::from_scoped(sources, std::move(descriptors));
    if (!batch) {
        if (const auto* error = std::get_if<EngineError>(&batch.error())) return fail(*error);
        return fail(helper_error_of_batch(std::get<HelperFailure>(batch.error())));
    }
    auto ran = owned_mdls::run_scoped(std::move(*batch), owned_mdls::HelperLimits{});
    if (!ran) {
        if (const auto* error = std::get_if<EngineError>(&ran.error())) return fail(*error);
        if (auto passed = sources->consult(); !passed) return fail(passed.error());
        switch (std::get<HelperFailure>(ran.error())) {
        case HelperFailure::SpawnFailed:
        case HelperFailure::ExitStatus:
        case HelperFailure::PipeFailed: return unknown;
        case HelperFailure::OutputTooLarge:
        case HelperFailure::InvalidRequest: return fail(EngineError::ResourceLimit);
        case HelperFailure::WaitFailed:
        case HelperFailure::NotAdmitted: return fail(EngineError::Busy);
        case HelperFailure::Stopped: return fail(EngineError::Cancelled);
        case HelperFailure::TimedOut: return fail(EngineError::DeadlineExceeded);
        }
        return fail(EngineError::InvalidQuery);
    }
    if (auto passed = sources->consult(); !passed) return fail(passed.error());
    const std::string& output = ran->output;
    if (!utf8::valid(output)) return Answer{};
    const auto pieces = large_old::split_answer(output, entries.size());
    if (!pieces) return Answer{};
    auto answerCharge = sources->budget()->reserve_retained_bytes(answerEntryCharge * entries.size());
    if (!answerCharge) return fail(answerCharge.error());
    std::vector<Attributes> facts;
    facts.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // The helper prints attributes in the order of their names: the
        // content type before the last-used date.
        auto read = attributes_of((*pieces)[2 * index], (*pieces)[2 * index + 1]);
        if (!read) return Answer{};
        facts.push_back(std::move(*read));
    }
    if (auto passed = sources->consult(); !passed) return fail(passed.error());
    return Answer(std::move(facts));
}

// A retained candidate of the walk.
struct Candidate {
    ScopedEntry entry;
    std::size_t root = 0;
};

class Detection {
public:
    Detection(const SourcesRef& sources, const Query& request, ScopedLargeReport& report)
        : sources_(sources), request_(request), report_(report) {}

    EngineResult<void> run() {
        auto candidates = ScopedStorage::create(sources_);
        if (!candidates) return fail(candidates.error());
        report_.candidate_storage.emplace(std::move(*candidates));
        auto witnesses = ScopedStorage::create(sources_);
        if (!witnesses) return fail(witnesses.error());
        report_.witness_storage.emplace(std::move(*witnesses));
        if (request_.exclusions) exclusions_ = old_files::ExclusionSet::compile(*request_.exclusions);

        const auto& roots = sources_->scope()->roots;
        report_.counters.roots_total = roots.size();
        rootHasFile_.assign(roots.size(), false);
        rootHasUnreadable_.assign(roots.size(), false);
        report_.marker = request_.control_marker ? MarkerState::NotSeen : MarkerState::NotRequested;

        if (auto walked = walk(); !walked) return walked;
        if (auto filtered = filter(); !filtered) return filtered;
        settle_state();
        order();
        if (auto passed = sources_->consult(); !passed) return passed;
        return {};
    }

private:
    std::size_t root_of(const ScopedEntry& entry) const {
        const auto index = sources_->scope()->root_index(entry.path.root.get());
        return index.value_or(0);
    }

    EngineResult<void> walk() {
        const derived_scope::SizePrefilter prefilter{request_.min_bytes};
        const derived_scope::StopHook stop = [this] {
            const bool cancelled = request_.progress && request_.progress->is_cancelled();
            if (cancelled || !whole_seconds_left(*sources_->context(), walkReserve)) {
                stoppedCancelled_ = cancelled;
                return true;
            }
            return false;
        };
        const derived_scope::SparseEntryHook visit = [this](const ScopedEntry& entry) { return visit_entry(entry); };
        const derived_scope::PruneHook prune = [this](const derived_scope::ScopedPruneWitness& witness) {
            return keep_witness(witness);
        };
        auto walked = sources_->scope()->walk_sparse(sources_->stop_check(), prefilter, stop, visit, prune);
        if (!walked) return fail(walked.error());
        stopped_ = walked->stopped;
        report_.counters.examined = checked::saturating_add(report_.counters.examined, walked->skipped);
        bool unreadable = false;
        for (std::size_t index = 0; index < rootHasFile_.size(); ++index) {
            if (rootHasUnreadable_[index] && !rootHasFile_[index]) ++report_.counters.roots_without_readable;
        }
        for (const auto& witness : report_.witnesses) {
            unreadable = unreadable || witness.witness.reason == PruneReason::AccessDenied;
        }
        walkComplete_ = !stopped_ && !unreadable;
        return {};
    }

    EngineResult<SparseAnswer> visit_entry(const ScopedEntry& entry) {
        const bool directory = entry.kind == ScopedKind::Directory;
        if (exclusions_.matches(relative_path(entry), directory)) {
            ++report_.counters.excluded;
            return SparseAnswer::Skip;
        }
        // The sparse walk read this entry's status just now, through its
        // folder held open since it was opened by identity: an observed
        // judgement. Proving its way from the root again for every folder
        // and large file would cost more than the walk itself; the kept
        // entries are judged in full, way included, before they publish.
        auto verdict = sources_->protection()->classify_observed(entry);
        if (!verdict) return fail(verdict.error());
        if (!std::holds_alternative<protect::PolicyAllowed>(*verdict)) {
            const auto* refused = std::get_if<protect::PolicyProtected>(&*verdict);
            // Folders above protected places are walked; what lies inside is
            // judged on its own.
            const bool enter = directory && refused && refused->protectedClass == protect::ProtectedClass::ContainsProtected;
            if (!enter) {
                ++report_.counters.protected_entries;
                return SparseAnswer::Skip;
            }
        }
        if (directory) return SparseAnswer::Descend;
        if (entry.kind != ScopedKind::File) return SparseAnswer::Skip;

        ++report_.counters.examined;
        const std::size_t root = root_of(entry);
        if (root < rootHasFile_.size()) rootHasFile_[root] = true;
        if (request_.progress) request_.progress->raise_examined();
        if (report_.marker == MarkerState::NotSeen && entry.physical_path &&
            final_name(*entry.physical_path) == *request_.control_marker) {
            report_.marker = MarkerState::Seen;
        }
        const std::uint64_t allocated = entry.facts.allocated;
        if ((request_.min_bytes && allocated < *request_.min_bytes) ||
            (request_.max_bytes && allocated > *request_.max_bytes)) {
            return SparseAnswer::Skip;
        }
        if (request_.date_rule) {
            const large_old::Dated dated = request_.dated(entry.facts.accessed_secs, entry.facts.modified_secs, {});
            if (*request_.date_rule == OldDateRule::WithSpotlight) {
                // A later last-used date may still make the file young; only
                // the age can be judged without it, and only against it.
                if (request_.min_age_days && dated.age_days < *request_.min_age_days) return SparseAnswer::Skip;
            } else if (!request_.date_matches(dated)) {
                return SparseAnswer::Skip;
            }
        }
        if (!identities_.insert({entry.facts.device, entry.facts.inode}).second) return SparseAnswer::Skip;

        const std::size_t pathBytes = entry.physical_path ? entry.physical_path->size() : 0;
        if (retainedPathBytes_ + pathBytes > maxRetainedPathBytes || candidates_.size() >= maxCandidates) {
            return fail(EngineError::ResourceLimit);
        }
        if (auto charged = report_.candidate_storage->reserve(candidateCharge); !charged) return fail(charged.error());
        retainedPathBytes_ += pathBytes;
        candidates_.push_back(Candidate{entry, root});
        return SparseAnswer::Skip;
    }

    EngineResult<void> keep_witness(const derived_scope::ScopedPruneWitness& witness) {
        switch (witness.reason) {
        case PruneReason::Excluded: ++report_.counters.excluded; break;
        case PruneReason::AccessDenied: {
            ++report_.counters.unreadable;
            const auto index = sources_->scope()->root_index(witness.root.get());
            if (index && *index < rootHasUnreadable_.size()) rootHasUnreadable_[*index] = true;
            break;
        }
        case PruneReason::Dataless:
            ++report_.counters.cloud_only;
            if (witness.lineage) {
                report_.counters.cloud_only_logical_bytes += static_cast<std::uint64_t>(
                    std::max<std::int64_t>(witness.lineage->facts.size, 0));
            }
            break;
        case PruneReason::IdentityDenied:
        case PruneReason::OtherDevice: break;
        }
        if (auto charged = report_.witness_storage->reserve(witnessCharge); !charged) return fail(charged.error());
        auto retained = witness.retain();
        if (!retained) return fail(retained.error());
        report_.witnesses.push_back(std::move(*retained));
        return {};
    }

    // The facts of one batch of candidates; unknown where they cannot be had.
    EngineResult<std::vector<Attributes>> facts_of(std::span<const ScopedEntry> entries) {
        std::vector<Attributes> facts(entries.size());
        if (!whole_seconds_left(*sources_->context(), lookupReserve)) return facts;
        if (auto sealed = sources_->check_metadata_acquisition()) return fail(*sealed);
        auto storage = ScopedStorage::create(sources_);
        if (!storage) return fail(storage.error());
        if (auto charged = storage->reserve(lookupEntryCharge * entries.size()); !charged) return fail(charged.error());
        const auto sealed = [this](EngineError error) { return fail(sources_->seal_metadata_acquisition(error)); };
        auto whole = ScopedMetadataCache::query_batch(sources_, entries);
        if (!whole) return sealed(whole.error());
        if (*whole) return std::move(**whole);
        // One unreadable answer must not cost the whole batch its facts.
        for (std::size_t index = 0; index < entries.size(); ++index) {
            auto single = ScopedMetadataCache::query_batch(sources_, entries.subspan(index, 1));
            if (!single) return sealed(single.error());
            if (*single) facts[index] = (**single)[0];
        }
        return facts;
    }

    EngineResult<void> filter() {
        const bool needed = metadata_needed(request_);
        const bool read = needed && !(stopped_ && stoppedCancelled_);
        const bool withLastUse = !request_.date_rule || *request_.date_rule == OldDateRule::WithSpotlight;
        for (std::size_t first = 0; first < candidates_.size(); first += metadataBatch) {
            const std::size_t count = std::min(metadataBatch, candidates_.size() - first);
            std::vector<ScopedEntry> entries;
            entries.reserve(count);
            for (std::size_t index = first; index < first + count; ++index) entries.push_back(candidates_[index].entry);
            std::vector<Attributes> facts(count);
            if (read) {
                auto looked = facts_of(entries);
                if (!looked) return fail(looked.error());
                facts = std::move(*looked);
            }
            for (std::size_t offset = 0; offset < count; ++offset) {
                if (auto passed = sources_->consult(); !passed) return passed;
                const Candidate& candidate = candidates_[first + offset];
                const Attributes& known = facts[offset];
                ++report_.counters.metadata_expected;
                if (!needed || known.known) {
                    ++report_.counters.metadata_examined;
                } else {
                    ++report_.counters.metadata_unknown;
                }
                if (auto kept = consider(candidate, known, withLastUse); !kept) return kept;
            }
        }
        return {};
    }

    EngineResult<void> consider(const Candidate& candidate, const Attributes& facts, bool withLastUse) {
        const derived_scope::ScopedFacts& file = candidate.entry.facts;
        const std::optional<std::int64_t> lastUsed = withLastUse ? facts.last_used_secs : std::nullopt;
        const large_old::Dated dated = request_.dated(file.accessed_secs, file.modified_secs, lastUsed);
        if (!request_.date_matches(dated)) return {};
        if (!request_.kinds.empty() && !large_old::kinds_match(request_.kinds, facts.content_type)) return {};
        if (items_.size() >= maxItems) {
            ++report_.counters.omitted;
            return {};
        }
        const std::string& path = *candidate.entry.physical_path;
        const auto bytes = checked::add(path.size(), itemCharge);
        if (!bytes) return fail(EngineError::ResourceLimit);
        if (auto charged = report_.candidate_storage->reserve(*bytes); !charged) return charged;
        LargeOldItem item{.last_used_secs = facts.last_used_secs,
                          .date_secs = request_.date_rule ? std::optional(dated.date_secs) : std::nullopt,
                          .path = path,
                          .uti = facts.content_type,
                          .allocated_bytes = file.allocated,
                          .mtime_secs = file.modified_secs,
                          .device = static_cast<std::int64_t>(file.device),
                          .inode = file.inode,
                          .identity_mtime_secs = file.modified_secs,
                          .identity_mtime_nanos = file.modified_nanos,
                          .size = static_cast<std::uint64_t>(std::max<std::int64_t>(file.size, 0)),
                          .age_days = dated.age_days,
                          .date_source = dated.source};
        items_.push_back(Kept{std::move(item), candidate.entry, candidate.root});
        return {};
    }

    void settle_state() {
        Counters& counters = report_.counters;
        report_.complete = walkComplete_ && counters.metadata_unknown == 0 &&
                           counters.metadata_expected == counters.metadata_examined;
        if (!request_.control_marker && !request_.date_rule) return;
        const bool noReadableRoot = counters.roots_total == 0 || counters.roots_without_readable == counters.roots_total;
        if (stopped_ && stoppedCancelled_) {
            report_.scan_state = OldScanState::Cancelled;
        } else if (noReadableRoot || (counters.unreadable > 0 && counters.examined == 0) ||
                   report_.marker == MarkerState::NotSeen) {
            report_.scan_state = OldScanState::Blind;
        } else {
            report_.scan_state = report_.complete ? OldScanState::Complete : OldScanState::Incomplete;
        }
    }

    void order() {
        std::stable_sort(items_.begin(), items_.end(), [](const Kept& a, const Kept& b) {
            if (a.root != b.root) return a.root < b.root;
            return components_less(a.item.path, b.item.path);
        });
        std::set<std::pair<std::int64_t, std::uint64_t>> seen;
        std::vector<Kept> unique;
        unique.reserve(items_.size());
        for (Kept& kept : items_) {
            if (seen.insert({kept.item.device, kept.item.inode}).second) unique.push_back(std::move(kept));
        }
        std::stable_sort(unique.begin(), unique.end(), [](const Kept& a, const Kept& b) {
            if (a.item.allocated_bytes != b.item.allocated_bytes) return a.item.allocated_bytes > b.item.allocated_bytes;
            return components_less(a.item.path, b.item.path);
        });
        if (unique.size() > request_.result_cap) {
            report_.counters.omitted += unique.size() - request_.result_cap;
            unique.resize(static_cast<std::size_t>(request_.result_cap));
        }
        report_.items.reserve(unique.size());
        report_.entries.reserve(unique.size());
        for (Kept& kept : unique) {
            report_.items.push_back(std::move(kept.item));
            report_.entries.push_back(std::move(kept.entry));
        }
    }

    struct Kept {
        LargeOldItem item;
        ScopedEntry entry;
        std::size_t root = 0;
    };

    const SourcesRef& sources_;
    const Query& request_;
    ScopedLargeReport& report_;
    old_files::ExclusionSet exclusions_;
    std::vector<bool> rootHasFile_;
    std::vector<bool> rootHasUnreadable_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> identities_;
    std::vector<Candidate> candidates_;
    std::vector<Kept> items_;
    std::uint64_t retainedPathBytes_ = 0;
    bool stopped_ = false;
    bool stoppedCancelled_ = false;
    bool walkComplete_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// ScopedStorage

EngineResult<ScopedStorage> ScopedStorage::create(const SourcesRef& sources) {
    ScopedStorage storage;
    storage.budget_ = sources->budget();
    auto base = storage.budget_->reserve_retained_bytes(storageBaseCharge);
    if (!base) return fail(base.error());
    storage.base_ = std::move(*base);
    storage.ledger_.reserve(maxStorageCharges);
    return storage;
}

EngineResult<void> ScopedStorage::reserve(std::uint64_t bytes) {
    if (bytes <= available_) {
        available_ -= bytes;
        return {};
    }
    const std::uint64_t shortfall = bytes - available_;
    const std::uint64_t chunks = shortfall / storageChunk + (shortfall % storageChunk != 0 ? 1 : 0);
    if (chunks > maxStorageCharges - ledger_.size()) return fail(EngineError::ResourceLimit);
    if (budget_->value(derived_scope::Counter::RetainedBytes) + chunks * storageChunk >
        derived_scope::maxRetainedBytes) {
        return fail(EngineError::ResourceLimit);
    }
    for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
        auto charge = budget_->reserve_retained_bytes(storageChunk);
        if (!charge) return fail(charge.error());
        ledger_.push_back(std::move(*charge));
        available_ += storageChunk;
    }
    available_ -= bytes;
    return {};
}

// ---------------------------------------------------------------------------
// Metadata batches

EngineResult<std::optional<std::vector<Attributes>>> ScopedMetadataCache::query_batch(
    const SourcesRef& sources, std::span<const ScopedEntry> entries) {
    auto answer = query_batch_inner(sources, entries);
    if (!answer) return fail(sources->seal_metadata_acquisition(answer.error()));
    return answer;
}

// ---------------------------------------------------------------------------
// Detection and publication

EngineResult<ScopedLargeReport> detect_with_scope(const SourcesRef& sources, const Query& request) {
    if (!sources || !sources->context()) return fail(EngineError::InvalidQuery);
    const std::optional<LargeOldQuery>& issued = sources->large_query();
    if (!issued || !large_old::same_criteria(*issued, request) || !large_old::has_criterion(*issued)) {
        return fail(EngineError::InvalidQuery);
    }
    if (auto sealed = sources->check_metadata_acquisition()) return fail(*sealed);

    ScopedLargeReport report;
    report.sources = sources;
    Detection detection(sources, request, report);
    if (auto done = detection.run(); !done) return fail(sources->seal_metadata_acquisition(done.error()));
    return report;
}

EngineResult<void> ScopedLargeReport::validate_physical_for_publication() const {
    const auto& scope = sources->scope();
    const derived_scope::Check& control = sources->stop_check();
    for (const auto& witness : witnesses) {
        if (auto valid = scope->validate_prune_witness_with_partition(nullptr, witness, control); !valid) {
            return valid;
        }
    }
    auto storage = ScopedStorage::create(sources);
    if (!storage) return fail(storage.error());
    if (auto charged = storage->reserve(publicationEntryCharge * entries.size()); !charged) return charged;
    std::vector<derived_scope::ScopedPath> paths;
    paths.reserve(entries.size());
    for (const ScopedEntry& entry : entries) paths.push_back(entry.path);
    return duplicates::validate_published_entries(*sources->protection(), *scope, entries, paths);
}

}  // namespace mvengine::strict_large
