// The store's reviews and confirmations on the real engine: a scan of the
// fixture home, a cleanup reviewed, confirmed and finished through the
// store, the history read back, the Trash emptied of what Morvane moved
// there (and of nothing the user put there), and the history cleared.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "MVEngine/MVEngine.h"
#include "engine_e2e/EndToEndSupport.h"
#include "view_models/RealEngineStore.h"

namespace mvcore {
namespace {

using CleanupFlows = LiveCleanupModel::Flows;
using TrashFlows = LiveTrashModel::Flows;
using testing::fixtureHome;
using testing::writeFile;

// The names of the Trash's information files.
std::set<QString> trashInfoNames(const QString& trash) {
    // `entryList` gives bare file names, and an empty list when the info folder does not exist, so
    // an unused Trash yields an empty set.
    const QStringList names =
        QDir(trash + QStringLiteral("/info")).entryList({QStringLiteral("*.trashinfo")}, QDir::Files);
    return {names.begin(), names.end()};
}

// An item the user put in the Trash, with its information file.
void putInTrashByHand(const QString& trash, const QString& name) {
    writeFile(trash + QStringLiteral("/files/") + name, 100);
    // A fatal assertion in a helper leaves only the helper, so the caller has to look at
    // `HasFatalFailure()` itself before it goes on. `mkpath` also succeeds when the folder is
    // already there.
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
    QFile info(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // The bytes may stay buffered until the destructor of `info` closes the file at the end of
    // this function.
    info.write("[Trash Info]\nPath=/tmp/" + name.toUtf8() + "\nDeletionDate=2024-01-02T03:04:05\n");
}

// Each stage builds on the state the one before it left, so the steps cannot be reordered. An
// ASSERT stands where later lines would read a missing value or the wrong variant alternative; an
// EXPECT lets the rest still report.
TEST(ReviewsEndToEndTest, ACleanupMovesToTheTrashWhichIsEmptiedAndTheHistoryTellsSo) {
    const std::optional<QString> home = fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it cleans";
    const QString pip = *home + QStringLiteral("/.cache/pip");
    const QString trash = *home + QStringLiteral("/.local/share/Trash");
    const QString userItem = QStringLiteral("kept-by-the-user.txt");
    writeFile(pip + QStringLiteral("/http/a/entry.bin"), 20'000);
    putInTrashByHand(trash, userItem);
    if (HasFatalFailure()) return;

    testing::RealEngineStore fixture(
        [](const mvengine::LifecycleDomain& domain) {
            return std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(domain));
        },
        *home);
    LiveAppStore& store = *fixture.app;
    testing::finish(store.checkJournal());
    ASSERT_FALSE(store.journalUnavailable());
    fixture.saveScope({*home});
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(store.startScan({}).value));
    // `runWhile` is told when to keep going, not what to reach. The assertions after it therefore
    // decide whether the scan completed, and the same pairing follows each later wait.
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); }, 4000);
    fixture.runWhile([&] { return store.sectionsSession().has_value(); }, 4000);
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    ASSERT_TRUE(store.canClean());

    // Only the pip cache is reviewed, whatever else the home offers.
    std::vector<std::string> others;
    std::optional<std::string> pipId;
    // Selection works by item id, so the candidates are split by path first: the one whose path
    // equals the pip folder gives `pipId`, the rest go to `others`. Without a match `pipId` stays
    // empty, and the assertion below stops the test before it is dereferenced.
    for (const mvengine::CleanupCandidate& candidate : store.cleanup().candidates()) {
        if (candidate.displayPath == pip.toStdString()) {
            pipId = candidate.itemId;
        } else {
            others.push_back(candidate.itemId);
        }
    }
    ASSERT_TRUE(pipId.has_value()) << "the pip cache is a candidate";
    // The other candidates are switched off explicitly because one might be selected already; it
    // would then be moved too, and the result below would hold more than its single item.
    store.cleanup().setSelected(others, false);
    store.cleanup().setSelected({*pipId}, true);

    store.reviewCleanup();
    fixture.runWhile([&] { return std::holds_alternative<CleanupFlows::Preparing>(store.cleanup().flow()); });
    ASSERT_TRUE(std::holds_alternative<CleanupFlows::Confirm>(store.cleanup().flow()));
    // Taken after the user's item was placed and before the move is confirmed. A name that appears
    // later must come from the cleanup, whatever name the Trash gave the cache.
    const std::set<QString> infoBefore = trashInfoNames(trash);
    store.confirmCleanup();
    fixture.runWhile([&] { return std::holds_alternative<CleanupFlows::Running>(store.cleanup().flow()); },
                     100'000);
    ASSERT_TRUE(std::holds_alternative<CleanupFlows::Result>(store.cleanup().flow()));
    const mvengine::CleanupResult& moved =
        std::get<CleanupFlows::Result>(store.cleanup().flow()).outcome.result;
    ASSERT_EQ(moved.items.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<mvengine::ItemOutcomeTrashed>(moved.items.front().outcome));
    // Copied out while the flow still holds its result: `moved` refers into that state, and
    // `finishCleanup` below replaces it with `None`. The id is compared with history entries later
    // on.
    const QString cleanupId = QString::fromStdString(moved.operationId);
    EXPECT_FALSE(QFileInfo::exists(pip));
    std::set<QString> pipInfo;
    for (const QString& name : trashInfoNames(trash))
        if (!infoBefore.contains(name)) pipInfo.insert(name);
    ASSERT_EQ(pipInfo.size(), 1u) << "the cache went to the home's Trash";

    store.finishCleanup();
    EXPECT_TRUE(std::holds_alternative<CleanupFlows::None>(store.cleanup().flow()));
    // A flow back at `None` does not by itself prove that the operation let go of its control, so
    // the test waits for that separately before it starts another change.
    fixture.runWhile([&] { return store.cleanup().holdsMutationControl(); }, 100'000);
    ASSERT_FALSE(store.cleanup().holdsMutationControl()) << "the operation is released";

    testing::finish(store.refreshHistory());
    ASSERT_EQ(store.history().phase(), HistoryPhase::loaded);
    ASSERT_FALSE(store.history().entries().empty());
    EXPECT_EQ(store.history().entries().front().id, cleanupId);
    EXPECT_EQ(store.history().entries().front().type, QStringLiteral("Cleanup"));
    EXPECT_EQ(store.history().entries().front().where, QStringLiteral("In the Trash"));

    ASSERT_TRUE(store.canEmptyTrash());
    store.askEmptyTrash();
    fixture.runWhile([&] { return std::holds_alternative<TrashFlows::Preparing>(store.trash().flow()); });
    ASSERT_TRUE(std::holds_alternative<TrashFlows::Confirm>(store.trash().flow()));
    EXPECT_GE(std::get<TrashFlows::Confirm>(store.trash().flow()).plan.userCount, 1u)
        << "the user's item is listed, not planned";
    store.confirmEmptyTrash();
    fixture.runWhile([&] { return std::holds_alternative<TrashFlows::Running>(store.trash().flow()); },
                     100'000);
    ASSERT_TRUE(std::holds_alternative<TrashFlows::Result>(store.trash().flow()));
    const LiveTrashOutcome& emptied = std::get<TrashFlows::Result>(store.trash().flow()).outcome;
    ASSERT_FALSE(emptied.result.items.empty());
    for (const mvengine::EmptyTrashItemResult& item : emptied.result.items)
        EXPECT_TRUE(std::holds_alternative<mvengine::EmptyTrashOutcomeDeleted>(item.outcome)) << item.itemId;
    for (const QString& name : pipInfo) {
        EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/info/") + name)) << name.toStdString();
        // The suffix `.trashinfo` has ten characters, so chopping ten turns `pip.trashinfo` into
        // `pip`, the name of the matching entry under `files`.
        EXPECT_FALSE(QFileInfo::exists(trash + QStringLiteral("/files/") + name.chopped(10)));
    }
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/") + userItem));
    EXPECT_TRUE(
        QFileInfo::exists(trash + QStringLiteral("/info/") + userItem + QStringLiteral(".trashinfo")));

    store.finishEmptyTrash();
    EXPECT_TRUE(std::holds_alternative<TrashFlows::None>(store.trash().flow()));
    fixture.runWhile([&] { return store.trash().holdsMutationControl(); }, 100'000);
    ASSERT_FALSE(store.trash().holdsMutationControl());

    // The history is loaded anew since the entries read earlier predate the emptying. The new
    // deletion comes first, and the cleanup moves to second place with the same id but a changed
    // `where`.
    testing::finish(store.refreshHistory());
    const std::vector<HistoryEntry>& entries = store.history().entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, QStringLiteral("Permanent delete"));
    EXPECT_EQ(entries[0].where, QStringLiteral("Permanently deleted"));
    EXPECT_EQ(entries[1].id, cleanupId);
    EXPECT_EQ(entries[1].where, QStringLiteral("No longer in the Trash"));

    ASSERT_TRUE(store.canClearHistory());
    testing::finish(store.clearHistory());
    // An empty list alone could also mean a history that is not loaded, so the phase is checked
    // with it.
    EXPECT_EQ(store.history().phase(), HistoryPhase::loaded);
    EXPECT_TRUE(store.history().entries().empty());

    // The next tests of the program find the Trash as the user left it.
    QFile::remove(trash + QStringLiteral("/files/") + userItem);
    QFile::remove(trash + QStringLiteral("/info/") + userItem + QStringLiteral(".trashinfo"));
}

}  // namespace
}  // namespace mvcore
