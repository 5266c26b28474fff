// When a history entry ran, as the history shows it: "Today at 9:05 AM",
// "Yesterday at 8:15 PM", or the medium date with the short time. Days are
// compared in the formatter's own time zone, never the process's.
#pragma once

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>

#include "MVCore/foundation/Date.h"

namespace mvcore {

class HistoryDateFormatter {
public:
    HistoryDateFormatter(QLocale locale, QTimeZone timeZone);
    // The system's locale and time zone, as the application shows dates.
    static HistoryDateFormatter system();

    const QLocale& locale() const { return locale_; }
    const QTimeZone& timeZone() const { return timeZone_; }

    // The label of `epochSeconds` (seconds since the Unix epoch) seen at `now`.
    QString label(std::uint64_t epochSeconds, Date now) const;

private:
    QLocale locale_;
    QTimeZone timeZone_;
};

}  // namespace mvcore
