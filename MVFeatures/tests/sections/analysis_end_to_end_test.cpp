// The analysis screen in the shell on the real engine: a saved scope of one
// fixture folder is scanned from the screen's Scan button, its items are
// listed with the engine's paths and sizes, and the reclaimable estimate is
// refined from the screen; by keyboard, the focus stays with the scan's
// controls while a scan runs and after it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <variant>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/sections/AnalysisResultsList.h"
#include "MVFeatures/sections/LiveAnalysisScreen.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "support/focus_rings.h"
#include "support/grab.h"
#include "view_models/RealEngineStore.h"

namespace mvfeatures {
namespace {

QString statusOf(const QWidget& view) {
    auto* status = view.findChild<mvdesign::MVText*>(QStringLiteral("live.status"));
    return status != nullptr ? status->text() : QString();
}

TEST(LiveAnalysisEndToEnd, ScansFromTheScreenAndRefinesTheEstimate) {
    mvcore::testing::RealEngineStore fixture;
    const QString root = fixture.fixtureFolder(QStringLiteral("scanned"), 96 * 1024);
    QFile second(root + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write(QByteArray(12 * 1024, 'n'));
    second.close();
    fixture.saveScope({root});
    mvcore::LiveAppStore& store = *fixture.app;

    mvcore::LiveShellViewModel shell(store);
    shell.setShellReachable(true);
    shell.go(mvcore::Route::analysis);
    LiveShellView view(store, shell, nullptr);
    mvdesign::setTheme(&view, mvdesign::MVTheme::light);
    view.resize(1440, 960);
    view.show();
    mvcore::testing::settle();

    auto* screen = view.findChild<LiveAnalysisScreen*>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(statusOf(view), QStringLiteral("Choose a folder to analyze"));
    auto* scan = view.findChild<QAbstractButton*>(QStringLiteral("live.scan"));
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(scan->isEnabled());
    // The folder is walked by the call that begins the scan: the engine
    // answers only once the screen has been looked at.
    mvcore::testing::HeldEngineCalls held;
    scan->click();
    for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) mvcore::testing::settle();
    ASSERT_TRUE(store.isScanning()) << store.errorMessage().value_or(QString()).toStdString();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The folders are being checked until the engine answers; the status
    // says so before it says the scan runs.
    EXPECT_EQ(statusOf(view), QStringLiteral("Validating selected folders…"));
    EXPECT_EQ(scan->text(), QStringLiteral("Restart Scan"));
    EXPECT_TRUE(view.findChild<QAbstractButton*>(QStringLiteral("live.cancel"))->isEnabled());
    mvdesign::testing::grab(view, QStringLiteral("analysis_e2e_scanning"));

    // A folder this small is walked by the call that begins the session, and
    // the session ends in the turn the answer arrives.
    held.release();
    fixture.runWhile([&] { return store.isScanning(); });
    mvcore::testing::settle();
    ASSERT_TRUE(store.state().terminal().has_value());
    const auto* done = std::get_if<mvengine::ScanTerminalCompleted>(&*store.state().terminal());
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(statusOf(view), QStringLiteral("Scan complete"));
    EXPECT_EQ(shell.route(), mvcore::Route::analysis);

    // The engine's items, in its order, with its sizes.
    const AnalysisResultsModel* rows = screen->results()->model();
    ASSERT_FALSE(done->snapshot.items.empty());
    ASSERT_EQ(std::size_t(rows->rowCount()), done->snapshot.items.size());
    for (std::size_t index = 0; index < done->snapshot.items.size(); ++index) {
        const mvengine::ScanItem& item = done->snapshot.items[index];
        const AnalysisResultRow& row = rows->rows()[index];
        EXPECT_EQ(row.path, QString::fromStdString(item.displayPath));
        ASSERT_TRUE(item.allocatedBytes.has_value());
        EXPECT_EQ(row.allocation, mvcore::MVFormat::size(mvcore::ByteSize{*item.allocatedBytes}));
    }
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("live.treemap")), nullptr);

    auto* estimate = view.findChild<QAbstractButton*>(QStringLiteral("live.estimate"));
    ASSERT_NE(estimate, nullptr);
    ASSERT_TRUE(estimate->isEnabled());
    estimate->click();
    mvcore::testing::settle();
    fixture.runWhile([&] { return store.refining(); });
    mvcore::testing::settle();
    auto* reclaimable = view.findChild<mvdesign::MVText*>(QStringLiteral("live.reclaimable"));
    ASSERT_NE(reclaimable, nullptr);
    EXPECT_TRUE(reclaimable->text().startsWith(QStringLiteral("Reclaimable in ")))
        << reclaimable->text().toStdString();
    EXPECT_TRUE(reclaimable->text().contains(QStringLiteral(" listed file")))
        << reclaimable->text().toStdString();
    mvdesign::testing::grab(view, QStringLiteral("analysis_e2e_complete"));
}

