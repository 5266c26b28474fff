// The disk walker of one scan session.
//
// The facade creates a `Scanner` when a session begins and calls `advance`
// once per poll. Each call walks a bounded slice of the session's roots (at
// most 128 directory entries or 5 milliseconds) on the caller's thread,
// depth first, with an explicit stack of open directory streams, and keeps
// the session's `ScanSnapshot` current while it goes: counters, allocated
// bytes, issues, skipped locations and a retained sample of files. It feeds
// every directory and file into the size tree, every file's bytes into the
// content-category totals and every regular file into the hard-link tracker.
// When the last root is done it finalizes the tree; the finished scanner then
// answers browsing (`ready_tree`, `content_view`), hands its roots and
// exclusions to cleanup planning, and runs the exclusive-size pass (`refine`).
//
// The walk never follows a symbolic link, never enters another volume (on
// Linux: another mount), counts a hard-linked file once, re-checks the
// identity of everything it opens, and reports every location it does not
// cover as an issue instead of dropping it. Pseudo, network and
// removable-media mounts below a root are passed over as if absent.
//
// A scanner belongs to one session and is used under that session's lock;
// only the cancel flag is shared with other threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "MVEngine/EngineError.h"
#include "MVEngine/RememberedLocations.h"
#include "MVEngine/ScanSessions.h"
#include "MVEngine/TreeBrowsing.h"
#include "platform/errors.h"
#include "platform/descriptors.h"
#include "platform/status.h"
#include "platform/directory.h"
#include "platform/volume.h"
#include "scan/accounting.h"
#include "scan/aggregate.h"
#include "scan/content_class.h"
#include "scan/scan_scope.h"

namespace mvengine::derived_scope {
struct DerivedScope;
}

namespace mvengine::scanner {

// Limits of the walk.
inline constexpr std::size_t maxEntriesPerStep = 128;
inline constexpr std::chrono::nanoseconds stepTimeLimit = std::chrono::milliseconds(5);
// Entries every step reads before the time bound may end it.
inline constexpr std::size_t minEntriesPerStep = 16;
// Past the first entries of a step, its time is read once per this many.
inline constexpr std::size_t entriesPerClockReading = 4;
inline constexpr std::size_t maxOpenDirectories = 256;
inline constexpr std::size_t maxRetainedItems = 512;
inline constexpr std::uint64_t maxItemTextBytes = 1'048'576;
inline constexpr std::size_t maxRetainedLocations = 200;
inline constexpr std::uint64_t maxLocationTextBytes = 262'144;

// The clocks a walk reads: a monotonic one for the step bound and the elapsed
// time, and the wall clock for the moment the walk ended. Injected so that
// tests drive time instead of waiting for it.
class ScanClock {
public:
    virtual ~ScanClock() = default;
    // Monotonic time since an arbitrary fixed point.
    virtual std::chrono::nanoseconds monotonic() = 0;
    // Whole seconds since the Unix epoch; nothing when the clock is before it.
    virtual std::optional<std::int64_t> wall_seconds() = 0;
};

// The system's steady and real-time clocks.
std::shared_ptr<ScanClock> system_scan_clock();

// The issue kind of a failed platform call.
IssueKind issue_kind(const platform::PlatformError& error) noexcept;

// What the content breakdown is built from.
struct ContentView {
    content_class::ContentTotals totals;
    std::optional<content_class::VolumeFigures> volume;
};

// The roots and exclusions of a session, for the derived re-walks.
struct Scope {
    std::vector<std::string> roots;
    std::vector<scan_scope::Exclusion> exclusions;
};

// The roots and every excluded path (each exclusion's path, then its
// aliases), for cleanup planning.
struct CleanupScope {
    std::vector<std::string> roots;
    std::vector<std::string> exclusions;
};

class Scanner {
public:
    // A new walk over `roots` (in request order) leaving out `exclusions`.
    // Never fails; nothing is opened before the first `advance`.
    Scanner(std::string sessionId, std::vector<scan_scope::RootGrant> roots, std::vector<scan_scope::Exclusion> exclusions,
            std::shared_ptr<ScanClock> clock = system_scan_clock());

