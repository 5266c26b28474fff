/*
 * Maps a language to its date pattern in one switch, where French falls through to share the
 * Spanish pattern.
 */
#include "MVCore/foundation/MediumDate.h"

namespace mvcore {

QString mediumDatePattern(QLocale::Language language) {
    switch (language) {
        case QLocale::German: return QStringLiteral("dd.MM.yyyy");
        case QLocale::French:
        case QLocale::Spanish: return QStringLiteral("d MMM yyyy");
        default: return QStringLiteral("MMM d, yyyy");
    }
}

}  // namespace mvcore
