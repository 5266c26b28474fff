/*
 * Builds OnboardingViewModel values from app states and checks the labels, flags, notes and folder
 * rows they give for the welcome, setup and access pages. The states come from named presets, from
 * one state filled by hand, and from an AppStore driven step by step. A model is a snapshot: after
 * a store call, a new one has to be built from the store's state to see the change. The store run
 * at the end compares its access content with that of the presets, so presets and store have to
 * agree on the same demo data.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/OnboardingViewModel.h"
#include "QtPrinting.h"
#include "preset/PresetTestSupport.h"

namespace mvcore::preset {
namespace onboarding_view_model_test {

using namespace Qt::Literals::StringLiterals;
using P = ScreenPreset;

const std::shared_ptr<const DemoData>& onboardingDemo() {
    return sharedDemoData();
}

// The tests keep only the returned model and never the state it was built from.
OnboardingViewModel onboarding(ScreenPreset preset) {
    return OnboardingViewModel(AppState::preset(preset, onboardingDemo()));
}

// Keeps the order of the folder rows, so comparing the result checks the number and order of rows
// as well as their texts.
std::vector<QString> statuses(const OnboardingViewModel& model) {
    std::vector<QString> texts;
    for (const AccessFolderModel& folder : model.folders) texts.push_back(folder.status);
    return texts;
}

// Which note is expected depends on two things: without chosen folders it is this one, even when
// the grant is on; with folders but no grant it is protectedNote; with both it is allSetNote.
const QString chooseNote =
    u"Choose folders to continue. With limited access, protected locations are skipped."_s;
const QString protectedNote = u"Protected locations will be skipped until Full Disk Access is on."_s;
const QString allSetNote = u"All set. Morvane can scan every folder you chose."_s;

TEST(PresetOnboardingViewModelTest, TheFirstSetupPageOffersSkipBackAndContinue) {
    const OnboardingViewModel model = onboarding(P::setup);
    EXPECT_FALSE(model.isWelcome);
    EXPECT_TRUE(model.isSetup);
    EXPECT_FALSE(model.isAccess);
    EXPECT_EQ(model.stepLabel, u"STEP 1 OF 2 · OPTIONAL");
    EXPECT_TRUE(model.showsSkip);
    EXPECT_EQ(model.backLabel, u"Back");
    EXPECT_EQ(model.nextLabel, u"Continue");
    EXPECT_EQ(model.setupNote, u"Nothing chosen: all sections are shown in the default order.");

    // The form is the shared setup form of the same answers.
    const SetupFormModel form(SetupAnswers::defaults);
    // The expected values come from a form built on the default answers instead of literals, so a
    // change to the shared form's options moves both sides together.
    EXPECT_EQ(model.goals, form.goals);
    EXPECT_EQ(model.levels, form.levels);
    EXPECT_EQ(model.reminds, form.reminds);
}

// The number in the note is the count of chosen goals: downloads, dev and dups give "3 areas".
TEST(PresetOnboardingViewModelTest, ChosenGoalsAreCountedInTheSetupNote) {
    const OnboardingViewModel model = onboarding(P::setupFilled);
    EXPECT_EQ(model.setupNote, u"3 areas will be shown first on the Overview.");
    const SetupFormModel form(SetupAnswers{.goals = {SetupGoal::downloads, SetupGoal::dev, SetupGoal::dups},
                                           .level = CleanupLevel::balanced,
                                           .remind = ReminderFrequency::monthly});
    EXPECT_EQ(model.goals, form.goals);
    // Goals are read by position here. Index 1 has to stay the downloads goal, so reordering the
    // form's options breaks these two checks.
    EXPECT_TRUE(model.goals[1].isOn);
    EXPECT_EQ(model.goals[1].icon, u"download") << "the setup form keeps a chosen goal's icon";
}

// A rerun is still the setup page, but it stands alone: the label has no step count, there is
// nothing to skip, and the buttons leave or store the answers instead of moving between pages.
TEST(PresetOnboardingViewModelTest, ARerunFromTheSettingsCancelsOrSaves) {
    const OnboardingViewModel model = onboarding(P::setupRerun);
    EXPECT_TRUE(model.isSetup);
    EXPECT_EQ(model.stepLabel, u"SETUP QUESTIONS");
    EXPECT_FALSE(model.showsSkip);
    EXPECT_EQ(model.backLabel, u"Cancel");
    EXPECT_EQ(model.nextLabel, u"Save");
}

TEST(PresetOnboardingViewModelTest, BeforeFoldersAreChosenOnlyApplicationsIsAllowed) {
    const OnboardingViewModel model = onboarding(P::accessBefore);
    EXPECT_TRUE(model.isAccess);
    // The braces fill each row by position. Status, icon and tone go together: "Allowed" comes
    // with check_circle and the ok tone, while the other two statuses have their own icons and the
    // secondary tone.
    EXPECT_EQ(
        model.folders,
        (std::vector<AccessFolderModel>{
            {u"Home folder"_s, u"~"_s, u"Not allowed yet"_s, u"radio_button_unchecked"_s, Tone::secondary},
            {u"Desktop, Documents, Downloads"_s, u"~/Desktop  ~/Documents  ~/Downloads"_s,
             u"Not allowed yet"_s, u"radio_button_unchecked"_s, Tone::secondary},
            {u"Applications"_s, u"/Applications"_s, u"Allowed"_s, u"check_circle"_s, Tone::ok},
            {u"External drives"_s, u"/Volumes"_s, u"Not included"_s, u"remove"_s, Tone::secondary},
        }));
    EXPECT_EQ(model.fdaStatus, u"Off");
    EXPECT_FALSE(model.fdaWaiting);
    EXPECT_EQ(model.fdaIcon, u"close");
    EXPECT_EQ(model.fdaTone, Tone::secondary);
    EXPECT_TRUE(model.needsFullDiskAccess);
    // Applications is already allowed at this point, yet Continue stays disabled: that row does
    // not count as a choice of folders.
    EXPECT_TRUE(model.continueDisabled);
    EXPECT_TRUE(model.showsLimited);
    EXPECT_EQ(model.footNote, chooseNote);
}

// The access page in each situation, and its access content, which must say
// the same.
struct AccessCase {
    ScreenPreset preset;
    std::vector<QString> statuses;
    QString fdaStatus;
    // The rows below are filled by position, and this flag, showsLimited and continueDisabled are
    // all bool, so swapping two of them would still compile.
    bool fdaWaiting;
    QString fdaIcon;
    Tone fdaTone;
    bool showsLimited;
    bool continueDisabled;
    QString footNote;
};

// Walks from nothing chosen, to folders chosen with the grant pending, to the grant given. The
// middle row separates the two flags: chosen folders enable Continue, while the limited access
// option stays until the grant is on.
TEST(PresetOnboardingViewModelTest, TheAccessPageFollowsTheChosenFoldersAndTheGrant) {
    const QString notYet = u"Not allowed yet"_s;
    const QString allowed = u"Allowed"_s;
    const QString notIncluded = u"Not included"_s;
    const std::vector<AccessCase> cases{
        {P::accessBefore,
         {notYet, notYet, allowed, notIncluded},
         u"Off"_s,
         false,
         u"close"_s,
         Tone::secondary,
         true,
         true,
         chooseNote},
        {P::accessWaiting,
         {allowed, allowed, allowed, notIncluded},
         u"Waiting"_s,
         true,
         u"close"_s,
         Tone::secondary,
         true,
         false,
         protectedNote},
        {P::accessAfter,
         {allowed, allowed, allowed, notIncluded},
         u"On"_s,
         false,
         u"check"_s,
         Tone::ok,
         false,
         false,
         allSetNote},
    };
    for (const AccessCase& row : cases) {
        const OnboardingViewModel model = onboarding(row.preset);
        // Adds the preset's numeric value to a failure message, since the checks in this loop
        // share the same lines for all rows.
        SCOPED_TRACE(static_cast<int>(row.preset));
        EXPECT_EQ(statuses(model), row.statuses);
        EXPECT_EQ(model.fdaStatus, row.fdaStatus);
        EXPECT_EQ(model.fdaWaiting, row.fdaWaiting);
        EXPECT_EQ(model.fdaIcon, row.fdaIcon);
        EXPECT_EQ(model.fdaTone, row.fdaTone);
        EXPECT_EQ(model.showsLimited, row.showsLimited);
        EXPECT_EQ(model.continueDisabled, row.continueDisabled);
        EXPECT_EQ(model.footNote, row.footNote);

        // The content is compared as one value, so a field that is not carried over from the model
        // fails here. AccessCase has no full folder rows and no needsFullDiskAccess, so those two
        // are taken from the model itself.
        const AccessStepContent content = model.accessContent();
        EXPECT_EQ(content, (AccessStepContent{
                               .startupDisk = false,
                               .liveScope = false,
                               .folders = model.folders,
                               .fdaStatus = row.fdaStatus,
                               .fdaWaiting = row.fdaWaiting,
                               .fdaIcon = row.fdaIcon,
                               .fdaTone = row.fdaTone,
                               .needsFullDiskAccess = model.needsFullDiskAccess,
                               .showsLimited = row.showsLimited,
                               .continueDisabled = row.continueDisabled,
                               .footNote = row.footNote,
                           }));
    }
}

// Sets the grant without any folders, to show that the two conditions are independent: the grant
// ends the need for Full Disk Access, but Continue stays disabled and the limited option stays
// visible.
TEST(PresetOnboardingViewModelTest, AGrantWithoutChosenFoldersStillAsksForFolders) {
    AppState state(onboardingDemo());
    state.route = Route::access;
    state.fda = true;
    state.fdaWaiting = true;  // left over; a grant ends the wait
    const OnboardingViewModel model(state);
    EXPECT_EQ(model.fdaStatus, u"On");
    EXPECT_FALSE(model.fdaWaiting);
    EXPECT_FALSE(model.needsFullDiskAccess);
    EXPECT_TRUE(model.continueDisabled);
    EXPECT_TRUE(model.showsLimited);
    EXPECT_EQ(model.footNote, chooseNote);
    const AccessStepContent content = model.accessContent();
    // The content has to carry the model's corrected value, not the leftover flag from the state.
    EXPECT_FALSE(content.fdaWaiting);
    EXPECT_TRUE(content.showsLimited);
    EXPECT_EQ(content.footNote, chooseNote);
}

// The page flags follow the route, but goals, folders and access status are filled whatever the
// route is.
TEST(PresetOnboardingViewModelTest, OutsideTheFirstRunNoPageIsShownButTheModelIsFilled) {
    const OnboardingViewModel model = onboarding(P::overviewDone);
    EXPECT_FALSE(model.isWelcome);
    EXPECT_FALSE(model.isSetup);
    EXPECT_FALSE(model.isAccess);
    EXPECT_EQ(model.goals.size(), 6U);
    EXPECT_EQ(model.folders.size(), 4U);
    EXPECT_EQ(model.fdaStatus, u"On");
    EXPECT_EQ(model.footNote, allSetNote);

    EXPECT_TRUE(onboarding(P::welcome).isWelcome);
    EXPECT_FALSE(onboarding(P::welcome).isSetup);
}

// Each call builds a separate state, so equality has to come from the contents. The hashes are
// compared only for equal models, because unequal values may share a hash.
TEST(PresetOnboardingViewModelTest, EqualStatesGiveEqualValuesAndHashes) {
    const OnboardingViewModel first = onboarding(P::accessWaiting);
    EXPECT_EQ(first, onboarding(P::accessWaiting));
    EXPECT_EQ(std::hash<OnboardingViewModel>{}(first),
              std::hash<OnboardingViewModel>{}(onboarding(P::accessWaiting)));
    EXPECT_NE(first, onboarding(P::accessAfter));
}

// The whole first run through the store over the mock services.
TEST(PresetOnboardingViewModelTest, TheFirstRunThroughTheStoreEndsWithAccessGranted) {
    // Time passes only through advance(), so the wait for the grant can be stepped through without
    // a real delay.
    auto scheduler = std::make_shared<ManualScheduler>();
    const MVServices services =
        MVServices::mock(scheduler, std::make_shared<SeededRandom>(AppStore::defaultSeed), *onboardingDemo());
    AppStore store(services, onboardingDemo());
    EXPECT_TRUE(OnboardingViewModel(store.state()).isWelcome);

    store.getStarted();
    EXPECT_TRUE(OnboardingViewModel(store.state()).isSetup);
    store.toggleGoal(SetupGoal::media);
    store.toggleGoal(SetupGoal::dev);
    EXPECT_EQ(OnboardingViewModel(store.state()).setupNote, u"2 areas will be shown first on the Overview.");

    store.setupNext();
    OnboardingViewModel model(store.state());
    EXPECT_TRUE(model.isAccess);
    // Compares the access content and not the whole model: this run chose goals of its own, and
    // the content has no goal fields.
    EXPECT_EQ(model.accessContent(), onboarding(P::accessBefore).accessContent());

    // Both calls are needed to match the waiting preset, which has allowed folders as well as a
    // pending grant.
    store.chooseFolders();
    store.openSystemSettings();
    model = OnboardingViewModel(store.state());
    EXPECT_EQ(model.accessContent(), onboarding(P::accessWaiting).accessContent());

    // The grant arrives between 1.7 and 1.8 seconds after the wait began: at 1.7 the status is
    // still "Waiting", and the next 0.1 turns it to "On".
    scheduler->advance(1.7);
    EXPECT_EQ(OnboardingViewModel(store.state()).fdaStatus, u"Waiting");
    scheduler->advance(0.1);
    model = OnboardingViewModel(store.state());
    EXPECT_EQ(model.accessContent(), onboarding(P::accessAfter).accessContent());
    EXPECT_EQ(model.fdaStatus, u"On");
    EXPECT_FALSE(model.showsLimited);
    EXPECT_EQ(model.footNote, allSetNote);
    // The two goals toggled on the setup page are still counted after the access steps.
    EXPECT_EQ(model.setupNote, u"2 areas will be shown first on the Overview.");
}

}  // namespace onboarding_view_model_test
}  // namespace mvcore::preset
