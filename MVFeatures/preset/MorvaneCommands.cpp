/*
 * Turns the shell's navigation table into menu entries and keeps them enabled in step with the
 * preset store. The table is converted once, on first use, and shared by all callers afterwards.
 * The constructor numbers the entries, hands them to the shared menu builder and keeps the
 * returned actions, which `refresh` then switches on each change signal from the store.
 */
#include "MVFeatures/preset/MorvaneCommands.h"

#include <QAction>
#include <QMenuBar>

#include "MVCore/preset/AppStore.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVFeatures/root/CommandMenus.h"

namespace mvfeatures::preset {

using mvcore::Route;

const std::vector<SidebarSection>& SidebarSection::all() {
    // The sidebar's own table, Old Files included: the menu is the only way
    // there in the preset interface.
    static const std::vector<SidebarSection> sections = [] {
        std::vector<SidebarSection> built;
        for (const mvcore::ShellViewModel::NavDef& def : mvcore::ShellViewModel::navDefs)
            built.push_back(
                {def.route, QString::fromUtf8(def.label), iconNamed(QString::fromLatin1(def.icon))});
        return built;
    }();
    return sections;
}

mvdesign::MVIcon SidebarSection::iconNamed(const QString& name) {
    // A name the design system can't resolve gives `donut_small`, so a wrong icon name in the
    // table never stops the menu from being built.
    return mvdesign::iconFromRawValue(name.toStdString()).value_or(mvdesign::MVIcon::donut_small);
}

MorvaneCommands::MorvaneCommands(mvcore::preset::AppStore& store, QMenuBar& menuBar, QObject* parent)
    : QObject(parent), store_(&store) {
    const auto go = [this](Route route) {
        if (store_) store_->go(route);
    };
    std::vector<GoCommand> commands;
    int number = 0;
    for (const SidebarSection& section : SidebarSection::all()) {
        const Route route = section.route;
        // The number is raised before use, so the first section gets 1 and the second 2. The route
        // is copied into the closure because `section` is only a loop reference.
        commands.push_back({section.title, ++number, [go, route] { go(route); }});
    }
    // No quit item: the preset commands only navigate.
    const CommandMenuActions actions = buildCommandMenus(
        menuBar, this, [go] { go(Route::settings); }, nullptr, commands);
    // Both members must be set before the `refresh` below, which uses `settings_` without a null
    // check.
    settings_ = actions.settings;
    go_ = actions.go;
    connect(&store, &mvcore::preset::AppStore::changed, this, &MorvaneCommands::refresh);
    refresh();
}

void MorvaneCommands::refresh() {
    const bool enabled = store_ && store_->shortcutsEnabled();
    settings_->setEnabled(enabled);
    for (QAction* item : go_) item->setEnabled(enabled);
}

}  // namespace mvfeatures::preset
