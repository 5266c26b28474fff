#include "MVFeatures/root/LiveMorvaneCommands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveShellViewModel.h"

namespace mvfeatures {

QString LiveMorvaneCommands::menuText(const QString& title) {
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

LiveMorvaneCommands::LiveMorvaneCommands(mvcore::LiveShellViewModel& shell, std::function<void()> quit,
                                         QMenuBar& menuBar, QObject* parent)
    : QObject(parent), shell_(shell) {
    QMenu* application = menuBar.addMenu(QStringLiteral("Morvane"));
    application->setObjectName(QStringLiteral("menu.morvane"));
    settings_ = application->addAction(QStringLiteral("Settings\u2026"));
    settings_->setObjectName(QStringLiteral("menu.settings"));
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setMenuRole(QAction::PreferencesRole);
    connect(settings_, &QAction::triggered, this, [this] { shell_.openSettingsCommand(); });
    application->addSeparator();
    quit_ = application->addAction(QStringLiteral("Quit Morvane"));
    quit_->setObjectName(QStringLiteral("menu.quit"));
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setMenuRole(QAction::QuitRole);
    connect(quit_, &QAction::triggered, this, [quit = std::move(quit)] {
        if (quit) quit();
    });

    QMenu* go = menuBar.addMenu(QStringLiteral("Go"));
    go->setObjectName(QStringLiteral("menu.go"));
    for (const mvcore::LiveShellViewModel::SectionCommand& command : shell_.sectionCommands()) {
        QAction* item = go->addAction(menuText(command.title));
        item->setObjectName(QStringLiteral("menu.go.%1").arg(command.number));
        // The numbers are the positions 1 to 9, one digit each.
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + command.number)));
        const int number = command.number;
        connect(item, &QAction::triggered, this, [this, number] { shell_.selectSection(number); });
        go_.push_back(item);
    }

    // The settings item also follows the store's preparing and sheet flags.
    connect(&shell_, &mvcore::LiveShellViewModel::changed, this, &LiveMorvaneCommands::refresh);
    connect(&shell_.store(), &mvcore::LiveAppStore::changed, this, &LiveMorvaneCommands::refresh);
    refresh();
}

void LiveMorvaneCommands::refresh() {
    settings_->setEnabled(shell_.settingsCommandEnabled());
    const bool enabled = shell_.commandsEnabled();
    for (QAction* item : go_) item->setEnabled(enabled);
}

}  // namespace mvfeatures
