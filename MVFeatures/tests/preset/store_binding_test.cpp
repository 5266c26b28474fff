// The render queue follows the preset store as it follows the live one: the
// changes of one turn rebuild once on the next, and a screen whose store is
// gone is left alone.
#include <gtest/gtest.h>

#include <QWidget>

#include <vector>

#include "MVFeatures/overview/LiveScreenBinding.h"
#include "preset_screens_support.h"

namespace mvfeatures {
namespace {

using namespace mvfeatures::testing;
using mvcore::preset::AppStore;
using mvcore::Route;
using mvcore::preset::ScreenPreset;

TEST(PresetStoreBinding, ChangesOfOneTurnRebuildOnceAndAStoreGoneStopsTheScreen) {
    auto fixture = std::make_unique<PresetStore>(ScreenPreset::overviewFirst);
    QWidget screen;
    int builds = 0;
    std::vector<Route> rendered;
    StoreRenderQueue* queue = bindToStore<Route>(
        &screen, fixture->store(),
        [&](const AppStore& store) {
            ++builds;
            return store.state().route;
        },
        [&](const Route& route) { rendered.push_back(route); });
    ASSERT_EQ(rendered, std::vector<Route>{Route::overview});

    fixture->store().go(Route::settings);
    fixture->store().go(Route::history);
    EXPECT_EQ(builds, 1) << "nothing is rebuilt inside the turn of the changes";
    EXPECT_TRUE(queue->isPending());
    PresetHost::settle();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(rendered, (std::vector<Route>{Route::overview, Route::history}));

    // An equal value is built and not rendered again.
    fixture->store().go(Route::history);
    PresetHost::settle();
    EXPECT_EQ(rendered.size(), 2U);

    fixture->store().go(Route::settings);
    fixture.reset();
    PresetHost::settle();
    EXPECT_EQ(rendered.size(), 2U) << "a store gone before the turn renders nothing";
}

}  // namespace
}  // namespace mvfeatures
