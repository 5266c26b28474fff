/*
 * Turns captured events into compressed envelopes and posts them one at a time from a background
 * thread. A start installs the crash handler, launches that thread, publishes the shared Running
 * and then feeds the records of earlier runs through the same capture path as live events.
 * Capturing threads hand envelopes to the sending thread through Sending, whose mutex guards the
 * queue and the flags. Closing goes in stages: refuse new captures, wait for the queue to drain,
 * stop and join the thread, and clear Running last, so that a later start finds nothing left over.
 */
#include "diagnostics/client/CrashClient.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QUrl>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <optional>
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
    // Searching from index 1 skips the leading slash: "/a/b" tries "/a", then the whole path once
    // find returns npos. The loop must break there, since npos + 1 wraps to 0 and would begin
    // again.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so only this check tells
    // whether the path is a folder.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The strict comparison means a name that is nothing but the suffix does not match.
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
            // Zero is the end of the file; a negative count is a read error and discards what was
            // read so far.
            whole = got == 0;
            break;
        }
        bytes.append(buffer.data(), got);
        // Checked after each append, so the buffer exceeds the limit by at most one 16 KiB read
        // before the loop ends.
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
    // Guards every other member here; `changed` is notified after the queue grows, a send
    // completes or `stopping` is set.
    std::mutex mutex;
    std::condition_variable changed;
    // Captures are queued only from start until `close` begins.
    bool accepting = true;
    bool stopping = false;
    std::deque<QByteArray> queue;
    // Covers an envelope that has left the queue but is not done, which an empty queue alone would
    // hide from `close`.
    bool inFlight = false;
    // Tells the completion of the current send from that of an earlier one.
    std::uint64_t generation = 0;
    // Held so that `close` can cancel the send under way; empty between sends.
    std::shared_ptr<DiagnosticsTask> task;
};

struct CrashClient::Running {
    CrashClientSettings settings;
    Scope scope;
    std::optional<QUrl> endpoint;
    // The project's public key, as the service expects it on every request.
    std::optional<QByteArray> authorization;
    // Owned separately so that a completion handler can keep this state alive without holding the
    // whole Running.
    std::shared_ptr<Sending> sending = std::make_shared<Sending>();
};

CrashClient::CrashClient(std::shared_ptr<CrashClientClock> clock) : clock_(std::move(clock)) {}

CrashClient::~CrashClient() {
    close();
}

// Returns its own reference, so a caller can go on using the state after `close` has reset the
// member.
std::shared_ptr<const CrashClient::Running> CrashClient::running() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

bool CrashClient::isStarted() const {
    return running() != nullptr;
}

bool CrashClient::start(const SettingsCallback& configure) {
    if (running()) return false;
    auto started = std::make_shared<Running>();
    if (configure) configure(started->settings);
    if (started->settings.initialScope) started->scope = started->settings.initialScope(Scope{});
    started->endpoint = envelopeEndpoint(started->settings.dsn);
    started->authorization = authorizationValue(started->settings.dsn);

    const std::string folder = started->settings.cacheDirectoryPath;
    std::string recordPath;
    if (!folder.empty() && makeFolder(folder))
        recordPath = folder + "/" + randomHex(16) + std::string(recordSuffix);
    // Comes before the thread is launched, so a refused start leaves no thread to join. The record
    // path is empty when there is no usable folder.
    if (!installCrashHandler(recordPath, recordTail(started->scope.tags, loadedImages()))) return false;

    sender_ = std::thread([started, clock = clock_] { send(started, clock); });
    {
        const std::lock_guard lock(mutex_);
        running_ = std::move(started);
    }
    // Must follow the publication of `running_`, because `capture` drops events while it is null.
    if (!folder.empty()) readRecords(folder);
    return true;
}

