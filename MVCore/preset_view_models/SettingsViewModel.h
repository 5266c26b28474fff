// What the preset settings screen renders: the theme, the four scan areas,
// the exclusions from scans, the confirmation settings with the warning age
// of scan results, the first-run answers with their notes, and the state of
// Full Disk Access. The screen keeps its own small state (`SettingsUI`) and
// sends every change of the preset state to the preset store; the value is
// rebuilt from the state on every render and changes nothing.
#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/preferences/PreferencesValues.h"
#include "MVCore/preset/AppState.h"
#include "MVCore/view_models/ExclusionRowModel.h"
#include "MVCore/view_models/OptionModel.h"
#include "MVCore/view_models/PresentationModels.h"
#include "MVCore/view_models/SetupFormModel.h"

namespace mvcore::preset {

// The settings screen's own state: which scan areas are switched on, the
// exclusion row selected for removal, and the switch that shows the item
// lists of confirmations expanded.
struct SettingsUI {
    std::map<ScopeKey, bool> scope{
        {ScopeKey::home, true},
        {ScopeKey::apps, true},
        {ScopeKey::lib, true},
        {ScopeKey::ext, false},
    };
    std::optional<QString> exclusionSelection{};
    bool expand = false;

    // Flips the area's switch; an area the map does not hold becomes on.
    void toggleScope(ScopeKey key);

    bool operator==(const SettingsUI&) const = default;
};

struct ScopeRowModel {
    ScopeKey key = ScopeKey::home;
    QString label{};
    QString path{};
    bool isOn = false;

    bool operator==(const ScopeRowModel&) const = default;
};

// How a confirmation setting is changed: an on/off switch (a locked one
// cannot be changed and shows its tip) or a choice among texts.
struct ConfirmationSettingKind {
    struct Toggle {
        bool isOn = false;
        bool isLocked = false;
        QString tip{};
        bool operator==(const Toggle&) const = default;
    };
    struct Select {
        QString value{};
        std::vector<QString> options{};
        bool operator==(const Select&) const = default;
    };

    std::variant<Toggle, Select> value = Toggle{};

    static ConfirmationSettingKind toggle(bool isOn, bool isLocked, QString tip) {
        return {Toggle{isOn, isLocked, std::move(tip)}};
    }
    static ConfirmationSettingKind select(QString value, std::vector<QString> options) {
        return {Select{std::move(value), std::move(options)}};
    }

    bool operator==(const ConfirmationSettingKind&) const = default;
};

struct ConfirmationSettingModel {
    QString label{};
    QString note{};
    ConfirmationSettingKind kind{};

    bool operator==(const ConfirmationSettingModel&) const = default;
};

struct SettingsViewModel {
    std::vector<OptionModel<ThemePreference>> themes{};
    std::vector<ScopeRowModel> scope{};
    std::vector<ExclusionRowModel> exclusions{};
    bool noExclusions = true;
    bool removeDisabled = true;  // no exclusion row is selected
    std::vector<ConfirmationSettingModel> confirmations{};
    std::vector<QString> staleOptions{};
    std::int64_t staleIndex = 0;
    std::int64_t nextStaleDays = 0;
    std::vector<GoalModel> goals{};
    std::vector<OptionModel<CleanupLevel>> levels{};
    std::vector<OptionModel<ReminderFrequency>> reminds{};
    QString goalNote{};
    QString levelNote{};
    QString remindNote{};
    QString setupNote{};
    QString fdaLabel{};
    QString fdaIcon{};
    Tone fdaTone = Tone::warn;
    QString fdaNote{};

    // Never fails.
    SettingsViewModel(const AppState& state, const SettingsUI& ui);

    // The warning ages in days the settings offer, in order.
    static const std::vector<int>& staleDayValues() { return SettingsSnapshot::staleDayOptions(); }

    bool operator==(const SettingsViewModel&) const = default;
};

}  // namespace mvcore::preset

template <>
struct std::hash<mvcore::preset::SettingsUI> {
    std::size_t operator()(const mvcore::preset::SettingsUI& ui) const noexcept {
        std::size_t seed = qHashMulti(0, ui.exclusionSelection.has_value(),
                                      ui.exclusionSelection.value_or(QString()), ui.expand);
        for (const auto& [key, isOn] : ui.scope) seed = qHashMulti(seed, static_cast<int>(key), isOn);
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::ScopeRowModel> {
    std::size_t operator()(const mvcore::preset::ScopeRowModel& row) const noexcept {
        return qHashMulti(0, static_cast<int>(row.key), row.label, row.path, row.isOn);
    }
};

template <>
struct std::hash<mvcore::preset::ConfirmationSettingKind> {
    std::size_t operator()(const mvcore::preset::ConfirmationSettingKind& kind) const noexcept {
        using Kind = mvcore::preset::ConfirmationSettingKind;
        if (const auto* toggle = std::get_if<Kind::Toggle>(&kind.value))
            return qHashMulti(0, 0, toggle->isOn, toggle->isLocked, toggle->tip);
        const auto& select = std::get<Kind::Select>(kind.value);
        std::size_t seed = qHashMulti(0, 1, select.value);
        for (const QString& option : select.options) seed = qHashMulti(seed, option);
        return seed;
    }
};

template <>
struct std::hash<mvcore::preset::ConfirmationSettingModel> {
    std::size_t operator()(const mvcore::preset::ConfirmationSettingModel& setting) const noexcept {
        return qHashMulti(0, setting.label, setting.note,
                          std::hash<mvcore::preset::ConfirmationSettingKind>{}(setting.kind));
    }
};

template <>
struct std::hash<mvcore::preset::SettingsViewModel> {
    std::size_t operator()(const mvcore::preset::SettingsViewModel& model) const noexcept;
};
