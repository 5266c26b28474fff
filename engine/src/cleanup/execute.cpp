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

// What joins an item's id and a name's index in the journal's id of the name.
constexpr std::string_view nameIdMark = ":name:";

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

// Where a trashed name arrived, kept until the item's last name has moved:
// the names of one object are measured only then, as the object finally
// is, so that it counts once whatever moving a name changed about it.
struct Arrival {
    std::string path;           // the destination
    platform::UniqueFd opened;  // its folder, when the executor opened it
    int folder = -1;            // the mover's folder, valid until its next call
    std::string name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The evidence one name of an item leaves in its journal entry.
struct Evidence {
    std::optional<journal::IdentRec> observed;
    std::optional<journal::DestIdentity> dest_identity;
    std::optional<journal::DestinationKind> destination_kind;
    std::optional<allocation::FrozenObservation> allocation;
    std::optional<std::string> dest_path;
    std::optional<Arrival> arrival;
};

// A name checked and walked, ready to move.
struct Ready {
    std::vector<std::string> components;
    std::string full;
    WalkedItem walked;
};

// Every name of an item as an entry of its own: the item's identity at the
// name's path and root. The item's own path comes first.
std::vector<plan::PlanEntry> names_of(const plan::PlanEntry& entry) {
    std::vector<plan::PlanEntry> names;
    names.reserve(1 + entry.links.size());
    names.push_back(entry);
    names.front().links.clear();
    for (const plan::PlanLink& link : entry.links) {
        plan::PlanEntry name = names.front();
        name.path = link.path;
        name.root = link.root;
        names.push_back(std::move(name));
    }
    return names;
}

// What a name's outcome means for its item. Another name that is gone is
// not the item gone: the object may still be in place under its path.
ItemOutcome item_outcome_of(std::size_t name, ItemOutcome outcome) {
    if (name > 0 && std::holds_alternative<ItemOutcomeGone>(outcome)) return ItemOutcomeChangedSinceScan{};
    return outcome;
}

// The item's observation: its names' together (allocation::combined).
std::optional<allocation::FrozenObservation> item_observation(const std::vector<Evidence>& names) {
    std::vector<const allocation::FrozenObservation*> observed;
    observed.reserve(names.size());
    for (const Evidence& name : names) observed.push_back(name.allocation ? &*name.allocation : nullptr);
    return allocation::combined(observed);
}

class Run {
public:
    Run(const ExecContext& context, Journal& journal, const UninstallContext* uninstall)
        : context_(context),
          journal_(journal),
          uninstall_(uninstall),
          exclusions_(context.exclusions_known ? fold_exclusions(context.exclusions)
                                               : FoldedExclusions{.usable = false, .components = {}}),
          convention_(uninstall != nullptr ? allocation::CountingConvention::AllEntries
                                           : allocation::CountingConvention::FilesAndLinks) {}

    RunResult execute(std::span<const ExecItem> items);

private:
    bool stop_requested() const { return context_.stop.load(std::memory_order_seq_cst); }

