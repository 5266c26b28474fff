// The scan screens in the shell on the real engine: a saved folder of a few
// hundred files is scanned from the overview's button; the scanning view's
// counters only ever grow, and the summary lists the folder as scanned with
// the engine's allocated bytes as the total found.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/overview/LiveScanProgressBlock.h"
#include "MVFeatures/overview/LiveScanningView.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/LiveSummaryView.h"
#include "MVFeatures/overview/SummaryScope.h"
#include "MVFeatures/overview/SummaryTotalsCard.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "support/grab.h"
#include "view_models/RealEngineStore.h"

namespace mvfeatures {
namespace {

// The counters' numbers as shown, in order; none for "-".
std::vector<std::optional<std::uint64_t>> shownCounts(const LiveScanProgressBlock& block) {
    std::vector<std::optional<std::uint64_t>> counts;
    for (const mvdesign::MVText* text : block.counterViews()) {
        const QString value = text->lead().remove(QChar(u','));
        bool ok = false;
        const std::uint64_t number = value.toULongLong(&ok);
        counts.push_back(ok ? std::optional(number) : std::nullopt);
    }
    return counts;
}

TEST(ScanScreensEndToEnd, CountersOnlyGrowAndTheSummaryShowsTheEnginesTotal) {
    mvcore::testing::RealEngineStore fixture;
    const QString root = fixture.folders.folder(QStringLiteral("scanned"));
    for (int folder = 0; folder < 30; ++folder) {
        const QString path = root + QStringLiteral("/f%1").arg(folder);
        ASSERT_TRUE(QDir().mkpath(path));
        for (int file = 0; file < 20; ++file) {
            QFile data(path + QStringLiteral("/d%1.bin").arg(file));
            ASSERT_TRUE(data.open(QIODevice::WriteOnly));
            data.write(QByteArray(4096 * (1 + file % 3), 'x'));
        }
    }
    fixture.saveScope({root});
    mvcore::LiveAppStore& store = *fixture.app;
    mvcore::LiveShellViewModel shell(store);
    shell.setShellReachable(true);
    // Connected before the shell is: each change of the store reaches this
    // test while the screen it changes is still the one shown (see below).
    std::function<void()> onChange;
    QObject::connect(&store, &mvcore::LiveAppStore::changed, &store, [&] {
        if (onChange) onChange();
    });
    LiveShellView view(store, shell, nullptr);
    mvdesign::setTheme(&view, mvdesign::MVTheme::light);
    view.resize(1440, 960);
    view.show();
    mvcore::testing::settle();

    auto* scan = view.findChild<QAbstractButton*>(QStringLiteral("live.overview.scan"));
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(scan->isEnabled());
    scan->click();
    for (int turn = 0; turn < 50 && !store.isScanning(); ++turn) mvcore::testing::settle();
    ASSERT_TRUE(store.isScanning()) << store.errorMessage().value_or(QString()).toStdString();

    // Every value the scanning view is given is looked at: the view appears
    // on the turn after the scan begins, and from then on its binding says
    // when it rendered. The engine's calls run whole on this thread here, so
    // the scan's last batch and its end come in one change, after which the
    // shell shows the summary instead, and a screen replaced renders no more:
    // the view is made to render each change at once, while it is shown.
    std::vector<std::optional<std::uint64_t>> last(4);
    int looks = 0;
    int grew = 0;
    bool grabbed = false;
    QPointer<LiveScanningView> watched;
    const auto look = [&] {
        ++looks;
        const auto counts = shownCounts(*watched->progress());
        for (std::size_t index = 0; index < 4; ++index) {
            if (last[index] && !counts[index]) ADD_FAILURE() << "counter " << index << " went back to -";
            if (last[index] && counts[index] && *counts[index] < *last[index]) {
                ADD_FAILURE() << "counter " << index << " went down from " << *last[index] << " to "
                              << *counts[index];
            }
            if (counts[index] && (!last[index] || *counts[index] > *last[index])) ++grew;
            if (counts[index]) last[index] = counts[index];
        }
        if (!grabbed && counts[0]) {
            // Laid out as the next turn would before it paints.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            mvdesign::testing::grab(view, QStringLiteral("overview_e2e_scanning"));
            grabbed = true;
        }
    };
    onChange = [&] {
        if (watched) {
            if (watched->isVisible()) watched->binding()->flush();
            return;
        }
        watched = view.findChild<LiveScanningView*>(QStringLiteral("live.scanning"));
        if (!watched) return;
        look();
        QObject::connect(watched->binding(), &StoreRenderQueue::refreshed, &view, look);
    };
    fixture.runWhile([&] { return store.isScanning(); });
    mvcore::testing::settle();
    EXPECT_GT(looks, 1);
    EXPECT_GT(grew, 0) << "the counters were seen moving";

    ASSERT_TRUE(store.state().terminal().has_value());
    const auto* done = std::get_if<mvengine::ScanTerminalCompleted>(&*store.state().terminal());
    ASSERT_NE(done, nullptr);
    ASSERT_EQ(shell.route(), mvcore::Route::summary);
    auto* summary = view.findChild<LiveSummaryView*>(QStringLiteral("live.summary"));
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(summary->isVisibleTo(&view));
    mvdesign::testing::grab(view, QStringLiteral("overview_e2e_summary"));

    ASSERT_TRUE(done->snapshot.allocatedBytes.has_value());
    EXPECT_EQ(summary->totals()->value(0)->text(),
              mvcore::MVFormat::size(mvcore::ByteSize{*done->snapshot.allocatedBytes}));
    ASSERT_EQ(summary->scope()->rows(0).size(), 1U);
    const QStringList texts = [&] {
        QStringList all;
        for (const mvdesign::MVText* text : summary->scope()->rows(0)[0]->findChildren<mvdesign::MVText*>()) {
            all << text->text();
        }
        return all;
    }();
    EXPECT_EQ(texts, (QStringList{QString::fromStdString(done->snapshot.roots.at(0).displayPath),
                                  QStringLiteral("Scanned")}));
    EXPECT_TRUE(texts.front().endsWith(QStringLiteral("/scanned")));
}

}  // namespace
}  // namespace mvfeatures
