// The disk walker of one scan session: the bounded step over an explicit
// stack of open directories, issue and skipped-location bookkeeping with
// their caps, and the exclusive-size pass.
#include "scan/scanner.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <utility>

#include "common/checked_arithmetic.h"
#include "common/path_fold.h"
#include "common/utf8.h"
#include "common/uuid.h"
#include "platform/folder_read_ahead.h"
#include "platform/opens.h"
#include "platform/profile.h"
#include "scan/derived_scope.h"
#include "scan/estimator.h"

namespace mvengine::scanner {

using scan_scope::Exclusion;
using scan_scope::RootGrant;

namespace {

using platform::ObjectIdentity;
using platform::PlatformError;
using platform::PlatformErrorKind;
using platform::PlatformResult;
using platform::Stat;
using platform::UniqueFd;

class SystemScanClock final : public ScanClock {
public:
    std::chrono::nanoseconds monotonic() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    std::optional<std::int64_t> wall_seconds() override {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        if (seconds.count() < 0) return std::nullopt;
        return static_cast<std::int64_t>(seconds.count());
    }
};

}  // namespace

namespace {

// The tree's token: the last 8 bytes of a random version-4 UUID. It only
// keeps one scan's cursors out of another's tree.
std::uint64_t fresh_tree_token() {
    const uuid::Bytes bytes = uuid::random_bytes();
    std::uint8_t raw[16];
    std::copy(bytes.begin(), bytes.end(), raw);
    return aggregate::token_from_uuid(raw);
}

// Whether a child that could not be examined or opened is listed among its
// directory's unreadable children: only a refusal or a failing read is.
bool records_unreadable_child(IssueKind kind) noexcept {
    return kind == IssueKind::PermissionDenied || kind == IssueKind::Io;
}

}  // namespace

std::shared_ptr<ScanClock> system_scan_clock() {
    return std::make_shared<SystemScanClock>();
}

// ---------------------------------------------------------------------------
// Issue kinds

IssueKind issue_kind(const PlatformError& error) noexcept {
    if (error.is_descriptor_exhaustion()) return IssueKind::ResourceLimit;
    switch (error.kind()) {
        case PlatformErrorKind::NotFound:
        case PlatformErrorKind::NotADirectory:
        case PlatformErrorKind::InvalidData: return IssueKind::Changed;
        case PlatformErrorKind::PermissionDenied: return IssueKind::PermissionDenied;
        case PlatformErrorKind::Unsupported: return IssueKind::CloudOnly;
        default: return IssueKind::Io;
    }
}

// ---------------------------------------------------------------------------
// The scanner

Scanner::Scanner(std::string sessionId, std::vector<RootGrant> roots, std::vector<Exclusion> exclusions,
                 std::shared_ptr<ScanClock> clock)
    : roots_(std::move(roots)),
      exclusions_(std::move(exclusions)),
      exclusionIndex_(std::make_unique<scan_scope::ExclusionIndex>(exclusions_)),
      clock_(clock ? std::move(clock) : system_scan_clock()),
      tree_(aggregate::Budgets::standard(), fresh_tree_token()) {
    snapshot_.sessionId = std::move(sessionId);
    for (const RootGrant& root : roots_) snapshot_.roots.push_back(RootHandle{root.id, root.path});
    stack_.reserve(maxOpenDirectories);
}

Scanner::Scanner(Scanner&&) noexcept = default;
Scanner& Scanner::operator=(Scanner&&) noexcept = default;
Scanner::~Scanner() = default;

Scanner& Scanner::with_home(const std::optional<std::string>& home) {
    classifier_ = content_class::Classifier(home);
    return *this;
}

const std::string& Scanner::current_root_id() const {
    static const std::string none;
    if (roots_.empty()) return none;
    return roots_[std::max<std::size_t>(currentRoot_, 1) - 1].id;
}

void Scanner::issue(IssueKind kind) {
    if (roots_.empty()) {
        issue_at(kind, "");
        return;
    }
    issue_at(kind, roots_[std::max<std::size_t>(currentRoot_, 1) - 1].path);
}

void Scanner::issue_at(IssueKind kind, std::string_view path) {
    const std::string& rootId = current_root_id();
    snapshot_.skippedCount = checked::saturating_add(snapshot_.skippedCount, 1);
    auto row = std::find_if(snapshot_.issues.begin(), snapshot_.issues.end(), [&](const ScanIssue& issue) {
        return issue.kind == kind && issue.rootId == rootId;
    });
    if (row != snapshot_.issues.end()) {
        row->count = checked::saturating_add(row->count, 1);
    } else {
        snapshot_.issues.push_back(ScanIssue{rootId, kind, 1});
    }
    snapshot_.coverage = Coverage::Partial;

    retain_location(rootId, kind, path);
}

// The retained locations are those where data was lost (refused, failing,
// another volume, out of descriptors...) in discovery order, then the
// symbolic links passed over, which lose nothing: a folder of many links
// (such as "/etc" of the startup disk) must not hide where data went
// missing. Within each group, once one location is left out every later one
// of the group is too.
void Scanner::retain_location(const std::string& rootId, IssueKind kind, std::string_view path) {
    const bool note = kind == IssueKind::Symlink;
    std::vector<SkippedLocation>& retained = snapshot_.skippedLocations;
    if (note ? symlinkNotesOmitted_ : lossesOmitted_) {
        ++snapshot_.skippedLocationsOmitted;
        return;
    }
    std::string text = utf8::decode_lossy(path);
    // A loss may take the place of the latest symbolic-link notes.
    while (!note && !retained.empty() && retained.back().kind == IssueKind::Symlink &&
           (retained.size() >= maxRetainedLocations || locationText_ + text.size() > maxLocationTextBytes)) {
        locationText_ -= retained.back().path.size();
        retained.pop_back();
        ++snapshot_.skippedLocationsOmitted;
        symlinkNotesOmitted_ = true;
    }
    if (retained.size() >= maxRetainedLocations || locationText_ + text.size() > maxLocationTextBytes) {
        (note ? symlinkNotesOmitted_ : lossesOmitted_) = true;
        ++snapshot_.skippedLocationsOmitted;
        return;
    }
    locationText_ += text.size();
    SkippedLocation location{rootId, std::move(text), kind};
    if (note) {
        retained.push_back(std::move(location));
    } else {
        const auto firstNote = std::find_if(retained.begin(), retained.end(), [](const SkippedLocation& row) {
            return row.kind == IssueKind::Symlink;
        });
        retained.insert(firstNote, std::move(location));
    }
}

void Scanner::close_all_frames() noexcept {
    // Innermost first, as the walk leaves them: the root's stream goes last,
    // and its end closes what the read-ahead still held of the folders below.
    while (!stack_.empty()) stack_.pop_back();
    rootPath_.clear();
    rootPathHeld_ = false;
}

void Scanner::finish() {
    finished_ = true;
    completedAt_ = clock_->wall_seconds();
    close_all_frames();
    visited_.release();
    mounts_.reset();
}

void Scanner::complete() {
    tree_.finalize();
    if (snapshot_.allocatedBytes.has_value())
        snapshot_.reclaimableConfidence = ReclaimConfidence::Preliminary;
    finish();
}

void Scanner::advance(const std::atomic<bool>& cancel) {
    if (finished_) return;
    // What the thread does between two steps is not the walk's: the look at
    // whether the walk waits for the disk leaves it out.
    const platform::internal::ReadAheadWalkStep step;
    if (!startedAt_) startedAt_ = clock_->monotonic();

    // A session must never count what it was asked to leave out; when an
    // excluded location is no longer the object captured, it cannot be told
    // apart any more, so the walk ends with what it has.
    for (const Exclusion& exclusion : exclusions_) {
        if (!exclusion.validate_typed()) {
            if (currentRoot_ == 0 && !roots_.empty()) currentRoot_ = 1;
            issue(IssueKind::Changed);
            complete();
            return;
        }
    }
    ++step_;
    bool chainChecked = true;
    if (currentRoot_ > 0 && !stack_.empty()) {
        const PathCheck check = check_open_path();
        if (check == PathCheck::RootChanged) {
            issue(IssueKind::Changed);
            complete();
            return;
        }
        chainChecked = check == PathCheck::Intact;
    }

    entriesThisStep_ = 0;
    // The time bound runs from the walking itself: the re-checks above (and
    // the chain check below) are not charged to it, and every step walks at
    // least a few entries, so a slow file system still moves on at a steady
    // pace instead of one entry per step.
    // The clock is read every few entries, not at each: an entry takes a few
    // microseconds, so the bound is kept to within a few entries, and a
    // reading costs as much as the work around a file.
    std::optional<std::chrono::nanoseconds> walkStart;
    std::size_t nextClockReading = minEntriesPerStep;
    for (bool firstIteration = true;; firstIteration = false) {
        if (walkStart && entriesThisStep_ >= nextClockReading) {
            if (clock_->monotonic() - *walkStart >= stepTimeLimit) return;
            nextClockReading = entriesThisStep_ + entriesPerClockReading;
        }
        if (cancel.load(std::memory_order_acquire)) {
            finish();
            return;
        }
        if (stack_.empty()) {
            const RootStart start = start_next_root();
            if (start == RootStart::Completed) return;
            if (start == RootStart::Skipped) continue;
        }
        // The chain of open directories is checked once per step: a folder
        // moved or replaced since the last step would otherwise be counted
        // under a path it no longer has.
        if (firstIteration && !chainChecked && !chain_intact()) {
            issue(IssueKind::Changed);
            close_all_frames();
            continue;
        }
        if (!walkStart) walkStart = clock_->monotonic();
        read_entry();
        if (entriesThisStep_ >= maxEntriesPerStep) return;
    }
}

bool Scanner::still_inside(const Frame& parent, const Frame& child) {
    auto status = platform::metadata_at(parent.directory.fd(), child.name);
    return status && status->identity() == child.identity;
}

bool Scanner::chain_intact() {
    for (std::size_t i = 1; i < stack_.size(); ++i) {
        if (!still_inside(stack_[i - 1], stack_[i])) return false;
    }
    for (Frame& frame : stack_) frame.checkedStep = step_;
    return true;
}

// One lookup of the innermost directory's whole path, from "/" held open
// and without following a link at any level, proves at once that the root's
// path still leads to the root and the names below it to that directory: a
// directory has one parent, so the folders on that path are its ancestors.
// The folders above it on the stack are confirmed one at a time as the walk
// returns to them (`leave_directory`), which is where their entries are read
// again. Only when that lookup fails, or cannot be made, are the root's
// components and the chain checked one query per folder, which also tells a
// changed root from a changed chain.
Scanner::PathCheck Scanner::check_open_path() {
    Frame& innermost = stack_.back();
    if (rootPathHeld_) {
        if (innermost.path == "/") {
            innermost.checkedStep = step_;
            return PathCheck::Intact;
        }
        const int top = rootPath_.empty() ? stack_.front().directory.fd() : rootPath_.front().fd.get();
        auto status = platform::metadata_beneath(top, std::string_view(innermost.path).substr(1));
        if (status && status->identity() == innermost.identity) {
            innermost.checkedStep = step_;
            return PathCheck::Intact;
        }
    }
    if (!root_still_valid()) return PathCheck::RootChanged;
    return PathCheck::RootValid;
}

void Scanner::hold_root_path(const RootGrant& root) {
    rootPath_.clear();
    rootPathHeld_ = false;
    if (root.path == "/") {
        rootPathHeld_ = true;
        return;
    }
    auto top = platform::open_directory("/");
    if (!top) return;
    UniqueFd current = std::move(*top);
    const std::vector<std::string_view> names = path_fold::split_components(root.path);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view name = names[i];
        auto status = platform::metadata_at(current.get(), name);
        if (!status || !status->is_directory()) return;
        if (i + 1 == names.size()) {
            if (status->identity() != root.identity) return;
            rootPath_.push_back(Ancestor{std::move(current), std::string(name), status->identity()});
            break;
        }
        auto next = platform::open_directory_at_mode(current.get(), name, status->identity(),
                                                     platform::search_open_flags());
        if (!next) return;
        rootPath_.push_back(Ancestor{std::move(current), std::string(name), status->identity()});
        current = std::move(*next);
    }
    rootPathHeld_ = true;
}

