/*
 * Fills a menu bar with an application menu and a numbered navigation menu, and returns the
 * created actions so the caller can go on to adjust them. Each action gets an object name for
 * lookup, a Ctrl shortcut and a handler that runs one of the functions passed in.
 */
#include "MVFeatures/root/CommandMenus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <utility>

namespace mvfeatures {

QString commandMenuText(const QString& title) {
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

CommandMenuActions buildCommandMenus(QMenuBar& menuBar, QObject* context, std::function<void()> openSettings,
                                     std::function<void()> quit, const std::vector<GoCommand>& go) {
    CommandMenuActions actions;
    QMenu* application = menuBar.addMenu(QStringLiteral("Morvane"));
    application->setObjectName(QStringLiteral("menu.morvane"));
    actions.settings = application->addAction(QStringLiteral("Settings\u2026"));
    actions.settings->setObjectName(QStringLiteral("menu.settings"));
    actions.settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // On macOS, Qt uses the role to move the item into the system's application menu.
    actions.settings->setMenuRole(QAction::PreferencesRole);
    QObject::connect(actions.settings, &QAction::triggered, context, [run = std::move(openSettings)] {
        if (run) run();
    });
    // An empty function leaves out both the separator and the item, and actions.quit stays null.
    // Since this test comes before the move, the handler calls `run` without checking it again.
    if (quit) {
        application->addSeparator();
        actions.quit = application->addAction(QStringLiteral("Quit Morvane"));
        actions.quit->setObjectName(QStringLiteral("menu.quit"));
        actions.quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        actions.quit->setMenuRole(QAction::QuitRole);
        QObject::connect(actions.quit, &QAction::triggered, context, [run = std::move(quit)] { run(); });
    }

    QMenu* menu = menuBar.addMenu(QStringLiteral("Go"));
    menu->setObjectName(QStringLiteral("menu.go"));
    for (const GoCommand& command : go) {
        QAction* item = menu->addAction(commandMenuText(command.title));
        item->setObjectName(QStringLiteral("menu.go.%1").arg(command.number));
        // The numbers are the positions 1 to 9, one digit each.
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + command.number)));
        // The function is copied into the handler, because `go` belongs to the caller and may be
        // gone when the item is chosen.
        QObject::connect(item, &QAction::triggered, context, [run = command.run] {
            if (run) run();
        });
        actions.go.push_back(item);
    }
    return actions;
}

}  // namespace mvfeatures
