/*
 * Checks that demo date texts parse to UTC dates or to nothing, and that error codes are named by
 * their case for the engine's errors and as "other" for the rest.
 */
#include <gtest/gtest.h>

#include <system_error>

#include "MVCore/foundation/DebugDiagnostics.h"
#include "MVCore/foundation/SourceDates.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace std::chrono;

// Adds hours and minutes to a whole UTC day. The fields aren't checked, so pass a real date.
Date utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
    return Date{sys_days{year{y} / month{m} / day{d}} + hours{hour} + minutes{minute}};
}

TEST(DemoSourceDateTest, ReadsTheDateTextsOfThePresentationRecords) {
    struct Case {
        const char* text;
        std::optional<Date> date;
    };
    // "Today" is the fixed day 26 September 2026, so the results don't depend on when the test
    // runs. The refused texts cover impossible dates (month 13 in 20261321), hour 24, a one-digit
    // hour, a trailing space and a three-digit day.
    const Case cases[] = {
        {"Today", utc(2026, 9, 26)},
        {"Today at 09:05", utc(2026, 9, 26, 9, 5)},
        {"Today at 14:36", utc(2026, 9, 26, 14, 36)},
        {"Yesterday", utc(2026, 9, 25)},
        {"Yesterday at 09:05", std::nullopt},  // only the bare word is replaced
        {"Not Today", std::nullopt},
        {"2 Apr 2024", utc(2024, 4, 2)},
        {"02 Apr 2024", utc(2024, 4, 2)},
        {"21 Sep 2026 at 18:40", utc(2026, 9, 21, 18, 40)},
        {"20260921", utc(2026, 9, 21)},
        {"29 Feb 2024", utc(2024, 2, 29)},
        {"2 Okt 2024", std::nullopt},  // English months whatever the locale
        {"", std::nullopt},
        {"0", std::nullopt},
        {"29 Feb 2023", std::nullopt},
        {"20261321", std::nullopt},
        {"21 Sep 2026 at 24:00", std::nullopt},
        {"21 Sep 2026 at 9:05", std::nullopt},
        {"21 Sep 2026 ", std::nullopt},
        {"123 Sep 2026", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DemoSourceDate::parse(QString::fromUtf8(c.text)), c.date) << c.text;
}

TEST(DebugDiagnosticsTest, NamesEngineErrorsByCaseAndEverythingElseOther) {
    EXPECT_EQ(DebugDiagnostics::reason(mvengine::EngineError::Busy), QStringLiteral("Busy"));
    EXPECT_EQ(DebugDiagnostics::reason(mvengine::EngineError::StaleScan), QStringLiteral("StaleScan"));
    EXPECT_EQ(DebugDiagnostics::reason(mvengine::SavedScanError::SessionRejected),
              QStringLiteral("SessionRejected"));
    // An errc value belongs to the standard generic category, not to the engine, so it gets only
    // the fixed word.
    EXPECT_EQ(DebugDiagnostics::reason(std::make_error_code(std::errc::no_such_file_or_directory)),
              QStringLiteral("other"));
}

}  // namespace
}  // namespace mvcore
