// A store over the real engine, with settings in a temporary folder past
// onboarding and a manual clock, for tests that scan a fixture folder end to
// end. The engine admits its calls in the settings' lifecycle domain.
//
// A test may hand its own engine maker (see RecordingEngineStore.h) and
// relaunch: the store and its engine go away and new ones start on the same
// settings, as after the application quit and started again.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "../store/StoreTestSupport.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVEngine/MVEngine.h"

namespace mvcore::testing {

struct RealEngineStore {
    // Builds the engine of one launch in the settings' lifecycle domain.
    using EngineMaker = std::function<std::shared_ptr<mvengine::Engine>(const mvengine::LifecycleDomain&)>;

    FinishingEngineCalls calls;
    TemporaryStore folders;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    // What the user is doing, as a background scan asks it.
    std::shared_ptr<ScriptedActivity> activity = std::make_shared<ScriptedActivity>();
    std::shared_ptr<mvengine::Engine> engine;
    std::unique_ptr<LiveAppStore> app;

    RealEngineStore()
        : RealEngineStore([](const mvengine::LifecycleDomain& domain) {
              return std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(domain));
          }) {}
    // `home` is the store's account home; the quiet options' otherwise.
    explicit RealEngineStore(EngineMaker maker, std::optional<QString> home = std::nullopt)
        : maker_(std::move(maker)), home_(std::move(home)) {
        launch({});
        finish(app->preferences()->reload());
        finish(app->preferences()->completeOnboarding(false));
    }
    ~RealEngineStore() {
        app.reset();
        settle();
    }

    // The store and its engine go away; a new engine and store start on the
    // same settings, not loaded yet (loading them is the launch's to do),
    // with a fresh manual scheduler and `now` as the store's clock (the
    // current time when empty).
    void relaunch(LiveScanState::Clock now) {
        app.reset();
        engine.reset();
        settle();
        clock = std::make_shared<ManualScheduler>();
        launch(std::move(now));
    }

    // A folder of the temporary store holding one file of `bytes`.
    QString fixtureFolder(const QString& name, qsizetype bytes) {
        const QString root = folders.folder(name);
        QFile file(root + QStringLiteral("/data.bin"));
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(bytes, 'x'));
        return root;
    }
    // The folders become the saved scope.
    void saveScope(const QStringList& roots) {
        finish(app->preferences()->rememberRoots(roots));
        app->refreshPreferencesSelection();
    }
    // Moves the clock in small steps while `running` holds, at most `steps`.
    template <class Running>
    void runWhile(Running running, int steps = 400) {
        for (int step = 0; step < steps && running(); ++step) {
            clock->advance(0.025);
            settle();
        }
    }

private:
    void launch(LiveScanState::Clock now) {
        engine = maker_(folders.domain());
        LiveAppStore::Options options = quietOptions(folders.repository(), activity);
        options.scheduler = clock;
        if (now) options.clock = std::move(now);
        if (home_) options.home = *home_;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
    }

    EngineMaker maker_;
    std::optional<QString> home_;
};

}  // namespace mvcore::testing
