// The treemap panel's tests: builders of treemap levels, a store over the
// scripted engine whose treemap model a test puts in any phase, file
// actions that record what they are asked, the panel's store calls counted,
// and a directory query that answers scripted pages.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QVBoxLayout>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/FileActions.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/LiveTreemapPanel.h"
#include "store/StoreTestSupport.h"
#include "support/appearances.h"
#include "support/grab.h"

namespace mvfeatures::testing {

// The id also serves as the name and as the last part of the path, so treeEntry("t0", 5) is a
// directory at "/data/top/t0" with 5 bytes. The size counts as exact, and the file and directory
// counts are fixed.
inline mvengine::TreeEntry treeEntry(const std::string& id, std::uint64_t bytes,
                                     mvengine::EntryKind kind = mvengine::EntryKind::Directory) {
    mvengine::TreeEntry entry;
    entry.id = id;
    entry.name = id;
    entry.displayPath = "/data/top/" + id;
    entry.kind = kind;
    entry.allocatedBytes = bytes;
    entry.accounting = mvengine::Accounting::Exact;
    entry.fileCount = 3;
    entry.directoryCount = 1;
    return entry;
}

// A level of `sizes.size()` tiles named "t0", "t1", … with those sizes.
inline mvengine::Treemap levelOf(const std::vector<std::uint64_t>& sizes, const std::string& session = "s1") {
    mvengine::Treemap level;
    level.sessionId = session;
    level.directory = treeEntry("top", 0);
    level.directory.name = "top";
    // treeEntry has just put this directory at "/data/top/top"; the override makes it the parent
    // of the tiles' paths.
    level.directory.displayPath = "/data/top";
    std::uint64_t total = 0;
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        level.tiles.push_back({treeEntry("t" + std::to_string(index), sizes[index])});
        total += sizes[index];
    }
    // The directory takes the sum of its tiles, so a level adds up: sizes {5, 3} give t0 and t1
    // inside a directory of 8 bytes, and no sizes give an empty level of 0.
    level.directory.allocatedBytes = total;
    return level;
}

// Counts what the panel asks of the store, then asks the store.
struct CountedCalls {
    int reloads = 0;
    int ups = 0;
    std::vector<std::int64_t> goTos;
    int exclusionChecks = 0;
    std::vector<QString> excluded;

    // Starts from the store's own calls and replaces five of them with versions that record first
    // and then forward. The lambdas keep a copy of the original calls, because the local is gone
    // once wrap returns, but they hold this object by address, so it has to stay put and outlive
    // whoever keeps the result.
    TreemapPanelCalls wrap(mvcore::LiveAppStore& store) {
        TreemapPanelCalls calls = TreemapPanelCalls::of(store);
        TreemapPanelCalls counted = calls;
        counted.reloadTreemap = [this, calls] {
            ++reloads;
            calls.reloadTreemap();
        };
        counted.treemapUp = [this, calls] {
            ++ups;
            return calls.treemapUp();
        };
        counted.treemapGoTo = [this, calls](std::int64_t position) {
            // Recorded before forwarding, so the position is kept whatever the store answers.
            goTos.push_back(position);
            return calls.treemapGoTo(position);
        };
        counted.excludedTreemapPaths = [this, calls](const QStringList& paths) {
            ++exclusionChecks;
            return calls.excludedTreemapPaths(paths);
        };
        counted.excludeFolder = [this, calls](const QString& path) {
            excluded.push_back(path);
            calls.excludeFolder(path);
        };
        return counted;
    }
};

// Answers pages from a script keyed by cursor ("" for the first page).
class ScriptedDirectoryQuery final : public mvcore::TreemapDirectoryQuerying {
public:
    // Fill this before a query can arrive: directoryPage reads it under the mutex, while a test
    // writes it directly.
    std::map<std::string, mvengine::DirectoryPage> pages;

    // Session, directory and sort order play no part; the cursor alone picks the answer. A request
    // without a cursor looks up "", and a cursor with no scripted page gets Unsupported, so an
    // empty script fails every request.
    mvengine::EngineResult<mvengine::DirectoryPage> directoryPage(
        const std::string&, const std::optional<std::string>&, mvengine::ChildSort,
        const mvengine::PageRequest& page) const override {
        const std::lock_guard lock(mutex_);
        // Counted before the lookup, so requests that end in an error are included.
        ++requests_;
        const auto found = pages.find(page.cursor.value_or(""));
        if (found == pages.end()) return std::unexpected(mvengine::EngineError::Unsupported);
        return found->second;
    }
    int requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Both members are mutable because directoryPage is const and still has to lock and count.
    mutable std::mutex mutex_;
    mutable int requests_ = 0;
};

