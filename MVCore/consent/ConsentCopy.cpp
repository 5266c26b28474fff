#include "MVCore/consent/ConsentCopy.h"

#include <QDateTime>
#include <QLocale>

#include <chrono>

namespace mvcore {

namespace {

// The medium date form of each language, written out: the platform's own
// medium form differs between Qt versions and would follow the process
// locale's data.
QString mediumDatePattern(ConsentLanguage language) {
    switch (language) {
        case ConsentLanguage::en: return QStringLiteral("MMM d, yyyy");
        case ConsentLanguage::de: return QStringLiteral("dd.MM.yyyy");
        case ConsentLanguage::fr: return QStringLiteral("d MMM yyyy");
        case ConsentLanguage::es: return QStringLiteral("d MMM yyyy");
    }
    return QStringLiteral("yyyy-MM-dd");
}

}  // namespace

QString ConsentCopy::text(ConsentKey key) const {
    return ConsentStringTable::text(language, key);
}

QString ConsentCopy::lastChoice(const std::optional<Date>& date) const {
    if (!date) return text(ConsentKey::pvLastNone);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(milliseconds, timeZone);
    const QString day = QLocale(code(language)).toString(moment, mediumDatePattern(language));
    return text(ConsentKey::pvLast).replace(QStringLiteral("{date}"), day);
}

}  // namespace mvcore
