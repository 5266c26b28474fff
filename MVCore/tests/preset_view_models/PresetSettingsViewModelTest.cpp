/*
 * Checks the rows, labels, notes and switches that SettingsViewModel derives from an AppState and
 * a SettingsUI. Most tests take a preset state over the shared demo data, change a few fields and
 * build a fresh model, because a model does not follow later changes to its inputs. Scope, the
 * expand switch and the selected exclusion come from SettingsUI; theme, reminder, warning age,
 * goals, level and the exclusions come from AppState. The last two tests drive an AppStore over
 * mock services and also read the settings service's snapshot, so they cover what is saved as well
 * as what is shown.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/SettingsViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace settings_view_model_test {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

// States, mock services and the store in these tests all take their demo data from here, so the
// expected texts rest on one data set.
const std::shared_ptr<const DemoData>& settingsDemo() {
    return sharedDemoData();
}

// Returns a new state by value, so a test can edit its copy without changing what another test or
// a later call sees.
AppState settingsState(ScreenPreset preset = P::settings) {
    return AppState::preset(preset, settingsDemo());
}

// std::get throws when the setting is of another kind, so a row that changes from a switch to a
// menu fails its test. The reference points into the setting and must not outlive the model that
// holds it.
const ConfirmationSettingKind::Toggle& toggleOf(const ConfirmationSettingModel& setting) {
    return std::get<ConfirmationSettingKind::Toggle>(setting.kind.value);
}

const ConfirmationSettingKind::Select& selectOf(const ConfirmationSettingModel& setting) {
    return std::get<ConfirmationSettingKind::Select>(setting.kind.value);
}

// First sentence of the note on the warning age. With reminders off it is the whole note;
// otherwise a second sentence compares the reminder interval with the age.
const QString staleBase = u"Removal is paused until you scan again."_s;

// Pins the full content for one preset with a default SettingsUI. The other tests change one input
// at a time and rely on the row positions fixed here.
TEST(PresetSettingsViewModelTest, TheSettingsPresetShowsEverySection) {
    const SettingsViewModel model(settingsState(), SettingsUI());

    // An assertion that stops the test, since the lines below index into the list and must not run
    // past its end.
    ASSERT_EQ(model.themes.size(), 3U);
    EXPECT_EQ(model.themes[0], (OptionModel<ThemePreference>{ThemePreference::system, u"System"_s, false}));
    EXPECT_EQ(model.themes[1], (OptionModel<ThemePreference>{ThemePreference::light, u"Light"_s, true}));
    EXPECT_EQ(model.themes[2], (OptionModel<ThemePreference>{ThemePreference::dark, u"Dark"_s, false}));

    // Comparing the whole vector fixes the order too: later tests read the home folder as scope[0]
    // and the external drives as scope[3].
    EXPECT_EQ(model.scope, (std::vector<ScopeRowModel>{
                               {ScopeKey::home, u"Home folder"_s, u"~"_s, true},
                               {ScopeKey::apps, u"Applications"_s, u"/Applications"_s, true},
                               {ScopeKey::lib, u"Shared caches"_s, u"/Library/Caches"_s, true},
                               {ScopeKey::ext, u"External drives"_s, u"/Volumes"_s, false},
                           }));

    EXPECT_EQ(model.exclusions, (std::vector<ExclusionRowModel>{
                                    {u"/Volumes/Backup"_s, u"Added in Settings"_s, u"folder"_s, false},
                                    {u"~/Documents/Tax"_s, u"Added in Settings"_s, u"folder"_s, false},
                                }));
    EXPECT_FALSE(model.noExclusions);
    // Two exclusions are listed, but none is selected. Removing depends on the selection, not on
    // whether the list has rows.
    EXPECT_TRUE(model.removeDisabled);

    ASSERT_EQ(model.confirmations.size(), 4U);
    // The first two switches are on, locked and carry a label saying so. The third, checked below,
    // is free to change and has an empty label.
    for (int locked : {0, 1}) {
        EXPECT_EQ(toggleOf(model.confirmations[locked]),
                  (ConfirmationSettingKind::Toggle{true, true, u"Required"_s}))
            << locked;
    }
    EXPECT_EQ(model.confirmations[0].label, u"Confirm before moving items to the Trash");
    EXPECT_EQ(model.confirmations[0].note, u"Always on. Every removal shows the full list first.");
    EXPECT_EQ(model.confirmations[1].label, u"Ask separately before permanent deletion");
    EXPECT_EQ(model.confirmations[1].note, u"Always on. Emptying the Trash needs its own confirmation.");
    EXPECT_EQ(model.confirmations[2].label, u"Show the item list expanded in confirmations");
    EXPECT_EQ(model.confirmations[2].note, u"Otherwise the list is collapsed to a summary.");
    EXPECT_EQ(toggleOf(model.confirmations[2]), (ConfirmationSettingKind::Toggle{false, false, QString()}));
    EXPECT_EQ(model.confirmations[3].label, u"Warn when results are older than");
    EXPECT_EQ(selectOf(model.confirmations[3]).value, u"7 days");
    // staleIndex points into this list, and nextStaleDays is the entry after it: 7 days is at
    // index 1, so the next age is 14.
    const std::vector<QString> offered{u"3 days"_s, u"7 days"_s, u"14 days"_s, u"30 days"_s};
    EXPECT_EQ(selectOf(model.confirmations[3]).options, offered);
    EXPECT_EQ(model.staleOptions, offered);
    EXPECT_EQ(model.staleIndex, 1);
    EXPECT_EQ(model.nextStaleDays, 14);

    // The preset keeps the default answers: monthly, balanced, no goals.
    EXPECT_EQ(model.confirmations[3].note,
              staleBase + u" Your monthly scan reminder is longer, so results go out of date first."_s);
    // The monthly reminder counts as 30 days. As 30 is more than 7, the results go out of date
    // before the notification, and both notes say so from their own side.
    EXPECT_EQ(model.remindNote,
              u"A notification after 30 days. Results are marked out of date earlier, after 7 days.");
    EXPECT_EQ(model.levels,
              (std::vector<OptionModel<CleanupLevel>>{{CleanupLevel::safe, u"Only safe"_s, false},
                                                      {CleanupLevel::balanced, u"Balanced"_s, true},
                                                      {CleanupLevel::all, u"Everything"_s, false}}));
    EXPECT_EQ(model.reminds,
              (std::vector<OptionModel<ReminderFrequency>>{{ReminderFrequency::weekly, u"Weekly"_s, false},
                                                           {ReminderFrequency::monthly, u"Monthly"_s, true},
                                                           {ReminderFrequency::never, u"Never"_s, false}}));
    EXPECT_EQ(model.levelNote, u"Also duplicates and confirmed leftovers. Applies to the next scan.");
    EXPECT_EQ(model.setupNote, u"Answer the three questions from first launch again.");

    // Label, icon, tone and note describe the access state together. The test of skipped setup
    // checks the opposite set of four.
    EXPECT_EQ(model.fdaLabel, u"On");
    EXPECT_EQ(model.fdaIcon, u"check_circle");
    EXPECT_EQ(model.fdaTone, Tone::ok);
    EXPECT_EQ(model.fdaNote, u"Mail, Safari and app containers are included.");
}

TEST(PresetSettingsViewModelTest, ScopeSwitchesFlipAndAMissingAreaTurnsOn) {
    SettingsUI ui;
    ui.toggleScope(ScopeKey::ext);
    EXPECT_TRUE(SettingsViewModel(settingsState(), ui).scope[3].isOn);
    ui.toggleScope(ScopeKey::ext);
    EXPECT_FALSE(SettingsViewModel(settingsState(), ui).scope[3].isOn);
    // Two flips restore a value equal to the default, so a toggle leaves nothing behind that would
    // make two equal settings compare as different.
    EXPECT_EQ(ui, SettingsUI());

    // An area without an entry still gets its row, shown as off, so the list keeps four rows and
    // the positions stay valid.
    ui.scope.erase(ScopeKey::home);
    const SettingsViewModel missing(settingsState(), ui);
    EXPECT_FALSE(missing.scope[0].isOn) << "a missing area reads as off";
    ASSERT_EQ(missing.scope.size(), 4U);
    // Toggling treats the missing entry as off and therefore stores true. The at() call on the
    // next line would throw if no entry had been added.
    ui.toggleScope(ScopeKey::home);
    EXPECT_EQ(ui.scope.at(ScopeKey::home), true);
    EXPECT_TRUE(SettingsViewModel(settingsState(), ui).scope[0].isOn);
}

TEST(PresetSettingsViewModelTest, TheOtherThemesAndTheExpandSwitchFollowTheirSources) {
    AppState state = settingsState();
    state.themePreference = ThemePreference::dark;
    SettingsUI ui;
    ui.expand = true;
    const SettingsViewModel model(state, ui);
    // Light is on in the unchanged preset, so this shows that the choice moved to the dark theme
    // and did not merely add a second one.
    EXPECT_FALSE(model.themes[1].isOn);
    EXPECT_TRUE(model.themes[2].isOn);
    EXPECT_EQ(toggleOf(model.confirmations[2]), (ConfirmationSettingKind::Toggle{true, false, QString()}));
}

// One row of the table below: the two inputs, then the expected position in the offered ages, the
// age that follows it, and the two notes.
struct WarningAgeCase {
    ReminderFrequency remind;
    std::int64_t staleDays;
    std::int64_t index;
    std::int64_t next;
    QString staleNote;
    QString remindNote;
};

// The reminder interval, 7 days for weekly and 30 for monthly, is compared with the warning age.
// Longer, shorter and equal each have their own wording in both notes, and without reminders
// nothing is compared.
TEST(PresetSettingsViewModelTest, WarningAgeNotesCompareTheReminderWithTheAge) {
    using R = ReminderFrequency;
    // Shared by the rows where a weekly reminder meets an age that is 7 days or is read as 7 days.
    const QString sameDay7 =
        u"A notification when results are 7 days old, the same day they are marked out of date. Morvane "
        u"never "
        u"scans on its own."_s;
    const QString weeklySame = staleBase + u" Your weekly scan reminder is set to the same interval."_s;
    // For weekly the ages lie below, at and above 7 days. The next age wraps round, so 30 at index
    // 3 leads to 3. Zero, a negative number and one too large for 32 bits must all fall back to
    // index 1. The notes have to use the replaced age as well: weekly with 10 gives the wording
    // for equal intervals, not the one for a shorter reminder.
    const std::vector<WarningAgeCase> cases{
        {R::weekly, 7, 1, 14, weeklySame, sameDay7},
        {R::weekly, 3, 0, 7,
         staleBase + u" Your weekly scan reminder is longer, so results go out of date first."_s,
         u"A notification after 7 days. Results are marked out of date earlier, after 3 days."_s},
        {R::weekly, 14, 2, 30, staleBase + u" Your weekly scan reminder is shorter, so it arrives first."_s,
         u"A notification after 7 days, before results are marked out of date after 14 days."_s},
        {R::weekly, 30, 3, 3, staleBase + u" Your weekly scan reminder is shorter, so it arrives first."_s,
         u"A notification after 7 days, before results are marked out of date after 30 days."_s},
        {R::monthly, 30, 3, 3, staleBase + u" Your monthly scan reminder is set to the same interval."_s,
         u"A notification when results are 30 days old, the same day they are marked out of date. Morvane "
         u"never "
         u"scans on its own."_s},
        {R::never, 7, 1, 14, staleBase,
         u"No reminders. Results are still marked out of date after 7 days."_s},
        {R::never, 14, 2, 30, staleBase,
         u"No reminders. Results are still marked out of date after 14 days."_s},
        // An age the settings do not offer reads as 7 days everywhere.
        {R::weekly, 10, 1, 14, weeklySame, sameDay7},
        {R::weekly, 0, 1, 14, weeklySame, sameDay7},
        {R::weekly, -3, 1, 14, weeklySame, sameDay7},
        {R::weekly, 3'000'000'000'007, 1, 14, weeklySame, sameDay7},
        {R::never, 31, 1, 14, staleBase,
         u"No reminders. Results are still marked out of date after 7 days."_s},
    };
    for (const WarningAgeCase& row : cases) {
        AppState state = settingsState();
        state.remind = row.remind;
        state.staleDays = row.staleDays;
        const SettingsViewModel model(state, SettingsUI());
        // All rows run the same assertions, so a failure needs the age to show which row it came
        // from.
        SCOPED_TRACE(row.staleDays);
        EXPECT_EQ(model.staleIndex, row.index);
        EXPECT_EQ(model.nextStaleDays, row.next);
        // Ties the shown text to the index, so the menu cannot display one age while staleIndex
        // marks another.
        EXPECT_EQ(selectOf(model.confirmations[3]).value, model.staleOptions[row.index]);
        EXPECT_EQ(model.confirmations[3].note, row.staleNote);
        EXPECT_EQ(model.remindNote, row.remindNote);
    }
}

TEST(PresetSettingsViewModelTest, GoalRowsAndNotesFollowTheAnswers) {
    AppState state = settingsState();
    state.goals = {SetupGoal::dups};
    SettingsViewModel model(state, SettingsUI());
    ASSERT_EQ(model.goals.size(), 6U);
    // A chosen goal shows a check mark in place of its own icon. Its row does not move: duplicates
    // stay at index 3 even as the only choice.
    EXPECT_EQ(model.goals[3], (GoalModel{SetupGoal::dups, u"Duplicates"_s, u"check"_s, QString(), true}));
    EXPECT_EQ(model.goals[0],
              (GoalModel{SetupGoal::media, u"Photos and videos"_s, u"movie"_s, QString(), false}));
    EXPECT_EQ(model.goalNote, u"1 area is shown first on the Overview.");

    // With every goal chosen, each row must show the check mark, and the note changes to its
    // plural wording.
    state.goals = {SetupGoal::media, SetupGoal::downloads, SetupGoal::caches,
                   SetupGoal::dups,  SetupGoal::apps,      SetupGoal::dev};
    model = SettingsViewModel(state, SettingsUI());
    const std::vector<QString> labels{u"Photos and videos"_s, u"Downloads"_s,   u"Caches and logs"_s,
                                      u"Duplicates"_s,        u"Unused apps"_s, u"Developer tools"_s};
    for (std::size_t i = 0; i < model.goals.size(); ++i) {
        EXPECT_EQ(model.goals[i].label, labels[i]);
        EXPECT_EQ(model.goals[i].icon, u"check");
        EXPECT_TRUE(model.goals[i].isOn);
    }
    EXPECT_EQ(model.goalNote, u"6 areas are shown first on the Overview.");

    // With no goal chosen, every row returns to its own icon, and the note has a wording of its
    // own instead of a count of 0.
    state.goals.clear();
    model = SettingsViewModel(state, SettingsUI());
    const std::vector<QString> icons{u"movie"_s,     u"download"_s, u"cleaning_services"_s,
                                     u"file_copy"_s, u"apps"_s,     u"terminal"_s};
    for (std::size_t i = 0; i < model.goals.size(); ++i) EXPECT_EQ(model.goals[i].icon, icons[i]);
    EXPECT_EQ(model.goalNote, u"None chosen. Sections appear in the default order.");
}

TEST(PresetSettingsViewModelTest, LevelNotesAndChoicesFollowTheLevel) {
    const std::vector<std::pair<CleanupLevel, QString>> cases{
        {CleanupLevel::safe, u"Caches, logs and old installers only. Applies to the next scan."_s},
        {CleanupLevel::balanced, u"Also duplicates and confirmed leftovers. Applies to the next scan."_s},
        {CleanupLevel::all, u"Also possible leftovers. Every item still needs your review."_s},
    };
    for (const auto& [level, note] : cases) {
        AppState state = settingsState();
        state.level = level;
        // The reminder is changed along with the level to show that each list follows its own
        // field. Monthly, which is on in the preset, has to go off.
        state.remind = ReminderFrequency::never;
        const SettingsViewModel model(state, SettingsUI());
        EXPECT_EQ(model.levelNote, note);
        // Comparing each option with the level proves that exactly the matching one is on.
        for (const auto& option : model.levels) EXPECT_EQ(option.isOn, option.value == level);
        EXPECT_TRUE(model.reminds[2].isOn);
        EXPECT_FALSE(model.reminds[1].isOn);
    }
}

// This preset differs in two independent ways: setup was skipped, which changes the setup note,
// and access is limited, which changes the four access fields.
TEST(PresetSettingsViewModelTest, SkippedSetupWithLimitedAccess) {
    const SettingsViewModel model(settingsState(P::settingsSkipped), SettingsUI());
    EXPECT_EQ(model.setupNote,
              u"You skipped setup. Answer the three questions to set focus areas and preselection.");
    EXPECT_EQ(model.fdaLabel, u"Off");
    EXPECT_EQ(model.fdaIcon, u"lock");
    EXPECT_EQ(model.fdaTone, Tone::warn);
    EXPECT_EQ(model.fdaNote, u"Mail, Safari and some app data are skipped.");
}

TEST(PresetSettingsViewModelTest, WithoutExclusionsTheListIsEmpty) {
    const SettingsViewModel model(settingsState(P::settingsNoexcl), SettingsUI());
    EXPECT_TRUE(model.exclusions.empty());
    EXPECT_TRUE(model.noExclusions);
    EXPECT_TRUE(model.removeDisabled);
}

// The icon follows the text of the path. A last component ending in a dot and two to five letters
// or digits counts as a file: "ab" and "abcde" pass, "a" and "abcdef" do not. An underscore in the
// ending, a dot in an earlier folder name or a trailing slash gives the folder icon.
TEST(PresetSettingsViewModelTest, AShortExtensionMarksAFile) {
    const std::vector<std::pair<QString, QString>> cases{
        {u"~/Movies/a.mov"_s, u"draft"_s},   {u"~/Movies/Clip.MOV"_s, u"draft"_s},
        {u"~/x.ab"_s, u"draft"_s},           {u"~/Downloads/setup.dmg2"_s, u"draft"_s},
        {u"~/photo.jpeg"_s, u"draft"_s},     {u"~/x.abcde"_s, u"draft"_s},
        {u"~/x.abcdef"_s, u"folder"_s},      {u"~/x.a"_s, u"folder"_s},
        {u"~/Documents/Tax"_s, u"folder"_s}, {u"~/Projects/app.v1/src"_s, u"folder"_s},
        {u"~/notes.tx_"_s, u"folder"_s},     {u"~/Movies/a.mov/"_s, u"folder"_s},
    };
    AppState state = settingsState();
    // The preset's own exclusions are removed first, so that row i of the model belongs to case i.
    state.excluded.clear();
    for (const auto& [path, icon] : cases) state.excluded.push_back({path, u"Added in Settings"_s});
    const SettingsViewModel model(state, SettingsUI());
    ASSERT_EQ(model.exclusions.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(model.exclusions[i].path, cases[i].first);
        EXPECT_EQ(model.exclusions[i].icon, cases[i].second) << cases[i].first.toStdString();
    }
}

// The selection is a path held in SettingsUI, apart from the list in AppState, so the two can
// disagree.
TEST(PresetSettingsViewModelTest, TheSelectedRowEnablesRemoveEvenWhenNoLongerListed) {
    SettingsUI ui;
    ui.exclusionSelection = u"~/Documents/Tax"_s;
    SettingsViewModel model(settingsState(), ui);
    EXPECT_FALSE(model.exclusions[0].isSelected);
    EXPECT_TRUE(model.exclusions[1].isSelected);
    EXPECT_FALSE(model.removeDisabled);

    // This path is not among the exclusions. No row is marked, yet removing stays enabled, because
    // only the presence of a selection counts.
    ui.exclusionSelection = u"~/Movies"_s;
    model = SettingsViewModel(settingsState(), ui);
    for (const ExclusionRowModel& row : model.exclusions) EXPECT_FALSE(row.isSelected);
    EXPECT_FALSE(model.removeDisabled);
}

// Equal values must have equal hashes, or hashed containers and change checks based on the hash
// would treat the same screen as two different ones.
TEST(PresetSettingsViewModelTest, EqualInputsGiveEqualValuesAndHashes) {
    SettingsUI ui;
    ui.exclusionSelection = u"~/Documents/Tax"_s;
    const SettingsViewModel first(settingsState(), ui);
    const SettingsViewModel second(settingsState(), ui);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<SettingsViewModel>{}(first), std::hash<SettingsViewModel>{}(second));
    EXPECT_EQ(std::hash<SettingsUI>{}(ui), std::hash<SettingsUI>{}(SettingsUI(ui)));

    // Clearing the selection unmarks a row and disables removing, so the model has to differ from
    // the first one.
    ui.exclusionSelection.reset();
    EXPECT_NE(SettingsViewModel(settingsState(), ui), first);
}

// Through the store over the mock services.

struct SettingsHarness {
    // Members are initialised in the order they are declared: the scheduler is needed by the mock
    // services, and the services by the store. Reordering the fields would use one before it
    // exists. The fixed seed keeps runs repeatable.
    SettingsHarness()
        : services(MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed),
                                    *settingsDemo())),
          store(services, settingsDemo(), P::settings) {}

    // Reads the store's state on each call, so a model kept from earlier stays as it was and can
    // be compared with a later one.
    SettingsViewModel model(const SettingsUI& ui = SettingsUI()) const { return {store.state(), ui}; }

    // The tests below never advance this scheduler, so the changes they check must take effect
    // without any scheduled work.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    MVServices services;
    AppStore store;
};

// Feeds the model's suggested age back into the store. Starting from 7, four steps give 14, 30, 3
// and 7 again, which is one full round with its wrap.
TEST(PresetSettingsViewModelTest, TheNextWarningAgeCyclesAndTheMirrorFollows) {
    SettingsHarness h;
    for (const std::int64_t expected : {14, 30, 3, 7}) {
        h.store.setStaleDays(h.model().nextStaleDays);
        EXPECT_EQ(h.store.state().staleDays, expected);
        EXPECT_EQ(h.services.settings->snapshot().staleDays, expected);
        // The model is a temporary here, and the reference from selectOf is valid only until this
        // expression ends, which covers the comparison.
        EXPECT_EQ(selectOf(h.model().confirmations[3]).value, QString::number(expected) + u" days"_s);
    }
}

TEST(PresetSettingsViewModelTest, CancellingARerunOfSetupKeepsTheSavedAnswers) {
    SettingsHarness h;
    // Changed outside setup, so this goal belongs to the saved answers and has to survive the
    // cancelled run.
    h.store.toggleGoal(SetupGoal::media);
    const SettingsViewModel before = h.model();
    const SetupAnswers saved = h.services.settings->snapshot().answers;
    ASSERT_EQ(before.goalNote, u"1 area is shown first on the Overview.");

    // From here until setupBack the answers are a draft: the store's state shows them, but leaving
    // setup that way must bring back the earlier ones.
    h.store.runSetup();
    EXPECT_EQ(h.store.state().route, Route::setup);
    h.store.toggleGoal(SetupGoal::dev);
    h.store.setLevel(CleanupLevel::all);
    h.store.setRemind(ReminderFrequency::weekly);
    // The saved goal and the draft goal add up to two, which proves that the draft had reached the
    // state before it was dropped.
    EXPECT_EQ(h.model().goalNote, u"2 areas are shown first on the Overview.");

    h.store.setupBack();
    EXPECT_EQ(h.store.state().route, Route::settings);
    // Comparing whole models covers goals, level, reminder and every note derived from them in one
    // step. The next line checks the saved answers separately.
    EXPECT_EQ(h.model(), before);
    EXPECT_EQ(h.services.settings->snapshot().answers, saved);
}

}  // namespace settings_view_model_test
}  // namespace mvcore::preset
