/*
 * Drives the quit path of AppLifecycleHost with scripted work and a hand-moved clock. The fixture
 * puts an mvcore coordinator between the host and ScriptedWork; a test sets the work's fields,
 * asks to quit by a call, a window close or a signal, answers the message box found under the
 * window, and then looks at quits_ and latches. Answers to a box are followed by turnEventLoop
 * before anything is checked, and time limits pass only through scheduler_->advance.
 */
#include "Morvane/app/AppLifecycleHost.h"

#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "MVCore/foundation/MVScheduler.h"
#include "app/AppTestSupport.h"

namespace morvane {
namespace {

using mvcore::QuitWork;
using mvcore::QuitWorkKind;
using mvcore::QuitWorkPhase;
using testing::turnEventLoop;

// The coordinator sees this work through the interface while the test holds the same object and
// changes its fields between steps. Latching a stop is only counted: the work does not go quiet by
// itself, so a test has to set quiescent when the stop is meant to have taken effect.
class ScriptedWork final : public mvcore::QuitWorkSource {
public:
    mvcore::QuitWork currentQuitWork() override { return work; }
    void latchQuitStop() override { ++latches; }
    bool isQuitQuiescent() const override { return quiescent; }
    mvcore::QuitStopHealth quitStopHealth() const override { return mvcore::QuitStopHealth::ok; }

    QuitWork work = QuitWork::none();
    bool quiescent = true;
    int latches = 0;
};

class QuitTest : public ::testing::Test {
protected:
    QuitTest() {
        // Tests below depend on these numbers: a refusal is absent 4.9 after the stop and present
        // at 5.1, and work gone quiet ends the app within an advance of 0.1.
        host_.setCoordinator(std::make_unique<mvcore::AppLifecycleCoordinator>(
            work_, host_.adapter(), host_.adapter(), host_.adapter(), scheduler_, mvcore::QuitPolicy{5, 0.1}));
    }
    ~QuitTest() override {
        // Boxes still open belong to the window; it goes first.
        delete window_.data();
    }

    QMainWindow& showWindow() {
        window_ = new QMainWindow;
        window_->resize(1100, 760);
        window_->show();
        return *window_;
    }
    // Finds a box only as a child of the window, and returns null when no window was shown or it
    // is already gone.
    QMessageBox* openBox() const {
        if (!window_) return nullptr;
        return window_->findChild<QMessageBox*>();
    }

    std::shared_ptr<ScriptedWork> work_ = std::make_shared<ScriptedWork>();
    std::shared_ptr<mvcore::ManualScheduler> scheduler_ = std::make_shared<mvcore::ManualScheduler>();
    int quits_ = 0;
    // Declared after quits_, which its callback increments, so the counter outlives the host.
    AppLifecycleHost host_{[this] { ++quits_; }};
    // Does not own the window: showWindow allocates it and the destructor deletes it. If the
    // window goes earlier, the pointer turns null and that delete does nothing.
    QPointer<QMainWindow> window_;
};

TEST_F(QuitTest, NoWorkQuitsAtOnceAndSoDoesAHostWithoutCoordinator) {
    // The event loop is not turned here, so the quit callback has to run inside requestQuit
    // itself.
    EXPECT_EQ(host_.requestQuit(), mvcore::TerminationAnswer::now);
    EXPECT_EQ(quits_, 1);

    int bare = 0;
    AppLifecycleHost fresh([&bare] { ++bare; });
    EXPECT_EQ(fresh.requestQuit(), mvcore::TerminationAnswer::now);
    EXPECT_EQ(bare, 1);
}

TEST_F(QuitTest, ReturnEscapeAndClosingTheQuestionKeepTheScanRunning) {
    showWindow();
    work_->work = QuitWork::running(QuitWorkKind::scan, QuitWorkPhase::active);
    // Return belongs with the refusals because the default button is Cancel, as checked in the
    // loop.
    const std::function<void(QMessageBox*)> answers[] = {
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); },
        [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); },
        [](QMessageBox* box) { box->close(); },
    };
    for (const auto& answer : answers) {
        ASSERT_EQ(host_.requestQuit(), mvcore::TerminationAnswer::later);
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Quit Morvane while scanning?"));
        EXPECT_EQ(box->informativeText(),
                  QStringLiteral("The scan stops and its incomplete results are discarded. Nothing on your Mac has "
                                 "been changed."));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
        // A second request while the question is up shows nothing new.
        EXPECT_EQ(host_.requestQuit(), mvcore::TerminationAnswer::later);
        EXPECT_EQ(window_->findChildren<QMessageBox*>().size(), 1);

        answer(box);
        // Each round has to end with the question gone and the coordinator idle, or the next
        // requestQuit would meet the old box instead of opening a new one.
        turnEventLoop();
        EXPECT_EQ(quits_, 0);
        EXPECT_EQ(work_->latches, 0);
        EXPECT_TRUE(std::holds_alternative<mvcore::AppLifecycleCoordinator::Idle>(host_.coordinator()->state()));
        EXPECT_EQ(openBox(), nullptr);
    }
}