// Ends `session`, the store's current one, as a completed scan.
inline void completeScan(mvcore::LiveScanState& state, const QString& session) {
    // Everything but the session id keeps its default value, so the finished scan brings no
    // figures of its own.
    mvengine::ScanSnapshot snapshot;
    snapshot.sessionId = session.toStdString();
    state.receive(mvengine::ScanTerminal{mvengine::ScanTerminalCompleted{.snapshot = snapshot}});
}

// A store over the scripted engine in session "s1", a completed scan, with
// recording file actions; the panel in a window 800 points wide.
struct TreemapFixture {
    // Declared first, so it is built before the engine and the store and destroyed after them.
    mvcore::testing::FinishingEngineCalls engineCalls;
    std::shared_ptr<mvcore::testing::ScriptedEngine> engine =
        std::make_shared<mvcore::testing::ScriptedEngine>();
    std::shared_ptr<mvcore::MockFileActions> files = std::make_shared<mvcore::MockFileActions>();
    std::shared_ptr<ScriptedDirectoryQuery> query = std::make_shared<ScriptedDirectoryQuery>();
    std::unique_ptr<mvcore::LiveAppStore> app;
    CountedCalls calls;
    std::unique_ptr<ChromeBox> window = std::make_unique<ChromeBox>();
    // Owned by the window through Qt's parent link, so it dangles once the window is reset.
    LiveTreemapPanel* panel = nullptr;

    explicit TreemapFixture(mvcore::TreemapPhases::Phase phase = mvcore::TreemapPhases::Idle{}) {
        mvcore::LiveAppStore::Options options =
            mvcore::testing::quietOptions(nullptr, std::make_shared<mvcore::testing::ScriptedActivity>());
        // Has to be set before the options are moved into the store on the next line.
        options.fileActions = files;
        app = std::make_unique<mvcore::LiveAppStore>(engine, std::move(options));
        app->state().begin(QStringLiteral("s1"));
        completeScan(app->state(), QStringLiteral("s1"));
        // Set after the scan has begun and completed, and before the panel exists, so the panel's
        // first look at the treemap finds the phase the test asked for.
        app->treemap().setPhase(std::move(phase));
        window->setFill(mvdesign::MVColorToken::surface);
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new LiveTreemapPanel(*app, query, std::make_shared<mvcore::ManualScheduler>(),
                                     calls.wrap(*app), window.get());
        layout->addWidget(panel);
        layout->addStretch(1);
        window->resize(824, 760);
    }
    // The panel refers to the store, so the window that owns it goes first. The last settle runs
    // what both left queued while the engine and engineCalls are still alive.
    ~TreemapFixture() {
        window.reset();
        app.reset();
        mvcore::testing::settle();
    }

    void show() {
        window->show();
        // Keyboard focus belongs to the active window, so tests that send keys need this one
        // active.
        QApplication::setActiveWindow(window.get());
        settle();
    }
    // Handlers run in one turn may post more work or further deletions for the next, hence several
    // turns, with a fixed bound so that work which keeps reposting cannot hang a test.
    // DeferredDelete is sent by hand because processing events outside a running event loop leaves
    // deleteLater requests pending.
    void settle() {
        for (int turn = 0; turn < 6; ++turn) {
            mvcore::testing::settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Uses the same session id the constructor began, so the level belongs to the store's current
    // scan.
    void ready(mvengine::Treemap level, std::optional<QString> directory = std::nullopt) {
        app->treemap().setPhase(
            mvcore::TreemapPhases::Ready{QStringLiteral("s1"), directory, std::move(level)});
        settle();
    }
    template <class W = QWidget>
    W* shown(const QString& identifier) const {
        // Null means either that no such widget exists or that it is hidden. Visibility is judged
        // relative to the window, so this also works before show().
        W* widget = window->findChild<W*>(identifier);
        return widget != nullptr && widget->isVisibleTo(window.get()) ? widget : nullptr;
    }
};

}  // namespace mvfeatures::testing
