// Keyboard focus in the live shell, driven by Tab and clicks as the user
// gives them: where Tab goes on the scan screens, which controls show a
// ring, and where focus goes when the focused control is taken away.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <vector>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVSidebarItem.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/sections/AppsTabs.h"
#include "MVFeatures/shell/SidebarChrome.h"
#include "ShellFixture.h"
#include "preferences/PreferencesTestSupport.h"
#include "support/focus_rings.h"
#include "support/keyboard_rule.h"
#include "support/grab.h"

namespace mvfeatures {
namespace {

using mvcore::Route;
using mvdesign::testing::near;
using testing::ShellFixture;

const QColor focusBlue(0x0A, 0x66, 0xD8);

// The shell appears once the window is already active (after the loading
// surface), so nothing in it has focus: the activation's own focus, handed
// to the first control without the user asking, is taken back.
void startUnfocused() {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
}

QWidget* tab(const ShellFixture& fixture) {
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused != nullptr ? focused : fixture.view.get(), Qt::Key_Tab);
    fixture.settle();
    return QApplication::focusWidget();
}

// Whether the ring around the control shows on each side, `out` pixels
// outside its edge, in a grab of the whole shell.
struct Sides {
    bool top, bottom, left, right;
    bool operator==(const Sides&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sides& sides) {
    return out << "top " << sides.top << " bottom " << sides.bottom << " left " << sides.left << " right "
               << sides.right;
}

Sides ringSides(const QImage& image, const ShellFixture& fixture, const QWidget* control, int out) {
    const QRect bounds(control->mapTo(fixture.view.get(), QPoint(0, 0)), control->size());
    const QPoint centre = bounds.center();
    return {.top = near(image.pixelColor(centre.x(), bounds.top() - out), focusBlue, 3),
            .bottom = near(image.pixelColor(centre.x(), bounds.bottom() + out), focusBlue, 3),
            .left = near(image.pixelColor(bounds.left() - out, centre.y()), focusBlue, 3),
            .right = near(image.pixelColor(bounds.right() + out, centre.y()), focusBlue, 3)};
}

constexpr Sides allSides{true, true, true, true};
constexpr Sides noSide{false, false, false, false};

TEST(ShellKeyboardFocus, TheFirstTabOnTheOverviewLandsOnScanDiskWithItsWholeRing) {
    ShellFixture fixture;
    startUnfocused();
    auto* scan = fixture.find<mvdesign::MVButton>(QStringLiteral("live.overview.scan"));
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(scan->text(), QStringLiteral("Scan Disk"));

    EXPECT_EQ(tab(fixture), scan) << testing::describeFocus(QApplication::focusWidget()).toStdString();
    EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(scan));
    // Flush in the toolbar's row of actions, the primary button's ring
    // (2 to 5 pixels out) still shows on all four sides.
    const QImage image = mvdesign::testing::grab(*fixture.view, QStringLiteral("shell-first-tab-scan-disk"));
    EXPECT_EQ(ringSides(image, fixture, scan, 4), allSides);
}

TEST(ShellKeyboardFocus, NoTabStopOnTheScanScreensIsAScrollArea) {
    const struct {
        const char* screen;
        void (*reach)(ShellFixture&);
    } cases[] = {
        {"overview", [](ShellFixture&) {}},
        {"scanning", [](ShellFixture& fixture) { fixture.store.scanRuns(); }},
        {"summary",
         [](ShellFixture& fixture) {
             fixture.store.scanRuns();
             fixture.settle();
             fixture.store.scanCompletes(4096);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.screen);
        ShellFixture fixture;
        each.reach(fixture);
        fixture.settle();
        startUnfocused();
        // Round the whole chain, back to where it started.
        std::vector<QWidget*> stops;
        for (int step = 0; step < 80; ++step) {
            QWidget* focused = tab(fixture);
            ASSERT_NE(focused, nullptr);
            if (!stops.empty() && focused == stops.front()) break;
            stops.push_back(focused);
            EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(focused), nullptr)
                << testing::describeFocus(focused).toStdString();
            EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(focused))
                << testing::describeFocus(focused).toStdString();
        }
        ASSERT_FALSE(stops.empty());
        // The first stop is the toolbar's first enabled action.
        EXPECT_EQ(stops.front()->parentWidget()->objectName(), QStringLiteral("LiveOverviewActions"))
            << testing::describeFocus(stops.front()).toStdString();
    }
}