// Disk Analysis after a scan, by keyboard: Space on the focused "Scan"
// starts the next scan, which disables "Scan" and hides the map and
// "Estimate Reclaimable". The focus stays with the scan's controls, ring
// and all: on "Cancel" while the scan runs, from where Tab goes on to its
// neighbour in the screen, not back to the page's top (the status bar's
// "Background scan settings"); on "Scan" once the scan's end disables
// "Cancel", whether the scan completed or was cancelled with Space.
TEST(LiveAnalysisEndToEnd, ByKeyboardTheFocusStaysWithTheScansControlsWhileItRunsAndAfter) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "completed");
        mvcore::testing::RealEngineStore fixture;
        fixture.saveScope({fixture.fixtureFolder(QStringLiteral("scanned"), 96 * 1024)});
        mvcore::LiveAppStore& store = *fixture.app;
        mvcore::LiveShellViewModel shell(store);
        shell.setShellReachable(true);
        shell.go(mvcore::Route::analysis);
        LiveShellView view(store, shell, nullptr);
        mvdesign::setTheme(&view, mvdesign::MVTheme::light);
        view.resize(1440, 960);
        view.show();
        QApplication::setActiveWindow(&view);
        mvcore::testing::settle();
        const auto tab = [&view](Qt::Key key = Qt::Key_Tab) {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused != nullptr ? focused : &view, key);
            mvcore::testing::settle();
            return QApplication::focusWidget();
        };

        auto* page = view.findChild<QWidget*>(QStringLiteral("live.analysis.scroll"));
        auto* scan = view.findChild<QAbstractButton*>(QStringLiteral("live.scan"));
        auto* cancel = view.findChild<QAbstractButton*>(QStringLiteral("live.cancel"));
        auto* estimate = view.findChild<QAbstractButton*>(QStringLiteral("live.estimate"));
        ASSERT_NE(page, nullptr);
        ASSERT_NE(scan, nullptr);
        ASSERT_NE(cancel, nullptr);
        ASSERT_NE(estimate, nullptr);
        // A first scan, so that the next starts from a page with its map.
        scan->click();
        for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) mvcore::testing::settle();
        fixture.runWhile([&] { return store.isScanning(); });
        mvcore::testing::settle();
        ASSERT_TRUE(estimate->isVisible() && estimate->isEnabled());
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        QWidget* focused = nullptr;
        for (int step = 0; step < 40 && focused != scan; ++step) focused = tab();
        ASSERT_EQ(focused, scan) << "Tab never reached Scan";

        {
            // The engine answers only once the running scan has been looked at.
            mvcore::testing::HeldEngineCalls held;
            QTest::keyClick(scan, Qt::Key_Space);
            for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) mvcore::testing::settle();
            ASSERT_TRUE(store.isScanning()) << store.errorMessage().value_or(QString()).toStdString();
            mvcore::testing::settle();
            ASSERT_FALSE(scan->isEnabled());
            ASSERT_FALSE(estimate->isVisible() && estimate->isEnabled());
            EXPECT_EQ(QApplication::focusWidget(), cancel)
                << testing::describeFocus(QApplication::focusWidget()).toStdString();
            EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(cancel));
            mvdesign::testing::grab(view, QStringLiteral("analysis_e2e_scan_started_by_keyboard"));
            // Its neighbour: the next control of the screen.
            QWidget* next = tab();
            ASSERT_NE(next, nullptr) << "Tab from Cancel left nothing focused";
            EXPECT_TRUE(page->isAncestorOf(next)) << testing::describeFocus(next).toStdString();
            EXPECT_EQ(tab(Qt::Key_Backtab), cancel)
                << testing::describeFocus(QApplication::focusWidget()).toStdString();

            if (cancelled) {
                QTest::keyClick(cancel, Qt::Key_Space);
                mvcore::testing::settle();
                // "Scan" is enabled again only once the engine has wound the
                // scan up: until then the screen holds the focus for it.
                QWidget* holder = QApplication::focusWidget();
                EXPECT_TRUE(holder == scan || holder == view.findChild<LiveAnalysisScreen*>())
                    << testing::describeFocus(holder).toStdString();
            }
            held.release();
            fixture.runWhile([&] { return store.isScanning(); });
            mvcore::testing::settle();
        }
        ASSERT_FALSE(store.isScanning());
        ASSERT_FALSE(cancel->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), scan)
            << testing::describeFocus(QApplication::focusWidget()).toStdString();
        EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(scan));
        QWidget* next = tab();
        ASSERT_NE(next, nullptr) << "Tab from Scan left nothing focused";
        EXPECT_TRUE(page->isAncestorOf(next)) << testing::describeFocus(next).toStdString();
        if (cancelled) continue;

        // "Estimate Reclaimable", next after "Scan", is disabled while it
        // refines and gets the focus back once it is done.
        ASSERT_EQ(next, estimate) << testing::describeFocus(next).toStdString();
        QTest::keyClick(estimate, Qt::Key_Space);
        mvcore::testing::settle();
        fixture.runWhile([&] { return store.refining(); });
        mvcore::testing::settle();
        ASSERT_TRUE(estimate->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), estimate)
            << testing::describeFocus(QApplication::focusWidget()).toStdString();
        EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(estimate));
    }
}

}  // namespace
}  // namespace mvfeatures
