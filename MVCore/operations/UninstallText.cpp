/*
 * Builds the message for each reason the engine can give for refusing an uninstall. A single
 * switch picks the sentence and joins the application's name into it, so the text depends on
 * nothing but the two arguments. The reasons are the same ones UninstallRecovery::actions turns
 * into buttons, and a change to the advice in a message may need a matching change there.
 */
#include "MVCore/operations/UninstallText.h"

namespace mvcore::UninstallText {

// The name is inserted exactly as given. With "Notes" and Running the result is "Notes is open.
// Quit it first, then try again."; an empty name would leave the sentence starting with a space.
QString blocked(mvengine::UninstallBlock reason, const QString& app) {
    using Block = mvengine::UninstallBlock;
    // No default label is present, which lets a compiler that checks enum switches point out a
    // reason without a message.
    switch (reason) {
        case Block::Running: return app + QStringLiteral(" is open. Quit it first, then try again.");
        // Here the name falls inside the sentence, so the literals on both sides carry the spaces
        // around it; keep them when rewording.
        case Block::RunningUnknown:
            return QStringLiteral("macOS did not say which apps are open, so Morvane cannot be sure ") + app +
                   QStringLiteral(" is closed. Nothing was changed.");
        case Block::NotInstalled:
            return app +
                   QStringLiteral(
                       " changed since the list was read. Nothing was changed. Refresh the list and try "
                       "again.");
        case Block::InventoryIncomplete:
            return QStringLiteral("The installed-app list is incomplete, so Morvane cannot safely remove ") +
                   app + QStringLiteral(". Refresh and try again.");
        case Block::LibraryUnavailable:
            // The name is followed directly by a possessive, so the next literal starts without a
            // space.
            return QStringLiteral("Morvane could not read your Library folders, so it cannot find ") + app +
                   QStringLiteral("'s data. Nothing was changed.");
        case Block::SystemApp:
            return app + QStringLiteral(" is part of macOS. Morvane never removes system apps.");
        case Block::AppleApp:
            return app + QStringLiteral(" is made by Apple. Morvane never removes Apple apps.");
        case Block::OwnApp: return QStringLiteral("Morvane cannot remove itself.");
        case Block::Excluded:
            return app + QStringLiteral(" is excluded in Settings, so Morvane leaves it alone.");
        case Block::Protected:
            return app + QStringLiteral(" is in a protected location. Morvane leaves it alone.");
        case Block::OutsideRoots:
            return app +
                   QStringLiteral(" is outside the standard application folders. Morvane leaves it alone.");
        case Block::NotRemovable:
            return app +
                   QStringLiteral(
                       " cannot be removed from here: its folder is read-only or the app is locked. Nothing "
                       "was changed.");
        // The manual route is spelled out because a retry from here would meet the same ownership;
        // the matching action is to show the application in Finder, not to try again.
        case Block::AppStore:
            return app +
                   QStringLiteral(
                       " came from the App Store and is owned by macOS, so Morvane cannot move it to the "
                       "Trash. Nothing was changed. Remove it in Launchpad (press and hold the icon, then "
                       "click the X) or drag it to the Trash in Finder.");
        case Block::RootOwned:
            return app + QStringLiteral(
                             " is owned by the system administrator, so Morvane cannot move it to the Trash. "
                             "Nothing was changed. Remove it in Finder: drag it to the Trash and enter your "
                             "password when asked.");
        case Block::SizeUnknown:
            return QStringLiteral("Morvane could not measure ") + app +
                   QStringLiteral(" completely, so it will not remove it. Nothing was changed.");
    }
    // A value that matches no case yields an empty message, so a caller has no text to show for
    // it.
    return {};
}

}  // namespace mvcore::UninstallText
