// What the apps screen shows on its two tabs: the installed applications
// with the detail of the current one, and the leftovers of removed
// applications with their selection. Built in one pass from the apps section
// model and the screen's own state (tab, search text, current row, the sorts
// of both tables); it changes nothing, and the screen sends quitting,
// ticking, refreshing and uninstalling to the section model and the store
// with the identifiers found here. The sidebar shows its `badge`. Main
// thread only.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "MVCore/foundation/PresentationValues.h"
#include "MVCore/foundation/RawValues.h"
#include "MVCore/foundation/TableSort.h"
#include "MVCore/view_models/PresentationModels.h"
#include "MVEngine/Applications.h"

namespace mvcore {

class LiveAppsModel;

enum class AppsTab : std::uint8_t { apps, leftovers };

template <>
struct RawValueTable<AppsTab> {
    static constexpr RawValueCase<AppsTab> cases[] = {
        {AppsTab::apps, "apps"},
        {AppsTab::leftovers, "leftovers"},
    };
};

struct AppsTabModel {
    AppsTab tab = AppsTab::apps;
    QString label{};
    bool isOn = false;

    bool operator==(const AppsTabModel&) const = default;
};

// The block shown instead of a list, with or without a refresh.
struct LiveAppsNotice {
    QString icon{};
    QString title{};
    QString text{};
    bool canRefresh = false;

    bool operator==(const LiveAppsNotice&) const = default;
};

// One installed application of the table.
struct LiveAppRow {
    QString id{};  // the app's row identifier
    QString name{};
    QString letter{};                   // the monogram: "?" for an empty name
    ChartColor color = ChartColor::c1;  // from the bundle identifier
    QString iconPath{};                 // the display path, unchanged
    QString size{};                     // or "Unknown"
    QString location{};
    bool isRunning = false;
    QString status{};  // "Open now" or "Not open"
    QString lastOpened{};
    QString installed{};
    bool isCurrent = false;
    QString accessibilityLabel{};

    bool operator==(const LiveAppRow&) const = default;
};

// The detail panel of the current application.
struct LiveAppDetail {
    QString appID{};
    QString name{};
    QString letter{};
    ChartColor color = ChartColor::c1;
    QString iconPath{};
    QString size{};
    QString path{};  // the display path with the home as "~"
    bool isRunning = false;
    std::optional<QString> quitNotice{};
    bool canQuit = false;
    bool canUninstall = false;
    std::optional<QString> uninstallNote{};

    bool operator==(const LiveAppDetail&) const = default;
};

// One leftover of a removed application.
struct LiveLeftoverRow {
    QString id{};
    QString name{};
    QString path{};       // with the home as "~"
    QString belongsTo{};  // the app's name, else its bundle id, else "Unknown app"
    QString basis{};
    QString match{};
    QString matchIcon{};
    Tone matchTone = Tone::primary;
    QString size{};
    CheckState check = CheckState::off;
    QString accessibilityLabel{};

    bool operator==(const LiveLeftoverRow&) const = default;
};

struct LiveAppsViewModel {
    AppsTab tab = AppsTab::apps;
    std::vector<AppsTabModel> tabs{};
    std::optional<LiveAppsNotice> notice{};
    std::optional<QString> banner{};
    std::vector<LiveAppRow> apps{};
    std::optional<LiveAppDetail> detail{};
    QString appsFooter{};
    std::vector<LiveLeftoverRow> leftovers{};
    std::optional<QString> currentLeftoverID{};
    QString leftoversNote{};
    QString leftoversSummary{};
    QString selectedSummary{};
    // The same text as `badge(model)`.
    QString badgeText{};

    LiveAppsViewModel() = default;
    // `current` is the current row of either table; the sorts are the
    // store's choices for the tables "apps" and "leftovers"; `home` is the
    // store's (the account database's), for "~". Dates are days of `zone`,
    // the system's time zone in the application.
    LiveAppsViewModel(const LiveAppsModel& model, AppsTab tab, QStringView query,
                      const std::optional<QString>& current, const std::optional<TableSort>& appSort,
                      const std::optional<TableSort>& leftoverSort, const QString& home,
                      const QTimeZone& zone = QTimeZone::systemTimeZone());

    // The sidebar's badge of the apps entry: the leftovers found by a
    // complete search.
    static QString badge(const LiveAppsModel& model);
    // "System", "Applications" or "~/Applications".
    static QString locationName(mvengine::AppsInstallLocation location);
    // The palette slot of a bundle identifier: its 32-bit djb2 hash modulo 8.
    static ChartColor color(std::string_view bundleId);
    // The first character of the name, upper-cased; "?" for an empty name.
    static QString letter(QStringView name);

    bool operator==(const LiveAppsViewModel&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::AppsTabModel> {
    std::size_t operator()(const mvcore::AppsTabModel& tab) const noexcept {
        return qHashMulti(0, static_cast<int>(tab.tab), tab.label, tab.isOn);
    }
};

template <>
struct std::hash<mvcore::LiveAppsNotice> {
    std::size_t operator()(const mvcore::LiveAppsNotice& notice) const noexcept {
        return qHashMulti(0, notice.icon, notice.title, notice.text, notice.canRefresh);
    }
};

template <>
struct std::hash<mvcore::LiveAppRow> {
    std::size_t operator()(const mvcore::LiveAppRow& row) const noexcept {
        return qHashMulti(0, row.id, row.name, row.letter, static_cast<int>(row.color), row.iconPath,
                          row.size, row.location, row.isRunning, row.status, row.lastOpened, row.installed,
                          row.isCurrent, row.accessibilityLabel);
    }
};

template <>
struct std::hash<mvcore::LiveAppDetail> {
    std::size_t operator()(const mvcore::LiveAppDetail& detail) const noexcept {
        return qHashMulti(0, detail.appID, detail.name, detail.letter, static_cast<int>(detail.color),
                          detail.iconPath, detail.size, detail.path, detail.isRunning,
                          detail.quitNotice.has_value(), detail.quitNotice.value_or(QString()),
                          detail.canQuit, detail.canUninstall, detail.uninstallNote.has_value(),
                          detail.uninstallNote.value_or(QString()));
    }
};

template <>
struct std::hash<mvcore::LiveLeftoverRow> {
    std::size_t operator()(const mvcore::LiveLeftoverRow& row) const noexcept {
        return qHashMulti(0, row.id, row.name, row.path, row.belongsTo, row.basis, row.match, row.matchIcon,
                          static_cast<int>(row.matchTone), row.size, static_cast<int>(row.check),
                          row.accessibilityLabel);
    }
};
