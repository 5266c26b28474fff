// Where keyboard focus goes when the control that has it is disabled or
// hidden inside an area that keeps it: to the control itself when it can
// take focus again once the screens have settled, else to the control the
// area names (once it is enabled, when it is still disabled), else to the
// nearest one that can, with its ring; an area gone passes it to the area
// around it; nothing moves outside the areas, from a sheet's backdrop, or
// once focus was put elsewhere.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/SheetBackdrop.h"
#include "MVFeatures/kit/SheetFocusMemory.h"

namespace mvfeatures {
namespace {

// A window holding a screen (an area) with a button above a panel (an area
// of its own) whose bar holds Scan, Cancel and Clean, a sheet's backdrop
// with one button, and, outside the screen, one more button.
struct Window {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* screen = new QWidget(window.get());
    QPushButton* above = new QPushButton(QStringLiteral("Choose"), screen);
    QWidget* panel = new QWidget(screen);
    QWidget* bar = new QWidget(panel);
    QPushButton* scan = new QPushButton(QStringLiteral("Scan"), bar);
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    QPushButton* clean = new QPushButton(QStringLiteral("Clean"), bar);
    QWidget* sheet = new QWidget;
    QPushButton* done = new QPushButton(QStringLiteral("Done"), sheet);
    SheetBackdrop* backdrop = new SheetBackdrop(sheet, screen);
    QPushButton* outside = new QPushButton(QStringLiteral("Elsewhere"), window.get());

    Window() {
        scan->setObjectName(QStringLiteral("scan"));
        bar->setObjectName(QStringLiteral("bar"));
        auto* frame = new QVBoxLayout(window.get());
        frame->addWidget(screen);
        frame->addWidget(outside);
        auto* column = new QVBoxLayout(screen);
        column->addWidget(above);
        column->addWidget(panel);
        (new QVBoxLayout(panel))->addWidget(bar);
        auto* row = new QHBoxLayout(bar);
        for (QPushButton* button : {scan, cancel, clean}) row->addWidget(button);
        (new QVBoxLayout(sheet))->addWidget(done);
        backdrop->setGeometry(0, 0, 200, 200);
        backdrop->hide();
        mvKeepFocusWithin(screen);
        mvKeepFocusWithin(panel);
        window->resize(400, 400);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
    }