TEST_F(QuitTest, QuitStopsTheWorkAndEndsOnceItIsQuiet) {
    showWindow();
    work_->work = QuitWork::running(QuitWorkKind::trashMove, QuitWorkPhase::active);
    // Set before the request, so that clicking Quit starts a stop that has to wait.
    work_->quiescent = false;
    ASSERT_EQ(host_.requestQuit(), mvcore::TerminationAnswer::later);
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    QAbstractButton* quit = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Quit")) quit = button;
    }
    ASSERT_NE(quit, nullptr);
    // An ampersand in the label would give the button a shortcut; none is allowed, so no key
    // combination can trigger Quit.
    EXPECT_TRUE(quit->shortcut().isEmpty());
    quit->click();
    turnEventLoop();
    EXPECT_EQ(work_->latches, 1);
    // Three times the policy's 0.1 passes with the work still busy, and the app must not end.
    scheduler_->advance(0.3);
    EXPECT_EQ(quits_, 0);
    work_->quiescent = true;
    scheduler_->advance(0.1);
    EXPECT_EQ(quits_, 1);
}

TEST_F(QuitTest, WorkThatNeverStopsIsRefusedAndKeptOpen) {
    showWindow();
    work_->work = QuitWork::running(QuitWorkKind::emptyTrash, QuitWorkPhase::active);
    work_->quiescent = false;
    host_.requestQuit();
    for (QAbstractButton* button : openBox()->buttons()) {
        if (button->text() == QStringLiteral("Quit")) button->click();
    }
    turnEventLoop();
    scheduler_->advance(4.9);
    // Null here means two things: the question has closed, and the refusal has not come before the
    // limit of 5.
    EXPECT_EQ(openBox(), nullptr);
    // 4.9 + 0.2 = 5.1, just past the limit.
    scheduler_->advance(0.2);
    QMessageBox* refusal = openBox();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text(), QStringLiteral("Morvane is still working"));
    ASSERT_EQ(refusal->buttons().size(), 1);
    EXPECT_EQ(refusal->buttons().front()->text(), QStringLiteral("Keep Open"));
    refusal->buttons().front()->click();
    turnEventLoop();
    EXPECT_EQ(quits_, 0);
}

TEST_F(QuitTest, WithoutAVisibleWindowTheQuestionIsApplicationModal) {
    int shown = 0;
    Qt::WindowModality modality = Qt::NonModal;
    AppLifecycleHost host([this] { ++quits_; });
    // The second callback receives the box and presses Return in it, so the modal question is
    // answered without a user.
    auto adapter = std::make_shared<DesktopQuitAdapter>([this] { ++quits_; }, [&](QMessageBox& box) {
        ++shown;
        modality = box.windowModality();
        QTest::keyClick(&box, Qt::Key_Return);
    });
    // Starts empty, so a confirmQuit that returned without answering would fail the comparison
    // with cancel.
    std::optional<mvcore::QuitDecision> decision;
    adapter->confirmQuit(QuitWork::running(QuitWorkKind::uninstall, QuitWorkPhase::preparing),
                         [&](mvcore::QuitDecision d) { decision = d; });
    // The modal form answers before the call returns.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(modality, Qt::ApplicationModal);
    EXPECT_EQ(decision, mvcore::QuitDecision::cancel);
}

TEST_F(QuitTest, ClosingTheWindowAsksToQuitAndKeepsItOpenMeanwhile) {
    QMainWindow& window = showWindow();
    host_.watchWindow(&window);
    work_->work = QuitWork::running(QuitWorkKind::scan, QuitWorkPhase::preparing);
    // The close is turned into a quit request; with work running it must leave the window visible
    // and put the question on it.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_NE(openBox(), nullptr);
    QTest::keyClick(openBox(), Qt::Key_Escape);
    // The first question has to be finished before the second close, which would otherwise count
    // as a repeated request while a box is up.
    turnEventLoop();

    work_->work = QuitWork::none();
    window.close();
    EXPECT_EQ(quits_, 1);
}

TEST_F(QuitTest, TerminationSignalsAskToQuit) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer defers a raised signal's handler past this event loop";
#endif
    // Has to succeed before anything is raised: the default action of SIGTERM would end the whole
    // test run.
    ASSERT_TRUE(host_.watchSignals());
    // A sanitizer may hold a signal back until its own next safe point, so
    // the request can come a few turns later.
    ::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([this] { return quits_ == 1; }, 10000));
    ::raise(SIGINT);
    EXPECT_TRUE(QTest::qWaitFor([this] { return quits_ == 2; }, 10000));
    // One more turn gives a signal that was wrongly reported twice the chance to show up in the
    // count.
    turnEventLoop();
    EXPECT_EQ(quits_, 2);
    // Back to the default: the rest of the suite must still be killable.
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace morvane
