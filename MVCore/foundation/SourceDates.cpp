/*
 * Turns a date text into a UTC time point by trying a few fixed forms in turn. The words for the
 * current and previous day are first swapped for fixed dates, then the text is read as day, month
 * name and year, with or without a time, and last as eight digits. Each attempt walks the text
 * with its own cursor, must reach the end of it, and passes the numbers through one calendar
 * check; text that fits no form gives no value.
 */
#include "MVCore/foundation/SourceDates.h"

#include <QStringView>

#include <array>

namespace mvcore::DemoSourceDate {

namespace {

using namespace std::chrono;

const QString todayWord = QStringLiteral("Today");
// Must stay in the "d MMM yyyy" form, because parse puts it in place of the word and then reads
// the result like any other text.
const QString todayText = QStringLiteral("26 Sep 2026");
const QString yesterdayText = QStringLiteral("25 Sep 2026");

constexpr std::array<QStringView, 12> monthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                    u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// Reads a text field by field; every read consumes exactly what it accepts.
class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}

    bool atEnd() const { return position_ == text_.size(); }

    // Between `minimum` and `maximum` ASCII digits as a number.
    std::optional<int> digits(int minimum, int maximum) {
        int value = 0;
        int count = 0;
        // Stops at `maximum` even if more digits follow: "123" read with 1 to 2 digits gives 12
        // and leaves the "3" for the next read to reject. The callers ask for at most four digits,
        // so `value` cannot overflow. After too few digits the cursor has still moved, so callers
        // give up on this reader.
        while (count < maximum && position_ < text_.size()) {
            const char16_t c = text_[position_].unicode();
            if (c < u'0' || c > u'9') break;
            value = value * 10 + (c - u'0');
            ++count;
            ++position_;
        }
        if (count < minimum) return std::nullopt;
        return value;
    }

    bool literal(QStringView expected) {
        if (!text_.sliced(position_).startsWith(expected)) return false;
        position_ += expected.size();
        return true;
    }

    // Jan to Dec, as 1 to 12; English whatever the locale.
    std::optional<unsigned> monthName() {
        for (std::size_t i = 0; i < monthNames.size(); ++i) {
            if (text_.sliced(position_).startsWith(monthNames[i], Qt::CaseInsensitive)) {
                position_ += monthNames[i].size();
                return static_cast<unsigned>(i + 1);
            }
        }
        return std::nullopt;
    }

private:
    QStringView text_;
    qsizetype position_ = 0;
};

std::optional<Date> dateAt(int y, unsigned m, int d, int hour = 0, int minute = 0) {
    const year_month_day ymd{year{y}, month{m}, day{static_cast<unsigned>(d)}};
    // Rejects days the calendar lacks, such as day 0 or 31 Feb, which plain digit reads let
    // through.
    if (!ymd.ok() || hour > 23 || minute > 59) return std::nullopt;
    return Date{sys_days{ymd} + hours{hour} + minutes{minute}};
}

// "d MMM yyyy", optionally followed by " at HH:mm".
std::optional<Date> dayMonthYear(QStringView text, bool withTime) {
    Reader reader(text);
    const auto d = reader.digits(1, 2);
    if (!d || !reader.literal(u" ")) return std::nullopt;
    const auto m = reader.monthName();
    if (!m || !reader.literal(u" ")) return std::nullopt;
    const auto y = reader.digits(4, 4);
    if (!y) return std::nullopt;
    if (!withTime) {
        if (!reader.atEnd()) return std::nullopt;
        return dateAt(*y, *m, *d);
    }
    if (!reader.literal(u" at ")) return std::nullopt;
    const auto hour = reader.digits(2, 2);
    if (!hour || !reader.literal(u":")) return std::nullopt;
    const auto minute = reader.digits(2, 2);
    if (!minute || !reader.atEnd()) return std::nullopt;
    return dateAt(*y, *m, *d, *hour, *minute);
}

// "yyyyMMdd".
std::optional<Date> compact(QStringView text) {
    Reader reader(text);
    const auto y = reader.digits(4, 4);
    // Each read runs only if the one before succeeded, so a set `d` means `y` and `m` are set too.
    const auto m = y ? reader.digits(2, 2) : std::nullopt;
    const auto d = m ? reader.digits(2, 2) : std::nullopt;
    if (!d || !reader.atEnd() || *m < 1) return std::nullopt;
    return dateAt(*y, static_cast<unsigned>(*m), *d);
}

}  // namespace

std::optional<Date> parse(const QString& text) {
    QString resolved = text;
    // "Today at 18:40" becomes "26 Sep 2026 at 18:40", so a time after the word is kept.
    if (resolved.startsWith(todayWord)) resolved.replace(todayWord, todayText);
    // Only the bare word: "Yesterday at 09:05" is not a date.
    if (resolved == QStringLiteral("Yesterday")) resolved = yesterdayText;

    if (auto date = dayMonthYear(resolved, true)) return date;
    if (auto date = dayMonthYear(resolved, false)) return date;
    return compact(resolved);
}

}  // namespace mvcore::DemoSourceDate