// The verdict of `RootGrant::validate`, reached more cheaply: when every
// component of the root's path, looked up without following a link in the
// folder held above it, is still the folder held (or, last, the authorized
// root), opening the path afresh from "/" would lead to the same folders.
bool Scanner::root_still_valid() const {
    if (!rootPathHeld_) return static_cast<bool>(roots_[currentRoot_ - 1].validate());
    for (const Ancestor& ancestor : rootPath_) {
        auto status = platform::metadata_at(ancestor.fd.get(), ancestor.childName);
        if (!status || status->identity() != ancestor.childIdentity || !status->is_directory()) return false;
    }
    return true;
}

bool Scanner::root_excluded(const RootGrant& root) const {
    if (exclusions_.empty()) return false;
    for (const Exclusion& exclusion : exclusions_) {
        if (exclusion.matches(root.path)) return true;
    }
    // By identity: the root itself, or an ancestor that a directory
    // exclusion names under a path that does not match textually.
    const bool anyDirectory = std::any_of(exclusions_.begin(), exclusions_.end(),
                                          [](const Exclusion& exclusion) { return exclusion.directory(); });
    std::string_view candidate = root.path;
    for (bool own = true;; own = false) {
        if (own || anyDirectory) {
            auto directory = platform::open_directory(candidate);
            PlatformResult<Stat> status =
                directory ? platform::metadata(directory->get()) : std::unexpected(directory.error());
            if (status) {
                const ObjectIdentity identity = status->identity();
                for (const Exclusion& exclusion : exclusions_) {
                    if (exclusion.identity() == identity && (own || exclusion.directory())) return true;
                }
            }
        }
        if (!anyDirectory || candidate == "/") return false;
        candidate = platform::parent_and_name(candidate).first;
    }
}

