// The preset overview over a real preset store: what each overview preset
// shows, where each control leads, the sections table's totals row and
// footer, and the keyboard's way through the page.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <tuple>

#include "MVCore/preset_view_models/OverviewViewModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/onboarding/OnboardingChrome.h"
#include "MVFeatures/overview/LiveOverviewSections.h"
#include "MVFeatures/overview/OverviewEmptyCard.h"
#include "MVFeatures/overview/OverviewGridRow.h"
#include "MVFeatures/overview/OverviewSectionRow.h"
#include "MVFeatures/preset/OverviewScreen.h"
#include "preset_focus_support.h"
#include "preset_screens_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::Route;
using mvcore::preset::ScanStatus;
using mvcore::preset::ScreenPreset;
using mvdesign::MVButton;
using preset::OverviewScreen;

// Places an OverviewScreen over a store loaded with a chosen preset and checks both directions:
// what the screen shows for a state, and what route or scan its controls set in the store. The
// fixture holds the store, the host window and the screen, and each test reaches widgets through
// the screen's accessors. Some expected values come from an OverviewViewModel built on the same
// state, so they follow the preset's data. Routes and scan status are read from the store straight
// after a click; where the screen itself must follow a change, the test settles the event loop
// before looking.
struct PresetOverviewFixture {
    // Declaration order matters: the screen's initializer uses both the store and the host, and
    // the store must outlive the widgets that refer to it.
    PresetStore store;
    PresetHost host;
    OverviewScreen* screen;

    explicit PresetOverviewFixture(ScreenPreset preset, bool compact = false)
        : store(preset), host(compact), screen(host.place(new OverviewScreen(store.store()))) {}

    // Keeps the order in which the table lists its rows, which the focus test relies on.
    std::vector<Route> rowRoutes() const {
        std::vector<Route> routes;
        for (OverviewSectionRow* row : screen->table()->rows()) routes.push_back(row->row().route);
        return routes;
    }
    // Gives null both when there is no banner and when no button in it carries the label. The
    // search covers nested children and compares the visible text, so a changed label counts as a
    // missing button.
    MVButton* bannerButton(const QString& label) const {
        if (screen->banner() == nullptr) return nullptr;
        for (auto* button : screen->banner()->findChildren<MVButton*>())
            if (button->text() == label) return button;
        return nullptr;
    }
};

TEST(PresetOverviewScreen, FirstVisitOffersOnlyTheScanAndATableWithoutTotals) {
    PresetOverviewFixture fixture(ScreenPreset::overviewFirst);
    fixture.host.grabAll(QStringLiteral("overview-first"));
    OverviewScreen& screen = *fixture.screen;

    EXPECT_EQ(screen.toolbar()->titleView()->text(), QStringLiteral("Overview"));
    // isVisibleTo asks whether the button would show if the screen did, so the answer does not
    // depend on the state of the window around it.
    EXPECT_FALSE(screen.summaryButton()->isVisibleTo(&screen));
    EXPECT_TRUE(screen.scanButton()->isVisibleTo(&screen));
    EXPECT_EQ(screen.scanButton()->text(), QStringLiteral("Scan Disk"));

    OverviewEmptyCard* card = screen.emptyCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->titleView()->text(), QStringLiteral("No scan yet"));
    EXPECT_EQ(
        card->messageView()->text(),
        QStringLiteral("A scan reads file sizes and dates in the folders you allowed. Nothing is changed or "
                       "removed during a scan."));
    auto* cardScan = fixture.host.shown<MVButton>(QStringLiteral("overview.empty.scan"));
    ASSERT_NE(cardScan, nullptr);
    EXPECT_EQ(cardScan->text(), QStringLiteral("Scan Disk"));

    EXPECT_TRUE(screen.table()->header()->isVisibleTo(&screen));
    EXPECT_EQ(screen.table()->rows().size(),
              mvcore::preset::OverviewViewModel(fixture.store.state()).modules.size());
    // Without this the size comparison above would also pass with zero rows and zero modules.
    EXPECT_FALSE(screen.table()->rows().empty());
    // The totals row is absent altogether and reads as null, whereas the footer exists and is
    // merely hidden.
    EXPECT_EQ(screen.table()->totalsRow(), nullptr);
    EXPECT_FALSE(screen.footer()->isVisibleTo(&screen));
    EXPECT_EQ(screen.banner(), nullptr);
    // The preset screens carry no identifiers beyond the card's button.
    EXPECT_TRUE(screen.table()->rows().front()->objectName().isEmpty());
}

