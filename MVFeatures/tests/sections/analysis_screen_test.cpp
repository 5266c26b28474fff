// The Disk Analysis screen rendered offscreen at its area in the shell, over
// a store whose scan state the tests drive: the controls and lines of each
// scan state, the results list and its keyboard, the skipped locations, the
// details of the selection and how the page fills the window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <variant>

#include "MVCore/foundation/FileActions.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/operations/LiveTrashModel.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVTable.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibilityId.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "MVFeatures/overview/LiveTreemapMap.h"
#include "MVFeatures/overview/LiveTreemapPanel.h"
#include "MVFeatures/overview/OverviewWidgets.h"
#include "MVFeatures/sections/AnalysisDetailPanel.h"
#include "MVFeatures/sections/AnalysisResultsList.h"
#include "MVFeatures/sections/AnalysisSkippedGroup.h"
#include "MVFeatures/sections/AnalysisViewportLayout.h"
#include "overview/treemap_support.h"
#include "sections/analysis_support.h"
#include "support/column_edges.h"

namespace mvfeatures {
namespace {

using mvdesign::MVText;
using testing::AnalysisFixture;

// A line that is not shown yields a marker text in place of an empty string, so a comparison fails
// for a hidden line as well as for a wrong text, and the failure message tells the two apart.
QString textOf(const AnalysisFixture& fixture, const char* identifier) {
    auto* text = fixture.shown<MVText>(QString::fromLatin1(identifier));
    return text != nullptr ? text->text() : QStringLiteral("<hidden>");
}

// The point is given in the widget's own coordinates. It is mapped to the window, which the image
// is a picture of, and then scaled by the image's device pixel ratio because QImage addresses
// physical pixels.
QColor pixelAt(const QImage& image, const QWidget* widget, QPoint at) {
    return image.pixelColor(widget->mapTo(widget->window(), at) * image.devicePixelRatio());
}

// Whether some pixel of `widget` in the image has `color`.
bool drawsColor(const QImage& image, const QWidget* widget, const QColor& color) {
    // One matching pixel is enough, since the antialiased edges of text blend with the background
    // and only some pixels carry the colour itself. The scan stops at the first match.
    const QPoint origin = widget->mapTo(widget->window(), QPoint(0, 0));
    for (int y = 0; y < widget->height(); ++y) {
        for (int x = 0; x < widget->width(); ++x) {
            if (mvdesign::testing::near(image.pixelColor(origin + QPoint(x, y)), color, 2)) return true;
        }
    }
    return false;
}

// A table drives one body: a case arranges the store, and the rest of its fields are what the
// screen must then show. Each case gets a fresh fixture, so no scan state is carried from one to
// the next.
TEST(LiveAnalysisScreen, EachScanStateShowsItsStatusAndControls) {
    struct Case {
        const char* name;
        std::function<void(testing::AnalysisStore&)> arrange;
        bool preparing;  // the store is told to be preparing (a fixed value)
        const char* status;
        const char* scan;
        // The first two flags are the expected enabling of Cancel and Estimate, the last two the
        // expected visibility of the treemap and the spinner. They are separate because a
        // cancelled scan can enable the estimate while showing no treemap.
        bool cancel;
        bool estimate;
        bool treemap;
        bool spinner;
    };
    const std::vector<Case> cases = {
        {"none", [](testing::AnalysisStore&) {}, false, "Choose a folder to analyze", "Scan", false, false,
         false, false},
        {"preparing", [](testing::AnalysisStore&) {}, true, "Validating selected folders…", "Scan", false,
         false, false, false},
        {"scanning", [](testing::AnalysisStore& store) { store.begin(); }, false, "Scanning…", "Restart Scan",
         true, false, false, true},
        {"scanning_preparing", [](testing::AnalysisStore& store) { store.begin(); }, true, "Scanning…",
         "Restart Scan", true, false, false, true},
        {"complete",
         [](testing::AnalysisStore& store) {
             // Completing ends the session that begin() opened, so the scan button goes back from
             // "Restart Scan" to "Scan" and Cancel is disabled, while the items make both the
             // estimate and the treemap available.
             store.begin();
             store.complete(testing::snapshotOf(3));
         },
         false, "Scan complete", "Scan", false, true, true, false},
        {"partial",
         [](testing::AnalysisStore& store) {
             store.begin();
             // The scan still ends as completed; only the snapshot's coverage differs. The case
             // shows that partial coverage changes the status line and leaves the controls and the
             // treemap as after a full scan.
             mvengine::ScanSnapshot snapshot = testing::snapshotOf(3);
             snapshot.coverage = mvengine::Coverage::Partial;
             store.complete(snapshot);
         },
         false, "Partial scan", "Scan", false, true, true, false},
        {"cancelled",
         [](testing::AnalysisStore& store) {
             // Two items arrive before the cancel, and they are enough to keep the estimate
             // enabled although no treemap is shown. The next case cancels before a snapshot
             // arrives and expects the estimate disabled.
             store.begin();
             store.snapshot(testing::snapshotOf(2));
             store.cancel();
         },
         false, "Scan cancelled", "Scan", false, true, false, false},
        {"cancelled_early",
         [](testing::AnalysisStore& store) {
             store.begin();
             store.cancel();
         },
         false, "Scan cancelled", "Scan", false, false, false, false},
        {"failed",
         [](testing::AnalysisStore& store) {
             store.begin();
             store.fail();
         },
         false, "Scan unavailable", "Scan", false, false, false, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        AnalysisFixture fixture;
        each.arrange(fixture.store);
        fixture.settle();
        // Preparing is put into a model taken from the store and rendered directly, after the
        // store's own render has settled; rendered earlier, it could be replaced by that one. The
        // status text is changed only when no scan runs, which is why "scanning_preparing" still
        // expects "Scanning…".
        if (each.preparing) {
            LiveAnalysisScreenModel model = LiveAnalysisScreenModel::of(fixture.store.store());
            model.preparing = true;
            if (!model.isScanning) model.analysis.status = QStringLiteral("Validating selected folders…");
            fixture.screen->render(model);
            fixture.settle();
        }
        EXPECT_EQ(textOf(fixture, "live.status"), QString::fromUtf8(each.status));
        EXPECT_EQ(fixture.button("live.scan")->text(), QString::fromUtf8(each.scan));
        EXPECT_EQ(fixture.button("live.cancel")->isEnabled(), each.cancel);
        EXPECT_EQ(fixture.button("live.estimate")->isEnabled(), each.estimate);
        // This holds for all nine cases, so it is a fixed expectation and not a column of the
        // table: not even a completed scan enables the button by itself.
        EXPECT_FALSE(fixture.button("live.clean")->isEnabled());
        EXPECT_EQ(fixture.shown("live.treemap") != nullptr, each.treemap);
        // The note shows while preparing, but never while a scan runs.
        EXPECT_EQ(fixture.shown("live.preparation-pending") != nullptr, each.preparing && !each.spinner);
        // The spinner is found by type, then asked whether it would be visible with the window
        // shown. isVisibleTo takes account of hidden parents between the two, so a spinner inside
        // a hidden block counts as hidden.
        auto* spinner = fixture.screen->findChild<mvdesign::MVSpinner*>();
        EXPECT_EQ(spinner->isVisibleTo(fixture.host.window.get()), each.spinner);
        EXPECT_NE(fixture.shown("live.analysis.scroll"), nullptr);
        // These four lines keep their place in every state, including before a first scan and
        // after a failed one; what changes is their text, not their presence.
        for (const char* line : {"live.allocation", "live.coverage", "live.reclaimable", "live.sample"}) {
            EXPECT_NE(fixture.shown(QString::fromLatin1(line)), nullptr) << line;
        }
        fixture.host.grab(QStringLiteral("analysis_state_") + QString::fromLatin1(each.name));
    }
}

TEST(LiveAnalysisScreen, NoScanShowsOnlyTheListHeader) {
    AnalysisFixture fixture;
    const auto grabs = fixture.host.grabAll(QStringLiteral("analysis_no_scan"));
    AnalysisResultsList* list = fixture.screen->results();
    EXPECT_EQ(list->model()->rowCount(), 0);
    // The header stays at the top; the empty list takes what is left.
    auto* header = list->findChild<mvdesign::MVTableHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->mapTo(list, QPoint(0, 0)).y(), 0);
    // The page is 875 high with 20 of padding at its bottom, so the list must end at y = 855 in
    // the page's coordinates.
    EXPECT_EQ(list->mapTo(fixture.screen->pageContent(), QPoint(0, list->height())).y(), 875 - 20);
    // The hint asks for the header's height alone. The height checked above therefore comes from
    // the page giving the list its spare room, not from the list asking for it.
    EXPECT_EQ(list->sizeHint().height(), int(mvdesign::MVSize::tableHeader));
    EXPECT_EQ(textOf(fixture, "live.coverage"), QStringLiteral("No folders have been scanned."));
    // There is one grab per appearance. Other tests rely on their order, reading the first for the
    // light colours and the third for increased contrast.
    ASSERT_EQ(grabs.size(), 3u);
}

TEST(LiveAnalysisScreen, GivenEnablingsWinOverTheStore) {
    struct Case {
        std::optional<bool> canScan;
        std::optional<bool> canChoose;
    };
    // An empty pair must follow the store. The other two pairs give each button both true and
    // false, so whatever the store answers, one of them contradicts it, and a screen that ignored
    // the given value would fail.
    for (const Case& each : std::vector<Case>{{std::nullopt, std::nullopt}, {false, true}, {true, false}}) {
        AnalysisFixture fixture(each.canScan, each.canChoose);
        const mvcore::LiveAppStore& store = fixture.store.store();
        EXPECT_EQ(fixture.button("live.scan")->isEnabled(), each.canScan.value_or(store.canStartScan()));
        EXPECT_EQ(fixture.button("live.choose")->isEnabled(),
                  each.canChoose.value_or(store.canChooseFolders()));
        EXPECT_FALSE(fixture.button("live.clean")->isEnabled());
    }
    // A value given wins whatever the store says on later renders too.
    AnalysisFixture fixture(false, true);
    // Starting a scan changes the store and makes the screen render again. The enablings given at
    // construction must survive that render and not be recomputed from the store.
    fixture.store.begin();
    fixture.settle();
    EXPECT_FALSE(fixture.button("live.scan")->isEnabled());
    EXPECT_TRUE(fixture.button("live.choose")->isEnabled());
}

TEST(LiveAnalysisScreen, TheResultsListDrawsItsHeaderAndStripedRows) {
    AnalysisFixture fixture;
    fixture.store.begin();
    mvengine::ScanSnapshot snapshot = testing::snapshotOf(3);
    // An item without a measured size is added as the fourth row. It must read "Unknown
    // allocation", not a size of zero, and must not be dropped from the list.
    snapshot.items.push_back(testing::item("unknown", "~/Library/Unmeasured", std::nullopt));
    fixture.store.complete(snapshot);
    fixture.settle();

    AnalysisResultsList* list = fixture.screen->results();
    EXPECT_EQ(list->objectName(), QStringLiteral("live.results"));
    auto* path = fixture.shown<ResultSortHeader>(QStringLiteral("sort.analysis.location"));
    auto* size = fixture.shown<ResultSortHeader>(QStringLiteral("sort.analysis.size"));
    ASSERT_NE(path, nullptr);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(path->label(), QStringLiteral("Path"));
    EXPECT_EQ(size->label(), QStringLiteral("Allocated"));
    EXPECT_EQ(size->width(), 160);

    const AnalysisResultsModel* model = list->model();
    ASSERT_EQ(model->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(model->index(row).data(mvdesign::MVAccessibilityIdRole).toString(),
                  QStringLiteral("live.result.row"));
    }
    EXPECT_EQ(model->index(0).data(Qt::DisplayRole).toString(),
              QStringLiteral("~/Documents/Project 0/archive.zip"));
    // The items of snapshotOf grow by one MiB a row: row 1 holds 2 × 1,048,576 bytes and row 2
    // holds three times that. The expected text goes through the same formatter as the row, so the
    // check does not depend on how sizes are written.
    EXPECT_EQ(model->index(1).data(AnalysisResultsModel::allocationRole).toString(),
              mvcore::MVFormat::size(mvcore::ByteSize{2 * 1'048'576}));
    EXPECT_EQ(model->index(3).data(AnalysisResultsModel::allocationRole).toString(),
              QStringLiteral("Unknown allocation"));

    const auto grabs = fixture.host.grabAll(QStringLiteral("analysis_results"));
    AnalysisResultsView* view = list->view();
    const QRect odd = view->visualRect(model->index(1));
    // The size column is 160 wide, so a point 200 in from the right edge lies about 40 to the left
    // of it, past the end of these short paths. The pixel there shows the row's background and no
    // text.
    const QPoint blank(odd.right() - 200, odd.center().y());
    EXPECT_TRUE(
        mvdesign::testing::near(pixelAt(grabs[0].image, view->viewport(), blank), QColor(249, 249, 250)));
    const QRect even = view->visualRect(model->index(2));
    EXPECT_FALSE(mvdesign::testing::near(
        pixelAt(grabs[0].image, view->viewport(), QPoint(blank.x(), even.center().y())),
        QColor(249, 249, 250)));
    // Under increased contrast the list's frame is opaque.
    auto* frame = list->findChild<mvdesign::MVListContainer*>();
    ASSERT_NE(frame, nullptr);
    // The sample is the leftmost pixel at half the frame's height, which lies on the side border
    // and well away from the corners.
    EXPECT_TRUE(mvdesign::testing::near(pixelAt(grabs[2].image, frame, QPoint(0, frame->height() / 2)),
                                        QColor(107, 107, 113), 2));
}

// The rows of the results list as the keyboard and the pointer reach them.
struct ResultsFixture : AnalysisFixture {
    // Points into the fixture's screen, which owns the view. It is set at the end of the
    // constructor, once the scan's rows have been rendered.
    AnalysisResultsView* view;

