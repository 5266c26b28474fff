// Segmented controls in a window, grabbed whole: sizes from the titles, the
// track and the pill behind the selected segments only, the ideal size in a
// wider layout, clicks and arrow keys with the writes counted, and the
// group of buttons assistive technology reads.
#include <gtest/gtest.h>

#include <cmath>

#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QHBoxLayout>

#include "MVDesignSystem/controls/MVSegmentedControl.h"
#include "MVDesignSystem/tokens/MVInteraction.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "support/colors.h"
#include "support/grab.h"
#include "support/input.h"
#include "support/storage.h"
#include "support/window.h"

namespace mvdesign {
namespace {

using testing::ColorWindow;
using testing::near;
using testing::Storage;

using testing::accent;
using testing::trackGrey;
using testing::white;

// daily is left out of scheduleOptions, which makes it the selection that matches no segment.
enum class Schedule { weekly, monthly, never, daily };

using ScheduleControl = MVSegmentedControl<Schedule>;

// The order matters: the tests address these segments as 0, 1 and 2, and the arrow keys step
// through them in the same order.
std::vector<ScheduleControl::Option> scheduleOptions() {
    return {{Schedule::weekly, QStringLiteral("Weekly")},
            {Schedule::monthly, QStringLiteral("Monthly")},
            {Schedule::never, QStringLiteral("Never")}};
}

// Measures a title apart from the control, in the normal weight of the system font. The advance is
// fractional and is rounded up so that the title fits: 45.2 becomes 46.
int titleWidth(const QString& title, int pixelSize) {
    return int(std::ceil(QFontMetricsF(MVFont::system(pixelSize, QFont::Normal)).horizontalAdvance(title)));
}

TEST(SegmentedControl, SegmentsAreTheirTitlesWidePlusPaddingAndTheControlIs26High) {
    struct Case {
        MVSegmentedSize size;
        int pixelSize;
        // The padding of both sides together, so a regular segment has 28 pixels beyond its title
        // in total.
        int padding;
    };
    for (Case size : {Case{MVSegmentedSize::regular, 13, 28}, Case{MVSegmentedSize::small, 12, 24}}) {
        ScheduleControl control(QStringLiteral("Schedule"), scheduleOptions(),
                                MVBinding<Schedule>::constant(Schedule::weekly), size.size);
        EXPECT_EQ(fontSize(size.size), size.pixelSize);
        EXPECT_EQ(control.height(), 26);
        // Holds one past the previous segment's last column. With a regular title 40 wide, the
        // first segment runs from 2 for 68 pixels, right becomes 70 and the next must start at 72.
        int right = 2;
        for (int index = 0; index < control.count(); ++index) {
            const QRect segment = control.segment(index)->geometry();
            EXPECT_EQ(segment.height(), 22);
            EXPECT_EQ(segment.top(), 2);
            EXPECT_EQ(segment.width(), titleWidth(control.segment(index)->title(), size.pixelSize) + size.padding);
            // 2 pixels between segments, 2 of track padding around them.
            EXPECT_EQ(segment.left(), index == 0 ? 2 : right + 2);
            // Added up from left and width because QRect's own right() is the last column inside,
            // one less than needed here.
            right = segment.left() + segment.width();
        }
        EXPECT_EQ(control.width(), right + 2);
    }
}

// Two controls share one grab: one whose selection is the middle option, and one whose selection
// matches nothing.
TEST(SegmentedControl, TheWhitePillSitsBehindTheSelectedSegmentOnlyOnAGreyTrack) {
    ColorWindow window(white, {260, 80});
    Storage<Schedule> storage{Schedule::monthly};
    auto* control = new ScheduleControl(QStringLiteral("Schedule"), scheduleOptions(), storage.binding(),
                                        MVSegmentedSize::regular, window.get());
    control->move(10, 7);
    auto* unmatched =
        new ScheduleControl(QStringLiteral("Schedule"), scheduleOptions(),
                            MVBinding<Schedule>::constant(Schedule::daily), MVSegmentedSize::small, window.get());
    // The first control covers rows 7 to 32, so this one starts clear of it.
    unmatched->move(10, 45);
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("segmented-regular"));
    // Cut down to the control, the image has the same coordinates as the segments' geometry, so no
    // offset is needed below.
    const QImage drawn = image.copy(control->geometry());
    // The track shows in its padding and between the segments.
    EXPECT_TRUE(near(drawn.pixelColor(1, 13), trackGrey, 2));
    // right() is the last column of the segment, so one more is the first of the two gap columns.
    EXPECT_TRUE(near(drawn.pixelColor(control->segment(0)->geometry().right() + 1, 4), trackGrey, 2));
    for (int index = 0; index < control->count(); ++index) {
        const QRect segment = control->segment(index)->geometry();
        // Monthly is the option at index 1, so the pill's white is expected there and the track's
        // grey at the others.
        const QColor expected = index == 1 ? white : trackGrey;
        // Corners of the segment clear of the title and of the pill's rounding.
        for (QPoint at : {segment.topLeft() + QPoint(4, 3), segment.bottomRight() - QPoint(4, 3)}) {
            EXPECT_TRUE(near(drawn.pixelColor(at), expected, 2)) << index;
        }
    }

