// What the usage-data page of onboarding and the privacy card of the
// settings window show. The screens draw these values and forward presses to
// the onboarding flow or the consent model; every text, enabled state and
// status line is decided here, from the consent model's state and the
// consent texts. The values are snapshots, recomputed on every call.
#pragma once

#include <QString>

#include <optional>

#include "MVCore/consent/ConsentCopy.h"
#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/foundation/Date.h"

namespace mvcore {

struct AnalyticsStepContent {
    QString eyebrow;
    QString title;
    QString text;
    QString network;
    QString never;
    QString off;
    QString skipNote;
    QString allow;
    QString notNow;
    QString learnMore;
    std::optional<QString> error;
    bool showsRetry = false;
    QString retryLabel;
    bool saving = false;

    bool operator==(const AnalyticsStepContent&) const = default;
};

// The onboarding flow builds one with the consent model's current phase each
// time the page renders.
struct LiveAnalyticsStepViewModel {
    ConsentCopy copy;
    UsageDataConsentModel::Phase phase = UsageDataConsentModel::Idle{};

    AnalyticsStepContent content() const;
};

struct PrivacyCardContent {
    QString title;
    QString toggleLabel;
    QString stateText;
    QString lastChoice;
    QString withdrawLabel;
    bool withdrawEnabled = false;
    QString resetLabel;
    QString resetHelp;
    bool resetEnabled = false;
    std::optional<QString> resetNotice;
    bool isOn = false;
    std::optional<QString> status;
    bool isError = false;
    QString retryLabel;
    bool showsRetry = false;
    bool saving = false;

    bool operator==(const PrivacyCardContent&) const = default;
};

// Qt has no observation tracking: the settings window builds a new one from
// the model each time the model's `changed()` fires.
struct LivePrivacyViewModel {
    ConsentCopy copy;
    bool isOn = false;
    bool hasDecided = false;
    std::optional<Date> lastChoice{};
    UsageDataConsentModel::Phase phase = UsageDataConsentModel::Idle{};
    bool installIDWasReset = false;

    // The model's current members.
    static LivePrivacyViewModel from(ConsentCopy copy, const UsageDataConsentModel& model);

    PrivacyCardContent content() const;
};

}  // namespace mvcore
