// The consent texts of one language, and the last-choice line with its date.
// Every screen of the application builds its copy in English.
#pragma once

#include <QString>
#include <QTimeZone>

#include <optional>

#include "MVCore/consent/ConsentStrings.h"
#include "MVCore/foundation/Date.h"

namespace mvcore {

struct ConsentCopy {
    ConsentLanguage language = ConsentLanguage::en;
    // Where the last choice's day is counted: the user's own zone unless the
    // caller passes another.
    QTimeZone timeZone = QTimeZone::systemTimeZone();

    QString text(ConsentKey key) const;
    // "No choice made yet" without a date; otherwise the last-choice text
    // with the day in the language's medium form, "Last choice: Jan 5, 2025".
    // Month names come from the language itself, never from the process
    // locale.
    QString lastChoice(const std::optional<Date>& date) const;
};

}  // namespace mvcore
