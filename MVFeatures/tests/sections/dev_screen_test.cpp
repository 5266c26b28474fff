// The developer files screen rendered offscreen at its area in the shell:
// the state before a scan, the groups with their headings, tables sorted
// one by one and shaded from each group's top, and rows that take focus and
// no keys but those that move between them.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScrollArea>
#include <QTest>

#include <string>
#include <vector>

#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibilityId.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/overview/LiveSectionStateView.h"
#include "MVFeatures/sections/LiveDevScreen.h"
#include "MVFeatures/sections/ResultTable.h"
#include "MVFeatures/sections/SectionScreenFrame.h"
#include "kit/kit_test_support.h"
#include "sections/section_screens_support.h"

namespace mvfeatures {
namespace {

using mvcore::testing::reviews::ReviewsRig;
using mvengine::DeveloperKind;
using testing::SectionHost;

// Sizes are decimal megabytes: 300 becomes 300'000'000 bytes. Only these four fields are set, and
// the rest of the row keeps its defaults.
mvengine::DeveloperRow devRow(const std::string& id, DeveloperKind kind, const std::string& path,
                              std::uint64_t megabytes) {
    mvengine::DeveloperRow row;
    row.id = id;
    row.kind = kind;
    row.displayPath = "/home/someone/" + path;
    row.allocatedBytes = megabytes * 1'000'000;
    return row;
}

// Two groups: four npm caches and two Cargo registries, sizes out of order.
struct DevFixture {
    // Declared before the host so that it is destroyed after it. The screen is constructed on
    // rig.app and refers to it while the host's window is torn down.
    ReviewsRig rig;
    SectionHost host;
    LiveDevScreen* screen = nullptr;

