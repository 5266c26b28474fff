// The preset summary page over a real preset store: the results table's
// headings, rows and their spoken labels, where its buttons lead, the
// skipped locations of a limited scan, and odd rows.
#include <gtest/gtest.h>

#include <QAccessible>

#include "MVCore/preset_view_models/ScanViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/overview/SummaryScope.h"
#include "MVFeatures/overview/SummaryTotalsCard.h"
#include "MVFeatures/preset/SummaryScreen.h"
#include "preset_focus_support.h"
#include "preset_screens_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::Route;
using mvcore::ScanSummaryRow;
using mvcore::preset::ScanStatus;
using mvcore::preset::ScanViewModel;
using mvcore::preset::ScreenPreset;
using mvdesign::MVButton;
using mvdesign::MVText;
using preset::SummaryScreen;

// The store is declared first because the screen is built from it, and it is destroyed last, after
// the host.
struct PresetSummaryFixture {
    PresetStore store;
    PresetHost host;
    SummaryScreen* screen;

    // host.place returns the screen it was given, so the initialiser both puts it in the window
    // and keeps its typed pointer.
    explicit PresetSummaryFixture(ScreenPreset preset = ScreenPreset::summary)
        : store(preset), host(false), screen(host.place(new SummaryScreen(store.store()))) {}

    // The index of the row labelled `label` among the model's rows.
    std::size_t rowIndex(const QString& label) const {
        // Builds a fresh model from the current state. The index also fits the table's rows and
        // review buttons, since the table has one entry for each model row, headings included.
        const ScanViewModel model(store.state());
        for (std::size_t index = 0; index < model.rows.size(); ++index)
            if (!model.rows[index].isHeader && model.rows[index].label == label) return index;
        // The row count stands for "not found", one past the last valid index.
        return model.rows.size();
    }
};

TEST(PresetSummaryScreen, TheTableReadsByCategoryWithHeadingsAndOneElementPerRow) {
    PresetSummaryFixture fixture;
    fixture.host.grabAll(QStringLiteral("summary"));
    SummaryScreen& screen = *fixture.screen;
    EXPECT_EQ(screen.toolbar()->titleView()->text(), QStringLiteral("Scan Summary"));
    // The subtitle view is null when there is no subtitle, so it is checked before its text is
    // read.
    ASSERT_NE(screen.toolbar()->subtitleView(), nullptr);
    EXPECT_EQ(screen.toolbar()->subtitleView()->text(), *fixture.store.state().lastScan);

    preset::SummaryTable& table = *screen.table();
    const ScanViewModel model(fixture.store.state());
    // Must hold before anything below uses a model index on the table.
    ASSERT_EQ(table.rows().size(), model.rows.size());
    ASSERT_TRUE(model.rows.front().isHeader);
    EXPECT_EQ(model.rows.front().label, QStringLiteral("SUGGESTED AFTER REVIEW"));
    for (std::size_t index = 0; index < table.rows().size(); ++index) {
        // The cast is unchecked and relies on the table building each row, heading or category, as
        // a ChromeBox.
        auto* box = static_cast<ChromeBox*>(table.rows()[index]);
        // Every row but the first has a line along its top, so lines fall between rows and none
        // doubles the edge above the first.
        EXPECT_EQ(box->separator() == ChromeBox::Edge::top, index != 0) << "row " << index;
    }

    QAccessibleInterface* container = QAccessible::queryAccessibleInterface(&table);
    EXPECT_EQ(container->text(QAccessible::Name), QStringLiteral("Results by category"));
    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(table.header());
    // The column titles are spoken as one heading, joined with commas, not as five separate texts.
    EXPECT_EQ(header->role(), QAccessible::Heading);
    EXPECT_EQ(header->text(QAccessible::Name),
              QStringLiteral("Category, Items found, Size found, Selected, Selected size"));

    const std::size_t caches = fixture.rowIndex(QStringLiteral("Caches and logs"));
    ASSERT_LT(caches, table.rows().size());
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(table.rows()[caches]);
    // No children: a screen reader meets the row as a single element, so its name has to carry all
    // four figures.
    EXPECT_EQ(row->childCount(), 0);
    EXPECT_EQ(row->text(QAccessible::Name),
              QStringLiteral("Caches and logs: 13 items found, 7.40 GB; 12 selected, 7.08 GB"));
    // Only the selected size is drawn in medium weight.
    for (MVText* text : table.rows()[caches]->findChildren<MVText*>()) {
        // The texts are told apart by what they show. Any other text in the row, such as its
        // label, matches neither test and is passed over.
        const QString shown = text->paragraph();
        const bool medium = shown == QStringLiteral("7.08 GB");
        const bool regular = shown == QStringLiteral("13") || shown == QStringLiteral("7.40 GB") ||
                             shown == QStringLiteral("12");
        if (medium || regular) {
            EXPECT_EQ(text->font().weight(), medium ? QFont::Medium : QFont::Normal) << shown.toStdString();
        }
    }
    MVButton* review = table.reviewButtons()[caches];
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->text(), QStringLiteral("Review"));
    // The visible word is the same on each row's button, so the spoken name adds the category to
    // tell them apart.
    EXPECT_EQ(review->accessibleName(), QStringLiteral("Review Caches and logs"));
}