TEST(PresetOverviewScreen, AfterAScanTheSummaryTotalsAndFooterAppearAndEachLeadsOn) {
    PresetOverviewFixture fixture(ScreenPreset::overviewDone);
    fixture.host.grabAll(QStringLiteral("overview-done"));
    OverviewScreen& screen = *fixture.screen;

    ASSERT_TRUE(screen.summaryButton()->isVisibleTo(&screen));
    EXPECT_EQ(screen.scanButton()->text(), QStringLiteral("Scan Again"));
    // Both positions are mapped to the screen, so they can be compared even if the buttons have
    // different parents.
    EXPECT_LT(screen.summaryButton()->mapTo(&screen, QPoint()).x(),
              screen.scanButton()->mapTo(&screen, QPoint()).x());
    EXPECT_EQ(screen.emptyCard(), nullptr);
    EXPECT_EQ(screen.heading()->titleView()->text(), QStringLiteral("Found in last scan"));
    EXPECT_EQ(screen.heading()->metaView()->text(),
              QStringLiteral("Last scan: Today at 14:05 · 1,284,392 files checked"));

    QWidget* totals = screen.table()->totalsRow();
    ASSERT_NE(totals, nullptr);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(totals);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->childCount(), 0) << "the totals row is one element";
    const mvcore::preset::OverviewViewModel model(fixture.store.state());
    // With no children to read, the row's name has to carry everything: the label, the overlap
    // note, the size found and the size selected, joined in that order.
    EXPECT_EQ(element->text(QAccessible::Name),
              QStringList({QStringLiteral("Total, each file counted once"), model.overlapNote,
                           model.totalFound, model.totalSelected})
                  .join(QStringLiteral(", ")));

    ASSERT_TRUE(screen.footer()->isVisibleTo(&screen));
    EXPECT_EQ(
        screen.footerText()->text(),
        QStringLiteral("Sizes are estimates. Space is freed only after items leave the Trash. Preselected: "
                       "balanced."));

    // The three controls are used in turn on one screen. Each click sets another route in the
    // store, so every check sees the effect of the click just before it.
    screen.settingsButton()->click();
    EXPECT_EQ(fixture.store.state().route, Route::settings);
    screen.summaryButton()->click();
    EXPECT_EQ(fixture.store.state().route, Route::summary);
    // at() throws when there are fewer than two rows instead of reading past the end.
    OverviewSectionRow* row = screen.table()->rows().at(1);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
    EXPECT_EQ(fixture.store.state().route, row->row().route);
}

TEST(PresetOverviewScreen, AfterACancelBothScanButtonsStartOneScanEach) {
    for (const bool fromCard : {false, true}) {
        SCOPED_TRACE(fromCard ? "the card's button" : "the toolbar's button");
        // Each pass needs a fresh store, because the click leaves it with a running scan and no
        // longer in the cancelled state.
        PresetOverviewFixture fixture(ScreenPreset::overviewCancelled);
        OverviewScreen& screen = *fixture.screen;
        if (!fromCard) fixture.host.grabAll(QStringLiteral("overview-cancelled"));
        ASSERT_NE(screen.banner(), nullptr);
        EXPECT_EQ(screen.banner()->model().title, QStringLiteral("Scan cancelled"));
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(screen.banner())->state().animated);
        ASSERT_NE(fixture.bannerButton(QStringLiteral("Scan Again")), nullptr);
        ASSERT_NE(screen.emptyCard(), nullptr);
        EXPECT_EQ(screen.emptyCard()->titleView()->text(), QStringLiteral("No results yet"));
        EXPECT_EQ(screen.table()->totalsRow(), nullptr);

        int changes = 0;
        // Connected after the set-up, so the count covers the click alone. A button wired to the
        // store twice, or one click causing two separate updates, would give 2.
        QObject::connect(&fixture.store.store(), &mvcore::preset::AppStore::changed, [&] { ++changes; });
        (fromCard ? screen.emptyCard()->scanButton() : screen.scanButton())->click();
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(fixture.store.state().scan, ScanStatus::running);
        EXPECT_EQ(fixture.store.state().route, Route::scanning);
    }
    // The banner's button is the third way to start a scan. A failed assertion in the loop ends
    // the whole test, so this is reached after that button has been found in both passes.
    PresetOverviewFixture fixture(ScreenPreset::overviewCancelled);
    fixture.bannerButton(QStringLiteral("Scan Again"))->click();
    EXPECT_EQ(fixture.store.state().scan, ScanStatus::running);
}

