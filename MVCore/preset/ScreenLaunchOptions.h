// The preset, theme and window width a start of the preset mode asks for, as
// process arguments: "-preset cleanup-noscan -theme dark -window 1100". The
// shipped program never reads them; the parser never fails and leaves out
// what it cannot use.
#pragma once

#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

#include "MVCore/preset/ScreenPreset.h"

namespace mvcore::preset {

struct ScreenLaunchOptions {
    struct WindowSize {
        std::int64_t width = 0;
        std::int64_t height = 0;

        bool operator==(const WindowSize&) const = default;
    };

    std::optional<ScreenPreset> preset{};
    std::optional<ScreenTheme> theme{};
    std::optional<std::int64_t> windowWidth{};

    // The only widths a window may be asked for.
    static constexpr std::array<std::int64_t, 2> windowWidths{1440, 1100};

    bool isEmpty() const { return !preset && !theme && !windowWidth; }
    std::optional<WindowSize> windowSize() const;

    // Each option takes the argument after it as its value, even another
    // option; a later occurrence replaces an earlier one, also with nothing
    // when its value is unusable. Anything else is skipped one argument at a
    // time.
    static ScreenLaunchOptions parse(const QStringList& arguments);

    bool operator==(const ScreenLaunchOptions&) const = default;
};

}  // namespace mvcore::preset
