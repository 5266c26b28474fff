/*
 * Turns colour texts into numeric records and back, computes luminance, contrast and compositing
 * on them, and finds a token's colour for a theme. Parsing strips the spaces first, then picks the
 * hex or the "rgba(" reader by the text's opening. Tokens have two separate routes: spec() parses
 * the compiled-in text, while resolved() asks the module palette, which its first use loads, and
 * never falls back to spec().
 */
#include "MVDesignSystem/tokens/MVTheme.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "MVDesignSystem/tokens/MVPalette.h"
#include "MVDesignSystem/tokens/MVRawValue.h"

namespace mvdesign {

namespace {

// from_chars does not skip leading spaces, so without this step " 102" in "rgba(10, 102, 216, 1)"
// would not count as a number.
std::string withoutSpaces(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char character : text) {
        if (character != ' ') result.push_back(character);
    }
    return result;
}

// The caller passes six digits, so the value fits in 24 bits with red on top: "0A66D8" gives 10,
// 102, 216. Comparing the end pointer refuses digits followed by other text, such as "12345G".
std::optional<MVRGBA> fromHex(std::string_view digits) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return MVRGBA{.red = double((value >> 16) & 0xFF),
                  .green = double((value >> 8) & 0xFF),
                  .blue = double(value & 0xFF),
                  .alpha = 1};
}

std::optional<double> number(std::string_view piece) {
    double value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

// Empty pieces are passed over as well, so only the count of parsed numbers decides: it must be
// exactly four.
std::optional<MVRGBA> fromRgbaArguments(std::string_view arguments) {
    std::vector<double> numbers;
    while (true) {
        const std::size_t comma = arguments.find(',');
        const std::string_view piece = arguments.substr(0, comma);
        if (!piece.empty()) {
            // A piece that is not a number is skipped, not fatal.
            if (const auto value = number(piece)) numbers.push_back(*value);
        }
        // Has to come before the next line: with no comma left, npos + 1 wraps to 0, nothing would
        // be removed and the loop would never end.
        if (comma == std::string_view::npos) break;
        arguments.remove_prefix(comma + 1);
    }
    if (numbers.size() != 4) return std::nullopt;
    return MVRGBA{.red = numbers[0], .green = numbers[1], .blue = numbers[2], .alpha = numbers[3]};
}

// Undoes the sRGB curve for one 0 to 255 component. Component 10 (0.0392) still takes the straight
// part near black, 11 (0.0431) the power.
double linear(double component) {
    const double c = component / 255;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::string_view rawValue(MVTheme theme) noexcept { return theme == MVTheme::dark ? "dark" : "light"; }

std::optional<MVTheme> themeFromRawValue(std::string_view rawValue) noexcept {
    // The parameter hides the function of the same name, hence the qualified call.
    return detail::caseWithRawValue(allThemes, [](MVTheme theme) { return mvdesign::rawValue(theme); }, rawValue);
}

std::optional<MVRGBA> MVRGBA::fromSpec(std::string_view spec) {
    const std::string text = withoutSpaces(spec);
    const std::string_view view = text;
    if (view.starts_with('#') && view.size() == 7) {
        if (auto value = fromHex(view.substr(1))) return value;
    }
    if (view.starts_with("rgba(") && view.ends_with(')')) {
        // Drops the five characters of "rgba(" and the closing bracket. Both tests passed, so the
        // text has at least six characters and the subtraction cannot wrap.
        return fromRgbaArguments(view.substr(5, view.size() - 6));
    }
    return std::nullopt;
}

std::string MVRGBA::description() const {
    // Written with to_chars, which ignores the locale: under a German
    // locale printf would write the alpha as "0,120", a fifth piece.
    std::string text = "rgba(";
    const auto append = [&text](double value, int decimals) {
        // Room for the largest double written out in full.
        char digits[400];
        const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
        text.append(digits, result.ptr);
    };
    // Rounding makes the text lossy: red 10.6 is written as 11, and fromSpec then reads 11 back.
    append(red, 0);
    text += ',';
    append(green, 0);
    text += ',';
    append(blue, 0);
    text += ',';
    append(alpha, 3);
    text += ')';
    return text;
}

double MVRGBA::relativeLuminance() const {
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// Taking the larger luminance on top makes the order of the arguments irrelevant. The 0.05 keeps
// the divisor above zero for black: white against black gives 1.05 / 0.05 = 21.
double MVRGBA::contrast(const MVRGBA& first, const MVRGBA& second) {
    const double a = first.relativeLuminance();
    const double b = second.relativeLuminance();
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Mixes the 0 to 255 values directly, without linearising them, and keeps fractions: red 255 at
// alpha 0.12 over red 0 gives 30.6.
MVRGBA MVRGBA::over(const MVRGBA& base) const {
    const auto mix = [this](double top, double bottom) { return top * alpha + bottom * (1 - alpha); };
    return MVRGBA{.red = mix(red, base.red), .green = mix(green, base.green), .blue = mix(blue, base.blue), .alpha = 1};
}

QColor MVRGBA::toQColor() const { return QColor::fromRgbF(float(red / 255), float(green / 255), float(blue / 255), float(alpha)); }

MVRGBA spec(MVColorToken token, MVTheme theme) {
    const std::string_view text = theme == MVTheme::dark ? darkSpec(token) : lightSpec(token);
    // The table is compiled in and every value of it parses (a test reads them all).
    return MVRGBA::fromSpec(text).value_or(MVRGBA{});
}

// Nothing comes back either when the palette did not load or when it holds no entry under the
// token's raw name.
std::optional<MVRGBA> resolved(MVColorToken token, MVTheme theme) {
    const MVNativePalette* palette = MVModulePalette::value();
    if (palette == nullptr) return std::nullopt;
    const MVPaletteColor* entry = palette->color(rawValue(token));
    if (entry == nullptr) return std::nullopt;
    return entry->value(theme);
}

}  // namespace mvdesign
