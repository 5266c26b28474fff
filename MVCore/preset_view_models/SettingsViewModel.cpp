/*
 * Combines the stored preset state with the screen's own short-lived choices into the rows,
 * options and notes of the settings screen. Fixed tables supply the wording and the display order,
 * and the constructor marks in each row what is currently chosen. The warning age is first
 * resolved to one of the offered values, and that resolved value then feeds the selector and both
 * notes about reminders, so they agree with each other. The hash at the end folds the finished
 * model into one number.
 */
#include "MVCore/preset_view_models/SettingsViewModel.h"

#include <algorithm>
#include <array>
#include <utility>

#include "MVCore/view_models/SettingsAppearanceViewModel.h"

namespace mvcore::preset {
namespace settings_view_model {

using namespace Qt::Literals::StringLiterals;

// The texts are unowned pointers to literals, which lets the table be a compile-time constant;
// they become strings only when a row is built.
struct ScopeText {
    ScopeKey key;
    const char* label;
    const char* path;
};

// The order is the display order, and an area without an entry here gets no row. The array size is
// written out: raising it without adding an entry would leave a row with null texts.
constexpr std::array<ScopeText, 4> scopeTexts{{
    {ScopeKey::home, "Home folder", "~"},
    {ScopeKey::apps, "Applications", "/Applications"},
    {ScopeKey::lib, "Shared caches", "/Library/Caches"},
    {ScopeKey::ext, "External drives", "/Volumes"},
}};

// The settings name the goals shorter than the setup form does.
struct GoalText {
    // The icon is shown only while the goal is not chosen; a chosen goal gets a check mark in its
    // place.
    SetupGoal goal;
    const char* label;
    const char* icon;
};

constexpr std::array<GoalText, 6> goalTexts{{
    {SetupGoal::media, "Photos and videos", "movie"},
    {SetupGoal::downloads, "Downloads", "download"},
    {SetupGoal::caches, "Caches and logs", "cleaning_services"},
    {SetupGoal::dups, "Duplicates", "file_copy"},
    {SetupGoal::apps, "Unused apps", "apps"},
    {SetupGoal::dev, "Developer tools", "terminal"},
}};

// An option is marked by comparing its level with the state's, so a level without an entry here
// would leave no option marked.
struct LevelText {
    CleanupLevel level;
    const char* label;
};

constexpr std::array<LevelText, 3> levelTexts{{
    {CleanupLevel::safe, "Only safe"},
    {CleanupLevel::balanced, "Balanced"},
    {CleanupLevel::all, "Everything"},
}};

struct RemindText {
    ReminderFrequency remind;
    const char* label;
};

// Never is a reminder choice like the others, but it has no interval, and both note functions
// handle it before they compare days.
constexpr std::array<RemindText, 3> remindTexts{{
    {ReminderFrequency::weekly, "Weekly"},
    {ReminderFrequency::monthly, "Monthly"},
    {ReminderFrequency::never, "Never"},
}};

// The warning age a state falls back to when its own is none of the offered
// ones: the second offer, seven days.
constexpr std::size_t fallbackStaleIndex = 1;

// A decimal count, whatever the locale.
QString days(std::int64_t count) {
    return QString::number(count) + u" days"_s;
}

// Explains how the warning age relates to the reminder. A weekly reminder, 7 days, against a
// warning age of 14 is shorter and arrives first; a monthly one, 30 days, against the same 14 is
// longer.
QString staleNote(ReminderFrequency remind, std::int64_t staleDays, std::int64_t reminderDays) {
    QString note = u"Removal is paused until you scan again."_s;
    // Returns before the reminder interval is read, because the number passed along with this
    // choice means nothing.
    if (remind == ReminderFrequency::never) return note;
    note += u" Your "_s + (remind == ReminderFrequency::weekly ? u"weekly"_s : u"monthly"_s) +
            u" scan reminder is "_s;
    if (reminderDays == staleDays) return note + u"set to the same interval."_s;
    if (reminderDays < staleDays) return note + u"shorter, so it arrives first."_s;
    return note + u"longer, so results go out of date first."_s;
}

// Tells the same comparison from the reminder's side, so the two functions must keep agreeing on
// which event comes first. A monthly reminder with a warning age of 7 says that the notification
// comes after 30 days and the results go out of date earlier, after 7.
QString remindNote(ReminderFrequency remind, std::int64_t staleDays, std::int64_t reminderDays) {
    if (remind == ReminderFrequency::never)
        return u"No reminders. Results are still marked out of date after "_s + days(staleDays) + u"."_s;
    if (reminderDays == staleDays)
        return u"A notification when results are "_s + days(staleDays) +
               u" old, the same day they are marked out of date. Morvane never scans on its own."_s;
    if (staleDays < reminderDays)
        return u"A notification after "_s + days(reminderDays) +
               u". Results are marked out of date earlier, after "_s + days(staleDays) + u"."_s;
    return u"A notification after "_s + days(reminderDays) +
           u", before results are marked out of date after "_s + days(staleDays) + u"."_s;
}

// Zero has its own sentence, and one takes the singular.
QString goalNote(std::size_t chosen) {
    if (chosen == 0) return u"None chosen. Sections appear in the default order."_s;
    return QString::number(chosen) + (chosen == 1 ? u" area is"_s : u" areas are"_s) +
           u" shown first on the Overview."_s;
}

// The widest level leaves the switch and shares the final return, so a value outside the enum
// still gets a text. Having no default lets the compiler point out a level added later.
QString levelNote(CleanupLevel level) {
    switch (level) {
        case CleanupLevel::safe: return u"Caches, logs and old installers only. Applies to the next scan."_s;
        case CleanupLevel::balanced:
            return u"Also duplicates and confirmed leftovers. Applies to the next scan."_s;
        case CleanupLevel::all: break;
    }
    return u"Also possible leftovers. Every item still needs your review."_s;
}

}  // namespace settings_view_model

// The first toggle of a missing area also stores an entry for it. The view model reads a missing
// area as off too, so a switch looks the same before and after its entry exists.
void SettingsUI::toggleScope(ScopeKey key) {
    // A missing area reads as off, so the flip turns it on.
    scope[key] = !scope[key];
}

SettingsViewModel::SettingsViewModel(const AppState& state, const SettingsUI& ui) {
    using namespace settings_view_model;

    themes = SettingsAppearanceViewModel(state.themePreference).themes;

    for (const ScopeText& row : scopeTexts) {
        // A lookup by find, since the UI state is const here and the indexing operator would have
        // to insert.
        const auto found = ui.scope.find(row.key);
        scope.push_back({row.key, QString::fromUtf8(row.label), QString::fromUtf8(row.path),
                         found != ui.scope.end() && found->second});
    }

    // An empty selection equals no path, so no row is marked then. Rows are matched by path, so
    // two exclusions with the same path would both be marked.
    for (const Exclusion& exclusion : state.excluded)
        exclusions.push_back({exclusion.path, exclusion.from, ExclusionRowModel::iconOf(exclusion.path),
                              ui.exclusionSelection == exclusion.path});
    noExclusions = exclusions.empty();
    // Only the presence of a selection counts: one whose row is no longer
    // listed still enables Remove.
    removeDisabled = !ui.exclusionSelection.has_value();

    // An age that is not among the offers is replaced for display only; the state keeps its own
    // value. The fallback position requires at least two offers.
    const std::vector<int>& values = staleDayValues();
    const auto current = std::find(values.begin(), values.end(), state.staleDays);
    const std::size_t index =
        current == values.end() ? fallbackStaleIndex : static_cast<std::size_t>(current - values.begin());
    const std::int64_t staleDays = values[index];
    staleIndex = static_cast<std::int64_t>(index);
    for (const int value : values) staleOptions.push_back(days(value));
    // The step after the last offer wraps to the first: with four offers and index 3, (3 + 1) % 4
    // gives 0.
    nextStaleDays = values[(index + 1) % values.size()];

    // Never also yields 30 here, which does no harm because neither note uses the number in that
    // case.
    const std::int64_t reminderDays = state.remind == ReminderFrequency::weekly ? 7 : 30;
    // The first two settings are built from constants and read neither the state nor the UI, so
    // nothing the user does changes them. The last one takes its current text from the option
    // list, which must therefore be filled before this point.
    confirmations = {
        {u"Confirm before moving items to the Trash"_s,
         u"Always on. Every removal shows the full list first."_s,
         ConfirmationSettingKind::toggle(true, true, u"Required"_s)},
        {u"Ask separately before permanent deletion"_s,
         u"Always on. Emptying the Trash needs its own confirmation."_s,
         ConfirmationSettingKind::toggle(true, true, u"Required"_s)},
        {u"Show the item list expanded in confirmations"_s,
         u"Otherwise the list is collapsed to a summary."_s,
         ConfirmationSettingKind::toggle(ui.expand, false, QString())},
        {u"Warn when results are older than"_s, staleNote(state.remind, staleDays, reminderDays),
         ConfirmationSettingKind::select(staleOptions[index], staleOptions)},
    };

    // Rows keep the table's order whatever the user chose first; choosing a goal changes only its
    // icon and its mark.
    for (const GoalText& row : goalTexts) {
        const bool isOn = state.goals.contains(row.goal);
        goals.push_back({row.goal, QString::fromUtf8(row.label),
                         isOn ? u"check"_s : QString::fromUtf8(row.icon), QString(), isOn});
    }
    for (const LevelText& option : levelTexts)
        levels.push_back({option.level, QString::fromUtf8(option.label), state.level == option.level});
    for (const RemindText& option : remindTexts)
        reminds.push_back({option.remind, QString::fromUtf8(option.label), state.remind == option.remind});

    // The full qualification is needed: inside the constructor the plain names mean the string
    // members, which hide the functions of the same name. The goal count comes from the state's
    // set, not from the rows built above.
    goalNote = settings_view_model::goalNote(state.goals.size());
    levelNote = settings_view_model::levelNote(state.level);
    remindNote = settings_view_model::remindNote(state.remind, staleDays, reminderDays);
    setupNote = state.skippedSetup
                    ? u"You skipped setup. Answer the three questions to set focus areas and preselection."_s
                    : u"Answer the three questions from first launch again."_s;

    // Label, icon, tone and note are set together in each branch, so they cannot describe
    // different access states.
    if (state.fda) {
        fdaLabel = u"On"_s;
        fdaIcon = u"check_circle"_s;
        fdaTone = Tone::ok;
        fdaNote = u"Mail, Safari and app containers are included."_s;
    } else {
        fdaLabel = u"Off"_s;
        fdaIcon = u"lock"_s;
        fdaTone = Tone::warn;
        fdaNote = u"Mail, Safari and some app data are skipped."_s;
    }
}

}  // namespace mvcore::preset

