#include "Morvane/app/DesktopQuitAdapter.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>

namespace morvane {

namespace {

// Shows the box window-modal on the host window, or application-modal with
// the application brought forward. `done` hears the clicked button (or none)
// as the box closes, and whether the box was window-modal.
void present(QMessageBox* box, const std::function<void(QMessageBox&)>& shown,
             std::function<void(QAbstractButton*, bool windowModal)> done) {
    if (QWidget* host = DesktopQuitAdapter::hostWindow()) {
        box->setParent(host, box->windowFlags());
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box,
                         [box, done = std::move(done)](int) { done(box->clickedButton(), true); });
        box->open();
        if (shown) shown(*box);
        return;
    }
    box->setWindowModality(Qt::ApplicationModal);
    // With no window of ours on screen the box would open behind other
    // applications' windows: bring it (and so the application) forward.
    QMetaObject::invokeMethod(
        box,
        [box, shown] {
            box->raise();
            box->activateWindow();
            if (shown) shown(*box);
        },
        Qt::QueuedConnection);
    box->exec();
    done(box->clickedButton(), false);
    delete box;
}

}  // namespace

DesktopQuitAdapter::DesktopQuitAdapter(std::function<void()> quit, std::function<void(QMessageBox&)> shown)
    : quit_(std::move(quit)), shown_(std::move(shown)) {}

QWidget* DesktopQuitAdapter::hostWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<QMainWindow*>(window);
        if (main && main->isVisible() && !main->isMinimized()) return main;
    }
    return nullptr;
}

void DesktopQuitAdapter::confirmQuit(const mvcore::QuitWork& work,
                                     std::function<void(mvcore::QuitDecision)> decide) {
    const mvcore::QuitDialogContent content(work);
    auto* box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(), content.title);
    box->setInformativeText(content.body);
    QPushButton* cancel = nullptr;
    QPushButton* quit = nullptr;
    for (const mvcore::QuitDecision decision : content.buttons) {
        const bool isQuit = decision == mvcore::QuitDecision::quit;
        QPushButton* button =
            box->addButton(mvcore::QuitDialogContent::label(decision), isQuit ? QMessageBox::DestructiveRole
                                                                              : QMessageBox::RejectRole);
        button->setAutoDefault(false);
        (isQuit ? quit : cancel) = button;
    }
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    present(box, shown_, [quit, decide = std::move(decide)](QAbstractButton* clicked, bool windowModal) {
        const auto decision = clicked != nullptr && clicked == quit ? mvcore::QuitDecision::quit
                                                                    : mvcore::QuitDecision::cancel;
        // The coordinator hears a window-modal answer from a later turn of
        // the loop, never from inside the box's own signal.
        if (windowModal) {
            QMetaObject::invokeMethod(
                qApp, [decide, decision] { decide(decision); }, Qt::QueuedConnection);
        } else {
            decide(decision);
        }
    });
}

void DesktopQuitAdapter::presentQuitRefused(mvcore::QuitRefusal refusal) {
    const mvcore::QuitRefusalContent content(refusal);
    auto* box = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(), content.title);
    box->setInformativeText(content.body);
    QPushButton* keepOpen = box->addButton(mvcore::QuitRefusalContent::keepOpenLabel(), QMessageBox::AcceptRole);
    box->setDefaultButton(keepOpen);
    box->setEscapeButton(keepOpen);
    present(box, shown_, [](QAbstractButton*, bool) {});
}

void DesktopQuitAdapter::reply(bool shouldTerminate) {
    if (shouldTerminate && quit_) quit_();
}

}  // namespace morvane
