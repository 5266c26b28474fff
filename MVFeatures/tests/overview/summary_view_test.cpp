// The summary over a store with a finished scan: the outcome banner, the
// totals card, the three location columns with their rows, icons and empty
// text, and the note on what is not listed.
#include <gtest/gtest.h>

#include <QAccessible>

#include "MVCore/foundation/MVFormat.h"
#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/overview/LiveScanBannerView.h"
#include "MVFeatures/overview/LiveSummaryView.h"
#include "MVFeatures/overview/SummaryScope.h"
#include "MVFeatures/overview/SummaryTotalsCard.h"
#include "overview_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvengine::IssueKind;

// Builds the result of a finished scan from two counts. finished(30, 3) gives partial coverage and
// 33 skipped locations, and finished(0, 0) gives complete coverage and an empty list. The sizes
// and file counts stay the same, so the tests differ only in what was skipped.
mvengine::ScanSnapshot finished(std::uint64_t denied, std::uint64_t excluded) {
    mvengine::ScanSnapshot snapshot;
    snapshot.roots = {{"r1", "/"}};
    snapshot.allocatedBytes = 123'456'789'000;
    snapshot.reclaimableBytes = 2'000'000'000;
    snapshot.reclaimableConfidence = mvengine::ReclaimConfidence::Preliminary;
    // Only denied locations make coverage partial. Excluded ones alone leave it complete, because
    // the user's settings asked for them to be left out.
    snapshot.coverage = denied > 0 ? mvengine::Coverage::Partial : mvengine::Coverage::Complete;
    snapshot.fileCount = 812'345;
    snapshot.examinedItems = 901'234;
    for (std::uint64_t index = 0; index < denied; ++index) {
        // The index in the path keeps each location distinct and shows the order, so a test can
        // expect folder-0 in the first row.
        snapshot.skippedLocations.push_back(
            {"r1", "/home/someone/private/folder-" + std::to_string(index), IssueKind::PermissionDenied});
    }
    for (std::uint64_t index = 0; index < excluded; ++index) {
        snapshot.skippedLocations.push_back({"r1", "/srv/excluded-" + std::to_string(index), IssueKind::Excluded});
    }
    // Must equal the length of skippedLocations, since the note on unlisted locations is checked
    // against this total less the rows shown.
    snapshot.skippedCount = denied + excluded;
    return snapshot;
}

TEST(LiveSummaryView, ACompletedScanWithUnreadableAndExcludedLocations) {
    ScanStore fixture;
    fixture.begin();
    fixture.complete(finished(30, 3));
    Host host;
    // The view is created after the scan has ended, so this covers its first build from a finished
    // store, not an update while it is on screen.
    auto* view = host.place(new LiveSummaryView(fixture.store()));
    host.grab(QStringLiteral("overview_summary_skipped"));
    EXPECT_EQ(view->objectName(), QStringLiteral("live.summary"));

    auto* banner = shown<LiveScanBannerView>(*view, QStringLiteral("live.scan.banner"));
    ASSERT_NE(banner, nullptr);
    // The banner counts the 30 denied locations. The 3 excluded ones are not added, and the number
    // is not cut to the 25 rows listed below.
    EXPECT_EQ(banner->banner()->texts().front()->text(), QStringLiteral("30 locations could not be read"));
    EXPECT_TRUE(banner->banner()->buttons().empty());
    // The banner comes first, the totals card under it.
    EXPECT_LT(banner->geometry().bottom(), view->totals()->geometry().top());

    SummaryTotalsCard* totals = view->totals();
    EXPECT_EQ(totals->objectName(), QStringLiteral("live.summary.totals"));
    // Partial coverage: the caption says "so far".
    EXPECT_EQ(totals->caption(0)->text(), QStringLiteral("Found so far, each file counted once"));
    // The expected text comes from the shared formatter, so a change in how sizes are written does
    // not break this check. The note below has its digit grouping spelled out.
    EXPECT_EQ(totals->value(0)->text(), mvcore::MVFormat::size(mvcore::ByteSize{123'456'789'000}));
    EXPECT_EQ(totals->note(0)->text(), QStringLiteral("812,345 unique files · 901,234 entries examined"));
    EXPECT_EQ(totals->caption(1)->text(), QStringLiteral("Reclaimable (estimate)"));
    EXPECT_EQ(totals->value(1)->color(), mvdesign::MVColorToken::accentText);
    EXPECT_TRUE(totals->value(0)->numeric());

    SummaryScope* scope = view->scope();
    EXPECT_EQ(scope->objectName(), QStringLiteral("live.summary.scope"));
    // Column 0 holds scanned roots, 1 unreadable locations and 2 excluded ones. Of the 30 denied
    // locations 25 get a row, while all 3 excluded ones fit. The assertion stops the test before
    // rows(1)[0] is read from a list of another size.
    ASSERT_EQ(scope->rows(1).size(), 25U);
    EXPECT_EQ(scope->rows(2).size(), 3U);
    EXPECT_EQ(scope->rows(0).size(), 1U);
    EXPECT_EQ(spoken(scope->rows(1)[0]),
              QStringLiteral("/home/someone/private/folder-0, Needs Full Disk Access or folder permission"));
    EXPECT_EQ(spoken(scope->rows(2)[0]), QStringLiteral("/srv/excluded-0, Excluded in your settings"));
    EXPECT_EQ(spoken(scope->rows(0)[0]), QStringLiteral("/, Scanned"));
    for (QWidget* row : scope->rows(1)) {
        auto* icon = row->findChild<mvdesign::MVIconView*>();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->icon(), mvdesign::MVIcon::lock);
        EXPECT_EQ(icon->color(), mvdesign::MVColorToken::warn);
        // Resolves the token against the icon widget itself, so the colour it really gets is
        // checked as well as the token's name.
        EXPECT_EQ(mvdesign::color(icon->color()).resolve(icon).name(), QStringLiteral("#8a5300"));
    }
    EXPECT_EQ(scope->rows(0)[0]->findChild<mvdesign::MVIconView*>()->icon(), mvdesign::MVIcon::check_circle);
    EXPECT_EQ(scope->rows(2)[0]->findChild<mvdesign::MVIconView*>()->icon(), mvdesign::MVIcon::block);

    ASSERT_NE(view->omittedNote(), nullptr);
    // 33 skipped locations less 25 + 3 rows leaves 5, all of them unreadable ones past the 25th.
    EXPECT_EQ(view->omittedNote()->text(),
              QStringLiteral("5 more skipped or excluded locations are not listed. The counts above include them."));
}

TEST(LiveSummaryView, ACompleteScanHasNoBannerAndItsEmptyColumnsSayNone) {
    ScanStore fixture;
    fixture.begin();
    fixture.complete(finished(0, 0));
    Host host;
    auto* view = host.place(new LiveSummaryView(fixture.store()));
    host.grab(QStringLiteral("overview_summary_complete"));
    // The search by name covers hidden children too, so a null result means the banner was not
    // created at all.
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("live.scan.banner")), nullptr);
    EXPECT_EQ(view->totals()->caption(0)->text(), QStringLiteral("Found, each file counted once"));
    // Column 0 is left out because the root "/" gives it a row, and a column with rows has no
    // empty text, as checked after the loop.
    for (int column : {1, 2}) {
        ASSERT_NE(view->scope()->emptyView(column), nullptr);
        EXPECT_EQ(view->scope()->emptyView(column)->text(), QStringLiteral("None"));
    }
    EXPECT_EQ(view->scope()->emptyView(0), nullptr);
    EXPECT_EQ(view->omittedNote(), nullptr);
}

