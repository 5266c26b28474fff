// The scan screens' tests: a host the size of the window's content area
// (1208 × 907 of the 1440 × 960 window) in the light theme, a store over the
// core's scripted engine whose scan state a test sets, and small readers of
// what a screen shows.
#pragma once

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "store/StoreTestSupport.h"
#include "support/grab.h"

namespace mvfeatures::testing {

inline constexpr QSize contentArea{1208, 907};

// A window holding one screen, filling it.
struct Host {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout* layout;

    Host() : layout(new QVBoxLayout(window.get())) {
        mvdesign::setTheme(window.get(), mvdesign::MVTheme::light);
        // The surface colour the screens lie on.
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, mvdesign::MVColor::surface().resolve(window.get()));
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        layout->setContentsMargins(0, 0, 0, 0);
        window->resize(contentArea);
    }
    template <class Screen>
    Screen* place(Screen* screen) {
        layout->addWidget(screen);
        window->show();
        QApplication::setActiveWindow(window.get());
        settle();
        return screen;
    }
    static void settle() {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QImage grab(const QString& name) { return mvdesign::testing::grab(*window, name); }
};

// A store without settings over the scripted engine: its scope is set
// directly, and its scan state is driven by the test.
struct ScanStore {
    mvcore::testing::FinishingEngineCalls calls;
    std::shared_ptr<mvcore::testing::ScriptedEngine> engine = std::make_shared<mvcore::testing::ScriptedEngine>();
    std::unique_ptr<mvcore::LiveAppStore> app = std::make_unique<mvcore::LiveAppStore>(
        engine, mvcore::testing::quietOptions(nullptr, std::make_shared<mvcore::testing::ScriptedActivity>()));

    ~ScanStore() {
        app.reset();
        mvcore::testing::settle();
    }

    mvcore::LiveAppStore& store() { return *app; }
    mvcore::LiveScanState& state() { return app->state(); }

    // A volume of 200 GB, half of it used: what the estimate compares with.
    void halfFullDisk() {
        app->volume().setCapacity(
            mvcore::VolumeCapacity(QStringLiteral("Disk"), std::nullopt, true, 200'000'000'000, 100'000'000'000));
    }
    void begin(const QString& session = QStringLiteral("s1")) { state().begin(session); }
    void progress(std::uint64_t examined, std::uint64_t files, std::optional<std::uint64_t> allocated,
                  std::chrono::milliseconds elapsed, std::optional<std::string> location = "Documents",
                  std::uint64_t skipped = 0) {
        mvengine::ScanProgress report;
        report.sessionId = state().sessionID().value().toStdString();
        report.examinedItems = examined;
        report.filesCounted = files;
        report.allocatedBytes = allocated;
        report.skippedCount = skipped;
        report.elapsedMs = static_cast<std::uint64_t>(elapsed.count());
        report.currentTopLevel = std::move(location);
        state().receive(report);
    }
    // The running session completes with `snapshot` (its session filled in).
    void complete(mvengine::ScanSnapshot snapshot) {
        snapshot.sessionId = state().sessionID().value().toStdString();
        state().receive(snapshot);
        state().receive(mvengine::ScanTerminal(mvengine::ScanTerminalCompleted{snapshot}));
    }
};

// The texts of the design-system text views under `widget`, in order.
inline std::vector<QString> textsIn(const QWidget* widget) {
    std::vector<QString> texts;
    for (const mvdesign::MVText* text : widget->findChildren<mvdesign::MVText*>()) {
        if (text->isVisibleTo(widget->window())) texts.push_back(text->paragraph());
    }
    return texts;
}

// The name assistive technology reads for `widget`.
inline QString spoken(QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element != nullptr ? element->text(QAccessible::Name) : QString();
}

template <class W = QWidget>
W* shown(const QWidget& root, const QString& identifier) {
    W* widget = root.findChild<W*>(identifier);
    return widget != nullptr && widget->isVisibleTo(root.window()) ? widget : nullptr;
}

}  // namespace mvfeatures::testing