    // Leaves the screen on a completed scan of the given number of items, named i0, i1 and so on.
    // Without a session, the same rows are rendered again from a model whose session id has been
    // cleared, so there are rows to reach but no session for a selection to belong to.
    explicit ResultsFixture(int items = 3, bool withSession = true) {
        store.begin();
        store.complete(testing::snapshotOf(items));
        settle();
        if (!withSession) {
            LiveAnalysisScreenModel model = LiveAnalysisScreenModel::of(store.store());
            model.analysis.snapshotSessionID.reset();
            screen->render(model);
            settle();
        }
        view = screen->results()->view();
    }
    // Reads the selection from the store's state and not from the view's highlight, so a test sees
    // whether an input got through to the scan state.
    std::optional<QString> selected() const {
        const auto& selection = store.app->state().selection();
        return selection ? std::optional(selection->itemID) : std::nullopt;
    }
    // visualRect answers in the viewport's coordinates, so the click goes to the viewport and not
    // to the view around it. Settling afterwards lets the selection reach the store and come back
    // as a render before the test looks.
    void click(int row) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        settle();
    }
    void key(Qt::Key key) {
        QTest::keyClick(view, key);
        settle();
    }
    // Reaches a row the way assistive technology does, through the list's accessible children. A
    // missing list or row gives null, which the tests check before they rely on the actions'
    // names.
    QAccessibleActionInterface* actionsOf(int row) const {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        QAccessibleInterface* element = list != nullptr ? list->child(row) : nullptr;
        return element != nullptr ? element->actionInterface() : nullptr;
    }
};

// Sixty results scroll: the header keeps the scroll bar's room at its end,
// so the allocations end under "Allocated" in every appearance.
TEST(LiveAnalysisScreen, AScrollingListKeepsItsAllocationsUnderTheirCaption) {
    ResultsFixture fixture(60);
    ASSERT_TRUE(fixture.view->verticalScrollBar()->isVisible());
    auto* size = fixture.shown<ResultSortHeader>(QStringLiteral("sort.analysis.size"));
    ASSERT_NE(size, nullptr);
    const QRect row = fixture.view->visualRect(fixture.view->model()->index(1, 0));
    for (const testing::AppearanceGrab& grab : fixture.host.grabAll(QStringLiteral("analysis_scrolling"))) {
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        // Both edges are measured in the picture, so the test compares where the text is drawn,
        // not where the widgets say they are. A header edge below zero would mean that nothing was
        // found, hence the check before the comparison, which allows two pixels of difference.
        const testing::TrailingEdges edges =
            testing::trailingEdges(grab.image, size, fixture.view->viewport(), row);
        ASSERT_GE(edges.header, 0);
        EXPECT_NEAR(edges.row, edges.header, 2);
    }
}

TEST(LiveAnalysisScreen, ClicksSpaceAndRowActionsSelectThroughTheScanState) {
    ResultsFixture fixture;
    fixture.click(1);
    EXPECT_EQ(fixture.selected(), QStringLiteral("i1"));
    // A selection names its session as well as its item. "s1" is the session the store's begin()
    // opens when it is given no id; a later scan under another id is thereby told apart even if it
    // lists an item with the same id.
    EXPECT_EQ(fixture.store.app->state().selection()->sessionID, QStringLiteral("s1"));
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("i1"));
    // No toggle: the selected row stays selected.
    fixture.click(1);
    EXPECT_EQ(fixture.selected(), QStringLiteral("i1"));
    fixture.key(Qt::Key_Space);
    EXPECT_EQ(fixture.selected(), QStringLiteral("i1"));

