// Scanning-screen benchmark: the application's store over the real engine,
// its shell window on screen (1440 × 960, on the overview), and one scan of
// FOLDER started from the overview's Scan button, with the event loop,
// timers and engine-call lanes the application uses. Prints `key=value`
// lines (bench/scan_screen_compare.sh reads them):
//   seconds            the press to the scan's terminal state in the store
//   engine_seconds     the press to the end of the engine's terminal poll
//                      (the last engine call before the terminal state)
//   polls              engine calls made during the scan (nearly all polls)
//   batches            batches the store applied (progress changes)
//   main_cpu_seconds   the main thread's processor time over the scan
//                      (CLOCK_THREAD_CPUTIME_ID); main_cpu_ms_per_batch
//   refreshes          renders of the scanning view's store binding
//   paint_frames       bursts of QEvent::Paint reaching "live.scanning" or a
//                      widget inside it, as the windowing system delivers them
//   first_paint_seconds  the press to its first paint
//   max_paint_gap_ms   the longest time between two such bursts
//   entries, files, allocated_bytes, issues, completed: the engine's totals
//
// The settings live in a fresh temporary folder, past onboarding, with
// FOLDER saved as the scope; the user's settings are never read or written.
// Run it under a display (xvfb-run); it is not a test and runs in no CI.
//
// Usage: scan_screen_bench FOLDER
#include <time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdio>
#include <expected>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/preferences/PreferencesRepository.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVEngine/Engine.h"
#include "MVEngine/Lifecycle.h"
#include "MVEngine/Preferences.h"
#include "MVFeatures/overview/LiveScanningView.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/shell/LiveShellView.h"

namespace {

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The application's own lanes, with each call's end time noted: the last
// call that ended before the terminal state is the engine's terminal poll.
class TimedLanes final : public mvcore::EngineCallExecutor {
public:
    explicit TimedLanes(const QElapsedTimer& clock) : clock_(clock) {}

    void submit(mvcore::EngineCallKind kind, std::function<void()> job, mvcore::ResumeOnce waiting) override {
        calls.fetch_add(1, std::memory_order_relaxed);
        lanes_.submit(
            kind,
            [this, job = std::move(job)]() mutable {
                job();
                lastEndNs.store(clock_.nsecsElapsed(), std::memory_order_release);
            },
            waiting);
    }

    std::atomic<std::uint64_t> calls{0};
    std::atomic<qint64> lastEndNs{0};

private:
    const QElapsedTimer& clock_;
    mvcore::EngineCallLanes lanes_;
};

// Notes when "live.scanning" or anything inside it receives a paint event.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(const QElapsedTimer& clock) : clock_(clock) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watching) return false;
        for (const QObject* at = watched; at != nullptr; at = at->parent()) {
            if (at->objectName() == QLatin1String("live.scanning")) {
                note(clock_.nsecsElapsed());
                break;
            }
        }
        return false;
    }

    bool watching = true;
    qint64 firstNs = -1;
    qint64 lastNs = -1;
    qint64 maxGapNs = 0;
    int frames = 0;

