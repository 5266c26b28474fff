// The Old Files screen's and form's tests: a store over the scripted engine
// whose Old Files filters live in memory and whose Old Files searches answer
// what the test scripts, with a recording folder picker and a fixed clock.
#pragma once

#include <QTimer>

#include <QCoro/QCoroTimer>

#include <memory>
#include <string>
#include <vector>

#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"
#include "sections/section_screens_support.h"

namespace mvfeatures::testing {

// 12 March 2026, 10:00 UTC.
inline constexpr std::int64_t oldFilesNow = 1'773'309'600;

// Records every request and answers the paths it is given (cancelled
// without any).
class RecordingPicker final : public mvcore::FolderPicking {
public:
    QStringList answer;
    std::vector<mvcore::FolderPickerRequest> requests;

    QCoro::Task<mvcore::FolderPickerOutcome> pick(mvcore::FolderPickerRequest request) override {
        requests.push_back(request);
        if (answer.isEmpty()) co_return mvcore::FolderPickerOutcome(mvcore::FolderPickerCancelled{});
        co_return mvcore::FolderPickerOutcome(mvcore::FolderPickerChosen{answer});
    }
};

// Filters in memory whose saves wait, while `hold` is set, until the test
// lets them go: they await a gate timer that only `release` starts.
class HeldSettingsStore final : public mvcore::OldFilesSettingsStoring {
public:
    explicit HeldSettingsStore(std::optional<mvengine::OldFilesSettings> saved)
        : inner(std::make_shared<mvcore::MockOldFilesSettingsStore>(std::move(saved))) {}
    ~HeldSettingsStore() override { delete gate_; }

    std::shared_ptr<mvcore::MockOldFilesSettingsStore> inner;
    bool hold = false;
    int waiting = 0;

    QCoro::Task<mvcore::OldFilesSettingsResult> load() override { return inner->load(); }
    QCoro::Task<mvcore::OldFilesSettingsResult> save(std::uint64_t revision,
                                                     mvengine::OldFilesSettings settings) override {
        if (hold) {
            if (gate_ == nullptr) {
                gate_ = new QTimer;
                gate_->setSingleShot(true);
            }
            // Running, or the wait would end at once; only `release` makes
            // it fire.
            if (!gate_->isActive()) gate_->start(std::chrono::hours(24));
            ++waiting;
            co_await qCoro(gate_).waitForTimeout();
            --waiting;
        }
        co_return co_await inner->save(revision, std::move(settings));
    }
    // The saves go on at the next turn of the event loop.
    void release() {
        hold = false;
        if (gate_ != nullptr) gate_->start(0);
    }

private:
    QTimer* gate_ = nullptr;
};

struct OldFilesRig {
    mvcore::testing::FinishingEngineCalls calls;
    std::shared_ptr<mvcore::testing::ScriptedEngine> engine =
        std::make_shared<mvcore::testing::ScriptedEngine>();
    std::shared_ptr<HeldSettingsStore> settings;
    std::shared_ptr<mvcore::MockOldFilesFinder> finder;
    std::shared_ptr<RecordingPicker> picker = std::make_shared<RecordingPicker>();
    std::unique_ptr<mvcore::LiveAppStore> app;

    explicit OldFilesRig(std::optional<mvengine::OldFilesSettings> saved = std::nullopt,
                         std::vector<mvcore::MockOldFilesFinder::Outcome> outcomes = {})
        : settings(std::make_shared<HeldSettingsStore>(std::move(saved))),
          finder(std::make_shared<mvcore::MockOldFilesFinder>(std::move(outcomes))) {
        mvcore::LiveAppStore::Options options =
            mvcore::testing::quietOptions(nullptr, std::make_shared<mvcore::testing::ScriptedActivity>());
        options.oldFilesStore = settings;
        options.largeFinder = finder;
        options.clock = [] { return mvcore::Date(std::chrono::seconds(oldFilesNow)); };
        app = std::make_unique<mvcore::LiveAppStore>(engine, std::move(options));
    }
    ~OldFilesRig() {
        app.reset();
        mvcore::testing::settle();
    }

    mvcore::LiveAppStore& store() { return *app; }
    // A scan "s" of the home folder has completed.
    void completeScan() {
        mvengine::ScanSnapshot snapshot;
        snapshot.sessionId = "s";
        snapshot.roots = {{"r1", "/home/someone"}};
        app->state().begin(QStringLiteral("s"));
        app->state().receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{snapshot}});
        mvcore::testing::settle();
    }
    // The scan completes and the search answers.
    void search() {
        completeScan();
        app->searchOldFiles();
        mvcore::testing::settle();
    }
};

// A file found by the search, under the rig's home.
inline mvengine::LargeOldRow oldFile(const std::string& id, const std::string& path, std::uint64_t bytes,
                                     std::uint32_t ageDays = 400) {
    mvengine::LargeOldRow row;
    row.selectionId = id;
    row.displayPath = "/home/someone/" + path;
    row.allocatedBytes = bytes;
    row.ageDays = ageDays;
    row.mtimeSecs = oldFilesNow - std::int64_t(ageDays) * 86'400;
    row.dateSource = mvengine::OldDateSource::Mtime;
    row.dateSecs = row.mtimeSecs;
    return row;
}

inline mvengine::LargeOldResult completeResult(std::vector<mvengine::LargeOldRow> rows) {
    mvengine::LargeOldResult result;
    result.matched = rows.size();
    result.items = std::move(rows);
    result.complete = true;
    result.scanState = mvengine::OldScanState::Complete;
    result.rootsTotal = 1;
    result.rootsReadable = 1;
    return result;
}

}  // namespace mvfeatures::testing
