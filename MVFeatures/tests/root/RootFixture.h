// A root view in a main window over a store whose settings live in a
// temporary folder and are not loaded yet, recording what the root hands
// to the window configurer, the appearance reconciler and the reminder.
#pragma once

#include <QApplication>
#include <QMainWindow>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVFeatures/root/LiveRootView.h"
#include "store/StoreTestSupport.h"

namespace mvfeatures::testing {

struct RootFixture {
    mvcore::testing::StoreWithSettings store{false};
    mvcore::LiveShellViewModel shell{*store.app};
    std::shared_ptr<mvcore::testing::ScriptedPicker> picker = std::make_shared<mvcore::testing::ScriptedPicker>();
    std::vector<AppearanceInput> reconciled;
    std::vector<mvcore::ReminderFrequency> synced;
    int configured = 0;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    LiveRootView* root = nullptr;

    // `consent`, when given, is the store's usage-data consent model.
    explicit RootFixture(std::shared_ptr<mvcore::UsageDataConsentModel> consent = nullptr)
        : store(false, std::move(consent)) {
        root = new LiveRootView(
            *store.app, shell, picker, [this](QMainWindow&) { ++configured; },
            [this](const std::optional<QString>& theme, bool failed) { reconciled.push_back({theme, failed}); });
        root->setReminderSync([this](mvcore::ReminderFrequency frequency) -> QCoro::Task<> {
            synced.push_back(frequency);
            return nothing();
        });
        window->setCentralWidget(root);
        window->resize(1200, 800);
    }
    ~RootFixture() {
        window.reset();
        mvcore::testing::settle();
    }

    static QCoro::Task<> nothing() { co_return; }

    // Saves a document, as an earlier run would have left it.
    void saved(const std::function<void(mvengine::Preferences&)>& edit) {
        mvengine::LocalPreferencesStore handle = store.folders.otherHandle();
        mvengine::PreferencesSnapshot current = handle.load().value();
        edit(current.preferences);
        ASSERT_TRUE(handle.save(current.revision, current.preferences).has_value());
    }

    void show() {
        window->show();
        QApplication::setActiveWindow(window.get());
    }

    bool reachable() const {
        return shell.shellReachable() && store.app->pickerRootReachable();
    }
    // Found and shown in the window (pages replaced earlier may wait for
    // their deletion, hidden).
    bool shows(const QString& identifier) const {
        const QList<QWidget*> found = window->findChildren<QWidget*>(identifier);
        return std::any_of(found.begin(), found.end(),
                           [this](const QWidget* widget) { return widget->isVisibleTo(window.get()); });
    }
};

}  // namespace mvfeatures::testing
