/*
 * Looks up consent texts by language and fills the date into the last-choice line.
 */
#include "MVCore/consent/ConsentCopy.h"

#include <QDateTime>
#include <QLocale>

#include <chrono>

#include "MVCore/foundation/MediumDate.h"

namespace mvcore {

QString ConsentCopy::text(ConsentKey key) const {
    return ConsentStringTable::text(language, key);
}

QString ConsentCopy::lastChoice(const std::optional<Date>& date) const {
    if (!date) return text(ConsentKey::pvLastNone);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    // The zone decides the day: 23:30 UTC on January 5 is already January 6 at UTC+1.
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(milliseconds, timeZone);
    const QLocale locale(code(language));
    const QString day = locale.toString(moment, mediumDatePattern(locale.language()));
    // The text carries a {date} placeholder, so each language can place the day itself.
    return text(ConsentKey::pvLast).replace(QStringLiteral("{date}"), day);
}

}  // namespace mvcore
