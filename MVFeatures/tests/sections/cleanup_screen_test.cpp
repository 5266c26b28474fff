// The Cleanup screen rendered offscreen at its area in the shell (1208 ×
// 907), over stores in fixed states: which block each phase shows, the
// table's captions, rows and looks, the keys and clicks that toggle a row,
// the selection bar and the review, and the actions of banners and state
// blocks.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/operations/JournalNotice.h"
#include "MVCore/operations/LiveTrashModel.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVTable.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibilityId.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBanner.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/overview/LiveScanScopeView.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/LiveSectionStateView.h"
#include "MVFeatures/overview/RestoredSectionView.h"
#include "MVFeatures/sections/LiveCleanupScreen.h"
#include "MVFeatures/sections/LiveCleanupScreenTable.h"
#include "MVFeatures/sections/SectionActionDispatch.h"
#include "store/ReviewsTestSupport.h"
#include "support/appearances.h"
#include "support/column_edges.h"
#include "support/grab.h"

namespace mvfeatures {
namespace {

using mvcore::LiveCleanupModel;
using mvcore::ViewAction;
using mvcore::testing::reviews::ReviewsRig;
using mvdesign::testing::near;

// Checks the Cleanup screen against stores put directly into chosen states, with scripted engines
// behind them. The common path is CleanupFixture: its constructor completes a scan, list() or
// listThree() supplies candidates, show() places a screen in a CleanupHost window, and clicks,
// keys or store calls then change something. The screen follows the store through the event loop,
// so settle() normally runs before a result is read. Tests that build a store of their own take
// the screen down before that store, because the screen is built on a reference to it. Results are
// read from widgets, accessible elements, the store's selection and grabbed images.
inline constexpr QSize cleanupArea{1208, 907};

// An access provider without access that counts the openings of the
// settings.
class CountingAccess final : public mvcore::AccessProvider {
public:
    int opened = 0;
    bool hasFullDiskAccess() const override { return false; }
    // The callback is dropped and no cancellable is returned, so an opening starts nothing that
    // could outlast the test; the count is its only trace.
    std::shared_ptr<mvcore::MVCancellable> openFullDiskAccessSettings(std::function<void()>) override {
        ++opened;
        return nullptr;
    }
};

// One turn can post work for the next, hence several rounds. Widgets given to deleteLater go only
// when their DeferredDelete event is delivered, which Qt does not do when events are merely
// processed outside a running event loop. Sending it here makes replaced blocks really disappear,
// so that findChild no longer finds them.
void settle() {
    for (int turn = 0; turn < 6; ++turn) {
        mvcore::testing::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A window of the screen's area holding one screen.
struct CleanupHost {
    std::unique_ptr<ChromeBox> window = std::make_unique<ChromeBox>();
    // The window owns the layout as its parent. The member must stay declared after the window,
    // because members are initialised in that order and the layout is built from window.get().
    QVBoxLayout* layout;

    CleanupHost() : layout(new QVBoxLayout(window.get())) {
        window->setFill(mvdesign::MVColorToken::surface);
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(cleanupArea);
    }
    // Takes a screen without a parent; addWidget puts it under the window, which then deletes it.
    // The window is shown and made active before settling, because keyboard focus inside it
    // depends on that.
    LiveCleanupScreen* place(LiveCleanupScreen* screen) {
        layout->addWidget(screen);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
        return screen;
    }
    // Returns one image per appearance, in a fixed order that callers index: the row test reads 0
    // as the light one and 2 as the one with increased contrast.
    auto grabAll(const QString& name) { return testing::grabAppearances(*window, name); }
};

mvengine::CleanupCandidate candidate(const std::string& id, const std::string& path, std::uint64_t bytes,
                                     bool review = false) {
    // The rule id is the same for every candidate, so every row gets the category "App caches".
    // The row's name is the last part of the path: "/home/someone/.cache/x" is listed as "x".
    return mvengine::CleanupCandidate{.itemId = id,
                                      .ruleId = "caches.user",
                                      .displayPath = path,
                                      .allocatedBytes = bytes,
                                      .review = review};
}

// The screen over the reviews' store, after a second scan "s2" completed.
struct CleanupFixture {
    ReviewsRig rig;
    // Declared after the rig so that it is destroyed first: the window and its screen must go
    // while the store they refer to still exists.
    CleanupHost host;
    // Owned by the host's window, and null until show() is called; the helpers that read the table
    // or its rows need show() first.
    LiveCleanupScreen* screen = nullptr;

    // Completing the scan here means that every test body starts with a session id, which list()
    // needs.
    explicit CleanupFixture(mvengine::Coverage coverage = mvengine::Coverage::Complete) { scan(coverage); }

    mvcore::LiveAppStore& store() { return *rig.app; }
    LiveCleanupModel& cleanup() { return rig.app->cleanup(); }
    // list() puts this id both on the candidates and on the phase, so that the listing belongs to
    // the scan that has just completed.
    QString session() const { return rig.app->state().sessionID().value_or(QString()); }

    // A scan "s2" completed with this coverage.
    void scan(mvengine::Coverage coverage) {
        // No engine takes part: begin opens the session and the terminal message closes it. The
        // snapshot has to carry the same id as the session that was begun.
        store().state().begin(QStringLiteral("s2"));
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = "s2";
        snapshot.coverage = coverage;
        store().state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
    }
    // An empty list has two meanings, told apart by `notOffered`: at 0 there was nothing to clean,
    // above 0 candidates were found but withheld.
    void list(std::vector<mvengine::CleanupCandidate> items, std::uint32_t notOffered = 0) {
        mvengine::CleanupCandidates candidates;
        candidates.sessionId = session().toStdString();
        candidates.items = std::move(items);
        candidates.notOffered = notOffered;
        cleanup().setListingPhase(LiveCleanupModel::Flows::Ready{session(), candidates});
    }
    // The clock moves on by `days`; the screen looks again.
    void age(int days) {
        // Moving the clock sends no signal, so the screen would keep its old look; the request to
        // the binding is what makes it read the store again.
        rig.now += std::chrono::hours(24 * days);
        screen->binding()->request();
        settle();
    }
    // Three candidates; the second needs review.
    void listThree() {
        // The order given here is the order of the rows, which the tests use as indices: 0 is "a",
        // 1 is "x" and 2 is "c".
        list({candidate("a", "/home/someone/.cache/typescript", 40'000),
              candidate("x", "/home/someone/.cache/x", 1'000, true),
              candidate("c", "/home/someone/.cache/node-gyp", 60'000)});
    }
    // The screen is made only now, so whatever a test arranged before this call is already part of
    // the first render.
    LiveCleanupScreen* show() {
        screen = host.place(new LiveCleanupScreen(store(), nullptr));
        return screen;
    }

    template <class W = QWidget>
    W* shown(const QString& identifier) const {
        // A hidden widget counts as absent here, just like one that was never made. Tests that
        // must know a block was destroyed call findChild themselves.
        W* widget = host.window->findChild<W*>(identifier);
        return widget != nullptr && widget->isVisibleTo(host.window.get()) ? widget : nullptr;
    }
    CleanupRowsView* rows() const { return screen->table()->view(); }
    // The rectangle is in the viewport's coordinates and changes with the window's width and the
    // scrolling, so it is asked for anew at each use and never kept.
    QRect rowRect(int row) const { return rows()->visualRect(rows()->rowsModel()->index(row)); }
    void clickCheckbox(int row) {
        QTest::mouseClick(rows()->viewport(), Qt::LeftButton, {},
                          CleanupColumns::of(rowRect(row)).checkboxCell.center());
        settle();
    }
    // The counterpart of clickCheckbox: the same row, but a point outside the box, which should
    // move the focus and leave the selection alone.
    void clickName(int row) {
        QTest::mouseClick(rows()->viewport(), Qt::LeftButton, {},
                          CleanupColumns::of(rowRect(row)).nameCell.center());
        settle();
    }
    // Gives null when the list has no accessible interface. The accessibility framework owns what
    // is returned, so callers must not delete it.
    QAccessibleInterface* element(int row) const {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows());
        return list != nullptr ? list->child(row) : nullptr;
    }
    // Returns a copy in sorted order, so comparisons do not depend on the order in which rows were
    // ticked.
    std::set<std::string> selection() { return cleanup().selection(); }
};

QColor pixelAt(const QImage& image, const QWidget* widget, QPoint at) {
    // The image covers the whole window in device pixels, so the point is first moved to window
    // coordinates and then scaled: at a ratio of 2, the window's point (10, 5) is read at pixel
    // (20, 10).
    return image.pixelColor(widget->mapTo(widget->window(), at) * image.devicePixelRatio());
}

QString cardTitle(const LiveCleanupScreen* screen) {
    // Both pointers can be null, for example while the results show. The placeholder lets the
    // phase table compare titles without treating that case apart.
    if (screen->stateView() == nullptr || screen->stateView()->card() == nullptr)
        return QStringLiteral("<none>");
    return screen->stateView()->card()->titleView()->text();
}

// --- phases ---

TEST(LiveCleanupScreen, BeforeAnyScanTheScopeStandsOverTheScanState) {
    mvcore::testing::FinishingEngineCalls calls;
    auto engine = std::make_shared<mvcore::testing::ScriptedEngine>();
    auto app = std::make_unique<mvcore::LiveAppStore>(
        engine,
        mvcore::testing::quietOptions(nullptr, std::make_shared<mvcore::testing::ScriptedActivity>()));
    {
        // The inner scope ends the window, and with it the screen, before app.reset() destroys the
        // store the screen was given.
        CleanupHost host;
        auto* screen = host.place(new LiveCleanupScreen(*app, nullptr));
        EXPECT_EQ(screen->objectName(), QStringLiteral("live.cleanup"));
        EXPECT_EQ(screen->block(), LiveCleanupScreen::Block::state);
        EXPECT_NE(host.window->findChild<QWidget*>(QStringLiteral("live.cleanup.scope")), nullptr);
        auto* state = host.window->findChild<LiveSectionStateView*>(QStringLiteral("live.cleanup.state"));
        ASSERT_NE(state, nullptr);
        // The scope block lies above the state.
        EXPECT_LT(screen->scopeView()->mapTo(screen, QPoint(0, 0)).y(),
                  state->mapTo(screen, QPoint(0, 0)).y());
        EXPECT_EQ(cardTitle(screen), QStringLiteral("Scan to find what can be cleaned"));
        ASSERT_NE(state->card()->button(), nullptr);
        EXPECT_EQ(state->card()->button()->text(), QStringLiteral("Scan Disk"));
        EXPECT_EQ(screen->banner(), nullptr);
        host.grabAll(QStringLiteral("cleanup_not_scanned"));
    }
    app.reset();
    settle();
}

TEST(LiveCleanupScreen, ChosenFoldersAskForAScanOfThem) {
    mvcore::testing::StoreWithSettings fixture;
    const QString folder = fixture.folders.folder(QStringLiteral("chosen"));
    fixture.rememberRoots({folder});
    // The folder is remembered, its location checked, and the store told to take up the
    // preferences, in that order. The assertion stops the test if the store still means the
    // startup disk, since the button's text would then prove nothing.
    fixture.checkLocations();
    fixture.app->refreshPreferencesSelection();
    settle();
    ASSERT_FALSE(fixture.app->isStartupDisk());
    CleanupHost host;
    auto* screen = host.place(new LiveCleanupScreen(*fixture.app, nullptr));
    ASSERT_NE(screen->stateView()->card(), nullptr);
    ASSERT_NE(screen->stateView()->card()->button(), nullptr);
    EXPECT_EQ(screen->stateView()->card()->button()->text(), QStringLiteral("Scan Selected Folders"));
}

TEST(LiveCleanupScreen, EachPhaseOfACompletedScanShowsItsBlockAndTheBannerOnlyWithAListing) {
    struct Case {
        const char* name;
        // Runs before the screen is made, so each case checks a first render and not a change from
        // one phase to another.
        std::function<void(CleanupFixture&)> arrange;
        LiveCleanupScreen::Block block;
        const char* title;  // of the state card
        // These two are compared only for cases that show the state block; its card has a spinner
        // or a button, never both in these cases.
        bool busy;
        bool button;
    };
    // "finding" arranges nothing, because a completed scan without a listing phase is one whose
    // candidates are still being looked for. "empty" and "withheld" both list no rows and differ
    // only in the count of 3 not offered.
    const std::vector<Case> cases = {
        {"finding", [](CleanupFixture&) {}, LiveCleanupScreen::Block::state, "Looking for things to clean",
         true, false},
        {"failed",
         [](CleanupFixture& fixture) {
             fixture.cleanup().setListingPhase(LiveCleanupModel::Flows::ListingFailed{fixture.session()});
         },
         LiveCleanupScreen::Block::state, "Cleanup could not be listed", false, true},
        {"empty", [](CleanupFixture& fixture) { fixture.list({}); }, LiveCleanupScreen::Block::state,
         "Nothing to clean here", false, true},
        {"withheld", [](CleanupFixture& fixture) { fixture.list({}, 3); }, LiveCleanupScreen::Block::state,
         "Nothing could be offered", false, true},
        {"results", [](CleanupFixture& fixture) { fixture.listThree(); }, LiveCleanupScreen::Block::results,
         "<none>", false, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // A partial scan: the banner says so wherever a listing shows.
        CleanupFixture fixture(mvengine::Coverage::Partial);
        each.arrange(fixture);
        fixture.show();
        EXPECT_EQ(fixture.screen->block(), each.block);
        EXPECT_EQ(cardTitle(fixture.screen), QString::fromUtf8(each.title));
        if (each.block == LiveCleanupScreen::Block::state) {
            SectionStateView* card = fixture.screen->stateView()->card();
            EXPECT_EQ(card->spinner() != nullptr, each.busy);
            EXPECT_EQ(card->button() != nullptr, each.button);
            EXPECT_NE(fixture.shown(QStringLiteral("live.cleanup.scope")), nullptr);
            EXPECT_EQ(fixture.shown(QStringLiteral("live.cleanup.results")), nullptr);
        } else {
            // The two blocks exclude each other: each branch also checks that the other block is
            // not visible.
            EXPECT_EQ(fixture.shown(QStringLiteral("live.cleanup.state")), nullptr);
            EXPECT_NE(fixture.shown(QStringLiteral("live.cleanup.results")), nullptr);
            EXPECT_NE(fixture.shown(QStringLiteral("live.cleanup.bottombar")), nullptr);
        }
        // QByteArray compares the characters; comparing the `const char*` values directly would
        // compare addresses. "empty" and "withheld" count as listings although they have no rows,
        // so the banner is expected for them too.
        const bool listing = QByteArray(each.name) != "finding" && QByteArray(each.name) != "failed";
        auto* banner = fixture.shown<SectionBanner>(QStringLiteral("live.cleanup.banner"));
        EXPECT_EQ(banner != nullptr, listing);
        if (banner != nullptr) {
            EXPECT_EQ(banner->model().title, QStringLiteral("This scan was partial"));
        }
        fixture.host.grabAll(QStringLiteral("cleanup_phase_") + QString::fromLatin1(each.name));
    }
}

mvengine::LastScanRecord recordWithCleanup() {
    mvengine::LastScanRecord record;
    // This is 10,000 seconds, a little under three hours, before the clock of the test that uses
    // the record, which stands at 1,700,000,000.
    record.completedAtSecs = 1'699'990'000;
    mvengine::LastScanCleanup cleanup;
    cleanup.rows = {{.ruleId = "caches.user",
                     .displayPath = "/home/someone/.cache/pip",
                     .allocatedBytes = 4'096,
                     .review = false}};
    // The totals are kept apart from the rows and must agree with them: one row of 4,096 bytes.
    cleanup.totalCount = 1;
    cleanup.totalBytes = 4'096;
    record.cleanup = cleanup;
    return record;
}

TEST(LiveCleanupScreen, ARestoredScanShowsUntilAScanOfThisRunStarts) {
    mvcore::testing::FinishingEngineCalls calls;
    auto engine = std::make_shared<mvcore::testing::ScriptedEngine>();
    engine->capabilitiesAnswer.trash = true;
    // A default result holds a value, here an empty list of roots, so the start of the scan
    // succeeds.
    engine->beginStartupSessionAnswer = [](const std::string&, const std::vector<std::string>&) {
        return mvengine::EngineResult<std::vector<mvengine::RootHandle>>{};
    };
    // Every poll answers Busy, so the scan neither ends nor fails and the test can look at the
    // screen while it runs.
    engine->pollScanAnswer = [](const std::string&) -> mvengine::EngineResult<mvengine::ScanBatch> {
        return std::unexpected(mvengine::EngineError::Busy);
    };
    mvcore::LiveAppStore::Options options =
        mvcore::testing::quietOptions(nullptr, std::make_shared<mvcore::testing::ScriptedActivity>());
    options.lastScanStore = std::make_shared<mvcore::MockLastScanStore>(recordWithCleanup());
    options.clock = [] { return mvcore::Date(std::chrono::seconds(1'700'000'000)); };
    auto app = std::make_unique<mvcore::LiveAppStore>(engine, std::move(options));
    // The restoring must have finished before the screen is made, or the first block would be the
    // one for a disk never scanned.
    mvcore::testing::finish(app->restoreLastScan());
    ASSERT_TRUE(app->restoredPresentation().has_value());
    {
        CleanupHost host;
        auto* screen = host.place(new LiveCleanupScreen(*app, nullptr));
        EXPECT_EQ(screen->block(), LiveCleanupScreen::Block::restored);
        EXPECT_NE(host.window->findChild<QWidget*>(QStringLiteral("live.cleanup.restored")), nullptr);
        EXPECT_EQ(host.window->findChild<QWidget*>(QStringLiteral("live.cleanup.state")), nullptr);
        host.grabAll(QStringLiteral("cleanup_restored"));

        auto* scan =
            host.window->findChild<mvdesign::MVButton*>(QStringLiteral("live.cleanup.restored.scan"));
        ASSERT_NE(scan, nullptr);
        scan->click();
        settle();
        EXPECT_TRUE(app->isScanning());
        EXPECT_EQ(screen->block(), LiveCleanupScreen::Block::state);
        // findChild would find a hidden widget as well, so the restored block has to be destroyed,
        // not just covered. That is seen only after settle() has delivered the deferred deletion.
        EXPECT_EQ(host.window->findChild<QWidget*>(QStringLiteral("live.cleanup.restored")), nullptr);
        EXPECT_NE(host.window->findChild<QWidget*>(QStringLiteral("live.cleanup.state")), nullptr);
        // With polls that always answer Busy the scan does not end by itself, so it is cancelled
        // before the screen and the store go.
        app->cancel();
        settle();
    }
    app.reset();
    settle();
}

// --- table ---

TEST(LiveCleanupScreen, TheTableKeepsItsColumnsAtEveryWidth) {
    CleanupFixture fixture;
    fixture.listThree();
    fixture.show();
    // The captions are fetched once and used at both widths, so resizing must keep the same
    // widgets. The tests address them by index: name, category, size, location.
    const std::vector<ResultSortHeader*> captions = fixture.screen->table()->captions();
    ASSERT_EQ(captions.size(), 4u);
    const std::vector<std::pair<const char*, const char*>> expected = {{"sort.cleanup.name", "Name"},
                                                                       {"sort.cleanup.kind", "Category"},
                                                                       {"sort.cleanup.size", "Size"},
                                                                       {"sort.cleanup.location", "Location"}};
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(captions[index]->objectName(), QString::fromLatin1(expected[index].first));
        EXPECT_EQ(captions[index]->label(), QString::fromLatin1(expected[index].second));
        EXPECT_EQ(captions[index]->trailingAligned(), index == 2);
    }
    // Three columns have fixed widths of 150, 90 and 220. The 108 pixels between the two window
    // widths therefore fall on the rest of the row, where the name stands.
    for (const int width : {1208, 1100}) {
        SCOPED_TRACE(width);
        fixture.host.window->resize(width, cleanupArea.height());
        settle();
        EXPECT_EQ(captions[1]->width(), 150);
        EXPECT_EQ(captions[2]->width(), 90);
        EXPECT_EQ(captions[3]->width(), 220);
        // The location caption stands 12 after the size caption, and each
        // caption over its cells.
        EXPECT_EQ(captions[3]->geometry().left() - captions[2]->geometry().right() - 1, 12);
        const CleanupColumns cells = CleanupColumns::of(fixture.rowRect(0));
        // Gives a caption's left edge relative to the list's viewport, which is where the cells
        // have their coordinates; header and list are different widgets, so their own x values
        // cannot be compared.
        const auto leftIn = [&](const QWidget* caption) {
            return caption->mapTo(fixture.screen, QPoint(0, 0)).x() -
                   fixture.rows()->viewport()->mapTo(fixture.screen, QPoint(0, 0)).x();
        };
        EXPECT_EQ(leftIn(captions[1]), cells.categoryCell.left());
        EXPECT_EQ(leftIn(captions[2]), cells.sizeCell.left());
        EXPECT_EQ(leftIn(captions[3]), cells.locationCell.left());
        EXPECT_EQ(leftIn(captions[0]), cells.nameCell.left());
    }
    fixture.host.window->resize(cleanupArea);
    settle();
}

TEST(LiveCleanupScreen, RowsAreStripedFromTheSecondAndShowReviewAndSelection) {
    CleanupFixture fixture;
    fixture.listThree();
    // Selected before the screen exists, so the first render has to take the selection from the
    // store without any click.
    fixture.cleanup().setSelected({"c"}, true);
    fixture.show();
    CleanupRowsModel* model = fixture.rows()->rowsModel();
    ASSERT_EQ(model->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model->index(row).data(mvdesign::MVAccessibilityIdRole).toString(),
                  QStringLiteral("live.cleanup.row"));
    }
    const mvcore::LiveCleanupRow& review = model->rows()[1];
    EXPECT_EQ(review.name, QStringLiteral("x"));
    EXPECT_EQ(review.category, QStringLiteral("App caches"));
    // Sizes use decimal units: the candidate's 1,000 bytes are exactly 1 KB.
    EXPECT_EQ(review.size, QStringLiteral("1 KB"));
    QAccessibleInterface* element = fixture.element(1);
    ASSERT_NE(element, nullptr);
    // The tag and the columns are spoken as one sentence, and the row has no accessible children,
    // so a screen reader meets each row as a single element.
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("x, App caches, 1 KB, needs your review"));
    EXPECT_EQ(element->text(QAccessible::Value), QString());
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_EQ(fixture.element(2)->text(QAccessible::Value), QStringLiteral("Selected for cleaning"));
    // A row offers one action, named after what it would do: "Deselect" for the selected row 2 and
    // "Select" for the unselected row 1.
    EXPECT_EQ(fixture.element(2)->actionInterface()->actionNames(), QStringList{QStringLiteral("Deselect")});
    EXPECT_EQ(element->actionInterface()->actionNames(), QStringList{QStringLiteral("Select")});

    const auto grabs = fixture.host.grabAll(QStringLiteral("cleanup_results"));
    const QImage& light = grabs[0].image;
    QWidget* viewport = fixture.rows()->viewport();
    // A point 40 pixels before the end of the name cell, which these short names do not reach, so
    // the row's background is read and not its text.
    const auto blank = [&](int row) {
        const CleanupColumns cells = CleanupColumns::of(fixture.rowRect(row));
        return QPoint(cells.nameCell.right() - 40, cells.nameCell.center().y());
    };
    // The same colour is tested on both rows: the stripe is missing on row 0 and present on row 1,
    // so a table filled with one colour throughout would fail.
    EXPECT_FALSE(near(pixelAt(light, viewport, blank(0)), QColor(249, 249, 250)));
    EXPECT_TRUE(near(pixelAt(light, viewport, blank(1)), QColor(249, 249, 250)));

    // "Review" after the name, in the secondary text colour.
    const CleanupColumns reviewCells = CleanupColumns::of(fixture.rowRect(1));
    // The colour is resolved for the screen because a token has no fixed value; it depends on the
    // appearance of the widget it is resolved for.
    const QColor text2 = mvdesign::MVColor::text2().resolve(fixture.screen);
    bool tagDrawn = false;
    // The search starts 12 pixels in, past the one-letter name "x", and ends at 80. The tolerance
    // of 12 allows for smoothed text, whose pixels rarely have the exact colour.
    for (int x = reviewCells.nameCell.left() + 12; x < reviewCells.nameCell.left() + 80 && !tagDrawn; ++x) {
        for (int y = reviewCells.nameCell.top() + 6; y < reviewCells.nameCell.bottom() - 6; ++y) {
            if (near(pixelAt(light, viewport, {x, y}), text2, 12)) tagDrawn = true;
        }
    }
    EXPECT_TRUE(tagDrawn);

    // The selected row's box is filled with the accent colour; the others'
    // are not.
    const QColor accent = mvdesign::MVColor::accent().resolve(fixture.screen);
    const QPoint boxEdge(0, -5);
    EXPECT_TRUE(
        near(pixelAt(light, viewport, CleanupColumns::of(fixture.rowRect(2)).checkboxCell.center() + boxEdge),
             accent, 8));
    EXPECT_FALSE(
        near(pixelAt(light, viewport, CleanupColumns::of(fixture.rowRect(0)).checkboxCell.center() + boxEdge),
             accent, 8));

    // Under increased contrast the frame and the header's hairline are
    // opaque.
    const QImage& contrast = grabs[2].image;
    // The points read below lie on edges: x = 0 is the frame's left border, and height() - 1 is
    // the header's last line of pixels.
    auto* frame = fixture.screen->table()->findChild<mvdesign::MVListContainer*>();
    auto* header = fixture.screen->table()->findChild<mvdesign::MVTableHeader*>();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(near(pixelAt(contrast, frame, QPoint(0, frame->height() / 2)), QColor(107, 107, 113), 2));
    EXPECT_TRUE(near(pixelAt(contrast, header, QPoint(header->width() / 2, header->height() - 1)),
                     QColor(107, 107, 113), 2));
}

TEST(LiveCleanupScreen, LongNamesAreCutInTheMiddleAndLocationsAtTheHead) {
    CleanupFixture fixture;
    // 300 letters are far wider than the name cell, and the 400 of the folder wider than the
    // location cell, so both texts must be cut. The "-end" marks the tail that has to survive.
    const std::string longName(300, 'n');
    fixture.list({candidate("long", "/home/someone/.cache/" + std::string(400, 'd') + "/" + longName + "-end",
                            1'000)});
    fixture.show();
    fixture.host.grabAll(QStringLiteral("cleanup_long_row"));
    const mvcore::LiveCleanupRow& row = fixture.rows()->rowsModel()->rows()[0];
    const QFontMetrics metrics(mvdesign::font(mvdesign::MVTextStyle::body));
    const CleanupColumns cells = CleanupColumns::of(fixture.rowRect(0));
    // Cutting in the middle keeps the start and the end of a name, where similar names tend to
    // differ. A location is cut at its head instead, which leaves the nearest folder readable.
    const QString name = metrics.elidedText(row.name, Qt::ElideMiddle, cells.nameCell.width());
    EXPECT_TRUE(name.contains(QChar(0x2026)));
    EXPECT_TRUE(name.endsWith(QStringLiteral("-end")));
    const QString location = metrics.elidedText(row.location, Qt::ElideLeft, cells.locationCell.width());
    EXPECT_TRUE(location.startsWith(QChar(0x2026)));
    EXPECT_TRUE(location.endsWith(QStringLiteral("ddd")));
}

// The content area of a 1440 × 960 and of a 1100 × 760 window.
struct ContentArea {
    // The size is what remains for the screen inside the window; the name is the window's width
    // and goes into the names of the grabs.
    QSize size;
    const char* name;
};
// What surrounds the content takes 232 by 53 of a 1440 × 960 window and 204 by 52 of a 1100 × 760
// one.
constexpr ContentArea wideArea{{1208, 907}, "1440"};
constexpr ContentArea compactArea{{896, 708}, "1100"};

// A name of `length` characters: words of a cache's name, cut there.
std::string nameOfLength(int length) {
    // The phrase has 74 characters and is repeated until it is long enough, so 80 takes two rounds
    // and is then cut. A length of 8 would give "SendApp" and a blank, which becomes "SendAppx".
    // The length must be at least 1, because back() needs a character.
    const std::string words = "SendApp caches of the shared Application Support helper for every account ";
    std::string name;
    while (int(name.size()) < length) name += words;
    name.resize(std::size_t(length));
    // A path component never ends in a blank the row would not show.
    if (name.back() == ' ') name.back() = 'x';
    return name;
}

TEST(LiveCleanupScreen, ANameIsShownWholeWheneverItFitsAndAlwaysEndsBeforeTheCategory) {
    CleanupFixture fixture;
    // Long and short names by turns, so each screenful shows both; every
    // third needs review.
    std::vector<mvengine::CleanupCandidate> items;
    // Step 0 gives lengths 80 and 1, step 39 gives 41 and 40, so each length from 1 to 80 occurs
    // once. That makes 80 rows, and the ids built from the lengths are unique.
    for (int step = 0; step < 40; ++step) {
        for (const int length : {80 - step, 1 + step}) {
            items.push_back(candidate("n" + std::to_string(length),
                                      "/home/someone/.cache/" + nameOfLength(length), 1'000'000,
                                      length % 3 == 0));
        }
    }
    fixture.list(std::move(items));
    fixture.show();
    const QFont body = mvdesign::font(mvdesign::MVTextStyle::body);
    // Fractional metrics are used so that rounding does not decide whether a name that just fits
    // counts as fitting.
    const QFontMetricsF bodyMetrics(body);
    const qreal tagWidth =
        QFontMetricsF(mvdesign::font(mvdesign::MVTextStyle::caption)).horizontalAdvance(CleanupNameCell::tag());
    for (const ContentArea& area : {wideArea, compactArea}) {
        SCOPED_TRACE(area.name);
        fixture.host.window->resize(area.size);
        settle();
        const std::vector<mvcore::LiveCleanupRow>& rows = fixture.rows()->rowsModel()->rows();
        ASSERT_EQ(rows.size(), 80u);
        // Counts how many names took each branch below. Without these counts the loop could pass
        // with one branch never entered.
        int whole = 0;
        int cut = 0;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const mvcore::LiveCleanupRow& row = rows[index];
            SCOPED_TRACE(row.name.toStdString());
            const CleanupColumns cells = CleanupColumns::of(fixture.rowRect(int(index)));
            const CleanupNameCell filled = CleanupNameCell::of(cells.nameCell, row.name, row.review);
            // The room is worked out here from the cell edges and compared with what
            // CleanupNameCell::of decided. The text ends a gap before the category, and in a row
            // for review the tag and its spacing take their share first.
            const qreal textEnd = cells.categoryCell.left() - CleanupNameCell::trailingGap;
            qreal room = textEnd - cells.nameCell.left();
            if (row.review) room -= CleanupNameCell::tagSpacing + tagWidth;
            const qreal nameWidth = bodyMetrics.horizontalAdvance(row.name);
            // A name exactly as wide as the room fits and must not be cut.
            if (nameWidth <= room) {
                EXPECT_EQ(filled.shownName, row.name);
                ++whole;
            } else {
                EXPECT_TRUE(filled.shownName.contains(QChar(0x2026)));
                EXPECT_LE(bodyMetrics.horizontalAdvance(filled.shownName), room);
                ++cut;
            }
            EXPECT_LE(filled.nameRect.right(), textEnd);
            if (row.review) {
                // The tag follows the name as shown, cut or whole, and not the end of the cell.
                // The 0.01 here and below absorbs floating-point rounding.
                EXPECT_GE(filled.tagRect.left(),
                          filled.nameRect.left() + bodyMetrics.horizontalAdvance(filled.shownName) +
                              CleanupNameCell::tagSpacing - 0.01);
                EXPECT_LE(filled.tagRect.right(), textEnd + 0.01);
            } else {
                EXPECT_TRUE(filled.tagRect.isEmpty());
            }
        }
        // Both kinds are there at each width.
        EXPECT_GT(whole, 20);
        // The wide area may hold even the 80-character name, so cut names are demanded only of the
        // compact one.
        if (area.size.width() < 1000) {
            EXPECT_GT(cut, 10);
        }

        // In what is drawn, every row in view leaves the gap before its
        // category clear.
        const auto grabs = fixture.host.grabAll(QStringLiteral("cleanup_names-") + QLatin1String(area.name));
        // The checks above cover the computed layout; from here on the grabbed pixels are
        // examined, in each appearance, since painting could still run past the rectangles.
        QWidget* viewport = fixture.rows()->viewport();
        for (const auto& grabbed : grabs) {
            SCOPED_TRACE(testing::appearanceName(grabbed.appearance).toStdString());
            int checked = 0;
            for (int index = 0; index < int(rows.size()); ++index) {
                const QRect rowRect = fixture.rowRect(index);
                // A row that is partly or wholly scrolled out is not fully in the image, so there
                // would be nothing reliable to measure.
                if (rowRect.bottom() > viewport->height() || rowRect.top() < 0) continue;
                const CleanupColumns cells = CleanupColumns::of(rowRect);
                // The band leaves out 4 pixels at the top and at the bottom, so that anything
                // drawn along the row's edges is not taken for text.
                const QRect band(cells.nameCell.left(), rowRect.top() + 4, cells.nameCell.width(),
                                 rowRect.height() - 8);
                // inGrab turns viewport rectangles into positions in the image, so the last ink
                // and the category's edge below are in the same coordinates. A negative result
                // would mean that no ink was found, and the row would have shown no name.
                const int ink = testing::rightmostInk(grabbed.image, testing::inGrab(grabbed.image, viewport, band));
                const int categoryLeft =
                    testing::inGrab(grabbed.image, viewport, QRect(cells.categoryCell.left(), 0, 1, 1)).left();
                EXPECT_GE(ink, 0) << index;
                EXPECT_LE(ink, categoryLeft - CleanupNameCell::trailingGap) << index;
                ++checked;
            }
            // Guards against a loop that skipped nearly all rows and so checked nothing.
            EXPECT_GT(checked, 15);
        }
    }
    fixture.host.window->resize(cleanupArea);
    settle();
}

// --- input ---

// Records the keys that reach the window around the screen.
class KeyRecorder final : public QObject {
public:
    // In order of arrival, so that a key delivered twice or in the wrong order shows up in the
    // comparison.
    std::vector<int> keys;

protected:
    // Returning false lets the event go on, so recording does not change what happens. A key the
    // list accepts is not passed on to its parents, so only keys the list left alone arrive here.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

// The steps build on each other, and the selection runs through {x}, {a, x}, {a, c, x} and {c, x}.
// A step inserted or moved changes what all later ones expect.
TEST(LiveCleanupScreen, ACheckboxClickSpaceAndTheRowActionEachToggleOnce) {
    CleanupFixture fixture;
    fixture.listThree();
    fixture.show();
    using Selection = std::set<std::string>;

    fixture.clickCheckbox(1);
    EXPECT_EQ(fixture.selection(), (Selection{"x"}));
    // The click on the box also moves the focus to its row, which matters because Space acts on
    // the focused row.
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("x"));
    // Elsewhere in the row a click only gives focus.
    fixture.clickName(0);
    EXPECT_EQ(fixture.selection(), (Selection{"x"}));
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("a"));

    // The event is built by hand and not sent with QTest::keyClick, so that its accepted flag can
    // be read afterwards and, for the second one, the auto-repeat flag set.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(fixture.rows(), &space);
    settle();
    EXPECT_TRUE(space.isAccepted());
    EXPECT_EQ(fixture.selection(), (Selection{"a", "x"}));
    // Held, the key repeats without toggling again.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QCoreApplication::sendEvent(fixture.rows(), &repeat);
    settle();
    // The repeat is still accepted although it does nothing, so holding the key does not pass
    // Space on to the surroundings.
    EXPECT_TRUE(repeat.isAccepted());
    EXPECT_EQ(fixture.selection(), (Selection{"a", "x"}));

    fixture.element(2)->actionInterface()->doAction(QStringLiteral("Select"));
    settle();
    EXPECT_EQ(fixture.selection(), (Selection{"a", "c", "x"}));
    // The action is asked for by name. A row that is already selected must ignore "Select";
    // treating it as a toggle would remove "c" again.
    fixture.element(2)->actionInterface()->doAction(QStringLiteral("Select"));
    settle();
    EXPECT_EQ(fixture.selection(), (Selection{"a", "c", "x"})) << "a selected row offers Deselect only";
    fixture.element(0)->actionInterface()->doAction(QStringLiteral("Deselect"));
    settle();
    EXPECT_EQ(fixture.selection(), (Selection{"c", "x"}));
    fixture.host.grabAll(QStringLiteral("cleanup_focused"));

    // Other keys go on to the screen's surroundings.
    KeyRecorder recorder;
    fixture.host.window->installEventFilter(&recorder);
    // An item view normally takes a typed letter as a search among its rows. Here A has to reach
    // the window instead, and the focus has to stay on "a".
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_A}) QTest::keyClick(fixture.rows(), key);
    settle();
    EXPECT_EQ(recorder.keys, (std::vector<int>{Qt::Key_Return, Qt::Key_A}));
    EXPECT_EQ(fixture.selection(), (Selection{"c", "x"}));
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("a"));
    // The list is one stop of the Tab chain: Down and Up reach its other
    // rows and stay with the table; they tick nothing.
    const auto idAt = [&](int row) {
        // Reads the id through the model's role, so the expected focus is stated by position and
        // does not repeat the order of the candidates.
        return fixture.rows()->model()->index(row, 0).data(CleanupRowsModel::idRole).toString();
    };
    ASSERT_EQ(idAt(0), QStringLiteral("a"));
    QTest::keyClick(fixture.rows(), Qt::Key_Down);
    settle();
    EXPECT_EQ(fixture.screen->focusedRow(), idAt(1));
    // From row 1 the first press reaches row 2 and the second finds no further row. The focus must
    // stop there and not wrap round to row 0.
    QTest::keyClick(fixture.rows(), Qt::Key_Down);
    QTest::keyClick(fixture.rows(), Qt::Key_Down);
    settle();
    EXPECT_EQ(fixture.screen->focusedRow(), idAt(2));
    QTest::keyClick(fixture.rows(), Qt::Key_Up);
    settle();
    EXPECT_EQ(fixture.screen->focusedRow(), idAt(1));
    // The record is unchanged, so the list kept all the arrow keys, including the one pressed on
    // the last row.
    EXPECT_EQ(recorder.keys, (std::vector<int>{Qt::Key_Return, Qt::Key_A}));
    EXPECT_EQ(fixture.selection(), (Selection{"c", "x"}));
    fixture.host.window->removeEventFilter(&recorder);
}

TEST(LiveCleanupScreen, FocusGivenToARowShowsAndFollowsItThroughASort) {
    CleanupFixture fixture;
    fixture.listThree();
    fixture.show();
    EXPECT_EQ(fixture.screen->focusedRow(), std::nullopt);
    // The focus is given by id and not by row number, which is why it can stay with its row when
    // the order changes.
    fixture.screen->setFocusedRow(QStringLiteral("c"));
    settle();
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("c"));
    // Caption 2 is the size column.
    fixture.screen->table()->captions()[2]->click();
    settle();
    std::vector<QString> ids;
    for (const mvcore::LiveCleanupRow& row : fixture.rows()->rowsModel()->rows()) ids.push_back(row.id);
    // The sizes are 40,000 for "a", 1,000 for "x" and 60,000 for "c", so ascending gives x, a, c
    // and descending c, a, x. Either direction will do, but the listed order a, x, c matches
    // neither, so a click that sorted nothing fails.
    EXPECT_TRUE(ids == (std::vector<QString>{"x", "a", "c"}) || ids == (std::vector<QString>{"c", "a", "x"}));
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("c"));
}

// --- bar ---

TEST(LiveCleanupScreen, TheBarCountsTheSelectionAndDisablesWhatCannotBeDone) {
    CleanupFixture fixture;
    fixture.listThree();
    fixture.show();
    // The pointer is kept through the whole test, which is valid only as long as the screen
    // updates the bar and does not replace it, as checked after the first tick.
    SelectionBottomBar* bar = fixture.screen->bottomBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), QStringLiteral("live.cleanup.bottombar"));
    // With nothing ticked both buttons are disabled, so the enabled state seen after the first
    // tick is a real change.
    EXPECT_EQ(bar->selectedHereView()->text(), QStringLiteral("Nothing selected here"));
    EXPECT_FALSE(bar->deselectButton()->isEnabled());
    EXPECT_FALSE(bar->reviewButton()->isEnabled());
    fixture.host.grabAll(QStringLiteral("cleanup_none_selected"));

    fixture.clickCheckbox(0);
    EXPECT_EQ(fixture.screen->bottomBar(), bar) << "the bar is updated in place";
    EXPECT_EQ(bar->reviewButton()->text(), QStringLiteral("Review 1 Item…"));
    EXPECT_TRUE(bar->deselectButton()->isEnabled());
    EXPECT_TRUE(bar->reviewButton()->isEnabled());
    fixture.clickCheckbox(2);
    EXPECT_EQ(bar->reviewButton()->text(), QStringLiteral("Review 2 Items…"));
    // Only the start is compared; what follows the dot is left open here.
    EXPECT_TRUE(bar->selectedHereView()->text().startsWith(QStringLiteral("2 selected here · ")));
    fixture.host.grabAll(QStringLiteral("cleanup_two_selected"));

    // Out of date: the count stays, the review cannot start.
    fixture.age(8);
    EXPECT_EQ(bar->reviewButton()->text(), QStringLiteral("Review 2 Items…"));
    // The age of the scan alone disables the review: the same two rows were reviewable just before
    // the clock moved on by eight days.
    EXPECT_FALSE(bar->reviewButton()->isEnabled());
    auto* banner = fixture.shown<SectionBanner>(QStringLiteral("live.cleanup.banner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->model().button, QStringLiteral("Scan Again"));
    fixture.host.grabAll(QStringLiteral("cleanup_stale"));
}

TEST(LiveCleanupScreen, DeselectAllClearsOnlyTheListedRows) {
    CleanupFixture fixture;
    fixture.listThree();
    fixture.cleanup().setSelected({"a", "x", "c"}, true);
    fixture.show();
    // A value listing two of the three rows, as if the third had gone.
    LiveCleanupScreenModel model = fixture.screen->shown();
    // Removes "a" from a copy of what is shown; the store still lists and selects all three.
    model.cleanup.rows.erase(model.cleanup.rows.begin());
    // The changed value is rendered directly, past the store. Deselect All must then work from the
    // rows on display, "x" and "c", and leave "a" selected.
    fixture.screen->render(model);
    fixture.screen->bottomBar()->deselectButton()->click();
    settle();
    EXPECT_EQ(fixture.selection(), (std::set<std::string>{"a"}));
}

TEST(LiveCleanupScreen, ReviewHandsTheSelectionToTheStoreOnceAndLocksTheTable) {
    CleanupFixture fixture;
    fixture.listThree();
    fixture.cleanup().setSelected({"a"}, true);
    fixture.show();
    fixture.screen->bottomBar()->reviewButton()->click();
    settle();
    // Exactly one plan, holding only the ticked id: a click that was handled twice, or that passed
    // on all the listed rows, would fail here.
    ASSERT_EQ(fixture.rig.plans.size(), 1u);
    EXPECT_EQ(fixture.rig.plans[0].ids, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(fixture.store().cleanup().isBusy());
    EXPECT_FALSE(fixture.screen->bottomBar()->reviewButton()->isEnabled());
    EXPECT_NE(fixture.shown(QStringLiteral("live.cleanup.results")), nullptr) << "the table stays";

    // While the flow is open, toggles and Deselect All change nothing.
    fixture.clickCheckbox(1);
    // The checkbox click before this and the button both have to be without effect, since the
    // review was started for the selection as it was; {a} must remain.
    fixture.screen->bottomBar()->deselectButton()->click();
    settle();
    EXPECT_EQ(fixture.selection(), (std::set<std::string>{"a"}));
    // The review is still open at this point, so it is closed before the fixture is taken down.
    fixture.store().cancelCleanupReview();
    settle();
}

TEST(LiveCleanupScreen, AReviewRefusedSinceTheRenderLeavesEverythingAsItWas) {
    CleanupFixture fixture;
    fixture.listThree();
    fixture.cleanup().setSelected({"a"}, true);
    fixture.show();
    // Needed for the rest to mean anything: a click on a disabled button would also start no plan.
    ASSERT_TRUE(fixture.screen->bottomBar()->reviewButton()->isEnabled());
    // An Empty Trash opens after the render: the store refuses a review.
    const LiveCleanupScreenModel before = fixture.screen->shown();
    // No settle() may stand between this line and the click. The screen would render again,
    // whereas the test needs the old render, with its enabled button, over a store that now
    // refuses.
    fixture.store().trash().setFlow(mvcore::LiveTrashModel::Flows::Confirm{});
    fixture.screen->bottomBar()->reviewButton()->click();
    EXPECT_TRUE(fixture.rig.plans.empty());
    EXPECT_TRUE(std::holds_alternative<LiveCleanupModel::Flows::None>(fixture.store().cleanup().flow()));
    EXPECT_EQ(fixture.selection(), (std::set<std::string>{"a"}));
    fixture.store().trash().setFlow(mvcore::LiveTrashModel::Flows::None{});
    // With the trash flow closed again the screen has caught up, and its value must equal the one
    // from before, so the refused click left no trace in it.
    settle();
    EXPECT_EQ(fixture.screen->shown(), before);
}

// --- actions ---

TEST(SectionActionDispatch, ScanStartsAScanAndReviewAccessOpensTheSettingsTheRestDoNothing) {
    mvcore::testing::FinishingEngineCalls calls;
    auto engine = std::make_shared<mvcore::testing::ScriptedEngine>();
    engine->beginStartupSessionAnswer = [](const std::string&, const std::vector<std::string>&) {
        return mvengine::EngineResult<std::vector<mvengine::RootHandle>>{};
    };
    engine->pollScanAnswer = [](const std::string&) -> mvengine::EngineResult<mvengine::ScanBatch> {
        return std::unexpected(mvengine::EngineError::Busy);
    };
    auto access = std::make_shared<CountingAccess>();
    mvcore::LiveAppStore::Options options =
        mvcore::testing::quietOptions(nullptr, std::make_shared<mvcore::testing::ScriptedActivity>());
    // The scheduler is read from the options here, before they are moved into the store below. The
    // test keeps its own pointer to the provider so that it can read the count later.
    options.access =
        std::make_shared<mvcore::LiveAccessModel>(access, nullptr, nullptr, nullptr, 2.0, options.scheduler);
    auto app = std::make_unique<mvcore::LiveAppStore>(engine, std::move(options));

    // The actions without effect come first, while nothing is scanning and the count is 0, so any
    // effect of theirs is visible in the checks that follow.
    for (const ViewAction action : {ViewAction::showScanProgress, ViewAction::manageExclusions,
                                    ViewAction::openSettings, ViewAction::goSummary}) {
        sectionActionDispatch(*app, action);
    }
    settle();
    EXPECT_FALSE(app->isScanning());
    EXPECT_EQ(access->opened, 0);
    EXPECT_FALSE(app->access().showsGuide());

    // The opening and the guide are checked without settling, so both have to happen within the
    // call itself.
    sectionActionDispatch(*app, ViewAction::reviewAccess);
    EXPECT_EQ(access->opened, 1);
    EXPECT_TRUE(app->access().showsGuide());
    sectionActionDispatch(*app, ViewAction::scan);
    // Unlike the access action, the scan is given turns of the event loop before it is checked.
    settle();
    EXPECT_TRUE(app->isScanning());
    app->cancel();
    settle();
    app.reset();
    settle();
}

TEST(LiveCleanupScreen, TheUnreadableScanBannerOpensTheAccessSettingsOnce) {
    mvcore::testing::FinishingEngineCalls calls;
    auto engine = std::make_shared<mvcore::testing::ScriptedEngine>();
    auto access = std::make_shared<CountingAccess>();
    mvcore::LiveAppStore::Options options =
        mvcore::testing::quietOptions(nullptr, std::make_shared<mvcore::testing::ScriptedActivity>());
    options.access =
        std::make_shared<mvcore::LiveAccessModel>(access, nullptr, nullptr, nullptr, 2.0, options.scheduler);
    auto app = std::make_unique<mvcore::LiveAppStore>(engine, std::move(options));
    app->state().begin(QStringLiteral("s1"));
    mvengine::ScanSnapshot snapshot;
    // The snapshot, the candidates and the listing phase all carry the id of the session begun
    // above, so that they belong to one scan.
    snapshot.sessionId = "s1";
    snapshot.coverage = mvengine::Coverage::Complete;
    app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
    mvengine::CleanupCandidates candidates;
    candidates.sessionId = "s1";
    candidates.items = {candidate("a", "/home/someone/.cache/typescript", 40'000)};
    app->cleanup().setListingPhase(LiveCleanupModel::Flows::Ready{QStringLiteral("s1"), candidates});
    // The scan skipped protected places: the banner offers the access
    // settings.
    mvengine::ScanSnapshot skipped = snapshot;
    // Only the access model is shown this copy with its two denied places. The state received the
    // snapshot without issues, so the banner has to come from the access model and not from the
    // scan's coverage, which is complete.
    skipped.issues = {{.rootId = "r", .kind = mvengine::IssueKind::PermissionDenied, .count = 2}};
    app->access().observe(&skipped);
    {
        CleanupHost host;
        auto* screen = host.place(new LiveCleanupScreen(*app, nullptr));
        EXPECT_EQ(screen->block(), LiveCleanupScreen::Block::results);
        SectionBanner* banner = screen->banner();
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->objectName(), QStringLiteral("live.cleanup.banner"));
        EXPECT_EQ(banner->model().title, QStringLiteral("Some folders could not be read"));
        host.grabAll(QStringLiteral("cleanup_banner_access"));
        // The search names no button, so it takes the first one it finds in the banner; its text
        // is checked before it is pressed.
        auto* review = banner->findChild<mvdesign::MVButton*>();
        ASSERT_NE(review, nullptr);
        EXPECT_EQ(review->text(), QStringLiteral("Review Access"));
        // The guide must be closed beforehand, or the check after the click would hold without the
        // click doing anything.
        ASSERT_FALSE(app->access().showsGuide());
        review->click();
        settle();
        EXPECT_EQ(access->opened, 1);
        EXPECT_TRUE(app->access().showsGuide());
    }
    app.reset();
    settle();
}

TEST(LiveCleanupScreen, TheOutOfDateBannersScanAgainStartsAScan) {
    CleanupFixture fixture;
    fixture.listThree();
    fixture.show();
    // The out-of-date banner's "Scan Again" starts a scan.
    fixture.rig.engine->beginStartupSessionAnswer = [](const std::string&, const std::vector<std::string>&) {
        return mvengine::EngineResult<std::vector<mvengine::RootHandle>>{};
    };
    // The rig's engine is told to keep a scan running by answering Busy to each poll. Both answers
    // have to be in place before the banner's button is pressed.
    fixture.rig.engine->pollScanAnswer =
        [](const std::string&) -> mvengine::EngineResult<mvengine::ScanBatch> {
        return std::unexpected(mvengine::EngineError::Busy);
    };
    fixture.age(8);
    auto* banner = fixture.shown<SectionBanner>(QStringLiteral("live.cleanup.banner"));
    ASSERT_NE(banner, nullptr);
    // Checks the action the banner carries before pressing it, so a wrong action is told apart
    // from a scan that failed to start.
    ASSERT_EQ(banner->model().action, ViewAction::scan);
    auto* again = banner->findChild<mvdesign::MVButton*>();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), QStringLiteral("Scan Again"));
    again->click();
    settle();
    EXPECT_TRUE(fixture.store().isScanning());
    // The old listing goes at once: while the new scan runs, the state block takes the place of
    // the results.
    EXPECT_EQ(fixture.screen->block(), LiveCleanupScreen::Block::state);
    fixture.store().cancel();
    settle();
}

}  // namespace
}  // namespace mvfeatures