// The overview's toolbar: the scan's start disables the focused "Scan
// Disk", and the focus goes to the scan's own "Cancel", ring and all,
// never to the next control of the window (the status bar's settings) nor
// to nothing; the scan's end hides "Cancel", and the focus goes back.
TEST(ShellKeyboardFocus, TheFocusedScanButtonHandsItsFocusToTheScansCancelAndBack) {
    ShellFixture fixture;
    startUnfocused();
    auto* scan = fixture.find<mvdesign::MVButton>(QStringLiteral("live.overview.scan"));
    ASSERT_EQ(tab(fixture), scan);

    // The scan starts (Space on the button would do the same): the button
    // is disabled while it has focus.
    fixture.store.scanRuns();
    fixture.settle();
    ASSERT_FALSE(scan->isEnabled());
    auto* settings = fixture.find<mvdesign::MVButton>(QStringLiteral("background.status.settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isVisibleTo(fixture.view.get()));
    EXPECT_FALSE(settings->hasFocus());
    auto* cancel = fixture.find<mvdesign::MVButton>(QStringLiteral("live.overview.cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), cancel)
        << testing::describeFocus(QApplication::focusWidget()).toStdString();
    EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(cancel));
    const QImage image =
        mvdesign::testing::grab(*fixture.view, QStringLiteral("shell-scan-started-from-keyboard"));
    // A secondary button's ring lies on its edge, 0 to 3 pixels out.
    EXPECT_EQ(ringSides(image, fixture, settings, 2), noSide);
    EXPECT_EQ(ringSides(image, fixture, cancel, 2), allSides);

    // The scan's end builds the toolbar anew, "Cancel" hidden: the focus
    // goes to the new toolbar's scan control.
    const QPointer<QWidget> heldCancel(cancel);
    fixture.store.scanCompletes(4096);
    fixture.settle();
    ASSERT_FALSE(heldCancel && heldCancel->isVisibleTo(fixture.view.get()));
    auto* again = fixture.find<mvdesign::MVButton>(QStringLiteral("live.overview.scan"));
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), again)
        << testing::describeFocus(QApplication::focusWidget()).toStdString();
    EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(again));
}

// The background-scan question goes once answered with its own button:
// the focus goes down the column to the first control below it, the
// screen's, with its ring, neither to nothing nor back up to the page's
// top (the status bar's "Background scan settings").
TEST(ShellKeyboardFocus, TheQuestionAnsweredByKeyboardLeavesTheFocusOnTheScreenBelow) {
    for (const char* answer : {"background.prompt.decline", "background.prompt.enable"}) {
        SCOPED_TRACE(answer);
        ShellFixture fixture;
        mvcore::BackgroundScanCoordinator& scans = fixture.store.store().backgroundScans();
        scans.scanBegan(false);
        scans.scanFinished(true, std::nullopt);
        fixture.settle();
        ASSERT_TRUE(fixture.shows(QStringLiteral("background.prompt")));
        startUnfocused();
        auto* button = fixture.find<mvdesign::MVButton>(QString::fromLatin1(answer));
        ASSERT_NE(button, nullptr);
        QWidget* focused = nullptr;
        for (int step = 0; step < 40 && focused != button; ++step) focused = tab(fixture);
        ASSERT_EQ(focused, button) << "Tab never reached the answer";

        QTest::keyClick(button, Qt::Key_Space);
        mvcore::testing::settle();
        fixture.settle();
        ASSERT_FALSE(fixture.shows(QStringLiteral("background.prompt")));
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr) << "nothing has focus";
        auto* screen = fixture.find(QStringLiteral("live.overview"));
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->isAncestorOf(now)) << testing::describeFocus(now).toStdString();
        EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(now)) << testing::describeFocus(now).toStdString();
    }
}

