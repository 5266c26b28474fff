// The preset screens' tests: a real preset store over the mock services on
// a manual clock, and a window of the preset main area (no toolbar row) on
// the surface colour, 1208 × 960, or 896 × 760 with the compact width set.
#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>
#include <optional>

#include "MVCore/preset/AppStore.h"
#include "MVCore/preset/DemoData.h"
#include "MVCore/preset/PresetServices.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SectionBars.h"
#include "kit/kit_test_support.h"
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

// A `Screen` over a store showing `preset`, in a regular or compact window,
// its list keys timed by a manual clock.
template <class Screen>
struct PresetScreenFixture {
    PresetStore store;
    PresetHost host;
    ManualClock clock;
    Screen* screen;

    explicit PresetScreenFixture(mvcore::preset::ScreenPreset preset, bool compact = false)
        : store(preset), host(compact), screen(new Screen(store.store(), clock.function())) {
        host.place(screen);
    }
};

// While it lives, every text the screens look up as a key reads as the key
// in guillemets ("«Select Recommended»"): a text shown without them was
// written directly, not looked up.
class MarkedTranslations : public QTranslator {
public:
    MarkedTranslations() { QCoreApplication::installTranslator(this); }
    ~MarkedTranslations() override { QCoreApplication::removeTranslator(this); }
    MarkedTranslations(const MarkedTranslations&) = delete;
    MarkedTranslations& operator=(const MarkedTranslations&) = delete;

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QLatin1String(context) != QLatin1String("mvfeatures")) return {};
        return marked(QString::fromUtf8(source));
    }
    static QString marked(const QString& key) {
        return QStringLiteral("\u00AB") + key + QStringLiteral("\u00BB");
    }
};

// What assistive technology sees of `widget`, and the names of its actions.
inline QAccessibleInterface* element(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}
inline QStringList actionsOf(QWidget* widget) {
    return element(widget)->actionInterface()->actionNames();
}

// A click at `at` in `widget` (its centre by default), then the turns it
// starts.
inline void click(QWidget* widget, QPoint at = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
    PresetHost::settle();
}

// Presses the review button of a section's `bar`: the review opens for the
// whole selection under the title "Cleanup". Closes it again.
inline void expectReviewOfWholeSelection(PresetStore& store, SelectionBottomBar* bar) {
    click(bar->reviewButton());
    ASSERT_TRUE(store.state().sheet.has_value());
    EXPECT_EQ(*store.state().sheet, mvcore::preset::Sheet::confirm);
    ASSERT_TRUE(store.state().operation.has_value());
    EXPECT_EQ(store.state().operation->title, QStringLiteral("Cleanup"));
    EXPECT_EQ(store.state().operation->list.size(), store.state().selection.elements().size());
    store.store().closeSheet();
    PresetHost::settle();
}

}  // namespace mvfeatures::testing
