/*
 * Tests how the live store turns remembered folders, switched-off scan areas and picker answers
 * into the scope of a scan, and what a change of that scope does to results already held. A test
 * arranges settings through StoreWithSettings, calls refreshPreferencesSelection() or runs a
 * picker, then reads the scope back from the store. Asynchronous work is driven to its end with
 * finish() before anything is checked. The picker scope epoch runs through many of the tests: a
 * rise means that the scope was invalidated, an equal value that it was left alone. The last tests
 * cover why a scan cannot start and which reason wins.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>

#include "MVCore/foundation/PathText.h"
#include "StoreTestSupport.h"

namespace mvcore {
namespace {

using mvengine::PersistenceError;
using testing::finish;
using testing::ScriptedPicker;
using testing::StoreWithSettings;
using Kind = ScanScopeFeedback::Kind;
using Action = ScanScopeFeedback::Action;

// The store reports resolved paths, so an expected folder has to be resolved the same way, for
// instance when the temporary directory lies behind a link. Qt returns an empty string for a path
// that does not exist, so call this while the folder is still there.
QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// Something on screen that a discard of the results clears.
void showResults(LiveAppStore& app) {
    // A failed phase is enough here, because resultsShown() counts every phase but Idle as
    // something on screen. No scan has to run.
    app.large().setPhase(LiveLargeModel::Phases::Failed{QStringLiteral("shown")});
}
bool resultsShown(const LiveAppStore& app) {
    return !app.large().is<LiveLargeModel::Phases::Idle>();
}

// Switching an area off hides the folders from the selection without forgetting them: two roots
// stay remembered while none is enabled. The scope must not fall back to the startup disk, which
// would scan far more than was chosen.
TEST(LiveAppStoreScopeTest, FoldersAllInSwitchedOffAreasSelectNothing) {
    StoreWithSettings fixture;
    fixture.rememberRoots(
        {fixture.folders.folder(QStringLiteral("a")), fixture.folders.folder(QStringLiteral("b"))});
    finish(fixture.controller().setScope(ScopeKey::home, false));
    fixture.app->refreshPreferencesSelection();
    EXPECT_TRUE(fixture.app->selectedPaths().isEmpty());
    EXPECT_FALSE(fixture.app->isStartupDisk());
    EXPECT_EQ(fixture.app->errorMessage(),
              "Every saved scan folder is in a scan area that is turned off. Turn an area on in Settings, or "
              "choose "
              "another folder.");
    ASSERT_TRUE(fixture.app->rememberedRoots().has_value());
    EXPECT_EQ(fixture.app->rememberedRoots()->size(), 2u);
    // An empty list, not nullopt: the settings are known and no folder in them is enabled. Without
    // a snapshot the same call gives nullopt, as the next test checks.
    EXPECT_EQ(fixture.app->rememberedEnabledRoots(), std::vector<mvengine::RememberedLocation>{});

    // Taken after the first refresh, since the first snapshot seen counts as a change itself. From
    // here a second refresh has nothing new to report.
    const std::uint64_t epoch = fixture.app->pickerScopeEpoch();
    showResults(*fixture.app);
    fixture.app->refreshPreferencesSelection();
    EXPECT_EQ(fixture.app->pickerScopeEpoch(), epoch) << "the same snapshot again is no change";
    EXPECT_TRUE(resultsShown(*fixture.app)) << "and discards nothing";
}

TEST(LiveAppStoreScopeTest, WithoutASnapshotTheScopeIsTheStartupDisk) {
    StoreWithSettings fixture(false);
    fixture.app->refreshPreferencesSelection();
    EXPECT_TRUE(fixture.app->isStartupDisk());
    EXPECT_EQ(fixture.app->rememberedMode(), std::nullopt);
    EXPECT_EQ(fixture.app->rememberedRoots(), std::nullopt);
    EXPECT_EQ(fixture.app->rememberedEnabledRoots(), std::nullopt);
    EXPECT_TRUE(fixture.app->selectedPaths().isEmpty());
    // A refresh that finds no snapshot is not a change of scope, so the epoch stays at its
    // starting value.
    EXPECT_EQ(fixture.app->pickerScopeEpoch(), 0u);
}

// A confirmed choice counts as a change even when the folders are equal, unlike a refresh that
// sees the same snapshot. The epoch rises by exactly one, so saving the choice and taking it over
// must not each count.
TEST(LiveAppStoreScopeTest, ChoosingTheSameFoldersAgainInvalidatesOnceAndDiscards) {
    StoreWithSettings fixture;
    const QString folder = fixture.folders.folder(QStringLiteral("a"));
    fixture.rememberRoots({folder});
    fixture.app->refreshPreferencesSelection();
    ASSERT_EQ(fixture.app->selectedPaths(), QStringList{canonical(folder)});
    showResults(*fixture.app);
    const std::uint64_t epoch = fixture.app->pickerScopeEpoch();

    const auto picker = std::make_shared<ScriptedPicker>();
    picker->answer = FolderPickerChosen{{folder}};
    picker->whileOpen = [&] { EXPECT_TRUE(fixture.app->isChoosingFolders()); };
    finish(fixture.app->chooseFolders(picker));
    EXPECT_EQ(picker->opened, 1);
    EXPECT_EQ(fixture.app->pickerScopeEpoch(), epoch + 1);
    EXPECT_FALSE(resultsShown(*fixture.app));
    EXPECT_FALSE(fixture.app->isChoosingFolders());
    // Both tokens have to be gone after the choice, or the store would still hold a picker that
    // has closed.
    EXPECT_EQ(fixture.app->activePickerToken(), std::nullopt);
    EXPECT_EQ(fixture.app->pickerPreparationToken(), std::nullopt);
    EXPECT_EQ(fixture.app->selectedPaths(), QStringList{canonical(folder)});
}

// A folder the settings cannot keep, chosen from the scan scope: that choice
// alone is refused, whether its name is not UTF-8, it was removed, replaced
// by a file or by links in a loop while the picker was open, or this account
// cannot read it. The remembered scope, the results on screen and scanning
// stay as they were, and the error line says why.
TEST(LiveAppStoreScopeTest, AChosenFolderTheSettingsCannotKeepLeavesTheScopeAndTheResults) {
    for (const testing::RefusedScanFolder& c : testing::refusedScanFolders()) {
        SCOPED_TRACE(c.name);
        StoreWithSettings fixture;
        const QString folder = fixture.folders.folder(QStringLiteral("a"));
        fixture.rememberRoots({folder});
        fixture.app->refreshPreferencesSelection();
        // The starting point for the last check of the loop: scanning was possible before the
        // refusal, so finding it possible afterwards shows that it was kept.
        ASSERT_TRUE(fixture.app->canStartScan());
        showResults(*fixture.app);
        const std::uint64_t epoch = fixture.app->pickerScopeEpoch();
        const QString chosen = c.make(fixture.folders);
        struct stat made {};
        // The folder has to exist before the picker opens, so that a refusal comes from the case
        // itself and not from a failed setup. The path goes to stat as bytes because a name may
        // not be valid UTF-8. An unreadable folder passes too, as stat needs no read permission on
        // the folder itself.
        ASSERT_EQ(::stat(PathText::toBytes(chosen).c_str(), &made), 0);

        const auto picker = std::make_shared<ScriptedPicker>();
        picker->answer = FolderPickerChosen{{chosen}};
        // Set just for cases that alter the folder while the picker is open. The lambda holds c
        // and chosen by reference, and both outlive the finish() call below.
        if (c.whileOpen) picker->whileOpen = [&] { c.whileOpen(chosen); };
        {
            // Root can read a folder whatever its permission bits say, so a case about an
            // unreadable folder would not be refused under root without this. The optional stays
            // empty for the other cases, and the inner block ends its effect before the checks
            // run.
            std::optional<testing::WithoutPermissionOverride> withoutOverride;
            if (c.closedToRoot) {
                ASSERT_TRUE(withoutOverride.emplace().holds());
            }
            finish(fixture.app->chooseFolders(picker));
        }
        EXPECT_EQ(picker->opened, 1);
        EXPECT_TRUE(std::holds_alternative<PreferencesReady>(fixture.controller().phase()));
        EXPECT_EQ(fixture.app->selectedPaths(), QStringList{canonical(folder)});
        EXPECT_TRUE(resultsShown(*fixture.app)) << "the results stay";
        EXPECT_EQ(fixture.app->pickerScopeEpoch(), epoch);
        EXPECT_EQ(fixture.app->errorMessage(), c.reason);
        EXPECT_FALSE(fixture.app->isChoosingFolders());
        EXPECT_TRUE(fixture.app->canChooseFolders());
        EXPECT_TRUE(fixture.app->canStartScan());
    }
}

// No refresh follows the picker: chooseFolders() itself has to move the store from the startup
// disk to the chosen folder.
TEST(LiveAppStoreScopeTest, ANewChoiceBecomesTheScope) {
    StoreWithSettings fixture;
    fixture.app->refreshPreferencesSelection();
    const QString folder = fixture.folders.folder(QStringLiteral("chosen"));
    const auto picker = std::make_shared<ScriptedPicker>();
    picker->answer = FolderPickerChosen{{folder}};
    finish(fixture.app->chooseFolders(picker));
    EXPECT_FALSE(fixture.app->isStartupDisk());
    EXPECT_EQ(fixture.app->selectedPaths(), QStringList{canonical(folder)});
    EXPECT_EQ(fixture.app->rememberedMode(), "custom_folders");
    EXPECT_TRUE(fixture.app->canStartScan());
}

// Coming back does not revive an admission. If the epoch is 1 when the picker is admitted, going
// away and returning bring it to 3; the host is reachable again, yet the old admission is no
// longer accepted and its commit ends in Conflict.
TEST(LiveAppStoreScopeTest, AHostThatWentAwayWhileThePickerWasOpenFailsTheCommit) {
    StoreWithSettings fixture;
    fixture.app->refreshPreferencesSelection();
    const auto admission = finish(fixture.app->beginOriginalPicker());
    ASSERT_TRUE(admission.has_value());
    const std::uint64_t epoch = fixture.app->pickerScopeEpoch();
    fixture.app->setPickerRootReachable(false, nullptr);
    fixture.app->setPickerRootReachable(true, fixture.app->pickerOwner().get());
    EXPECT_TRUE(fixture.app->pickerRootReachable());
    EXPECT_EQ(fixture.app->pickerScopeEpoch(), epoch + 2);
    EXPECT_FALSE(fixture.app->acceptsOriginalPicker(*admission));
    const auto committed =
        finish(fixture.app->commitOriginalPicker(*admission, {fixture.folders.folder(QStringLiteral("b"))}));
    EXPECT_EQ(committed.error(), PersistenceError::Conflict);
    EXPECT_TRUE(fixture.app->isStartupDisk()) << "the remembered scope is unchanged";
    // A failed commit does not end the picker. The holder of the admission still has to finish it,
    // even though it is no longer accepted, and the store then stops reporting a choice in
    // progress.
    fixture.app->finishOriginalPicker(*admission);
    EXPECT_FALSE(fixture.app->isChoosingFolders());
}

// Reachability is tied to the owner passed in: reporting true with a pointer other than the
// store's own pickerOwner() does not make the root reachable.
TEST(LiveAppStoreScopeTest, AnotherOwnerIsNotTheHost) {
    StoreWithSettings fixture;
    const LiveAppStore::PickerOwner stranger;
    fixture.app->setPickerRootReachable(true, &stranger);
    EXPECT_FALSE(fixture.app->pickerRootReachable());
    EXPECT_FALSE(fixture.app->canChooseFolders());
}

TEST(LiveAppStoreScopeTest, ADiscardFlagsOnlyARestoredLastScan) {
    mvengine::LastScanRecord record;
    record.completedAtSecs = 7;
    struct Case {
        const char* name;
        std::function<void(RestoredScanState&)> arrange;
        RestoredScanState::Phase expected;
    };
    // In the first case the record comes back unchanged with its flag set to true. The other three
    // phases must come through the discard as they were. finishLoad() takes the token that
    // beginLoad() hands out, so the two calls belong together.
    const Case cases[] = {
        {"restored", [&](RestoredScanState& restored) { restored.finishLoad(*restored.beginLoad(), record); },
         RestoredScanState::Restored{record, true}},
        {"empty", [](RestoredScanState&) {}, RestoredScanState::Empty{}},
        {"loading", [](RestoredScanState& restored) { (void)restored.beginLoad(); },
         RestoredScanState::Loading{}},
        {"superseded", [](RestoredScanState& restored) { restored.supersede(); },
         RestoredScanState::Superseded{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWithSettings fixture;
        c.arrange(fixture.app->restored());
        // The first snapshot seen is a change of the remembered scope.
        fixture.app->refreshPreferencesSelection();
        EXPECT_EQ(fixture.app->restored().phase(), c.expected);
    }
}

TEST(LiveAppStoreScopeTest, FoldersWithNoneSelectedOfferChoosingOrTheWholeDisk) {
    StoreWithSettings fixture;
    fixture.rememberRoots({fixture.folders.folder(QStringLiteral("a"))});
    finish(fixture.controller().setScope(ScopeKey::home, false));
    fixture.app->refreshPreferencesSelection();
    const auto block = fixture.app->scanBlock();
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->kind, Kind::noScope);
    // The vectors are compared in order, so choosing folders has to be offered before selecting
    // the whole disk. The extra parentheses keep the comma in the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(block->actions, (std::vector<Action>{Action::chooseFolders, Action::selectAll}));
    EXPECT_EQ(fixture.app->scopeFeedback(), std::nullopt) << "nothing was refused yet";
    EXPECT_EQ(fixture.app->scopeTitle(), "Selected folders");
    EXPECT_EQ(fixture.app->resultScopeTitle(), "Selected folders");
    EXPECT_FALSE(fixture.app->ordinaryAccessRecoveryRelevant());
}

TEST(LiveAppStoreScopeTest, TheStartupDiskWithNothingElseGoingOnHasNoBlock) {
    StoreWithSettings fixture;
    fixture.app->refreshPreferencesSelection();
    EXPECT_EQ(fixture.app->scanBlock(), std::nullopt);
    EXPECT_EQ(fixture.app->scopeTitle(), "Startup disk");
    EXPECT_TRUE(fixture.app->resultScopePaths().isEmpty());
    EXPECT_TRUE(fixture.app->ordinaryAccessRecoveryRelevant());
}

// Several causes can hold at once, and the block names one of them. The "beats" cases set up two
// together, so they fix the order of precedence: a scan before a picker, a busy sheet before a
// review.
TEST(LiveAppStoreScopeTest, TheFirstCauseGivesTheBlock) {
    struct Case {
        const char* name;
        std::function<void(StoreWithSettings&)> arrange;
        Kind kind;
    };
    const Case cases[] = {
        {"a running scan beats an open picker",
         [](StoreWithSettings& f) {
             ASSERT_TRUE(finish(f.app->beginOriginalPicker()));
             f.app->state().begin(QStringLiteral("s"));
         },
         Kind::scanning},
        {"an open picker", [](StoreWithSettings& f) { ASSERT_TRUE(finish(f.app->beginOriginalPicker())); },
         Kind::choosingFolders},
        {"a busy sheet beats a review",
         [](StoreWithSettings& f) {
             // The folder must exist when it is remembered and vanish afterwards, so that
             // checkLocations() finds a saved location missing.
             const QString folder = f.folders.folder(QStringLiteral("gone"));
             f.rememberRoots({folder});
             f.app->refreshPreferencesSelection();
             QDir(folder).removeRecursively();
             f.checkLocations();
             // Without a review really pending, the case would pass on the busy sheet alone and
             // prove nothing about precedence. A failed ASSERT here leaves just the lambda, so the
             // checks in the loop still run.
             ASSERT_TRUE(f.app->preferencesNeedReview());
             f.app->trash().setFlow(LiveTrashModel::Flows::NothingToDelete{});
         },
         Kind::sheetBusy},
        {"settings held by a scan", [](StoreWithSettings& f) { f.controller().setScanActive(true); },
         Kind::settingsUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWithSettings fixture;
        fixture.app->refreshPreferencesSelection();
        // Arranged after the refresh, so each case starts from the startup disk with no block, as
        // the test above establishes, and the block found must come from the case.
        c.arrange(fixture);
        EXPECT_FALSE(fixture.app->canStartScan());
        const auto block = fixture.app->scanBlock();
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->kind, c.kind);
    }
}

// The first admission is neither committed nor finished, so it still holds the picker. A second
// request gets Unavailable, unlike the Conflict that a stale commit gets.
TEST(LiveAppStoreScopeTest, APickerCannotOpenTwice) {
    StoreWithSettings fixture;
    ASSERT_TRUE(finish(fixture.app->beginOriginalPicker()));
    EXPECT_FALSE(fixture.app->canChooseFolders());
    EXPECT_EQ(finish(fixture.app->beginOriginalPicker()).error(), PersistenceError::Unavailable);
}

}  // namespace
}  // namespace mvcore
