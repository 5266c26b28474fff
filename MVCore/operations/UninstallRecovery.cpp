/*
 * Chooses the buttons offered after an uninstall was refused or left something behind, and finds
 * the installed application an uninstall concerns. A refused plan maps straight from its block
 * reason to actions. Item outcomes and history records are different variants, so each is first
 * reduced to the same small result, and one function then picks the actions from that and from
 * whether the item is the application bundle. An empty list means no button is offered.
 */
#include "MVCore/operations/UninstallRecovery.h"

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/foundation/Overloaded.h"

namespace mvcore {

namespace {

using Block = mvengine::UninstallBlock;

RecoveryAction openPane(PrivacyPane pane) {
    return RecoveryAction{RecoveryAction::OpenPrivacySettings{pane}};
}

const RecoveryAction tryAgain{RecoveryAction::TryAgain{}};
const RecoveryAction showInFinder{RecoveryAction::ShowInFinder{}};

// The same rules serve an item outcome and its history record: only a
// refusal by a gate, a busy item and a denied permission have a next step.
enum class RecoverableResult { uninstallBlocked, inUse, permissionDenied, other };

// The order of each list is the order in which callers receive the actions. A denied bundle gives
// App Management settings, Finder, then a retry, while denied data gives only Full Disk Access
// settings.
std::vector<RecoveryAction> actionsFor(RecoverableResult result, bool isBundle) {
    switch (result) {
        case RecoverableResult::uninstallBlocked:
        case RecoverableResult::inUse:
            if (isBundle) return {tryAgain};
            return {};
        case RecoverableResult::permissionDenied:
            if (isBundle) return {openPane(PrivacyPane::appManagement), showInFinder, tryAgain};
            return {openPane(PrivacyPane::fullDiskAccess)};
        case RecoverableResult::other: return {};
    }
    return {};
}

// Only a skip caused by an uninstall gate can lead to a retry; other skip reasons end with no
// action.
RecoverableResult skipped(mvengine::SkipReason reason) {
    return reason == mvengine::SkipReason::UninstallBlocked ? RecoverableResult::uninstallBlocked
                                                            : RecoverableResult::other;
}

// The last component of a path read as a file path: trailing separators do
// not count, and a bare "/" has none.
QString lastComponent(const QString& path) {
    // For "/Applications/Foo.app/", 22 characters long, end drops to 21, the last separator before
    // it is at 13, start is 14 and the result is "Foo.app".
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/')) --end;
    // Without any separator the search gives -1, so start is 0 and the whole path is the name. For
    // a bare "/", end is 0 and the search position -1 means the last character, so start becomes 1
    // and nothing is left.
    const qsizetype start = path.lastIndexOf(QLatin1Char('/'), end - 1) + 1;
    return path.mid(start, end - start);
}

}  // namespace

QString title(const RecoveryAction& action) {
    return std::visit(
        Overloaded{
            [](const RecoveryAction::OpenPrivacySettings& open) {
                // Any pane other than Full Disk Access takes the App Management title, so a new
                // pane needs its own branch here as well as an address in url.
                return open.pane == PrivacyPane::fullDiskAccess
                           ? QStringLiteral("Open Full Disk Access Settings")
                           : QStringLiteral("Open App Management Settings");
            },
            [](const RecoveryAction::ShowInFinder&) { return QStringLiteral("Show in Finder"); },
            [](const RecoveryAction::TryAgain&) { return QStringLiteral("Try again"); },
        },
        action.value);
}

QUrl url(PrivacyPane pane) {
    switch (pane) {
        case PrivacyPane::fullDiskAccess: return LiveAccessProvider::settingsURL();
        case PrivacyPane::appManagement:
            return QUrl(
                QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AppBundles"));
    }
    return {};
}

std::optional<UninstallTarget> UninstallTarget::find(const QString& bundleFileName,
                                                     const std::vector<mvengine::InstalledAppRow>& rows) {
    // Points into rows, which stays unchanged during the search; the strings are copied out before
    // returning.
    const mvengine::InstalledAppRow* match = nullptr;
    for (const mvengine::InstalledAppRow& row : rows) {
        if (lastComponent(QString::fromStdString(row.displayPath)) != bundleFileName) continue;
        // A second match ends the search without a target, so the wrong install is never picked by
        // its position in the list.
        if (match != nullptr) return std::nullopt;
        match = &row;
    }
    if (match == nullptr) return std::nullopt;
    return UninstallTarget{.appID = QString::fromStdString(match->id),
                           .name = QString::fromStdString(match->name),
                           .path = QString::fromStdString(match->displayPath)};
}

namespace UninstallRecovery {

// These choices belong with the messages in UninstallText::blocked: where the text asks the user
// to try again there is a retry, and where it sends them to Finder there is a button for it.
std::vector<RecoveryAction> actions(mvengine::UninstallBlock blocked) {
    switch (blocked) {
        case Block::Running:
        case Block::RunningUnknown:
        case Block::NotInstalled:
        case Block::InventoryIncomplete:
        case Block::LibraryUnavailable:
        case Block::SizeUnknown: return {tryAgain};
        case Block::NotRemovable:
        case Block::AppStore:
        case Block::RootOwned: return {showInFinder};
        case Block::SystemApp:
        case Block::AppleApp:
        case Block::OwnApp:
        case Block::Excluded:
        case Block::Protected:
        case Block::OutsideRoots: return {};
    }
    return {};
}

// The generic lambda catches the remaining outcomes, so a new outcome type compiles without notice
// and offers no action until it is given a branch here.
std::vector<RecoveryAction> actions(const mvengine::ItemOutcome& outcome, bool isBundle) {
    const RecoverableResult result = std::visit(
        Overloaded{
            [](const mvengine::ItemOutcomeSkipped& skip) { return skipped(skip.reason); },
            [](const mvengine::ItemOutcomeInUse&) { return RecoverableResult::inUse; },
            [](const mvengine::ItemOutcomePermissionDenied&) { return RecoverableResult::permissionDenied; },
            [](const auto&) { return RecoverableResult::other; },
        },
        outcome);
    return actionsFor(result, isBundle);
}

// Keep these branches in step with the overload above, or the same failure would offer different
// buttons in the result and in the history.
std::vector<RecoveryAction> actions(const mvengine::HistoryItemResult& history, bool isBundle) {
    const RecoverableResult result =
        std::visit(Overloaded{
                       [](const mvengine::HistoryItemResultSkipped& skip) { return skipped(skip.reason); },
                       [](const mvengine::HistoryItemResultInUse&) { return RecoverableResult::inUse; },
                       [](const mvengine::HistoryItemResultPermissionDenied&) {
                           return RecoverableResult::permissionDenied;
                       },
                       [](const auto&) { return RecoverableResult::other; },
                   },
                   history);
    return actionsFor(result, isBundle);
}

}  // namespace UninstallRecovery

}  // namespace mvcore
