// Fixtures of the application store's tests: a store over the scripted
// engine and, where a test needs settings, a real preferences controller
// over a store in a temporary folder, in the same lifecycle domain as the
// engine so that a folder picker can bind to it.
#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

#include "../preferences/PreferencesTestSupport.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/store/LiveAppStore.h"
#include "QtPrinting.h"
#include "ScriptedEngine.h"
#include "ScriptedPicker.h"

namespace mvcore::testing {

// The user's activity as a test sets it: by default nothing makes a scan
// wait.
class ScriptedActivity final : public BackgroundScanActivityProviding {
public:
    std::optional<QString> reason;
    mutable int asked = 0;  // how often a background scan asked to start
    std::optional<QString> waitingReason() const override {
        ++asked;
        return reason;
    }
};

inline LiveAppStore::Options quietOptions(std::shared_ptr<LivePreferencesRepository> repository,
                                          std::shared_ptr<BackgroundScanActivityProviding> activity) {
    LiveAppStore::Options options;
    options.preferencesRepository = std::move(repository);
    options.scheduler = std::make_shared<ManualScheduler>();
    options.backgroundActivity = std::move(activity);
    options.home = QStringLiteral("/home/someone");
    return options;
}

// A clear of a history kept in flight: the model is clearing until `finish`
// lets the engine answer and delivers the answer. Every engine call made
// while it lives is held with the clear's.
class HistoryClearInFlight {
public:
    explicit HistoryClearInFlight(LiveHistoryModel& history) { (void)history.clear(Date{}); }
    HistoryClearInFlight(const HistoryClearInFlight&) = delete;
    HistoryClearInFlight& operator=(const HistoryClearInFlight&) = delete;

    void finish() {
        held_.release();
        settle();
    }

private:
    HeldEngineCalls held_;
};

// A store with settings that are loaded, past onboarding, and a picker
// window on screen.
struct StoreWithSettings {
    FinishingEngineCalls calls;
    TemporaryStore folders;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ScriptedActivity> activity = std::make_shared<ScriptedActivity>();
    std::unique_ptr<LiveAppStore> app;
    int notifications = 0;
    // Ends before the store and the engine calls it holds run then.
    std::unique_ptr<HistoryClearInFlight> historyClear;

    // `consent`, when given, is the store's usage-data consent model.
    explicit StoreWithSettings(bool load = true, std::shared_ptr<UsageDataConsentModel> consent = nullptr) {
        engine->domain = folders.domain();
        LiveAppStore::Options options = quietOptions(folders.repository(), activity);
        options.consent = std::move(consent);
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
        QObject::connect(app.get(), &LiveAppStore::changed, [this] { ++notifications; });
        if (!load) return;
        finish(controller().reload());
        finish(controller().completeOnboarding(false));
        app->setPickerRootReachable(true, app->pickerOwner().get());
    }

    LivePreferencesController& controller() { return *app->preferences(); }

    // The folders become the saved roots, scanned as chosen folders.
    void rememberRoots(const QStringList& paths) { finish(controller().rememberRoots(paths)); }
    // The saved locations are checked again and the verdicts published.
    void checkLocations() { (void)finish(controller().scopeCandidate()); }
};

}  // namespace mvcore::testing
