// The shell on the real engine: a saved scope of one fixture folder is
// scanned from the overview's scan button, shown while it runs and
// summarised when it completes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/LiveScanningView.h"
#include "MVFeatures/overview/LiveSummaryView.h"
#include "MVFeatures/overview/SummaryTotalsCard.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "support/grab.h"
#include "view_models/RealEngineStore.h"

namespace mvfeatures {
namespace {

TEST(LiveShellEndToEnd, ScansTheSavedFolderAndShowsItsSummary) {
    mvcore::testing::RealEngineStore fixture;
    const QString root = fixture.fixtureFolder(QStringLiteral("scanned"), 64 * 1024);
    fixture.saveScope({root});
    mvcore::LiveAppStore& store = *fixture.app;
    ASSERT_FALSE(store.isStartupDisk());

    mvcore::LiveShellViewModel shell(store);
    shell.setShellReachable(true);
    LiveShellView view(store, shell, nullptr);
    mvdesign::setTheme(&view, mvdesign::MVTheme::light);
    view.resize(1440, 960);
    view.show();
    mvcore::testing::settle();

    auto* scan = view.findChild<QAbstractButton*>(QStringLiteral("live.overview.scan"));
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->text(), QStringLiteral("Scan Selected Folders"));
    ASSERT_TRUE(scan->isEnabled());
    // A folder this small is walked to its end by the call that begins the
    // scan: the engine answers only once the screen has been looked at.
    mvcore::testing::HeldEngineCalls held;
    scan->click();
    for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) mvcore::testing::settle();
    ASSERT_TRUE(store.isScanning()) << store.errorMessage().value_or(QString()).toStdString();
    // The render the scan asked for runs on the next turn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    auto* scanning = view.findChild<QWidget*>(QStringLiteral("live.scanning"));
    ASSERT_NE(scanning, nullptr);
    EXPECT_TRUE(scanning->isVisibleTo(&view));
    // The engine has not answered the begin yet.
    EXPECT_EQ(view.findChild<LiveScanningView*>(QStringLiteral("live.scanning"))->progress()->titleView()->text(),
              QStringLiteral("Preparing to scan"));
    mvdesign::testing::grab(view, QStringLiteral("shell_e2e_scanning"));

    EXPECT_GE(held.heldCalls(), 1u);
    held.release();
    fixture.runWhile([&] { return store.isScanning(); });
    mvcore::testing::settle();
    ASSERT_TRUE(store.state().terminal().has_value());
    const auto* done = std::get_if<mvengine::ScanTerminalCompleted>(&*store.state().terminal());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(shell.route(), mvcore::Route::summary);
    auto* summary = view.findChild<QWidget*>(QStringLiteral("live.summary"));
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisibleTo(&view));
    ASSERT_TRUE(done->snapshot.allocatedBytes.has_value());
    EXPECT_EQ(view.findChild<LiveSummaryView*>(QStringLiteral("live.summary"))->totals()->value(0)->text(),
              mvcore::MVFormat::size(mvcore::ByteSize{*done->snapshot.allocatedBytes}));
    mvdesign::testing::grab(view, QStringLiteral("shell_e2e_summary"));
}

}  // namespace
}  // namespace mvfeatures