TEST(PresetOverviewScreen, FocusedSectionsComeFirstUnderTheirNote) {
    PresetOverviewFixture fixture(ScreenPreset::overviewFocused);
    fixture.host.grabAll(QStringLiteral("overview-focused"));
    OverviewScreen& screen = *fixture.screen;
    ASSERT_TRUE(screen.focusNote()->isVisibleTo(&screen));
    EXPECT_EQ(screen.focusNote()->text(),
              QStringLiteral("Sections you chose during setup are shown first. Change them in Settings."));
    const std::vector<Route> routes = fixture.rowRoutes();
    // Guards the range below, which reads three entries. Just those three have a fixed order; the
    // sections after them may come in any.
    ASSERT_GE(routes.size(), 3U);
    EXPECT_EQ(std::vector<Route>(routes.begin(), routes.begin() + 3),
              (std::vector<Route>{Route::large, Route::dups, Route::dev}));
    const auto rows = screen.table()->rows();
    // The first-row mark must follow the position after reordering: true at index 0 and false from
    // index 1 on.
    for (std::size_t index = 0; index < rows.size(); ++index) EXPECT_EQ(rows[index]->isFirst(), index == 0);

    // Without goals the note leaves no line.
    PresetOverviewFixture plain(ScreenPreset::overviewDone);
    EXPECT_FALSE(plain.screen->focusNote()->isVisibleTo(plain.screen));
}

TEST(PresetOverviewScreen, FollowsTheStoreInPlaceAndKeepsTheTableFrameWithoutRows) {
    PresetOverviewFixture fixture(ScreenPreset::overviewFirst);
    OverviewScreen& screen = *fixture.screen;
    // Kept to compare after the scan: the same pointer shows that the screen updated its button
    // and did not build a new one.
    MVButton* scan = screen.scanButton();
    // A scan runs to its end on the manual clock; the screen, kept, turns
    // into the scanned overview.
    fixture.store.store().startScan();
    fixture.store.advance(30, 0.1);
    // A scan started from the buttons leads to the scanning route, so the test goes back to the
    // overview before it looks at the screen.
    fixture.store.store().go(Route::overview);
    PresetHost::settle();
    // Fatal on purpose: if the clock had not carried the scan to its end, the checks below would
    // describe an unfinished one.
    ASSERT_EQ(fixture.store.state().scan, ScanStatus::done);
    EXPECT_EQ(screen.scanButton(), scan);
    EXPECT_EQ(screen.emptyCard(), nullptr);
    EXPECT_NE(screen.table()->totalsRow(), nullptr);
    EXPECT_TRUE(screen.footer()->isVisibleTo(&screen));

    // A value with no sections keeps the header and the totals row.
    mvcore::preset::OverviewViewModel model(fixture.store.state());
    // The list is cleared in a local copy and rendered directly, so the store keeps its sections.
    // That separates how the table handles an empty list from what a preset can produce.
    model.modules.clear();
    screen.render(model);
    PresetHost::settle();
    EXPECT_TRUE(screen.table()->rows().empty());
    EXPECT_TRUE(screen.table()->header()->isVisibleTo(&screen));
    EXPECT_NE(screen.table()->totalsRow(), nullptr);
}

