#include "MVCore/preset/ScreenLaunchOptions.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <charconv>
#include <system_error>

namespace mvcore::preset {

namespace {

// An optional sign and one or more ASCII digits, nothing else, within the
// signed 64-bit range. No trimming and no locale: " 1100" and "1 100" are
// not numbers here.
std::optional<std::int64_t> launchOptionInteger(const QString& text) {
    // Latin-1 keeps one byte per character, so a non-ASCII digit never
    // turns into an ASCII one.
    const QByteArray bytes = text.toLatin1();
    const char* first = bytes.constData();
    const char* const last = first + bytes.size();
    const char* digits = first;
    if (digits != last && (*digits == '+' || *digits == '-')) ++digits;
    if (digits == last || *digits < '0' || *digits > '9') return std::nullopt;
    if (*first == '+') first = digits;  // from_chars reads a leading "-" itself, but no "+"
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    if (error != std::errc{} || end != last) return std::nullopt;
    return value;
}

std::optional<std::int64_t> allowedWindowWidth(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    const std::optional<std::int64_t> width = launchOptionInteger(*value);
    if (!width) return std::nullopt;
    const auto& allowed = ScreenLaunchOptions::windowWidths;
    if (std::find(allowed.begin(), allowed.end(), *width) == allowed.end()) return std::nullopt;
    return width;
}

}  // namespace

std::optional<ScreenLaunchOptions::WindowSize> ScreenLaunchOptions::windowSize() const {
    if (!windowWidth) return std::nullopt;
    return WindowSize{.width = *windowWidth, .height = screenWindowHeight(*windowWidth)};
}

ScreenLaunchOptions ScreenLaunchOptions::parse(const QStringList& arguments) {
    ScreenLaunchOptions options;
    qsizetype index = 0;
    while (index < arguments.size()) {
        const QString& argument = arguments[index];
        const std::optional<QString> value =
            index + 1 < arguments.size() ? std::optional<QString>(arguments[index + 1]) : std::nullopt;
        if (argument == u"-preset") {
            options.preset = value ? fromRawValue<ScreenPreset>(*value) : std::nullopt;
            index += 2;
        } else if (argument == u"-theme") {
            options.theme = value ? fromRawValue<ScreenTheme>(*value) : std::nullopt;
            index += 2;
        } else if (argument == u"-window") {
            options.windowWidth = allowedWindowWidth(value);
            index += 2;
        } else {
            index += 1;
        }
    }
    return options;
}

}  // namespace mvcore::preset
