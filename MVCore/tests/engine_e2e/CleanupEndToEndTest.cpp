// The cleanup flow of the core run to its end on the real engine: a scan of
// the fixture home, the listing at the "safe" level, a review, a run that
// moves the caches to the home's Trash, the finish, and the history that
// reads the cleanup back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/operations/LiveCleanupModel.h"
#include "MVCore/operations/LiveHistoryModel.h"
#include "MVCore/store/EngineCapabilities.h"
#include "MVEngine/MVEngine.h"
#include "engine_e2e/EndToEndSupport.h"
#include "preferences/PreferencesTestSupport.h"

namespace mvcore {
namespace {

using Flows = LiveCleanupModel::Flows;

using testing::fixtureHome;
using testing::scanToEnd;
using testing::writeFile;

// The original paths of the items in the Trash's information folder.
std::set<QString> trashedOriginals(const QString& trash) {
    // A set, so the caller's comparison does not depend on the order in which the folder lists its
    // entries.
    std::set<QString> originals;
    // When the information folder does not exist, the listing is empty and so is the result; it is
    // then the caller's comparison with the expected paths that fails.
    const QDir info(trash + QStringLiteral("/info"));
    for (const QString& name : info.entryList({QStringLiteral("*.trashinfo")}, QDir::Files)) {
        // Cuts the 10 characters of the suffix: "pip.trashinfo" gives "pip", the name under which
        // the moved item must lie in the sibling "files" folder.
        const QString stem = name.chopped(QStringLiteral(".trashinfo").size());
        EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/") + stem))
            << "the information of " << name.toStdString() << " names a moved item";
        QFile file(info.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // The first line is read with value(0), which gives an empty string for an index out of
        // range, so a short file fails the check and does not crash the test.
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        EXPECT_EQ(lines.value(0), QStringLiteral("[Trash Info]"));
        for (const QString& line : lines) {
            if (line.startsWith(QStringLiteral("Path="))) {
                // Skips the five characters of "Path=" and undoes the percent encoding on bytes,
                // before the UTF-8 decoding: "%C3%A9" has to become two bytes first, which then
                // read as one character.
                originals.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5).toUtf8())));
            }
        }
    }
    return originals;
}

