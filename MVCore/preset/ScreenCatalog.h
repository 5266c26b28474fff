// The catalog of named preset screens: each entry is a preset shown in a
// theme at a window width, under an identifier such as "03b" or "R7" whose
// first letter gives its group. One more entry names a live screen that has
// no preset. Nothing in the shipped program reads the catalog; it serves a
// start of the preset mode in a chosen screen and the tests that draw every
// screen.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

#include "MVCore/foundation/RawValues.h"
#include "MVCore/preset/ScreenPreset.h"

namespace mvcore::preset {

// Iterable in this order.
enum class ScreenGroup : std::uint8_t { main, states, dark, compact };

struct ScreenEntry {
    QString id{};  // unique in the catalog
    QString title{};
    ScreenPreset preset = ScreenPreset::welcome;
    ScreenTheme theme = ScreenTheme::light;
    std::int64_t windowWidth = 1440;  // 1440 or 1100

    std::int64_t windowHeight() const { return screenWindowHeight(windowWidth); }
    // By the identifier's first character: "S" states, "D" dark, "R"
    // compact, anything else main.
    ScreenGroup group() const;
    ScreenEntry with(ScreenTheme newTheme) const;

    bool operator==(const ScreenEntry&) const = default;
};

// A screen of the live interface, shown from a fixture rather than a preset.
struct LiveOnlyScreenEntry {
    QString id{};
    QString title{};
    ScreenTheme theme = ScreenTheme::light;
    std::int64_t windowWidth = 1440;

    std::int64_t windowHeight() const { return screenWindowHeight(windowWidth); }
    LiveOnlyScreenEntry with(ScreenTheme newTheme) const;

    bool operator==(const LiveOnlyScreenEntry&) const = default;
};

// The entries of one group, in catalog order.
struct ScreenGroupEntries {
    ScreenGroup group = ScreenGroup::main;
    std::vector<ScreenEntry> entries{};

    bool operator==(const ScreenGroupEntries&) const = default;
};

namespace ScreenCatalog {

// The 73 entries in catalog order, built once.
const std::vector<ScreenEntry>& all();
// Every entry of `all` in the dark theme.
std::vector<ScreenEntry> allDark();
const std::vector<LiveOnlyScreenEntry>& liveOnly();
std::vector<LiveOnlyScreenEntry> liveOnlyDark();
// One pair per group in group order, an empty group included.
std::vector<ScreenGroupEntries> grouped();
// The first entry of `all` with exactly this identifier.
std::optional<ScreenEntry> entry(QStringView id);

}  // namespace ScreenCatalog

}  // namespace mvcore::preset

namespace mvcore {

template <>
struct RawValueTable<preset::ScreenGroup> {
    static constexpr RawValueCase<preset::ScreenGroup> cases[] = {
        {preset::ScreenGroup::main, "Main"},
        {preset::ScreenGroup::states, "States"},
        {preset::ScreenGroup::dark, "Dark"},
        {preset::ScreenGroup::compact, "1100"},
    };
};

}  // namespace mvcore
