/*
 * Chooses and builds the warning banners for cleanup history and disk access. Each maker reads its
 * inputs once and returns a padded banner or null, so a later change shows only when the caller
 * builds again. accessBannerCase holds the decision for the access banner apart from any widget;
 * makeAccessBanner feeds it the model's values and turns the chosen case into buttons, which
 * padded then names.
 */
#include "MVFeatures/shell/ShellNotices.h"

#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

#include <cstddef>
#include <vector>

#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"

namespace mvfeatures {

namespace {

// A banner padded 16 pixels on the leading, trailing and top edges; the
// identifier goes on the padded whole, and on each button with the name
// of its action after it (`actions`, in the buttons' order), so that a
// banner built anew with other texts keeps the focus on the same button.
QWidget* padded(mvdesign::MVBanner* banner, const QString& identifier, QWidget* parent,
                const QStringList& actions = {}) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(identifier);
    // Stops at the shorter of the two lists, so a button without an action name is left as it was.
    // For live.access.revoked with open and dismiss, the buttons become live.access.revoked.open
    // and live.access.revoked.dismiss.
    for (std::size_t index = 0; index < banner->buttons().size() && qsizetype(index) < actions.size();
         ++index)
        banner->buttons()[index]->setObjectName(identifier + QLatin1Char('.') + actions[qsizetype(index)]);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->setSpacing(0);
    banner->setParent(holder);
    layout->addWidget(banner);
    return holder;
}

mvdesign::MVBanner* warning(const QString& title, const QString& message,
                            std::vector<mvdesign::MVBannerAction> actions) {
    return new mvdesign::MVBanner(mvdesign::MVTone::warning, mvdesign::MVIcon::warning, title, message,
                                  mvdesign::MVBanner::Layout::stacked, std::move(actions));
}

}  // namespace

QWidget* makeJournalBanner(const std::optional<mvcore::InterruptedOperationsNotice>& interrupted,
                           bool journalUnavailable, const std::function<void()>& dismissInterrupted,
                           QWidget* parent) {
    // If both conditions hold, only the interrupted notice shows; the unavailable one gets its
    // turn on a later build, once `interrupted` is empty.
    if (interrupted) {
        return padded(warning(interrupted->title(), interrupted->message(),
                              {{QStringLiteral("Dismiss"), dismissInterrupted}}),
                      QStringLiteral("live.journal.interrupted"), parent, {QStringLiteral("dismiss")});
    }
    if (journalUnavailable) {
        // No actions and so no button names: this notice offers nothing to dismiss.
        return padded(warning(QStringLiteral("Cleanup history is unavailable."),
                              QStringLiteral("Morvane will not clean anything until it can record what it does."), {}),
                      QStringLiteral("live.journal.unavailable"), parent);
    }
    return nullptr;
}

std::optional<AccessBannerCase> accessBannerCase(bool needsRescan, bool wasRevoked,
                                                 mvcore::FullDiskAccessStatus status, bool showsOrdinaryRecovery) {
    using Actions = AccessBannerCase::Actions;
    // Wins even over a revoked grant, and carries no button, as its remedy is a new scan rather
    // than a setting.
    if (needsRescan) {
        return AccessBannerCase{
            QStringLiteral("live.access.rescan"), QStringLiteral("Scan again after granting access"),
            QStringLiteral("Access is on now, but the existing results still omit locations that could not be "
                           "read. Scan again to refresh coverage."),
            Actions::none};
    }
    // Decided without regard to status or showsOrdinaryRecovery, so a lost grant is reported even
    // where the shell does not ask for the ordinary banner.
    if (wasRevoked) {
        return AccessBannerCase{
            QStringLiteral("live.access.revoked"), QStringLiteral("Full Disk Access is off."),
            QStringLiteral("Morvane could read protected folders such as Mail and Safari before. Scans now skip "
                           "them and results may be incomplete."),
            Actions::openAndDismiss};
    }
    // Any status but Granted reaches this case, and Unknown changes only the title. With
    // showsOrdinaryRecovery false, even missing access gives no banner here.
    if (showsOrdinaryRecovery && status != mvcore::FullDiskAccessStatus::Granted) {
        return AccessBannerCase{
            QStringLiteral("live.access.limited"),
            status == mvcore::FullDiskAccessStatus::Unknown ? QStringLiteral("Full Disk Access could not be checked")
                                                            : QStringLiteral("Full Disk Access is off"),
            QStringLiteral("Protected locations may be unreadable. Enable Morvane in Privacy & Security > Full "
                           "Disk Access; this banner clears by itself once access is on. Scan results report "
                           "skipped locations."),
            Actions::open};
    }
    return std::nullopt;
}

QWidget* makeAccessBanner(mvcore::LiveAccessModel& access, bool showsOrdinaryRecovery, QWidget* parent) {
    const std::optional<AccessBannerCase> shown =
        accessBannerCase(access.needsRescan(), access.wasRevoked(), access.status(), showsOrdinaryRecovery);
    if (!shown) return nullptr;
    std::vector<mvdesign::MVBannerAction> actions;
    QStringList names;
    // The button callbacks may outlive the model; the guarded pointer turns a late click into
    // nothing.
    const QPointer<mvcore::LiveAccessModel> model(&access);
    // Each action is pushed together with its name, in the same order, because padded pairs
    // buttons and names by index. The case none leaves both lists empty, open gives one entry and
    // openAndDismiss two.
    if (shown->actions != AccessBannerCase::Actions::none) {
        actions.push_back({QStringLiteral("Open System Settings"), [model] {
                               if (model) model->openSystemSettings();
                           }});
        names << QStringLiteral("open");
    }
    if (shown->actions == AccessBannerCase::Actions::openAndDismiss) {
        actions.push_back({QStringLiteral("Dismiss"), [model] {
                               if (model) model->acknowledgeRevoked();
                           }});
        names << QStringLiteral("dismiss");
    }
    return padded(warning(shown->title, shown->message, std::move(actions)), shown->identifier, parent,
                  names);
}

}  // namespace mvfeatures
