// The claims of a scanned home on the real engine: a download and its copy
// in a cache folder are duplicates, and the cached copy belongs to the
// cleanup section, which comes first in the claim order. (Not a download:
// "~/Documents" is the user's protected data, which no section offers.)
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTime>

#include <QCoro/QCoroTask>

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/sections/ClaimsWork.h"
#include "MVCore/sections/LiveClaimsModel.h"
#include "MVCore/sections/LiveDuplicatesModel.h"
#include "MVCore/store/EngineCapabilities.h"
#include "MVEngine/MVEngine.h"
#include "engine_e2e/EndToEndSupport.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace {

using testing::fixtureHome;
using testing::scanToEnd;
using testing::settle;
using testing::writeFile;

// The file must be open for its time to be set, and ReadWrite opens it without truncating, so the
// contents stay equal. A failed ASSERT returns only from this helper, so callers have to check
// HasFatalFailure(). Noon on 1 June is the given year in every time zone.
void setModifiedYear(const QString& path, int year) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(year, 6, 1), QTime(12, 0), Qt::UTC),
                                 QFileDevice::FileModificationTime));
}

// The task and the outcome are taken by value and so outlive the suspension. The outcome stays
// empty until the stop has answered.
QCoro::Task<> takeStopOutcome(ClaimsWork::StopTask task,
                              std::shared_ptr<std::optional<mvengine::EngineResult<void>>> outcome) {
    const mvengine::EngineResult<void> answer = co_await task;
    outcome->emplace(answer);
}

// The files this test adds to the shared fixture home go with it.
struct RemovedAtEnd {
    std::vector<QString> paths;
    ~RemovedAtEnd() {
        for (const QString& path : paths) QFile::remove(path);
    }
};

TEST(ClaimsEndToEndTest, ACachedCopyOfADownloadBelongsToTheCleanupSection) {
    const std::optional<QString> home = fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it scans";
    const QString download = *home + QStringLiteral("/Downloads/a.bin");
    const QString cached = *home + QStringLiteral("/.cache/pip/a.bin");
    // Made before the files are written, so that a failure in any later step still removes them.
    // Removing a path that does not exist does no harm.
    const RemovedAtEnd removed{{download, cached}};
    writeFile(download, 2'000'000);
    writeFile(cached, 2'000'000);
    setModifiedYear(download, 2020);
    setModifiedYear(cached, 2024);
    // The helpers' fatal failures do not end the test by themselves; without this check it would
    // go on with missing or wrongly dated files.
    if (HasFatalFailure()) return;

    auto engine = std::make_shared<mvengine::Engine>();
    const auto root = engine->authorizeRoot(home->toStdString());
    ASSERT_TRUE(root.has_value());
    const std::string sessionId = "claims-e2e";
    // The session names its roots by the id that authorizeRoot returned, so the root has to be
    // authorized first, and the session has to begin before it is scanned.
    ASSERT_TRUE(engine->beginSession({.sessionId = sessionId, .rootIds = {root->id}, .exclusions = {}}));
    scanToEnd(*engine, sessionId);
    if (HasFatalFailure()) return;

    testing::FinishingEngineCalls engineCalls;
    auto scheduler = std::make_shared<ManualScheduler>();
    auto capabilities = std::make_shared<EngineCapabilities>(engine);
    const QString session = QString::fromStdString(sessionId);

    LiveDuplicatesModel duplicates{scheduler};
    LiveClaimsModel claims{scheduler};
    duplicates.find(session, capabilities, duplicatesSectionQuery());
    // Both searches use one session, and the callback tells the claims model when the duplicates
    // search has ended. It refers to duplicates, which is declared first and therefore outlives
    // claims.
    claims.find(session, capabilities, claimsSectionQuery(std::vector<mvengine::RunningAppInput>{}),
                [&] { return !duplicates.isFinding(); });
    settle();
    // Goes on while either search runs, for at most 4000 steps of 0.025, which is 100 in the
    // scheduler's time. A search that is still unfinished then fails the phase checks below.
    for (int round = 0; round < 4000 && (duplicates.isFinding() || claims.isFinding()); ++round) {
        scheduler->advance(0.025);
        settle();
    }

    const auto* found = std::get_if<LiveDuplicatesModel::Phases::Ready>(&duplicates.phase());
    ASSERT_NE(found, nullptr) << "the duplicates were found";
    ASSERT_EQ(found->result.groups.size(), 1u);
    const mvengine::DuplicateSet& group = found->result.groups.front();
    ASSERT_EQ(group.copies.size(), 2u);
    const std::optional<std::string> keeper = duplicates.keeperID(group.id);
    ASSERT_TRUE(keeper.has_value());
    for (const mvengine::DuplicateCopyRow& copy : group.copies) {
        ASSERT_EQ(copy.displayPaths.size(), 1u);
        const bool isDownload = copy.displayPaths.front() == download.toStdString();
        // Checks both directions at once: the download must be the keeper, and the cached copy
        // must not be.
        EXPECT_EQ(copy.id == *keeper, isDownload) << "the older copy, in Downloads, is kept";
    }

    ASSERT_TRUE(std::holds_alternative<LiveClaimsModel::Phases::Ready>(claims.phase()))
        << "the claims are ready";
    // Asked on behalf of the duplicates section. The cached copy is owned by the caches section,
    // while the download gives nullopt because no other section claims it. The same cached path
    // under another session also gives nullopt: claims hold only for the session they were
    // computed for.
    EXPECT_EQ(claims.owner(cached.toStdString(), mvengine::Section::Duplicates, session),
              std::optional(mvengine::Section::Caches));
    EXPECT_EQ(claims.owner(download.toStdString(), mvengine::Section::Duplicates, session), std::nullopt);
    EXPECT_EQ(claims.owner(cached.toStdString(), mvengine::Section::Duplicates, QStringLiteral("another")),
              std::nullopt);
}