TEST(SummaryScope, ALocationsOwnIconWinsAndAnUnknownOneDrawsDraft) {
    // Built straight from plain data without a store, which allows icon cases the live summary
    // does not produce here.
    SummaryScope scope({.scanned = {},
                        .skipped = {{QStringLiteral("/a"), QStringLiteral("Could not be read"), std::nullopt},
                                    {QStringLiteral("/b"), QStringLiteral("Odd"), QStringLiteral("no_such_icon")}},
                        .excluded = {},
                        .emptyText = std::nullopt});
    ASSERT_EQ(scope.rows(1).size(), 2U);
    // A location with no icon name falls back to delete_. A name that is set but unknown takes
    // draft instead, so the two cases stay distinguishable.
    EXPECT_EQ(scope.rows(1)[0]->findChild<mvdesign::MVIconView*>()->icon(), mvdesign::MVIcon::delete_);
    EXPECT_EQ(scope.rows(1)[1]->findChild<mvdesign::MVIconView*>()->icon(), mvdesign::MVIcon::draft);
    // No rows and no empty text: the title alone.
    EXPECT_EQ(scope.emptyView(0), nullptr);
    EXPECT_TRUE(scope.rows(0).empty());
}

TEST(LiveSummaryView, ACancelledScanWithoutASnapshot) {
    ScanStore fixture;
    fixture.begin();
    fixture.progress(4'000, 3'000, 7'000'000, std::chrono::seconds(12));
    // The scan ends without complete(), so the summary has progress figures but no snapshot to
    // take locations from.
    fixture.state().cancel();
    Host host;
    auto* view = host.place(new LiveSummaryView(fixture.store()));
    host.grab(QStringLiteral("overview_summary_cancelled"));
    auto* banner = shown<LiveScanBannerView>(*view, QStringLiteral("live.scan.banner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->banner()->iconView()->icon(), mvdesign::MVIcon::info);
    EXPECT_EQ(view->totals()->caption(0)->text(), QStringLiteral("Found so far, each file counted once"));
    // Here column 0 is empty as well. The text differs from "None" because the locations are
    // unknown, not known to be absent.
    for (int column : {0, 1, 2}) {
        ASSERT_NE(view->scope()->emptyView(column), nullptr);
        EXPECT_EQ(view->scope()->emptyView(column)->text(), QStringLiteral("Not listed for a cancelled scan"));
    }
}

}  // namespace
}  // namespace mvfeatures
