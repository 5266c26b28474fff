/*
 * Both the entry's moment and the present are turned into calendar days of one time zone, and
 * those days are compared to pick the wording. The words around the date are fixed English, while
 * the time and the date pattern follow the locale.
 */
#include "MVCore/operations/HistoryDateFormatter.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <utility>

#include "MVCore/foundation/MediumDate.h"

namespace mvcore {

namespace {

// The last second of the year 9998 in UTC: a year of four digits in every
// time zone. Later moments read as that one.
constexpr std::uint64_t latestLabelledSecond = 253'370'764'799;

}  // namespace

HistoryDateFormatter::HistoryDateFormatter(QLocale locale, QTimeZone timeZone)
    : locale_(std::move(locale)), timeZone_(std::move(timeZone)) {}

HistoryDateFormatter HistoryDateFormatter::system() {
    return HistoryDateFormatter(QLocale::system(), QTimeZone::systemTimeZone());
}

QString HistoryDateFormatter::label(std::uint64_t epochSeconds, Date now) const {
    // Clamping before the cast keeps a huge unsigned value from turning into a negative moment.
    const auto seconds = static_cast<qint64>(std::min(epochSeconds, latestLabelledSecond));
    const QDateTime date = QDateTime::fromSecsSinceEpoch(seconds, timeZone_);
    const qint64 nowMilliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMilliseconds, timeZone_).date();
    const QString time = locale_.toString(date.time(), QLocale::ShortFormat);
    // Days decide, not elapsed hours: an entry from 23:59 reads as yesterday two minutes later. A
    // day after today gets the full date.
    if (date.date() == today) return QStringLiteral("Today at ") + time;
    if (date.date() == today.addDays(-1)) return QStringLiteral("Yesterday at ") + time;
    return locale_.toString(date.date(), mediumDatePattern(locale_.language())) + QStringLiteral(" at ") +
           time;
}

}  // namespace mvcore