    QAccessibleActionInterface* selectedRow = fixture.actionsOf(1);
    ASSERT_NE(selectedRow, nullptr);
    // A row offers one action, and its name follows the row's state: the selected row offers
    // "Deselect", the others "Select". As clicks and Space do not toggle, this action is how these
    // tests clear a selection.
    EXPECT_EQ(selectedRow->actionNames(), QStringList{QStringLiteral("Deselect")});
    ASSERT_NE(fixture.actionsOf(0), nullptr);
    EXPECT_EQ(fixture.actionsOf(0)->actionNames(), QStringList{QStringLiteral("Select")});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(fixture.view)->child(1)->text(QAccessible::Name),
              QStringLiteral("~/Documents/Project 1/archive.zip, ") +
                  mvcore::MVFormat::size(mvcore::ByteSize{2 * 1'048'576}));
    fixture.host.grabAll(QStringLiteral("analysis_selected"));
    selectedRow->doAction(QStringLiteral("Deselect"));
    fixture.settle();
    EXPECT_EQ(fixture.selected(), std::nullopt);
    // Row 2 has been neither clicked nor focused here, so this shows that the action selects the
    // row it belongs to and not the current one.
    fixture.actionsOf(2)->doAction(QStringLiteral("Select"));
    fixture.settle();
    EXPECT_EQ(fixture.selected(), QStringLiteral("i2"));
}