// Disk Analysis after a scan, the background-scan question over it: the
// answer given by keyboard is saved, and while it is, "Choose Folders…" and
// "Scan", the screen's first controls, are disabled. The focus waits for
// the first of them and takes it with its ring once the save has returned,
// never passing on to a control further down the page: whether the
// question went while the save ran (either answer), or "Choose Folders…"
// had the focus already when the save began.
TEST(ShellKeyboardFocus, ASaveThatDisablesTheScreensFirstControlsHandsTheFocusToThemOnceItReturns) {
    const struct {
        const char* trace;
        const char* answer;  // The question's button pressed; none: Choose Folders focused.
    } cases[] = {
        {"Not Now", "background.prompt.decline"},
        {"Enable Background Scans", "background.prompt.enable"},
        {"Choose Folders focused as the save begins", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        const bool fromTheQuestion = c.answer != nullptr;
        ShellFixture fixture;
        // As the root view makes it when it shows the shell.
        fixture.store.store().setPickerRootReachable(true, fixture.store.store().pickerOwner().get());
        fixture.store.scanRuns();
        fixture.settle();
        fixture.store.scanCompletes(4096);
        fixture.settle();
        fixture.shell.go(Route::analysis);
        fixture.settle();
        auto* choose = fixture.find(QStringLiteral("live.choose"));
        ASSERT_NE(choose, nullptr);
        ASSERT_TRUE(choose->isEnabled());
        testing::KeyboardWalk walk(*fixture.view, QStringLiteral("analysis"), [&fixture] { fixture.settle(); });
        startUnfocused();
        {
            mvcore::testing::HeldEngineCalls held;
            if (fromTheQuestion) {
                mvcore::BackgroundScanCoordinator& scans = fixture.store.store().backgroundScans();
                scans.scanBegan(false);
                scans.scanFinished(true, std::nullopt);
                fixture.settle();
                ASSERT_TRUE(fixture.shows(QStringLiteral("background.prompt")));
                QWidget* answer = walk.tabTo(QString::fromLatin1(c.answer));
                ASSERT_NE(answer, nullptr);
                QTest::keyClick(answer, Qt::Key_Space);
            } else {
                ASSERT_EQ(walk.tabTo(QStringLiteral("live.choose")), choose);
                static_cast<void>(fixture.store.store().preferences()->setBackgroundScanSchedule(
                    false, mvcore::BackgroundScanInterval::daily));
            }
            fixture.settle();
            ASSERT_FALSE(choose->isEnabled()) << "the save has not disabled Choose Folders";
            QWidget* meanwhile = QApplication::focusWidget();
            EXPECT_TRUE(meanwhile == nullptr || !mvCanTakeKeyboardFocus(meanwhile))
                << "the focus went on to " << testing::describeFocus(meanwhile).toStdString();
        }
        mvcore::testing::settle();
        fixture.settle();
        ASSERT_TRUE(choose->isEnabled());
        walk.check(QStringLiteral("the answer was saved"));
        EXPECT_EQ(QApplication::focusWidget(), choose)
            << testing::describeFocus(QApplication::focusWidget()).toStdString();
    }
}

TEST(ShellKeyboardFocus, AClickedSidebarItemShowsNoRing) {
    ShellFixture fixture;
    startUnfocused();
    auto* large = fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.large"));
    ASSERT_NE(large, nullptr);
    QTest::mouseClick(large, Qt::LeftButton);
    fixture.settle();
    EXPECT_EQ(fixture.shell.route(), Route::large);
    ASSERT_TRUE(large->hasFocus());
    EXPECT_FALSE(large->focusShown());
    const QImage image = mvdesign::testing::grab(*fixture.view, QStringLiteral("shell-sidebar-item-clicked"));
    // The item's ring is 2 pixels wide on its edge.
    EXPECT_EQ(ringSides(image, fixture, large, 1), noSide);

    // Reached by the keyboard, the next item shows it.
    QTest::keyClick(large, Qt::Key_Tab);
    fixture.settle();
    auto* next = qobject_cast<mvdesign::MVSidebarItem*>(QApplication::focusWidget());
    ASSERT_NE(next, nullptr) << testing::describeFocus(QApplication::focusWidget()).toStdString();
    EXPECT_TRUE(next->focusShown());
    const QImage tabbed = mvdesign::testing::grab(*fixture.view, QStringLiteral("shell-sidebar-item-tabbed"));
    EXPECT_TRUE(
        near(tabbed.pixelColor(next->mapTo(fixture.view.get(), QPoint(next->width() / 2, 0)) - QPoint(0, 1)),
             focusBlue, 3));
}

// The overview scrolled to its end, Tab from the sidebar through the toolbar
// into the page: the control it lands on is scrolled into sight, ring and
// all, as Tab between the page's own controls would leave it.
TEST(ShellKeyboardFocus, TabIntoAScrolledPageBringsItsControlIntoSight) {
    ShellFixture fixture(1200, 560);
    QScrollArea* page = nullptr;
    for (QScrollArea* area : fixture.view->findChildren<QScrollArea*>())
        if (area->isVisible() && area->verticalScrollBar()->maximum() > 0) page = area;
    ASSERT_NE(page, nullptr) << "the overview does not scroll at this size";
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    auto* last = fixture.find<mvdesign::MVSidebarItem>(QStringLiteral("sidebar.settings"));
    ASSERT_NE(last, nullptr);
    last->setFocus(Qt::TabFocusReason);
    fixture.settle();

    QWidget* focused = nullptr;
    for (int step = 0; step < 20; ++step) {
        focused = tab(fixture);
        if (focused != nullptr && page->isAncestorOf(focused)) break;
    }
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(page->isAncestorOf(focused)) << testing::describeFocus(focused).toStdString();
    const QRect shown(focused->mapTo(page->viewport(), QPoint(0, 0)), focused->size());
    EXPECT_TRUE(page->viewport()->rect().contains(shown.adjusted(-4, -4, 4, 4)))
        << testing::describeFocus(focused).toStdString() << " is out of sight";
}

// The startup disk with `freeBytes` of 200 GB free, as the sidebar's disk
// block shows it.
void diskHasFree(ShellFixture& fixture, std::uint64_t freeBytes) {
    fixture.store.store().volume().setCapacity(
        mvcore::VolumeCapacity(QStringLiteral("Disk"), std::nullopt, true, 200'000'000'000, freeBytes));
}

// The sidebar is built anew whenever its disk figure changes, whatever has
// the focus: the item that had it keeps it, ring and all (or hands it to
// its neighbour when it can take it no more), with the window active or
// not meanwhile; Space then works that item.
TEST(ShellKeyboardFocus, ASidebarItemKeepsTheFocusWhenTheSidebarIsBuiltAnew) {
    struct Case {
        const char* name;
        const char* focused;
        bool inactive;  // another window is active while the sidebar changes
        // What else changes with the disk figure.
        std::function<void(ShellFixture&)> alongside;
        const char* expected;
    };
    const Case cases[] = {
        {"the free space changes", "sidebar.overview", false, {}, "sidebar.overview"},
        {"the free space changes while another window is active",
         "sidebar.analysis",
         true,
         {},
         "sidebar.analysis"},
        // A scan's preparation then disables "Settings": the item before it.
        {"a scan starts as the free space changes", "sidebar.settings", false,
         [](ShellFixture& fixture) { static_cast<void>(fixture.store.store().startScan({})); },
         "sidebar.oldFiles"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ShellFixture fixture;
        diskHasFree(fixture, 100'000'000'000);
        fixture.shell.go(Route::history);
        fixture.settle();
        startUnfocused();
        auto* item = fixture.find<mvdesign::MVSidebarItem>(QString::fromLatin1(each.focused));
        ASSERT_NE(item, nullptr);
        item->setFocus(Qt::TabFocusReason);
        const QPointer<SidebarChrome> before(fixture.find<SidebarChrome>(QStringLiteral("sidebar")));
        QWidget other;
        if (each.inactive) {
            other.show();
            QApplication::setActiveWindow(&other);
        }
        {
            // The scan's preparation waits on the engine.
            mvcore::testing::HeldEngineCalls held;
            diskHasFree(fixture, 98'500'000'000);
            if (each.alongside) each.alongside(fixture);
            fixture.settle();
            if (each.inactive) {
                QApplication::setActiveWindow(fixture.view.get());
                fixture.settle();
            }
            ASSERT_NE(fixture.find<SidebarChrome>(QStringLiteral("sidebar")), before) << "no new sidebar";
            QWidget* focused = QApplication::focusWidget();
            EXPECT_EQ(focused, fixture.find(QString::fromLatin1(each.expected)))
                << testing::describeFocus(focused).toStdString();
            ASSERT_NE(focused, nullptr);
            EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(focused));
            held.release();
            fixture.settle();
        }
        if (each.alongside) continue;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        fixture.settle();
        EXPECT_EQ(QString::fromLatin1(each.expected),
                  QStringLiteral("sidebar.") + QString(mvcore::rawValue(fixture.shell.route())));
        QWidget* after = QApplication::focusWidget();
        EXPECT_EQ(after, fixture.find(QString::fromLatin1(each.expected)))
            << testing::describeFocus(after).toStdString();
    }
}

// Applications: Space on a tab shows its view, and the focus, with its ring,
// stays on that tab of the strip built anew for the new choice.
TEST(ShellKeyboardFocus, TheChosenAppsTabKeepsTheFocus) {
    ShellFixture fixture;
    fixture.shell.go(Route::apps);
    fixture.settle();
    startUnfocused();
    for (const char* chosen : {"apps.tab.leftovers", "apps.tab.apps"}) {
        SCOPED_TRACE(chosen);
        auto* tab = fixture.find<AppsTabButton>(QString::fromLatin1(chosen));
        ASSERT_NE(tab, nullptr);
        ASSERT_FALSE(tab->isOn());
        tab->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tab, Qt::Key_Space);
        fixture.settle();
        auto* now = fixture.find<AppsTabButton>(QString::fromLatin1(chosen));
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(now->isOn());
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(focused, now) << testing::describeFocus(focused).toStdString();
        EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(now));
        mvdesign::testing::grab(*fixture.view,
                                QStringLiteral("shell-apps-tab-chosen-%1").arg(QString::fromLatin1(chosen)));
    }
}

}  // namespace
}  // namespace mvfeatures
