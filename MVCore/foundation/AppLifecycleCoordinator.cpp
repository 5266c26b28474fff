/*
 * Runs a quit request as a small state machine: Idle, Confirming, Stopping, and from there
 * Terminated or back to Idle. Each confirmed attempt has a number that the dialog's callback and
 * both timers carry, and a callback whose number or state no longer matches does nothing. When
 * requestTermination() answers later, the outcome reaches the platform through the replier, from
 * decided(), terminate() or refuse(). The alert texts at the top and the version line at the end
 * do not touch this state.
 */
#include "MVCore/foundation/AppLifecycleCoordinator.h"

#include <QPointer>

#include <limits>
#include <utility>

namespace mvcore {

QuitDialogContent::QuitDialogContent(const QuitWork& work)
    : buttons{QuitDecision::cancel, QuitDecision::quit} {
    // Idle work gets the plain question and an empty body; the buttons are already set by the
    // initializer, so this early return still leaves both in place.
    if (work.isIdle()) {
        title = QStringLiteral("Quit Morvane?");
        return;
    }
    switch (work.work->kind) {
    case QuitWorkKind::scan:
        title = QStringLiteral("Quit Morvane while scanning?");
        body = QStringLiteral(
            "The scan stops and its incomplete results are discarded. Nothing on your Mac has been changed.");
        break;
    case QuitWorkKind::trashMove:
        title = QStringLiteral("Quit Morvane while moving items to the Trash?");
        body = QStringLiteral(
            "Morvane finishes the item it is moving, then stops. Items already moved stay in the Trash and are "
            "listed in History.");
        break;
    case QuitWorkKind::emptyTrash:
        title = QStringLiteral("Quit Morvane while emptying the Trash?");
        body = QStringLiteral(
            "Morvane finishes the item it is deleting, then stops. Items already deleted cannot be restored. The "
            "operation is listed in History.");
        break;
    case QuitWorkKind::uninstall:
        title = QStringLiteral("Quit Morvane while uninstalling an app?");
        body = QStringLiteral(
            "Morvane finishes the item it is moving, then stops. Items already moved stay in the Trash. Review "
            "History to see what was moved.");
        break;
    }
}

QString QuitDialogContent::cancelLabel() {
    return QStringLiteral("Cancel");
}

QString QuitDialogContent::quitLabel() {
    return QStringLiteral("Quit");
}

QString QuitDialogContent::label(QuitDecision decision) {
    return decision == QuitDecision::cancel ? cancelLabel() : quitLabel();
}

QuitRefusalContent::QuitRefusalContent(QuitRefusal refusal) : title(QStringLiteral("Morvane is still working")) {
    switch (refusal) {
    case QuitRefusal::stopFailed:
        body = QStringLiteral(
            "Morvane could not ask the file operation to stop, so it stays open. You can try Quit again.");
        break;
    case QuitRefusal::stillStopping:
        body = QStringLiteral(
            "Morvane is still waiting for a file operation to finish. It cannot confirm that quitting is safe yet. "
            "You can try Quit again.");
        break;
    case QuitRefusal::uncertain:
        body = QStringLiteral(
            "Morvane cannot confirm what the last file operation did. Check History before quitting. Morvane stays "
            "open so nothing is reported falsely.");
        break;
    }
}

QString QuitRefusalContent::keepOpenLabel() {
    return QStringLiteral("Keep Open");
}

AppLifecycleCoordinator::AppLifecycleCoordinator(std::shared_ptr<QuitWorkSource> source,
                                                 std::shared_ptr<QuitConfirming> confirmer,
                                                 std::shared_ptr<QuitNoticePresenting> notices,
                                                 std::shared_ptr<TerminationReplying> replier,
                                                 std::shared_ptr<MVScheduler> scheduler, QuitPolicy policy)
    : source_(std::move(source)),
      confirmer_(std::move(confirmer)),
      notices_(std::move(notices)),
      replier_(std::move(replier)),
      scheduler_(std::move(scheduler)),
      policy_(policy) {}

// The jobs hold the coordinator weakly and would find nothing; cancelling
// them keeps a manual clock's table and the timers clean.
AppLifecycleCoordinator::~AppLifecycleCoordinator() {
    stopTimers();
}

TerminationAnswer AppLifecycleCoordinator::requestTermination() {
    // The dialog or the stop under way answers the platform itself.
    if (std::holds_alternative<Confirming>(state_) || std::holds_alternative<Stopping>(state_)) {
        return TerminationAnswer::later;
    }
    if (std::holds_alternative<Terminated>(state_)) return TerminationAnswer::now;

    // Set before the work is read. The flag stays set through the dialog and the stop, and is
    // cleared by a cancel or a refusal; on the way to Terminated it is left set.
    source_->setQuitPending(true);
    const QuitWork work = source_->currentQuitWork();
    if (work.isIdle()) {
        state_ = Terminated{};
        return TerminationAnswer::now;
    }
    // Attempt numbers are never reused, since a reused one would let an old callback pass as
    // current. Running out aborts instead of overflowing the signed counter, which would be
    // undefined behaviour.
    if (attempt_ == std::numeric_limits<std::int64_t>::max()) qFatal("quit attempts exhausted");
    const std::int64_t attempt = ++attempt_;
    // The state has to be Confirming before the dialog is asked: decided() ignores any answer that
    // arrives in another state, so an answer given during the call would be lost.
    state_ = Confirming{attempt};
    lastRefusal_.reset();
    // The dialog may answer after the coordinator is gone; the QPointer is null by then and the
    // answer is dropped.
    QPointer<AppLifecycleCoordinator> self(this);
    confirmer_->confirmQuit(work, [self, attempt](QuitDecision decision) {
        if (self) self->decided(decision, attempt);
    });
    return TerminationAnswer::later;
}

void AppLifecycleCoordinator::decided(QuitDecision decision, std::int64_t attempt) {
    // Accepts one answer per attempt. If attempt 3 was cancelled and attempt 4 is now being
    // confirmed, a late answer for 3 compares Confirming{3} with Confirming{4} and is ignored, as
    // is a second answer for 3.
    if (state_ != State(Confirming{attempt})) return;
    if (decision == QuitDecision::cancel) {
        state_ = Idle{};
        source_->setQuitPending(false);
        replier_->reply(false);
        return;
    }
    // The work may have ended while the alert was open; then there is nothing to stop and the
    // application can quit directly.
    if (source_->currentQuitWork().isIdle()) {
        terminate();
        return;
    }
    state_ = Stopping{attempt};
    source_->latchQuitStop();
    QPointer<AppLifecycleCoordinator> self(this);
    auto pollJob = scheduler_->scheduleEvery(policy_.pollInterval, [self, attempt] {
        if (self) self->poll(attempt);
    });
    // Bounds the wait. With the default policy the work is asked at once and then every 0.1
    // seconds, and this job ends the attempt after 5 seconds.
    auto expiryJob = scheduler_->scheduleAfter(policy_.stopBound, [self, attempt] {
        if (self) self->expired(attempt);
    });
    // Both jobs must be stored before the first poll below. That poll can already terminate or
    // refuse, and stopTimers() cancels only what it finds in this list.
    timers_ = {std::move(pollJob), std::move(expiryJob)};
    poll(attempt);
}

bool AppLifecycleCoordinator::isStopping(std::int64_t attempt) const {
    return state_ == State(Stopping{attempt});
}

void AppLifecycleCoordinator::poll(std::int64_t attempt) {
    // A tick that still arrives after the attempt was settled must not send the platform a second
    // reply.
    if (!isStopping(attempt)) return;
    // A failed stop is refused even when the work is already quiescent: what
    // the work did can then not be vouched for.
    if (source_->quitStopHealth() == QuitStopHealth::stopFailed) {
        refuse(QuitRefusal::stopFailed);
        return;
    }
    // Work that is still running changes nothing; the next tick asks again until expired() ends
    // the wait.
    if (!source_->isQuitQuiescent()) return;
    terminate();
}

void AppLifecycleCoordinator::expired(std::int64_t attempt) {
    if (!isStopping(attempt)) return;
    if (source_->isQuitQuiescent()) {
        terminate();
        return;
    }
    // Reached only while the work is not quiescent. A healthy stop is then merely slow and is
    // reported as stillStopping; the other two values name their own refusal.
    switch (source_->quitStopHealth()) {
    case QuitStopHealth::ok:
        refuse(QuitRefusal::stillStopping);
        break;
    case QuitStopHealth::stopFailed:
        refuse(QuitRefusal::stopFailed);
        break;
    case QuitStopHealth::uncertain:
        refuse(QuitRefusal::uncertain);
        break;
    }
}

void AppLifecycleCoordinator::stopTimers() {
    for (const std::shared_ptr<MVCancellable>& job : timers_) job->cancel();
    // Emptying the list makes a repeated call harmless, such as the destructor's after a refusal.
    timers_.clear();
}

void AppLifecycleCoordinator::terminate() {
    stopTimers();
    // Set before the reply, so a request that comes in while the platform is being answered gets
    // now.
    state_ = Terminated{};
    replier_->reply(true);
}

void AppLifecycleCoordinator::refuse(QuitRefusal refusal) {
    stopTimers();
    // Returning to Idle lets the user try again under a new attempt number. The refusal stays
    // readable through lastRefusal() until a later request opens the dialog again.
    state_ = Idle{};
    lastRefusal_ = refusal;
    source_->setQuitPending(false);
    notices_->presentQuitRefused(refusal);
    replier_->reply(false);
}

namespace AppVersion {

QString footer(const std::optional<QVariantMap>& info) {
    const auto text = [&info](const char* key) -> std::optional<QString> {
        if (!info) return std::nullopt;
        const auto found = info->constFind(QLatin1StringView(key));
        // A value of another type counts as absent: a build stored as the number 57 instead of the
        // text "57" leaves the parentheses out.
        if (found == info->constEnd() || found->typeId() != QMetaType::QString) return std::nullopt;
        return found->toString();
    };
    const std::optional<QString> shortVersion = text("CFBundleShortVersionString");
    const std::optional<QString> build = text("CFBundleVersion");
    QString footer = QStringLiteral("Morvane");
    if (shortVersion) footer += QLatin1Char(' ') + *shortVersion;
    if (build) footer += QStringLiteral(" (") + *build + QLatin1Char(')');
    return footer;
}

QString footer() {
    return footer(information());
}

}  // namespace AppVersion

}  // namespace mvcore
