// The uninstall sheets in a live shell over a store of the core's test
// support whose engine may move to the Trash and answers every uninstall
// plan with `planAnswer`: a test puts the uninstall flow where it needs it,
// case by case, or starts it through the store. The sheets' calls are
// recorded and passed on to the store, except the confirmation, which is
// only recorded. The store's settings opener is the system's, which opens
// nothing on this system. Escape goes through the store's own chain.
#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVCore/view_models/LiveShellViewModel.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/kit/RecoveryButtons.h"
#include "MVFeatures/sheets/LiveUninstallSheets.h"
#include "MVFeatures/shell/LiveShellView.h"
#include "MVFeatures/shell/ShellStoreCalls.h"
#include "ScriptedEngine.h"
#include "preferences/PreferencesTestSupport.h"
#include "store/StoreTestSupport.h"

namespace mvfeatures::testing {

using UninstallFlow = mvcore::UninstallFlows;

// The tick follows from the confidence: a Confirmed row is preselected, a Possible one is not.
// Location, basis and isFolder are the same for every row, whatever path is passed.
inline mvengine::UninstallRelatedRow relatedRow(
    const std::string& id, const std::string& path, std::uint64_t bytes,
    mvengine::AppsLeftoverConfidence confidence = mvengine::AppsLeftoverConfidence::Confirmed) {
    return mvengine::UninstallRelatedRow{
        .itemId = id,
        .displayPath = path,
        .location = "~/Library/Caches",
        .basis = mvengine::AppsLeftoverBasis::BundleId,
        .confidence = confidence,
        .allocatedBytes = bytes,
        .isFolder = true,
        .preselected = confidence == mvengine::AppsLeftoverConfidence::Confirmed};
}

// Editor's plan: a 5 MB bundle and the related rows, the confirmed ones
// ticked.
inline mvcore::LiveUninstallPlan editorPlan(std::vector<mvengine::UninstallRelatedRow> related) {
    // The ids and paths are fixed, so two plans differ only in their related rows; with none, the
    // total is the bundle's 5,000,000 bytes.
    mvcore::LiveUninstallPlan plan;
    plan.plan.planId = "plan-1";
    plan.plan.appName = "Editor";
    plan.plan.bundleId = "com.example.Editor";
    plan.plan.bundleDisplayPath = "~/Applications/Editor.app";
    plan.plan.bundleBytes = 5'000'000;
    plan.plan.totalBytes = plan.plan.bundleBytes;
    // The total counts every row, the selection only the preselected ones. With a Confirmed row of
    // 2,000,000 bytes and a Possible one of 1,000,000, the total is 8,000,000 and only the first
    // id is in selected.
    for (const mvengine::UninstallRelatedRow& row : related) {
        plan.plan.totalBytes += row.allocatedBytes;
        if (row.preselected) plan.selected.insert(row.itemId);
    }
    plan.plan.preselectedBytes = plan.selectedBytes();
    plan.plan.related = std::move(related);
    return plan;
}

// `count` related rows "r0", "r1", … of 1 MB and more, every third one a
// possible match, with long paths.
inline std::vector<mvengine::UninstallRelatedRow> manyRelated(int count) {
    // With a count of 4, r0, r1 and r3 are Confirmed and r2 is Possible, since 2 % 3 is 2; their
    // sizes run from 1,000,000 to 1,375,000 in steps of 125,000, so no two rows have the same
    // size. A count of 0 gives an empty list.
    std::vector<mvengine::UninstallRelatedRow> rows;
    for (int index = 0; index < count; ++index) {
        const std::string id = "r" + std::to_string(index);
        rows.push_back(
            relatedRow(id,
                       "~/Library/Application Support/com.example.Editor/a rather long folder name "
                       "that keeps its end visible/part " +
                           std::to_string(index),
                       std::uint64_t(1'000'000 + index * 125'000),
                       index % 3 == 2 ? mvengine::AppsLeftoverConfidence::Possible
                                      : mvengine::AppsLeftoverConfidence::Confirmed));
    }
    return rows;
}

// Editor's outcome over its plan's rows (the bundle and "r0", "r1"), with
// one item result per entry of `items`.
inline mvcore::LiveUninstallOutcome editorOutcome(
    std::vector<mvengine::ItemResult> items,
    mvengine::AllocationAmount moved = mvengine::AllocationAmountMeasured{7'000'000}) {
    // The rows add up to 8,000,000 bytes with the bundle. The default moved amount of 7,000,000 is
    // the bundle and r0 without r1, so a test where other items were moved should pass its own
    // amount. Items are taken as given and not compared with the rows, so the caller has to use
    // matching ids.
    const mvcore::LiveUninstallPlan plan =
        editorPlan({relatedRow("r0", "~/Library/Caches/com.example.Editor", 2'000'000),
                    relatedRow("r1", "~/Library/Application Support/Editor", 1'000'000)});
    mvcore::LiveUninstallOutcome outcome;
    outcome.appName = QStringLiteral("Editor");
    outcome.rows = plan.rows();
    outcome.result.planId = "plan-1";
    outcome.result.operationId = "plan-1";
    outcome.result.items = std::move(items);
    outcome.result.movedAllocation = moved;
    return outcome;
}

// The Trash path is made from the id and not from the item's file name, so "r0" ends up at
// ~/.local/share/Trash/files/r0.
inline mvengine::ItemResult trashed(const std::string& id) {
    return {id, mvengine::ItemOutcomeTrashed{"~/.local/share/Trash/files/" + id}};
}

// Builds from the bottom up, engine, store, shell model, view, each using the ones before it. The
// engine's plan callback and the recorded calls hold this, so the fixture has to stay where it was
// made; its unique_ptr members and declared destructor rule out copying and moving.
struct UninstallSheetsFixture {
    mvcore::testing::FinishingEngineCalls engineCalls;
    // Supplies both the engine's domain and the store's repository, so it is declared before them
    // and outlives them.
    mvcore::testing::TemporaryStore folders;
    // Shared with the store, so a test can still change the scripted answers after construction.
    std::shared_ptr<mvcore::testing::ScriptedEngine> engine =
        std::make_shared<mvcore::testing::ScriptedEngine>();
    std::unique_ptr<mvcore::LiveAppStore> app;
    std::unique_ptr<mvcore::LiveShellViewModel> shell;
    // Read at the time of each plan call, so a test sets it before startEditor(). Left alone,
    // every plan is refused because the app is running.
    mvengine::EngineResult<mvengine::UninstallPlanResult> planAnswer =
        mvengine::UninstallPlanResultBlocked{mvengine::UninstallBlock::Running};
    // Entries in call order: "toggle:" with the row id, "cancel", "confirm", "finish", and
    // "perform:" with the recovery action's identifier ending.
    std::vector<QString> log;
    std::unique_ptr<LiveShellView> view;

    explicit UninstallSheetsFixture(int width = 1440, int height = 960) {
        // The engine is scripted before the store is built on it, so the store never meets it
        // without its domain, Trash capability and uninstall answers.
        engine->domain = folders.domain();
        engine->capabilitiesAnswer.trash = true;
        engine->onPlanUninstall = [this](const std::string&,
                                         const std::optional<std::vector<mvengine::RunningAppInput>>&)
            -> mvengine::EngineResult<mvengine::UninstallPlanResult> { return planAnswer; };
        engine->onReleaseUninstall = [](const std::string&) -> mvengine::EngineResult<void> { return {}; };
        mvcore::LiveAppStore::Options options = mvcore::testing::quietOptions(
            folders.repository(), std::make_shared<mvcore::testing::ScriptedActivity>());
        options.systemSettings = std::make_shared<mvcore::WorkspaceSystemSettingsOpener>();
        app = std::make_unique<mvcore::LiveAppStore>(engine, std::move(options));
        // Preferences are loaded and onboarding completed before the shell model and the view
        // exist, so they start on a store that is past onboarding.
        mvcore::testing::finish(app->preferences()->reload());
        mvcore::testing::finish(app->preferences()->completeOnboarding(false));
        shell = std::make_unique<mvcore::LiveShellViewModel>(*app);
        shell->setShellReachable(true);
        // Starts from the store's real calls and replaces only the uninstall sheet's, before the
        // view is given them; everything else in the shell reaches the store directly.
        ShellStoreCalls calls = ShellStoreCalls::of(*app);
        calls.uninstallSheet = recorded();
        view = std::make_unique<LiveShellView>(*app, *shell, nullptr, calls);
        mvdesign::setTheme(view.get(), mvdesign::MVTheme::light);
        view->resize(width, height);
        view->show();
        // Keyboard focus belongs to the active window, so tests that send keys such as Escape need
        // the view to be it.
        QApplication::setActiveWindow(view.get());
        settle();
    }

    // The view refers to the shell model and the store, and the shell model to the store, so they
    // go in that order. Resetting them here, and not leaving it to member destruction, keeps log
    // and planAnswer alive until the store is gone, and lets the last settle() run deferred
    // deletions while the engine and folders still exist.
    ~UninstallSheetsFixture() {
        view.reset();
        shell.reset();
        app.reset();
        settle();
    }

    mvcore::LiveAppStore& store() { return *app; }

    UninstallSheetCalls recorded() {
        // Captured by value in the lambdas below, which outlive this function. Each logs before
        // passing the call on, so the entry is there even while the store is reacting. Confirm
        // stops at the log, so the flow moves on only when a test sets the next case with flow().
        const UninstallSheetCalls real = UninstallSheetCalls::of(*app);
        return UninstallSheetCalls{
            .toggle =
                [this, real](const std::string& id) {
                    log.push_back(QStringLiteral("toggle:") + QString::fromStdString(id));
                    real.toggle(id);
                },
            .cancel =
                [this, real] {
                    log.push_back(QStringLiteral("cancel"));
                    real.cancel();
                },
            .confirm = [this] { log.push_back(QStringLiteral("confirm")); },
            .finish =
                [this, real] {
                    log.push_back(QStringLiteral("finish"));
                    real.finish();
                },
            .performRecovery =
                [this, real](const mvcore::RecoveryAction& action) {
                    log.push_back(QStringLiteral("perform:") + recoveryIdentifierEnding(action));
                    real.performRecovery(action);
                },
        };
    }

    // Whole entries are compared, so count("toggle:r1") finds toggles of that row, while
    // count("toggle") finds none.
    int count(const QString& entry) const { return int(std::count(log.begin(), log.end(), entry)); }

    // processEvents() alone can leave deleteLater() deletions pending, so they are sent
    // explicitly. The turns repeat because handling one event or deletion may post another. This
    // doesn't wait for timers that aren't due yet.
    static void settle() {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Puts any case on screen without planning, so no target is set; a test whose sheet needs one
    // goes through startEditor().
    void flow(UninstallFlow::Flow flow) {
        app->uninstall().setFlow(std::move(flow));
        settle();
    }
    // Plans Editor through the store, so the flow has its target.
    void startEditor() {
        // Which case this ends in depends on planAnswer as it stands now.
        app->startUninstall(QStringLiteral("app-editor"), QStringLiteral("Editor"),
                            QStringLiteral("~/Applications/Editor.app"));
        settle();
    }

    LiveUninstallSheetHost& host() const {
        return static_cast<LiveUninstallSheetHost&>(view->uninstallSheetHost());
    }
    template <class Sheet>
    Sheet* sheet() const {
        // Null when no sheet is up or when it is of another type, so a test can use it to check
        // which sheet is showing.
        return qobject_cast<Sheet*>(host().sheet());
    }
    template <class W = QWidget>
    W* find(const QString& identifier) const {
        // Searches only below the host, at any depth, so a widget of the same name elsewhere in
        // the shell isn't found. Null if there is none.
        return host().findChild<W*>(identifier);
    }
    // Shown in the sheet now.
    bool shows(const QString& identifier) const {
        // isVisible() also needs every parent to be shown, so a widget inside a hidden sheet
        // counts as not shown, and a missing one too.
        const QWidget* widget = find(identifier);
        return widget != nullptr && widget->isVisible();
    }
    // Relative to the container's parent widget, not to the screen.
    QRect sheetFrame() const { return host().container()->geometry(); }
};

}  // namespace mvfeatures::testing