// The page scrolls only when its content is taller than the page at the
// page's width: a banner's wrapping text measured narrower must not add a
// scroll bar with nothing below.
TEST(PresetOverviewScreen, ThePageScrollsOnlyWhenItsContentIsTaller) {
    // Each tuple holds the preset, whether the window is compact, and whether a scroll bar is
    // expected: none for the two regular cases, one for the compact one.
    for (const auto& [preset, compact, scrolls] : {std::tuple{ScreenPreset::overviewCancelled, false, false},
                                                   std::tuple{ScreenPreset::overviewStale, false, false},
                                                   std::tuple{ScreenPreset::overviewDone, true, true}}) {
        SCOPED_TRACE(QString(mvcore::rawValue(preset)).toStdString() + (compact ? " compact" : ""));
        PresetOverviewFixture fixture(preset, compact);
        auto* page = qobject_cast<QScrollArea*>(fixture.screen->page());
        ASSERT_NE(page, nullptr);
        // isVisible also needs the window to be shown, unlike isVisibleTo, so this reports a bar
        // that is really on screen.
        EXPECT_EQ(page->verticalScrollBar()->isVisible(), scrolls);
    }
}

TEST(PresetOverviewScreen, TabReachesEveryControlWithItsRing) {
    PresetOverviewFixture fixture(ScreenPreset::overviewCancelled);
    const std::vector<QWidget*> stops = expectRingsOnEveryStop(fixture.host);
    // Compares widget pointers. A banner button that was not found is null, matches no stop and so
    // fails the check.
    const auto reached = [&](QWidget* widget) {
        return std::find(stops.begin(), stops.end(), widget) != stops.end();
    };
    EXPECT_TRUE(reached(fixture.screen->scanButton()));
    EXPECT_TRUE(reached(fixture.bannerButton(QStringLiteral("Scan Again"))));
    EXPECT_TRUE(reached(fixture.screen->emptyCard()->scanButton()));
    for (OverviewSectionRow* row : fixture.screen->table()->rows()) EXPECT_TRUE(reached(row));

    // After a scan, in the compact window: the footer's link comes after
    // the rows above it, the page scrolls to it, and it shows its ring.
    PresetOverviewFixture done(ScreenPreset::overviewDone, true);
    done.host.grabAll(QStringLiteral("overview-done-compact"));
    QWidget* link = done.screen->settingsButton();
    auto* page = qobject_cast<QScrollArea*>(done.screen->page());
    ASSERT_NE(page, nullptr);
    bool linkInView = false;
    // The first fixture is still alive here and its walk may have left the focus on one of its
    // widgets, so the focus is cleared before the second window is walked.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    const std::vector<QWidget*> doneStops =
        walkTabChain(*done.host.window, PresetHost::settle, [&](QWidget* stop) {
            if (stop != link) return;
            // Measured while the walk stands on the link, because later stops may scroll the page
            // away again. The whole link must fit: in a viewport 400 high, a link 20 high at 390
            // would not count.
            const QRect inViewport(link->mapTo(page->viewport(), QPoint()), link->size());
            linkInView = page->viewport()->rect().contains(inViewport);
        });
    const auto at = [&](QWidget* widget) {
        // A widget that was not reached gets the number of stops as its position, for instance 12
        // of 12. The assertion below therefore proves the link was reached, and every widget
        // placed before it was reached as well.
        return std::find(doneStops.begin(), doneStops.end(), widget) - doneStops.begin();
    };
    ASSERT_LT(at(link), std::ssize(doneStops));
    EXPECT_LT(at(done.screen->summaryButton()), at(link));
    for (OverviewSectionRow* row : done.screen->table()->rows()) EXPECT_LT(at(row), at(link));
    EXPECT_TRUE(linkInView) << "the page did not scroll to the link";
    expectRingsOnEveryStop(done.host);
}

}  // namespace
}  // namespace mvfeatures
