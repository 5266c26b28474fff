// The words of an uninstall: why the engine refused it, and the title and
// summary of a finished one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "MVCore/operations/LiveUninstallValues.h"
#include "MVCore/operations/UninstallText.h"
#include "QtPrinting.h"

namespace mvcore {
namespace uninstall_values_testing {

using mvengine::ItemResult;
using mvengine::UninstallBlock;

// Five messages are compared word for word. The loop then holds the whole list to two rules: no
// two reasons share a text, and the application is named in each message except the one for
// OwnApp.
TEST(UninstallTextTest, EveryRefusalIsWordedWithTheApplicationsName) {
    const QString editor = QStringLiteral("Editor");
    EXPECT_EQ(
        UninstallText::blocked(UninstallBlock::AppStore, editor),
        QStringLiteral("Editor came from the App Store and is owned by macOS, so Morvane cannot move it to "
                       "the Trash. Nothing was changed. Remove it in Launchpad (press and hold the icon, "
                       "then click the X) or drag it to the Trash in Finder."));
    EXPECT_EQ(UninstallText::blocked(UninstallBlock::OwnApp, editor),
              QStringLiteral("Morvane cannot remove itself."));
    EXPECT_EQ(UninstallText::blocked(UninstallBlock::InventoryIncomplete, editor),
              QStringLiteral("The installed-app list is incomplete, so Morvane cannot safely remove Editor. "
                             "Refresh and try again."));
    EXPECT_EQ(UninstallText::blocked(UninstallBlock::LibraryUnavailable, editor),
              QStringLiteral("Morvane could not read your Library folders, so it cannot find Editor's data. "
                             "Nothing was changed."));
    EXPECT_EQ(UninstallText::blocked(UninstallBlock::Running, editor),
              QStringLiteral("Editor is open. Quit it first, then try again."));

    // The list is kept by hand. A reason added to the enum is not checked until it is added here
    // as well, and the count in the last message then needs changing too.
    const std::vector<UninstallBlock> all{UninstallBlock::Running,
                                          UninstallBlock::RunningUnknown,
                                          UninstallBlock::NotInstalled,
                                          UninstallBlock::InventoryIncomplete,
                                          UninstallBlock::LibraryUnavailable,
                                          UninstallBlock::SystemApp,
                                          UninstallBlock::AppleApp,
                                          UninstallBlock::OwnApp,
                                          UninstallBlock::Excluded,
                                          UninstallBlock::Protected,
                                          UninstallBlock::OutsideRoots,
                                          UninstallBlock::NotRemovable,
                                          UninstallBlock::AppStore,
                                          UninstallBlock::RootOwned,
                                          UninstallBlock::SizeUnknown};
    std::set<QString> messages;
    for (const UninstallBlock reason : all) {
        // "Zq" does not occur in ordinary wording, so finding it proves that the name was
        // inserted.
        const QString message = UninstallText::blocked(reason, QStringLiteral("Zq"));
        // Comparing two booleans checks both directions: a message that lacks the name fails, and
        // so does an OwnApp message that contains it.
        EXPECT_EQ(message.contains(QStringLiteral("Zq")), reason != UninstallBlock::OwnApp)
            << message.toStdString();
        messages.insert(message);
    }
    // The set drops duplicates, so two reasons with the same text would leave it smaller than the
    // list.
    EXPECT_EQ(messages.size(), all.size()) << "fifteen distinct messages";
}

// The rows stay empty, so the titles and summaries checked here must come from the result items,
// the moved amount and the name. Without a second argument the amount is unavailable.
LiveUninstallOutcome outcomeOf(std::vector<ItemResult> items,
                               mvengine::AllocationAmount moved = mvengine::AllocationAmountUnavailable{}) {
    return LiveUninstallOutcome{.appName = QStringLiteral("Editor"),
                                .result = {.planId = "plan-u",
                                           .operationId = "plan-u",
                                           .blocked = std::nullopt,
                                           .items = std::move(items),
                                           .movedAllocation = moved},
                                .rows = {}};
}

const mvengine::ItemOutcome trashed = mvengine::ItemOutcomeTrashed{"Trash"};
// An item that changed during the move still counts as moved, so this outcome is used below next
// to a plain trashed one. A timeout counts as unconfirmed, and an item in use as not moved.
const mvengine::ItemOutcome changed = mvengine::ItemOutcomeChangedDuringClean{"Trash"};
const mvengine::ItemOutcome timedOut = mvengine::ItemOutcomeTimedOut{};
const mvengine::ItemOutcome inUse = mvengine::ItemOutcomeInUse{};

// The title depends first on what happened to the bundle, then on the related data. The summary
// counts items whatever their kind, so it can report a move while the title says that the
// application was not removed.
TEST(LiveUninstallOutcomeTest, TheTitleAndSummaryTakeTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        LiveUninstallOutcome outcome;
        const char* title;
        const char* summary;
    };
    // The amounts show decimal units: 5000 bytes read as 5 KB and 12,000,000 as 12 MB, with
    // "Estimated" in front of the first because it was not measured. The counts include the
    // bundle, so a trashed bundle and r0 with a changed r1 make 3 items. One and two unknown
    // outcomes cover the singular and the plural wording, and an empty result reads like one in
    // which nothing moved.
    const std::vector<Case> cases{
        {"the bundle timed out", outcomeOf({{"bundle", timedOut}}), "Editor: removal outcome unknown",
         "1 item has an unknown movement outcome. Total moved allocation is unavailable."},
        {"data unconfirmed", outcomeOf({{"bundle", trashed}, {"r0", timedOut}, {"r1", timedOut}}),
         "Editor was moved to the Trash; some data outcomes are unknown",
         "1 item confirmed as moved to the Trash. 2 items have unknown movement outcomes. Total moved "
         "allocation is unavailable."},
        {"data left",
         outcomeOf({{"bundle", changed}, {"r0", inUse}}, mvengine::AllocationAmountEstimated{5000}),
         "Editor was moved to the Trash; some data was not moved",
         "Estimated 5 KB moved to the Trash (1 item). Empty the Trash to free the space."},
        {"three moved",
         outcomeOf({{"bundle", trashed}, {"r0", trashed}, {"r1", changed}},
                   mvengine::AllocationAmountMeasured{12'000'000}),
         "Editor was moved to the Trash",
         "12 MB moved to the Trash (3 items). Empty the Trash to free the space."},
        {"no figure", outcomeOf({{"bundle", trashed}, {"r0", trashed}}), "Editor was moved to the Trash",
         "2 items moved to the Trash. Allocation unavailable. Empty the Trash to free the space."},
        {"data moved, the bundle stayed", outcomeOf({{"bundle", inUse}, {"r0", trashed}}),
         "Editor was not removed",
         "1 item moved to the Trash. Allocation unavailable. Empty the Trash to free the space."},
        {"nothing", outcomeOf({{"bundle", inUse}}), "Editor was not removed", "Nothing was moved."},
        {"no items at all", outcomeOf({}), "Editor was not removed", "Nothing was moved."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(each.outcome.resultTitle(), QString::fromUtf8(each.title));
        EXPECT_EQ(each.outcome.movedSummary(), QString::fromUtf8(each.summary));
    }
}

// The items cover each group, and the bundle appears twice with different outcomes. Its first
// entry, trashed, makes the application count as removed, while the second still lands among the
// items not moved. That list keeps the order of the result: r2, r1, bundle.
TEST(LiveUninstallOutcomeTest, ItemsAreSortedIntoMovedUnconfirmedAndNotMovedInResultOrder) {
    const LiveUninstallOutcome outcome = outcomeOf({{"r2", inUse},
                                                    {"bundle", trashed},
                                                    {"r0", timedOut},
                                                    {"r1", mvengine::ItemOutcomeGone{}},
                                                    {"bundle", inUse}});
    EXPECT_TRUE(outcome.appRemoved()) << "the first bundle item decides";
    EXPECT_EQ(outcome.movedCount(), 1u);
    EXPECT_EQ(outcome.unconfirmedItems(), (std::vector<ItemResult>{{"r0", timedOut}}));
    EXPECT_EQ(
        outcome.notMovedItems(),
        (std::vector<ItemResult>{{"r2", inUse}, {"r1", mvengine::ItemOutcomeGone{}}, {"bundle", inUse}}));
    EXPECT_TRUE(LiveUninstallOutcome::moved(changed));
    // Moved means moved to the Trash, so an item that was deleted outright does not count.
    EXPECT_FALSE(LiveUninstallOutcome::moved(mvengine::ItemOutcomeDeleted{}));
}

// Adding 0x1000 to a bundle of 0xFFFF'FFFF'FFFF'FF00 bytes passes the 64-bit maximum, and a plain
// sum would wrap round to 0xF00, or 3840 bytes. The expected value is the maximum itself.
TEST(LiveUninstallPlanTest, TheSelectedBytesSaturateRatherThanWrap) {
    LiveUninstallPlan plan;
    plan.plan.bundleBytes = 0xFFFF'FFFF'FFFF'FF00;
    mvengine::UninstallRelatedRow related;
    related.itemId = "r0";
    related.allocatedBytes = 0x1000;
    plan.plan.related = {related};
    // The related row is in the plan but not selected, so its size must not be added yet.
    EXPECT_EQ(plan.selectedBytes(), 0xFFFF'FFFF'FFFF'FF00u);
    plan.selected = {"r0"};
    EXPECT_EQ(plan.selectedBytes(), 0xFFFF'FFFF'FFFF'FFFFu);
}

}  // namespace uninstall_values_testing
}  // namespace mvcore