    Scanner(Scanner&&) noexcept;
    Scanner& operator=(Scanner&&) noexcept;
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;
    ~Scanner();

    // Rebuilds the classifier so that it also knows the home folder's
    // locations. Call before the first `advance`.
    Scanner& with_home(const std::optional<std::string>& home);

    // Set for a startup-disk session: a mount point that is another root of
    // the session is walked as that root and not reported.
    void set_startup_disk(bool startupDisk) noexcept { startupDisk_ = startupDisk; }
    bool startup_disk() const noexcept { return startupDisk_; }

    // One bounded step of the walk. `cancel` is read with acquire ordering
    // once per iteration; once it is set the walk ends without completing.
    void advance(const std::atomic<bool>& cancel);

    // The live counters.
    ScanProgress progress() const;

    // Ends the walk: closes every open directory and drops the visited set.
    // The tree is not finalized.
    void finish();

    // Records an issue at the current root's path, or at `path`.
    void issue(IssueKind kind);
    void issue_at(IssueKind kind, std::string_view path);

    // The finalized tree; `InvalidSession` once cancelled, `NotReady` while
    // the walk has not completed.
    EngineResult<std::reference_wrapper<const aggregate::TreeBuilder>> ready_tree(
        const std::atomic<bool>& cancel) const;

    // The category totals, and the volume's capacity and free space when all
    // roots lie on one device and it could be sampled.
    ContentView content_view() const;

    Scope scope() const;
    CleanupScope cleanup_scope() const;
    // The roots and exclusions captured for a derived re-walk of the
    // finished scan (`ResourceLimit` past the capture's limits).
    EngineResult<derived_scope::DerivedScope> derived_scope() const;

    // The exclusive-size pass over retained items of the snapshot.
    EngineResult<ReclaimRefinement> refine(const std::vector<std::string>& itemIds,
                                           const std::atomic<bool>& cancel) const;

    const ScanSnapshot& snapshot() const noexcept { return snapshot_; }
    const std::vector<scan_scope::RootGrant>& roots() const noexcept { return roots_; }
    const std::vector<scan_scope::Exclusion>& exclusions() const noexcept { return exclusions_; }
    const accounting::LinkTracker& link_tracker() const noexcept { return links_; }
    bool started() const noexcept { return started_; }
    bool finished() const noexcept { return finished_; }
    // Finished with the tree finalized (not cancelled).
    bool completed() const noexcept { return finished_ && tree_.finalized(); }
    // Wall-clock seconds at the end of the walk.
    std::optional<std::int64_t> completed_at() const noexcept { return completedAt_; }
    // Open directories of the walk.
    std::size_t open_directories() const noexcept { return stack_.size(); }

private:
    // One open directory of the walk.
    struct Frame {
        content_class::ClassifierState classifier;
        platform::Directory directory;
        std::string path;  // the root's path joined with every name below it
        std::string name;  // the name in the parent, as read; empty for a root
        platform::ObjectIdentity identity;
        std::uint32_t node = 0;  // the tree node that receives the entries
        // Where the directory's path stands among the excluded paths.
        std::uint32_t exclusionState = 0;
        // The last step that saw this directory still at its path (opened
        // in it, or checked at its start or on returning to it).
        std::uint64_t checkedStep = 0;
    };
    // One folder on the current root's path, held open (status only) so that
    // a step whose whole-path lookup failed can check the path with one
    // status query per component instead of opening it again from "/".
    struct Ancestor {
        platform::UniqueFd fd;
        std::string childName;                   // the next component below it
        platform::ObjectIdentity childIdentity;  // what that component must be
    };

    // What the check at the start of a step found.
    enum class PathCheck {
        Intact,       // the innermost directory is still at its path
        RootValid,    // the root is; the chain below it must be checked folder by folder
        RootChanged,  // the root's path no longer leads to the root
    };

    // The outcome of starting the next root.
    enum class RootStart { Completed, Skipped, Entered };
    // How an entry on another mount than its root is treated.
    enum class MountVerdict { SameVolume, AnotherRoot, PassedOver, OtherVolume };

