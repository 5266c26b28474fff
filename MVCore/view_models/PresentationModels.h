// The recurring pieces of a live section screen as plain values: the state
// block that stands in place of a list, the banner above a list, the bottom
// bar with the selection summary, the tone of a banner or note, the check
// mark of a row, the phase of a section and the action a button asks for.
// The section view models fill them on every render; the screens only draw
// them and hand the chosen action back.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "MVCore/foundation/RawValues.h"

namespace mvcore {

// The tone of a banner, note or status label.
enum class Tone : std::uint8_t { info, warn, ok, danger, secondary, primary, tertiary };

template <>
struct RawValueTable<Tone> {
    static constexpr RawValueCase<Tone> cases[] = {
        {Tone::info, "info"},           {Tone::warn, "warn"},       {Tone::ok, "ok"},
        {Tone::danger, "danger"},       {Tone::secondary, "secondary"}, {Tone::primary, "primary"},
        {Tone::tertiary, "tertiary"},
    };
};

// The check mark of a selectable row or group.
enum class CheckState : std::uint8_t { off, on, mixed };

template <>
struct RawValueTable<CheckState> {
    static constexpr RawValueCase<CheckState> cases[] = {
        {CheckState::off, "off"},
        {CheckState::on, "on"},
        {CheckState::mixed, "mixed"},
    };
};

// What a button of a state block or banner asks the screen to do; the view
// models only choose it.
enum class ViewAction : std::uint8_t {
    showScanProgress,  // show the running scan
    scan,              // start a scan of the current scope
    manageExclusions,  // open the exclusions
    reviewAccess,      // open the review of Full Disk Access
    openSettings,
    goSummary,  // go to the scan summary
};

// The phase of a live section screen; each section decides it by its own
// rules.
enum class LiveSectionPhase : std::uint8_t {
    scanning,    // a scan runs or its session has not ended
    notScanned,  // no scan session exists
    incomplete,  // the scan ended cancelled or failed
    finding,     // the section works out its results for the current scan
    failed,
    empty,
    results,
};

// The block shown instead of a section's list.
struct StateViewModel {
    std::optional<QString> icon{};  // design-system icon above the title
    QString title{};
    QString text{};
    std::optional<QString> button{};  // absent: no button
    std::optional<ViewAction> action{};
    bool isBusy = false;  // shows an activity indicator

    bool operator==(const StateViewModel&) const = default;

    // Every match of a section lay in excluded places; the same value on
    // every access.
    static const StateViewModel& allExcluded();
};

// A banner above a section's list; its primary button is always present.
struct BannerModel {
    Tone tone = Tone::info;
    QString icon{};
    QString title{};
    QString text{};
    QString button{};
    ViewAction action = ViewAction::scan;
    std::optional<QString> button2{};
    std::optional<ViewAction> action2{};

    bool operator==(const BannerModel&) const = default;
};

// The selection bar at the foot of a section.
struct BottomBarModel {
    QString selectedHere{};  // count and size, or that nothing is selected
    QString selectedAll{};   // the second line
    bool noneHere = true;
    bool reviewDisabled = true;
    QString reviewLabel{};

    bool operator==(const BottomBarModel&) const = default;
};

}  // namespace mvcore

template <>
struct std::hash<mvcore::StateViewModel> {
    std::size_t operator()(const mvcore::StateViewModel& value) const noexcept {
        return qHashMulti(0, value.icon.has_value(), value.icon.value_or(QString()), value.title, value.text,
                          value.button.has_value(), value.button.value_or(QString()), value.action.has_value(),
                          static_cast<int>(value.action.value_or(mvcore::ViewAction::showScanProgress)),
                          value.isBusy);
    }
};

template <>
struct std::hash<mvcore::BannerModel> {
    std::size_t operator()(const mvcore::BannerModel& value) const noexcept {
        return qHashMulti(0, static_cast<int>(value.tone), value.icon, value.title, value.text, value.button,
                          static_cast<int>(value.action), value.button2.has_value(),
                          value.button2.value_or(QString()), value.action2.has_value(),
                          static_cast<int>(value.action2.value_or(mvcore::ViewAction::showScanProgress)));
    }
};

template <>
struct std::hash<mvcore::BottomBarModel> {
    std::size_t operator()(const mvcore::BottomBarModel& value) const noexcept {
        return qHashMulti(0, value.selectedHere, value.selectedAll, value.noneHere, value.reviewDisabled,
                          value.reviewLabel);
    }
};