    // A selection that matches no option shows no pill at all.
    const QImage none = image.copy(unmatched->geometry());
    for (int index = 0; index < unmatched->count(); ++index) {
        const QRect segment = unmatched->segment(index)->geometry();
        EXPECT_TRUE(near(none.pixelColor(segment.topLeft() + QPoint(4, 3)), trackGrey, 2)) << index;
    }
}

TEST(SegmentedControl, AnEmptyListIsTheFourPixelTrackAndIgnoresTheArrows) {
    Storage<int> storage{1};
    MVSegmentedControl<int> control(QStringLiteral("Empty"), {}, storage.binding(), MVSegmentedSize::regular);
    // Without segments just the track's padding remains, 2 pixels on each side in both directions.
    EXPECT_EQ(control.size(), QSize(4, 4));
    EXPECT_EQ(control.sizeHint(), QSize(4, 4));
    // Both arrows still count as handled although there is nothing to step to, and no value is
    // written.
    EXPECT_TRUE(testing::pressKey(&control, Qt::Key_Right));
    EXPECT_TRUE(testing::pressKey(&control, Qt::Key_Left));
    EXPECT_EQ(storage.writes, 0);
}

TEST(SegmentedControl, AWiderLayoutKeepsItAtItsIdealSize) {
    ColorWindow window(white, {500, 60});
    auto* layout = new QHBoxLayout(window.get());
    auto* control = new ScheduleControl(QStringLiteral("Schedule"), scheduleOptions(),
                                        MVBinding<Schedule>::constant(Schedule::weekly), MVSegmentedSize::small);
    // The sole widget in a horizontal layout would be stretched across nearly the whole 500 pixels
    // if its size policy allowed it.
    layout->addWidget(control);
    window.show();
    testing::grab(*window, QStringLiteral("segmented-in-wide-layout"));
    EXPECT_EQ(control->size(), control->sizeHint());
    // Guards the comparison above: if the size hint itself grew with the layout, the two sizes
    // would agree and still be wrong.
    EXPECT_LT(control->width(), 300);
}

TEST(SegmentedControl, ArrowsStepWithClampingAndNeverReachTheParent) {
    struct Case {
        const char* name;
        Schedule start;
        int key;
        // The stored value after the key. In the rows without a write it is simply the starting
        // value.
        Schedule written;
        int writes;
    };
    // At either end the step is clamped and the same value is written again, while a selection
    // that matches no option has no place to step from and writes nothing.
    const Case cases[] = {
        {"right on the last", Schedule::never, Qt::Key_Right, Schedule::never, 1},
        {"left on the first", Schedule::weekly, Qt::Key_Left, Schedule::weekly, 1},
        {"right in the middle", Schedule::monthly, Qt::Key_Right, Schedule::never, 1},
        {"left in the middle", Schedule::monthly, Qt::Key_Left, Schedule::weekly, 1},
        {"right with no match", Schedule::daily, Qt::Key_Right, Schedule::daily, 0},
        {"left with no match", Schedule::daily, Qt::Key_Left, Schedule::daily, 0},
    };
    for (const Case& test : cases) {
        // A new parent and storage per case, so both counters start from zero. The parent stands
        // for whatever surrounds the control and would count a key the control let through.
        testing::KeyCatcher parent;
        Storage<Schedule> storage{test.start};
        auto* control = new ScheduleControl(QStringLiteral("Schedule"), scheduleOptions(), storage.binding(),
                                            MVSegmentedSize::regular, &parent);
        EXPECT_TRUE(testing::pressKey(control, test.key)) << test.name;
        EXPECT_EQ(parent.presses, 0) << test.name;
        // The count is what tells clamping from no match: in both the stored value equals the
        // starting one, but the first has one write and the second none.
        EXPECT_EQ(storage.writes, test.writes) << test.name;
        EXPECT_EQ(storage.value, test.written) << test.name;
    }
}

TEST(SegmentedControl, ClickingTheSelectedSegmentWritesItsValueAgain) {
    ColorWindow window(white, {260, 40});
    Storage<Schedule> storage{Schedule::monthly};
    auto* control = new ScheduleControl(QStringLiteral("Schedule"), scheduleOptions(), storage.binding(),
                                        MVSegmentedSize::regular, window.get());
    window.show();
    testing::click(control, QRectF(control->segment(1)->geometry()).center());
    // Choosing what is already chosen is not skipped; the owner hears of each click.
    EXPECT_EQ(storage.writes, 1);
    EXPECT_EQ(storage.value, Schedule::monthly);
    // The side padding of a segment counts as the segment.
    testing::click(control, QPointF(control->segment(2)->x() + 1, 12));
    // One pixel inside the segment's left edge lies within its padding, far from the title, and
    // still selects it.
    EXPECT_EQ(storage.writes, 2);
    EXPECT_EQ(storage.value, Schedule::never);
    // The binding's storage now holds never, and the selection follows it: the new segment is
    // selected and the old one is not.
    EXPECT_TRUE(control->isSegmentSelected(2));
    EXPECT_FALSE(control->isSegmentSelected(1));
}

TEST(SegmentedControl, EqualValuesBothShowThePillAndSteppingStartsFromTheFirst) {
    ColorWindow window(white, {260, 40});
    Storage<int> storage{2};
    // Two options carry the value 2, at indexes 1 and 2. Selection compares values, so it cannot
    // tell them apart.
    auto* control = new MVSegmentedControl<int>(QStringLiteral("Level"),
                                                {{1, QStringLiteral("One")},
                                                 {2, QStringLiteral("Two")},
                                                 {2, QStringLiteral("Deux")},
                                                 {3, QStringLiteral("Three")}},
                                                storage.binding(), MVSegmentedSize::regular, window.get());
    window.show();
    const QImage image = testing::grab(*window, QStringLiteral("segmented-equal-values"));
    for (int index = 0; index < 4; ++index) {
        // The control was not moved and sits at the window's corner, so segment coordinates are
        // also grab coordinates.
        const QPoint at = control->segment(index)->geometry().topLeft() + QPoint(4, 3);
        EXPECT_TRUE(near(image.pixelColor(at), index == 1 || index == 2 ? white : trackGrey, 2)) << index;
    }
    // From the first of them, one to the right is the second: still 2.
    testing::pressKey(control, Qt::Key_Right);
    EXPECT_EQ(storage.value, 2);
    // The single write shows that a step was made although the value did not change. Had stepping
    // started from the last match, index 2, the right arrow would have written 3.
    EXPECT_EQ(storage.writes, 1);
    testing::pressKey(control, Qt::Key_Left);
    // The control does not remember having stepped to index 2: the value 2 is looked up again and
    // found at index 1, so left reaches index 0 and writes 1. From index 2 it would have written 2
    // again.
    EXPECT_EQ(storage.value, 1);
}

TEST(SegmentedControl, TheRingOfRadiusSevenFollowsFocusAndTheForcedState) {
    ColorWindow window(white, {260, 50});
    auto* control = new ScheduleControl(QStringLiteral("Schedule"), scheduleOptions(),
                                        MVBinding<Schedule>::constant(Schedule::weekly), MVSegmentedSize::regular,
                                        window.get());
    control->move(20, 12);
    window.show();
    // Two rows above the track, halfway along it, where a ring around the control runs straight
    // and the white window shows otherwise.
    const QPoint above(control->x() + control->width() / 2, control->y() - 2);
    control->setFocus();
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
    QImage image = testing::grab(*window, QStringLiteral("segmented-focused"));
    EXPECT_TRUE(near(image.pixelColor(above), accent, 2));
    // The ring touches the track: no gap.
    EXPECT_TRUE(near(image.pixelColor(above + QPoint(0, 1)), accent, 2));
    // Forced on the window, not on the control, so the state has to reach the control from its
    // parent. The control still has focus here, and the forced normal state wins over it.
    mvForceInteraction(window.get(), MVInteraction::normal);
    image = testing::grab(*window, QStringLiteral("segmented-forced-normal-focused"));
    EXPECT_TRUE(near(image.pixelColor(above), white, 2));
    // Focus goes before the focused look is forced; otherwise the ring in the last grab could come
    // from real focus.
    control->clearFocus();
    mvForceInteraction(window.get(), MVInteraction::focus);
    image = testing::grab(*window, QStringLiteral("segmented-forced-focus"));
    EXPECT_TRUE(near(image.pixelColor(above), accent, 2));
}

TEST(SegmentedControl, ItIsAGroupOfButtonsWithTheSelectedOneMarked) {
    Storage<Schedule> storage{Schedule::monthly};
    // Built without a window and never shown: the accessible tree is read from the control alone.
    ScheduleControl control(QStringLiteral("Schedule"), scheduleOptions(), storage.binding(),
                            MVSegmentedSize::regular);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Schedule"));
    // Asserted, not just expected, because the loop and the checks after it ask for children by
    // index up to 2.
    ASSERT_EQ(group->childCount(), 3);
    const QStringList titles{QStringLiteral("Weekly"), QStringLiteral("Monthly"), QStringLiteral("Never")};
    int selected = 0;
    for (int index = 0; index < 3; ++index) {
        QAccessibleInterface* button = group->child(index);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->text(QAccessible::Name), titles[index]);
        EXPECT_EQ(button->childCount(), 0);
        selected += button->state().selected ? 1 : 0;
    }
    // Counting over all the buttons rules out a second marked one, which checking index 1 alone
    // would miss.
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(group->child(1)->state().selected);
    // The press action writes the segment's value.
    group->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The action runs to its end inside doAction, so the write can be checked straight away. It
    // takes the same route as a click: one write, then the marking moves to the new segment.
    EXPECT_EQ(storage.value, Schedule::never);
    EXPECT_EQ(storage.writes, 1);
    EXPECT_TRUE(group->child(2)->state().selected);
    EXPECT_FALSE(group->child(1)->state().selected);
}

}  // namespace
}  // namespace mvdesign
