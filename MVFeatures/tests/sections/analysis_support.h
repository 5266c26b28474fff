// The analysis screen's tests: a window of the screen's area in the shell
// (1176 × 875, the content area less its padding) on the surface colour, a
// store over the core's scripted engine whose scan state the test drives,
// with file actions that record what they are asked, and small builders of
// scan items and snapshots.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QVBoxLayout>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/FileActions.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/sections/LiveAnalysisScreen.h"
#include "store/StoreTestSupport.h"
#include "support/appearances.h"
#include "support/grab.h"

namespace mvfeatures::testing {

// AnalysisHost resizes its window to this, and its layout has no margins, so a screen placed there
// gets the whole area.
inline constexpr QSize analysisArea{1176, 875};

// The test plays the engine's part: begin(), snapshot() and the three endings write straight into
// the store's scan state. Call begin() first, because the others stamp what they send with the
// running session's id, which is empty when no session has begun.
struct AnalysisStore {
    // Declared first, so it outlives the store and the settling done in the destructor.
    mvcore::testing::FinishingEngineCalls calls;
    std::shared_ptr<mvcore::testing::ScriptedEngine> engine =
        std::make_shared<mvcore::testing::ScriptedEngine>();
    std::shared_ptr<mvcore::MockFileActions> files = std::make_shared<mvcore::MockFileActions>();
    std::unique_ptr<mvcore::LiveAppStore> app;

    AnalysisStore() {
        mvcore::LiveAppStore::Options options =
            mvcore::testing::quietOptions(nullptr, std::make_shared<mvcore::testing::ScriptedActivity>());
        // The store shares this object with the fixture, so a test can read from `files` what the
        // screen asked for.
        options.fileActions = files;
        app = std::make_unique<mvcore::LiveAppStore>(engine, std::move(options));
    }
    ~AnalysisStore() {
        // The store goes before the settling, so that whatever it leaves queued runs while the
        // engine and the file actions still exist.
        app.reset();
        mvcore::testing::settle();
    }

    mvcore::LiveAppStore& store() { return *app; }
    mvcore::LiveScanState& state() { return app->state(); }
    QString session() const { return app->state().sessionID().value_or(QString()); }

    void begin(const QString& session = QStringLiteral("s1")) { state().begin(session); }
    // The running session's latest snapshot.
    void snapshot(mvengine::ScanSnapshot snapshot) {
        // The id is overwritten whatever the caller set. The parameter is a copy, so one snapshot
        // can be sent to several sessions.
        snapshot.sessionId = session().toStdString();
        state().receive(snapshot);
    }
    // Sends the snapshot twice, first as the latest one and then inside the completed ending. It
    // is stamped before both, so they carry the same session.
    void complete(mvengine::ScanSnapshot snapshot) {
        snapshot.sessionId = session().toStdString();
        state().receive(snapshot);
        state().receive(mvengine::ScanTerminal(mvengine::ScanTerminalCompleted{snapshot}));
    }
    // The ending carries the session id alone, with no snapshot.
    void cancel() {
        state().receive(mvengine::ScanTerminal(mvengine::ScanTerminalCancelled{session().toStdString()}));
    }
    void fail() {
        state().receive(mvengine::ScanTerminal(mvengine::ScanTerminalFailed{session().toStdString()}));
    }
};

// Passing nullopt for `bytes` leaves the size unknown, which is not the same as zero.
inline mvengine::ScanItem item(const std::string& id, const std::string& path,
                               std::optional<std::uint64_t> bytes) {
    mvengine::ScanItem item;
    item.id = id;
    item.rootId = "root";
    item.displayPath = path;
    item.allocatedBytes = bytes;
    item.accounting = mvengine::Accounting::AllocatedUpperBound;
    return item;
}

// A complete snapshot of `count` items, "i0", "i1", … under ~/Documents.
inline mvengine::ScanSnapshot snapshotOf(int count) {
    mvengine::ScanSnapshot snapshot;
    snapshot.coverage = mvengine::Coverage::Complete;
    snapshot.accounting = mvengine::Accounting::AllocatedUpperBound;
    // Must be set before the loop, which adds through the optional. With a count of 0 it stays a
    // known total of zero.
    snapshot.allocatedBytes = 0;
    for (int index = 0; index < count; ++index) {
        // Sizes grow by 1,048,576 an item, so no two are equal: a count of 3 gives 1,048,576,
        // 2,097,152 and 3,145,728, together 6,291,456.
        const std::uint64_t bytes = std::uint64_t(index + 1) * 1'048'576;
        snapshot.items.push_back(item("i" + std::to_string(index),
                                      "~/Documents/Project " + std::to_string(index) + "/archive.zip",
                                      bytes));
        *snapshot.allocatedBytes += bytes;
    }
    snapshot.fileCount = std::uint64_t(count);
    // Kept apart from the file count, so a text that shows the wrong one of the two is noticed.
    snapshot.examinedItems = std::uint64_t(count) + 4;
    snapshot.reclaimableBytes = 2'000'000;
    snapshot.reclaimableConfidence = mvengine::ReclaimConfidence::LowerBound;
    return snapshot;
}

// A window of the screen's size holding one screen.
struct AnalysisHost {
    // Declared before `layout`, whose initialiser already needs the window.
    std::unique_ptr<ChromeBox> window = std::make_unique<ChromeBox>();
    QVBoxLayout* layout;

    AnalysisHost() : layout(new QVBoxLayout(window.get())) {
        window->setFill(mvdesign::MVColorToken::surface);
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(analysisArea);
    }
    // Adding the screen to the layout makes it a child of the window, which then deletes it. The
    // returned pointer is valid only as long as the host.
    LiveAnalysisScreen* place(LiveAnalysisScreen* screen) {
        layout->addWidget(screen);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
        return screen;
    }
    static void settle() {
        // Handling one event may post another, so a single pass could stop halfway through a
        // render. Deferred deletions are sent by name because processEvents() alone does not carry
        // them out outside a running event loop.
        for (int turn = 0; turn < 6; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QImage grab(const QString& name) { return mvdesign::testing::grab(*window, name); }
    auto grabAll(const QString& name) { return grabAppearances(*window, name); }
};

// The screen over a store, in a host.
struct AnalysisFixture {
    // The order matters: the window, with the screen in it, is destroyed before the store that the
    // screen refers to.
    AnalysisStore store;
    AnalysisHost host;
    LiveAnalysisScreen* screen;

    explicit AnalysisFixture(std::optional<bool> canScan = std::nullopt,
                             std::optional<bool> canChoose = std::nullopt)
        : screen(host.place(new LiveAnalysisScreen(store.store(), nullptr, canScan, canChoose))) {}

    void settle() { host.settle(); }

    template <class W = QWidget>
    W* shown(const QString& identifier) const {
        W* widget = host.window->findChild<W*>(identifier);
        // A missing widget and a hidden one both give null. Visibility is taken relative to the
        // window, so it does not depend on the window itself being shown.
        return widget != nullptr && widget->isVisibleTo(host.window.get()) ? widget : nullptr;
    }
    // Unlike shown(), this also finds a button that is hidden.
    QAbstractButton* button(const char* identifier) const {
        return host.window->findChild<QAbstractButton*>(QString::fromLatin1(identifier));
    }
};

}  // namespace mvfeatures::testing