Scanner::RootStart Scanner::start_next_root() {
    if (currentRoot_ >= roots_.size()) {
        complete();
        return RootStart::Completed;
    }
    ++currentRoot_;
    const RootGrant& root = roots_[currentRoot_ - 1];

    if (root_excluded(root)) {
        issue_at(IssueKind::Excluded, root.path);
        return RootStart::Skipped;
    }
    auto opened = root.open_checked();
    if (!opened) {
        issue(issue_kind(opened.error()));
        return RootStart::Skipped;
    }
    auto directory =
        platform::Directory::create_walked(std::move(opened->directory), nullptr, {}, root.identity);
    if (!directory) {
        issue(issue_kind(directory.error()));
        return RootStart::Skipped;
    }
    // The same directory as an earlier root, or one already walked inside
    // an earlier root: counted there.
    if (!visited_.insert({root.identity.device, root.identity.inode})) return RootStart::Skipped;

    if (!started_) {
        started_ = true;
        snapshot_.coverage = snapshot_.issues.empty() ? Coverage::Complete : Coverage::Partial;
        snapshot_.allocatedBytes = 0;
        snapshot_.accounting = Accounting::AllocatedUpperBound;
    }
    rootStatus_ = opened->status;
    hold_root_path(root);
    const std::uint32_t node =
        tree_.add_root(root.path, rootStatus_.mtime_seconds, root.identity.device, root.identity.inode);
    stack_.push_back(Frame{
        .classifier = classifier_.state_for_path(root.path),
        .directory = std::move(*directory),
        .path = root.path,
        .name = {},
        .identity = root.identity,
        .node = node,
        .exclusionState = exclusionIndex_->state_for_path(root.path),
        .checkedStep = step_,
    });
    return RootStart::Entered;
}

