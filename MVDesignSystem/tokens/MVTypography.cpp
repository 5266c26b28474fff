/*
 * Supplies the fonts and line metrics of the text styles. A constant table holds each style's
 * names, size and weights; the fonts are built from its values on top of the application's font.
 * Line heights come in two kinds: the design's, computed from the size alone, and the natural one,
 * measured from a real font and cached. The extra height is the gap between a wanted height and
 * the natural one. The cache has no lock.
 */
#include "MVDesignSystem/tokens/MVTypography.h"

#include "MVDesignSystem/tokens/MVRawValue.h"

#include <cmath>
#include <unordered_map>

#include <QtCore/QHashFunctions>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

namespace mvdesign {

namespace {

struct StyleRow {
    std::string_view rawValue;
    std::string_view libraryName;
    int size;
    QFont::Weight weight;
    int cssWeight;
};

// Indexed by the style's numeric value, so the rows must keep the order of the MVTextStyle
// enumerators. The two weight columns state the same weight for Qt and for CSS and have to change
// together.
constexpr std::array<StyleRow, allTextStyles.size()> styleRows = {{
    {"title1", "title-1", 22, QFont::DemiBold, 600},
    {"title2", "title-2", 17, QFont::DemiBold, 600},
    {"headline", "headline", 15, QFont::DemiBold, 600},
    {"body", "body", 13, QFont::Normal, 400},
    {"bodyStrong", "body-strong", 13, QFont::DemiBold, 600},
    {"caption", "caption", 12, QFont::Normal, 400},
    {"footnote", "footnote", 11, QFont::Normal, 400},
}};

const StyleRow& row(MVTextStyle style) noexcept { return styleRows[std::size_t(style)]; }

// Hashes the same four fields that Key's equality compares, so equal keys always land in the same
// bucket. A field added to Key belongs here too, or fonts differing only in it would collide.
struct KeyHash {
    std::size_t operator()(const MVLineHeight::Key& key) const noexcept {
        return qHashMulti(0, key.family, key.size, key.weight, key.monospaced);
    }
};

// A local static, so the map is created at the first measurement and not during program start.
std::unordered_map<MVLineHeight::Key, double, KeyHash>& naturalHeights() {
    static std::unordered_map<MVLineHeight::Key, double, KeyHash> heights;
    return heights;
}

}  // namespace

std::string_view rawValue(MVTextStyle style) noexcept { return row(style).rawValue; }

std::optional<MVTextStyle> textStyleFromRawValue(std::string_view rawValue) noexcept {
    return detail::caseWithRawValue(allTextStyles, [](MVTextStyle style) { return row(style).rawValue; }, rawValue);
}

std::string_view libraryName(MVTextStyle style) noexcept { return row(style).libraryName; }
int size(MVTextStyle style) noexcept { return row(style).size; }
QFont::Weight weight(MVTextStyle style) noexcept { return row(style).weight; }
int cssWeight(MVTextStyle style) noexcept { return row(style).cssWeight; }
double cssLineHeight(MVTextStyle style) noexcept { return row(style).size * lineHeightMultiple; }
// Title1 has 22 × 1.35 = 29.7 and gets 30; headline has 20.25 and gets 20.
double lineHeight(MVTextStyle style) noexcept { return std::round(cssLineHeight(style)); }
QFont font(MVTextStyle style) { return MVFont::system(size(style), weight(style)); }

// Starts from a copy of the application's current font, so the family and whatever else is set on
// it carry over; only size and weight are replaced.
QFont MVFont::system(int pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont MVFont::monospaced(int pixelSize, QFont::Weight weight) {
    // A named face, not the system's fixed font: that one is whatever the
    // font configuration's "monospace" alias names, which differs from
    // machine to machine (and may even be a proportional face), and
    // monospaced values are measured and wrapped by their glyph widths.
    // Only where the face is missing does the monospace hint pick another.
    QFont font(QString::fromLatin1(monospacedFamily));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Built from the application's font as it is at the first call, so that font has to be set before
// then. The reference stays valid until the process ends.
const QFont& MVFont::title1() { static const QFont font = mvdesign::font(MVTextStyle::title1); return font; }
const QFont& MVFont::title2() { static const QFont font = mvdesign::font(MVTextStyle::title2); return font; }
const QFont& MVFont::headline() { static const QFont font = mvdesign::font(MVTextStyle::headline); return font; }
const QFont& MVFont::body() { static const QFont font = mvdesign::font(MVTextStyle::body); return font; }
const QFont& MVFont::bodyStrong() { static const QFont font = mvdesign::font(MVTextStyle::bodyStrong); return font; }
const QFont& MVFont::caption() { static const QFont font = mvdesign::font(MVTextStyle::caption); return font; }
const QFont& MVFont::footnote() { static const QFont font = mvdesign::font(MVTextStyle::footnote); return font; }

// The font is built even when the height is already cached, because the key needs the family in
// force now. A changed application font thus leads to a new entry instead of an old height; a hit
// saves only the measuring.
double MVLineHeight::natural(int size, QFont::Weight weight, bool monospaced) {
    const QFont font = monospaced ? MVFont::monospaced(size, weight) : MVFont::system(size, weight);
    const Key key{.family = font.family(), .size = size, .weight = int(weight), .monospaced = monospaced};
    auto& heights = naturalHeights();
    if (const auto found = heights.find(key); found != heights.end()) return found->second;
    // A laid-out line of "Ag" takes the font's ascent and descent rounded
    // up to whole pixels, as every line of a text layout does.
    const double height = std::ceil(QFontMetricsF(font).height());
    heights.emplace(key, height);
    return height;
}

// For size 13 and multiple 1.35 the target is 17.55: a natural height of 16 leaves 1.55 to add,
// while one of 19 already exceeds it and gives 0.
double MVLineHeight::extra(int size, QFont::Weight weight, bool monospaced, double multiple) {
    return std::max(0.0, size * multiple - natural(size, weight, monospaced));
}

// Entries are never removed, so heights measured under an earlier application font still count.
std::size_t MVLineHeight::cacheSize() { return naturalHeights().size(); }

}  // namespace mvdesign