    static void settle() {
        for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
    }
};

TEST(FocusHandOff, AControlThatGoesWhileFocusedHandsItsFocusOnWithinItsArea) {
    struct Case {
        const char* name;
        // Gives the focus (as Tab would) and takes it away; returns the
        // control that had it.
        std::function<QWidget*(Window&)> takeAway;
        // Where focus goes; null: nowhere.
        std::function<QWidget*(Window&)> expected;
        // Whether it shows its ring there.
        bool ring = true;
    };
    const auto focusThen = [](QWidget* control, const std::function<void()>& action) {
        control->setFocus(Qt::TabFocusReason);
        action();
    };
    const Case cases[] = {
        {"disabled: the nearest before it",
         [&](Window& w) {
             focusThen(w.cancel, [&] { w.cancel->setEnabled(false); });
             return w.cancel;
         },
         [](Window& w) { return w.scan; }},
        {"hidden: the nearest after it when those before cannot",
         [&](Window& w) {
             w.scan->setEnabled(false);
             focusThen(w.cancel, [&] { w.cancel->hide(); });
             return w.cancel;
         },
         [](Window& w) { return w.clean; }},
        {"the area's successor names another",
         [&](Window& w) {
             mvKeepFocusWithin(w.panel, [&w](const FocusLoss& lost) -> QWidget* {
                 return lost.control == w.scan ? w.clean : nullptr;
             });
             focusThen(w.scan, [&] { w.scan->setEnabled(false); });
             return w.scan;
         },
         [](Window& w) { return w.clean; }},
        {"enabled again before the screens settled: itself",
         [&](Window& w) {
             focusThen(w.scan, [&] { w.scan->setEnabled(false); });
             w.scan->setEnabled(true);
             return w.scan;
         },
         [](Window& w) { return w.scan; }},
        {"its bar built anew: the control built in its place, before the one the area names",
         [&](Window& w) {
             mvKeepFocusWithin(w.panel, [&w](const FocusLoss&) -> QWidget* { return w.above; });
             focusThen(w.scan, [&] { w.bar->hide(); });
             auto* bar = new QWidget(w.panel);
             bar->setObjectName(QStringLiteral("rebuilt"));
             auto* again = new QPushButton(QStringLiteral("Scan"), bar);
             again->setObjectName(QStringLiteral("scan"));
             (new QHBoxLayout(bar))->addWidget(again);
             w.panel->layout()->addWidget(bar);
             bar->show();
             return w.scan;
         },
         [](Window& w) {
             return w.panel->findChild<QWidget*>(QStringLiteral("rebuilt"))
                 ->findChild<QWidget*>(QStringLiteral("scan"));
         }},
        {"its whole bar hidden: the nearest in the panel, else in the screen",
         [&](Window& w) {
             focusThen(w.cancel, [&] { w.bar->hide(); });
             return w.cancel;
         },
         [](Window& w) { return w.above; }},
        {"the panel hidden: the screen's successor, which knows it by its container",
         [&](Window& w) {
             mvKeepFocusWithin(w.screen, [&w](const FocusLoss& lost) -> QWidget* {
                 return lost.cameFrom(QStringLiteral("bar")) ? w.outside : nullptr;
             });
             focusThen(w.cancel, [&] { w.panel->hide(); });
             return w.cancel;
         },
         [](Window& w) { return w.outside; }},
        {"outside every area: nowhere",
         [&](Window& w) {
             focusThen(w.outside, [&] { w.outside->setEnabled(false); });
             return w.outside;
         },
         [](Window&) { return nullptr; }},
        {"on a sheet's backdrop: its host's to give back",
         [&](Window& w) {
             w.backdrop->show();
             w.backdrop->raise();
             Window::settle();
             focusThen(w.done, [&] { w.backdrop->hide(); });
             return w.done;
         },
         [](Window&) { return nullptr; }},
        {"focus put elsewhere meanwhile stays there",
         [&](Window& w) {
             focusThen(w.cancel, [&] { w.cancel->setEnabled(false); });
             w.above->setFocus(Qt::MouseFocusReason);
             return w.cancel;
         },
         [](Window& w) { return w.above; }, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Window w;
        const QWidget* lost = each.takeAway(w);
        ASSERT_NE(lost, nullptr);
        Window::settle();
        QWidget* expected = each.expected(w);
        QWidget* focused = QApplication::focusWidget();
        EXPECT_EQ(focused, expected) << (focused != nullptr ? focused->metaObject()->className() : "nothing")
                                     << " "
                                     << (focused != nullptr ? focused->objectName().toStdString() : "");
        // A move the program made while the window is used by keyboard:
        // the control shows its ring, as after Tab (a click shows none).
        if (expected != nullptr) {
            EXPECT_EQ(mvdesign::mvHasKeyboardFocus(expected), each.ring);
        }
    }
}

// A control the successor names that is shown but not enabled yet is
// waited for: the area holds the focus, without a ring, and gives it to
// the control once it is enabled; not when the focus was moved meanwhile,
// nor once the control was hidden.
TEST(FocusHandOff, AControlNamedWhileDisabledGetsTheFocusOnceEnabled) {
    struct Case {
        const char* name;
        // What happens while the area holds the focus.
        std::function<void(Window&)> meanwhile;
        std::function<QWidget*(Window&)> expected;
    };
    const Case cases[] = {
        {"enabled", [](Window&) {}, [](Window& w) { return w.clean; }},
        {"focus moved meanwhile", [](Window& w) { w.above->setFocus(Qt::MouseFocusReason); },
         [](Window& w) { return w.above; }},
        {"hidden meanwhile",
         [](Window& w) {
             w.clean->hide();
             Window::settle();
         },
         [](Window& w) { return w.panel; }},
        // The area stands apart from its controls in the Tab order.
        {"a key pressed meanwhile: the nearest control first",
         [](Window& w) { QTest::keyClick(w.panel, Qt::Key_Space); }, [](Window& w) { return w.cancel; }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Window w;
        w.clean->setEnabled(false);
        mvKeepFocusWithin(w.panel, [&w](const FocusLoss& lost) -> QWidget* {
            return lost.control == w.scan ? w.clean : nullptr;
        });
        w.scan->setFocus(Qt::TabFocusReason);
        w.scan->setEnabled(false);
        Window::settle();
        EXPECT_EQ(QApplication::focusWidget(), w.panel);
        each.meanwhile(w);
        w.clean->setEnabled(true);
        Window::settle();
        QWidget* expected = each.expected(w);
        EXPECT_EQ(QApplication::focusWidget(), expected);
        if (expected == w.clean) {
            EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(w.clean));
        }
    }
}

// A key pressed before the screens have settled hands the focus on first,
// so that Tab goes on from where it went, not from the window's top.
TEST(FocusHandOff, AKeyPressedBeforeTheHandOnGoesOnFromWhereTheFocusWent) {
    Window w;
    w.cancel->setFocus(Qt::TabFocusReason);
    w.cancel->setEnabled(false);
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    QTest::keyClick(w.window.get(), Qt::Key_Tab);
    // Handed to "Scan", the nearest, then on past the disabled "Cancel".
    EXPECT_EQ(QApplication::focusWidget(), w.clean);
    Window::settle();
    EXPECT_EQ(QApplication::focusWidget(), w.clean);
    EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(w.clean));

    // A control named while still disabled is not waited for then: the
    // area, apart from its controls in the Tab order, is no place for a
    // key to go on from. The nearest control takes it.
    Window named;
    named.clean->setEnabled(false);
    mvKeepFocusWithin(named.panel, [&named](const FocusLoss& lost) -> QWidget* {
        return lost.control == named.scan ? named.clean : nullptr;
    });
    named.scan->setFocus(Qt::TabFocusReason);
    named.scan->setEnabled(false);
    QTest::keyClick(named.window.get(), Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), named.cancel);
    Window::settle();
    named.clean->setEnabled(true);
    Window::settle();
    EXPECT_EQ(QApplication::focusWidget(), named.cancel);
}

// While the window is not active (another window in front, a background
// scan that ends meanwhile), Qt moves the focus of a control that goes
// without any focus event: to the next control of the chain, or, for one
// hidden, to the control after it once the window is back. On the
// window's return the focus is where the hand-on would have put it with
// the window active, with its ring; never where Qt moved it.
TEST(FocusHandOff, AControlThatGoesWhileTheWindowIsInactiveHandsItsFocusOnAsOnAnActiveOne) {
    struct Case {
        const char* name;
        // The control that has the focus when the window goes inactive.
        std::function<QWidget*(Window&)> focused;
        // What happens while the window is inactive.
        std::function<void(Window&)> meanwhile;
        // Where focus is once the window is back; null: nowhere.
        std::function<QWidget*(Window&)> expected;
    };
    const Case cases[] = {
        {"disabled: the nearest before it, not the next of the chain", [](Window& w) { return w.cancel; },
         [](Window& w) { w.cancel->setEnabled(false); }, [](Window& w) { return w.scan; }},
        {"disabled with the rest of its bar: the nearest before them, not Qt's next pick",
         [](Window& w) { return w.cancel; },
         [](Window& w) {
             w.cancel->setEnabled(false);
             w.clean->setEnabled(false);
         },
         [](Window& w) { return w.scan; }},
        {"hidden: the nearest after it when those before cannot", [](Window& w) { return w.cancel; },
         [](Window& w) {
             w.scan->setEnabled(false);
             w.cancel->hide();
         },
         [](Window& w) { return w.clean; }},
        {"its whole bar hidden: the nearest in the screen", [](Window& w) { return w.cancel; },
         [](Window& w) { w.bar->hide(); }, [](Window& w) { return w.above; }},
        {"the area names one enabled only later: that one once it is",
         [](Window& w) {
             w.scan->setEnabled(false);
             mvKeepFocusWithin(w.panel, [&w](const FocusLoss& lost) -> QWidget* {
                 return lost.control == w.cancel ? w.scan : nullptr;
             });
             return w.cancel;
         },
         [](Window& w) {
             w.cancel->setEnabled(false);
             Window::settle();
             w.scan->setEnabled(true);
         },
         [](Window& w) { return w.scan; }},
        {"a move of the program's meanwhile stays", [](Window& w) { return w.cancel; },
         [](Window& w) {
             w.above->setFocus(Qt::OtherFocusReason);
             w.cancel->setEnabled(false);
         },
         [](Window& w) { return w.above; }},
        {"outside every area: nowhere, not the next control", [](Window& w) { return w.above; },
         [](Window& w) {
             w.outside->setFocus(Qt::OtherFocusReason);
             w.outside->setEnabled(false);
         },
         [](Window&) { return nullptr; }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Window w;
        each.focused(w)->setFocus(Qt::TabFocusReason);
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        ASSERT_EQ(QApplication::activeWindow(), &other);
        each.meanwhile(w);
        Window::settle();
        QApplication::setActiveWindow(w.window.get());
        Window::settle();
        ASSERT_EQ(QApplication::activeWindow(), w.window.get());
        QWidget* expected = each.expected(w);
        QWidget* focused = QApplication::focusWidget();
        const auto* button = qobject_cast<QPushButton*>(focused);
        EXPECT_EQ(focused, expected) << (button != nullptr    ? button->text().toStdString()
                                         : focused != nullptr ? "another widget"
                                                              : "nothing");
        if (expected != nullptr) {
            EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(expected));
        }
    }
}

// The end of a choice that a test gives: the choice waits on it until the
// test opens it.
struct ChoiceGate {
    std::coroutine_handle<> waiting;