void Scanner::leave_directory() {
    const Frame& left = stack_.back();
    Frame* parent = stack_.size() >= 2 ? &stack_[stack_.size() - 2] : nullptr;
    // A folded directory shares its node with the frame below, which goes
    // on filling it.
    if (parent == nullptr || parent->node != left.node) tree_.directory_done(left.node);
    // Back in a folder this step has not looked at: the folder just left was
    // at its path, so its parent is still where it was exactly when the
    // folder just left is still inside it under its name.
    const bool moved = parent != nullptr && parent->checkedStep != step_ && !still_inside(*parent, left);
    stack_.pop_back();
    if (moved) {
        issue(IssueKind::Changed);
        close_all_frames();
    } else if (parent != nullptr) {
        parent->checkedStep = step_;
    }
}

void Scanner::read_entry() {
    Frame& frame = stack_.back();
    auto next = frame.directory.next_entry_view(entry_);
    if (!next) {
        // What was read before the failure stays counted.
        issue_at(issue_kind(next.error()), frame.path);
        leave_directory();
        return;
    }
    if (!*next) {
        leave_directory();
        return;
    }
    ++entriesThisStep_;
    const platform::DirectoryEntryView& entry = entry_;
    if (entry.status) {
        process_entry(entry, *entry.status);
        return;
    }
    const PlatformResult<Stat> status = platform::metadata_at(frame.directory.fd(), entry.name);
    if (status) {
        process_entry(entry, *status);
    } else {
        process_unreadable_entry(entry, status.error());
    }
}

