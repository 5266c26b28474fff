// The platform layer's fault-injection seam.
//
// Tests run as root, so a refusal that an ordinary user would meet (EACCES,
// EPERM), a full disk or a failing flush cannot be produced by the file
// system itself. The layer therefore consults an installed `FaultInjector`
// before each system call of the kinds below; the injector may make the call
// fail with an error number of its choosing, or act at that moment (swap a
// directory between a status query and the open that follows it). After each
// status query it may also adjust the status (set the dataless or immutable
// flags, which a test cannot set on the fixture's file system), and after each
// link read it may replace the target that was read (a target as long as the
// reader's whole buffer, which no Linux file system stores).
//
// With no injector installed, a call costs one relaxed atomic load and a
// branch predicted not taken. Install an injector only in tests, before the
// work under test starts, and remove it after that work ended: the layer does
// not keep the injector alive, and an injector must be safe to call from
// every thread the work under test uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mvengine::platform {

struct Stat;

// The kinds of system call the seam can fail.
enum class SystemCall : std::uint8_t {
    Open,            // every open of a file or directory (openat, openat2)
    Status,          // every status query (statx), including those of bulk reads
    ReadDirectory,   // each getdents64 refill of a directory stream
    ReadLink,        // readlinkat
    Sync,            // fsync
    Rename,          // renameat, renameat2
    Unlink,          // unlinkat of files and directories
    MakeDirectory,   // mkdirat
    Lock,            // flock (not the unlock)
    Spawn,           // the start of a helper process, before it forks
    AccountLookup,   // the account database lookup
    Volume,          // file-system statistics of a volume
    ExtendedAttribute,  // setting an extended attribute
    Write,           // each write of bytes to an open file
    Truncate,        // each change of an open file's length (ftruncate)
    Read,            // each positioned read of an open file (pread)
    Signal,          // the handle on a process to be signalled (pidfd_open), and the signal sent through it
};

// Where a call is about to happen: the directory descriptor it is relative to
// (-100, AT_FDCWD, for whole paths; the descriptor itself for calls on one),
// and the name or path it acts on ("" when none).
struct CallSite {
    SystemCall call;
    int dirfd;
    std::string_view name;
};

class FaultInjector {
public:
    virtual ~FaultInjector() = default;
    // The error number the call fails with, or 0 to let it run.
    virtual int before_call(const CallSite& site) = 0;
    // Called after a successful status query with the status it returned.
    virtual void after_status(const CallSite& site, Stat& status) {
        (void)site;
        (void)status;
    }
    // Called after a successful link read with the caller's buffer and the
    // length read; may rewrite both (the length at most the buffer's size).
    virtual void after_read_link(const CallSite& site, std::span<char> buffer, std::size_t& length) {
        (void)site;
        (void)buffer;
        (void)length;
    }
};

namespace detail {
extern std::atomic<FaultInjector*> installedFaultInjector;
}

// Installs `injector` (nullptr removes it); answers the previous one.
FaultInjector* install_fault_injector(FaultInjector* injector) noexcept;

// Installs an injector for the lifetime of the guard, then restores the one
// before it.
class ScopedFaultInjector {
public:
    explicit ScopedFaultInjector(FaultInjector& injector) noexcept
        : previous_(install_fault_injector(&injector)) {}
    ~ScopedFaultInjector() { install_fault_injector(previous_); }
    ScopedFaultInjector(const ScopedFaultInjector&) = delete;
    ScopedFaultInjector& operator=(const ScopedFaultInjector&) = delete;

private:
    FaultInjector* previous_;
};

// A ready injector for the common cases: a list of rules, each failing calls
// of one kind (optionally only for one name) with an error number, for a
// number of times or for ever; and flags to add to the status of named
// objects. Thread-safe. It also counts the calls it saw, per kind.
class FaultRules final : public FaultInjector {
public:
    // Fails the next `times` calls of `call` (on `name` when given) with
    // `errorNumber`; `times` empty means every such call.
    void fail(SystemCall call, int errorNumber, std::optional<std::string> name = std::nullopt,
              std::optional<unsigned> times = std::nullopt);
    // Adds `flags` to every status taken of an object named `name`.
    void add_flags(std::string name, std::uint32_t flags);
    // How many calls of `call` the layer announced (failed ones included).
    unsigned calls(SystemCall call) const;

    int before_call(const CallSite& site) override;
    void after_status(const CallSite& site, Stat& status) override;

private:
    struct Rule {
        SystemCall call;
        int errorNumber;
        std::optional<std::string> name;
        std::optional<unsigned> remaining;
    };
    struct FlagRule {
        std::string name;
        std::uint32_t flags;
    };

    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<FlagRule> flagRules_;
    // One per kind of call; `Signal` is the last kind.
    unsigned counts_[static_cast<std::size_t>(SystemCall::Signal) + 1] = {};
};

}  // namespace mvengine::platform