// Equal models must give equal hashes, so only values that take part in the comparison may enter
// here. Leaving a field out would merely cause more collisions, while adding something outside the
// model would break lookups.
std::size_t std::hash<mvcore::preset::SettingsViewModel>::operator()(
    const mvcore::preset::SettingsViewModel& model) const noexcept {
    using namespace mvcore;
    std::size_t seed =
        qHashMulti(0, model.noExclusions, model.removeDisabled, model.staleIndex, model.nextStaleDays,
                   model.goalNote, model.levelNote, model.remindNote, model.setupNote, model.fdaLabel,
                   model.fdaIcon, static_cast<int>(model.fdaTone), model.fdaNote);
    // Each element is hashed together with the seed so far, which makes the order within a list
    // count: the same rows in another order generally give another hash. List lengths are not
    // mixed in, so equality has to settle any collision.
    for (const auto& option : model.themes)
        seed = qHashMulti(seed, std::hash<OptionModel<ThemePreference>>{}(option));
    for (const auto& row : model.scope) seed = qHashMulti(seed, std::hash<preset::ScopeRowModel>{}(row));
    for (const auto& row : model.exclusions) seed = qHashMulti(seed, std::hash<ExclusionRowModel>{}(row));
    for (const auto& setting : model.confirmations)
        seed = qHashMulti(seed, std::hash<preset::ConfirmationSettingModel>{}(setting));
    for (const QString& option : model.staleOptions) seed = qHashMulti(seed, option);
    for (const auto& goal : model.goals) seed = qHashMulti(seed, std::hash<GoalModel>{}(goal));
    for (const auto& option : model.levels)
        seed = qHashMulti(seed, std::hash<OptionModel<CleanupLevel>>{}(option));
    for (const auto& option : model.reminds)
        seed = qHashMulti(seed, std::hash<OptionModel<ReminderFrequency>>{}(option));
    return seed;
}
