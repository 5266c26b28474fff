// The medium date form of each language the application speaks, written out:
// the platform's own medium form differs between Qt versions (Qt 6.4 has
// none) and would follow the process locale's data.
#pragma once

#include <QLocale>
#include <QString>

namespace mvcore {

// A `QLocale` date pattern: "MMM d, yyyy" in English and in every language
// without a form of its own.
QString mediumDatePattern(QLocale::Language language);

}  // namespace mvcore
