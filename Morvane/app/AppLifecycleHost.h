// Every way of asking the application to quit ends here: the menu and
// Ctrl+Q, closing the main window, SIGTERM and SIGINT, and the end of the
// desktop session. The lifecycle coordinator decides whether quitting is
// safe now; until one is installed a request quits at once.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

#include "Morvane/app/DesktopQuitAdapter.h"

class QSessionManager;
class QWidget;

namespace morvane {

class AppLifecycleHost final : public QObject {
    Q_OBJECT

public:
    // `quit` ends the event loop.
    explicit AppLifecycleHost(std::function<void()> quit, QObject* parent = nullptr);
    ~AppLifecycleHost() override;

    const std::shared_ptr<DesktopQuitAdapter>& adapter() const { return adapter_; }
    mvcore::AppLifecycleCoordinator* coordinator() const { return coordinator_.get(); }
    // Replaces (and releases) an earlier coordinator.
    void setCoordinator(std::unique_ptr<mvcore::AppLifecycleCoordinator> coordinator);

    // Asks to quit: with no coordinator, or when it answers `now`, the event
    // loop ends; `later` keeps running until the coordinator replies.
    mvcore::TerminationAnswer requestQuit();

    // Closing the window asks to quit instead of closing it.
    void watchWindow(QWidget* window);
    // SIGTERM and SIGINT ask to quit, through a pipe read by the event loop
    // (a signal handler may do nothing more than write to it); one pipe per
    // process. False when the pipe or the handlers cannot be set up.
    bool watchSignals();
    // The end of the desktop session asks to quit, and is held off while
    // the coordinator answers `later`.
    void watchSession();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void signalled();
    void sessionEnding(QSessionManager& manager);

    std::function<void()> quit_;
    std::shared_ptr<DesktopQuitAdapter> adapter_;
    std::unique_ptr<mvcore::AppLifecycleCoordinator> coordinator_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
};

}  // namespace morvane