// Drives the model through list, review, confirm and finish in that order, with the assertion on
// the flow after each step as the condition for the next. The files on disk, the Trash and the
// history are then compared with what the model reported.
TEST(CleanupEndToEndTest, TheSafeCachesOfAScannedHomeEndInItsTrash) {
    const std::optional<QString> home = fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it cleans";
    const mvengine::EngineResult<std::string> accountHome = mvengine::accountHome();
    ASSERT_TRUE(accountHome.has_value());
    // Stops the test before it writes or moves anything unless the engine resolves the account's
    // home to the very folder the script made. An environment variable alone would not show which
    // home the engine cleans.
    ASSERT_EQ(QString::fromStdString(*accountHome), *home) << "the engine's home is the fixture";

    // The Linux cache folder and its original counterpart, both offered by
    // the user caches rule.
    const QString linuxPip = *home + QStringLiteral("/.cache/pip");
    const QString originalPip = *home + QStringLiteral("/Library/Caches/pip");
    writeFile(linuxPip + QStringLiteral("/http/a/entry.bin"), 20'000);
    writeFile(originalPip + QStringLiteral("/wheels/b/wheel.whl"), 30'000);
    // A file outside the cache folders: it must be missing from the candidates and still be in
    // place after the run.
    writeFile(*home + QStringLiteral("/Documents/note.txt"), 100);

    auto engine = std::make_shared<mvengine::Engine>();
    const auto root = engine->authorizeRoot(home->toStdString());
    ASSERT_TRUE(root.has_value());
    const std::string sessionId = "cleanup-e2e";
    // The session takes the id that authorizeRoot returned, so the root has to be authorized
    // first.
    ASSERT_TRUE(engine->beginSession({.sessionId = sessionId, .rootIds = {root->id}, .exclusions = {}}));
    scanToEnd(*engine, sessionId);
    // A failed ASSERT inside scanToEnd leaves that function only, so the test has to look for it
    // and stop itself.
    if (HasFatalFailure()) return;

    testing::FinishingEngineCalls engineCalls;
    auto scheduler = std::make_shared<ManualScheduler>();
    // The runner wraps the engine that made the scan, since the session listed below was begun on
    // that instance.
    std::shared_ptr<CleanupRunning> runner = std::make_shared<EngineCapabilities>(engine);
    LiveCleanupModel model{LiveMutationTiming::manual(scheduler)};
    const QString session = QString::fromStdString(sessionId);

    model.list(session, QStringLiteral("safe"), runner);
    testing::settle();
    // Time on the manual scheduler moves by these calls: at most 100 rounds of 0.025 seconds, or
    // 2.5 seconds. The bound turns a listing that does not end into a failed assertion below and
    // not a hanging test.
    for (int round = 0; round < 100 && model.isListing(); ++round) {
        scheduler->advance(0.025);
        testing::settle();
    }
    ASSERT_TRUE(std::holds_alternative<Flows::Ready>(model.listingPhase()));
    std::set<std::string> paths;
    std::set<std::string> ids;
    for (const mvengine::CleanupCandidate& candidate : model.candidates()) {
        paths.insert(candidate.displayPath);
        ids.insert(candidate.itemId);
    }
    // Equality of the whole set shows both that the two folders are offered and that nothing else
    // is, the note in Documents included.
    ASSERT_EQ(paths, (std::set<std::string>{linuxPip.toStdString(), originalPip.toStdString()}));
    EXPECT_EQ(model.selection(), ids) << "both start selected at the safe level";

    model.review(runner);
    testing::settle();
    ASSERT_TRUE(std::holds_alternative<Flows::Confirm>(model.flow()));

    // Counters and not flags, so that a callback that runs twice fails the test as well as one
    // that does not run.
    int results = 0;
    int finished = 0;
    model.confirm(
        runner, std::vector<std::string>{}, [&] { ++finished; },
        [&](const mvengine::CleanupResult&) { ++results; });
    testing::settle();
    for (int round = 0; round < 100'000 && !std::holds_alternative<Flows::Result>(model.flow()); ++round) {
        // Checked in each round, so a failed run ends the test at once and does not use up the
        // remaining rounds first.
        ASSERT_FALSE(std::holds_alternative<Flows::Failed>(model.flow()));
        scheduler->advance(0.1);
        testing::settle();
    }
    ASSERT_TRUE(std::holds_alternative<Flows::Result>(model.flow()));
    EXPECT_EQ(results, 1);
    EXPECT_EQ(finished, 1);

    // A reference into the model's flow. It may be read up to the finish below, which replaces the
    // flow with None.
    const LiveCleanupOutcome& outcome = std::get<Flows::Result>(model.flow()).outcome;
    EXPECT_EQ(outcome.kind, mvengine::ResultKind::Success);
    ASSERT_EQ(outcome.result.items.size(), 2u);
    for (const mvengine::ItemResult& item : outcome.result.items) {
        EXPECT_TRUE(ids.contains(item.itemId));
        EXPECT_TRUE(std::holds_alternative<mvengine::ItemOutcomeTrashed>(item.outcome)) << item.itemId;
    }
    EXPECT_FALSE(QFileInfo::exists(linuxPip));
    EXPECT_FALSE(QFileInfo::exists(originalPip));
    EXPECT_TRUE(QFileInfo::exists(*home + QStringLiteral("/Documents/note.txt")));
    // Both folders are called "pip", so their names in the Trash cannot tell them apart. The
    // recorded original paths can, and they must be these two and no others.
    EXPECT_EQ(trashedOriginals(*home + QStringLiteral("/.local/share/Trash")),
              (std::set<QString>{linuxPip, originalPip}));

    // Copied out before finish() ends the flow that holds the outcome; the history check at the
    // end still needs it.
    const QString operationId = QString::fromStdString(outcome.result.operationId);
    // Finishing returns the ids of the cleaned items, here the same two that were selected, and
    // also empties the candidates.
    EXPECT_EQ(model.finish(), ids);
    EXPECT_TRUE(std::holds_alternative<Flows::None>(model.flow()));
    EXPECT_TRUE(model.candidates().empty());
    // The result shows before the release, which the engine answers from a
    // worker thread; on a busy machine it may still be under way here.
    for (int round = 0; round < 100'000 && model.holdsMutationControl(); ++round) {
        scheduler->advance(0.1);
        testing::settle();
    }
    EXPECT_FALSE(model.holdsMutationControl()) << "the operation is released";

    // The history reads the cleanup back from the journal, newest first.
    LiveHistoryModel history(std::make_shared<EngineCapabilities>(engine),
                             HistoryDateFormatter(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone(0)));
    (void)history.refresh(std::chrono::system_clock::now());
    testing::settle();
    ASSERT_EQ(history.phase(), HistoryPhase::loaded);
    ASSERT_FALSE(history.entries().empty());
    const HistoryEntry& newest = history.entries().front();
    // The id ties the entry to this very run, so entries of earlier operations in the journal
    // cannot satisfy the checks that follow.
    EXPECT_EQ(newest.id, operationId);
    EXPECT_EQ(newest.type, QStringLiteral("Cleanup"));
    EXPECT_EQ(newest.icon, QStringLiteral("cleaning_services"));
    EXPECT_EQ(newest.status, HistoryStatus::completed);
    EXPECT_EQ(newest.where, QStringLiteral("In the Trash"));
    EXPECT_TRUE(newest.inTrash);
    ASSERT_EQ(newest.items.size(), 2u);
    // A line's name is the last part of the path, so ".cache/pip" and "Library/Caches/pip" both
    // read "pip".
    for (const HistoryLine& line : newest.items) EXPECT_EQ(line.name, QStringLiteral("pip"));
    EXPECT_TRUE(newest.skipped.empty() && newest.errors.empty() && newest.unconfirmed.empty());
    EXPECT_EQ(newest.note, std::nullopt);
    // The formatter is fixed to US English and an offset of zero, so the wording does not vary
    // with the machine's language or time zone.
    EXPECT_TRUE(newest.date.startsWith(QStringLiteral("Today at "))) << newest.date.toStdString();
}

}  // namespace
}  // namespace mvcore