std::string Scanner::entry_path(std::string_view name) const {
    return platform::child_path(stack_.back().path, name);
}

bool Scanner::is_session_root(const ObjectIdentity& identity) const {
    for (const RootGrant& root : roots_) {
        if (root.identity == identity && root.validate()) return true;
    }
    return false;
}

bool Scanner::passed_over_mount(std::uint64_t mountId) {
    if (mountId == 0) return false;
    for (bool reread = false;; reread = true) {
        if (!mounts_ || reread) {
            auto mounts = platform::read_mounts();
            if (!mounts) return false;
            mounts_ = std::move(*mounts);
        }
        for (const platform::MountEntry& mount : *mounts_) {
            if (mount.mount_id == mountId) {
                return platform::passes_over_mount(mount.file_system_type, mount.mount_point);
            }
        }
        // A mount made since the table was read: read it once more.
        if (reread) return false;
    }
}

Scanner::MountVerdict Scanner::mount_verdict(const Stat& status) {
    if (platform::on_same_volume(status, rootStatus_)) return MountVerdict::SameVolume;
    if (startupDisk_ && is_session_root(status.identity())) return MountVerdict::AnotherRoot;
    if (passed_over_mount(status.mount_id)) return MountVerdict::PassedOver;
    return MountVerdict::OtherVolume;
}

void Scanner::process_unreadable_entry(const platform::DirectoryEntryView& entry,
                                       const PlatformError& error) {
    ++snapshot_.examinedItems;
    unreadable_child(entry.name, entry_path(entry.name), error);
}

void Scanner::unreadable_child(std::string_view name, const std::string& path, const PlatformError& error) {
    const IssueKind kind = issue_kind(error);
    issue_at(kind, path);
    if (records_unreadable_child(kind)) tree_.add_unreadable(stack_.back().node, name, kind);
}

