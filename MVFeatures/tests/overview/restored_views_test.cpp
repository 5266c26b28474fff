// The restored views: the overview's card of the last completed scan and
// one section of it as a read-only list, from fixed presentations.
#include <gtest/gtest.h>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/overview/RestoredOverviewCardView.h"
#include "MVFeatures/overview/RestoredSectionView.h"
#include "overview_screen_support.h"

namespace mvfeatures {
namespace {

using mvdesign::testing::near;
using testing::OverviewHost;
using testing::pixelOf;

// Collects the text views below root, leaving out hidden ones, in the order findChildren returns
// them. Tests that compare the whole list therefore depend on the order in which the view holds
// its children.
std::vector<QString> restoredViewTexts(const QWidget& root) {
    std::vector<QString> texts;
    for (const mvdesign::MVText* text : root.findChildren<mvdesign::MVText*>()) {
        if (text->isVisibleTo(root.window())) texts.push_back(text->text());
    }
    return texts;
}

// Matches a whole text, not a part of one: a note with further words around the expected sentence
// would not count as shown.
bool shows(const QWidget& root, const QString& text) {
    const auto texts = restoredViewTexts(root);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Sets only the overview's fields. The sections keep their default state, which the section view
// shows as not available, so a test wanting rows or an empty section assigns that state itself.
mvcore::RestoredScanPresentation presentation() {
    mvcore::RestoredScanPresentation made;
    made.overview.title = QStringLiteral("Last scan");
    made.overview.ageLine = QStringLiteral("Scanned 3 days ago");
    made.overview.scopeLine = QStringLiteral("Startup disk");
    made.overview.scanned = QStringLiteral("120 GB");
    made.overview.files = QString();
    made.overview.scanAgainNote = QStringLiteral("Scan again to review or remove anything");
    return made;
}

TEST(RestoredOverviewCardView, TheTotalsLineJoinsItsPartsAndScanAgainCallsOnce) {
    auto card = presentation().overview;
    // The separator stays even when the files part is empty, which gives "120 GB - " with its
    // trailing space.
    EXPECT_EQ(RestoredOverviewCardView::totalsLine(card), QStringLiteral("120 GB - "));
    card.files = QStringLiteral("3 files");
    card.scopeNote = QStringLiteral("The scope changed since.");
    card.coverageNotes = {QStringLiteral("Skipped."), QStringLiteral("Skipped.")};
    // Declared before the host, so the counter outlives it while the callback holds a reference.
    int scans = 0;
    OverviewHost host;
    auto* view = host.place(new RestoredOverviewCardView(card, [&] { ++scans; }), Qt::AlignTop);
    EXPECT_EQ(view->objectName(), QStringLiteral("live.overview.restored"));
    // The scope note takes index 3 and the totals line follows at 4. The size is asserted first
    // because the next lines index into the list.
    ASSERT_EQ(view->headerTexts().size(), 5U);
    EXPECT_EQ(view->headerTexts()[3]->text(), QStringLiteral("The scope changed since."));
    EXPECT_EQ(view->headerTexts()[4]->text(), QStringLiteral("120 GB - 3 files"));
    // Two equal notes are two lines, then the closing note.
    ASSERT_EQ(view->noteTexts().size(), 3U);
    // Two coverage notes take indexes 0 and 1, so the closing note is at 2. Merging equal notes
    // would shift it.
    EXPECT_EQ(view->noteTexts()[2]->text(), card.scanAgainNote);
    EXPECT_EQ(view->scanAgainButton()->objectName(), QStringLiteral("live.overview.primary"));
    // click() runs the connected callback before it returns, so the count can be read straight
    // away.
    view->scanAgainButton()->click();
    EXPECT_EQ(scans, 1);
    host.grab(QStringLiteral("restored_overview_card"));
}

TEST(RestoredSectionView, EmptyAndNotAvailableSections) {
    struct Case {
        bool empty;  // else not available
        bool complete;
        bool coverage;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // Shared by the shown and hidden lists, so both look for exactly the same sentence.
    const char* incomplete = "This section was not fully searched, so more results may exist.";
    // "Nothing found" is claimed only when the section is complete and there are no coverage
    // notes. Either an incomplete section or a coverage note changes it to the text about unsaved
    // results. An incomplete section also shows the incomplete sentence, whether it is empty or
    // not available.
    const std::vector<Case> cases = {
        {true, true, false, {"Nothing found"}, {"No results were saved for this incomplete scan.", incomplete}},
        {true, true, true, {"No results were saved for this incomplete scan."}, {"Nothing found"}},
        {true, false, false, {incomplete, "No results were saved for this incomplete scan."}, {"Nothing found"}},
        {false, true, false, {"Not available - scan again"}, {"3 more not listed", incomplete}},
        {false, false, false, {incomplete, "Not available - scan again"}, {"3 more not listed"}},
    };
    for (const Case& each : cases) {
        auto restored = presentation();
        if (each.coverage) restored.overview.coverageNotes = {QStringLiteral("Some locations were skipped.")};
        restored.cleanup.complete = each.complete;
        // Set in each case so that the not available ones can prove the note stays hidden when
        // there is no list for it to refer to.
        restored.cleanup.omittedNote = QStringLiteral("3 more not listed");
        // Without this assignment the state keeps its default, which is the not available case.
        if (each.empty) restored.cleanup.state.value = mvcore::RestoredSectionState<mvcore::RestoredCleanupRow>::Empty{};
        OverviewHost host;
        auto* view = host.place(new RestoredSectionView(restored, RestoredSectionKind::cleanup, [] {},
                                                        QStringLiteral("live.cleanup")));
        for (const char* text : each.shown) EXPECT_TRUE(shows(*view, QString::fromUtf8(text))) << text;
        for (const char* text : each.hidden) EXPECT_FALSE(shows(*view, QString::fromUtf8(text))) << text;
        // Neither state has rows, so no table is created and callers get null.
        EXPECT_EQ(view->rowTable(), nullptr);
    }
}

TEST(RestoredSectionView, CleanupRowsAlternateAndNeedingReviewSaysSo) {
    auto restored = presentation();
    restored.overview.scopeNote = QStringLiteral("Earlier settings.");
    restored.cleanup.headline = QStringLiteral("3 items, 1.2 GB");
    restored.cleanup.omittedNote = QStringLiteral("12 more items are not listed.");
    mvcore::RestoredSectionState<mvcore::RestoredCleanupRow>::Rows rows;
    // The last value of each row decides whether it says "Review": it is true for the first row
    // and false for the other two.
    rows.rows = {{QStringLiteral("a"), QStringLiteral("Caches"), QStringLiteral("~/Library"), QStringLiteral("1 GB"), true},
                 {QStringLiteral("b"), QStringLiteral("Logs"), QStringLiteral("~/Library"), QStringLiteral("100 MB"), false},
                 {QStringLiteral("c"), QStringLiteral("Crash"), QStringLiteral("~/Library"), QStringLiteral("3 MB"), false}};
    restored.cleanup.state.value = rows;
    int scans = 0;
    OverviewHost host;
    auto* view = host.place(
        new RestoredSectionView(restored, RestoredSectionKind::cleanup, [&] { ++scans; }, QStringLiteral("live.cleanup")));
    // The view adds ".restored" to the identifier it is given, and its button adds ".scan" after
    // that.
    EXPECT_EQ(view->objectName(), QStringLiteral("live.cleanup.restored"));
    auto* scan = view->findChild<mvdesign::MVButton*>(QStringLiteral("live.cleanup.restored.scan"));
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->text(), QStringLiteral("Scan Again"));
    scan->click();
    EXPECT_EQ(scans, 1);
    // The age line and the scan again note are joined by ". ", and no full stop is added at the
    // end.
    EXPECT_EQ(view->note()->textView()->text(),
              QStringLiteral("Scanned 3 days ago. Scan again to review or remove anything"));
    EXPECT_EQ(view->note()->noteView()->text(), QStringLiteral("Earlier settings."));
    // With rows listed the omitted note is shown, unlike in a section that is not available.
    EXPECT_TRUE(shows(*view, QStringLiteral("12 more items are not listed.")));

    const QImage image = host.grab(QStringLiteral("restored_section_cleanup"));
    const auto backings = view->rowBackings();
    // One backing for each row. The checks below index up to 2, so a shorter list has to stop the
    // test here.
    ASSERT_EQ(backings.size(), 3U);
    const QColor odd(247, 247, 248);
    // Sampled at the middle of the width, four pixels below the top edge. Indexes 0 and 2 are
    // white and index 1 is tinted; the third row shows that the colours alternate and that the
    // tint does not simply start at the second row.
    EXPECT_TRUE(near(pixelOf(image, backings[0], {backings[0]->width() / 2, 4}), QColor(255, 255, 255)));
    EXPECT_TRUE(near(pixelOf(image, backings[1], {backings[1]->width() / 2, 4}), odd));
    EXPECT_TRUE(near(pixelOf(image, backings[2], {backings[2]->width() / 2, 4}), QColor(255, 255, 255)));
    // Searching under one backing keeps the rows apart, since a search of the whole view would
    // find the first row's text for each of them.
    EXPECT_TRUE(shows(*backings[0], QStringLiteral("Review")));
    EXPECT_FALSE(shows(*backings[1], QStringLiteral("Review")));
}

TEST(RestoredSectionView, FileAndDuplicateRows) {
    auto restored = presentation();
    mvcore::RestoredSectionState<mvcore::RestoredFileRow>::Rows files;
    // The second file has an empty last text, to check that the row then leaves it out and shows
    // no blank entry.
    files.rows = {{QStringLiteral("1"), QStringLiteral("movie.mov"), QStringLiteral("~/Movies"), QStringLiteral("4 GB"),
                   QStringLiteral("Opened 2 years ago")},
                  {QStringLiteral("2"), QStringLiteral("disk.img"), QStringLiteral("~/Downloads"), QStringLiteral("2 GB"),
                   QString()}};
    restored.largeOld.state.value = files;
    // The first copy has an extra path and a note about more paths, while the second has neither,
    // so one group covers both shapes.
    mvcore::RestoredDuplicateCopy first{QStringLiteral("k"), QStringLiteral("photo.jpg"), QStringLiteral("~/Pictures"),
                                        QStringLiteral("5 MB"), QStringLiteral("Mar 5, 2024"),
                                        {QStringLiteral("~/Pictures/alias")}, QStringLiteral("and 2 more paths")};
    mvcore::RestoredDuplicateCopy second{QStringLiteral("l"), QStringLiteral("photo copy.jpg"), QStringLiteral("~/Desktop"),
                                         QStringLiteral("5 MB"), QStringLiteral("Mar 6, 2024"), {}, std::nullopt};
    mvcore::RestoredSectionState<mvcore::RestoredDuplicateRow>::Rows groups;
    groups.rows = {{QStringLiteral("g"), {first, second}, QStringLiteral("10 MB"), QStringLiteral("5 MB reclaimable")}};
    restored.duplicates.state.value = groups;

    // Both views are built from the same presentation, and the kind alone picks the section. Each
    // gets its own host, so the two grabs don't mix.
    OverviewHost large;
    auto* files_view = large.place(
        new RestoredSectionView(restored, RestoredSectionKind::largeOld, [] {}, QStringLiteral("live.large")));
    EXPECT_TRUE(shows(*files_view->rowBackings()[0], QStringLiteral("Opened 2 years ago")));
    // Three texts and not four: the empty one adds nothing visible.
    EXPECT_EQ(restoredViewTexts(*files_view->rowBackings()[1]),
              (std::vector<QString>{"disk.img", "~/Downloads", "2 GB"}));
    large.grab(QStringLiteral("restored_section_large"));

    OverviewHost dups;
    auto* dups_view = dups.place(
        new RestoredSectionView(restored, RestoredSectionKind::duplicates, [] {}, QStringLiteral("live.dups")));
    // A group has a single backing that holds all its copies, so this list covers both photos.
    const auto texts = restoredViewTexts(*dups_view->rowBackings()[0]);
    // The group's two sizes come first, then each copy as name, size, date and path, with the
    // extra paths and their note last. That makes 2 + 6 + 4 = 12 texts, the second copy being
    // shorter because it has no extra paths or note.
    EXPECT_EQ(texts, (std::vector<QString>{"10 MB", "5 MB reclaimable", "photo.jpg", "5 MB", "Mar 5, 2024",
                                           "~/Pictures", "~/Pictures/alias", "and 2 more paths", "photo copy.jpg",
                                           "5 MB", "Mar 6, 2024", "~/Desktop"}));
    dups.grab(QStringLiteral("restored_section_duplicates"));
}

}  // namespace
}  // namespace mvfeatures
