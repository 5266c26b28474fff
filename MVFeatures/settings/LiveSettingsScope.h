// The settings window's scan scope: the four scan areas that apply to
// custom folders and the confirmation-list preference ("Scan scope"), the
// remembered scan folders, the exclusions, why a chosen folder was refused,
// the scope warning and the check of saved locations. A remembered location is an identity, never an access
// grant: each row shows the path and what the latest check said of it.
//
// The window builds these parts once and brings them up to date on each
// render. The rows of a list are built anew only when the list of paths
// changes, so a check or a save that leaves the lists alone keeps every
// button, and the focus on it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <vector>

#include "MVCore/preferences/PreferencesValues.h"
#include "MVCore/view_models/ExclusionRowModel.h"
#include "MVDesignSystem/tokens/MVColorToken.h"

class QVBoxLayout;

namespace mvdesign {
class MVButton;
class MVCheckbox;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class SettingsSectionFrame;

// What a saved location's row says of the latest check of its identity.
struct SettingsLocationStatus {
    QString text;
    mvdesign::MVColorToken color = mvdesign::MVColorToken::text2;
    bool operator==(const SettingsLocationStatus&) const = default;
};

// The first check of the same kind for exactly the same path: its message,
// in the secondary colour when the location is unchanged and in the warning
// colour otherwise; without one, "Not checked in this session.". A scan
// folder and an exclusion with one path never take each other's result.
SettingsLocationStatus settingsLocationStatus(const std::vector<mvcore::LiveLocationCheck>& checks,
                                              const QString& path, mvcore::LiveLocationCheck::Kind kind);

// One saved location: its path in at most two lines, cut at the head so the
// last components stay, selectable; below it the status of its last check.
class SettingsLocationRow final : public QWidget {
    Q_OBJECT

public:
    SettingsLocationRow(const QString& path, mvcore::LiveLocationCheck::Kind kind,
                        const SettingsLocationStatus& status, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    mvcore::LiveLocationCheck::Kind kind() const { return kind_; }
    mvdesign::MVText* pathView() const { return pathView_; }
    mvdesign::MVText* statusView() const { return statusView_; }
    void setStatus(const SettingsLocationStatus& status);

private:
    QString path_;
    mvcore::LiveLocationCheck::Kind kind_;
    mvdesign::MVText* pathView_;
    mvdesign::MVText* statusView_;
};

// A saved location's row with the button beside it (Forget or Remove…).
struct SettingsLocationLine {
    QWidget* line = nullptr;
    SettingsLocationRow* row = nullptr;
    mvdesign::MVButton* button = nullptr;
};

// The widgets the window keeps of these parts between renders; owned by the
// window (a child object), the widgets by their places.
class SettingsScopeParts final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    SettingsSectionFrame* scanAreas = nullptr;
    mvdesign::MVText* areasCaption = nullptr;
    std::array<mvdesign::MVCheckbox*, 4> areas{};
    mvdesign::MVCheckbox* confirmExpanded = nullptr;

    mvdesign::MVButton* startupDisk = nullptr;
    mvdesign::MVText* startupDiskLine = nullptr;
    mvdesign::MVText* noRoots = nullptr;
    QVBoxLayout* rootLines = nullptr;
    QStringList rootPaths;
    std::vector<SettingsLocationLine> roots;
    mvdesign::MVButton* chooseRoots = nullptr;

    mvdesign::MVText* noExclusions = nullptr;
    QVBoxLayout* exclusionLines = nullptr;
    QStringList exclusionPaths;
    // The exclusions as the settings list them, the last render's.
    std::vector<mvcore::ExclusionRowModel> exclusionRows;
    std::vector<SettingsLocationLine> exclusions;
    mvdesign::MVButton* addExclusion = nullptr;

    // Why the last chosen folder could not be kept; shown only then, under
    // the opener of what it was to become: "Choose Scan Folders…" or "Add
    // Exclusion…" (also for a choice made on another screen, such as an
    // exclusion from the map).
    mvdesign::MVText* refusal = nullptr;
    QVBoxLayout* rootFrameRows = nullptr;
    QVBoxLayout* exclusionFrameRows = nullptr;
    mvdesign::MVText* warning = nullptr;
    mvdesign::MVButton* check = nullptr;
};

}  // namespace mvfeatures
