// A store over the real engine, with settings in a temporary folder past
// onboarding and a manual clock, for tests that scan a fixture folder end to
// end. The engine admits its calls in the settings' lifecycle domain.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

#include "../store/StoreTestSupport.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVEngine/MVEngine.h"

namespace mvcore::testing {

struct RealEngineStore {
    FinishingEngineCalls calls;
    TemporaryStore folders;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::unique_ptr<LiveAppStore> app;

    RealEngineStore() {
        auto engine = std::make_shared<mvengine::Engine>(mvengine::Engine::withLifecycle(folders.domain()));
        LiveAppStore::Options options = quietOptions(folders.repository(), std::make_shared<ScriptedActivity>());
        options.scheduler = clock;
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
        finish(app->preferences()->reload());
        finish(app->preferences()->completeOnboarding(false));
    }
    ~RealEngineStore() {
        app.reset();
        settle();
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
};

}  // namespace mvcore::testing
