// The preset screens' tests: a real preset store over the mock services on
// a manual clock, and a window of the preset main area (no toolbar row) on
// the surface colour, 1208 × 960, or 896 × 760 with the compact width set.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include "MVCore/preset/AppStore.h"
#include "MVCore/preset/DemoData.h"
#include "MVCore/preset/PresetServices.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/KitChrome.h"
#include "preset/PresetTestSupport.h"
#include "support/appearances.h"
#include "support/grab.h"
#include "support/screen_host.h"

namespace mvfeatures::testing {

inline constexpr QSize presetArea{1208, 960};
inline constexpr QSize presetCompactArea{896, 760};

// The demo data, built once for the test program and never changed.
inline const std::shared_ptr<const mvcore::preset::DemoData>& presetDemo() {
    return mvcore::preset::sharedDemoData();
}

// A preset store showing `preset` (none: the store's first screen), its
// services the mocks on a manual clock the test advances.
struct PresetStore {
    std::shared_ptr<mvcore::ManualScheduler> scheduler = std::make_shared<mvcore::ManualScheduler>();
    mvcore::preset::MVServices services;
    std::unique_ptr<mvcore::preset::AppStore> app;

    explicit PresetStore(std::optional<mvcore::preset::ScreenPreset> preset = std::nullopt)
        : services(mvcore::preset::MVServices::mock(
              scheduler, std::make_shared<mvcore::SeededRandom>(mvcore::preset::AppStore::defaultSeed),
              *presetDemo())) {
        app = std::make_unique<mvcore::preset::AppStore>(services, presetDemo(), preset);
    }
    mvcore::preset::AppStore& store() { return *app; }
    const mvcore::preset::AppState& state() const { return app->state(); }
    // Advances the clock by `seconds` in steps of `step`, as the ticks fall.
    void advance(double seconds, double step) {
        for (int i = 0; i < static_cast<int>(seconds / step + 0.5); ++i) scheduler->advance(step);
    }
};

// A window of the preset main area holding one screen.
struct PresetHost : ScreenHost {
    explicit PresetHost(bool compact = false) : ScreenHost(compact ? presetCompactArea : presetArea) {
        if (compact) mvdesign::mvCompactWidth.set(window.get(), true);
    }
};

}  // namespace mvfeatures::testing
