#include "diagnostics/client/CrashClient.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "diagnostics/client/CrashEnvelope.h"
#include "diagnostics/client/CrashHandler.h"
#include "diagnostics/client/CrashRecord.h"
#include "diagnostics/client/DiagnosticsEndpoint.h"

namespace tessaryn_diagnostics::client {

namespace {

// A record holds at most 128 frames and the images of one process; anything
// larger is not one of ours.
constexpr std::size_t largestRecordBytes = 4 * 1024 * 1024;

// Creates every missing folder of `path` with mode 0700.
bool makeFolder(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The whole of a regular file, or nothing.
std::optional<QByteArray> readRecord(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    QByteArray bytes;
    bool whole = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    std::array<char, 16 * 1024> buffer{};
    while (whole) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        bytes.append(buffer.data(), got);
        if (static_cast<std::size_t>(bytes.size()) > largestRecordBytes) whole = false;
    }
    ::close(descriptor);
    if (!whole) return std::nullopt;
    return bytes;
}

DiagnosticTime currentTime() {
    return std::chrono::time_point_cast<DiagnosticTime::duration>(std::chrono::system_clock::now());
}

}  // namespace

// What the capturing threads, the sending thread and `close` share.
struct CrashClient::Sending {
    std::mutex mutex;
    std::condition_variable changed;
    // Captures are queued only from start until `close` begins.
    bool accepting = true;
    bool stopping = false;
    std::deque<QByteArray> queue;
    bool inFlight = false;
    // Tells the completion of the current send from that of an earlier one.
    std::uint64_t generation = 0;
    std::shared_ptr<DiagnosticsTask> task;
};

CrashClient::CrashClient(std::shared_ptr<CrashClientClock> clock) : clock_(std::move(clock)) {}

CrashClient::~CrashClient() {
    close();
}

bool CrashClient::isStarted() const {
    return sending_ != nullptr;
}

bool CrashClient::start(const SettingsCallback& configure) {
    if (sending_) return false;
    CrashClientSettings settings;
    if (configure) configure(settings);
    Scope scope = settings.initialScope ? settings.initialScope(Scope{}) : Scope{};

    const std::string folder = settings.cacheDirectoryPath;
    std::string recordPath;
    if (!folder.empty() && makeFolder(folder))
        recordPath = folder + "/" + randomHex(16) + std::string(recordSuffix);
    if (!installCrashHandler(recordPath, recordTail(scope.tags, loadedImages()))) return false;

    settings_ = std::move(settings);
    scope_ = std::move(scope);
    endpoint_ = envelopeEndpoint(settings_.dsn);
    sending_ = std::make_shared<Sending>();
    sender_ = std::thread([this] { send(); });
    if (!folder.empty()) readRecords(folder);
    return true;
}

void CrashClient::readRecords(const std::string& folder) {
    std::vector<std::string> paths;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            if (endsWith(entry->d_name, recordSuffix)) paths.push_back(folder + "/" + entry->d_name);
        }
        ::closedir(directory);
    }
    for (const std::string& path : paths) {
        const std::optional<QByteArray> record = readRecord(path);
        // Read once, whatever it holds: a record that cannot be reported now
        // never will be.
        ::unlink(path.c_str());
        if (!record) continue;
        if (std::optional<Event> event = eventFromRecord(*record)) capture(std::move(*event));
    }
}

void CrashClient::capture(Event event) {
    if (!sending_) return;
    {
        const std::lock_guard lock(sending_->mutex);
        if (!sending_->accepting) return;
    }
    event.eventId = newEventId();
    if (!event.timestamp) event.timestamp = currentTime();
    if (!event.releaseName && !settings_.releaseName.empty()) event.releaseName = settings_.releaseName;
    if (!event.environment && !settings_.environment.empty()) event.environment = settings_.environment;
    // The event's own tags win over the scope's: a crash record keeps the
    // tags of the run that crashed.
    std::map<std::string, std::string> tags = scope_.tags;
    if (event.tags) {
        for (auto& [key, value] : *event.tags) tags[key] = value;
    }
    if (!tags.empty()) event.tags = std::move(tags);

    if (settings_.beforeSend) {
        std::optional<Event> kept = settings_.beforeSend(std::move(event));
        if (!kept) return;
        event = std::move(*kept);
    }
    if (!endpoint_ || !settings_.urlSession) return;
    std::optional<QByteArray> body = gzip(envelope(event));
    if (!body) return;
    {
        const std::lock_guard lock(sending_->mutex);
        if (!sending_->accepting) return;
        sending_->queue.push_back(std::move(*body));
    }
    sending_->changed.notify_all();
}

void CrashClient::send() {
    Sending& sending = *sending_;
    for (;;) {
        QByteArray body;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(sending.mutex);
            sending.changed.wait(lock, [&] { return sending.stopping || !sending.queue.empty(); });
            if (sending.stopping) return;
            body = std::move(sending.queue.front());
            sending.queue.pop_front();
            sending.inFlight = true;
            generation = ++sending.generation;
        }
        DiagnosticsRequest request{
            .method = QByteArrayLiteral("POST"),
            .url = *endpoint_,
            .headers = {{"Content-Type", "application/x-envelope"}, {"Content-Encoding", "gzip"}},
            .body = std::move(body)};
        // One attempt: whatever the answer, or a failure, the envelope is done.
        auto task = settings_.urlSession->dataTask(
            std::move(request), [shared = sending_, clock = clock_, generation](auto&&, auto&&, auto&&) {
                {
                    const std::lock_guard lock(shared->mutex);
                    if (shared->generation == generation) shared->inFlight = false;
                }
                shared->changed.notify_all();
                clock->wake();
            });
        bool stopping = false;
        {
            const std::lock_guard lock(sending.mutex);
            stopping = sending.stopping;
            if (!stopping) sending.task = task;
        }
        if (stopping) {
            task->cancel();
            return;
        }
        task->resume();
        {
            std::unique_lock lock(sending.mutex);
            sending.changed.wait(lock, [&] { return sending.stopping || !sending.inFlight; });
            sending.task.reset();
            sending.inFlight = false;
            if (sending.stopping) return;
        }
        clock_->wake();
    }
}

void CrashClient::close() {
    if (!sending_) return;
    Sending& sending = *sending_;
    {
        const std::lock_guard lock(sending.mutex);
        sending.accepting = false;
    }
    const auto deadline = clock_->now() + settings_.shutdownTimeInterval;
    clock_->waitUntil(deadline, [&] {
        const std::lock_guard lock(sending.mutex);
        return sending.queue.empty() && !sending.inFlight;
    });
    std::shared_ptr<DiagnosticsTask> unfinished;
    {
        const std::lock_guard lock(sending.mutex);
        sending.stopping = true;
        sending.queue.clear();
        unfinished = std::move(sending.task);
    }
    sending.changed.notify_all();
    if (unfinished) unfinished->cancel();
    sender_.join();
    uninstallCrashHandler();
    sending_.reset();
}

}  // namespace tessaryn_diagnostics::client
