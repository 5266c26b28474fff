// The item executor.
#include "cleanup/execute.h"

#include <algorithm>
#include <array>

#include "cleanup/execute_paths.h"
#include "common/path_fold.h"
#include "common/utf8.h"
#include "lifecycle/mutation_executor.h"
#include "platform/opens.h"
#include "scan/destination_observer.h"

namespace mvengine::execute {

namespace {

// The user's exclusions, resolved and folded once per run. One that cannot
// be resolved makes them all unusable: the run then moves nothing.
struct FoldedExclusions {
    bool usable = true;
    std::vector<std::vector<std::string>> components;
};

FoldedExclusions fold_exclusions(const std::vector<std::string>& exclusions) {
    FoldedExclusions folded;
    for (const std::string& exclusion : exclusions) {
        const std::optional<std::string> resolved = protect::resolve(exclusion);
        if (!resolved) return FoldedExclusions{.usable = false, .components = {}};
        folded.components.push_back(protect::folded(*resolved));
    }
    return folded;
}

// The item lies inside an excluded location, or holds one.
bool excluded(const FoldedExclusions& exclusions, const std::vector<std::string>& item) {
    return std::any_of(exclusions.components.begin(), exclusions.components.end(), [&](const auto& exclusion) {
        return protect::starts_with(item, exclusion) || protect::starts_with(exclusion, item);
    });
}

journal::IdentRec planned_identity(const plan::PlanEntry& entry) {
    return journal::IdentRec{.dev = entry.device,
                             .ino = entry.inode,
                             .mtime_secs = entry.mtimeSeconds,
                             .mtime_nsec = entry.mtimeNanoseconds,
                             .size = entry.size};
}

bool has_moved(const ItemOutcome& outcome) {
    return std::holds_alternative<ItemOutcomeTrashed>(outcome) ||
           std::holds_alternative<ItemOutcomeChangedDuringClean>(outcome);
}

std::optional<journal::DestinationKind> destination_kind(WalkedKind kind) {
    switch (kind) {
    case WalkedKind::RegularFile: return journal::DestinationKind::RegularFile;
    case WalkedKind::Directory: return journal::DestinationKind::Directory;
    case WalkedKind::Symlink: return journal::DestinationKind::Symlink;
    case WalkedKind::Other: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<journal::DestinationKind> destination_kind(const platform::Stat& status) {
    if (status.is_regular()) return journal::DestinationKind::RegularFile;
    if (status.is_directory()) return journal::DestinationKind::Directory;
    if (status.is_symlink()) return journal::DestinationKind::Symlink;
    return std::nullopt;
}

bool ends_with_app(std::string_view component) {
    constexpr std::string_view extension = ".app";
    if (component.size() <= extension.size()) return false;
    const std::string_view tail = component.substr(component.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// An ancestor of `path` (not the path itself) is an application bundle.
bool inside_a_bundle(std::string_view path) {
    const std::vector<std::string_view> components = path_fold::split_components(path);
    return components.size() > 1 &&
           std::any_of(components.begin(), components.end() - 1, [](std::string_view c) { return ends_with_app(c); });
}

bool is_directory_no_follow(const std::string& path) {
    auto status = platform::status_of_final_name(path);
    return status && status->is_directory();
}

// The evidence an item leaves in its journal entry.
struct Evidence {
    std::optional<journal::IdentRec> observed;
    std::optional<journal::DestIdentity> dest_identity;
    std::optional<journal::DestinationKind> destination_kind;
    std::optional<allocation::FrozenObservation> allocation;
    std::optional<std::string> dest_path;
};

class Run {
public:
    Run(const ExecContext& context, Journal& journal, const UninstallContext* uninstall)
        : context_(context),
          journal_(journal),
          uninstall_(uninstall),
          exclusions_(fold_exclusions(context.exclusions)),
          convention_(uninstall != nullptr ? allocation::CountingConvention::AllEntries
                                           : allocation::CountingConvention::FilesAndLinks) {}

    RunResult execute(std::span<const ExecItem> items);

private:
    bool stop_requested() const { return context_.stop.load(std::memory_order_seq_cst); }

    ItemOutcome process(const ExecItem& item, std::size_t index, Evidence& evidence);
    std::optional<ItemOutcome> check_deny_list(const plan::PlanEntry& entry, const std::string& real, bool bundle);
    bool bundle_passes(const plan::PlanEntry& entry, const std::string& real) const;
    std::optional<ItemOutcome> check_authority(const ExecItem& item, const std::string& real) const;
    ItemOutcome verify(const plan::PlanEntry& entry, const std::vector<std::string>& components,
                       const WalkedItem& walked, const std::optional<Destination>& destination, Evidence& evidence);

    const ExecContext& context_;
    Journal& journal_;
    const UninstallContext* uninstall_;
    const FoldedExclusions exclusions_;
    const allocation::CountingConvention convention_;
    allocation::DestinationObserver observer_;
    // The folders the items' paths pass through. Every walk examines each
    // name on its way again; a folder held with the identity it finds
    // stands in for a new open of it.
    platform::HeldFolders folders_;
    bool bundle_moved_ = false;
};

// Tells the mover, however the run ends, that it has.
class RunEnd {
public:
    explicit RunEnd(TrashMover& mover) : mover_(mover) {}
    ~RunEnd() { mover_.run_ended(); }
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;

private:
    TrashMover& mover_;
};

RunResult Run::execute(std::span<const ExecItem> items) {
    const RunEnd end(context_.mover);
    RunResult run;
    std::vector<JournalPlanItem> planned;
    planned.reserve(items.size());
    for (const ExecItem& item : items) {
        planned.push_back(JournalPlanItem{.item_id = item.id,
                                          .path = item.entry.path,
                                          .planned = planned_identity(item.entry),
                                          .planned_bytes = item.entry.allocatedBytes});
    }
    // An unjournalled move is never made.
    if (!journal_.begin(planned)) {
        run.journal_errors = 1;
        for (const ExecItem& item : items) {
            run.results.push_back(ItemResult{item.id, ItemOutcomeSkipped{SkipReason::JournalUnavailable}});
        }
        run.moved_allocation = AllocationAmountMeasured{0};
        return run;
    }

    std::vector<std::optional<allocation::FrozenObservation>> observations;
    observations.reserve(items.size());
    run.results.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        const ExecItem& item = items[index];
        std::unique_ptr<ItemGuard> guard = stop_requested() ? nullptr : journal_.item_guard();
        Evidence evidence;
        ItemOutcome truth = process(item, index, evidence);
        if (uninstall_ != nullptr && index == 0) bundle_moved_ = has_moved(truth);

        // The journal always learns what the step really did. Its record is
        // part of the step: a write stuck on a frozen volume must reach the
        // deadline too, so the watchdog ends only once it has returned.
        const JournalEntry entry{.item_id = item.id,
                                 .outcome = truth,
                                 .observed = evidence.observed,
                                 .dest_identity = evidence.dest_identity,
                                 .destination_kind = evidence.destination_kind,
                                 .allocation = evidence.allocation,
                                 .dest_path = evidence.dest_path};
        if (!journal_.record(entry)) ++run.journal_errors;
        // A step that outlived its watchdog was already reported as timed out.
        const bool late = guard && guard->finish_step();
        guard.reset();
        mutation_lifecycle::ItemVerdict verdict =
            mutation_lifecycle::item_verdict(std::move(truth), mutation_lifecycle::ItemStepEnd{late});
        run.results.push_back(ItemResult{item.id, std::move(verdict.reported)});
        observations.push_back(std::move(evidence.allocation));
    }

    std::vector<allocation::AggregateItem> aggregated;
    aggregated.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index) {
        aggregated.push_back(allocation::AggregateItem{
            .planned_bytes = items[index].entry.allocatedBytes,
            .outcome = &run.results[index].outcome,
            .observation = observations[index] ? &*observations[index] : nullptr});
    }
    run.moved_allocation = allocation::aggregate(aggregated);
    if (!journal_.finish()) ++run.journal_errors;
    return run;
}

ItemOutcome Run::process(const ExecItem& item, std::size_t index, Evidence& evidence) {
    // No descriptor handed out for an earlier item is in use any more.
    folders_.trim();
    const plan::PlanEntry& entry = item.entry;
    if (stop_requested()) return ItemOutcomeCancelled{};
    const bool bundle = uninstall_ != nullptr && index == 0;
    if (uninstall_ != nullptr) {
        if (bundle && uninstall_->blocked) return ItemOutcomeSkipped{SkipReason::UninstallBlocked};
        // There is no half uninstall: the data stays where the bundle did.
        if (!bundle && !bundle_moved_) return ItemOutcomeSkipped{SkipReason::BundleNotRemoved};
    }
    if (!exclusions_.usable) return ItemOutcomeSkipped{SkipReason::UserExcluded};
    const std::optional<std::string> real = plan::real_path(entry.path, folders_);
    if (!real) return ItemOutcomeProtected{};
    if (excluded(exclusions_, protect::folded(*real))) return ItemOutcomeSkipped{SkipReason::UserExcluded};
    if (auto refused = check_deny_list(entry, *real, bundle)) return *refused;
    if (auto refused = check_authority(item, *real)) return *refused;
    if (context_.in_use != nullptr) {
        std::optional<ItemOutcomeInUse> inUse = context_.in_use->outcome(context_.home, entry.path);
        if (!inUse) inUse = context_.in_use->outcome(context_.home, *real);
        if (inUse) return *inUse;
    }
    if (!context_.mover.trash_available(*real)) return ItemOutcomeSkipped{SkipReason::TrashUnavailable};

    std::optional<std::vector<std::string>> components = relative_to_root(entry.root, entry.path);
    if (!components) components = relative_to_root(entry.root, *real);
    if (!components) {
        // Not below its root: through a link when the real path differs.
        if (*real == entry.path) return ItemOutcomeChangedSinceScan{};
        return ItemOutcomeSkipped{SkipReason::SymlinkInPath};
    }
    std::string full = entry.root;
    for (const std::string& component : *components) full = platform::child_path(full, component);

    auto walked = walk(entry.root, *components, folders_);
    if (!walked) return walked.error();
    evidence.observed = journal::IdentRec{.dev = walked->device,
                                          .ino = walked->inode,
                                          .mtime_secs = walked->mtime_seconds,
                                          .mtime_nsec = walked->mtime_nanoseconds,
                                          .size = walked->size};
    const bool same = walked->device == entry.device && walked->inode == entry.inode &&
                      walked->mtime_seconds == entry.mtimeSeconds &&
                      walked->mtime_nanoseconds == entry.mtimeNanoseconds &&
                      (entry.folder || walked->size == entry.size) && walked->folder == entry.folder;
    if (!same) return ItemOutcomeChangedSinceScan{};
    if (stop_requested()) {
        evidence.observed.reset();
        return ItemOutcomeCancelled{};
    }

    MoveResult moved = context_.mover.trash(MoveSubject{full, walked->parent, components->back()});
    if (!moved) return map_move_error(moved.error());
    return verify(entry, *components, *walked, *moved, evidence);
}

std::optional<ItemOutcome> Run::check_deny_list(const plan::PlanEntry& entry, const std::string& real,
                                                bool bundle) {
    std::optional<bool> bundlePasses;
    // A real path spelled as planned gets the same answer twice.
    const std::size_t spellings = real == entry.path ? 1 : 2;
    const std::array<const std::string*, 2> both = {&entry.path, &real};
    for (const std::string* spelling : std::span(both.data(), spellings)) {
        const protect::Judgement verdict = context_.deny_list.check(*spelling, folders_);
        if (!verdict) continue;
        // Only the planned bundle of an uninstall may pass the verdict for an
        // application in an applications folder, after its own tests.
        if (bundle && *verdict == protect::ProtectedClass::ApplicationBundle) {
            if (!bundlePasses) bundlePasses = bundle_passes(entry, real);
            if (*bundlePasses) continue;
        }
        return ItemOutcomeProtected{};
    }
    return std::nullopt;
}

bool Run::bundle_passes(const plan::PlanEntry& entry, const std::string& real) const {
    const BundleToken& token = uninstall_->token;
    if (token.bundle_id != uninstall_->expected_bundle_id) return false;
    if (path_fold::split_components(entry.path) != path_fold::split_components(token.bundle_path)) return false;
    const plan::FileIdentity planned{entry.device, entry.inode, entry.mtimeSeconds, entry.mtimeNanoseconds,
                                     entry.size};
    if (planned != token.identity) return false;
    // The bundle is still the one planned: a copy put in its place since is
    // not the application this plan was confirmed for.
    auto status = platform::status_of_final_name(entry.path);
    if (!status || !status->is_directory() || status->size < 0) return false;
    const plan::FileIdentity present{status->device, status->inode, status->mtime_seconds,
                                     status->mtime_nanoseconds, static_cast<std::uint64_t>(status->size)};
    if (present != token.identity) return false;
    if (!is_directory_no_follow(platform::child_path(entry.path, "Contents"))) return false;
    const std::vector<std::string_view> components = path_fold::split_components(entry.path);
    const std::optional<std::string> parent = rules::parent_path(entry.path);
    if (components.empty() || !parent) return false;
    const std::optional<std::string> realParent = protect::resolve(*parent);
    if (!realParent || platform::child_path(*realParent, components.back()) != real) return false;
    if (inside_a_bundle(entry.path) || inside_a_bundle(real)) return false;
    if (context_.deny_list.check(*parent) || context_.deny_list.check(*realParent)) return false;
    if (const std::optional<std::uint32_t> flags = platform::file_flags(real)) {
        if ((*flags & (platform::flagDataless | platform::lockingFlagsMask)) != 0) return false;
    }
    return true;
}

std::optional<ItemOutcome> Run::check_authority(const ExecItem& item, const std::string& real) const {
    const plan::PlanEntry& entry = item.entry;
    if (const auto* byRule = std::get_if<ExecAuthorityRule>(&item.authority)) {
        const rules::CleaningRule* rule = byRule->rule.get();
        if (rule == nullptr || (!rule->matches(context_.home, entry.path) && !rule->matches(context_.home, real))) {
            return ItemOutcomeSkipped{SkipReason::RuleNoLongerMatches};
        }
        const rules::MeasuredAdmission admission = rules::admit_contents_measured(*rule, context_.deny_list, real);
        if (admission.admission != rules::admissionAdmitted) return ItemOutcomeProtected{};
        if (admission.allocatedBytes && entry.folder && *admission.allocatedBytes > entry.allocatedBytes) {
            return ItemOutcomeChangedSinceScan{};
        }
        return std::nullopt;
    }
    // Selections and duplicate copies move files only.
    if (entry.folder) return ItemOutcomeChangedSinceScan{};
    if (const auto* copy = std::get_if<ExecAuthorityDuplicateCopy>(&item.authority)) {
        if (!copy->keeper || !copy->keeper->intact()) return ItemOutcomeChangedSinceScan{};
    }
    return std::nullopt;
}

ItemOutcome Run::verify(const plan::PlanEntry& entry, const std::vector<std::string>& components,
                        const WalkedItem& walked, const std::optional<Destination>& destination,
                        Evidence& evidence) {
    // The outcome shows the destination as text; the journal also keeps its
    // exact bytes, which that text loses for a name that is not UTF-8.
    const std::string text = destination ? utf8::decode_lossy(destination->path) : std::string("Trash");
    if (destination) evidence.dest_path = destination->path;
    // What arrived, read without following a link through its folder (the
    // mover's, or the path's opened from the root), which the observation
    // below uses too.
    platform::UniqueFd opened;
    int arrivedIn = -1;
    std::string_view arrivedName;
    std::optional<platform::Stat> arrived;
    if (destination && platform::strict_path(destination->path) && destination->path != "/") {
        const auto [folder, name] = platform::parent_and_name(destination->path);
        arrivedIn = destination->folder_fd;
        if (arrivedIn < 0) {
            if (auto folderFd = platform::open_directory(folder)) {
                opened = std::move(*folderFd);
                arrivedIn = opened.get();
            }
        }
        if (arrivedIn >= 0) {
            if (auto status = platform::metadata_at(arrivedIn, name)) {
                arrived = *status;
                arrivedName = name;
                evidence.dest_identity = journal::DestIdentity{
                    status->device, status->inode,
                    journal::BirthTime{status->creation_seconds, status->creation_nanoseconds}};
            }
        }
    }
    // The folder the item left must still be the one walked: a folder
    // swapped in meanwhile means the move cannot be vouched for.
    bool sameParent = false;
    if (auto reopened = open_parent(entry.root, components, folders_)) {
        // The walk found the folder it held, examined again by name on the way.
        if (reopened->parent == walked.parent) {
            sameParent = true;
        } else {
            auto before = platform::metadata(walked.parent);
            auto after = platform::metadata(reopened->parent);
            sameParent = before && after && before->device == after->device && before->inode == after->inode;
        }
    }
    const std::optional<journal::DestinationKind> kind = destination_kind(walked.kind);
    const bool proven = sameParent && arrived && arrived->device == entry.device && arrived->inode == entry.inode &&
                        kind && destination_kind(*arrived) == kind;
    if (!proven) return ItemOutcomeChangedDuringClean{text};

    evidence.destination_kind = *kind;
    evidence.allocation =
        observer_.observe_at(arrivedIn, arrivedName, arrived->device, arrived->inode, convention_);
    return ItemOutcomeTrashed{text};
}

}  // namespace

bool Keeper::intact() const {
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
        const std::optional<std::string> real = plan::real_path(path);
        if (!real) return false;
        auto status = platform::status_of_final_name(*real);
        return status && status->is_regular() && status->device == identity.device &&
               status->inode == identity.inode && status->mtime_seconds == identity.mtimeSeconds &&
               status->mtime_nanoseconds == identity.mtimeNanoseconds && status->size >= 0 &&
               static_cast<std::uint64_t>(status->size) == identity.size;
    });
}

RunResult run_items(const ExecContext& context, std::span<const ExecItem> items, Journal& journal,
                    const UninstallContext* uninstall) {
    return Run(context, journal, uninstall).execute(items);
}

RunResult execute_plan(const ExecContext& context, std::span<const ExecItem> items, Journal& journal) {
    return run_items(context, items, journal, nullptr);
}

}  // namespace mvengine::execute
