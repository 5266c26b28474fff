/*
 * Turns the phase of the consent model into the finished contents of two screens. The helpers at
 * the top map a phase to its message and are shared, so a failed save reads the same on the
 * onboarding page and on the privacy card. The onboarding page depends on the phase alone, while
 * the card also needs the members that from() takes out of the model. Both content() methods only
 * read their own values and can be called repeatedly.
 */
#include "MVCore/consent/UsageDataScreenModels.h"

#include <utility>
#include <variant>

namespace mvcore {

namespace {

using Phase = UsageDataConsentModel::Phase;

// The message of a failed save: what failed, then what it means for the
// switch the user wanted.
std::optional<QString> failedSaveMessage(const ConsentCopy& copy, const Phase& phase) {
    // Any phase other than Failed gives no message, and callers rely on that to mean there is no
    // error. A failure while switching on yields the pvErrT text, a full stop and a space, then
    // the pvErrOn text.
    const auto* failed = std::get_if<UsageDataConsentModel::Failed>(&phase);
    if (failed == nullptr) return std::nullopt;
    return copy.text(ConsentKey::pvErrT) + QStringLiteral(". ") +
           copy.text(failed->wantedOn ? ConsentKey::pvErrOn : ConsentKey::pvErrOff);
}

bool isSaving(const Phase& phase) {
    return std::holds_alternative<UsageDataConsentModel::Saving>(phase);
}

std::optional<QString> privacyStatus(const ConsentCopy& copy, const Phase& phase) {
    if (isSaving(phase)) return copy.text(ConsentKey::pvSaving);
    if (std::holds_alternative<UsageDataConsentModel::SavedOn>(phase)) return copy.text(ConsentKey::pvSavedOn);
    if (std::holds_alternative<UsageDataConsentModel::SavedOff>(phase)) return copy.text(ConsentKey::pvSavedOff);
    // Only a failure has a message left to give here, so a phase such as Idle ends up with no
    // status line.
    return failedSaveMessage(copy, phase);
}

}  // namespace

AnalyticsStepContent LiveAnalyticsStepViewModel::content() const {
    std::optional<QString> error = failedSaveMessage(copy, phase);
    // The retry button follows the message, so the page never shows one without the other.
    const bool showsRetry = error.has_value();
    return {
        .eyebrow = copy.text(ConsentKey::anStep),
        .title = copy.text(ConsentKey::anTitle),
        .text = copy.text(ConsentKey::anText),
        .network = copy.text(ConsentKey::wsNet),
        .never = copy.text(ConsentKey::anNever),
        .off = copy.text(ConsentKey::anOff),
        .skipNote = copy.text(ConsentKey::wsSkip),
        .allow = copy.text(ConsentKey::anAllowU),
        .notNow = copy.text(ConsentKey::anNotNow),
        .learnMore = copy.text(ConsentKey::anLearn),
        .error = std::move(error),
        .showsRetry = showsRetry,
        .retryLabel = copy.text(ConsentKey::setRetry),
        .saving = isSaving(phase),
    };
}

// Takes the state out of the model once; a later change of the model does not reach the returned
// value, which has to be built again.
LivePrivacyViewModel LivePrivacyViewModel::from(ConsentCopy copy, const UsageDataConsentModel& model) {
    return {
        .copy = std::move(copy),
        .isOn = model.isOn(),
        .hasDecided = model.hasDecided(),
        .lastChoice = model.lastChoice(),
        .phase = model.phase(),
        .installIDWasReset = model.installIDWasReset(),
    };
}

PrivacyCardContent LivePrivacyViewModel::content() const {
    const bool saving = isSaving(phase);
    const bool failed = std::holds_alternative<UsageDataConsentModel::Failed>(phase);
    // Being on wins over hasDecided. With isOn false and hasDecided true the text is pvOff; with
    // both false it stays pvUnset.
    ConsentKey state = ConsentKey::pvUnset;
    if (isOn) {
        state = ConsentKey::pvOn;
    } else if (hasDecided) {
        state = ConsentKey::pvOff;
    }
    std::optional<QString> resetNotice;
    // The notice needs consent to be on as well: after a reset followed by switching off, the card
    // shows no notice.
    if (isOn && installIDWasReset) resetNotice = copy.text(ConsentKey::pvResetIdDone);
    return {
        .title = copy.text(ConsentKey::pvTitle),
        .toggleLabel = copy.text(ConsentKey::pvToggleU),
        .stateText = copy.text(state),
        .lastChoice = copy.lastChoice(lastChoice),
        .withdrawLabel = copy.text(ConsentKey::pvWithdraw),
        .withdrawEnabled = isOn && !saving,
        .resetLabel = copy.text(ConsentKey::pvResetId),
        .resetHelp = copy.text(ConsentKey::pvResetIdHelp),
        .resetEnabled = isOn && !saving,
        .resetNotice = std::move(resetNotice),
        .isOn = isOn,
        .status = privacyStatus(copy, phase),
        .isError = failed,
        .retryLabel = copy.text(ConsentKey::setRetry),
        .showsRetry = failed,
        .saving = saving,
    };
}

}  // namespace mvcore
