// The desktop side of safe quitting: shows the quit confirmation and the
// refusal as warning boxes and carries out the coordinator's final answer.
// The coordinator decides; this only presents and replies.
#pragma once

#include <functional>

#include "MVCore/foundation/AppLifecycleCoordinator.h"

class QMessageBox;
class QWidget;

namespace morvane {

class DesktopQuitAdapter final : public mvcore::QuitConfirming,
                                 public mvcore::QuitNoticePresenting,
                                 public mvcore::TerminationReplying {
public:
    // `quit` ends the event loop; `shown` hears every box once it is up
    // (tests answer it from there).
    explicit DesktopQuitAdapter(std::function<void()> quit, std::function<void(QMessageBox&)> shown = nullptr);

    // Return answers Cancel and the Quit button has no key, so no key press
    // quits. Only the Quit button quits: Escape and closing the box cancel,
    // since dismissing a question must not stop running work.
    void confirmQuit(const mvcore::QuitWork& work, std::function<void(mvcore::QuitDecision)> decide) override;
    void presentQuitRefused(mvcore::QuitRefusal refusal) override;
    // True ends the event loop; false keeps the application running.
    void reply(bool shouldTerminate) override;

    // The window a box is shown on: the first visible main window, else none
    // (the box is then application-modal, with the application raised).
    static QWidget* hostWindow();

private:
    std::function<void()> quit_;
    std::function<void(QMessageBox&)> shown_;
};

}  // namespace morvane
