// The reset between the screens' tests: what one test leaves of the pointer
// (a button QTest's double click holds, the cursor's place) must not keep
// the next test's pointer from hovering a control.
#include <gtest/gtest.h>

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>

#include "support/fresh_state.h"

namespace mvfeatures::testing {
namespace {

// A control that counts the hovers it is given.
class HoverProbe final : public QWidget {
public:
    explicit HoverProbe(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }
    int entered = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::HoverEnter) ++entered;
        return QWidget::event(event);
    }
};

// A window with the probe at the same place each time.
struct ProbeWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    HoverProbe* probe = new HoverProbe(window.get());

    ProbeWindow() {
        window->resize(300, 200);
        probe->setGeometry(100, 60, 80, 40);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
    }
    static void settle() {
        for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
    }
};

TEST(ScreenTestState, AnEarlierTestsDoubleClickAndCursorLeaveTheNextHoverAlone) {
    {
        // An earlier test: hovers the probe, double-clicks it, and ends.
        ProbeWindow earlier;
        QTest::mouseMove(earlier.probe, earlier.probe->rect().center());
        ProbeWindow::settle();
        ASSERT_EQ(earlier.probe->entered, 1);
        QTest::mouseDClick(earlier.probe, Qt::LeftButton, {}, earlier.probe->rect().center());
    }
    resetScreenTestState();

    // The next test moves the pointer to the very same place.
    ProbeWindow next;
    QTest::mouseMove(next.probe, next.probe->rect().center());
    ProbeWindow::settle();
    EXPECT_EQ(next.probe->entered, 1) << "the pointer enters the control it is moved onto";
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
}

// The first test of a process starts as every later one: the application is
// already active, and a window it shows makes it active no more.
TEST(ScreenTestState, EveryTestStartsWithTheApplicationActive) {
    EXPECT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    int changes = 0;
    const QMetaObject::Connection counted =
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, [&changes] { ++changes; });
    ProbeWindow window;
    QObject::disconnect(counted);
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace mvfeatures::testing