void CrashClient::readRecords(const std::string& folder) {
    // The names are gathered first, so no file is removed while the folder is still being listed.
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
    const std::shared_ptr<const Running> current = running();
    if (!current) return;
    Sending& sending = *current->sending;
    {
        // Spares the work below once closing has begun. The lock is not kept during the callback
        // and the compression, so the flag is tested again before queueing.
        const std::lock_guard lock(sending.mutex);
        if (!sending.accepting) return;
    }
    const CrashClientSettings& settings = current->settings;
    // Replaces any identifier the event came with, whereas time, release and environment are
    // filled in only where absent.
    event.eventId = newEventId();
    if (!event.timestamp) event.timestamp = currentTime();
    if (!event.releaseName && !settings.releaseName.empty()) event.releaseName = settings.releaseName;
    if (!event.environment && !settings.environment.empty()) event.environment = settings.environment;
    // The event's own tags win over the scope's: a crash record keeps the
    // tags of the run that crashed.
    std::map<std::string, std::string> tags = current->scope.tags;
    if (event.tags) {
        // With scope tags a=1, b=2 and event tags b=3, the result is a=1, b=3.
        for (auto& [key, value] : *event.tags) tags[key] = value;
    }
    if (!tags.empty()) event.tags = std::move(tags);

    if (settings.beforeSend) {
        // Runs on the capturing thread with no lock held. Nothing alters the event afterwards, so
        // what the callback returns is what gets encoded; an empty result drops it.
        std::optional<Event> kept = settings.beforeSend(std::move(event));
        if (!kept) return;
        event = std::move(*kept);
    }
    // The sending thread dereferences both without a test, relying on nothing being queued unless
    // they exist.
    if (!current->endpoint || !settings.urlSession) return;
    std::optional<QByteArray> body = gzip(envelope(event));
    if (!body) return;
    {
        const std::lock_guard lock(sending.mutex);
        if (!sending.accepting) return;
        sending.queue.push_back(std::move(*body));
    }
    sending.changed.notify_all();
}

void CrashClient::send(const std::shared_ptr<const Running>& running,
                       const std::shared_ptr<CrashClientClock>& clock) {
    Sending& sending = *running->sending;
    for (;;) {
        QByteArray body;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(sending.mutex);
            sending.changed.wait(lock, [&] { return sending.stopping || !sending.queue.empty(); });
            if (sending.stopping) return;
            body = std::move(sending.queue.front());
            sending.queue.pop_front();
            // Set under the same lock as the removal from the queue, so `close` cannot see an idle
            // moment between the two.
            sending.inFlight = true;
            generation = ++sending.generation;
        }
        DiagnosticsRequest request{
            .method = QByteArrayLiteral("POST"),
            .url = *running->endpoint,
            .headers = {{"Content-Type", "application/x-envelope"}, {"Content-Encoding", "gzip"}},
            .body = std::move(body)};
        if (running->authorization) request.setValue(authorizationHeader, *running->authorization);
        // One attempt: whatever the answer, or a failure, the envelope is done.
        auto task = running->settings.urlSession->dataTask(
            std::move(request), [shared = running->sending, clock, generation](auto&&, auto&&, auto&&) {
                {
                    const std::lock_guard lock(shared->mutex);
                    // A completion carrying generation 1 that arrives when the counter is at 2
                    // leaves the newer send marked as in flight.
                    if (shared->generation == generation) shared->inFlight = false;
                }
                shared->changed.notify_all();
                clock->wake();
            });
        bool stopping = false;
        {
            // Reading `stopping` and publishing the task under one lock leaves no gap: either
            // `close` finds the task and cancels it, or this thread sees the flag and cancels it
            // itself.
            const std::lock_guard lock(sending.mutex);
            stopping = sending.stopping;
            if (!stopping) sending.task = task;
        }
        if (stopping) {
            task->cancel();
            return;
        }
        // Called without the lock, since the completion handler takes the same mutex and could be
        // run from within this call.
        task->resume();
        {
            std::unique_lock lock(sending.mutex);
            // The condition is tested before sleeping, so a completion that came first is not
            // missed.
            sending.changed.wait(lock, [&] { return sending.stopping || !sending.inFlight; });
            sending.task.reset();
            sending.inFlight = false;
            if (sending.stopping) return;
        }
        clock->wake();
    }
}

void CrashClient::close() {
    // A second call finds null and returns, which lets the destructor follow an explicit `close`.
    const std::shared_ptr<const Running> current = running();
    if (!current) return;
    Sending& sending = *current->sending;
    {
        const std::lock_guard lock(sending.mutex);
        sending.accepting = false;
    }
    const auto deadline = clock_->now() + current->settings.shutdownTimeInterval;
    clock_->waitUntil(deadline, [&] {
        const std::lock_guard lock(sending.mutex);
        return sending.queue.empty() && !sending.inFlight;
    });
    std::shared_ptr<DiagnosticsTask> unfinished;
    {
        const std::lock_guard lock(sending.mutex);
        sending.stopping = true;
        sending.queue.clear();
        // Moved out under the lock but cancelled after its release, because a cancellation that
        // runs the completion handler at once would need this mutex.
        unfinished = std::move(sending.task);
    }
    sending.changed.notify_all();
    if (unfinished) unfinished->cancel();
    // Joined before `running_` is cleared: assigning a new thread to a still joinable `sender_` in
    // the next start would terminate the process.
    sender_.join();
    uninstallCrashHandler();
    const std::lock_guard lock(mutex_);
    running_.reset();
}

}  // namespace tessaryn_diagnostics::client
