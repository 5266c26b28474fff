// The window as the application builds it: a root view in a main window over
// a store on the real engine, onboarded, with a scripted folder picker.
#pragma once

#include <QMainWindow>

#include <memory>
#include <optional>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/root/LiveRootView.h"
#include "ScriptedPicker.h"
#include "view_models/RealEngineStore.h"

namespace mvfeatures::testing {

struct EngineRootWindow {
    mvcore::testing::RealEngineStore fixture;
    mvcore::LiveShellViewModel shell{*fixture.app};
    std::shared_ptr<mvcore::testing::ScriptedPicker> picker = std::make_shared<mvcore::testing::ScriptedPicker>();
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    LiveRootView* root = nullptr;

    EngineRootWindow() {
        root = new LiveRootView(
            *fixture.app, shell, picker, [](QMainWindow&) {}, [](const std::optional<QString>&, bool) {});
        window->setCentralWidget(root);
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        window->resize(1440, 960);
    }
    ~EngineRootWindow() {
        window.reset();
        mvcore::testing::settle();
    }

    // The first widget of that identifier shown in the window.
    template <class Widget = QWidget>
    Widget* shown(const QString& identifier) const {
        for (Widget* widget : window->findChildren<Widget*>(identifier))
            if (widget->isVisibleTo(window.get())) return widget;
        return nullptr;
    }
};

}  // namespace mvfeatures::testing
