// The store's uninstall: when one may start, handing it to the uninstall
// model with the store's uninstaller and running-applications snapshot,
// keeping the apps list and the volume current after it, and the recovery
// actions an uninstall result or a history entry offers.
#include <QPointer>
#include <QStringList>

#include <utility>
#include <variant>

#include "MVCore/foundation/Overloaded.h"
#include "MVCore/store/LiveAppStore.h"

namespace mvcore {

namespace {

QString retryLaterNotice() {
    return QStringLiteral("Try again in a moment: another action is in progress.");
}

// A leading "~" names the home folder.
QString expandHome(const QString& path, const QString& home) {
    // With the home "/Users/a", "~" gives "/Users/a" and "~/Apps/x" gives "/Users/a/Apps/x", as
    // mid(1) keeps the slash. A path such as "~b/x" is returned unchanged.
    if (path == QStringLiteral("~")) return home;
    if (path.startsWith(QStringLiteral("~/"))) return home + path.mid(1);
    return path;
}

// A free coroutine with parameters by value: it holds the service and the home path itself, so it
// can finish after the store is gone. A target without a path does nothing.
QCoro::Task<> revealTarget(std::shared_ptr<FileActionsService> fileActions, QString home,
                           UninstallTarget target) {
    if (!target.path || target.path->isEmpty()) co_return;
    QStringList paths{expandHome(*target.path, home)};
    const FileActionOutcome outcome = co_await fileActions->revealInFinder(std::move(paths));
    static_cast<void>(outcome);  // the file manager says what it could not show
}

}  // namespace

// Tests the same two conditions as startUninstall, so no note means a start would be accepted.
// Unavailable cleanup is named first when both apply.
std::optional<QString> LiveAppStore::uninstallUnavailableNote() const {
    if (!canClean())
        return QStringLiteral("Cleanup is unavailable right now, so apps cannot be uninstalled.");
    if (isSheetBusy())
        return QStringLiteral("Another action is in progress. Uninstall is available once it finishes.");
    return std::nullopt;
}

// Returns silently when an uninstall may not start; callers that want to tell the user why check
// beforehand.
void LiveAppStore::startUninstall(const QString& appID, const QString& name,
                                  const std::optional<QString>& path) {
    if (!canClean() || isSheetBusy()) return;
    history_->suspendRefresh();
    uninstall_->start(appID, name, path, uninstaller_, runningSnapshot_);
}

// Starts again for the target of a finished flow. A flow that is planning, awaiting confirmation
// or running is left untouched, and a refusal because of other work leaves the result on screen
// with a notice.
void LiveAppStore::retryUninstall() {
    // Held as a separate value, since the flow is reset below before the target is used.
    const std::optional<UninstallTarget> target = uninstall_->target();
    if (!target) return;
    using Flows = LiveUninstallModel::Flows;
    const Flows::Flow& flow = uninstall_->flow();
    if (std::holds_alternative<Flows::Planning>(flow) || std::holds_alternative<Flows::Confirm>(flow) ||
        std::holds_alternative<Flows::Running>(flow) || std::holds_alternative<Flows::None>(flow))
        return;
    // Looks at the other two sheets and at changes still in flight. The uninstall's own flow is
    // not counted, because its finished result is what the retry replaces.
    const bool othersIdle = std::holds_alternative<LiveCleanupModel::Flows::None>(cleanup_->flow()) &&
                            std::holds_alternative<LiveTrashModel::Flows::None>(trash_->flow()) &&
                            !cleanup_->holdsMutationControl() && !trash_->holdsMutationControl() &&
                            !uninstall_->hasMutationInFlight();
    const ObservationBatch::Scope operation = observation_.scope();
    if (!canClean() || !othersIdle) {
        retryNotice_.set(retryLaterNotice());
        return;
    }
    retryNotice_.set(std::nullopt);
    // The finished flow on screen gives way to the new plan.
    uninstall_->setFlow(Flows::None{});
    // The flow must be cleared before this call, which tests isSheetBusy again.
    startUninstall(target->appID, target->name, target->path);
}

// Finds the app by its bundle file name in the loaded list, and does nothing if the list is not
// loaded or has no match.
void LiveAppStore::retryUninstall(const QString& historyBundleFileName) {
    if (const std::optional<UninstallTarget> target = historyUninstallTarget(historyBundleFileName))
        startUninstall(target->appID, target->name, target->path);
}

void LiveAppStore::confirmUninstall() {
    const QPointer<LiveAppStore> self(this);
    // The callback may come after the store has gone or begun its teardown, so it checks both
    // before refreshing the volume and the apps list.
    uninstall_->confirm(runningSnapshot_, [self] {
        if (!self || self->tearingDown_) return;
        self->volume_->refresh();
        self->loadApps();
    });
}

void LiveAppStore::cancelUninstall() {
    uninstall_->cancel();
}

void LiveAppStore::toggleUninstallItem(const QString& itemId) {
    uninstall_->toggle(itemId.toStdString());
}

void LiveAppStore::finishUninstall() {
    const ObservationBatch::Scope operation = observation_.scope();
    // Dropped together with the flow, so an old notice does not turn up on the next uninstall.
    retryNotice_.set(std::nullopt);
    uninstall_->finish();
}

QCoro::Task<> LiveAppStore::revealUninstallTarget(UninstallTarget target) {
    // Passes copies of the service and home path, so the returned task does not use the store.
    return revealTarget(fileActions_, home_, std::move(target));
}

void LiveAppStore::openPrivacySettings(PrivacyPane pane) {
    static_cast<void>(systemSettings_->open(url(pane)));
}

// Depends on the apps list: until it has loaded, no history entry has a target.
std::optional<UninstallTarget> LiveAppStore::historyUninstallTarget(const QString& bundleFileName) const {
    const LiveAppsModel::Loaded* loaded = apps_->loaded();
    if (loaded == nullptr) return std::nullopt;
    return UninstallTarget::find(bundleFileName, loaded->inventory.apps);
}

void LiveAppStore::performRecovery(const RecoveryAction& action) {
    std::visit(
        Overloaded{
            [this](const RecoveryAction::TryAgain&) { retryUninstall(); },
            [this](const RecoveryAction::OpenPrivacySettings& open) { openPrivacySettings(open.pane); },
            [this](const RecoveryAction::ShowInFinder&) {
                // The target is copied into the detached task, so later changes to the flow do not
                // affect it.
                if (const std::optional<UninstallTarget>& target = uninstall_->target())
                    SharedTask<>::start(revealTarget, fileActions_, home_, *target);
            },
        },
        action.value);
}

// Unlike performRecovery, takes its target from the history entry's bundle file name and not from
// the current uninstall flow.
void LiveAppStore::performHistoryRecovery(const RecoveryAction& action, const QString& bundleFileName) {
    std::visit(
        Overloaded{
            [&](const RecoveryAction::TryAgain&) { retryUninstall(bundleFileName); },
            [this](const RecoveryAction::OpenPrivacySettings& open) { openPrivacySettings(open.pane); },
            [&](const RecoveryAction::ShowInFinder&) {
                if (const std::optional<UninstallTarget> target = historyUninstallTarget(bundleFileName))
                    SharedTask<>::start(revealTarget, fileActions_, home_, *target);
            },
        },
        action.value);
}

// Retrying and showing in Finder need an installed app, while the privacy settings open without
// one. For an app no longer in the list, only the privacy settings action is kept; the given order
// is preserved.
std::vector<RecoveryAction> LiveAppStore::availableHistoryActions(const std::vector<RecoveryAction>& actions,
                                                                  const QString& bundleFileName) const {
    const bool found = historyUninstallTarget(bundleFileName).has_value();
    std::vector<RecoveryAction> available;
    for (const RecoveryAction& action : actions) {
        if (found || std::holds_alternative<RecoveryAction::OpenPrivacySettings>(action.value))
            available.push_back(action);
    }
    return available;
}

}  // namespace mvcore