    RootStart start_next_root();
    bool root_excluded(const scan_scope::RootGrant& root) const;
    PathCheck check_open_path();
    // Whether `child`'s name in `parent` still leads to `child`.
    static bool still_inside(const Frame& parent, const Frame& child);
    bool chain_intact();
    void hold_root_path(const scan_scope::RootGrant& root);
    bool root_still_valid() const;
    void close_all_frames() noexcept;
    void complete();
    void read_entry();
    // Closes the innermost frame once its directory is read.
    void leave_directory();
    void process_entry(const platform::DirectoryEntryView& entry, const platform::Stat& stat);
    // An entry whose status could not be taken.
    void process_unreadable_entry(const platform::DirectoryEntryView& entry,
                                  const platform::PlatformError& error);
    // The issue of a child of the innermost folder that could not be
    // examined or opened, and the tree's record of it where that kind is kept.
    void unreadable_child(std::string_view name, const std::string& path, const platform::PlatformError& error);
    MountVerdict mount_verdict(const platform::Stat& status);
    bool is_session_root(const platform::ObjectIdentity& identity) const;
    bool passed_over_mount(std::uint64_t mountId);
    void enter_directory(const platform::DirectoryEntryView& entry, const platform::Stat& status,
                         std::string path, std::uint32_t exclusionState);
    void count_file(const platform::DirectoryEntryView& entry, const platform::Stat& status);
    // Keeps the entry `name` of the current directory among the snapshot's
    // items while their caps allow; its path is built only then.
    void retain_item(const platform::Stat& status, std::string_view name, std::optional<std::uint64_t> bytes,
                     bool placeholder);
    std::string entry_path(std::string_view name) const;
    void retain_location(const std::string& rootId, IssueKind kind, std::string_view path);
    const std::string& current_root_id() const;

    ScanSnapshot snapshot_;
    // The full identity (birth time included) of each retained item, in the
    // order of the snapshot's items: the refinement measures the very file
    // that was scanned, not one that reused its inode number.
    std::vector<platform::ObjectIdentity> itemIdentities_;
    // The retained items' paths as the bytes the walk met, which the
    // refinement opens again (the display text may have replaced bytes that
    // are not UTF-8).
    std::vector<std::string> itemRawPaths_;
    std::vector<scan_scope::RootGrant> roots_;
    std::vector<scan_scope::Exclusion> exclusions_;
    std::unique_ptr<scan_scope::ExclusionIndex> exclusionIndex_;
    std::shared_ptr<ScanClock> clock_;
    std::vector<Frame> stack_;
    // "/" and every folder between it and the current root; empty when the
    // root is "/" itself or could not be held (the full validation then runs).
    std::vector<Ancestor> rootPath_;
    bool rootPathHeld_ = false;
    aggregate::TreeBuilder tree_;
    content_class::Classifier classifier_;
    content_class::ContentTotals totals_;
    accounting::IdentitySet visited_;
    accounting::LinkTracker links_;
    // The status of the current root's directory when it was entered: the
    // device and mount that decide what another volume is.
    platform::Stat rootStatus_;
    // The mount table, read the first time a mount point is met.
    std::optional<std::vector<platform::MountEntry>> mounts_;
    std::size_t currentRoot_ = 0;
    std::uint64_t step_ = 0;  // steps begun
    std::uint64_t itemText_ = 0;
    std::uint64_t locationText_ = 0;
    bool lossesOmitted_ = false;        // a location that lost data was left out
    bool symlinkNotesOmitted_ = false;  // a symbolic-link note was left out
    std::optional<std::string> currentTopLevel_;
    std::optional<std::chrono::nanoseconds> startedAt_;
    std::optional<std::int64_t> completedAt_;
    std::size_t entriesThisStep_ = 0;
    // The entry being processed, as the innermost frame's stream holds it:
    // valid until that stream's next read.
    platform::DirectoryEntryView entry_;
    bool startupDisk_ = false;
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace mvengine::scanner