TEST(LiveAnalysisScreen, WithoutASessionNothingIsSelectedButArrowsStillMoveFocus) {
    ResultsFixture fixture(3, false);
    fixture.click(0);
    EXPECT_EQ(fixture.selected(), std::nullopt);
    fixture.key(Qt::Key_Space);
    EXPECT_EQ(fixture.selected(), std::nullopt);
    fixture.actionsOf(1)->doAction(QStringLiteral("Select"));
    EXPECT_EQ(fixture.selected(), std::nullopt);
    // The click on row 0 moved the focus there although it selected nothing, so one Down arrives
    // at i1. Focus and selection are kept apart: the first moves without a session, the second
    // needs one.
    fixture.key(Qt::Key_Down);
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("i1"));
    EXPECT_EQ(fixture.selected(), std::nullopt);
}

TEST(LiveAnalysisScreen, ArrowsStopAtTheEndsAndNeverScrollThePage) {
    ResultsFixture fixture(60);
    QScrollBar* page = fixture.screen->page()->verticalScrollBar();
    QScrollBar* rows = fixture.view->verticalScrollBar();
    fixture.click(0);
    ASSERT_EQ(fixture.selected(), QStringLiteral("i0"));
    // Both scroll positions are kept because an arrow key that the list leaves unhandled at its
    // end would pass on to the page around it and scroll that.
    const int pageAt = page->value();
    const int rowsAt = rows->value();
    fixture.key(Qt::Key_Up);
    EXPECT_EQ(fixture.selected(), QStringLiteral("i0"));
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("i0"));
    EXPECT_EQ(page->value(), pageAt);
    EXPECT_EQ(rows->value(), rowsAt);

    fixture.key(Qt::Key_Down);
    EXPECT_EQ(fixture.selected(), QStringLiteral("i1"));
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("i1"));

    fixture.click(fixture.view->model()->rowCount() - 1);
    // The list is brought to its end before its position is read, so a change after the next Down
    // can come only from the key. With 60 rows, the last is i59.
    fixture.view->scrollToBottom();
    fixture.settle();
    ASSERT_EQ(fixture.selected(), QStringLiteral("i59"));
    const int bottom = rows->value();
    fixture.key(Qt::Key_Down);
    EXPECT_EQ(fixture.selected(), QStringLiteral("i59"));
    EXPECT_EQ(rows->value(), bottom);
    EXPECT_EQ(page->value(), pageAt);
}

