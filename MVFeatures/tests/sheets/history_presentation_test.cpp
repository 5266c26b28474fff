// The history presentation, its toolbar, table and detail panel over fixed
// values, offscreen; what they draw is written as PNG files.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "MVCore/foundation/TableSortSession.h"
#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/RecoveryButtons.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/sheets/HistoryPresentation.h"
#include "MVFeatures/sheets/HistoryTable.h"
#include "sheets/history_support.h"
#include "support/appearances.h"
#include "support/drawn_whole.h"

namespace mvfeatures {
namespace {

using namespace testing;
using mvcore::HistoryPhase;
using Failure = mvcore::LiveHistoryModel::Failure;
using Fields = HistoryPresentation::Fields;
using Region = HistoryPresentation::Region;

// Runs the event loop in rounds, because handling one event can post the next. Objects released
// with deleteLater are deleted by hand in each round, since processEvents alone leaves them alive
// outside a running event loop, and a findChild afterwards could still return a widget that was
// already replaced.
void settle() {
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Every text drawn inside `root`, shown or not.
QStringList textsIn(const QWidget& root) {
    QStringList texts;
    // isVisibleTo asks whether the text would appear if root itself were shown. So a root that was
    // never shown, like the toolbar in its test, still gives its texts, while a text hidden below
    // root is left out.
    for (const mvdesign::MVText* text : root.findChildren<mvdesign::MVText*>())
        if (text->isVisibleTo(&root)) texts.append(text->text());
    return texts;
}

// A presentation alone in a window of the history screen's size.
struct Rig {
    // Declared before window so that it is destroyed after it: the view inside the window was
    // handed a reference to this session.
    mvcore::TableSortSession sorts;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by window as its child, so the rig never deletes it.
    HistoryPresentation* view = nullptr;
    int opened = 0;
    int retried = 0;

    // The counters are raised by lambdas that hold this, so a Rig must stay where it was built.
    // openTrash is always replaced by the counting one, but a retry that the test brought along is
    // kept.
    explicit Rig(Fields fields, bool compact = false, QSize size = {980, 640}) {
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        // Theme and compact width are set on the window before the view is created as its child,
        // so the view finds both in place from its first layout.
        mvdesign::mvCompactWidth.set(window.get(), compact);
        fields.openTrash = [this] { ++opened; };
        if (!fields.retry) fields.retry = [this] { ++retried; };
        view = new HistoryPresentation(sorts, std::move(fields), window.get());
        view->setGeometry(QRect(QPoint(), size));
        window->resize(size);
        window->show();
        settle();
    }

    // Hands the living view new values. The callbacks are filled in again because the rig took its
    // first Fields by value, so the test's own copy still has none.
    void set(Fields fields) {
        fields.openTrash = [this] { ++opened; };
        if (!fields.retry) fields.retry = [this] { ++retried; };
        view->setFields(std::move(fields));
        settle();
    }
};

// The plain good case: live and loaded, which gives the list region with entries and the empty
// region without, both with the retention note.
Fields loaded(std::vector<HistoryEntry> history) {
    Fields fields;
    fields.history = std::move(history);
    fields.live = true;
    fields.phase = HistoryPhase::loaded;
    fields.retentionNote = QStringLiteral("Keeps your last 100 completed cleanups");
    return fields;
}

// Four entries that differ in status, title length, icon and place. Tests rely on both the ids and
// their positions, so changing either means changing the expectations below.
std::vector<HistoryEntry> someEntries() {
    HistoryEntry stopped = cleanup(QStringLiteral("op-2"), QStringLiteral("Yesterday at 18:40"), 3);
    stopped.status = HistoryStatus::stopped;
    stopped.type = QStringLiteral("Cleanup of developer files and caches with a very long title");
    HistoryEntry uninstall = cleanup(QStringLiteral("op-3"), QStringLiteral("Feb 27, 2026 at 11:05"), 1240);
    uninstall.type = QStringLiteral("Uninstall");
    uninstall.icon = QStringLiteral("apps");
    uninstall.inTrash = false;
    uninstall.where = QStringLiteral("Put back");
    // The host's order is op-1, op-2, op-4, op-3. So row 1 is the stopped cleanup, row 2 the
    // deletion with issues, and pop_back removes op-3.
    return {cleanup(QStringLiteral("op-1"), QStringLiteral("Today at 09:30"), 12), stopped,
            deletionWithIssues(QStringLiteral("op-4")), uninstall};
}

// Entries win over the phase: with a list at hand, loading still shows the list. Without entries a
// live view follows the phase, while a view that is not live shows the empty region even during
// loading. The retention note needs both live and loaded.
TEST(HistoryPresentation, TheRegionFollowsTheEntriesAndThePhase) {
    struct Case {
        const char* name;
        bool live;
        HistoryPhase phase;
        bool entries;
        Region region;
        bool retention;
    };
    const Case cases[] = {
        {"live idle", true, HistoryPhase::idle, false, Region::loading, false},
        {"live loading", true, HistoryPhase::loading, false, Region::loading, false},
        {"live loaded, empty", true, HistoryPhase::loaded, false, Region::empty, true},
        {"live failed", true, HistoryPhase::failed, false, Region::nothing, false},
        {"live loaded", true, HistoryPhase::loaded, true, Region::list, true},
        {"live loading over a list", true, HistoryPhase::loading, true, Region::list, false},
        {"demo loading", false, HistoryPhase::loading, false, Region::empty, false},
        {"demo loaded", false, HistoryPhase::loaded, false, Region::empty, false},
    };
    for (const Case& each : cases) {
        Fields fields;
        fields.live = each.live;
        fields.phase = each.phase;
        fields.retentionNote = QStringLiteral("Keeps your last 100 completed cleanups");
        if (each.entries) fields.history = someEntries();
        // A fresh rig for each case, so no region or note is left over from the case before.
        Rig rig(fields);
        EXPECT_EQ(rig.view->region(), each.region) << each.name;
        // The note may be missing altogether or exist but be hidden; both count as not shown.
        const bool retention =
            rig.view->retention() != nullptr && rig.view->retention()->isVisibleTo(rig.window.get());
        EXPECT_EQ(retention, each.retention) << each.name;
        const QStringList texts = textsIn(*rig.window);
        // Compared in both directions: the loading text must be there in the loading region and
        // must be absent from the others.
        EXPECT_EQ(texts.contains(QStringLiteral("Loading history…")), each.region == Region::loading)
            << each.name;
        if (each.region == Region::empty) {
            // The empty region has two wordings, chosen by live and not by the phase.
            EXPECT_TRUE(texts.contains(each.live ? QStringLiteral("No history entries")
                                                 : QStringLiteral("No operations yet")))
                << each.name;
        }
        if (retention) {
            EXPECT_EQ(rig.view->retention()->objectName(), QStringLiteral("live.history.retention"));
            EXPECT_TRUE(texts.contains(QStringLiteral("Keeps your last 100 completed cleanups")));
        }
    }
}

TEST(HistoryPresentation, AFailedLoadShowsOnlyTheBannerWithTryAgain) {
    Fields fields;
    fields.live = true;
    fields.phase = HistoryPhase::failed;
    fields.failure = Failure::load;
    // No retry is set in fields, so the rig puts in its counting one, and the click below can be
    // read from rig.retried.
    Rig rig(fields);
    auto* banner = rig.window->findChild<mvdesign::MVBanner*>(QStringLiteral("live.history.failure"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(textsIn(*rig.window).contains(QStringLiteral("History couldn’t be loaded.")));
    EXPECT_EQ(rig.view->region(), Region::nothing);
    EXPECT_EQ(rig.view->retention(), nullptr);
    // Asserted rather than expected, because the next lines index the first button.
    ASSERT_EQ(banner->buttons().size(), 1U);
    EXPECT_EQ(banner->buttons()[0]->text(), QStringLiteral("Try Again"));
    banner->buttons()[0]->click();
    EXPECT_EQ(rig.retried, 1);

    // Disabled while the host says so.
    fields.retryEnabled = false;
    // The banner is looked up again after the new fields, as the view may have replaced the one
    // found before.
    rig.set(fields);
    banner = rig.window->findChild<mvdesign::MVBanner*>(QStringLiteral("live.history.failure"));
    EXPECT_FALSE(banner->isEnabled());
    EXPECT_FALSE(banner->buttons()[0]->isEnabled());

    // The message depends only on the failure value, so the two other kinds can be checked without
    // building a view. After reloadAfterClear the text must not claim that the clearing itself
    // failed.
    EXPECT_EQ(HistoryPresentation::failureMessage(Failure::clear),
              QStringLiteral("History couldn’t be cleared. Try again."));
    EXPECT_EQ(HistoryPresentation::failureMessage(Failure::reloadAfterClear),
              QStringLiteral("History was cleared, but the updated list couldn’t be loaded."));
}

// Some columns are fixed and the rest share what is left, never going below zero. In the regular
// layout the fixed ones take 160 + 56 + 76 + 160 = 452, and a width of 538 is just used up with 86
// outside the columns. At 728 there are 190 more, given out as 100 and 90.
TEST(HistoryPresentation, ColumnWidthsFollowTheMeasuredWidth) {
    // Sizes are compared first, so that a missing column fails the check instead of reading past
    // the end. The tolerance of 0.01 absorbs rounding in the divided widths.
    const auto near = [](const std::vector<qreal>& got, const std::vector<qreal>& want) {
        if (got.size() != want.size()) return false;
        for (std::size_t index = 0; index < got.size(); ++index)
            if (std::abs(got[index] - want[index]) > 0.01) return false;
        return true;
    };
    EXPECT_TRUE(near(HistoryColumns::widths(500, false), {160, 0, 56, 76, 160, 0}));
    EXPECT_TRUE(near(HistoryColumns::widths(538, false), {160, 0, 56, 76, 160, 0}));
    EXPECT_TRUE(near(HistoryColumns::widths(728, false), {160, 100, 56, 76, 160, 90}));
    // Compact has five columns, with fixed widths of 150 + 48 + 70 + 150 = 418. A width of 500
    // leaves 6 for the second column after 76 outside the columns; at 300 nothing is left, so it
    // stays at 0 and the fixed ones do not shrink.
    EXPECT_TRUE(near(HistoryColumns::widths(500, true), {150, 6, 48, 70, 150}));
    EXPECT_TRUE(near(HistoryColumns::widths(300, true), {150, 0, 48, 70, 150}));

    // The table measures itself again when its width changes.
    Rig rig(loaded(someEntries()));
    HistoryTable* table = rig.view->table();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(near(table->columnWidths(), HistoryColumns::widths(table->width(), false)));
    rig.window->resize(1200, 640);
    // No layout ties the view to the window here, so the view has to be resized by hand along with
    // it.
    rig.view->setGeometry(0, 0, 1200, 640);
    settle();
    EXPECT_TRUE(near(table->columnWidths(), HistoryColumns::widths(table->width(), false)));
    // The panel keeps its 320 and the table takes all the rest: 1200 - 320 = 880.
    EXPECT_EQ(table->width(), 1200 - 320);
    EXPECT_EQ(rig.view->panel()->width(), 320);
}

// Compact drops the location column together with its sort header, leaving five captions and five
// widths, and the panel shrinks from 320 to 270.
TEST(HistoryPresentation, TheCompactLayoutHasNoWhereNowAndANarrowPanel) {
    Rig rig(loaded(someEntries()), true, {760, 600});
    HistoryTable* table = rig.view->table();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isCompact());
    EXPECT_EQ(table->captions().size(), 5U);
    EXPECT_EQ(table->findChild<QWidget*>(QStringLiteral("sort.history.location")), nullptr);
    EXPECT_EQ(rig.view->panel()->width(), 270);
    EXPECT_EQ(table->columnWidths().size(), 5U);
    grabAppearances(*rig.window, QStringLiteral("history_table_compact"));

    // Back to the regular width: the table gets its sixth column.
    mvdesign::mvCompactWidth.set(rig.window.get(), false);
    settle();
    EXPECT_EQ(rig.view->table()->captions().size(), 6U);
    EXPECT_EQ(rig.view->panel()->width(), 320);
}

// Built before it is placed in a compact window (as the shell builds a
// screen before it puts it in its column), or moved there from a regular
// one, the presentation takes the compact layout once it shows there.
TEST(HistoryPresentation, ShownInACompactWindowItTakesTheCompactLayout) {
    for (const bool fromRegularWindow : {false, true}) {
        SCOPED_TRACE(fromRegularWindow ? "moved from a regular window" : "built apart");
        // Declared before both windows, so it outlives the view whichever window owns that view at
        // the end.
        mvcore::TableSortSession sorts;
        QWidget regular;
        mvdesign::setTheme(&regular, mvdesign::MVTheme::light);
        QWidget compact;
        mvdesign::setTheme(&compact, mvdesign::MVTheme::light);
        mvdesign::mvCompactWidth.set(&compact, true);
        compact.resize(760, 600);
        compact.show();
        // Without a parent the view finds no compact value when it is built; with the regular
        // window as parent it is built under that window's own width.
        auto* view = new HistoryPresentation(sorts, loaded(someEntries()), fromRegularWindow ? &regular : nullptr);
        if (fromRegularWindow) {
            // Shown and settled first, so that the view has really been on screen in the regular
            // layout before it is moved.
            regular.show();
            settle();
        }
        // The starting point of both cases. If the view were compact already, the checks after the
        // move would prove nothing.
        ASSERT_FALSE(view->isCompact());
        // The compact window owns the view from here on. Giving a widget a new parent also hides
        // it, so it needs the show below although the window is already visible.
        view->setParent(&compact);
        view->setGeometry(0, 0, 760, 600);
        view->show();
        settle();
        EXPECT_TRUE(view->isCompact());
        ASSERT_NE(view->table(), nullptr);
        EXPECT_EQ(view->table()->captions().size(), 5U);
        EXPECT_EQ(view->panel()->width(), 270);
    }
}

// Keeps apart three things: the id the user selected, the entry displayed in the panel, and the
// row that has the keyboard focus. Click, Return and the accessible press all change the
// selection; an arrow key moves only the focus.
TEST(HistoryPresentation, TheTableSelectsAndTheHighlightFollows) {
    Rig rig(loaded(someEntries()));
    HistoryTable* table = rig.view->table();
    HistoryRowsView* rows = table->view();
    // Nothing has been selected yet, so the first entry is displayed and its row highlighted.
    EXPECT_EQ(rows->selectedID(), QStringLiteral("op-1"));
    EXPECT_EQ(rig.view->panel()->model().type, QStringLiteral("Cleanup"));
    grabAppearances(*rig.window, QStringLiteral("history_table"));

    // A click selects.
    const QRect second = rows->visualRect(rows->rowsModel()->index(1));
    // visualRect is given in the viewport's coordinates, so the click has to go to the viewport
    // and not to the rows view around it.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, second.center());
    settle();
    EXPECT_EQ(rig.view->selectedID(), QStringLiteral("op-2"));
    EXPECT_EQ(rows->selectedID(), QStringLiteral("op-2"));
    EXPECT_TRUE(rows->hasFocus());
    EXPECT_EQ(rows->focusedID(), QStringLiteral("op-2"));
    EXPECT_EQ(rig.view->panel()->model().status, QStringLiteral("Stopped"));

    // Return on the focused row selects it.
    QTest::keyClick(rows, Qt::Key_Down);
    // Down moved the focus to the third row, but the selection is still the second one. Only
    // Return carries it over to op-4.
    EXPECT_EQ(rig.view->selectedID(), QStringLiteral("op-2"));
    QTest::keyClick(rows, Qt::Key_Return);
    settle();
    EXPECT_EQ(rig.view->selectedID(), QStringLiteral("op-4"));
    EXPECT_EQ(rig.view->panel()->model().type, QStringLiteral("Empty Trash"));
    grabAppearances(*rig.window, QStringLiteral("history_panel_issues"));

    // The accessible press selects too.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
    ASSERT_NE(list, nullptr);
    // One accessible child for each row, in row order, so child 3 is op-3.
    ASSERT_EQ(list->childCount(), 4);
    QAccessibleInterface* last = list->child(3);
    EXPECT_EQ(last->role(), QAccessible::Button);
    last->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(rig.view->selectedID(), QStringLiteral("op-3"));
    EXPECT_TRUE(list->child(3)->state().selected);

    // The selected entry goes away: the first is shown and highlighted,
    // and the selection stays for when it comes back.
    Fields fields = loaded(someEntries());
    // Removes op-3, the entry selected just before. The view must keep that id as its selection
    // while falling back to op-1 for the panel and the highlight.
    fields.history.pop_back();
    rig.set(fields);
    EXPECT_EQ(rig.view->selectedID(), QStringLiteral("op-3"));
    EXPECT_EQ(rig.view->table()->view()->selectedID(), QStringLiteral("op-1"));
    EXPECT_EQ(rig.view->displayedEntry()->id, QStringLiteral("op-1"));
}

// Follows a click on the Items caption: the header changes the sort kept in the session, and the
// table shows its rows in that order.
TEST(HistoryPresentation, ACaptionClickSortsTheRowsFromTheSession) {
    Rig rig(loaded(someEntries()));
    HistoryTable* table = rig.view->table();
    auto* items = table->findChild<ResultSortHeader*>(QStringLiteral("sort.history.count"));
    ASSERT_NE(items, nullptr);
    items->click();
    settle();
    // Without a stored sort the comparison below would be made against unsorted entries, so the
    // test stops here.
    ASSERT_TRUE(rig.sorts.sort(mvcore::ResultTable::history).has_value());
    const std::vector<HistoryRowModel>& rows = table->model()->rows();
    ASSERT_EQ(rows.size(), 4U);
    // The expected order comes from the same sorting function, so this checks that the click
    // reaches the rows and not the comparison rules themselves.
    std::vector<HistoryEntry> sorted =
        HistoryEntry::sorted(someEntries(), rig.sorts.sort(mvcore::ResultTable::history));
    for (std::size_t index = 0; index < rows.size(); ++index) EXPECT_EQ(rows[index].id, sorted[index].id);
    // Guards against a sort without effect. op-1 is made with 12, between the 3 of op-2 and the
    // 1240 of op-3, so it comes first in neither direction.
    EXPECT_NE(rows.front().id, QStringLiteral("op-1"));
    // The panel still shows the first entry in the host's order.
    EXPECT_EQ(table->view()->selectedID(), QStringLiteral("op-1"));
}

TEST(HistoryPresentation, ThePNGsOfItsStates) {
    Fields loading;
    loading.live = true;
    loading.phase = HistoryPhase::loading;
    Rig loadingRig(loading);
    grabAppearances(*loadingRig.window, QStringLiteral("history_loading"));

    Rig emptyRig(loaded({}));
    grabAppearances(*emptyRig.window, QStringLiteral("history_empty"));

    Fields failure = loaded(someEntries());
    failure.phase = HistoryPhase::failed;
    failure.failure = Failure::reloadAfterClear;
    Rig failureRig(failure);
    // With entries at hand a failure does not empty the screen: the banner appears together with
    // the list, unlike the failed load without entries.
    EXPECT_EQ(failureRig.view->region(), Region::list);
    grabAppearances(*failureRig.window, QStringLiteral("history_failure_over_list"));
}

// --- the toolbar ---

TEST(HistoryToolbar, TitleCountAndButtons) {
    struct Case {
        std::size_t entries;
        bool clear;
        bool canClear;
    };
    // Covers no entries with a disabled Clear button, one entry with an enabled one, and four
    // entries with no Clear button at all.
    const Case cases[] = {{0, true, false}, {1, true, true}, {4, false, false}};
    const std::vector<HistoryEntry> all = someEntries();
    for (const Case& each : cases) {
        // Takes the first entries of the list, so a case may ask for no more than the four that
        // someEntries gives.
        const std::vector<HistoryEntry> history(all.begin(), all.begin() + long(each.entries));
        int cleared = 0;
        int opened = 0;
        HistoryToolbar toolbar(
            history, [&] { ++opened; }, each.clear ? std::function<void()>([&] { ++cleared; }) : nullptr,
            each.canClear);
        toolbar.resize(800, 53);
        const QStringList texts = textsIn(toolbar);
        EXPECT_TRUE(texts.contains(QStringLiteral("History")));
        EXPECT_NE(toolbar.findChild<QWidget*>(QStringLiteral("live.toolbar.title")), nullptr);
        const auto* count = toolbar.findChild<mvdesign::MVText*>(QStringLiteral("live.history.count"));
        // With no entries the count is left out rather than shown as zero.
        if (each.entries == 0) {
            EXPECT_EQ(count, nullptr);
        } else {
            ASSERT_NE(count, nullptr);
            EXPECT_EQ(count->text(), QString::number(each.entries) + QStringLiteral(" operations"));
        }
        auto* clear = toolbar.findChild<QAbstractButton*>(QStringLiteral("live.history.clear"));
        EXPECT_EQ(clear != nullptr, each.clear);
        if (clear != nullptr) {
            EXPECT_EQ(clear->text(), QStringLiteral("Clear History…"));
            EXPECT_EQ(clear->isEnabled(), each.canClear);
            // Clicking a disabled button does nothing, so the counter stays at 0 where clearing is
            // not allowed.
            clear->click();
            EXPECT_EQ(cleared, each.canClear ? 1 : 0);
        }
        toolbar.openTrashButton()->click();
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(toolbar.height(), 53);
    }
    // The word stays the same for a count of one.
    EXPECT_EQ(HistoryToolbar::countText(1), QStringLiteral("1 operations"));
}

// --- the detail panel ---

struct PanelRig {
    std::unique_ptr<HistoryDetailPanel> panel;
    int opened = 0;
    std::vector<std::pair<QString, QString>> performed;

    explicit PanelRig(const HistoryEntry& entry, bool withRecovery = false) {
        std::optional<HistoryRecovery> recovery;
        if (withRecovery) {
            // Two functions: the first narrows a line's actions to those that can run now, the
            // second carries one out. Here the second only records the button label and the item
            // name.
            recovery = HistoryRecovery{
                // Only Show in Finder can run now.
                [](const std::vector<RecoveryAction>& actions, const QString&) {
                    std::vector<RecoveryAction> available;
                    for (const RecoveryAction& action : actions)
                        if (std::holds_alternative<RecoveryAction::ShowInFinder>(action.value))
                            available.push_back(action);
                    return available;
                },
                [this](const RecoveryAction& action, const QString& name) {
                    performed.emplace_back(recoveryLabel(action), name);
                }};
        }
        panel = std::make_unique<HistoryDetailPanel>(
            HistoryDetailModel(entry), [this] { ++opened; }, recovery);
        mvdesign::setTheme(panel.get(), mvdesign::MVTheme::light);
        panel->resize(320, 640);
        panel->show();
        settle();
    }

    QStringList texts() const { return textsIn(*panel); }
};

// The note and the Open Trash button go together: both are there while the entry is in the Trash,
// and both are gone once inTrash is false.
TEST(HistoryDetailPanel, AnEntryInTheTrashOffersOpenTrash) {
    PanelRig inTrash(cleanup(QStringLiteral("c"), QStringLiteral("Today")));
    EXPECT_TRUE(inTrash.texts().contains(QStringLiteral(
        "These items are in the Trash. Put them back from the Trash in Finder if you need them.")));
    auto* open = inTrash.panel->findChild<QAbstractButton*>(QStringLiteral("live.history.detail.opentrash"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Open Trash"));
    open->click();
    EXPECT_EQ(inTrash.opened, 1);

    HistoryEntry putBack = cleanup(QStringLiteral("c"), QStringLiteral("Today"));
    putBack.inTrash = false;
    PanelRig elsewhere(putBack);
    EXPECT_EQ(elsewhere.panel->findChild<QAbstractButton*>(QStringLiteral("live.history.detail.opentrash")),
              nullptr);
    EXPECT_EQ(elsewhere.panel->findChild<QWidget*>(QStringLiteral("live.history.note")), nullptr);
    // No issues: neither the skipped nor the failed fact.
    EXPECT_FALSE(elsewhere.texts().contains(QStringLiteral("Skipped")));
    EXPECT_FALSE(elsewhere.texts().contains(QStringLiteral("Not moved")));
}

// The notice takes its number from count and switches both verb and pronoun between one and more:
// "1 item is … this item" against "2 items are … these items".
TEST(HistoryDetailPanel, SubsetNoticesOfOneAndTwo) {
    for (const std::int64_t count : {1, 2}) {
        HistoryEntry entry = deletionWithIssues(QStringLiteral("d"));
        entry.count = count;
        PanelRig rig(entry);
        const QString expected =
            count == 1 ? QStringLiteral(
                             "1 item is confirmed permanently deleted and can’t be restored by Morvane. "
                             "Use a backup, such as Time Machine, if you need this item.")
                       : QStringLiteral(
                             "2 items are confirmed permanently deleted and can’t be restored by Morvane. "
                             "Use a backup, such as Time Machine, if you need these items.");
        EXPECT_TRUE(rig.texts().contains(expected)) << count;
        EXPECT_NE(rig.panel->findChild<QWidget*>(QStringLiteral("live.history.notice")), nullptr);
    }
}

// As soon as one kind of issue exists both facts are shown, so the skipped one reads 0 here.
// Without any issue neither is shown, as the test of the Trash entry checks.
TEST(HistoryDetailPanel, OnlyFailedIssuesShowSkippedZeroAboveThem) {
    HistoryEntry entry = cleanup(QStringLiteral("c"), QStringLiteral("Today"));
    entry.errors = {line(QStringLiteral("Secret.app"), QStringLiteral("Permission denied"))};
    PanelRig rig(entry);
    auto* facts = rig.panel->findChild<QWidget*>(QStringLiteral("live.history.facts"));
    ASSERT_NE(facts, nullptr);
    const QStringList texts = textsIn(*facts);
    const qsizetype skipped = texts.indexOf(QStringLiteral("Skipped"));
    const qsizetype failed = texts.indexOf(QStringLiteral("Not moved"));
    // indexOf gives -1 for a missing text. Stopping here keeps skipped + 1 from then pointing at
    // the first text and comparing the wrong one.
    ASSERT_GE(skipped, 0);
    ASSERT_GT(failed, skipped);
    // A fact's value is the text right after its label, so these checks depend on each label being
    // created just before its value.
    EXPECT_EQ(texts[skipped + 1], QStringLiteral("0"));
    EXPECT_EQ(texts[failed + 1], QStringLiteral("1"));
    EXPECT_TRUE(rig.texts().contains(QStringLiteral("SKIPPED AND NOT MOVED")));
}

// A skipped item whose name has no place to break between words, and a
// long operation title, in the detail of a regular and of a compact window:
// each takes every line it needs (the name breaking inside itself), and the
// reason stays below the name.
TEST(HistoryDetailPanel, ALongSkippedNameAndTitleAreShownWholeAboveTheReason) {
    struct Area {
        QSize size;
        bool compact;
        const char* name;
    };
    // The areas come to 1208 by 907 and 896 by 708. The panel width does not grow with them: it is
    // 320 or 270 by layout, and that is what forces the long texts to wrap.
    for (const Area& area : {Area{{1440 - 232, 960 - 53}, false, "regular"},
                             Area{{1100 - 204, 760 - 52}, true, "compact"}}) {
        SCOPED_TRACE(area.name);
        HistoryEntry entry = cleanup(QStringLiteral("op-1"), QStringLiteral("Today at 09:30"), 1);
        entry.type = QStringLiteral("Cleanup of developer files and caches with a very long title");
        entry.status = HistoryStatus::completedWithIssues;
        entry.skipped = {line(unbrokenName, QStringLiteral("Excluded by you"))};
        Rig rig(loaded({entry}), area.compact, area.size);
        HistoryDetailPanel* panel = rig.view->panel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->width(), area.compact ? 270 : 320);
        const QList<mvdesign::MVText*> texts = panel->findChildren<mvdesign::MVText*>();
        // Finds the first text with exactly this content, or null, which the assertions below
        // catch before anything is dereferenced.
        const auto textOf = [&texts](const QString& content) -> mvdesign::MVText* {
            const auto found = std::find_if(texts.begin(), texts.end(),
                                            [&content](const mvdesign::MVText* text) { return text->text() == content; });
            return found == texts.end() ? nullptr : *found;
        };
        mvdesign::MVText* title = textOf(entry.type);
        mvdesign::MVText* name = textOf(unbrokenName);
        mvdesign::MVText* reason = textOf(QStringLiteral("Excluded by you"));
        ASSERT_NE(title, nullptr);
        ASSERT_NE(name, nullptr);
        ASSERT_NE(reason, nullptr);
        EXPECT_TRUE(drawnWhole(*title, *panel));
        // The reason may lie below the visible part of the panel, so it is scrolled into view and
        // the events are settled before positions are compared.
        panel->scrollArea()->ensureWidgetVisible(reason);
        settle();
        EXPECT_TRUE(nameAboveReason(*name, *reason, *panel));
        // The area's name is part of the file name, so the second picture does not overwrite the
        // first.
        grabAppearances(*rig.window, QStringLiteral("history_long_name_%1").arg(QLatin1String(area.name)));
    }
}

TEST(HistoryDetailPanel, RecoveryButtonsComeFromTheFilter) {
    const HistoryEntry entry = deletionWithIssues(QStringLiteral("d"));
    PanelRig without(entry);
    // Without a recovery value the panel builds no button rows, although the entry is the same one
    // as below.
    EXPECT_TRUE(without.panel->findChildren<RecoveryButtons*>().isEmpty());

    PanelRig with(entry, true);
    const QList<RecoveryButtons*> rows = with.panel->findChildren<RecoveryButtons*>();
    // The skipped line offers nothing; the failed one Show in Finder only.
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows[0]->buttons().size(), 1U);
    mvdesign::MVButton* show = rows[0]->buttons()[0];
    EXPECT_EQ(show->objectName(), QStringLiteral("live.history.recovery.show-in-finder"));
    show->click();
    ASSERT_EQ(with.performed.size(), 1U);
    // The click hands over the action together with the name of its own line, which shows that the
    // button belongs to the failed item.
    EXPECT_EQ(with.performed[0],
              std::make_pair(QStringLiteral("Show in Finder"), QStringLiteral("Secret.app")));
    const QStringList texts = with.texts();
    for (const char* expected : {"Deleted", "Deletion issues", "DELETION ISSUES", "Unconfirmed", "ITEMS",
                                 "Outcome unknown", "video.mov", "old-build.zip"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
}

}  // namespace
}  // namespace mvfeatures
