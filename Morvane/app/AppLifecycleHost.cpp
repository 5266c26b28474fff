/*
 * Brings window closes, SIGTERM, SIGINT and the session's end to `requestQuit`, which runs `quit_`
 * when the coordinator answers `now` or none is set. A signal takes a detour: its handler writes a
 * byte to a pipe, the notifier wakes the event loop, and `signalled` drains the pipe before
 * asking. The pipe's ends are file-level state, as a signal handler is passed no object.
 */
#include "Morvane/app/AppLifecycleHost.h"

#include <fcntl.h>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QWidget>

namespace morvane {

namespace {

// The write end of the signal pipe, for the handler; -1 while none.
int signalPipeWrite = -1;
int signalPipeRead = -1;

void onTerminationSignal(int) {
    // A failing write changes errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request: dropping this one loses nothing.
    [[maybe_unused]] const auto written = ::write(signalPipeWrite, &byte, 1);
    errno = saved;
}

}  // namespace

// The adapter is built from `quit_`, which is declared first and so already set; the parameter has
// been moved from.
AppLifecycleHost::AppLifecycleHost(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)), adapter_(std::make_shared<DesktopQuitAdapter>(quit_)) {}

AppLifecycleHost::~AppLifecycleHost() = default;

void AppLifecycleHost::setCoordinator(std::unique_ptr<mvcore::AppLifecycleCoordinator> coordinator) {
    coordinator_ = std::move(coordinator);
}

mvcore::TerminationAnswer AppLifecycleHost::requestQuit() {
    const mvcore::TerminationAnswer answer =
        coordinator_ ? coordinator_->requestTermination() : mvcore::TerminationAnswer::now;
    if (answer == mvcore::TerminationAnswer::now && quit_) quit_();
    return answer;
}

void AppLifecycleHost::watchWindow(QWidget* window) { window->installEventFilter(this); }

bool AppLifecycleHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched->isWidgetType()) {
        // The window stays; quitting, when it happens, ends the loop.
        event->ignore();
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool AppLifecycleHost::watchSignals() {
    if (signalPipeRead < 0) {
        int ends[2];
        // Non-blocking, so that a full pipe cannot stall the handler and an empty one ends the
        // loop in `signalled`.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        signalPipeRead = ends[0];
        signalPipeWrite = ends[1];
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) return false;
    signalNotifier_ = std::make_unique<QSocketNotifier>(signalPipeRead, QSocketNotifier::Read);
    connect(signalNotifier_.get(), &QSocketNotifier::activated, this, &AppLifecycleHost::signalled);
    return true;
}

void AppLifecycleHost::signalled() {
    char bytes[64];
    // Three bytes written before the loop turns are read at once and make one request.
    while (::read(signalPipeRead, bytes, sizeof bytes) > 0) {
    }
    requestQuit();
}

void AppLifecycleHost::watchSession() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return;
    connect(application, &QGuiApplication::commitDataRequest, this, &AppLifecycleHost::sessionEnding);
}

void AppLifecycleHost::sessionEnding(QSessionManager& manager) {
    // Asks in either case, but `later` holds the session only where the manager allows
    // interaction.
    if (requestQuit() == mvcore::TerminationAnswer::later && manager.allowsInteraction()) manager.cancel();
}

}  // namespace morvane
