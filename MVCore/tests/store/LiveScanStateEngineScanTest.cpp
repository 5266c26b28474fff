// A real engine scan of a fixture folder, followed as the store follows one:
// every poll runs on the core's engine call pool, a busy engine is asked
// again after a scheduler delay, and every snapshot, progress and terminal
// state goes into the live scan state; after the completed end the roots are
// listed page by page and their usage breakdown goes in too.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/Async.h"
#include "MVCore/store/LiveScanState.h"
#include "MVEngine/MVEngine.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono_literals;

// How often a busy engine is asked again, as the store asks it.
constexpr double busyRetrySeconds = 0.025;

struct Followed {
    int batches = 0;
    std::vector<LiveScanState::Counters> counters;  // after each batch
    std::optional<mvengine::EngineError> failure;
};

// Polls the session to its end and hands each batch to the state: the
// snapshot first, then the progress, then the terminal state.
QCoro::Task<> followScan(std::stop_token token, mvengine::Engine engine,
                         std::shared_ptr<MVScheduler> scheduler, QPointer<LiveScanState> state,
                         std::string sessionId, std::shared_ptr<Followed> followed) {
    while (true) {
        auto poll = [engine, sessionId] { return engine.pollScan(sessionId); };
        const mvengine::EngineResult<mvengine::ScanBatch> batch = co_await runOffMainThread(std::move(poll));
        if (token.stop_requested() || state.isNull()) co_return;
        if (!batch && batch.error() == mvengine::EngineError::Busy) {
            const bool slept = co_await delay(scheduler, busyRetrySeconds, token);
            if (!slept) co_return;
            continue;
        }
        if (!batch) {
            followed->failure = batch.error();
            co_return;
        }
        ++followed->batches;
        if (batch->snapshot) state->receive(*batch->snapshot);
        state->receive(batch->progress);
        if (batch->terminal) state->receive(*batch->terminal);
        if (const auto counters = state->counters()) followed->counters.push_back(*counters);
        if (batch->terminal) co_return;
    }
}

// Lists the scan's roots in size order, 64 a page, to the last page, and
// hands their breakdown to the state.
QCoro::Task<> loadBreakdown(std::stop_token token, mvengine::Engine engine, QPointer<LiveScanState> state,
                            std::string sessionId, std::optional<std::uint64_t> total, QString home,
                            std::shared_ptr<Followed> followed) {
    std::vector<UsageBreakdown::Root> roots;
    std::optional<std::string> cursor;
    do {
        auto list = [engine, sessionId, cursor] {
            return engine.directoryPage(sessionId, std::nullopt, mvengine::ChildSort::Size,
                                        mvengine::PageRequest{.limit = 64, .cursor = cursor});
        };
        const mvengine::EngineResult<mvengine::DirectoryPage> page =
            co_await runOffMainThread(std::move(list));
        if (token.stop_requested() || state.isNull()) co_return;
        if (!page) {
            followed->failure = page.error();
            co_return;
        }
        for (const mvengine::TreeEntry& root : page->children) {
            roots.push_back({QString::fromStdString(root.displayPath), root.allocatedBytes});
        }
        cursor = page->nextCursor;
    } while (cursor);
    const std::optional<UsageBreakdown> breakdown =
        UsageBreakdown::make(QString::fromStdString(sessionId), roots, total, home, 7);
    if (breakdown) state->receive(*breakdown);
}

