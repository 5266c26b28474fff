/*
 * Pins the exact user-facing text for cleanup results: a line for each outcome, a line for each
 * listed skip reason, and a title for each overall result. Tables pair a value with its wording,
 * and loops compare the two. Skipped outcomes take their line from the skip reason they carry. A
 * flag passed along with the outcome changes the advice for a refused permission, and the tests
 * check it both set and unset. Any change of wording therefore has to be made here as well.
 */
#include <gtest/gtest.h>

#include "MVCore/foundation/CleanupOutcomeText.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using namespace mvengine;

TEST(CleanupOutcomeTextTest, EveryOutcomeHasItsFixedLine) {
    const std::vector<std::pair<ItemOutcome, const char*>> cases = {
        {ItemOutcomeTrashed{"/t/a"}, "Moved to Trash"},
        {ItemOutcomeChangedDuringClean{"/t/a"},
         "Moved to Trash, but the file changed while cleaning - check it in the Trash"},
        {ItemOutcomeSkipped{SkipReason::OtherVolume}, "On another volume"},
        {ItemOutcomeDeleteFailed{.partial = true},
         "Could not be fully deleted - part of it may already be gone"},
        {ItemOutcomeDeleteFailed{.partial = false}, "Could not be deleted"},
        {ItemOutcomeInUse{}, "In use by an app - close it and try again"},
        {ItemOutcomePermissionDenied{}, "Permission denied - check folder access or Full Disk Access"},
        {ItemOutcomeGone{}, "Already gone"},
        {ItemOutcomeChangedSinceScan{}, "Changed since the scan - scan again"},
        {ItemOutcomeProtected{}, "Protected - never offered for cleaning"},
        {ItemOutcomeCancelled{}, "Not cleaned - stopped before this item"},
        {ItemOutcomeTimedOut{}, "No answer from the disk - check the Trash before trying again"},
        {ItemOutcomeDeleted{}, "Permanently deleted"},
    };
    // Ties the table to the variant, so a new kind of outcome fails here until it gets a row. The
    // 13 rows match 12 alternatives plus one, since a failed delete reads differently depending on
    // whether it was partial.
    ASSERT_EQ(cases.size(), std::variant_size_v<ItemOutcome> + 1);  // deleteFailed twice
    for (const auto& [outcome, text] : cases) {
        // The table's texts are plain char strings, so they are decoded as UTF-8 before being
        // compared with a QString.
        EXPECT_EQ(CleanupOutcomeText::reason(outcome), QString::fromUtf8(text));
        // Passing false must read the same as leaving the flag out.
        EXPECT_EQ(CleanupOutcomeText::reason(outcome, false), QString::fromUtf8(text));
    }
}

TEST(CleanupOutcomeTextTest, EverySkipReasonHasItsFixedLineAndSkippedOutcomesUseIt) {
    const std::vector<std::pair<SkipReason, const char*>> cases = {
        {SkipReason::UserExcluded, "Excluded by you"},
        {SkipReason::RuleNoLongerMatches, "No longer matches the cleaning rule"},
        {SkipReason::OtherVolume, "On another volume"},
        {SkipReason::SymlinkInPath, "Reached through a symbolic link"},
        {SkipReason::TrashUnavailable, "Trash is unavailable for this item"},
        {SkipReason::JournalUnavailable, "Not cleaned - the cleanup history could not be saved"},
        {SkipReason::BundleNotRemoved, "Left in place - the app itself was not removed"},
        {SkipReason::UninstallBlocked, "Not removed - the app changed or was opened"},
        {SkipReason::ExclusionsNotChecked, "Not cleaned - your exclusions could not be checked"},
    };
    for (const auto& [reason, text] : cases) {
        EXPECT_EQ(CleanupOutcomeText::skip(reason), QString::fromUtf8(text));
        // The same reason wrapped in an outcome must give the identical line, which keeps the two
        // functions from drifting apart. OtherVolume, for example, reads "On another volume" by
        // either way.
        EXPECT_EQ(CleanupOutcomeText::reason(ItemOutcomeSkipped{reason}), QString::fromUtf8(text));
    }
}

TEST(CleanupOutcomeTextTest, OnlyARefusedBundleRemovalPointsToAppManagement) {
    // With the flag set, a denied permission names another setting and a way round it, unlike the
    // general line about folder access or Full Disk Access.
    EXPECT_EQ(
        CleanupOutcomeText::reason(ItemOutcomePermissionDenied{}, true),
        QStringLiteral("Permission denied - allow Morvane under App Management in Privacy & Security, or "
                       "remove the app in Finder"));
    // The flag must leave other outcomes alone: an item in use keeps the wording it has without
    // the flag.
    EXPECT_EQ(CleanupOutcomeText::reason(ItemOutcomeInUse{}, true),
              QStringLiteral("In use by an app - close it and try again"));
}

TEST(CleanupOutcomeTextTest, ResultTitles) {
    // These compare the whole title, so a partial or stopped run cannot be announced as complete.
    EXPECT_EQ(CleanupOutcomeText::title(ResultKind::Success), QStringLiteral("Cleanup complete"));
    EXPECT_EQ(CleanupOutcomeText::title(ResultKind::Partial), QStringLiteral("Cleanup partly done"));
    EXPECT_EQ(CleanupOutcomeText::title(ResultKind::Stopped), QStringLiteral("Cleanup stopped"));
}

}  // namespace
}  // namespace mvcore