TEST(LiveAnalysisScreen, ASortHeaderReordersTheRowsAndFocusFollowsItsItem) {
    AnalysisFixture fixture;
    fixture.store.begin();
    mvengine::ScanSnapshot snapshot = testing::snapshotOf(0);
    // The sizes arrive as 2, 3 and 1 million, an order that is sorted neither way. Whichever
    // direction the first click on the header picks, the rows must move.
    snapshot.items = {testing::item("b", "~/b", 2'000'000), testing::item("c", "~/c", 3'000'000),
                      testing::item("a", "~/a", 1'000'000)};
    fixture.store.complete(snapshot);
    fixture.settle();
    AnalysisResultsView* view = fixture.screen->results()->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 0)).center());
    fixture.settle();
    ASSERT_EQ(fixture.screen->focusedRow(), QStringLiteral("b"));

    fixture.screen->results()->sizeHeader()->click();
    fixture.settle();
    std::vector<QString> ids = fixture.screen->results()->model()->ids();
    EXPECT_TRUE(ids == (std::vector<QString>{"a", "b", "c"}) || ids == (std::vector<QString>{"c", "b", "a"}))
        << ids[0].toStdString() << ids[1].toStdString() << ids[2].toStdString();
    // "b" has the middle size, so it goes from row 0 to row 1 in either direction. A focus kept by
    // row number would now be on "a" or "c"; only one that follows the item's id is still on "b".
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("b"));
    EXPECT_EQ(fixture.store.app->state().selection()->itemID, QStringLiteral("b"));
}

mvengine::ScanSnapshot skippedSnapshot() {
    mvengine::ScanSnapshot snapshot = testing::snapshotOf(3);
    // Two kinds with counts of 3 and 2 make up the skipped count of 5. The summary, "5 items were
    // skipped for 2 reasons.", therefore counts items from one and kinds from the other.
    snapshot.issues = {
        mvengine::ScanIssue{"root", mvengine::IssueKind::PermissionDenied, 3},
        mvengine::ScanIssue{"root", mvengine::IssueKind::Symlink, 2},
    };
    snapshot.skippedCount = 5;
    return snapshot;
}