    // The item's outcome; `outcomes` gets the outcome of each name that
    // differs from it, `evidence` what each name leaves in the journal.
    ItemOutcome process(const ExecItem& item, std::size_t index, const std::vector<plan::PlanEntry>& names,
                        std::vector<Evidence>& evidence, std::vector<std::optional<ItemOutcome>>& outcomes);
    PathResult<Ready> check_name(const ExecItem& item, const plan::PlanEntry& entry, bool bundle,
                                 Evidence& evidence);
    std::optional<ItemOutcome> check_deny_list(const plan::PlanEntry& entry, const std::string& real, bool bundle);
    bool bundle_passes(const plan::PlanEntry& entry, const std::string& real) const;
    std::optional<ItemOutcome> check_authority(const ExecAuthority& authority, const plan::PlanEntry& entry,
                                               const std::string& real) const;
    ItemOutcome verify(const plan::PlanEntry& entry, const std::vector<std::string>& components,
                       const WalkedItem& walked, const std::optional<Destination>& destination, Evidence& evidence);
    void observe(Evidence& evidence);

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
    std::vector<std::vector<plan::PlanEntry>> names;
    names.reserve(items.size());
    std::vector<JournalPlanItem> planned;
    planned.reserve(items.size());
    for (const ExecItem& item : items) {
        names.push_back(names_of(item.entry));
        for (std::size_t name = 0; name < names.back().size(); ++name) {
            const plan::PlanEntry& entry = names.back()[name];
            planned.push_back(JournalPlanItem{.item_id = name_item_id(item.id, name),
                                              .path = entry.path,
                                              .planned = planned_identity(entry),
                                              .planned_bytes = entry.allocatedBytes});
        }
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
        const std::vector<plan::PlanEntry>& itemNames = names[index];
        std::vector<Evidence> evidence(itemNames.size());
        std::vector<std::optional<ItemOutcome>> outcomes(itemNames.size());
        ItemOutcome truth = process(item, index, itemNames, evidence, outcomes);
        if (uninstall_ != nullptr && index == 0) bundle_moved_ = has_moved(truth);

        // The journal always learns what the step really did, name by name.
        // Its record is part of the step: a write stuck on a frozen volume
        // must reach the deadline too, so the watchdog ends only once it has
        // returned.
        for (std::size_t name = 0; name < itemNames.size(); ++name) {
            const Evidence& found = evidence[name];
            const JournalEntry entry{.item_id = name_item_id(item.id, name),
                                     .outcome = outcomes[name].value_or(truth),
                                     .observed = found.observed,
                                     .dest_identity = found.dest_identity,
                                     .destination_kind = found.destination_kind,
                                     .allocation = found.allocation,
                                     .dest_path = found.dest_path};
            if (!journal_.record(entry)) ++run.journal_errors;
        }
        // A step that outlived its watchdog was already reported as timed out.
        const bool late = guard && guard->finish_step();
        guard.reset();
        mutation_lifecycle::ItemVerdict verdict =
            mutation_lifecycle::item_verdict(std::move(truth), mutation_lifecycle::ItemStepEnd{late});
        run.results.push_back(ItemResult{item.id, std::move(verdict.reported)});
        observations.push_back(item_observation(evidence));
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

ItemOutcome Run::process(const ExecItem& item, std::size_t index, const std::vector<plan::PlanEntry>& names,
                         std::vector<Evidence>& evidence, std::vector<std::optional<ItemOutcome>>& outcomes) {
    // No descriptor handed out for an earlier item is in use any more.
    folders_.trim();
    if (stop_requested()) return ItemOutcomeCancelled{};
    const bool bundle = uninstall_ != nullptr && index == 0;
    if (uninstall_ != nullptr) {
        if (bundle && uninstall_->blocked) return ItemOutcomeSkipped{SkipReason::UninstallBlocked};
        // There is no half uninstall: the data stays where the bundle did.
        if (!bundle && !bundle_moved_) return ItemOutcomeSkipped{SkipReason::BundleNotRemoved};
    }
    if (!exclusions_.usable) return ItemOutcomeSkipped{SkipReason::ExclusionsNotChecked};

    // Every name passes its checks before any name moves: an object that
    // keeps one of its names keeps its content where it was.
    std::vector<Ready> ready;
    ready.reserve(names.size());
    for (std::size_t name = 0; name < names.size(); ++name) {
        auto checked = check_name(item, names[name], bundle, evidence[name]);
        if (!checked) {
            outcomes[name] = checked.error();
            return item_outcome_of(name, std::move(checked.error()));
        }
        ready.push_back(std::move(*checked));
    }
    if (stop_requested()) {
        for (Evidence& found : evidence) found.observed.reset();
        return ItemOutcomeCancelled{};
    }

    ItemOutcome truth = ItemOutcomeCancelled{};
    for (std::size_t name = 0; name < names.size(); ++name) {
        // The mover's folders of the names moved so far are not theirs after
        // its next call.
        for (std::size_t before = 0; before < name; ++before) {
            if (evidence[before].arrival) evidence[before].arrival->folder = -1;
        }
        const Ready& move = ready[name];
        MoveResult moved =
            context_.mover.trash(MoveSubject{move.full, move.walked.parent, move.components.back()});
        if (!moved) {
            // The names moved so far stay in the Trash; the item did not
            // leave, and it is reported as the name that stayed.
            outcomes[name] = map_move_error(moved.error());
            truth = item_outcome_of(name, *outcomes[name]);
            break;
        }
        ItemOutcome arrived = verify(names[name], move.components, move.walked, *moved, evidence[name]);
        if (name == 0 || (std::holds_alternative<ItemOutcomeTrashed>(truth) &&
                          std::holds_alternative<ItemOutcomeChangedDuringClean>(arrived))) {
            truth = arrived;
        }
        outcomes[name] = std::move(arrived);
    }
    for (Evidence& found : evidence) observe(found);
    return truth;
}

PathResult<Ready> Run::check_name(const ExecItem& item, const plan::PlanEntry& entry, bool bundle,
                                  Evidence& evidence) {
    const std::optional<std::string> real = plan::real_path(entry.path, folders_);
    if (!real) return std::unexpected(ItemOutcomeProtected{});
    if (excluded(exclusions_, protect::folded(*real)))
        return std::unexpected(ItemOutcomeSkipped{SkipReason::UserExcluded});
    if (auto refused = check_deny_list(entry, *real, bundle)) return std::unexpected(std::move(*refused));
    if (auto refused = check_authority(item.authority, entry, *real))
        return std::unexpected(std::move(*refused));
    if (context_.in_use != nullptr) {
        std::optional<ItemOutcomeInUse> inUse = context_.in_use->outcome(context_.home, entry.path);
        if (!inUse) inUse = context_.in_use->outcome(context_.home, *real);
        if (inUse) return std::unexpected(*inUse);
    }
    if (!context_.mover.trash_available(*real))
        return std::unexpected(ItemOutcomeSkipped{SkipReason::TrashUnavailable});

    std::optional<std::vector<std::string>> components = relative_to_root(entry.root, entry.path);
    if (!components) components = relative_to_root(entry.root, *real);
    if (!components) {
        // Not below its root: through a link when the real path differs.
        if (*real == entry.path) return std::unexpected(ItemOutcomeChangedSinceScan{});
        return std::unexpected(ItemOutcomeSkipped{SkipReason::SymlinkInPath});
    }
    std::string full = entry.root;
    for (const std::string& component : *components) full = platform::child_path(full, component);

    auto walked = walk(entry.root, *components, folders_);
    if (!walked) return std::unexpected(std::move(walked.error()));
    evidence.observed = journal::IdentRec{.dev = walked->device,
                                          .ino = walked->inode,
                                          .mtime_secs = walked->mtime_seconds,
                                          .mtime_nsec = walked->mtime_nanoseconds,
                                          .size = walked->size};
    const bool same = walked->device == entry.device && walked->inode == entry.inode &&
                      walked->mtime_seconds == entry.mtimeSeconds &&
                      walked->mtime_nanoseconds == entry.mtimeNanoseconds &&
                      (entry.folder || walked->size == entry.size) && walked->folder == entry.folder;
    if (!same || !plan::same_link_count(entry, walked->link_count))
        return std::unexpected(ItemOutcomeChangedSinceScan{});
    return Ready{std::move(*components), std::move(full), *walked};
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

std::optional<ItemOutcome> Run::check_authority(const ExecAuthority& authority, const plan::PlanEntry& entry,
                                                const std::string& real) const {
    if (const auto* byRule = std::get_if<ExecAuthorityRule>(&authority)) {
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
    if (const auto* copy = std::get_if<ExecAuthorityDuplicateCopy>(&authority)) {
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
    evidence.arrival = Arrival{.path = destination->path,
                               .opened = std::move(opened),
                               .folder = arrivedIn,
                               .name = std::string(arrivedName),
                               .device = arrived->device,
                               .inode = arrived->inode};
    return ItemOutcomeTrashed{text};
}

void Run::observe(Evidence& evidence) {
    if (!evidence.arrival) return;
    const Arrival arrival = std::move(*evidence.arrival);
    evidence.arrival.reset();
    const int folder = arrival.opened ? arrival.opened.get() : arrival.folder;
    // A folder of the mover's that a later move may have replaced is opened
    // again from the destination's path.
    evidence.allocation =
        folder >= 0 ? observer_.observe_at(folder, arrival.name, arrival.device, arrival.inode, convention_)
                    : observer_.observe(arrival.path, arrival.device, arrival.inode, convention_);
}

}  // namespace

std::string name_item_id(std::string_view itemId, std::size_t index) {
    std::string id(itemId);
    if (index > 0) id += std::string(nameIdMark) + std::to_string(index);
    return id;
}

std::optional<std::string_view> item_of_name_id(std::string_view nameId) {
    const std::size_t mark = nameId.rfind(nameIdMark);
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    const std::string_view index = nameId.substr(mark + nameIdMark.size());
    // The index of another name: a number from 1, written without a leading
    // zero.
    if (index.empty() || index.front() == '0' ||
        !std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return nameId.substr(0, mark);
}

std::optional<ItemOutcome> item_outcome_of_names(std::span<const ItemOutcome* const> names) {
    std::optional<ItemOutcome> moved;
    for (std::size_t name = 0; name < names.size(); ++name) {
        const ItemOutcome* outcome = names[name];
        if (outcome == nullptr) return std::nullopt;
        if (!has_moved(*outcome)) return item_outcome_of(name, *outcome);
        if (!moved || std::holds_alternative<ItemOutcomeChangedDuringClean>(*outcome)) moved = *outcome;
    }
    return moved;
}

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
