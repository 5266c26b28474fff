// A live shell over a store of the core's test support, shown in a window
// of the given size, rendered synchronously where a test asks.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>

#include <algorithm>

#include <memory>
#include <optional>

#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "MVFeatures/shell/ShellStoreCalls.h"
#include "view_models/ShellTestSupport.h"

namespace mvfeatures::testing {

// The store operations the shell calls, recorded; the history can be
// cleared while `clearable` is true.
struct RecordedCalls {
    bool clearable = true;
    bool cleanupUsesEscape = false;
    bool uninstallUsesEscape = false;
    std::vector<QString> log;

    ShellStoreCalls calls() {
        return ShellStoreCalls{
            .escapeCleanup = [this] { log.push_back(QStringLiteral("escapeCleanup")); return cleanupUsesEscape; },
            .escapeUninstall =
                [this] {
                    log.push_back(QStringLiteral("escapeUninstall"));
                    return uninstallUsesEscape;
                },
            .loadApps = [this] { log.push_back(QStringLiteral("loadApps")); },
            .dismissInterrupted = [this] { log.push_back(QStringLiteral("dismissInterrupted")); },
            .canClearHistory = [this] { return clearable; },
            .clearHistory = [this] { log.push_back(QStringLiteral("clearHistory")); },
            .cleanupSheet = std::nullopt,
            .uninstallSheet = std::nullopt,
            .trashSheet = std::nullopt,
        };
    }
    int count(const QString& entry) const { return int(std::count(log.begin(), log.end(), entry)); }
};

struct ShellFixture {
    mvcore::testing::ShellStore store;
    mvcore::LiveShellViewModel shell{store.store()};
    RecordedCalls recorded;
    std::unique_ptr<LiveShellView> view;

    explicit ShellFixture(int width = 1440, int height = 960, bool show = true) {
        shell.setShellReachable(true);
        view = std::make_unique<LiveShellView>(store.store(), shell, nullptr, recorded.calls());
        mvdesign::setTheme(view.get(), mvdesign::MVTheme::light);
        view->resize(width, height);
        if (show) {
            view->show();
            QApplication::setActiveWindow(view.get());
        }
        settle();
    }

    // Runs every queued render and reaction.
    static void settle() {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    template <class W = QWidget>
    W* find(const QString& identifier) const {
        return view->findChild<W*>(identifier);
    }
    // Found, and shown on screen.
    bool shows(const QString& identifier) const {
        const QWidget* widget = find(identifier);
        return widget != nullptr && widget->isVisibleTo(view.get());
    }
};

}  // namespace mvfeatures::testing
