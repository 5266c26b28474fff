#include "support/fresh_state.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace mvfeatures::testing {

namespace {

void settleDeletions() {
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Takes the releases that let go of the held buttons.
class HeldButtonSink final : public QWidget {
protected:
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// Far above and to the left of every screen, where no test puts a window.
QPoint pointOffEveryWindow() {
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens()) desktop |= screen->virtualGeometry();
    return desktop.topLeft() - QPoint(4000, 4000);
}

// The first window a process shows makes the application active, and it
// stays active on the offscreen platform: a window shown and let go makes
// the first test of a process start as every later one does, rather than
// see its own window's activation (and what follows it) during the test.
void makeApplicationActive() {
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) return;
    QWidget window;
    window.resize(40, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    for (int turn = 0; turn < 8 && QGuiApplication::applicationState() != Qt::ApplicationActive; ++turn)
        QCoreApplication::processEvents();
}

}  // namespace

void resetScreenTestState() {
    makeApplicationActive();
    settleDeletions();
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup) popup->hide();
    }
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (QWidget* grabber = QWidget::keyboardGrabber()) grabber->releaseKeyboard();
    // A window someone still owns is hidden, not deleted; a widget's window
    // through its widget, which would otherwise still count itself shown.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) window->hide();
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible()) window->hide();

    // QTest keeps its own record of the held buttons, and the application
    // takes its record from the events QTest sends: a release of each held
    // button, sent through QTest, clears both.
    const Qt::MouseButtons held = QTestPrivate::qtestMouseButtons | QGuiApplication::mouseButtons();
    if (held != Qt::NoButton) {
        HeldButtonSink sink;
        for (const Qt::MouseButton button :
             {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton})
            if (held.testFlag(button)) QTest::mouseRelease(&sink, button, Qt::NoModifier, QPoint(1, 1));
    }

    QCursor::setPos(pointOffEveryWindow());
    settleDeletions();
}

namespace {

class FreshState final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { resetScreenTestState(); }
};

[[maybe_unused]] const bool freshStateListened = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
    return true;
}();

}  // namespace

}  // namespace mvfeatures::testing
