/*
 * Builds the menus once from the shell's section list and keeps the resulting actions, so later
 * changes in the shell or store only switch items on or off.
 */
#include "MVFeatures/root/LiveMorvaneCommands.h"

#include <QAction>
#include <QMenuBar>

#include <utility>

#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVFeatures/root/CommandMenus.h"

namespace mvfeatures {

QString LiveMorvaneCommands::menuText(const QString& title) {
    return commandMenuText(title);
}

LiveMorvaneCommands::LiveMorvaneCommands(mvcore::LiveShellViewModel& shell, std::function<void()> quit,
                                         QMenuBar& menuBar, QObject* parent)
    : QObject(parent), shell_(shell) {
    std::vector<GoCommand> go;
    for (const mvcore::LiveShellViewModel::SectionCommand& command : shell_.sectionCommands()) {
        // Copied by value because the handler runs long after this loop's `command` is gone.
        const int number = command.number;
        go.push_back({command.title, number, [this, number] { shell_.selectSection(number); }});
    }
    // The quit item is there even without a call: the menu keeps its shape.
    const CommandMenuActions actions = buildCommandMenus(
        menuBar, this, [this] { shell_.openSettingsCommand(); },
        [quit = std::move(quit)] {
            // Calling an empty `std::function` throws, so without a call the item does nothing.
            if (quit) quit();
        },
        go);
    settings_ = actions.settings;
    quit_ = actions.quit;
    go_ = actions.go;

    // The settings item also follows the store's preparing and sheet flags.
    connect(&shell_, &mvcore::LiveShellViewModel::changed, this, &LiveMorvaneCommands::refresh);
    connect(&shell_.store(), &mvcore::LiveAppStore::changed, this, &LiveMorvaneCommands::refresh);
    // The signals report later changes only, so the starting state is set here, after the actions
    // `refresh` dereferences unchecked are stored.
    refresh();
}

// Leaves `quit_` alone, so quitting doesn't depend on the shell's state.
void LiveMorvaneCommands::refresh() {
    settings_->setEnabled(shell_.settingsCommandEnabled());
    const bool enabled = shell_.commandsEnabled();
    for (QAction* item : go_) item->setEnabled(enabled);
}

}  // namespace mvfeatures
