#include "MVCore/foundation/MVFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace mvcore::MVFormat {

namespace {

constexpr int printedDecimals = 60;

// The fixed-point text of x with 60 decimals. std::to_chars never reads the
// locale, so the point is always "."; at this precision the text is the exact
// binary value for every magnitude of 2^-8 or more.
std::string printFixed(double x) {
    if (std::isnan(x)) return "nan";  // also for a negative not-a-number
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buffer[400];  // sign, 309 integer digits, point and 60 decimals fit
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, printedDecimals);
    return std::string(buffer, result.ptr);
}

// Adds one to the last digit of `digits`, carrying through nines; a carry
// out of the first digit puts a "1" in front, behind a leading "-".
void carryOne(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it == '-') break;
        if (*it == '9') {
            *it = '0';
            continue;
        }
        ++*it;
        return;
    }
    digits.insert(digits.front() == '-' ? 1 : 0, 1, '1');
}

std::string wholeNumberText(double x) {
    return std::to_string(static_cast<std::int64_t>(x));
}

}  // namespace

QString toFixed(double x, int decimals) {
    const auto d = static_cast<std::size_t>(std::clamp(decimals, 0, printedDecimals));
    const std::string printed = printFixed(x);
    const auto point = printed.find('.');
    if (point == std::string::npos) return QString::fromLatin1(printed);

    const std::string_view fraction = std::string_view(printed).substr(point + 1);
    std::string kept = printed.substr(0, point);
    kept.append(fraction.substr(0, d));
    // Only the first dropped digit decides: on the exact expansion that is
    // rounding half away from zero.
    if (d < fraction.size() && fraction[d] >= '5') carryOne(kept);

    if (d == 0) return QString::fromLatin1(kept);
    std::string text = kept.substr(0, kept.size() - d);
    text.push_back('.');
    text.append(kept, kept.size() - d, d);
    return QString::fromLatin1(text);
}

double jsRound(double x) {
    const double floored = std::floor(x);
    return x - floored >= 0.5 ? floored + 1 : floored;
}

QString number(std::int64_t n) {
    // The magnitude in unsigned arithmetic, so the most negative value has one.
    const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    const std::string digits = std::to_string(magnitude);
    std::string text = n < 0 ? "-" : "";
    const std::size_t lead = (digits.size() - 1) % 3 + 1;
    text.append(digits, 0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) {
        text.push_back(',');
        text.append(digits, i, 3);
    }
    return QString::fromLatin1(text);
}

QString size(std::optional<ByteSize> size) {
    if (!size) return QStringLiteral("-");
    // The unit and the decimals are chosen on the unrounded value, so a value
    // just below a threshold reads as the rounded-up number in the smaller
    // unit ("1000 KB", "10.0 MB").
    const double megabytes = static_cast<double>(size->bytes) / 1'000'000.0;
    if (megabytes == 0) return QStringLiteral("Zero KB");
    if (megabytes >= 1000) {
        const double gigabytes = megabytes / 1000;
        const int decimals = gigabytes < 10 ? 2 : gigabytes < 100 ? 1 : 0;
        return toFixed(gigabytes, decimals) + QStringLiteral(" GB");
    }
    if (megabytes >= 1) {
        if (megabytes < 10) return toFixed(megabytes, 1) + QStringLiteral(" MB");
        return QString::fromLatin1(wholeNumberText(jsRound(megabytes))) + QStringLiteral(" MB");
    }
    // A non-empty item never reads "0 KB".
    const double kilobytes = std::max(jsRound(megabytes * 1000), 1.0);
    return QString::fromLatin1(wholeNumberText(kilobytes)) + QStringLiteral(" KB");
}

}  // namespace mvcore::MVFormat