    // Awaited by value: it fills in the gate it points to.
    struct Awaiter {
        ChoiceGate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { gate->waiting = handle; }
        void await_resume() const noexcept {}
    };
};

QCoro::Task<> choiceEndingAt(ChoiceGate& gate) {
    co_await ChoiceGate::Awaiter{&gate};
}

// A control that opens a choice in a window of its own (a folder picker) is
// disabled while the choice runs: its focus is not handed to a neighbour
// (which a page would scroll to) only to come back, but given back to it
// once the choice has ended.
TEST(FocusHandOff, TheOpenerOfAChoiceInAWindowOfItsOwnGetsTheFocusBackWithoutAHandOn) {
    Window w;
    w.cancel->setFocus(Qt::TabFocusReason);
    ChoiceGate gate;
    keepFocusAcross(w.cancel, [&gate] { return choiceEndingAt(gate); });
    w.cancel->setEnabled(false);
    Window::settle();
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "handed to a neighbour while the choice runs";

    w.cancel->setEnabled(true);
    ASSERT_TRUE(gate.waiting);
    gate.waiting.resume();
    Window::settle();
    EXPECT_EQ(QApplication::focusWidget(), w.cancel);
    EXPECT_TRUE(mvdesign::mvHasKeyboardFocus(w.cancel));

    // Once the choice has ended, the control hands its focus on again.
    w.cancel->setEnabled(false);
    Window::settle();
    EXPECT_EQ(QApplication::focusWidget(), w.scan);
}

// A page scrolled down: the control that takes the focus a control hands
// on is brought into view as Tab brings one, and a page that shows it
// already stays where it is.
TEST(FocusHandOff, TheControlThatTakesTheFocusIsBroughtIntoView) {
    struct Case {
        const char* name;
        bool toTheTop;  // the successor names the page's first control, far above
    };
    for (const Case each : {Case{"far above: scrolled to", true}, Case{"in view: the page stays", false}}) {
        SCOPED_TRACE(each.name);
        QWidget window;
        auto* page = new QScrollArea(&window);
        page->setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        std::vector<QPushButton*> buttons;
        for (int index = 0; index < 30; ++index) {
            buttons.push_back(new QPushButton(QStringLiteral("Button %1").arg(index)));
            buttons.back()->setFixedHeight(40);
            layout->addWidget(buttons.back());
        }
        page->setWidget(column);
        (new QVBoxLayout(&window))->addWidget(page);
        QPushButton* first = buttons.front();
        QPushButton* last = buttons.back();
        QPushButton* beforeLast = buttons[buttons.size() - 2];
        mvKeepFocusWithin(column, [&](const FocusLoss& lost) -> QWidget* {
            return lost.control == last ? (each.toTheTop ? first : beforeLast) : nullptr;
        });
        window.resize(300, 240);
        window.show();
        QApplication::setActiveWindow(&window);
        Window::settle();
        last->setFocus(Qt::TabFocusReason);
        page->ensureWidgetVisible(last);
        Window::settle();
        const int scrolled = page->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);

        last->setEnabled(false);
        Window::settle();
        QWidget* expected = each.toTheTop ? first : beforeLast;
        ASSERT_EQ(QApplication::focusWidget(), expected);
        const QRect shown(expected->mapTo(page->viewport(), QPoint(0, 0)), expected->size());
        EXPECT_TRUE(page->viewport()->rect().contains(shown)) << "out of view at " << shown.y();
        if (!each.toTheTop) {
            EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
        }
    }
}

}  // namespace
}  // namespace mvfeatures