TEST(LiveAnalysisScreen, TheSkippedGroupSummarisesAndStaysExpandedAcrossScans) {
    AnalysisFixture fixture;
    fixture.store.begin();
    fixture.store.complete(skippedSnapshot());
    fixture.settle();
    EXPECT_EQ(textOf(fixture, "live.skipped.summary"), QStringLiteral("5 items were skipped for 2 reasons."));
    // The group starts collapsed: its summary is shown, its lines are not until the disclosure is
    // clicked.
    EXPECT_EQ(fixture.shown("live.issue.0"), nullptr);
    fixture.screen->skippedGroup()->disclosure()->click();
    fixture.settle();
    EXPECT_TRUE(fixture.screen->skippedExpanded());
    auto* first = fixture.shown<MVText>(QStringLiteral("live.issue.0"));
    auto* second = fixture.shown<MVText>(QStringLiteral("live.issue.1"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->text(),
              QStringLiteral("3 items were not readable because permission was denied. Allow Full "
                             "Disk Access to include them."));
    EXPECT_EQ(second->text(), QStringLiteral("2 symbolic links were not followed."));
    const auto grabs = fixture.host.grabAll(QStringLiteral("analysis_skipped"));
    EXPECT_TRUE(drawsColor(grabs[0].image, first, QColor(138, 83, 0)));
    EXPECT_TRUE(drawsColor(grabs[0].image, second, QColor(138, 83, 0)));

    // A new scan: the group goes while it runs and comes back expanded.
    fixture.store.begin(QStringLiteral("s2"));
    fixture.settle();
    EXPECT_EQ(fixture.shown("live.skipped.summary"), nullptr);
    fixture.store.complete(skippedSnapshot());
    fixture.settle();
    // The disclosure has not been clicked again. A second line that is visible at once shows that
    // the expansion outlives both the hidden group and the change of session.
    EXPECT_NE(fixture.shown("live.issue.1"), nullptr);
}

TEST(LiveAnalysisScreen, TheSelectionShowsItsDetailsAndRevealsItsPathOnce) {
    ResultsFixture fixture;
    EXPECT_EQ(fixture.screen->detailPanel()->isVisibleTo(fixture.host.window.get()), false);
    fixture.click(2);
    AnalysisDetailPanel* panel = fixture.screen->detailPanel();
    ASSERT_TRUE(panel->isVisibleTo(fixture.host.window.get()));
    EXPECT_NE(fixture.shown("live.detail.path"), nullptr);
    EXPECT_EQ(textOf(fixture, "live.detail.path"), QStringLiteral("~/Documents/Project 2/archive.zip"));
    EXPECT_EQ(textOf(fixture, "live.detail.allocation"),
              mvcore::MVFormat::size(mvcore::ByteSize{3 * 1'048'576}) + QStringLiteral(" allocated"));
    EXPECT_TRUE(textOf(fixture, "live.detail.context")
                    .startsWith(QStringLiteral("Captured snapshot - completed scan")));
    // The title is looked for among all the panel's texts, so the check does not depend on where
    // in the panel it stands.
    QStringList texts;
    for (const MVText* text : panel->findChildren<MVText*>()) texts << text->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Snapshot details")));
    EXPECT_GE(panel->height(), 140);
    EXPECT_LE(panel->height(), 200);
    fixture.host.grabAll(QStringLiteral("analysis_details"));

    fixture.button("live.detail.reveal")->click();
    fixture.settle();
    // The whole list of calls is compared, so a second reveal for the same click, or another file
    // action beside it, fails the test as surely as a wrong path.
    const std::vector<mvcore::FileAction> expected = {
        mvcore::FileActionReveal{{QStringLiteral("~/Documents/Project 2/archive.zip")}}};
    EXPECT_EQ(fixture.store.files->calls(), expected);

    // Longer content scrolls inside the panel, which keeps its height.
    mvcore::LiveSnapshotDetail longer = panel->shown();
    // Sixty repeats of a 23-character sentence give 1,380 characters, far more than 200 pixels of
    // height can hold. The panel must keep to its limit and offer the rest through its scroll bar.
    longer.context = QStringLiteral("A longer context line. ").repeated(60);
    panel->render(longer);
    fixture.settle();
    EXPECT_LE(panel->height(), 200);
    EXPECT_GT(panel->verticalScrollBar()->maximum(), 0);

    // A cleared selection takes the panel away.
    fixture.actionsOf(2)->doAction(QStringLiteral("Deselect"));
    fixture.settle();
    EXPECT_FALSE(panel->isVisibleTo(fixture.host.window.get()));
}

TEST(LiveAnalysisScreen, AStoreErrorShowsInTheErrorLine) {
    AnalysisFixture fixture;
    EXPECT_EQ(fixture.shown("live.error"), nullptr);
    // The message is set on the rendered model and not on the store, so the test covers how the
    // screen shows an error, whatever led to it.
    LiveAnalysisScreenModel model = LiveAnalysisScreenModel::of(fixture.store.store());
    model.errorMessage = QStringLiteral(
        "The reclaimable estimate could not be computed. Try Estimate Reclaimable again, or scan again.");
    fixture.screen->render(model);
    fixture.settle();
    EXPECT_EQ(textOf(fixture, "live.error"), *model.errorMessage);
    fixture.host.grabAll(QStringLiteral("analysis_error"));
}

TEST(LiveAnalysisScreen, ARefusedStartLeavesThePageAsItWas) {
    // An open sheet makes the store refuse a start; the given enabling lets
    // the click through.
    AnalysisFixture fixture(true, true);
    fixture.store.begin();
    fixture.store.complete(testing::snapshotOf(2));
    // The confirmation counts as an open sheet. It is set after the scan has completed, so that
    // the page has a result which a refused start could wrongly clear.
    fixture.store.app->trash().setFlow(mvcore::LiveTrashModel::Flows::Confirm{});
    fixture.settle();
    const LiveAnalysisScreenModel before = fixture.screen->shown();
    fixture.button("live.scan")->click();
    fixture.settle();
    // The whole analysis part of the model is compared with the copy taken before the click; the
    // status and the two rows then confirm that what is on screen agrees with it.
    EXPECT_EQ(fixture.screen->shown().analysis, before.analysis);
    EXPECT_EQ(textOf(fixture, "live.status"), QStringLiteral("Scan complete"));
    EXPECT_EQ(fixture.screen->results()->model()->rowCount(), 2);
    fixture.store.app->trash().setFlow(mvcore::LiveTrashModel::Flows::None{});
}

TEST(AnalysisViewportLayout, APageThatFitsFillsTheWindowAndTheListTakesTheRest) {
    ResultsFixture fixture(3);
    QWidget* content = fixture.screen->pageContent();
    EXPECT_EQ(content->height(), 875);
    EXPECT_EQ(content->width(), 1176);
    EXPECT_EQ(fixture.screen->page()->verticalScrollBar()->maximum(), 0);
    // The list reaches down to the page's bottom padding.
    AnalysisResultsList* list = fixture.screen->results();
    EXPECT_EQ(list->mapTo(content, QPoint(0, list->height())).y(), 875 - 20);
    EXPECT_GT(list->height(), 140);
}

TEST(AnalysisViewportLayout, ALongPageGrowsAndScrollsWhileTheListKeepsItsMinimum) {
    ResultsFixture fixture(3);
    // The group is expanded first: the sixty lines added below take up room on the page only while
    // it is open.
    fixture.screen->skippedGroup()->disclosure()->click();
    LiveAnalysisScreenModel model = fixture.screen->shown();
    for (int index = 0; index < 60; ++index) {
        model.analysis.skippedGroups.push_back(mvcore::SkippedGroup{
            QStringLiteral("metadata"), 1, QStringLiteral("Metadata was unavailable for 1 item.")});
    }
    // The summary is a text of its own in the model. Rendering does not derive it from the groups,
    // so it is set by hand to agree with the sixty that were added.
    model.analysis.skippedSummaryText = QStringLiteral("60 items were skipped for 60 reasons.");
    fixture.screen->render(model);
    fixture.settle();
    QWidget* content = fixture.screen->pageContent();
    EXPECT_GT(content->height(), 875);
    EXPECT_GT(fixture.screen->page()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(fixture.screen->results()->height(), AnalysisResultsList::minimumHeightWithRows);
    // The vertical scroll bar takes some of the page's width. The content must narrow to the
    // viewport that is left and not start to scroll sideways.
    EXPECT_EQ(fixture.screen->page()->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(content->width(), fixture.screen->page()->viewport()->width());
    fixture.host.grab(QStringLiteral("analysis_long_page"));
}

// In a window too small for the page, every block takes its most compact
// height: the treemap its smallest chart, not its ideal one, and the list its
// minimum; the page is as tall as that, and scrolls.
TEST(AnalysisViewportLayout, APageThatScrollsCountsTheTreemapAtItsSmallestChart) {
    struct Window {
        QSize area;
        bool scrolls;
    };
    // The screen gets the window less 204 in width and 52 in height: 896 × 708 for the small
    // window, which must scroll, and 1236 × 908 for the large one, which must not.
    for (const auto& [area, scrolls] : {Window{{1100 - 204, 760 - 52}, true}, Window{{1440 - 204, 960 - 52}, false}}) {
        SCOPED_TRACE(area.width());
        ResultsFixture fixture(3);
        // The treemap is given a finished level of three entries, because the test needs a drawn
        // chart whose height can be measured.
        fixture.store.app->treemap().setPhase(mvcore::TreemapPhases::Ready{
            fixture.store.session(), std::nullopt, testing::levelOf({60'000'000, 30'000'000, 9'000'000})});
        fixture.host.window->resize(area);
        fixture.settle();
        QWidget* canvas = fixture.shown(QStringLiteral("live.treemap.map"));
        ASSERT_NE(canvas, nullptr);
        QScrollBar* scroll = fixture.screen->page()->verticalScrollBar();
        QWidget* content = fixture.screen->pageContent();
        ASSERT_EQ(scroll->maximum() > 0, scrolls);
        if (!scrolls) {
            // The page fits: the treemap keeps its ideal height and the list
            // takes the rest.
            EXPECT_EQ(canvas->height(), LiveTreemapCanvas::idealHeight);
            EXPECT_EQ(content->height(), fixture.screen->page()->viewport()->height());
            continue;
        }
        EXPECT_EQ(canvas->height(), LiveTreemapCanvas::minimumChartHeight);
        EXPECT_EQ(fixture.screen->results()->height(), AnalysisResultsList::minimumHeightWithRows);
        // The page is exactly as tall as its layout's minimum for this width: more would leave a
        // gap while scrolling, less would squeeze a block below its minimum.
        EXPECT_EQ(content->height(), content->layout()->totalMinimumHeightForWidth(content->width()));
        // Scrolled to its end, the page shows its last block whole.
        scroll->setValue(scroll->maximum());
        fixture.settle();
        // The furthest scroll position is the content's height less the viewport's, so at the end
        // the last pixel row of the page lies on the viewport's bottom edge.
        EXPECT_EQ(scroll->maximum(), content->height() - fixture.screen->page()->viewport()->height());
        fixture.host.grabAll(QStringLiteral("analysis_scrolled_") + QString::number(area.width() + 204));
    }
}

// Tab reads the page as it is laid out once a folder is open in the
// treemap: the crumbs, the map's tiles, then the results list, whatever was
// built anew for the folder.
TEST(LiveAnalysisScreen, AfterOpeningAFolderTabGoesThroughTheCrumbsThenTheMapThenTheResults) {
    ResultsFixture fixture(3);
    mvcore::LiveTreemapModel& treemap = fixture.store.app->treemap();
    // The phases are set by hand, first the scanned folders' level and then, after open(), the
    // level of "t0". The second replaces the tiles after the page was first laid out, which is
    // what puts the tab order to the test.
    treemap.setPhase(mvcore::TreemapPhases::Ready{fixture.store.session(), std::nullopt,
                                                  testing::levelOf({60'000'000, 30'000'000})});
    fixture.settle();
    // Into "t0", as its tile's Open does.
    treemap.open(testing::treeEntry("t0", 60'000'000));
    treemap.setPhase(mvcore::TreemapPhases::Ready{fixture.store.session(), QStringLiteral("t0"),
                                                  testing::levelOf({20'000'000, 10'000'000})});
    fixture.settle();
    auto* panel = fixture.host.window->findChild<LiveTreemapPanel*>();
    ASSERT_NE(panel, nullptr);
    const std::vector<QAbstractButton*> crumbs = panel->crumbs();
    ASSERT_EQ(crumbs.size(), 2u);
    const std::vector<TreemapCell*> tiles = panel->canvas()->map()->cells();
    ASSERT_FALSE(tiles.empty());
    QAbstractButton* up = fixture.button("live.treemap.up");
    ASSERT_TRUE(up->isEnabled());

    up->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> stops;
    // The limit of 40 steps ends the walk if Tab goes round without reaching the results; the
    // check below then reports it.
    for (int step = 0; step < 40 && QApplication::focusWidget() != fixture.view; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops.push_back(QApplication::focusWidget());
    }
    // Gives the position of a widget among the stops, or the number of stops if Tab did not visit
    // it. A position below that number therefore means that the widget was reached.
    const auto at = [&stops](const QWidget* widget) {
        return std::find(stops.begin(), stops.end(), widget) - stops.begin();
    };
    const auto results = at(fixture.view);
    ASSERT_LT(results, std::ptrdiff_t(stops.size())) << "Tab never reached the results";
    // "Scanned folders" leads back; the current crumb is disabled.
    EXPECT_EQ(at(crumbs[0]), 0);
    EXPECT_LT(at(crumbs[0]), at(tiles.front()));
    // Consecutive positions rule out a stop between two tiles as well as a wrong order: if the
    // first tile is stop 1, the second must be stop 2.
    for (std::size_t index = 1; index < tiles.size(); ++index)
        EXPECT_EQ(at(tiles[index]), at(tiles[index - 1]) + 1) << "tiles in layout order";
    EXPECT_LT(at(tiles.back()), results);
}

TEST(AnalysisViewportLayout, AnswersForItsFirstChildOnly) {
    QWidget page;
    auto* layoutOwned = new AnalysisViewportLayout(QSize(800, 500), &page);
    AnalysisViewportLayout& layout = *layoutOwned;
    // With no child to ask, the layout answers with the viewport it was given.
    EXPECT_EQ(layout.sizeHint(), QSize(800, 500));
    auto* tallOwned = new QWidget(&page);
    QWidget& tall = *tallOwned;
    tall.setMinimumHeight(900);
    auto* second = new QWidget(&page);
    // Far taller than both the viewport and the first child, so the second widget would show in
    // the heights below if it were counted.
    second->setMinimumHeight(5000);
    layout.addWidget(&tall);
    layout.addWidget(second);
    page.resize(800, 500);
    page.show();
    QCoreApplication::processEvents();
    // The answer is the larger of the viewport's height and the child's minimum: 900 against 500
    // here, and 1000 once the viewport below is taller than the child.
    EXPECT_EQ(layout.heightForWidth(800), 900);
    EXPECT_EQ(layout.sizeHint(), QSize(800, 900));
    layout.setViewport(QSize(800, 1000));
    EXPECT_EQ(layout.heightForWidth(800), 1000);
    // Taken after the page has been shown and laid out, so the comparison at the end sees only
    // what setGeometry does: the first child fills the rectangle and the second stays where it
    // was.
    const QRect untouched = second->geometry();
    layout.setGeometry(QRect(0, 0, 800, 1000));
    EXPECT_EQ(tall.geometry(), QRect(0, 0, 800, 1000));
    EXPECT_EQ(second->geometry(), untouched);
}

}  // namespace
}  // namespace mvfeatures
