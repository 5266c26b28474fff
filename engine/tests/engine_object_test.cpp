/*
 * Pins down what an engine keeps from the way it was built: the three public constructions give
 * the same capabilities, while scan recording and the lifecycle domain are settled at
 * construction. An engine acts as a handle on one shared instance, so copies are compared by their
 * impl pointer. The fixture constructors are expected to refuse with Unsupported whatever anchor
 * they get.
 */
#include <gtest/gtest.h>

#include "MVEngine/MVEngine.h"

namespace mvengine {
namespace {

TEST(EngineObjectTest, EveryPublicConstructorCanScanAndMutate) {
    const Engine engines[] = {Engine(), Engine::withLastScanRecording(), Engine::withLifecycle(LifecycleDomain())};
    for (const Engine& engine : engines) {
        EXPECT_EQ(engine.capabilities(), (Capabilities{.scan = true, .trash = true, .permanentDelete = true}));
    }
}

TEST(EngineObjectTest, FixtureConstructorsAlwaysFailWithUnsupported) {
    const LifecycleDomain domain;
    for (const char* anchor : {"", "/tmp", "relative/anchor"}) {
        EXPECT_EQ(Engine::openHistoryTestFixture(anchor).error(), EngineError::Unsupported);
        EXPECT_EQ(Engine::openHistoryTestFixtureWithLifecycle(anchor, domain).error(), EngineError::Unsupported);
        EXPECT_EQ(Engine::openStartupTestFixture(anchor).error(), EngineError::Unsupported);
    }
}

TEST(EngineObjectTest, SharesLifecycleIsIdentityOfTheDomain) {
    const Engine engine;
    EXPECT_TRUE(engine.sharesLifecycle(engine.lifecycleDomain()));

    const LifecycleDomain given;
    const Engine onGiven = Engine::withLifecycle(given);
    EXPECT_TRUE(onGiven.sharesLifecycle(given));
    EXPECT_TRUE(onGiven.lifecycleDomain() == given);

    // The domains compared here were built separately, so each comparison must be false even where
    // both domains are new and empty; comparing by contents would wrongly accept the first one.
    EXPECT_FALSE(engine.sharesLifecycle(LifecycleDomain()));
    EXPECT_FALSE(engine.sharesLifecycle(onGiven.lifecycleDomain()));
    EXPECT_FALSE(onGiven.sharesLifecycle(engine.lifecycleDomain()));
}

TEST(EngineObjectTest, CopiesShareOneInstance) {
    const Engine engine = Engine::withLastScanRecording();
    const Engine copy = engine;  // NOLINT(performance-unnecessary-copy-initialization)
    // Equal pointers, not merely equal settings: state reached through one copy's impl is the
    // state the other copy sees.
    EXPECT_EQ(copy.impl(), engine.impl());
    EXPECT_TRUE(copy.sharesLifecycle(engine.lifecycleDomain()));
}

TEST(EngineObjectTest, LastScanRecordingIsFixedAtConstruction) {
    EXPECT_FALSE(Engine().recordsLastScan());
    EXPECT_TRUE(Engine::withLastScanRecording().recordsLastScan());
    EXPECT_FALSE(Engine::withLifecycle(LifecycleDomain()).recordsLastScan());
}

TEST(EngineObjectTest, HistoryRetentionLimitIsOneHundred) {
    EXPECT_EQ(Engine().historyRetentionLimit(), 100u);
}

TEST(EngineObjectTest, EngineIsUsableThroughItsProtocol) {
    const Engine engine;
    const EngineProtocol& protocol = engine;
    EXPECT_TRUE(protocol.capabilities().scan);
}

}  // namespace
}  // namespace mvengine
