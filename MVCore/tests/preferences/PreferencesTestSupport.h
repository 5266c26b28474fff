// Fixtures of the preferences tests: a real preferences store in a temporary
// folder, engine calls that finish before the event loop turns, a
// repository that counts calls, holds writes and refuses on demand, and
// pipes and sockets, which are neither folders nor files.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/PathText.h"
#include "MVCore/preferences/PreferencesRepository.h"
#include "MVEngine/Lifecycle.h"
#include "MVEngine/Preferences.h"

namespace mvcore::testing {

// Runs `job` on a thread of its own and waits for it, runs `afterJob` (on
// the calling thread) when given, then resumes `waiting` from the event loop.
inline void runThenResumeFromTheLoop(std::function<void()> job, ResumeOnce waiting,
                                     const std::function<void()>& afterJob = {}) {
    std::thread worker(std::move(job));
    worker.join();
    if (afterJob) afterJob();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

// Runs every engine call on a thread of its own and waits for it, then
// resumes the caller from the event loop: the calls still run off the main
// thread, and turning the loop is all a test needs to see them answered.
// `afterCall` runs on the main thread after each call, before the caller
// resumes: the moment a test changes the world under a call in flight.
class FinishingEngineCalls final : public EngineCallExecutor {
public:
    FinishingEngineCalls() : installed_(*this) {}

    std::function<void()> afterCall;

    void submit(EngineCallKind, std::function<void()> job, ResumeOnce waiting) override {
        runThenResumeFromTheLoop(std::move(job), waiting, afterCall);
    }

private:
    ScopedEngineCallExecutor installed_;
};

// Holds every engine call submitted while it is installed until `release`,
// which runs the held calls as `FinishingEngineCalls` does; calls after that
// run at once. A screen test looks at what the press of a button shows
// before the engine has answered: a small folder is otherwise walked to its
// end by the call that begins its scan. Held calls still run at its end.
class HeldEngineCalls final : public EngineCallExecutor {
public:
    HeldEngineCalls() : installed_(*this) {}
    HeldEngineCalls(const HeldEngineCalls&) = delete;
    HeldEngineCalls& operator=(const HeldEngineCalls&) = delete;
    ~HeldEngineCalls() override { release(); }

    void submit(EngineCallKind, std::function<void()> job, ResumeOnce waiting) override {
        if (held_) {
            calls_.push_back({std::move(job), waiting});
            return;
        }
        runThenResumeFromTheLoop(std::move(job), waiting);
    }

    std::size_t heldCalls() const { return calls_.size(); }

    void release() {
        held_ = false;
        for (Call& call : std::exchange(calls_, {})) runThenResumeFromTheLoop(std::move(call.job), call.waiting);
    }

private:
    struct Call {
        std::function<void()> job;
        ResumeOnce waiting;
    };

    ScopedEngineCallExecutor installed_;
    bool held_ = true;
    std::vector<Call> calls_;
};

// Root opens every folder whatever its permissions. While this guard lives,
// the thread that made it (and every thread it starts, such as those of
// `FinishingEngineCalls`) goes without the capabilities that pass over
// read, write and search permissions: a folder closed to its owner is then
// closed to it as to an ordinary user, while what root owns and may use,
// the preferences store among it, stays open. Run without them already, it
// changes nothing.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        if (::syscall(SYS_capget, &header_, kept_) != 0) return;
        __user_cap_data_struct lowered[2] = {kept_[0], kept_[1]};
        lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutPermissionOverride() {
        if (lowered_) (void)::syscall(SYS_capset, &header_, kept_);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

    // Whether the override is off, for a test to refuse to pass without it.
    bool holds() const { return lowered_ || ::geteuid() != 0; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct kept_[2] = {};
    bool lowered_ = false;
};

// A named pipe at `path`, and a socket bound to `path` and closed (the
// socket stays in its folder): what is neither a folder nor a file. Each
// answers whether it was made.
inline bool makePipe(const QString& path) {
    return ::mkfifo(PathText::toBytes(path).c_str(), 0600) == 0;
}

inline bool makeSocket(const QString& path) {
    const std::string bytes = PathText::toBytes(path);
    ::sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (bytes.size() >= sizeof address.sun_path) return false;
    bytes.copy(address.sun_path, bytes.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int bound = ::bind(fd, reinterpret_cast<const ::sockaddr*>(&address), sizeof address);
    ::close(fd);
    return bound == 0;
}

// Delivers everything the event loop holds until nothing more arrives.
inline void settle() {
    for (int round = 0; round < 64; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

template <class T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T>* result) {
    result->emplace(co_await std::move(task));
}

// The task's answer, once everything it waits for has been delivered.
template <class T>
T finish(QCoro::Task<T>&& task) {
    settle();
    std::optional<T> result;  // answers need not be default-constructible
    QCoro::waitFor(collect(std::move(task), &result));
    return std::move(*result);
}

inline void finish(QCoro::Task<>&& task) {
    settle();
    QCoro::waitFor(std::move(task));
}

// A preferences store in a temporary folder, opened in a domain of its own
// by the repository's provider on first use; `opens` counts the opens and
// `refusedOpens` makes the next ones fail.
class TemporaryStore {
public:
    TemporaryStore()
        : directory_((temp_.path() + QStringLiteral("/store")).toStdString()),
          provider_(PreferencesStorageProvider::make(
              std::nullopt, domain_,
              [this](const std::optional<mvengine::LifecycleDomain>& lifecycle)
                  -> std::expected<mvengine::LocalPreferencesStore, mvengine::PersistenceError> {
                  ++opens;
                  if (refusedOpens > 0) {
                      --refusedOpens;
                      return std::unexpected(mvengine::PersistenceError::Unavailable);
                  }
                  return mvengine::LocalPreferencesStore::withLifecycle(directory_, lifecycle.value());
              })),
          repository_(std::make_shared<EnginePreferencesRepository>(provider_)) {}

    TemporaryStore(const TemporaryStore&) = delete;
    TemporaryStore& operator=(const TemporaryStore&) = delete;
    // The temporary folder's own removal reads names as text and would leave
    // a name in other bytes behind.
    ~TemporaryStore() {
        for (auto made = byteFolders_.rbegin(); made != byteFolders_.rend(); ++made) ::rmdir(made->c_str());
    }

    int opens = 0;
    int refusedOpens = 0;

    const mvengine::LifecycleDomain& domain() const { return domain_; }
    const std::shared_ptr<EnginePreferencesRepository>& repository() const { return repository_; }
    const std::shared_ptr<PreferencesStorageProvider>& provider() const { return provider_; }

    // A second handle on the same folder, as another window would hold.
    mvengine::LocalPreferencesStore otherHandle() const {
        return mvengine::LocalPreferencesStore::init(directory_).value();
    }
    mvengine::PreferencesSnapshot stored() const { return otherHandle().load().value(); }
    QByteArray documentBytes() const {
        QFile file(QString::fromStdString(directory_) + QStringLiteral("/preferences.json"));
        if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<missing>");
        return file.readAll();
    }

    // A folder (or file) inside the temporary folder, made on the way.
    QString folder(const QString& name) const {
        const QString path = temp_.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    QString file(const QString& name) const {
        const QString path = temp_.path() + QLatin1Char('/') + name;
        QFile created(path);
        created.open(QIODevice::WriteOnly);
        return path;
    }
    QString path(const QString& name) const { return temp_.path() + QLatin1Char('/') + name; }
    // A folder named by `name`, bytes that need not be UTF-8, inside the
    // folder `parent` (made on the way), on the canonical path; the path as
    // PathText carries it.
    QString folderInBytes(const QString& parent, const std::string& name) {
        const std::string made = QFileInfo(folder(parent)).canonicalFilePath().toStdString() + "/" + name;
        if (::mkdir(made.c_str(), 0700) == 0) byteFolders_.push_back(made);
        return PathText::fromBytes(made);
    }

private:
    QTemporaryDir temp_;
    mvengine::LifecycleDomain domain_;
    std::string directory_;
    std::shared_ptr<PreferencesStorageProvider> provider_;
    std::shared_ptr<EnginePreferencesRepository> repository_;
    std::vector<std::string> byteFolders_;
};

// A folder chosen to be scanned that every scan-folder opener refuses alone,
// with the reason it gives: as `make` leaves it, and as `whileOpen` (when
// given) changes it while the picker is open. `closedToRoot`: the folder is
// closed to its owner, so the choice is made without root's power to open
// it anyway (`WithoutPermissionOverride`).
struct RefusedScanFolder {
    const char* name;
    std::function<QString(TemporaryStore&)> make;
    std::function<void(const QString&)> whileOpen;
    QString reason;
    bool closedToRoot = false;
};

inline std::vector<RefusedScanFolder> refusedScanFolders() {
    const auto inPicker = [](TemporaryStore& folders) {
        return folders.folder(QStringLiteral("Picker/Chosen"));
    };
    const auto close = [](const QString& chosen) {
        QFile::setPermissions(chosen, QFileDevice::Permissions{});
    };
    const QString gone =
        QStringLiteral("This folder is no longer there or can no longer be read. Choose it again.");
    const QString unreadable =
        QStringLiteral("Morvane can't read this folder. Choose another, or change its permissions.");
    return {
        {"a name that is not UTF-8",
         [](TemporaryStore& folders) {
             return folders.folderInBytes(QStringLiteral("p"),
                                          "\xff\xfe"
                                          "Bad");
         },
         nullptr, QStringLiteral("This folder's name can't be kept as a scan folder or an exclusion")},
        {"a folder removed while the picker is open", inPicker,
         [](const QString& chosen) { QDir(chosen).removeRecursively(); }, gone},
        {"a folder replaced by a file while the picker is open", inPicker,
         [](const QString& chosen) {
             QDir(chosen).removeRecursively();
             QFile file(chosen);
             if (file.open(QIODevice::WriteOnly)) file.write("x");
         },
         QStringLiteral("This is no longer a folder. Choose a folder to scan.")},
        {"a folder replaced by links in a loop while the picker is open", inPicker,
         [](const QString& chosen) {
             QDir(chosen).removeRecursively();
             QFile::link(chosen + QStringLiteral("-other"), chosen);
             QFile::link(chosen, chosen + QStringLiteral("-other"));
         },
         QStringLiteral(
             "This path can't be followed: its links lead in a loop or it is too long. Choose another.")},
        {"a folder that cannot be read",
         [close](TemporaryStore& folders) {
             const QString chosen = folders.folder(QStringLiteral("Closed"));
             close(chosen);
             return chosen;
         },
         nullptr, unreadable, true},
        {"a folder made unreadable while the picker is open", inPicker, close, unreadable, true},
    };
}

// Forwards to another repository, counting the calls. While `hold()` is in
// force every save waits, in order, until `release()`. `refuseSaves` answers
// the next saves with its errors, in order, without writing.
class RecordingRepository final : public LivePreferencesRepository {
public:
    explicit RecordingRepository(std::shared_ptr<LivePreferencesRepository> inner) : inner_(std::move(inner)) {}

    int loads = 0;
    int saves = 0;
    int remembers = 0;
    int revalidations = 0;
    std::deque<PreferencesError> refuseSaves;
    // The last-scan time of every save that reached the store, in order.
    std::shared_ptr<std::vector<std::optional<std::uint64_t>>> writtenLastScans =
        std::make_shared<std::vector<std::optional<std::uint64_t>>>();

    void hold() { held_.emplace(gate_.turn().await_resume()); }
    void release() { held_.reset(); }

    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> load() override {
        ++loads;
        return inner_->load();
    }
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> save(std::uint64_t expectedRevision,
                                                                       mvengine::Preferences preferences) override {
        ++saves;
        std::optional<PreferencesError> refusal;
        if (!refuseSaves.empty()) {
            refusal = refuseSaves.front();
            refuseSaves.pop_front();
        }
        return saveInTurn(gate_.turn(), inner_, expectedRevision, std::move(preferences), refusal,
                          writtenLastScans);
    }
    QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> setAppLanguage(
        std::uint64_t expectedRevision, std::optional<AppTextLanguage> language) override {
        return inner_->setAppLanguage(expectedRevision, language);
    }
    QCoro::Task<PreferencesResult<mvengine::RememberedLocation>> remember(QString path,
                                                                          ChosenLocation chosen) override {
        ++remembers;
        return inner_->remember(std::move(path), chosen);
    }
    QCoro::Task<mvengine::LocationValidity> revalidate(mvengine::RememberedLocation location,
                                                       ChosenLocation kept) override {
        ++revalidations;
        return inner_->revalidate(std::move(location), kept);
    }

private:
    static QCoro::Task<PreferencesResult<mvengine::PreferencesSnapshot>> saveInTurn(
        SerialQueue::Awaiter turn, std::shared_ptr<LivePreferencesRepository> inner, std::uint64_t expectedRevision,
        mvengine::Preferences preferences, std::optional<PreferencesError> refusal,
        std::shared_ptr<std::vector<std::optional<std::uint64_t>>> written) {
        const SerialQueue::Turn mine = co_await turn;
        if (refusal) co_return std::unexpected(*refusal);
        const std::optional<std::uint64_t> lastScan = preferences.lastScanSecs;
        PreferencesResult<mvengine::PreferencesSnapshot> saved =
            co_await inner->save(expectedRevision, std::move(preferences));
        if (saved) written->push_back(lastScan);
        co_return saved;
    }

    std::shared_ptr<LivePreferencesRepository> inner_;
    SerialQueue gate_;
    std::optional<SerialQueue::Turn> held_;
};

}  // namespace mvcore::testing
