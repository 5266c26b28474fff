// The treemap over a real engine: the store walks a scanned fixture tree
// down and back up, the group tile of a directory with more children than
// tiles lists the rest page by page, and a map asked for while scans start
// one after another loads only once each has completed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "../view_models/RealEngineStore.h"
#include "MVCore/foundation/Async.h"
#include "MVCore/old_files_treemap/LiveTreemapViewModel.h"
#include "MVCore/old_files_treemap/ReadableTreemapLayout.h"
#include "MVCore/old_files_treemap/TreemapGroupModel.h"
#include "MVCore/store/EngineCapabilities.h"
#include "OldFilesTestSupport.h"

namespace mvcore {
namespace treemap_end_to_end_test {

// The engine's directory pages, with what each was asked and answered.
class CountingPageQuery final : public TreemapDirectoryQuerying {
public:
    explicit CountingPageQuery(std::shared_ptr<TreemapDirectoryQuerying> inner) : inner_(std::move(inner)) {}

    mutable std::vector<mvengine::PageRequest> requests;
    mutable std::vector<std::size_t> childCounts;

    mvengine::EngineResult<mvengine::DirectoryPage> directoryPage(
        const std::string& sessionId, const std::optional<std::string>& directoryId, mvengine::ChildSort sort,
        const mvengine::PageRequest& page) const override {
        requests.push_back(page);
        mvengine::EngineResult<mvengine::DirectoryPage> answer =
            inner_->directoryPage(sessionId, directoryId, sort, page);
        childCounts.push_back(answer ? answer->children.size() : 0);
        return answer;
    }

private:
    std::shared_ptr<TreemapDirectoryQuerying> inner_;
};

const mvengine::Treemap* readyTreemap(const LiveTreemapModel& model) {
    const auto* ready = std::get_if<LiveTreemapModel::Phases::Ready>(&model.phase());
    return ready ? &ready->result : nullptr;
}

TEST(TreemapEndToEnd, TheStoreWalksAScannedTreeAndTheGroupPagesTheRemainder) {
    testing::RealEngineStore fixture;
    const QString root = fixture.folders.folder(QStringLiteral("tree"));
    {
        const QString a = fixture.folders.folder(QStringLiteral("tree/a"));
        QFile file(a + QStringLiteral("/large.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(256 * 1024, 'a'));
    }
    const QString b = fixture.folders.folder(QStringLiteral("tree/b"));
    for (int index = 0; index < 300; ++index) {
        QFile file(b + QStringLiteral("/file-%1.txt").arg(index, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1 + index, 'b'));
    }
    fixture.saveScope({root});
    LiveAppStore& store = *fixture.app;
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(store.startScan({}).value));
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); });
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    fixture.runWhile([&] { return store.sectionsSession().has_value(); }, 4000);
    LiveTreemapModel& treemap = store.treemap();