// Taken by reference from wherever the status lies (the stream's own answer
// or a query of the walk's): it is read once per entry, never copied.
void Scanner::process_entry(const platform::DirectoryEntryView& entry, const Stat& stat) {
    const MountVerdict verdict = mount_verdict(stat);
    // Pseudo, network and removable-media mounts are not part of what the
    // disk holds: they are passed over as if they were not there at all.
    if (verdict == MountVerdict::PassedOver) return;

    ++snapshot_.examinedItems;
    const std::size_t depth = stack_.size();
    const Frame& frame = stack_.back();

    const scan_scope::ExclusionIndex::Step exclusion =
        exclusionIndex_->step(frame.exclusionState, entry.name);
    if (exclusion.excluded || exclusionIndex_->excluded_identity(stat.identity())) {
        issue_at(IssueKind::Excluded, entry_path(entry.name));
        return;
    }
    if (stat.is_symlink()) {
        issue_at(IssueKind::Symlink, entry_path(entry.name));
        return;
    }
    if (stat.is_dataless()) {
        // A placeholder reached through several links is one placeholder.
        if (stat.is_regular() && (stat.nlink < 2 || visited_.insert({stat.device, stat.inode}))) {
            ++snapshot_.placeholderCount;
            retain_item(stat, entry.name, std::nullopt, true);
        }
        issue_at(IssueKind::CloudOnly, entry_path(entry.name));
        return;
    }
    if (verdict == MountVerdict::AnotherRoot) return;
    if (verdict == MountVerdict::OtherVolume) {
        issue_at(IssueKind::OtherVolume, entry_path(entry.name));
        return;
    }

    if (depth == 1) currentTopLevel_ = utf8::decode_lossy(entry.name);
    // The tracker ignores files with one link; not calling it for them
    // keeps the common case free.
    if (stat.is_regular() && stat.nlink > 1) links_.observe(stat.device, stat.inode, stat.nlink);
    if (stat.is_directory() || stat.nlink > 1) {
        // A hard link met again, or a directory already walked (a nested
        // root), is counted once.
        if (!visited_.insert({stat.device, stat.inode})) return;
    }

    if (stat.is_directory()) {
        std::string path = entry_path(entry.name);
        if (depth >= maxOpenDirectories) {
            issue_at(IssueKind::ResourceLimit, path);
            return;
        }
        enter_directory(entry, stat, std::move(path), exclusion.state);
        return;
    }
    if (!stat.is_regular()) {
        issue_at(IssueKind::Unsupported, entry_path(entry.name));
        return;
    }
    count_file(entry, stat);
}

void Scanner::enter_directory(const platform::DirectoryEntryView& entry, const Stat& status, std::string path,
                              std::uint32_t exclusionState) {
    Frame& parent = stack_.back();
    const std::size_t depth = stack_.size();
    // Opened with the identity of `status` checked; a folder listed ahead of
    // the walk comes open already, of the same identity.
    auto directory = platform::Directory::open_walked(parent.directory, entry.name, status);
    if (!directory) {
        unreadable_child(entry.name, path, directory.error());
        return;
    }
    const std::uint32_t node = tree_.add_dir_at(parent.node, entry.name, status.mtime_seconds, status.device,
                                                status.inode, depth < aggregate::shallowLevels);
    content_class::ClassifierState classifier = classifier_.child(parent.classifier, entry.name);
    stack_.push_back(Frame{
        .classifier = classifier,
        .directory = std::move(*directory),
        .path = std::move(path),
        .name = std::string(entry.name),
        .identity = status.identity(),
        .node = node,
        .exclusionState = exclusionState,
        .checkedStep = step_,
    });
}

