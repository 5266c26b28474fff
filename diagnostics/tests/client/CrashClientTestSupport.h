// Shared pieces of the crash client's tests: a clock moved by hand, sessions
// that record what the client sends (answering at once, or never), and the
// settings the diagnostics module gives the client, bound to the test epoch.
#pragma once

#include <QByteArray>

#include <zlib.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/client/CrashClientClock.h"
#include "diagnostics/client/CrashClientSettings.h"
#include "diagnostics/consented/ConsentedDiagnostics.h"
#include "diagnostics/loading/DiagnosticsLoading.h"
#include "diagnostics/loading/DiagnosticsSerialQueue.h"

namespace tessaryn_diagnostics::testing {

// A clock that moves only when the test moves it. A test that must know
// that `close` is waiting before it moves the clock asks `waitForWaiter`.
class ManualCrashClientClock final : public client::CrashClientClock {
public:
    TimePoint now() override {
        const std::lock_guard lock(mutex_);
        return now_;
    }

    bool waitUntil(TimePoint deadline, const std::function<bool()>& done) override {
        std::unique_lock lock(mutex_);
        ++waiters_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return done() || now_ >= deadline; });
        --waiters_;
        return done();
    }

    void wake() override {
        { const std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

    void advance(std::chrono::milliseconds step) {
        {
            const std::lock_guard lock(mutex_);
            now_ += step;
        }
        changed_.notify_all();
    }

    void waitForWaiter() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiters_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    TimePoint now_{};
    int waiters_ = 0;
};

// A session that keeps every request it is given. With `answers`, each
// resumed task is answered 200 on the session's own thread; without, a task
// ends only when it is cancelled.
class RecordingSession final : public DiagnosticsSession {
public:
    explicit RecordingSession(bool answers = true) : answers_(answers) {}

    std::shared_ptr<DiagnosticsTask> dataTask(DiagnosticsRequest request,
                                              DiagnosticsCompletion completion) override {
        const std::lock_guard lock(state_->mutex);
        state_->requests.push_back(std::move(request));
        return std::make_shared<Task>(state_, answers_, std::move(completion));
    }
    void invalidateAndCancel() override {}

    std::vector<DiagnosticsRequest> requests() const {
        const std::lock_guard lock(state_->mutex);
        return state_->requests;
    }
    int resumed() const {
        const std::lock_guard lock(state_->mutex);
        return state_->resumed;
    }
    int cancelled() const {
        const std::lock_guard lock(state_->mutex);
        return state_->cancelled;
    }
    // Blocks until `count` tasks have been resumed.
    void waitForResumed(int count) const {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->resumed >= count; });
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<DiagnosticsRequest> requests;
        int resumed = 0;
        int cancelled = 0;
        DiagnosticsSerialQueue queue;
    };

    class Task final : public DiagnosticsTask {
    public:
        Task(std::shared_ptr<State> state, bool answers, DiagnosticsCompletion completion)
            : state_(std::move(state)), answers_(answers), completion_(std::move(completion)) {}

        void resume() override {
            {
                const std::lock_guard lock(state_->mutex);
                ++state_->resumed;
            }
            state_->changed.notify_all();
            if (answers_) finish(DiagnosticsResponse{.status = 200}, std::nullopt);
        }
        void cancel() override {
            {
                const std::lock_guard lock(state_->mutex);
                ++state_->cancelled;
            }
            finish(std::nullopt, DiagnosticsLoadErrorCancelled{});
        }

    private:
        void finish(std::optional<DiagnosticsResponse> response, std::optional<DiagnosticsLoadError> error) {
            std::function<void()> call;
            {
                const std::lock_guard lock(mutex_);
                if (ended_) return;
                ended_ = true;
                call = [completion = completion_, response, error] {
                    completion(response ? std::optional<QByteArray>(QByteArray()) : std::nullopt, response,
                               error);
                };
            }
            state_->queue.post(std::move(call));
        }

        std::shared_ptr<State> state_;
        bool answers_;
        DiagnosticsCompletion completion_;
        std::mutex mutex_;
        bool ended_ = false;
    };

    bool answers_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline const std::string testDsn = "https://public-key@o1.ingest.invalid/42";
inline const QUrl testEndpoint{QStringLiteral("https://o1.ingest.invalid/api/42/envelope/")};

// The settings the module gives the client, for the test epoch and
// configuration, with `session` and `cache`; `beforeSend` replaces the
// module's filter when given.
inline void moduleSettings(client::CrashClientSettings& settings, std::shared_ptr<DiagnosticsSession> session,
                           const std::string& cache,
                           std::function<std::optional<client::Event>(client::Event)> beforeSend = {}) {
    const DiagnosticConfiguration c = configuration();
    settings.dsn = testDsn;
    settings.releaseName = c.release;
    settings.environment = c.environment;
    settings.cacheDirectoryPath = cache;
    settings.urlSession = std::move(session);
    settings.maxBreadcrumbs = 0;
    settings.shutdownTimeInterval = std::chrono::seconds(1);
    settings.initialScope = [](client::Scope scope) {
        scope.setTag("consent_epoch", epoch);
        return scope;
    };
    settings.beforeBreadcrumb = [](client::Breadcrumb) { return std::nullopt; };
    settings.beforeSend = beforeSend ? std::move(beforeSend) : [c](client::Event event) {
        return ConsentedDiagnostics::beforeSend(event, epoch, since, c);
    };
}

// The whole of a gzip or zlib stream, or nothing.
inline std::optional<QByteArray> inflated(const QByteArray& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, 47) != Z_OK) return std::nullopt;
    QByteArray out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.avail_in != 0) return std::nullopt;
    out.truncate(written);
    return out;
}

}  // namespace tessaryn_diagnostics::testing
