/*
 * Turns the preset state into the texts, flags and rows of the first-run pages in one constructor
 * pass. The route sets the page flags, the rerun flag picks the button wording, and the folder
 * choice together with Full Disk Access decides the folder rows, the access status and the foot
 * note. Everything is copied out of the state, so a changed state needs a newly built value.
 * `accessContent` then repackages the access part from the stored members alone, without going
 * back to the state.
 */
#include "MVCore/preset_view_models/OnboardingViewModel.h"

#include <array>
#include <cstdint>
#include <utility>

namespace mvcore::preset {
namespace onboarding_view_model {

using namespace Qt::Literals::StringLiterals;

// When a folder row counts as allowed.
enum class Grant : std::uint8_t { whenChosen, always, never };

// Texts are plain UTF-8 pointers so that the table can be constexpr; `folderRow` makes the
// QStrings. `notIncluded` overrides `grant`.
struct FolderText {
    const char* name;
    const char* path;
    Grant grant;
    bool notIncluded;
};

constexpr std::array<FolderText, 4> folderTexts{{
    {"Home folder", "~", Grant::whenChosen, false},
    {"Desktop, Documents, Downloads", "~/Desktop  ~/Documents  ~/Downloads", Grant::whenChosen, false},
    {"Applications", "/Applications", Grant::always, false},
    {"External drives", "/Volumes", Grant::never, true},
}};

// `notIncluded` is tested before the grant, so such a row never reads as allowed or pending. With
// nothing chosen the four rows read "Not allowed yet", "Not allowed yet", "Allowed" and "Not
// included"; choosing folders changes only the first two.
AccessFolderModel folderRow(const FolderText& row, bool chosen) {
    AccessFolderModel folder{.name = QString::fromUtf8(row.name), .path = QString::fromUtf8(row.path)};
    const bool granted = row.grant == Grant::always || (row.grant == Grant::whenChosen && chosen);
    if (row.notIncluded) {
        folder.status = u"Not included"_s;
        folder.icon = u"remove"_s;
        folder.tone = Tone::secondary;
    } else if (granted) {
        folder.status = u"Allowed"_s;
        folder.icon = u"check_circle"_s;
        folder.tone = Tone::ok;
    } else {
        folder.status = u"Not allowed yet"_s;
        folder.icon = u"radio_button_unchecked"_s;
        folder.tone = Tone::secondary;
    }
    return folder;
}

// The sentence under the access page's buttons: what is still missing.
QString footNote(bool continueDisabled, bool needsFullDiskAccess) {
    // The missing folder choice goes first because it alone blocks Continue; missing Full Disk
    // Access only narrows the scan.
    if (continueDisabled)
        return u"Choose folders to continue. With limited access, protected locations are skipped."_s;
    if (needsFullDiskAccess) return u"Protected locations will be skipped until Full Disk Access is on."_s;
    return u"All set. Morvane can scan every folder you chose."_s;
}

}  // namespace onboarding_view_model

OnboardingViewModel::OnboardingViewModel(const AppState& state) {
    using namespace onboarding_view_model;

    isWelcome = state.route == Route::welcome;
    isSetup = state.route == Route::setup;
    isAccess = state.route == Route::access;

    if (state.rerun) {
        stepLabel = u"SETUP QUESTIONS"_s;
        showsSkip = false;
        backLabel = u"Cancel"_s;
        nextLabel = u"Save"_s;
    } else {
        stepLabel = u"STEP 1 OF 2 · OPTIONAL"_s;
        showsSkip = true;
        backLabel = u"Back"_s;
        nextLabel = u"Continue"_s;
    }

    // The form is a local built only for its parts, so the lists can be moved out of it instead of
    // copied.
    SetupFormModel form(SetupAnswers{.goals = state.goals, .level = state.level, .remind = state.remind});
    goals = std::move(form.goals);
    levels = std::move(form.levels);
    reminds = std::move(form.reminds);
    setupNote = std::move(form.setupNote);

    for (const FolderText& row : folderTexts) folders.push_back(folderRow(row, state.chosen));

    // Access that is on wins over a waiting flag still set in the state: `fdaWaiting` is then
    // forced to false. While access is off, "Waiting" and "Off" differ only in text and flag and
    // share icon and tone.
    if (state.fda) {
        fdaStatus = u"On"_s;
        fdaWaiting = false;
        fdaIcon = u"check"_s;
        fdaTone = Tone::ok;
    } else {
        fdaStatus = state.fdaWaiting ? u"Waiting"_s : u"Off"_s;
        fdaWaiting = state.fdaWaiting;
        fdaIcon = u"close"_s;
        fdaTone = Tone::secondary;
    }
    needsFullDiskAccess = !state.fda;
    showsLimited = !(state.chosen && state.fda);
    continueDisabled = !state.chosen;
    // The namespace must be spelled out: inside this class a bare `footNote` names the QString
    // member, not the function.
    footNote = onboarding_view_model::footNote(continueDisabled, needsFullDiskAccess);
}

AccessStepContent OnboardingViewModel::accessContent() const {
    using namespace Qt::Literals::StringLiterals;

    AccessStepContent content;
    content.startupDisk = false;
    content.liveScope = false;
    content.folders = folders;
    content.fdaStatus = fdaStatus;
    // Icon, tone, waiting and the limited offer are derived again from `needsFullDiskAccess` and
    // `continueDisabled`, so they follow those two public members, while `fdaStatus` is copied as
    // it stands.
    content.fdaWaiting = needsFullDiskAccess && fdaWaiting;
    content.fdaIcon = needsFullDiskAccess ? u"close"_s : u"check"_s;
    content.fdaTone = needsFullDiskAccess ? Tone::secondary : Tone::ok;
    content.needsFullDiskAccess = needsFullDiskAccess;
    content.showsLimited = continueDisabled || needsFullDiskAccess;
    content.continueDisabled = continueDisabled;
    content.footNote = onboarding_view_model::footNote(continueDisabled, needsFullDiskAccess);
    return content;
}

}  // namespace mvcore::preset

std::size_t std::hash<mvcore::preset::OnboardingViewModel>::operator()(
    const mvcore::preset::OnboardingViewModel& model) const noexcept {
    using namespace mvcore;
    std::size_t seed =
        qHashMulti(0, model.isWelcome, model.isSetup, model.isAccess, model.stepLabel, model.showsSkip,
                   model.backLabel, model.nextLabel, model.setupNote, model.fdaStatus, model.fdaWaiting,
                   model.fdaIcon, static_cast<int>(model.fdaTone), model.needsFullDiskAccess,
                   model.showsLimited, model.continueDisabled, model.footNote);
    // Each element is folded into the running seed, so the order of a list counts, as it does in
    // the equality.
    for (const auto& goal : model.goals) seed = qHashMulti(seed, std::hash<GoalModel>{}(goal));
    for (const auto& card : model.levels) seed = qHashMulti(seed, std::hash<LevelCardModel>{}(card));
    for (const auto& option : model.reminds)
        seed = qHashMulti(seed, std::hash<OptionModel<ReminderFrequency>>{}(option));
    for (const auto& folder : model.folders) seed = qHashMulti(seed, std::hash<AccessFolderModel>{}(folder));
    return seed;
}
