/*
 * Turns the store's state into one value that describes the column and keeps a child widget in
 * step with it. The binding pairs a lambda that computes the value with one that hands it to
 * render(). That method first offers the value to the column it has and builds a replacement when
 * apply() returns false or there is no column yet.
 */
#include "MVFeatures/preset/Sidebar.h"

#include <QPointer>
#include <QVBoxLayout>

#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/ShellViewModel.h"
#include "MVFeatures/overview/LiveScreenBinding.h"

namespace mvfeatures::preset {

SidebarChrome::Fields Sidebar::fields(const mvcore::preset::AppState& state, qreal width) {
    const mvcore::preset::ShellViewModel model(state);
    return SidebarChrome::Fields{
        .items = model.nav,
        .settingsCurrent = model.settingsCurrent,
        .showsSettings = true,
        .settingsEnabled = true,
        .showsShortcuts = true,
        .disk = SidebarDisk{volumeName(), model.usedFraction, model.freeLabel, model.diskAccessibility},
        .width = width,
    };
}

Sidebar::Sidebar(mvcore::preset::AppStore& store, qreal width, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("preset.sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bindToStore<SidebarChrome::Fields>(
        this, store, [width](const mvcore::preset::AppStore& from) { return fields(from.state(), width); },
        [this](const SidebarChrome::Fields& next) { render(next); });
}

void Sidebar::render(const SidebarChrome::Fields& next) {
    if (chrome_ != nullptr && chrome_->apply(next)) return;
    // The click handler holds a guarded pointer, so a click after the store is gone does nothing.
    const QPointer<mvcore::preset::AppStore> store(&store_);
    auto* chrome = new SidebarChrome(
        next,
        [store](mvcore::Route route) {
            if (store) store->go(route);
        },
        this);
    if (chrome_ != nullptr) {
        // replaceWidget() hands back the layout item of the old column, which the caller must
        // delete; the widget itself is untouched by that.
        delete layout()->replaceWidget(chrome_, chrome);
        // Deletion waits for the event loop, so a handler still running inside the old column can
        // finish; hiding it now keeps both columns from showing meanwhile.
        chrome_->hide();
        chrome_->deleteLater();
    } else {
        layout()->addWidget(chrome);
    }
    chrome_ = chrome;
    chrome_->show();
}

}  // namespace mvfeatures::preset
