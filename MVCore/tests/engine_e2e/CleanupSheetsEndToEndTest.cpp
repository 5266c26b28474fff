// The cleanup and Empty Trash sheets read from the real engine's own
// records: two cache folders of the fixture home planned, confirmed and
// moved to its Trash, then the Trash emptied of them.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "MVCore/view_models/LiveCleanupSheetModels.h"
#include "MVCore/view_models/LiveTrashSheetModels.h"
#include "MVEngine/MVEngine.h"
#include "QtPrinting.h"
#include "engine_e2e/EndToEndSupport.h"

namespace mvcore {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::fixtureHome;
using testing::scanToEnd;
using testing::writeFile;

// Repeats the id, the count and the byte total of the plan itself, so that what is confirmed are
// the figures of that plan. Both emptyings of the Trash in this test go through here.
mvengine::EmptyTrashAck ackOf(const mvengine::EmptyTrashPlan& plan) {
    return {.planId = plan.planId, .itemCount = plan.itemCount, .totalBytes = plan.totalBytes};
}

// Deletes what other tests of this program left in the home's Trash, so the
// counts below are this test's alone.
void startWithAnEmptyTrash(const mvengine::Engine& engine) {
    const mvengine::EngineResult<mvengine::EmptyTrashPlan> plan = engine.planEmptyTrash();
    ASSERT_TRUE(plan.has_value());
    // An empty Trash still gives a valid plan, with a count of zero; there is nothing to confirm
    // or execute then.
    if (plan->itemCount == 0) return;
    const auto confirmation = engine.confirmEmptyTrash(ackOf(*plan));
    ASSERT_TRUE(confirmation.has_value());
    // Executing takes the token that the confirmation returned, which fixes the order: plan,
    // confirm, execute.
    ASSERT_TRUE(engine.executeEmptyTrash(plan->planId, confirmation->token).has_value());
}

// Calls the engine directly, without the model that runs the flow in the app, and builds each
// sheet's model from the record the engine just returned. The texts are thus checked against real
// plans and results and not against hand-made ones.
TEST(CleanupSheetsEndToEndTest, TheSheetsReadTheEnginesRecordsOfACleanupAndAnEmptyTrash) {
    const std::optional<QString> home = fixtureHome();
    if (!home) GTEST_SKIP() << "runs only under run_with_fixture_home.sh, which makes the home it cleans";

    const QString typescript = *home + u"/.cache/typescript"_s;
    const QString nodeGyp = *home + u"/.cache/node-gyp"_s;
    writeFile(typescript + u"/5.4/lib.d.ts"_s, 40'000);
    writeFile(nodeGyp + u"/20.1.0/include/node.h"_s, 60'000);

    auto engine = std::make_shared<mvengine::Engine>();
    // Has to run before the cleanup: an item left in the Trash by another test would be counted in
    // the plan below, and "2 items" would become 3.
    startWithAnEmptyTrash(*engine);
    if (HasFatalFailure()) return;
    const auto root = engine->authorizeRoot(home->toStdString());
    ASSERT_TRUE(root.has_value());
    const std::string sessionId = "sheets-e2e";
    ASSERT_TRUE(engine->beginSession({.sessionId = sessionId, .rootIds = {root->id}, .exclusions = {}}));
    scanToEnd(*engine, sessionId);
    if (HasFatalFailure()) return;

    const auto candidates = engine->cleanupCandidates(sessionId, "safe");
    ASSERT_TRUE(candidates.has_value());
    // Exactly the two folders written above. The titles and counts in the rest of the test rest on
    // this number.
    ASSERT_EQ(candidates->items.size(), 2u);
    std::vector<std::string> itemIds;
    for (const mvengine::CleanupCandidate& candidate : candidates->items) itemIds.push_back(candidate.itemId);

    // Plan, confirm, execute.
    const auto plan = engine->prepareCleanup(sessionId, itemIds);
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->itemIds.size(), 2u);
    // The plan names its items by id; the candidates beside it carry the details that the sheet
    // shows, such as the path.
    const LiveCleanupPlan reviewed{.plan = *plan, .items = candidates->items};
    const LiveConfirmModel confirm(reviewed, false, false, *home);
    EXPECT_EQ(confirm.title, u"Move 2 items to the Trash?"_s);
    // Two items of the same kind share one group, so there is one label with a count of two.
    EXPECT_EQ(confirm.groups.size(), 1u);
    EXPECT_EQ(confirm.groups.at(0).label, u"App caches"_s);
    EXPECT_EQ(confirm.groups.at(0).count, u"2 items"_s);
    // The path shown is the folder that holds the item, with the home shortened to a tilde:
    // "<home>/.cache/typescript" gives "~/.cache".
    EXPECT_EQ(confirm.items.at(0).path, u"~/.cache"_s);
    EXPECT_TRUE(confirm.canMove);

    const auto confirmation = engine->confirmCleanup(plan->id);
    ASSERT_TRUE(confirmation.has_value());
    // The token belongs to the confirmation of this plan, so the plan's id and the token are
    // passed together.
    const auto cleaned = engine->executeCleanup(plan->id, confirmation->token);
    ASSERT_TRUE(cleaned.has_value());
    // The kind is derived from the engine's result by the engine's own function, so the title
    // below also depends on how that result is judged.
    const LiveResultModel result(LiveCleanupOutcome{
        .result = *cleaned, .kind = mvengine::cleanupResultKind(*cleaned), .items = candidates->items});
    EXPECT_EQ(result.title, u"Cleanup complete"_s);
    EXPECT_EQ(result.text, u"All 2 items were moved to the Trash."_s);
    EXPECT_EQ(result.movedCount, u"2 of 2 items"_s);
    EXPECT_TRUE(result.issues.empty());
    EXPECT_FALSE(QFileInfo::exists(typescript));
    EXPECT_FALSE(QFileInfo::exists(nodeGyp));

    // Then the Trash emptied of them.
    const auto trashPlan = engine->planEmptyTrash();
    ASSERT_TRUE(trashPlan.has_value());
    EXPECT_EQ(LiveTrashConfirmModel(*trashPlan).title, u"Permanently delete 2 items from the Trash?"_s);
    const auto trashConfirmation = engine->confirmEmptyTrash(ackOf(*trashPlan));
    ASSERT_TRUE(trashConfirmation.has_value());
    const auto emptied = engine->executeEmptyTrash(trashPlan->planId, trashConfirmation->token);
    ASSERT_TRUE(emptied.has_value());
    // The result sheet takes the plan as well as the result: "2 of 2" sets what was deleted
    // against what was planned.
    const LiveTrashResultModel trashResult(LiveTrashOutcome{.plan = *trashPlan, .result = *emptied});
    EXPECT_EQ(trashResult.title, u"Trash emptied"_s);
    EXPECT_EQ(trashResult.text, u"All 2 items were permanently deleted."_s);
    EXPECT_EQ(trashResult.deleted, u"2 of 2 items"_s);
    EXPECT_EQ(trashResult.freedNote, u"Allocated size of the items that were deleted."_s);
    EXPECT_TRUE(trashResult.issues.empty());

    // A new plan is needed to see the Trash as it is now; the earlier one still describes the two
    // deleted items. It succeeds with nothing in it, which is the case the last sheet is for.
    const auto after = engine->planEmptyTrash();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(LiveTrashNothingModel(*after).text,
              u"The Trash holds no items that Morvane moved there, so Morvane deletes nothing."_s);
}

}  // namespace
}  // namespace mvcore