void Scanner::count_file(const platform::DirectoryEntryView& entry, const Stat& status) {
    const Frame& frame = stack_.back();
    ++snapshot_.fileCount;
    const std::optional<std::uint64_t> bytes =
        status.blocks >= 0 ? estimator::allocated_bytes(static_cast<std::uint64_t>(status.blocks))
                           : std::nullopt;
    if (snapshot_.allocatedBytes) {
        const auto sum = bytes ? checked::add(*snapshot_.allocatedBytes, *bytes) : std::nullopt;
        snapshot_.allocatedBytes = sum;
    }
    if (bytes) totals_.add(frame.classifier.category, *bytes);
    if (!snapshot_.allocatedBytes) {
        snapshot_.accounting = Accounting::Unknown;
        issue_at(IssueKind::AccountingOverflow, entry_path(entry.name));
    }
    tree_.add_file(frame.node, entry.name, bytes, status.mtime_seconds, status.device, status.inode);
    retain_item(status, entry.name, bytes, false);
}

void Scanner::retain_item(const Stat& status, std::string_view name, std::optional<std::uint64_t> bytes,
                          bool placeholder) {
    if (snapshot_.items.size() >= maxRetainedItems) {
        ++snapshot_.omittedItems;
        return;
    }
    std::string raw = entry_path(name);
    std::string text = utf8::decode_lossy(raw);
    if (itemText_ + text.size() > maxItemTextBytes) {
        ++snapshot_.omittedItems;
        return;
    }
    itemText_ += text.size();
    itemIdentities_.push_back(status.identity());
    itemRawPaths_.push_back(std::move(raw));
    snapshot_.items.push_back(ScanItem{
        .id = aggregate::file_id(snapshot_.sessionId, status.device, status.inode),
        .rootId = current_root_id(),
        .displayPath = std::move(text),
        .allocatedBytes = placeholder ? std::nullopt : bytes,
        .accounting = !placeholder && bytes ? Accounting::AllocatedUpperBound : Accounting::Unknown,
        .placeholder = placeholder,
    });
}

ScanProgress Scanner::progress() const {
    ScanProgress progress;
    progress.sessionId = snapshot_.sessionId;
    progress.examinedItems = snapshot_.examinedItems;
    progress.filesCounted = snapshot_.fileCount;
    progress.allocatedBytes = snapshot_.allocatedBytes;
    progress.skippedCount = snapshot_.skippedCount;
    if (startedAt_) {
        const std::chrono::nanoseconds elapsed = clock_->monotonic() - *startedAt_;
        progress.elapsedMs =
            elapsed.count() > 0 ? static_cast<std::uint64_t>(elapsed.count()) / 1'000'000 : 0;
    }
    progress.currentTopLevel = currentTopLevel_;
    return progress;
}

// ---------------------------------------------------------------------------
// The finished scan

EngineResult<std::reference_wrapper<const aggregate::TreeBuilder>> Scanner::ready_tree(
    const std::atomic<bool>& cancel) const {
    if (cancel.load(std::memory_order_acquire)) return std::unexpected(EngineError::InvalidSession);
    if (!finished_ || !tree_.finalized()) return std::unexpected(EngineError::NotReady);
    return std::cref(tree_);
}

ContentView Scanner::content_view() const {
    ContentView view{totals_, std::nullopt};
    if (roots_.empty()) return view;
    const std::uint64_t device = roots_.front().identity.device;
    for (const RootGrant& root : roots_) {
        if (root.identity.device != device) return view;
    }
    auto directory = platform::open_directory(roots_.front().path);
    if (!directory) return view;
    auto statistics = platform::volume_statistics_fd(directory->get());
    if (!statistics) return view;
    view.volume = content_class::VolumeFigures{
        .capacityBytes = checked::saturating_multiply(statistics->total_blocks, statistics->block_size),
        .availableBytes = checked::saturating_multiply(statistics->available_blocks, statistics->block_size),
    };
    return view;
}

Scope Scanner::scope() const {
    Scope scope;
    for (const RootGrant& root : roots_) scope.roots.push_back(root.path);
    scope.exclusions = exclusions_;
    return scope;
}

EngineResult<::mvengine::derived_scope::DerivedScope> Scanner::derived_scope() const {
    return ::mvengine::derived_scope::DerivedScope::capture(roots_, exclusions_);
}

