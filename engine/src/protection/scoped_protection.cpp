// The deny list inside a pinned derived scope; see scoped_protection.h.
#include "protection/scoped_protection.h"

#include <deque>
#include <utility>

#include "common/checked_arithmetic.h"
#include "common/path_fold.h"
#include "platform/opens.h"

namespace mvengine::scoped_protection {

using derived_scope::FdLease;
using derived_scope::io_error;
using derived_scope::ScopedKind;
using platform::Stat;

namespace {

std::unexpected<EngineError> fail(EngineError error) { return std::unexpected(error); }

constexpr std::size_t maxPathBytes = derived_scope::maxPathBytes;
// The largest path length for which the charges below cannot overflow.
constexpr std::uint64_t maxChargedPathBytes = 288'230'376'151'710'719;
constexpr std::uint64_t bytesPerPathByte = 64;
constexpr std::uint64_t judgementOverhead = 65'536;
constexpr std::size_t linkBufferBytes = 4096;

// A null check and one that holds nothing both pass, so callers can leave out the checkpoint. What
// a check returns is handed on unchanged, which lets it stop any operation between two steps.
EngineResult<void> call(const Check& check) {
    if (check && *check) return (*check)();
    return {};
}

// A path length times 64 plus 64 KiB, the charge of a protection and of
// one judgement.
std::optional<std::uint64_t> path_charge(std::uint64_t pathBytes) {
    // The limit is exact: 288230376151710719 times 64 plus 65536 is 2^64 - 64, which still fits 64
    // bits, while one byte more would give 2^64. In ordinary use a total of 100 path bytes is
    // charged 6400 + 65536 = 71936.
    if (pathBytes > maxChargedPathBytes) return std::nullopt;
    const auto scaled = checked::multiply(pathBytes, bytesPerPathByte);
    return scaled ? checked::add(*scaled, judgementOverhead) : std::nullopt;
}

EngineResult<Stat> status_of(int fd) {
    auto status = platform::metadata(fd);
    if (!status) return fail(io_error(status.error()));
    return *status;
}

// One open directory of the resolution: the path of real names down to it.
struct HomeFrame {
    // The path holds real directory names, never a link's name, because a link is replaced by its
    // target's components before anything is pushed. The frame left on top at the end therefore
    // carries the resolved home path.
    std::string path;
    LeasedFd descriptor;
};

// The slot is reserved before the descriptor is opened, so a budget that is used up refuses the
// work before a descriptor exists. The returned value ties the two together.
EngineResult<LeasedFd> leased(const BudgetRef& budget, platform::PlatformResult<platform::UniqueFd> (*open)(int),
                              int fd) {
    auto slot = budget->reserve_fds(1);
    if (!slot) return fail(slot.error());
    auto opened = open(fd);
    if (!opened) return fail(io_error(opened.error()));
    return LeasedFd{std::move(*slot), std::move(*opened)};
}

}  // namespace

// --- The validated home ---------------------------------------------------

std::vector<std::string_view> ValidatedHome::components(std::string_view path) {
    // The pieces are views into the given path, which must outlive them. "." is dropped, but ".."
    // stays: what it cancels is known only once the component before it has been opened or
    // followed as a link.
    std::vector<std::string_view> kept;
    for (std::string_view component : path_fold::split_components(path)) {
        if (component != ".") kept.push_back(component);
    }
    return kept;
}

// Walks the path from "/" one component at a time through open descriptors, keeping a stack of the
// directories entered and a queue of the names still to come. Each directory or link passed leaves
// a record of its name, its parent's identity and its own, which validate() compares with a later
// walk. The first failure ends the walk with an error and no partial result.
EngineResult<ValidatedHome> ValidatedHome::capture(std::string_view homePath, const BudgetRef& budget,
                                                   const Check& check) {
    if (auto passed = call(check); !passed) return fail(passed.error());
    if (!homePath.starts_with('/') || homePath.size() > maxPathBytes ||
        homePath.find('\0') != std::string_view::npos) {
        return fail(EngineError::InvalidRoot);
    }
    if (!budget) return fail(EngineError::InvalidQuery);
    // The byte charge and both root admissions are taken before anything is opened and then move
    // into the result, so a ValidatedHome occupies its share of the budget for as long as it holds
    // them.
    auto charge = budget->reserve_retained_bytes(homeResolutionCharge);
    if (!charge) return fail(charge.error());
    auto homeAdmission = budget->reserve_root();
    if (!homeAdmission) return fail(homeAdmission.error());
    auto rootAdmission = budget->reserve_root();
    if (!rootAdmission) return fail(rootAdmission.error());

    auto rootSlot = budget->reserve_fds(1);
    if (!rootSlot) return fail(rootSlot.error());
    auto rootFd = platform::open_directory("/");
    if (!rootFd) return fail(io_error(rootFd.error()));
    LeasedFd root{std::move(*rootSlot), std::move(*rootFd)};
    auto rootStatus = status_of(root.get());
    if (!rootStatus) return fail(rootStatus.error());
    // The bottom of the stack gets its own duplicate of the root descriptor. The original is kept
    // for root_descriptor, and when the home path is "/" the duplicate becomes the home
    // descriptor, so one descriptor could not serve both.
    auto second = leased(budget, &platform::dup_directory_fd, root.get());
    if (!second) return fail(second.error());

    std::vector<HomeFrame> stack;
    stack.push_back(HomeFrame{"/", std::move(*second)});
    std::deque<std::string> queue;
    // The queue owns its strings because link targets are added to it later, and their buffers end
    // with the loop pass that read them.
    for (std::string_view component : components(homePath)) queue.emplace_back(component);
    std::vector<HomeRecord> records;
    std::size_t steps = 0;
    std::size_t links = 0;

    while (!queue.empty()) {
        const std::string name = std::move(queue.front());
        queue.pop_front();
        if (auto passed = call(check); !passed) return fail(passed.error());
        if (name == ".") continue;
        if (name == "..") {
            // Going up means returning to the parent already held open, not looking up ".." on
            // disk, so a directory moved during the walk cannot lead elsewhere. At the root ".."
            // changes nothing: "/../home" walks like "/home". Neither dot name counts as a step.
            if (stack.size() > 1) stack.pop_back();
            continue;
        }
        if (steps >= maxHomeSteps || name.size() > maxPathBytes || stack.size() > maxHomeSteps) {
            return fail(EngineError::ResourceLimit);
        }
        const HomeFrame& top = stack.back();
        // The parent's identity is copied before the name is examined. The record made below needs
        // it, and by then the stack may have changed and the reference to its top may no longer be
        // valid.
        auto parent = status_of(top.descriptor.get());
        if (!parent) return fail(parent.error());
        auto status = platform::metadata_at(top.descriptor.get(), name);
        if (!status) return fail(io_error(status.error()));
        if (auto passed = call(check); !passed) return fail(passed.error());

        if (status->is_symlink()) {
            // Links have a bound of their own beside the step bound, so a cycle of links ends here
            // or at the step limit instead of running on.
            if (++links > maxHomeLinks) return fail(EngineError::InvalidRoot);
            std::vector<char> buffer(linkBufferBytes, '\0');
            auto length = platform::readlink_at(top.descriptor.get(), name, buffer);
            if (!length) return fail(io_error(length.error()));
            // A target that fills the whole buffer may have been cut.
            if (*length >= linkBufferBytes) return fail(EngineError::ResourceLimit);
            std::string target(buffer.data(), *length);
            // The link is examined again after its text was read. If another object took the name
            // in between, the text could belong to a different link than the recorded identity, so
            // the walk stops as stale.
            auto again = platform::metadata_at(top.descriptor.get(), name);
            if (!again) return fail(io_error(again.error()));
            if (!again->is_symlink() || again->identity() != status->identity()) return fail(EngineError::StaleScan);
            if (auto passed = call(check); !passed) return fail(passed.error());
            const std::vector<std::string_view> targetComponents = components(target);
            // The bound covers the names still waiting together with the new ones, so targets with
            // many components cannot make the queue grow without limit.
            if (queue.size() + targetComponents.size() > maxHomeSteps) return fail(EngineError::ResourceLimit);
            // An absolute target starts again from the root, a relative one goes on from the
            // directory holding the link. With "/home" linking to "/data/homes", walking
            // "/home/ann" leaves just "/" on the stack and "data", "homes", "ann" in the queue.
            // The reference to the old top must not be used after this line.
            if (target.starts_with('/')) stack.resize(1);
            // The target's components go in front of the remaining names, since they replace the
            // link itself. They are copied here because they are views into the target string,
            // which the next line moves into the record.
            queue.insert(queue.begin(), targetComponents.begin(), targetComponents.end());
            records.push_back(HomeRecord{name, std::move(target), parent->identity(), status->identity()});
            ++steps;
        } else if (status->is_directory()) {
            // A placeholder directory is refused before it is opened, at any depth of the path and
            // not just for the home folder itself.
            if (status->is_dataless()) return fail(EngineError::InvalidRoot);
            std::string joined = platform::child_path(top.path, name);
            // The given path was measured at the start, but links can lead to a longer one, so the
            // resolved path is measured again at each directory.
            if (joined.size() > maxPathBytes) return fail(EngineError::ResourceLimit);
            auto slot = budget->reserve_fds(1);
            if (!slot) return fail(slot.error());
            auto opened = platform::open_directory_at_mode(top.descriptor.get(), name, status->identity(), 0);
            if (!opened) return fail(io_error(opened.error()));
            LeasedFd descriptor{std::move(*slot), std::move(*opened)};
            auto reached = status_of(descriptor.get());
            if (!reached) return fail(reached.error());
            // The status was read by name and the directory opened afterwards. Comparing the
            // identity of the open descriptor shows that both reached the same object; a directory
            // exchanged in between counts as stale.
            if (reached->identity() != status->identity()) return fail(EngineError::StaleScan);
            if (auto passed = call(check); !passed) return fail(passed.error());
            records.push_back(HomeRecord{name, std::nullopt, parent->identity(), status->identity()});
            stack.push_back(HomeFrame{std::move(joined), std::move(descriptor)});
            ++steps;
        } else {
            // A file, a device: not a folder anyone lives in.
            return fail(EngineError::InvalidRoot);
        }
    }

    if (stack.empty()) return fail(EngineError::InvalidRoot);
    HomeFrame home = std::move(stack.back());
    stack.pop_back();
    auto homeStatus = status_of(home.descriptor.get());
    if (!homeStatus) return fail(homeStatus.error());
    if (auto passed = call(check); !passed) return fail(passed.error());

    ValidatedHome validated;
    validated.records = std::move(records);
    validated.home_descriptor = std::move(home.descriptor);
    validated.root_descriptor = std::move(root);
    // The path as given is kept beside the resolved one because validate() has to repeat the walk
    // from the same starting text, links included.
    validated.given_path = std::make_shared<const std::string>(homePath);
    validated.resolved_path = std::make_shared<const std::string>(std::move(home.path));
    validated.budget = budget;
    validated.admissions = {std::move(*homeAdmission), std::move(*rootAdmission)};
    validated.charge = std::move(*charge);
    validated.check = check;
    validated.root_identity = rootStatus->identity();
    validated.home_identity = homeStatus->identity();
    return validated;
}

// The cheap check: two status reads on the descriptors held since the capture. It does not walk
// the path, so a home path that now leads to another folder goes unnoticed here; validate() covers
// that.
EngineResult<void> ValidatedHome::validate_identities() const {
    if (auto passed = call(check); !passed) return passed;
    auto root = status_of(root_descriptor.get());
    if (!root) return fail(root.error());
    if (root->identity() != root_identity) return fail(EngineError::StaleScan);
    auto home = status_of(home_descriptor.get());
    if (!home) return fail(home.error());
    if (home->identity() != home_identity) return fail(EngineError::StaleScan);
    return {};
}

EngineResult<void> ValidatedHome::validate() const {
    if (auto same = validate_identities(); !same) return same;
    {
        // The second capture reserves its own bytes, roots and descriptors while the first still
        // holds its share, so the budget needs room for both at once. An error of the new walk is
        // passed on as it is, whereas a successful walk with a different outcome becomes
        // StaleScan. The block ends this capture before the last checkpoint runs.
        auto again = capture(*given_path, budget, check);
        if (!again) return fail(again.error());
        // Comparing the records also catches a path that reaches the same folder by another route,
        // which the two identities and the resolved path alone would not show.
        if (again->root_identity != root_identity || again->home_identity != home_identity ||
            *again->resolved_path != *resolved_path || again->records != records) {
            return fail(EngineError::StaleScan);
        }
    }
    return call(check);
}

// --- The protection ---------------------------------------------------------

ScopedProtection::ScopedProtection(ValidatedHome home, protect::PureDenyPolicy policy, PinnedScopeRef scope,
                                   derived_scope::RetainedBytesLease charge, Check check)
    : home_(std::move(home)), policy_(std::move(policy)), scope_(std::move(scope)), charge_(std::move(charge)),
      check_(std::move(check)) {}

EngineResult<std::shared_ptr<ScopedProtection>> ScopedProtection::create(PinnedScopeRef scope,
                                                                         std::string_view homePath,
                                                                         const Check& control) {
    if (!scope) return fail(EngineError::InvalidQuery);
    const Check checkpoint = scope->checkpoint;
    // The combined check captures copies of both checks, so it stays usable after the scope has
    // been moved and the caller's own check is gone. The capture, its later repetitions and each
    // judgement run through it.
    Check composed = derived_scope::make_check([checkpoint, control] {
        return derived_scope::run_checks(checkpoint, control);
    });
    if (auto passed = call(composed); !passed) return fail(passed.error());
    const auto bytes = path_charge(homePath.size());
    if (!bytes) return fail(EngineError::ResourceLimit);
    auto charge = scope->budget->reserve_retained_bytes(*bytes);
    if (!charge) return fail(charge.error());
    auto home = ValidatedHome::capture(homePath, scope->budget, composed);
    if (!home) return fail(home.error());

    // The policy has to be built before the home is moved into the protection below, because the
    // move takes the resolved path with it.
    auto policy = protect::PureDenyPolicy::from_validated_home(*home->resolved_path);
    std::shared_ptr<ScopedProtection> protection(new ScopedProtection(
        std::move(*home), std::move(policy), std::move(scope), std::move(*charge), std::move(composed)));
    // The home is walked a second time before the protection is handed out, so a caller receives
    // one only when two walks in a row agreed.
    if (auto valid = protection->home_.validate(); !valid) return fail(valid.error());
    return protection;
}

// Decides between the full and the cheap home check; true asks for the full one. A change of
// directory, including from some directory to none or back, gives a full check and restarts the
// count, while staying in place counts up. Alternating classify and classify_observed therefore
// makes every one of those judgements full.
EngineResult<bool> ScopedProtection::home_needs_full_validation(std::optional<std::string_view> directory) const {
    auto guard = epochMutex_.lock();
    if (epochMutex_.failed()) return fail(EngineError::ResourceLimit);
    const auto restart = [this] {
        epoch_.count = 0;
        return true;
    };
    const auto continue_or_restart = [this] {
        // After a full check, as many cheap ones follow as the limit says, and the next is full
        // again. With a limit of 3 the answers in one directory run true, false, false, false,
        // true.
        if (epoch_.count >= identityValidationsPerFull) {
            epoch_.count = 0;
            return true;
        }
        ++epoch_.count;
        return false;
    };
    if (!epoch_.last_directory) {
        if (!directory) return continue_or_restart();
        // The directory is stored as a string of its own because the argument is a view that may
        // end with the caller's expression.
        epoch_.last_directory = std::string(*directory);
        return restart();
    }
    if (!directory) {
        epoch_.last_directory.reset();
        return restart();
    }
    if (path_fold::split_components(*directory) != path_fold::split_components(*epoch_.last_directory)) {
        epoch_.last_directory = std::string(*directory);
        return restart();
    }
    return continue_or_restart();
}

EngineResult<bool> ScopedProtection::take_home_proven() const {
    auto guard = epochMutex_.lock();
    if (epochMutex_.failed()) return fail(EngineError::ResourceLimit);
    // Reading the flag also clears it, so one proof serves one judgement. If that judgement then
    // fails, the flag stays down and the next one reads the identities itself.
    return std::exchange(epoch_.proven, false);
}

EngineResult<void> ScopedProtection::validate_home(bool full) const {
    return full ? home_.validate() : home_.validate_identities();
}

// Tests each component whose folded name ends in ".app", the entry's own name included, by looking
// for a "Contents" directory inside it. The path is cut at prefix and continued at base, so a
// spelled path is looked up where it physically lies: for "/u/link/Foo.app/x" with prefix
// "/u/link" and base "/data/real" the candidate is "/data/real/Foo.app/Contents".
EngineResult<BundleEvidence> ScopedProtection::bundle_marker(std::string_view path, std::string_view prefix,
                                                             std::string_view base,
                                                             const RootObservationPartition* partition) const {
    static const std::string appSuffix = protect::fold(".app");
    bool unverifiable = false;
    std::string built;
    for (std::string_view component : path_fold::split_components(path)) {
        built.push_back('/');
        built.append(component);
        if (!protect::fold(component).ends_with(appSuffix)) continue;
        const auto rest = derived_scope::strip_leading(built, prefix);
        // A component above the prefix cannot be examined through this scope, so its name alone
        // leaves the question open. The loop goes on, because a proven bundle further down gives
        // the stronger answer.
        if (!rest) {
            unverifiable = true;
            continue;
        }
        std::string candidate(base);
        for (std::string_view name : *rest) candidate = platform::child_path(candidate, name);
        candidate = platform::child_path(candidate, "Contents");

        auto resolved = scope_->resolve_with_partition(partition, candidate, check_);
        if (!resolved) return fail(resolved.error());
        if (const auto* found = std::get_if<derived_scope::resolution::Found>(&*resolved)) {
            // One real "Contents" directory settles the matter at once, even if an earlier
            // component was unverifiable. An absent "Contents", or one that is a plain file,
            // leaves the answer as it was.
            if (found->entry.kind == ScopedKind::Directory) return BundleEvidence::InsideBundle;
            // A "Contents" link could lead anywhere: whether this is a
            // bundle cannot be told from inside the scope.
            if (found->entry.kind == ScopedKind::Symlink) unverifiable = true;
        } else if (!std::holds_alternative<derived_scope::resolution::Absent>(*resolved)) {
            unverifiable = true;
        }
    }
    return unverifiable ? BundleEvidence::UnverifiableBundle : BundleEvidence::NoBundle;
}

EngineResult<PolicyVerdict> ScopedProtection::classify(const ScopedEntry& entry) const {
    return classify_inner(entry, nullptr, false);
}

// The observed variants do not confirm that the entry is still current, neither before nor after
// judging, and they count home checks without a directory. The home itself is still validated.
EngineResult<PolicyVerdict> ScopedProtection::classify_observed(const ScopedEntry& entry) const {
    return classify_inner(entry, nullptr, true);
}

EngineResult<PolicyVerdict> ScopedProtection::classify_with_partition(
    const ScopedEntry& entry, const RootObservationPartition& partition) const {
    return classify_inner(entry, &partition, false);
}

EngineResult<PolicyVerdict> ScopedProtection::classify_observed_with_partition(
    const ScopedEntry& entry, const RootObservationPartition& partition) const {
    return classify_inner(entry, &partition, true);
}

// The judgement lies between two sets of checks: entry and home are validated, the evidence is
// gathered and the policy asked, then both are validated again. A verdict is returned only if the
// second set passes too; a change noticed there yields an error instead.
EngineResult<PolicyVerdict> ScopedProtection::classify_inner(const ScopedEntry& entry,
                                                             const RootObservationPartition* partition,
                                                             bool observed) const {
    // A partition belongs to one scope, compared by pointer, so observations of another scope
    // cannot serve as evidence here.
    if (partition != nullptr && partition->scope.get() != scope_.get()) return fail(EngineError::InvalidQuery);
    if (!entry.path.root || !scope_->root_index(entry.path.root.get())) return fail(EngineError::InvalidQuery);
    if (auto bound = entry.validate_anchor_binding(); !bound) return fail(bound.error());
    if (auto passed = call(check_); !passed) return fail(passed.error());
    // What a link leads to, or a special file, is not judged by its path.
    if (entry.kind == ScopedKind::Symlink || entry.kind == ScopedKind::Other) {
        return protect::PolicyUndecided{protect::UndecidedReason::UnverifiableBundle};
    }

    // A placeholder entry counts as stale even when its observation is still current, so it gets
    // an error and no verdict.
    const auto current = [&]() -> EngineResult<void> {
        if (auto valid = entry.path.validate_observation_current(check_); !valid) return valid;
        if (entry.facts.dataless) return fail(EngineError::StaleScan);
        return {};
    };
    EngineResult<bool> full = false;
    if (observed) {
        full = home_needs_full_validation(std::nullopt);
    } else {
        if (auto valid = current(); !valid) return fail(valid.error());
        // The parent directory is the key, so judging the entries of one folder in a row shares
        // the cheap checks, and the first entry of another folder brings a full one.
        full = home_needs_full_validation(platform::parent_and_name(*entry.physical_path).first);
    }
    if (!full) return fail(full.error());
    if (*full) fullValidations_.fetch_add(1, std::memory_order_relaxed);
    // Judgements follow each other: the identities the last one proved at
    // its end are the ones this one would prove at its start, with nothing
    // judged in between, so the same two status reads are not made twice in
    // a row. A full validation is always made.
    auto proven = take_home_proven();
    if (!proven) return fail(proven.error());
    if (*full || !*proven) {
        if (auto valid = validate_home(*full); !valid) return fail(valid.error());
    }

    const derived_scope::PinnedRoot& root = *entry.path.root;
    const std::string& canonical = *root.path;
    // The spelling is the absolute path given for the root, if there was one, and otherwise the
    // canonical path. In the latter case the two paths judged below have the same text.
    const std::string& spelling = root.root.absolute_input ? *root.root.absolute_input : canonical;
    const auto rest = derived_scope::strip_leading(*entry.physical_path, canonical);
    if (!rest) return fail(EngineError::InvalidQuery);
    // The charge grows with the three path lengths together, each addition checked for overflow:
    // 20, 40 and 10 bytes make 70, charged 4480 + 65536 = 70016. It is held until the judgement
    // returns.
    const auto partial = checked::add(spelling.size(), entry.physical_path->size());
    const auto total = partial ? checked::add(*partial, home_.resolved_path->size()) : std::nullopt;
    const auto bytes = total ? path_charge(*total) : std::nullopt;
    if (!bytes) return fail(EngineError::ResourceLimit);
    auto charge = scope_->budget->reserve_retained_bytes(*bytes);
    if (!charge) return fail(charge.error());

    // The entry as the user named its root, and as it physically lies.
    std::string coordinate = spelling;
    for (std::string_view name : *rest) coordinate = platform::child_path(coordinate, name);
    // Both lookups end at the canonical location, but the parts above the root can differ between
    // the two paths. An ".app" component there may appear in just one of them, so each path needs
    // evidence of its own.
    auto coordinateEvidence = bundle_marker(coordinate, spelling, canonical, partition);
    if (!coordinateEvidence) return fail(coordinateEvidence.error());
    auto physicalEvidence = bundle_marker(*entry.physical_path, canonical, canonical, partition);
    if (!physicalEvidence) return fail(physicalEvidence.error());
    // A nonzero tag makes the policy leave the file flags out of the verdict; the path rules apply
    // either way.
    const PolicyVerdict verdict = policy_.classify(coordinate, *entry.physical_path, *coordinateEvidence,
                                                   *physicalEvidence, entry.facts.tag != 0, entry.facts.flags);

    if (!observed) {
        if (auto valid = current(); !valid) return fail(valid.error());
    }
    // The closing check has the same strength as the opening one, so a judgement chosen as full
    // walks the home path again here.
    if (auto valid = validate_home(*full); !valid) return fail(valid.error());
    if (auto passed = call(check_); !passed) return fail(passed.error());
    {
        // The flag is raised after the last check has passed, so an earlier failure never leaves a
        // proof behind. The lock covers just this block.
        auto guard = epochMutex_.lock();
        if (epochMutex_.failed()) return fail(EngineError::ResourceLimit);
        epoch_.proven = true;
    }
    return verdict;
}

// Membership is tested by the root object itself, not by its path text. An empty list passes.
EngineResult<void> ScopedProtection::require_roots(std::span<const ScopedPath> published) const {
    for (const ScopedPath& path : published) {
        if (!path.root || !scope_->root_index(path.root.get())) return fail(EngineError::InvalidQuery);
    }
    return {};
}

// The home is fully validated first and last, so the checks of the scope, the published paths and
// the roots all lie between two agreeing walks. With an empty list the home, scope and roots are
// still checked.
EngineResult<void> ScopedProtection::validate_publication(std::span<const ScopedPath> published) const {
    if (auto members = require_roots(published); !members) return members;
    if (auto valid = home_.validate(); !valid) return valid;
    if (auto members = require_roots(published); !members) return members;
    if (auto valid = scope_->validate_observed_with_partition(nullptr, check_); !valid) return valid;
    for (const ScopedPath& path : published) {
        if (auto valid = path.validate_observation_current(check_); !valid) return valid;
        // A path can still be current and yet be a placeholder, so its recorded facts are
        // consulted separately.
        if (path.lineage->facts.dataless) return fail(EngineError::StaleScan);
    }
    if (auto valid = scope_->validate_roots_with_partition(nullptr, check_); !valid) return valid;
    return home_.validate();
}

EngineResult<void> ScopedProtection::validate_publication_with_partition(
    std::span<const ScopedPath> published, const RootObservationPartition& partition) const {
    if (auto members = require_roots(published); !members) return members;
    if (auto valid = home_.validate(); !valid) return valid;
    // With a partition the scope checks the published paths in this one call, in place of the
    // separate steps of validate_publication. The home validations around it stay the same.
    if (auto valid = scope_->validate_publication_with_partition(&partition, published, check_); !valid) {
        return valid;
    }
    return home_.validate();
}

EngineResult<std::string> ScopedProtection::validated_home_coordinate() const {
    if (auto passed = call(check_); !passed) return fail(passed.error());
    if (auto valid = home_.validate(); !valid) return fail(valid.error());
    // The path is copied between two full validations, so the caller receives text that held both
    // before and after the copy. It is proven for that moment and not for later use.
    std::string path = *home_.resolved_path;
    if (auto valid = home_.validate(); !valid) return fail(valid.error());
    if (auto passed = call(check_); !passed) return fail(passed.error());
    return path;
}

}  // namespace mvengine::scoped_protection
