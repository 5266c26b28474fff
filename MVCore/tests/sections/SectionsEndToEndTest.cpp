// The sections of a completed scan over a real engine: the store fills them
// one after another, and each ends in a phase of its own.
#include <gtest/gtest.h>

#include <variant>

#include "../view_models/RealEngineStore.h"
#include "MVCore/sections/SectionModels.h"

namespace mvcore {
namespace {

// Runs one scan of a 256 KiB fixture folder from start to finish, then compares what the store's
// sections hold with the session of that scan and with the engine's own breakdown.
TEST(SectionsEndToEnd, AFolderScanFillsTheContentBarAndSettlesTheLargeAndDeveloperSections) {
    testing::RealEngineStore fixture;
    const QString root = fixture.fixtureFolder(QStringLiteral("projects"), 256 * 1024);
    fixture.saveScope({root});
    LiveAppStore& store = *fixture.app;
    const ScanStartOutcome outcome = store.startScan({});
    ASSERT_TRUE(std::holds_alternative<ScanStartOutcome::Started>(outcome.value));
    // Preparation counts as under way too; waiting on isScanning() alone could end the wait before
    // the scan had begun.
    fixture.runWhile([&] { return store.preparing() || store.isScanning(); });
    ASSERT_TRUE(store.state().terminal().has_value());
    ASSERT_TRUE(std::holds_alternative<mvengine::ScanTerminalCompleted>(*store.state().terminal()));
    // sectionsSession() holds a value while the sections are still being filled, so their phases
    // are read only after it empties.
    fixture.runWhile([&] { return store.sectionsSession().has_value(); }, 4000);
    ASSERT_FALSE(store.sectionsSession().has_value());

    const std::string session = store.state().snapshot().value().sessionId;
    const auto* ready = std::get_if<LiveContentModel::Phases::Ready>(&store.content().phase());
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->session, QString::fromStdString(session));
    const mvengine::EngineResult<mvengine::ContentBreakdown> breakdown =
        fixture.engine->contentBreakdown(session);
    ASSERT_TRUE(breakdown.has_value());
    ASSERT_TRUE(breakdown->scannedBytes.has_value());
    // The bar must equal the engine's total for the same session, and the check above zero keeps
    // two empty answers from passing as a match.
    EXPECT_EQ(ready->bar.scannedBytes(), *breakdown->scannedBytes);
    EXPECT_GT(ready->bar.scannedBytes(), 0u);

    EXPECT_FALSE(store.large().isFinding());
    EXPECT_FALSE(store.developer().isFinding());
    // Not finding says nothing about which scan a section served; the session ties it to this one.
    EXPECT_EQ(store.large().session(), QString::fromStdString(session));
    EXPECT_EQ(store.developer().session(), QString::fromStdString(session));
}

}  // namespace
}  // namespace mvcore