CleanupScope Scanner::cleanup_scope() const {
    CleanupScope scope;
    for (const RootGrant& root : roots_) scope.roots.push_back(root.path);
    for (const Exclusion& exclusion : exclusions_) {
        for (std::string& path : exclusion.paths()) scope.exclusions.push_back(std::move(path));
    }
    return scope;
}

namespace {

// The components of `path` below `rootPath`, when it lies below it and every
// component is a plain name; nothing otherwise.
std::optional<std::vector<std::string_view>> relative_names(std::string_view rootPath,
                                                            std::string_view path) {
    std::string_view rest;
    if (rootPath == "/") {
        if (!path.starts_with('/')) return std::nullopt;
        rest = path.substr(1);
    } else {
        if (path.size() <= rootPath.size() + 1 || !path.starts_with(rootPath) ||
            path[rootPath.size()] != '/') {
            return std::nullopt;
        }
        rest = path.substr(rootPath.size() + 1);
    }
    std::vector<std::string_view> names;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        names.push_back(name);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return names;
}

// Resolves one candidate afresh from its root and hands it to the pass;
// false when any step fails. The item's id carries the device and inode of
// `scanned`, so comparing the full identity checks the id as well.
bool resolve_candidate(std::string_view rawPath, const ObjectIdentity& scanned, const RootGrant& root,
                       estimator::RefinementPass& pass) {
    const auto names = relative_names(root.path, rawPath);
    if (!names) return false;
    auto opened = root.open_checked();
    if (!opened) return false;
    UniqueFd directory = std::move(opened->directory);
    for (std::size_t i = 0; i + 1 < names->size(); ++i) {
        auto next = platform::open_directory_at_mode(directory.get(), (*names)[i], std::nullopt, 0);
        if (!next) return false;
        directory = std::move(*next);
    }
    const std::string_view name = names->back();
    auto status = platform::metadata_at(directory.get(), name);
    if (!status || !status->is_regular() || status->is_dataless() ||
        !platform::on_same_volume(*status, opened->status)) {
        return false;
    }
    if (status->identity() != scanned) return false;
    pass.resolved(estimator::ResolvedCandidate{
        .directoryFd = directory.get(),
        .name = name,
        .blocks = status->blocks >= 0 ? static_cast<std::uint64_t>(status->blocks)
                                      : std::numeric_limits<std::uint64_t>::max(),
        .device = status->device,
        .inode = status->inode,
        .linkCount = status->nlink,
    });
    return true;
}

}  // namespace

EngineResult<ReclaimRefinement> Scanner::refine(const std::vector<std::string>& itemIds,
                                                const std::atomic<bool>& cancel) const {
    if (auto tree = ready_tree(cancel); !tree) return std::unexpected(tree.error());
    auto distinct = estimator::distinct_candidates(itemIds);
    if (!distinct) return std::unexpected(distinct.error());

    std::unordered_map<std::string_view, std::size_t> items;
    for (std::size_t i = 0; i < snapshot_.items.size(); ++i) items.emplace(snapshot_.items[i].id, i);

    estimator::RefinementPass pass(links_, [](int directoryFd, std::string_view name) {
        return platform::private_size_at(directoryFd, name);
    });
    for (const std::string& id : *distinct) {
        const auto found = items.find(id);
        const RootGrant* root = nullptr;
        if (found != items.end()) {
            for (const RootGrant& candidate : roots_) {
                if (candidate.id == snapshot_.items[found->second].rootId) {
                    root = &candidate;
                    break;
                }
            }
        }
        if (root == nullptr ||
            !resolve_candidate(itemRawPaths_[found->second], itemIdentities_[found->second], *root, pass)) {
            pass.unresolved();
        }
    }
    return std::move(pass).finish(snapshot_.sessionId);
}

}  // namespace mvengine::scanner
