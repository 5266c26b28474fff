// The overview's disk card and the analysis screen over a real engine's
// completed scan of a fixture folder, with the volume figures fixed. Once the
// sections settle, the card splits the used space by content category; the
// engine samples the real volume, so only the category is checked, not its
// share of the disk.
#include <gtest/gtest.h>

#include <variant>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/view_models/LiveAnalysisViewModel.h"
#include "MVCore/view_models/LiveOverviewViewModel.h"
#include "RealEngineStore.h"

namespace mvcore {
namespace {

TEST(OverviewAnalysisEndToEnd, ACompletedFolderScanSplitsTheDiskByCategoryAndListsItsItems) {
    testing::RealEngineStore fixture;
    const QString root = fixture.fixtureFolder(QStringLiteral("photos"), 64 * 1024);
    fixture.saveScope({root});
    LiveAppStore& store = *fixture.app;
    ASSERT_FALSE(store.isStartupDisk());
    const ScanStartOutcome outcome = store.startScan({});
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(outcome.value));
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); });
    fixture.runWhile([&] { return store.sectionsSession().has_value(); }, 4000);
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    ASSERT_TRUE(store.state().breakdown().has_value());
    store.volume().setCapacity(
        VolumeCapacity(QStringLiteral("Disk"), std::nullopt, true, 1'000'000'000'000, 400'000'000'000));

    const LiveOverviewViewModel overview(store);
    const OverviewDiskModel& disk = overview.disk;
    EXPECT_FALSE(disk.notScanned);
    ASSERT_TRUE(std::holds_alternative<LiveContentModel::Phases::Ready>(store.content().phase()));
    EXPECT_TRUE(disk.barAccessibility.startsWith(QStringLiteral("Scanned space by category: Unclassified ")))
        << disk.barAccessibility.toStdString();
    ASSERT_FALSE(disk.legend.empty());
    EXPECT_EQ(disk.legend.front().name, QStringLiteral("Unclassified"));
    // Named "Available" or "Free, excl. purgeable" as the two volumes agree.
    EXPECT_EQ(disk.legend.back().swatch, DiskSwatch::available());
    EXPECT_FALSE(overview.showsEmptyCard);
    EXPECT_EQ(overview.scanLabel, QStringLiteral("Scan Selected Folders"));

    const LiveAnalysisViewModel analysis(store);
    EXPECT_EQ(analysis.status, QStringLiteral("Scan complete"));
    const mvengine::ScanSnapshot& snapshot = store.state().snapshot().value();
    EXPECT_EQ(analysis.snapshotSessionID, QString::fromStdString(snapshot.sessionId));
    EXPECT_EQ(analysis.items, store.visibleItems());
    ASSERT_FALSE(analysis.items.empty());
    const mvengine::ScanItem& first = analysis.items.front();
    ASSERT_TRUE(first.allocatedBytes.has_value());
    store.state().select(QString::fromStdString(first.id), QString::fromStdString(snapshot.sessionId));
    const std::optional<LiveSnapshotDetail> detail = LiveAnalysisViewModel(store).detail;
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->path, QString::fromStdString(first.displayPath));
    EXPECT_EQ(detail->allocation,
              MVFormat::size(ByteSize{*first.allocatedBytes}) + QStringLiteral(" allocated"));
    EXPECT_EQ(analysis.allocation, MVFormat::size(ByteSize{snapshot.allocatedBytes.value()}) +
                                       QStringLiteral(" allocated (upper bound)"));
}

}  // namespace
}  // namespace mvcore