TEST(PresetSummaryScreen, EachButtonCallsItsStoreOperation) {
    {
        // Each click leaves the summary page, so every button gets its own store and screen.
        PresetSummaryFixture fixture;
        const std::size_t caches = fixture.rowIndex(QStringLiteral("Caches and logs"));
        fixture.screen->table()->reviewButtons()[caches]->click();
        EXPECT_EQ(fixture.store.state().route, Route::cleanup);
    }
    {
        PresetSummaryFixture fixture;
        fixture.screen->reviewFilesButton()->click();
        EXPECT_EQ(fixture.store.state().route, Route::cleanup);
    }
    PresetSummaryFixture fixture;
    fixture.screen->scanAgainButton()->click();
    // Scan Again has two effects to check: the scan's status and the move to its page.
    EXPECT_EQ(fixture.store.state().scan, ScanStatus::running);
    EXPECT_EQ(fixture.store.state().route, Route::scanning);
}

TEST(PresetSummaryScreen, ALimitedScanListsItsSkippedLocationsFirst) {
    PresetSummaryFixture fixture(ScreenPreset::overviewLimited);
    // The preset opens on another page while the summary screen is already built. Going to the
    // summary and settling brings both the store and the screen up to date for the picture.
    fixture.store.store().go(Route::summary);
    PresetHost::settle();
    fixture.host.grabAll(QStringLiteral("summary-limited"));
    SummaryScreen& screen = *fixture.screen;
    ASSERT_NE(screen.banner(), nullptr);
    EXPECT_EQ(screen.banner()->model().title, QStringLiteral("3 protected locations were skipped"));
    MVButton* access = nullptr;
    // The button is found by its text, as the banner gives no direct access to it here; the
    // pointer stays null if none matches.
    for (auto* button : screen.banner()->findChildren<MVButton*>())
        if (button->text() == QStringLiteral("Review Access")) access = button;
    ASSERT_NE(access, nullptr);
    // y() counts from the parent widget, so this comparison means something only while the banner
    // and the totals share one parent.
    EXPECT_LT(screen.banner()->y(), screen.totals()->y());

    const std::vector<QWidget*>& skipped = screen.scope()->rows(1);
    // At least three, because the group may go on with other locations. The first three must show
    // the lock, matching the count in the banner's title.
    ASSERT_GE(skipped.size(), 3U);
    for (std::size_t index = 0; index < 3; ++index) {
        auto* icon = skipped[index]->findChild<mvdesign::MVIconView*>();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->icon(), mvdesign::MVIcon::lock) << "row " << index;
    }
    access->click();
    EXPECT_EQ(fixture.store.state().route, Route::access);
}

TEST(PresetSummaryScreen, OddRowsFallBackAndAnEmptyTitleLeavesTheTitleAlone) {
    PresetSummaryFixture fixture;
    SummaryScreen& screen = *fixture.screen;
    // The nullopt takes the place of the page's subtitle, which the fixture's own state does fill.
    SummaryScreen::Model model{ScanViewModel(fixture.store.state()), std::nullopt};
    ScanSummaryRow odd;
    odd.label = QStringLiteral("Odd");
    odd.icon = QStringLiteral("no_such_icon");
    odd.foundCount = QStringLiteral("1");
    model.scan.rows = {odd};
    // The flag decides, not the text: with hasOverlap false the note stays hidden even though it
    // is not empty.
    model.scan.hasOverlap = false;
    model.scan.overlapNote = QStringLiteral("never shown");
    // Renders the altered model directly and leaves the store alone, so the route comparison below
    // still starts from the preset's state.
    screen.render(model);
    PresetHost::settle();
    fixture.host.grabAll(QStringLiteral("summary-odd"));
    EXPECT_EQ(screen.toolbar()->subtitleView(), nullptr);
    // Asks whether the note would show if the screen did, so the answer does not depend on the
    // window being visible.
    EXPECT_FALSE(screen.overlapNote()->isVisibleTo(&screen));
    ASSERT_EQ(screen.table()->rows().size(), 1U);
    auto* icon = screen.table()->rows().front()->findChild<mvdesign::MVIconView*>();
    ASSERT_NE(icon, nullptr);
    // An unknown icon name falls back to the draft icon here, where the sidebar falls back to the
    // donut.
    EXPECT_EQ(icon->icon(), mvdesign::MVIcon::draft);
    const Route before = fixture.store.state().route;
    // The row still gets a button though it names no section; the click has nowhere to lead and
    // the route must stay.
    screen.table()->reviewButtons().front()->click();
    EXPECT_EQ(fixture.store.state().route, before) << "a row without a section does nothing";

    // A heading and a category of one label stay apart.
    ScanSummaryRow heading = odd;
    // Now both rows have the label "Odd" and differ only in this flag. A table that told rows
    // apart by label alone would end up with one row, not two.
    heading.isHeader = true;
    model.scan.rows = {heading, odd};
    screen.render(model);
    PresetHost::settle();
    EXPECT_EQ(screen.table()->rows().size(), 2U);
    // A heading has a null entry in the list of buttons, which keeps buttons and rows on the same
    // indices.
    EXPECT_EQ(screen.table()->reviewButtons().front(), nullptr);
}

TEST(PresetSummaryScreen, TabReachesEveryControlWithItsRing) {
    PresetSummaryFixture fixture;
    // Checks the ring at each stop and returns the stops it visited, so what remains is to see
    // that no control was missed.
    const std::vector<QWidget*> stops = expectRingsOnEveryStop(fixture.host);
    const auto reached = [&](QWidget* widget) {
        return std::find(stops.begin(), stops.end(), widget) != stops.end();
    };
    EXPECT_TRUE(reached(fixture.screen->scanAgainButton()));
    EXPECT_TRUE(reached(fixture.screen->reviewFilesButton()));
    // Skips the null entries that stand for headings.
    for (MVButton* review : fixture.screen->table()->reviewButtons())
        if (review != nullptr) {
            EXPECT_TRUE(reached(review));
        }
}

}  // namespace
}  // namespace mvfeatures
