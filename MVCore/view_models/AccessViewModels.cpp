/*
 * Turns the state of disk access and notifications into the texts, icons and flags of two screens.
 * The onboarding page is computed once, in its constructor, from plain values: first the folder
 * rows, then the Full Disk Access fields, then what the user may do next. The permissions rows are
 * built afresh on each call from the two models held by reference, and the actions pass straight
 * through to those models.
 */
#include "MVCore/view_models/AccessViewModels.h"

#include <utility>

#include "MVCore/preferences/ScanReminders.h"

namespace mvcore {
namespace {

// The page's foot note and the permissions row share this text, so both say the same once access
// is granted. The string is built on the first call and lives until the program ends, so returning
// a reference is fine.
const QString& accessGrantedNote() {
    static const QString note = QStringLiteral(
        "Access is on. Unreadable and excluded locations can still be skipped; scan results report "
        "coverage.");
    return note;
}

AccessFolderModel accessRow(const char* name, QString path, const char* status, const char* icon, Tone tone) {
    return {QString::fromUtf8(name), std::move(path), QString::fromUtf8(status), QString::fromUtf8(icon),
            tone};
}

}  // namespace

LiveOnboardingAccessViewModel::LiveOnboardingAccessViewModel(const std::vector<QString>& roots,
                                                             FullDiskAccessStatus status, bool waiting,
                                                             bool startupDisk, const QString& home) {
    content.startupDisk = startupDisk;
    content.liveScope = true;
    // The startup disk takes precedence: remembered roots get no rows while that mode is on.
    // Without it the roots are listed, and without roots the three suggestions below stand in as
    // not yet allowed.
    if (startupDisk) {
        content.folders.push_back(
            accessRow("Startup disk", QStringLiteral("/"), "Default scope", "hard_drive", Tone::secondary));
    } else if (!roots.empty()) {
        for (const QString& root : roots)
            content.folders.push_back({folderName(root, home), displayPath(root, home),
                                       QStringLiteral("Allowed"), QStringLiteral("check_circle"), Tone::ok});
    } else {
        // These rows are examples for an empty scope. Their paths are display text, and the middle
        // one holds three folders in a single string, so they must not be used as real paths.
        for (const auto& [name, path] :
             {std::pair{"Home folder", "~"},
              std::pair{"Desktop, Documents, Downloads", "~/Desktop  ~/Documents  ~/Downloads"},
              std::pair{"Applications", "/Applications"}})
            content.folders.push_back(accessRow(name, QString::fromUtf8(path), "Not allowed yet",
                                                "radio_button_unchecked", Tone::secondary));
    }
    // Added last in every mode, so the list is never empty and external drives always close it.
    content.folders.push_back(
        accessRow("External drives", QStringLiteral("/Volumes"), "Not included", "remove", Tone::secondary));

    const bool granted = status == FullDiskAccessStatus::Granted;
    // A grant ends the waiting even if the caller still passes waiting as true.
    content.fdaWaiting = !granted && waiting;
    // The order decides: a grant beats waiting, and waiting beats Denied. Denied with waiting true
    // therefore reads "Waiting", not "Off".
    if (granted)
        content.fdaStatus = QStringLiteral("On");
    else if (waiting)
        content.fdaStatus = QStringLiteral("Waiting");
    else if (status == FullDiskAccessStatus::Denied)
        content.fdaStatus = QStringLiteral("Off");
    else
        content.fdaStatus = QStringLiteral("Unknown");
    content.fdaIcon = granted ? QStringLiteral("check") : QStringLiteral("close");
    content.fdaTone = granted ? Tone::ok : Tone::secondary;
    content.needsFullDiskAccess = !granted;
    content.footNote = granted ? accessGrantedNote()
                               : QStringLiteral(
                                     "You can continue. Protected locations may be skipped until Full "
                                     "Disk Access is on.");
    // With roots, the limited choice depends on the missing grant alone. Without roots it
    // disappears only when access is granted and the startup disk is the scope; in folder mode
    // with no roots it shows even with a grant.
    content.showsLimited = roots.empty() ? (!granted || !startupDisk) : !granted;
    // The startup disk is a scope by itself; folder mode needs at least one root before the page
    // can be left.
    content.continueDisabled = !startupDisk && roots.empty();
}

QString LiveOnboardingAccessViewModel::folderName(const QString& root, const QString& home) {
    if (root == home) return QStringLiteral("Home folder");
    // Skipping empty parts lets a trailing slash do no harm: "/Users/ann/Music/" gives "Music".
    // For "/" no part is left, so the root itself is the title.
    const QStringList parts = root.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? root : parts.last();
}

QString LiveOnboardingAccessViewModel::displayPath(const QString& root, const QString& home) {
    // This check comes first because with "/" as the home, the startup disk itself would be shown
    // as "~".
    if (home.isEmpty() || home == QStringLiteral("/")) return root;
    if (root == home) return QStringLiteral("~");
    // The added slash keeps siblings out: with the home "/Users/ann", "/Users/anna" stays as it
    // is. Cutting by the home's length without the slash turns "/Users/ann/Music" into "~/Music".
    if (root.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + root.mid(home.size());
    return root;
}

PermissionRow LivePermissionsViewModel::fullDiskAccess() const {
    const QString actionTitle = QStringLiteral("Open Full Disk Access Settings");
    switch (access.status()) {
        case FullDiskAccessStatus::Granted:
            return {QStringLiteral("Full Disk Access"), QStringLiteral("On"), true, accessGrantedNote(),
                    std::nullopt};
        case FullDiskAccessStatus::Denied: {
            // The extra sentence ends in a space because it is put directly before the general
            // hint; it is empty when no earlier grant was lost.
            const QString revoked = access.wasRevoked()
                                        ? QStringLiteral("Access was turned off since Morvane last ran. ")
                                        : QString();
            return {
                QStringLiteral("Full Disk Access"), QStringLiteral("Off"), false,
                revoked + QStringLiteral("Scans skip protected folders such as Mail and Safari. Turn Morvane "
                                         "on in System Settings, then check again."),
                actionTitle};
        }
        // Leaves the switch for the row below, which also serves as the return for a value outside
        // the enum. Without a default label, compilers can warn when a new status is not handled.
        case FullDiskAccessStatus::Unknown: break;
    }
    return {QStringLiteral("Full Disk Access"), QStringLiteral("Unknown"), false,
            QStringLiteral(
                "Morvane could not check this. Scans treat protected folders as unreadable until it can."),
            actionTitle};
}

PermissionRow LivePermissionsViewModel::notifications() const {
    const QString title = QStringLiteral("Notifications");
    switch (reminders.authorization()) {
        case ReminderAuthorization::notDetermined:
            // No action title, hence no button: the system asks by itself when a reminder is
            // turned on.
            return {title, QStringLiteral("Not asked yet"), false,
                    QStringLiteral("macOS asks the first time a reminder is turned on."), std::nullopt};
        case ReminderAuthorization::granted:
            return {title, QStringLiteral("On"), true, std::nullopt, std::nullopt};
        case ReminderAuthorization::denied:
            return {title, QStringLiteral("Off"), false,
                    QStringLiteral("Notifications are turned off for Morvane, so scan reminders cannot be "
                                   "delivered. Turn them on in System Settings, then check again."),
                    QStringLiteral("Open Notification Settings")};
        case ReminderAuthorization::unavailable: break;
    }
    return {title, QStringLiteral("Not available"), false,
            QStringLiteral("Notifications are not available in this build."), std::nullopt};
}

void LivePermissionsViewModel::openFullDiskAccessSettings() const {
    access.openSystemSettings();
}

bool LivePermissionsViewModel::openNotificationSettings() const {
    return reminders.openNotificationSettings();
}

QCoro::Task<> LivePermissionsViewModel::checkAgain() const {
    // Not a coroutine: the value may be gone before the reminder model
    // answers.
    access.refresh();
    // The model's own task is handed on, so nothing in it refers to this view model. Access has
    // already been refreshed by the time the caller awaits it.
    return reminders.refresh();
}

QString LivePermissionsViewModel::revokedTitle() {
    return QStringLiteral("Full Disk Access is off.");
}

QString LivePermissionsViewModel::revokedMessage() {
    return QStringLiteral(
        "Morvane could read protected folders such as Mail and Safari before. Scans now skip them and "
        "results may "
        "be incomplete.");
}

}  // namespace mvcore