// Turns the event loop (and the manual clock, while a delay waits on it)
// until the task has ended. Blocks on events, never on time.
void runToEnd(const CancellableTask& task, ManualScheduler& scheduler) {
    while (task.isRunning()) {
        if (scheduler.pendingCount() > 0) {
            scheduler.advance(busyRetrySeconds);
        } else {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
}

void writeFile(const QString& path, qsizetype bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(QByteArray(bytes, 'x')), bytes);
}

std::uint64_t allocatedBytes(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
}

TEST(LiveScanStateEngineScanTest, ARealScanEndsCompletedWithTheEnginesTotals) {
    // Enough entries for several bounded polls.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString alpha = temp.filePath(QStringLiteral("alpha"));
    const QString beta = temp.filePath(QStringLiteral("beta"));
    ASSERT_TRUE(QDir().mkpath(alpha + QStringLiteral("/docs")));
    ASSERT_TRUE(QDir().mkpath(beta));
    std::vector<QString> files;
    for (int i = 0; i < 300; ++i) files.push_back(alpha + QStringLiteral("/docs/note%1.txt").arg(i));
    files.push_back(alpha + QStringLiteral("/movie.mov"));
    files.push_back(beta + QStringLiteral("/a.bin"));
    files.push_back(beta + QStringLiteral("/b.bin"));
    std::uint64_t expectedBytes = 0;
    std::uint64_t alphaBytes = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        writeFile(files[i],
                  files[i].endsWith(QStringLiteral(".mov")) ? 400'000 : 5'000 + static_cast<qsizetype>(i));
        expectedBytes += allocatedBytes(files[i]);
        if (files[i].startsWith(alpha + QLatin1Char('/'))) alphaBytes += allocatedBytes(files[i]);
    }

    mvengine::Engine engine;
    const auto alphaRoot = engine.authorizeRoot(alpha.toStdString());
    const auto betaRoot = engine.authorizeRoot(beta.toStdString());
    ASSERT_TRUE(alphaRoot.has_value() && betaRoot.has_value());
    const std::string sessionId = "live-scan-state-e2e";
    ASSERT_TRUE(engine.beginSession(
        {.sessionId = sessionId, .rootIds = {alphaRoot->id, betaRoot->id}, .exclusions = {}}));

    const Date completion = Date(1'700'000'000s);
    LiveScanState state(engine.capabilities(), [completion] { return completion; });
    state.begin(QString::fromStdString(sessionId));
    auto scheduler = std::make_shared<ManualScheduler>();
    auto followed = std::make_shared<Followed>();

    CancellableTask scan = CancellableTask::start(followScan, engine, std::shared_ptr<MVScheduler>(scheduler),
                                                  QPointer<LiveScanState>(&state), sessionId, followed);
    runToEnd(scan, *scheduler);

    ASSERT_EQ(followed->failure, std::nullopt);
    EXPECT_GT(followed->batches, 1) << "the walk is advanced in bounded steps";
    ASSERT_TRUE(state.terminal().has_value());
    const auto* completed = std::get_if<mvengine::ScanTerminalCompleted>(&*state.terminal());
    ASSERT_NE(completed, nullptr);
    const mvengine::ScanSnapshot& final = completed->snapshot;
    EXPECT_EQ(state.snapshot(), final);
    EXPECT_EQ(engine.sessionSnapshot(sessionId).value(), final);
    EXPECT_EQ(final.fileCount, files.size());
    EXPECT_EQ(final.allocatedBytes, expectedBytes);
    EXPECT_EQ(state.completedAtSecs(), 1'700'000'000u);

    const std::optional<LiveScanState::Counters> counters = state.counters();
    ASSERT_TRUE(counters.has_value());
    EXPECT_EQ(counters->files, final.fileCount);
    EXPECT_EQ(counters->allocatedBytes, final.allocatedBytes);
    EXPECT_EQ(counters->examined, final.examinedItems);
    for (std::size_t i = 1; i < followed->counters.size(); ++i) {
        const LiveScanState::Counters& before = followed->counters[i - 1];
        const LiveScanState::Counters& after = followed->counters[i];
        EXPECT_GE(after.examined, before.examined) << "batch " << i;
        EXPECT_GE(after.files, before.files) << "batch " << i;
        EXPECT_GE(after.allocatedBytes.value_or(0), before.allocatedBytes.value_or(0)) << "batch " << i;
    }

    // The roots' breakdown, with the first root standing as the home folder.
    CancellableTask breakdown = CancellableTask::start(loadBreakdown, engine, QPointer<LiveScanState>(&state),
                                                       sessionId, final.allocatedBytes, alpha, followed);
    runToEnd(breakdown, *scheduler);
    ASSERT_EQ(followed->failure, std::nullopt);
    ASSERT_TRUE(state.breakdown().has_value());
    EXPECT_EQ(state.breakdown()->parts,
              (std::vector<UsageBreakdown::Part>{{QStringLiteral("Home folder"), alphaBytes},
                                                 {QStringLiteral("beta"), expectedBytes - alphaBytes}}));
    EXPECT_EQ(state.breakdown()->scannedBytes(), expectedBytes);
}

}  // namespace
}  // namespace mvcore
