/*
 * Turns stored preferences and location verdicts into values and display texts. One verdict
 * decides both whether a saved location needs the user and which text describes it, and a failure
 * that carries a checked location appends that location's named text to its own. Stored setup
 * answers are matched by exact text, with a default for an unrecognised level or reminder.
 */
#include "MVCore/preferences/PreferencesValues.h"

#include <string>

namespace mvcore {

LiveOnboardingGate resolveOnboardingGate(const PreferencesPhase& phase,
                                         const std::optional<mvengine::PreferencesSnapshot>& snapshot) {
    // A loaded snapshot decides before the phase is looked at, so a later failure with a snapshot
    // still held does not move a user in the first-run flow to the shell.
    if (snapshot) {
        return snapshot->preferences.onboardingCompleted ? LiveOnboardingGate::shell : LiveOnboardingGate::welcome;
    }
    return std::holds_alternative<PreferencesFailed>(phase) ? LiveOnboardingGate::shell : LiveOnboardingGate::loading;
}

QString LiveLocationCheck::id() const {
    // The kind is part of the key because one path can be saved as both a root and an exclusion:
    // "root:/data" and "exclusion:/data" stay distinct.
    return rawValue(kind) + QLatin1Char(':') + QString::fromStdString(location.path);
}

bool LiveLocationCheck::needsReview() const {
    return validity != mvengine::LocationValidity::UnchangedCandidate;
}

QString LiveLocationCheck::message() const {
    switch (validity) {
    case mvengine::LocationValidity::UnchangedCandidate:
        return QStringLiteral("Identity checked; access is verified again when scanning.");
    case mvengine::LocationValidity::RevalidationRequired:
        return QStringLiteral("Identity cannot be proven. Choose this location again.");
    case mvengine::LocationValidity::Unavailable:
        return QStringLiteral("Unavailable. Restore access or review this saved location.");
    case mvengine::LocationValidity::Replaced:
        return QStringLiteral("This location changed. Choose it again before scanning.");
    case mvengine::LocationValidity::Unreadable:
        return QStringLiteral("This folder can't be read. Restore access to it or forget it.");
    }
    return {};
}

QString LiveLocationCheck::namedMessage() const {
    const QString what = kind == Kind::root ? QStringLiteral("Scan folder ") : QStringLiteral("Exclusion ");
    return what + QString::fromStdString(location.path) + QStringLiteral(": ") + message();
}

QString message(const PreferencesFailed& failed) {
    const QString text = message(failed.failure);
    return failed.location ? text + QLatin1Char(' ') + failed.location->namedMessage() : text;
}

SetupAnswers setupAnswers(const mvengine::Preferences& preferences) {
    SetupAnswers answers;
    for (const std::string& stored : preferences.setupGoals) {
        if (const std::optional<SetupGoal> goal = fromRawValue<SetupGoal>(QString::fromStdString(stored))) {
            answers.goals.insert(*goal);
        }
    }
    // The comparison is case-sensitive, so "Safe" falls through to balanced.
    if (preferences.cleanupLevel == "safe") {
        answers.level = CleanupLevel::safe;
    } else if (preferences.cleanupLevel == "all") {
        answers.level = CleanupLevel::all;
    } else {
        answers.level = CleanupLevel::balanced;
    }
    if (preferences.reminder == "weekly") {
        answers.remind = ReminderFrequency::weekly;
    } else if (preferences.reminder == "never") {
        answers.remind = ReminderFrequency::never;
    } else {
        answers.remind = ReminderFrequency::monthly;
    }
    return answers;
}

const std::vector<int>& SettingsSnapshot::staleDayOptions() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<int> options{3, 7, 14, 30};
    return options;
}

}  // namespace mvcore
