// The menus both interfaces put on the main window's menu bar: "Morvane"
// with "Settings…" (Ctrl+,) and, where the interface can quit, "Quit
// Morvane" (Ctrl+Q); and "Go" with one item per numbered section on Ctrl+1
// to Ctrl+9. The live and the preset command sets differ only in what the
// items call and when they are enabled, so both build their menus here and
// keep those rules to themselves.
#pragma once

#include <QString>

#include <functional>
#include <vector>

class QAction;
class QMenuBar;
class QObject;

namespace mvfeatures {

// One numbered item of the Go menu.
struct GoCommand {
    QString title;
    int number = 0;  // 1 to 9: the item's digit shortcut
    std::function<void()> run;
};

// The items the menus were built with.
struct CommandMenuActions {
    QAction* settings = nullptr;
    QAction* quit = nullptr;  // none when no quit was given
    std::vector<QAction*> go;
};

// A title as a menu item's text: a menu takes "&" as the mark of a
// mnemonic, so each one is doubled to show as itself ("Large & Old Files"
// shows whole, with no Alt shortcut).
QString commandMenuText(const QString& title);

// Adds the two menus to `menuBar`. The actions' triggers run the given
// calls in `context`, so they end with it.
CommandMenuActions buildCommandMenus(QMenuBar& menuBar, QObject* context, std::function<void()> openSettings,
                                     std::function<void()> quit, const std::vector<GoCommand>& go);

}  // namespace mvfeatures
