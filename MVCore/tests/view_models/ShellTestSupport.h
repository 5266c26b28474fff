// A store for the shell's tests: loaded settings past onboarding, a usage
// gate whose deliveries are recorded, and helpers that put the scan and the
// sheet flows where a test needs them.
#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

#include "../consent/ConsentFakes.h"
#include "../store/StoreTestSupport.h"
#include "MVCore/consent/UsageDataConsentModel.h"
#include "MVCore/consent/UsageDataConsentStore.h"
#include "MVCore/store/LiveAppStore.h"

namespace mvcore::testing {

struct ShellStore {
    FinishingEngineCalls calls;
    TemporaryStore folders;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::shared_ptr<ScriptedActivity> activity = std::make_shared<ScriptedActivity>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<UsageDataGate> gate = std::make_shared<UsageDataGate>(sink);
    std::unique_ptr<LiveAppStore> app;

    // With settings unless `withSettings` is false; the gate open; the
    // reminders delivered to `reminderCenter` when given; the store's time
    // from `clock` when given.
    explicit ShellStore(bool withSettings = true, std::shared_ptr<ScanReminderCenter> reminderCenter = nullptr,
                        LiveScanState::Clock clock = nullptr) {
        engine->domain = folders.domain();
        LiveAppStore::Options options =
            quietOptions(withSettings ? folders.repository() : nullptr, activity);
        options.reminderCenter = std::move(reminderCenter);
        options.clock = std::move(clock);
        options.consent = std::make_shared<UsageDataConsentModel>(
            std::make_shared<InMemoryUsageDataConsentStore>(), gate, nullptr, nullptr, nullptr,
            [] { return std::chrono::system_clock::now(); });
        app = std::make_unique<LiveAppStore>(engine, std::move(options));
        gate->openForPolicy(1);
        if (!withSettings) return;
        finish(app->preferences()->reload());
        finish(app->preferences()->completeOnboarding(false));
    }

    LiveAppStore& store() { return *app; }

    // The names of the events that passed the gate, in order.
    std::vector<QString> recorded() const {
        std::vector<QString> names;
        for (const UsageEvent& event : sink->delivered()) names.push_back(event.name);
        return names;
    }

    // A session runs.
    void scanRuns(const QString& session = QStringLiteral("s1")) { app->state().begin(session); }
    // The running session ends as completed, with a snapshot of `bytes`.
    void scanCompletes(std::uint64_t bytes = 4096) {
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = app->state().sessionID().value().toStdString();
        snapshot.allocatedBytes = bytes;
        snapshot.fileCount = 3;
        app->state().receive(snapshot);
        app->state().receive(mvengine::ScanTerminal(mvengine::ScanTerminalCompleted{snapshot}));
    }
    void scanCancelled() {
        const std::string session = app->state().sessionID().value().toStdString();
        app->state().receive(mvengine::ScanTerminal(mvengine::ScanTerminalCancelled{session}));
    }
    // The Empty Trash flow opens (busy) or closes.
    void sheetBusy(bool busy) {
        if (busy) {
            app->trash().setFlow(LiveTrashModel::Flows::Confirm{});
        } else {
            app->trash().setFlow(LiveTrashModel::Flows::None{});
        }
    }
};

}  // namespace mvcore::testing