private:
    void note(qint64 now) {
        // The widgets of one repaint get their events within a few hundred
        // microseconds of each other: one burst is one frame.
        if (lastNs < 0 || now - lastNs > 2'000'000) {
            ++frames;
            if (lastNs >= 0 && now - lastNs > maxGapNs) maxGapNs = now - lastNs;
        }
        if (firstNs < 0) firstNs = now;
        lastNs = now;
    }

    const QElapsedTimer& clock_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: scan_screen_bench FOLDER\n";
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        std::cerr << "no temporary folder\n";
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    TimedLanes lanes(clock);
    const mvcore::ScopedEngineCallExecutor installed(lanes);

    // The engine and its settings share one lifecycle domain, as in the
    // application; the settings store is the temporary folder's.
    const mvengine::LifecycleDomain domain;
    const std::string settingsFolder = (temporary.path() + QStringLiteral("/settings")).toStdString();
    auto provider = mvcore::PreferencesStorageProvider::make(
        std::nullopt, domain,
        [settingsFolder](const std::optional<mvengine::LifecycleDomain>& lifecycle)
            -> std::expected<mvengine::LocalPreferencesStore, mvengine::PersistenceError> {
            return mvengine::LocalPreferencesStore::withLifecycle(settingsFolder, lifecycle.value());
        });
    auto engine = std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(domain));

    mvcore::LiveAppStore::Options options;
    options.preferencesRepository = std::make_shared<mvcore::EnginePreferencesRepository>(provider);
    options.scheduler = std::make_shared<mvcore::TimerScheduler>();
    options.home = temporary.path();
    auto store = std::make_unique<mvcore::LiveAppStore>(engine, std::move(options));

    QCoro::waitFor(store->preferences()->reload());
    QCoro::waitFor(store->preferences()->completeOnboarding(false));
    QCoro::waitFor(store->preferences()->rememberRoots({folder}));
    store->refreshPreferencesSelection();
    if (store->isStartupDisk() || store->selectedPaths() != QStringList{folder}) {
        std::cerr << "the settings did not take " << folder.toStdString() << " as the scope\n";
        return 1;
    }

    int code = 0;
    {
        mvcore::LiveShellViewModel shell(*store);
        shell.setShellReachable(true);
        mvfeatures::LiveShellView view(*store, shell, nullptr);
        mvdesign::setTheme(&view, mvdesign::MVTheme::light);
        view.resize(1440, 960);
        view.show();

        PaintWatch paints(clock);
        application.installEventFilter(&paints);

        // Until the window is on screen and the overview's button can start
        // a scan.
        QAbstractButton* scan = nullptr;
        for (int turn = 0; turn < 2000; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            scan = view.findChild<QAbstractButton*>(QStringLiteral("live.overview.scan"));
            if (scan != nullptr && scan->isEnabled() && view.isVisible() && !store->scopePreparing()) break;
        }
        if (scan == nullptr || !scan->isEnabled()) {
            std::cerr << "the overview's Scan button is not there or not enabled\n";
            return 1;
        }
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        std::uint64_t batches = 0;
        qint64 endNs = 0;
        qint64 engineEndNs = 0;
        double cpuEnd = 0;
        QObject::connect(&store->state(), &mvcore::LiveScanState::progressChanged, &view, [&] { ++batches; });
        QObject::connect(&store->state(), &mvcore::LiveScanState::terminalChanged, &view, [&] {
            if (endNs != 0 || !store->state().terminal()) return;
            endNs = clock.nsecsElapsed();
            cpuEnd = threadCpuSeconds();
            // Later calls (the volume's refresh, the searches a completed
            // scan starts) are not the scan's.
            engineEndNs = lanes.lastEndNs.load(std::memory_order_acquire);
            paints.watching = false;
            QTimer::singleShot(0, &application, &QCoreApplication::quit);
        });
        int refreshes = 0;
        QPointer<mvfeatures::LiveScanningView> screen;
        std::optional<QString> failure;
        QObject::connect(store.get(), &mvcore::LiveAppStore::changed, &view, [&] {
            if (store->errorMessage() && !failure) {
                failure = store->errorMessage();
                QTimer::singleShot(0, &application, &QCoreApplication::quit);
            }
            if (screen) return;
            screen = view.findChild<mvfeatures::LiveScanningView*>(QStringLiteral("live.scanning"));
            if (screen && screen->binding()) {
                QObject::connect(screen->binding(), &mvfeatures::StoreRenderQueue::refreshed, &view,
                                 [&] { ++refreshes; });
            }
        });

        paints.firstNs = -1;
        paints.lastNs = -1;
        paints.frames = 0;
        const std::uint64_t callsBefore = lanes.calls.load();
        const double cpuStart = threadCpuSeconds();
        const qint64 startNs = clock.nsecsElapsed();
        scan->click();
        // A scan that never ends is given up after ten minutes.
        QTimer::singleShot(600'000, &application, &QCoreApplication::quit);
        QApplication::exec();
        if (endNs == 0) {
            std::cerr << "the scan never reached a terminal state"
                      << (failure ? ": " + failure->toStdString() : std::string()) << "\n";
            return 1;
        }

        const mvengine::ScanTerminal& terminal = *store->state().terminal();
        const auto* completed = std::get_if<mvengine::ScanTerminalCompleted>(&terminal);
        const std::optional<mvengine::ScanSnapshot>& snapshot =
            completed != nullptr ? std::optional(completed->snapshot) : store->state().snapshot();
        const double seconds = static_cast<double>(endNs - startNs) / 1e9;
        const double engineSeconds = static_cast<double>(engineEndNs - startNs) / 1e9;
        const double cpu = cpuEnd - cpuStart;
        std::printf("seconds=%.6f\n", seconds);
        std::printf("engine_seconds=%.6f\n", engineSeconds);
        std::printf("polls=%llu\n", static_cast<unsigned long long>(lanes.calls.load() - callsBefore));
        std::printf("batches=%llu\n", static_cast<unsigned long long>(batches));
        std::printf("main_cpu_seconds=%.6f\n", cpu);
        std::printf("main_cpu_ms_per_batch=%.4f\n", batches > 0 ? cpu * 1e3 / static_cast<double>(batches) : 0.0);
        std::printf("refreshes=%d\n", refreshes);
        std::printf("paint_frames=%d\n", paints.frames);
        std::printf("first_paint_seconds=%.6f\n",
                    paints.firstNs >= 0 ? static_cast<double>(paints.firstNs - startNs) / 1e9 : -1.0);
        std::printf("max_paint_gap_ms=%.3f\n", static_cast<double>(paints.maxGapNs) / 1e6);
        if (snapshot) {
            std::printf("entries=%llu\n", static_cast<unsigned long long>(snapshot->examinedItems));
            std::printf("files=%llu\n", static_cast<unsigned long long>(snapshot->fileCount));
            if (snapshot->allocatedBytes) {
                std::printf("allocated_bytes=%llu\n", static_cast<unsigned long long>(*snapshot->allocatedBytes));
            } else {
                std::printf("allocated_bytes=unknown\n");
            }
            std::printf("issues=%llu\n", static_cast<unsigned long long>(snapshot->skippedCount));
        }
        std::printf("completed=%s\n", completed != nullptr ? "yes" : "no");
        std::fflush(stdout);
        code = completed != nullptr ? 0 : 1;
        application.removeEventFilter(&paints);
    }
    // The searches a completed scan starts are given up with the store.
    store.reset();
    return code;
}
