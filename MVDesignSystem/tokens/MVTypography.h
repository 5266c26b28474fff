// Text styles, fonts and line heights. Sizes are pixel sizes (the design's
// points are logical pixels) and every text takes its size and weight from
// a style or from `MVFont::system`.
//
// Two line-height mechanisms top the font's natural line height up to 1.35
// times its size: one by line spacing and padding above and below
// (`mvLineHeight`), one by line spacing and a minimum height
// (`mvCSSLineSpacing`); the text view of controls/MVText.h applies them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <QtGui/QFont>

namespace mvdesign {

enum class MVTextStyle : std::uint8_t {
    title1,
    title2,
    headline,
    body,
    bodyStrong,
    caption,
    footnote,
};

inline constexpr std::array allTextStyles = {
    MVTextStyle::title1, MVTextStyle::title2,  MVTextStyle::headline, MVTextStyle::body,
    MVTextStyle::bodyStrong, MVTextStyle::caption, MVTextStyle::footnote,
};

// The line height of every style is its size times this.
inline constexpr double lineHeightMultiple = 1.35;

std::string_view rawValue(MVTextStyle style) noexcept;
std::optional<MVTextStyle> textStyleFromRawValue(std::string_view rawValue) noexcept;
// The design library's name, e.g. "title-1".
std::string_view libraryName(MVTextStyle style) noexcept;
// Pixel size.
int size(MVTextStyle style) noexcept;
// Semibold (QFont::DemiBold) or regular.
QFont::Weight weight(MVTextStyle style) noexcept;
// 600 or 400.
int cssWeight(MVTextStyle style) noexcept;
// size × 1.35, e.g. 17.55 for body.
double cssLineHeight(MVTextStyle style) noexcept;
// cssLineHeight rounded to whole pixels, halves away from zero.
double lineHeight(MVTextStyle style) noexcept;
// The system font of the style's size and weight.
QFont font(MVTextStyle style);

namespace MVFont {
// The system font (the application's font family) at a pixel size and weight.
QFont system(int pixelSize, QFont::Weight weight);
// The monospaced face every machine draws alike (the text setup installs
// it), at a pixel size and weight.
inline constexpr const char* monospacedFamily = "DejaVu Sans Mono";
QFont monospaced(int pixelSize, QFont::Weight weight);
// The styles' fonts, each created once on first use.
const QFont& title1();
const QFont& title2();
const QFont& headline();
const QFont& body();
const QFont& bodyStrong();
const QFont& caption();
const QFont& footnote();
}  // namespace MVFont

// Measured line heights. The natural height of a font is measured once per
// family, size, weight and design and kept for the life of the process: the
// application's font can change while it runs (the desktop's font setting),
// and a height measured in the old family must not size text in the new one.
// Main thread only, like every widget.
namespace MVLineHeight {
struct Key {
    QString family;
    int size = 0;
    int weight = QFont::Normal;
    bool monospaced = false;
    bool operator==(const Key&) const = default;
};
// The height a line of "Ag" takes in the font.
double natural(int size, QFont::Weight weight, bool monospaced);
// size × multiple − natural, never below 0.
double extra(int size, QFont::Weight weight, bool monospaced, double multiple);
// How many fonts were measured so far.
std::size_t cacheSize();
}  // namespace MVLineHeight

}  // namespace mvdesign
