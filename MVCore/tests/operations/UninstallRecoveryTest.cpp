/*
 * Checks which recovery steps are offered when an uninstall is blocked or leaves an item behind,
 * and how the application to retry is looked up again. Expected steps are vectors, so a wrong
 * order fails a check just as a missing step does. Live outcomes and their history records go
 * through the same table and must give equal answers. The remaining tests fix the button titles,
 * the addresses of the privacy panes and the rules for matching a target among the installed
 * applications.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MVCore/operations/UninstallRecovery.h"
#include "QtPrinting.h"

namespace mvcore {
namespace {

using Actions = std::vector<RecoveryAction>;
using mvengine::UninstallBlock;

// Each expected step is built once and compared whole, so the two settings steps differ only by
// the pane they carry.
const RecoveryAction tryAgainAction{RecoveryAction::TryAgain{}};
const RecoveryAction showInFinderAction{RecoveryAction::ShowInFinder{}};
const RecoveryAction fullDiskAccessAction{RecoveryAction::OpenPrivacySettings{PrivacyPane::fullDiskAccess}};
const RecoveryAction appManagementAction{RecoveryAction::OpenPrivacySettings{PrivacyPane::appManagement}};

TEST(UninstallRecoveryTest, ABlockOffersItsOneStepOrNone) {
    using enum UninstallBlock;
    for (UninstallBlock block :
         {Running, RunningUnknown, NotInstalled, InventoryIncomplete, LibraryUnavailable, SizeUnknown}) {
        // The number printed on a failure tells which block of the loop was being checked.
        EXPECT_EQ(UninstallRecovery::actions(block), Actions{tryAgainAction}) << static_cast<int>(block);
    }
    for (UninstallBlock block : {NotRemovable, AppStore, RootOwned}) {
        EXPECT_EQ(UninstallRecovery::actions(block), Actions{showInFinderAction}) << static_cast<int>(block);
    }
    for (UninstallBlock block : {SystemApp, AppleApp, OwnApp, Excluded, Protected, OutsideRoots}) {
        EXPECT_EQ(UninstallRecovery::actions(block), Actions{}) << static_cast<int>(block);
    }
}

TEST(UninstallRecoveryTest, AnOutcomeAndItsHistoryRecordOfferTheSameSteps) {
    using namespace mvengine;
    // The order is part of the expectation: the settings step that can lift the denial comes
    // first, trying again last.
    const Actions bundleDenied{appManagementAction, showInFinderAction, tryAgainAction};
    struct Case {
        const char* name;
        ItemOutcome outcome;
        HistoryItemResult history;
        // The steps expected when the second argument of actions is true; `other` holds those for
        // false.
        Actions bundle;
        Actions other;
    };
    // Only the denied row offers something for both kinds of item: three steps for the bundle, but
    // just the Full Disk Access step for anything else.
    const Case cases[] = {
        {"refused by a gate",
         ItemOutcomeSkipped{SkipReason::UninstallBlocked},
         HistoryItemResultSkipped{SkipReason::UninstallBlocked},
         {tryAgainAction},
         {}},
        {"left because the bundle stayed",
         ItemOutcomeSkipped{SkipReason::BundleNotRemoved},
         HistoryItemResultSkipped{SkipReason::BundleNotRemoved},
         {},
         {}},
        {"in use", ItemOutcomeInUse{}, HistoryItemResultInUse{}, {tryAgainAction}, {}},
        {"permission denied",
         ItemOutcomePermissionDenied{},
         HistoryItemResultPermissionDenied{},
         bundleDenied,
         {fullDiskAccessAction}},
        {"timed out", ItemOutcomeTimedOut{}, HistoryItemResultTimedOut{}, {}, {}},
        {"moved", ItemOutcomeTrashed{}, HistoryItemResultMoved{}, {}, {}},
        {"partly deleted", ItemOutcomeDeleteFailed{true}, HistoryItemResultDeleteFailed{true}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UninstallRecovery::actions(c.outcome, true), c.bundle);
        EXPECT_EQ(UninstallRecovery::actions(c.outcome, false), c.other);
        EXPECT_EQ(UninstallRecovery::actions(c.history, true), c.bundle);
        EXPECT_EQ(UninstallRecovery::actions(c.history, false), c.other);
    }
    // These two results have no live outcome to pair with, so they stand outside the table.
    for (const HistoryItemResult& onlyInHistory : {HistoryItemResult{HistoryItemResultInterrupted{}},
                                                   HistoryItemResult{HistoryItemResultNotRecorded{}}}) {
        EXPECT_EQ(UninstallRecovery::actions(onlyInHistory, true), Actions{});
    }
}

TEST(UninstallRecoveryTest, TitlesAndPaneAddresses) {
    EXPECT_EQ(title(fullDiskAccessAction), QStringLiteral("Open Full Disk Access Settings"));
    EXPECT_EQ(title(appManagementAction), QStringLiteral("Open App Management Settings"));
    EXPECT_EQ(title(showInFinderAction), QStringLiteral("Show in Finder"));
    EXPECT_EQ(title(tryAgainAction), QStringLiteral("Try again"));
    EXPECT_EQ(url(PrivacyPane::appManagement).toString(),
              QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AppBundles"));
    EXPECT_EQ(url(PrivacyPane::fullDiskAccess).toString(),
              QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
}

// Sets just the fields the lookup tests need and leaves the rest of the row at its defaults.
mvengine::InstalledAppRow installed(const char* id, const char* name, const char* path) {
    mvengine::InstalledAppRow row;
    row.id = id;
    row.name = name;
    row.displayPath = path;
    return row;
}

TEST(UninstallRecoveryTest, AnApplicationIsFoundOnlyByTheLastNameOfItsOnePath) {
    const auto editor = installed("a1", "Editor", "/Applications/Editor.app");
    const auto userEditor = installed("a2", "Editor", "/home/u/Applications/Editor.app");
    // Editor.app is a parent folder in this path; the last name is Helper.app, so a search for
    // Editor.app has to pass it over.
    const auto inside = installed("a3", "Helper", "/Applications/Editor.app/Contents/Helper.app");
    // The trailing slash is deliberate: the last name must still be read as Viewer.app and not as
    // an empty string.
    const auto viewer = installed("a4", "Viewer", "/Applications/Viewer.app/");

    EXPECT_EQ(UninstallTarget::find(QStringLiteral("Editor.app"), {editor, inside}),
              (UninstallTarget{.appID = QStringLiteral("a1"),
                               .name = QStringLiteral("Editor"),
                               .path = QStringLiteral("/Applications/Editor.app")}));
    EXPECT_EQ(UninstallTarget::find(QStringLiteral("Editor.app"), {}), std::nullopt);
    EXPECT_EQ(UninstallTarget::find(QStringLiteral("Editor.app"), {editor, userEditor}), std::nullopt)
        << "two installs of one name are not told apart";
    EXPECT_EQ(UninstallTarget::find(QStringLiteral("Editor.app"), {inside}), std::nullopt)
        << "a name only in a parent folder does not match";
    EXPECT_EQ(UninstallTarget::find(QStringLiteral("Viewer.app"), {viewer})->appID, QStringLiteral("a4"));
    // The comparison is case-sensitive, so a lower-case e is enough to miss.
    EXPECT_EQ(UninstallTarget::find(QStringLiteral("editor.app"), {editor}), std::nullopt);
}

TEST(UninstallRecoveryTest, TargetsAreEqualOnlyWithEqualPaths) {
    const UninstallTarget withPath{
        .appID = QStringLiteral("a"), .name = QStringLiteral("A"), .path = QStringLiteral("/x/A.app")};
    // A copy with one field cleared leaves the path as the sole possible cause of the inequality.
    UninstallTarget withoutPath = withPath;
    withoutPath.path.reset();
    EXPECT_NE(withPath, withoutPath);
    EXPECT_EQ(
        withoutPath,
        (UninstallTarget{.appID = QStringLiteral("a"), .name = QStringLiteral("A"), .path = std::nullopt}));
}

}  // namespace
}  // namespace mvcore