    DevFixture() {
        std::vector<mvengine::DeveloperRow> rows = {
            devRow("n1", DeveloperKind::NpmCache, ".npm/a", 300),
            devRow("n2", DeveloperKind::NpmCache, ".npm/b", 900),
            devRow("n3", DeveloperKind::NpmCache, ".npm/c", 100),
            devRow("n4", DeveloperKind::NpmCache, ".npm/d", 500),
            devRow("c1", DeveloperKind::CargoRegistry, ".cargo/registry/x", 200),
            devRow("c2", DeveloperKind::CargoRegistry, ".cargo/registry/y", 700),
        };
        mvengine::DeveloperFilesResult result;
        // The count is read here and the sizes are summed below while the vector still holds its
        // rows; the move into the result comes last because it empties it.
        result.matched = rows.size();
        // The total must agree with the rows: 300 + 900 + 100 + 500 + 200 + 700 gives
        // 2'700'000'000 bytes. Dereferencing is fine here because devRow sets a size on each row.
        for (const mvengine::DeveloperRow& row : rows) result.totalAllocatedBytes += *row.allocatedBytes;
        result.items = std::move(rows);
        // The phase is Ready before the screen is constructed, so its first render already finds
        // results and the tests need no wait.
        rig.app->developer().setPhase(
            mvcore::LiveDeveloperModel::Phases::Ready{QStringLiteral("s1"), std::move(result)});
        screen = host.place(new LiveDevScreen(*rig.app, nullptr));
    }
    void settle() { host.settle(); }
    // Reads the ids from the table's own model, which gives the order the rows stand in after
    // sorting and not the order of the fixture's vector. The result is a copy, so it can serve as
    // a snapshot across a later sort.
    static std::vector<QString> ids(const LiveDevGroupView* group) {
        std::vector<QString> ids;
        for (const ResultTableRow& row : group->table()->model()->rows()) ids.push_back(row.id);
        return ids;
    }
};

TEST(LiveDevScreen, BeforeAScanItShowsTheScopeBlockOverTheState) {
    testing::FreshStore store;
    SectionHost host;
    // The store is new and no phase is set on it, which is what puts the frame in its state region
    // instead of the results.
    auto* screen = host.place(new LiveDevScreen(store.store(), nullptr));
    EXPECT_EQ(screen->frame()->objectName(), QStringLiteral("live.dev"));
    EXPECT_EQ(screen->frame()->region(), SectionRegion::state);
    EXPECT_NE(host.shown(QStringLiteral("live.dev.scope")), nullptr);
    auto* state = host.shown<LiveSectionStateView>(QStringLiteral("live.dev.state"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(host.shown(QStringLiteral("live.dev.results")), nullptr);
    host.grabAll(QStringLiteral("dev-state"));
}

TEST(LiveDevScreen, TheHeadingJoinsCountAndSizeWithAMiddleDot) {
    mvcore::LiveDevGroup group;
    group.count = QStringLiteral("3");
    group.size = QStringLiteral("1.2 GB");
    EXPECT_EQ(devGroupMeta(group), QStringLiteral("3 \u00B7 1.2 GB"));
}

TEST(LiveDevScreen, EachGroupSortsAndShadesOnItsOwn) {
    DevFixture fixture;
    EXPECT_EQ(fixture.screen->frame()->region(), SectionRegion::results);
    ASSERT_NE(fixture.host.shown<QScrollArea>(QStringLiteral("live.dev.results")), nullptr);
    const std::vector<LiveDevGroupView*>& groups = fixture.screen->groups();
    ASSERT_EQ(groups.size(), 2u);
    const std::vector<mvcore::LiveDevGroup>& model = fixture.screen->shown().developer.groups;
    // Views and model groups are compared by index, so this also pins that the screen lists its
    // groups in the model's order.
    for (std::size_t index = 0; index < groups.size(); ++index) {
        EXPECT_EQ(groups[index]->table()->objectName(), QStringLiteral("live.dev.group"));
        EXPECT_EQ(groups[index]->nameView()->text(), model[index].name);
        EXPECT_EQ(groups[index]->metaView()->text(),
                  model[index].count + QStringLiteral(" \u00B7 ") + model[index].size);
        EXPECT_EQ(groups[index]->table()->model()->index(0).data(mvdesign::MVAccessibilityIdRole).toString(),
                  QStringLiteral("live.dev.row"));
    }

    // Sorting the first group by Size leaves the second's order.
    const std::vector<QString> second = DevFixture::ids(groups[1]);
    // The caption is picked by position, so the object name is checked next: a reordered column
    // fails there and not in a puzzling sort result.
    ResultSortHeader* size = groups[0]->table()->captions()[2];
    EXPECT_EQ(size->objectName(), QStringLiteral("sort.developer.size"));
    EXPECT_EQ(size->group(), groups[0]->groupID());
    QTest::mouseClick(size, Qt::LeftButton);
    fixture.settle();
    std::vector<QString> first = DevFixture::ids(groups[0]);
    QTest::mouseClick(size, Qt::LeftButton);
    fixture.settle();
    std::vector<QString> flipped = DevFixture::ids(groups[0]);
    // Which direction the first click picks is left open: one click gives n2, n4, n1, n3 or its
    // reverse, and the second must give the opposite. The exact reversal holds because the four
    // sizes differ; equal sizes could keep their relative order in both directions.
    std::reverse(flipped.begin(), flipped.end());
    EXPECT_EQ(first, flipped);
    EXPECT_EQ(DevFixture::ids(groups[1]), second);

    // Rows take focus, ignore Space and offer no actions; no check boxes.
    ResultTableView* view = groups[0]->table()->view();
    for (const ResultTableRow& row : view->tableModel()->rows()) {
        EXPECT_TRUE(row.actions.isEmpty());
        EXPECT_EQ(row.state, mvdesign::MVRowState::normal);
    }
    for (const ResultColumn& column : view->columns()) EXPECT_FALSE(column.isCheck);
    view->setFocus();
    // The second row is used because focus alone lands on the first, so a screen that ignored the
    // current row would be caught.
    view->setCurrentID(view->tableModel()->rows()[1].id);
    EXPECT_EQ(fixture.screen->focusedRow(), view->tableModel()->rows()[1].id);
    // Taken by value, so the comparison after Space is with the old groups and not with the same
    // object.
    const std::vector<mvcore::LiveDevGroup> before = fixture.screen->shown().developer.groups;
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(view, &space);
    fixture.settle();
    EXPECT_EQ(fixture.screen->shown().developer.groups, before);
    // Focus in the second group: one focused row for the whole list.
    ResultTableView* other = groups[1]->table()->view();
    other->setFocus();
    other->setCurrentID(QStringLiteral("c2"));
    // A table that loses focus must report no row, otherwise the screen would find two candidates
    // when it looks for the focused one.
    EXPECT_EQ(view->focusedRow(), std::nullopt);
    EXPECT_EQ(fixture.screen->focusedRow(), QStringLiteral("c2"));
    // Focus is dropped before the grab so that the fills compared below come from rows in the same
    // unfocused state.
    other->clearFocus();

    // Shading restarts at the top of each group: row 0 of the second group
    // is drawn like row 0 of the first, row 1 like row 1.
    const auto grabs = fixture.host.grabAll(QStringLiteral("dev-groups"));
    for (const testing::AppearanceGrab& grab : grabs) {
        SCOPED_TRACE(testing::appearanceName(grab.appearance).toStdString());
        std::vector<std::vector<QColor>> fills;
        for (const LiveDevGroupView* group : groups) {
            ResultTableView* rows = group->table()->view();
            std::vector<QColor> colours;
            // Two rows are all the second group has, and they are enough to see both shades.
            for (int row = 0; row < 2; ++row) {
                const QRect place = rows->visualRect(rows->model()->index(row, 0));
                // The sample lies two pixels below the row's top edge, away from the middle of the
                // row where text would tint it.
                colours.push_back(testing::pixelAt(grab.image, rows->viewport(),
                                                   QPoint(place.center().x(), place.top() + 2)));
            }
            fills.push_back(colours);
        }
        // Without this check a table with no shading at all would satisfy the two equalities that
        // follow.
        EXPECT_NE(fills[0][0], fills[0][1]);
        EXPECT_EQ(fills[0][0], fills[1][0]);
        EXPECT_EQ(fills[0][1], fills[1][1]);
    }
}

// Each group's table is one stop of the Tab chain; Up and Down (and Home
// and End) move its current row, so the keyboard reaches every row of every
// group.
TEST(LiveDevScreen, UpAndDownReachEveryRowOfEachGroup) {
    DevFixture fixture;
    const std::vector<LiveDevGroupView*>& groups = fixture.screen->groups();
    ASSERT_EQ(groups.size(), 2u);
    for (LiveDevGroupView* group : groups) {
        const std::vector<QString> ids = DevFixture::ids(group);
        SCOPED_TRACE(ids.front().toStdString());
        ResultTableView* view = group->table()->view();
        view->setFocus(Qt::TabFocusReason);
        fixture.settle();
        ASSERT_TRUE(view->hasFocus());
        // Arriving by Tab must make the first row current by itself; the walk below starts from it
        // without setting a row.
        ASSERT_EQ(fixture.screen->focusedRow(), ids.front());
        std::vector<QString> reached{ids.front()};
        // One press more than there are steps between rows: four rows get four presses, three that
        // move and one against the end, so five ids are recorded.
        for (std::size_t step = 1; step < ids.size() + 1; ++step) {
            EXPECT_TRUE(testing::sendKey(view, Qt::Key_Down));
            fixture.settle();
            // A lost focus is recorded as an empty id, so it shows up in the comparison below
            // instead of ending the loop.
            reached.push_back(fixture.screen->focusedRow().value_or(QString()));
        }
        // Every row once, then the last row stays.
        std::vector<QString> expected = ids;
        expected.push_back(ids.back());
        EXPECT_EQ(reached, expected);
        // Up leaves the last row, then Home goes to the top. In the group of two, Up already
        // reaches the first row and Home has to hold there.
        EXPECT_TRUE(testing::sendKey(view, Qt::Key_Up));
        EXPECT_TRUE(testing::sendKey(view, Qt::Key_Home));
        fixture.settle();
        EXPECT_EQ(fixture.screen->focusedRow(), ids.front());
        EXPECT_TRUE(testing::sendKey(view, Qt::Key_End));
        fixture.settle();
        EXPECT_EQ(fixture.screen->focusedRow(), ids.back());
    }
    // Taken after the loop, so the grab shows focus on the last row of the second group.
    fixture.host.grabAll(QStringLiteral("dev-keyboard-last-row"));
}

}  // namespace
}  // namespace mvfeatures