TEST(ClaimsEndToEndTest, AnIssueTheEngineIsBusyWithLeavesNothingToStop) {
    const std::optional<QString> home = fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it scans";
    auto engine = std::make_shared<mvengine::Engine>();
    const auto root = engine->authorizeRoot(home->toStdString());
    ASSERT_TRUE(root.has_value());
    const std::string sessionId = "claims-busy-e2e";
    ASSERT_TRUE(engine->beginSession({.sessionId = sessionId, .rootIds = {root->id}, .exclusions = {}}));
    scanToEnd(*engine, sessionId);
    if (HasFatalFailure()) return;

    testing::FinishingEngineCalls engineCalls;
    auto scheduler = std::make_shared<ManualScheduler>();
    auto capabilities = std::make_shared<EngineCapabilities>(engine);
    const mvengine::ClaimsQuery query = claimsSectionQuery(std::nullopt);

    // Wrapped in an optional so that the handle can be destroyed in the middle of the test. Until
    // then it keeps the session busy.
    std::optional<mvengine::EngineResult<mvengine::ClaimsOperationHandle>> held =
        engine->beginClaimsOperation(sessionId, query);
    // The arrow reaches through the optional, so this asks whether the engine granted the
    // operation, not whether the optional is filled.
    ASSERT_TRUE(held->has_value());
    const auto refused = capabilities->makeClaimsWork(sessionId, query, scheduler);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), mvengine::EngineError::Busy);

    // The refused issue took nothing: once the computation that held the
    // session is gone, the next issue is granted.
    held.reset();
    const auto made = capabilities->makeClaimsWork(sessionId, query, scheduler);
    ASSERT_TRUE(made.has_value());
    const std::shared_ptr<ClaimsWork> work = *made;
    // The order from here on matters: run, mark the run as returned, stop, then retire. The stop
    // is meant to meet a handle that the run has already consumed.
    const mvengine::EngineResult<mvengine::ClaimsResult> ran = work->run();
    work->markReturned();
    ASSERT_TRUE(ran.has_value());
    // One total for each section, including those that claim nothing in this small home.
    EXPECT_EQ(ran->totals.size(), std::size(mvengine::allSections));

    // The handle was used up by the run: the engine's answer to its stop
    // counts as success.
    auto stopped = std::make_shared<std::optional<mvengine::EngineResult<void>>>();
    const QCoro::Task<> taking = takeStopOutcome(work->stop(), stopped);
    settle();
    // Also fails if the stop has not answered by now, since an empty optional is unequal to a
    // successful result.
    EXPECT_EQ(*stopped, mvengine::EngineResult<void>{});
    work->retire();
    // Once retired, the work refuses to run with InvalidSession, although the engine and its
    // session still exist.
    EXPECT_EQ(work->run(), mvengine::EngineResult<mvengine::ClaimsResult>(
                               std::unexpected(mvengine::EngineError::InvalidSession)));
}

}  // namespace
}  // namespace mvcore
