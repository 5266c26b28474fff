// What the screens show about access: the folder access page of the
// onboarding (which folders the scan covers and whether Full Disk Access is
// on) and the permissions section of the settings window (the Full Disk
// Access and notification rows with their actions, and the texts of the
// shell's banner when a grant disappeared). Both are computed on every
// render from the models they read and hold no state of their own.
//
// On Linux Full Disk Access reads unknown and there is no settings pane to
// open; the texts stay as they are.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore {

class LiveReminderModel;

// One folder row of the access page.
struct AccessFolderModel {
    QString name{};
    QString path{};    // the home folder written as "~"
    QString status{};  // "Default scope", "Allowed", "Not allowed yet" or "Not included"
    QString icon{};
    Tone tone = Tone::secondary;

    bool operator==(const AccessFolderModel&) const = default;
};

// The whole access page.
struct AccessStepContent {
    bool startupDisk = true;  // the scan covers the startup disk
    bool liveScope = true;    // the rows describe the live scan scope
    std::vector<AccessFolderModel> folders{};
    QString fdaStatus{};  // "On", "Off", "Unknown" or "Waiting"
    bool fdaWaiting = false;
    QString fdaIcon{};  // "check" or "close"
    Tone fdaTone = Tone::secondary;
    bool needsFullDiskAccess = false;
    bool showsLimited = false;      // continuing with limited access is offered
    bool continueDisabled = false;  // the page cannot be left forward yet
    QString footNote{};
    // Why the folder just chosen could not be kept; shown under the folders.
    std::optional<QString> refusal{};

    bool operator==(const AccessStepContent&) const = default;
};

struct LiveOnboardingAccessViewModel {
    AccessStepContent content{};

    // `roots` are the remembered roots in their stored order; `waiting` is
    // whether the access model waits for the user in System Settings;
    // `startupDisk` whether the scan mode is the startup disk.
    LiveOnboardingAccessViewModel(const std::vector<QString>& roots, FullDiskAccessStatus status,
                                  bool waiting, bool startupDisk, const QString& home);

    // The row title of a root: "Home folder" for the home itself, else its
    // last non-empty part, else the root itself ("/").
    static QString folderName(const QString& root, const QString& home);
    // The root as shown: "~" for the home, "~/…" inside it; unchanged
    // otherwise and whenever the home is "/" or empty.
    static QString displayPath(const QString& root, const QString& home);

    bool operator==(const LiveOnboardingAccessViewModel&) const = default;
};

// One row of the permissions section; a button shows when `actionTitle` is
// present.
struct PermissionRow {
    QString title{};
    QString status{};
    bool isOK = false;
    std::optional<QString> hint{};
    std::optional<QString> actionTitle{};

    bool operator==(const PermissionRow&) const = default;
};

// The permissions section. It reads the two models on every call; both
// outlive it. Main thread only.
struct LivePermissionsViewModel {
    LiveAccessModel& access;
    LiveReminderModel& reminders;

    PermissionRow fullDiskAccess() const;
    PermissionRow notifications() const;

    void openFullDiskAccessSettings() const;
    // False when no settings could be opened.
    bool openNotificationSettings() const;
    // Refreshes access, then reads the notification permission again.
    QCoro::Task<> checkAgain() const;

    // The shell's banner when access was turned off since the last run.
    static QString revokedTitle();
    static QString revokedMessage();
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::AccessFolderModel> {
    std::size_t operator()(const mvcore::AccessFolderModel& row) const noexcept {
        return qHashMulti(0, row.name, row.path, row.status, row.icon, static_cast<int>(row.tone));
    }
};

template <>
struct std::hash<mvcore::AccessStepContent> {
    std::size_t operator()(const mvcore::AccessStepContent& content) const noexcept {
        std::size_t seed =
            qHashMulti(0, content.startupDisk, content.liveScope, content.fdaStatus, content.fdaWaiting,
                       content.fdaIcon, static_cast<int>(content.fdaTone), content.needsFullDiskAccess,
                       content.showsLimited, content.continueDisabled, content.footNote);
        for (const mvcore::AccessFolderModel& row : content.folders)
            seed = qHashMulti(seed, std::hash<mvcore::AccessFolderModel>{}(row));
        return seed;
    }
};