    // The top: the scanned folder is its one tile.
    store.reloadTreemap();
    fixture.runWhile([&] { return treemap.isLoading(); });
    const mvengine::Treemap* top = readyTreemap(treemap);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->tiles.size(), 1u);
    const mvengine::TreeEntry rootEntry = top->tiles.front().entry;
    EXPECT_EQ(QString::fromStdString(rootEntry.displayPath), root);
    EXPECT_EQ(treemap.currentFolderFinderPath(), std::nullopt);

    ASSERT_TRUE(store.openTreemapDirectory(rootEntry));
    fixture.runWhile([&] { return treemap.isLoading(); });
    const mvengine::Treemap* rootMap = readyTreemap(treemap);
    ASSERT_NE(rootMap, nullptr);
    std::optional<mvengine::TreeEntry> bEntry;
    for (const mvengine::TreemapTile& tile : rootMap->tiles) {
        if (tile.entry.name == "b") bEntry = tile.entry;
    }
    ASSERT_TRUE(bEntry.has_value());

    ASSERT_TRUE(store.openTreemapDirectory(*bEntry));
    fixture.runWhile([&] { return treemap.isLoading(); });
    ASSERT_EQ(treemap.trail().size(), 2u);
    const auto* readyB = std::get_if<LiveTreemapModel::Phases::Ready>(&treemap.phase());
    ASSERT_NE(readyB, nullptr);
    EXPECT_EQ(readyB->directory, QString::fromStdString(bEntry->id));
    const mvengine::Treemap bMap = readyB->result;
    EXPECT_EQ(bMap.tiles.size(), 64u);
    ASSERT_TRUE(bMap.remainder.has_value());
    EXPECT_EQ(treemap.currentFolderFinderPath(), b);

    // The panel's readable layout folds the remainder into the group tile.
    const LiveTreemapViewModel panel(bMap, std::nullopt, std::nullopt, {}, false);
    const ReadableTreemapLayout layout(panel.rects(), 800, 500, false);
    ASSERT_TRUE(layout.groupedKeys.contains(LiveTreemapViewModel::remainderKey()));
    const TreemapGroupContext context(bMap, readyB->directory, layout.groupedKeys);
    ASSERT_TRUE(context.includesRemainder);

    const auto pages =
        std::make_shared<CountingPageQuery>(std::make_shared<EngineCapabilities>(fixture.engine));
    TreemapGroupModel group(fixture.clock);
    group.open(context, pages);
    fixture.runWhile([&] { return group.isLoading(); });
    for (int page = 0; page < 10 && group.hasMore(); ++page) {
        group.loadMore(pages);
        fixture.runWhile([&] { return group.isLoading(); });
    }
    EXPECT_EQ(group.errorText(), std::nullopt);
    EXPECT_FALSE(group.hasMore());
    ASSERT_FALSE(pages->requests.empty());
    for (std::size_t index = 0; index < pages->requests.size(); ++index) {
        EXPECT_EQ(pages->requests[index].limit, 64u);
        if (index + 1 < pages->requests.size()) {
            EXPECT_EQ(pages->childCounts[index], 64u);
        }
    }
    // 300 files: 5 pages of at most 64.
    EXPECT_EQ(pages->requests.size(), 5u);

    std::set<QString> listed;
    for (const TreemapGroupRow& row : group.rows()) {
        EXPECT_TRUE(listed.insert(row.id).second) << row.id.toStdString();
        EXPECT_FALSE(context.visibleIDs.contains(row.id)) << row.id.toStdString();
    }
    EXPECT_EQ(listed.size(), 300u - static_cast<std::size_t>(context.visibleIDs.size()));
    const QUuid contextID = *group.contextID();
    const QString firstRow = group.rows().front().id;
    EXPECT_TRUE(group.entry(contextID, firstRow, store.state().sessionID(), treemap.currentDirectoryId()));

    ASSERT_TRUE(store.treemapGoTo(0));
    fixture.runWhile([&] { return treemap.isLoading(); });
    EXPECT_TRUE(treemap.trail().empty());
    const auto* backAtTop = std::get_if<LiveTreemapModel::Phases::Ready>(&treemap.phase());
    ASSERT_NE(backAtTop, nullptr);
    EXPECT_EQ(backAtTop->directory, std::nullopt);
    EXPECT_EQ(backAtTop->result.tiles.size(), 1u);
}

// A screen asks for the map of the session it shows, and a session is
// shown from the moment its scan is started, before the engine has begun
// it. Through several scans in a row on the real engine, a map asked for
// that early asks the engine nothing and leaves no failure behind; asked
// again once the scan has completed, it draws the completed session's map.
TEST(TreemapEndToEnd, AMapAskedForBeforeEachScanCompletesWaitsForTheCompletedSession) {
    testing::RealEngineStore fixture;
    // The scan's begin and polls wait while the treemap's listings run, as
    // on the application's lanes, where each kind of call has its own.
    testing::CallsOnHold calls(EngineCallKind::instant);
    const QString root = fixture.folders.folder(QStringLiteral("tree"));
    for (const char* name : {"a", "b", "c"}) {
        const QString folder = fixture.folders.folder(QStringLiteral("tree/") + QString::fromLatin1(name));
        QFile file(folder + QStringLiteral("/data.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, 'd'));
    }
    fixture.saveScope({root});
    LiveAppStore& store = *fixture.app;
    LiveTreemapModel& treemap = store.treemap();

    std::set<QString> sessions;
    for (int scan = 1; scan <= 5; ++scan) {
        SCOPED_TRACE(scan);
        calls.holding = true;
        ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(store.startScan({}).value));
        ASSERT_TRUE(store.state().sessionID().has_value());
        store.reloadTreemap();
        fixture.runWhile([&] { return treemap.isLoading(); });
        EXPECT_EQ(treemap.phase(), LiveTreemapModel::Phases::Phase(LiveTreemapModel::Phases::Idle{}))
            << "nothing to load before the scan has completed";

        calls.releaseCalls();
        fixture.runWhile([&] { return store.preparing() || store.isScanning(); });
        const std::optional<QString> session = store.state().completedSessionID();
        ASSERT_TRUE(session.has_value());
        EXPECT_TRUE(sessions.insert(*session).second);
        EXPECT_EQ(treemap.phase(), LiveTreemapModel::Phases::Phase(LiveTreemapModel::Phases::Idle{}));

        store.reloadTreemap();
        fixture.runWhile([&] { return treemap.isLoading(); }, 4000);
        const auto* ready = std::get_if<LiveTreemapModel::Phases::Ready>(&treemap.phase());
        ASSERT_NE(ready, nullptr);
        EXPECT_EQ(ready->session, *session);
        EXPECT_EQ(QString::fromStdString(ready->result.sessionId), *session);
        ASSERT_EQ(ready->result.tiles.size(), 1u);
        EXPECT_EQ(QString::fromStdString(ready->result.tiles.front().entry.displayPath), root);
        fixture.runWhile([&] { return store.sectionsSession().has_value(); }, 4000);
    }
}

}  // namespace treemap_end_to_end_test
}  // namespace mvcore
