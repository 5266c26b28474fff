// The overview after a relaunch, on the real engine: a first run scans a
// saved folder to completion and the engine records that scan under a
// temporary home; the application starts again on the same home and
// settings, and the overview shows the recorded scan's card with its age
// against the store's clock. "Scan Again" starts a scan and the shell shows
// the scanning view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>

#include <algorithm>
#include <chrono>
#include <memory>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/overview/OverviewEmptyCard.h"
#include "MVFeatures/overview/RestoredOverviewCardView.h"
#include "MVFeatures/root/LiveRootView.h"
#include "support/grab.h"
#include "view_models/RecordingEngineStore.h"

namespace mvfeatures {
namespace {

using mvcore::testing::settle;

// The texts shown in the window, in no particular order.
QStringList shownTexts(const QWidget& window) {
    QStringList texts;
    for (const mvdesign::MVText* text : window.findChildren<mvdesign::MVText*>()) {
        if (text->isVisibleTo(&window)) texts << text->text();
    }
    return texts;
}

template <class Widget = QWidget>
Widget* shown(const QWidget& window, const QString& identifier) {
    for (Widget* widget : window.findChildren<Widget*>(identifier)) {
        if (widget->isVisibleTo(&window)) return widget;
    }
    return nullptr;
}

bool showsEmptyCard(const QWidget& window) {
    const QList<OverviewEmptyCard*> cards = window.findChildren<OverviewEmptyCard*>();
    return std::any_of(cards.begin(), cards.end(), [&](const QWidget* card) { return card->isVisibleTo(&window); }) ||
           shownTexts(window).contains(QStringLiteral("No scan yet"));
}

TEST(RestoredOverviewEndToEnd, ARelaunchShowsTheRecordedScanAndScanAgainStartsAScan) {
    mvcore::testing::RecordingEngineStore fixture;
    const QString root = fixture.fixtureFolder(QStringLiteral("scanned"), 64 * 1024);
    fixture.saveScope({root});

    // The first run: the scan completes and its sections run, which is when
    // the engine writes the record.
    {
        mvcore::LiveAppStore& store = *fixture.app;
        ASSERT_TRUE(std::holds_alternative<mvcore::ScanStartOutcome::Started>(store.startScan({}).value));
        for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) settle();
        ASSERT_TRUE(store.isScanning()) << store.errorMessage().value_or(QString()).toStdString();
        fixture.runWhile([&] { return store.isScanning(); });
        ASSERT_TRUE(store.state().terminal().has_value());
        ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
        fixture.runWhile([&] { return store.sectionsSession().has_value(); });
        ASSERT_FALSE(store.sectionsSession().has_value()) << "the sections did not finish";
    }
    ASSERT_TRUE(QFile::exists(fixture.recordFile())) << "the record is kept under the temporary home";
    const auto record = fixture.engine->lastScanLoad();
    ASSERT_TRUE(record.has_value() && record->has_value());
    const std::uint64_t completedAt = (*record)->completedAtSecs;
    ASSERT_GT(completedAt, 0U);

    // The relaunch, three hours and a little after that scan completed.
    const mvcore::Date now = mvcore::Date(std::chrono::seconds(completedAt + 3 * 3'600 + 125));
    fixture.relaunch([now] { return now; });
    mvcore::LiveAppStore& store = *fixture.app;
    ASSERT_TRUE(store.engine()->recordsLastScan());
    mvcore::LiveShellViewModel shell(store);
    auto window = std::make_unique<QMainWindow>();
    window->setCentralWidget(new LiveRootView(store, shell, nullptr, LiveRootView::WindowConfigurer{},
                                                LiveRootView::AppearanceReconciler{}));
    mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
    window->resize(1440, 960);
    window->show();
    QApplication::setActiveWindow(window.get());
    settle();

    auto* card = shown<RestoredOverviewCardView>(*window, QStringLiteral("live.overview.restored"));
    ASSERT_NE(card, nullptr) << "texts shown: " << shownTexts(*window).join(u" | ").toStdString();
    QStringList header;
    for (const mvdesign::MVText* text : card->headerTexts()) header << text->text();
    EXPECT_TRUE(header.contains(QStringLiteral("Results from 3 hours ago"))) << header.join(u" | ").toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("Scanned: scanned"))) << header.join(u" | ").toStdString();
    auto* again = shown<QAbstractButton>(*window, QStringLiteral("live.overview.primary"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again, card->scanAgainButton());
    EXPECT_EQ(again->text(), QStringLiteral("Scan Again"));
    ASSERT_TRUE(again->isEnabled());
    EXPECT_FALSE(showsEmptyCard(*window));
    mvdesign::testing::grab(*window, QStringLiteral("overview_e2e_restored"));
    // Nothing later in the launch takes the card away.
    settle();
    EXPECT_NE(shown(*window, QStringLiteral("live.overview.restored")), nullptr);
    EXPECT_FALSE(showsEmptyCard(*window));

    // A folder this small is walked to its end by the call that begins the
    // scan: the engine answers only once the screen has been looked at.
    mvcore::testing::HeldEngineCalls held;
    again->click();
    for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) settle();
    ASSERT_TRUE(store.isScanning()) << store.errorMessage().value_or(QString()).toStdString();
    // The render the scan asked for runs on the next turn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_NE(shown(*window, QStringLiteral("live.scanning")), nullptr);
    EXPECT_EQ(shown(*window, QStringLiteral("live.overview.restored")), nullptr);
    mvdesign::testing::grab(*window, QStringLiteral("overview_e2e_scan_again"));

    held.release();
    fixture.runWhile([&] { return store.isScanning(); });
    window.reset();
    settle();
}

}  // namespace
}  // namespace mvfeatures
