/*
 * Joins the store to a HistoryPresentation in both directions. Store changes come in through
 * bindToStore as a fresh LiveHistoryScreenState, and render turns that snapshot into the
 * presentation's fields. Requests go out through calls_, whose functions may be replaced one by
 * one or left empty, so this code tests those it calls itself before using them. Work that render
 * skips while the screen is hidden is made up for in showEvent, which relies on state_ being
 * filled since construction.
 */
#include "MVFeatures/sheets/LiveHistoryScreen.h"

#include <QGuiApplication>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <variant>

#include "MVCore/foundation/FileActions.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/sheets/HistoryPresentation.h"

namespace mvfeatures {

using mvcore::HistoryEntry;
using mvcore::HistoryLine;
using mvcore::RecoveryAction;

LiveHistoryScreenCalls LiveHistoryScreenCalls::of(mvcore::LiveAppStore& store) {
    // The lambdas hold the store weakly: a QPointer turns null when its object is destroyed, so a
    // call made after that does nothing, or returns an empty list.
    const QPointer<mvcore::LiveAppStore> held(&store);
    return LiveHistoryScreenCalls{
        .refreshHistory =
            [held] {
                if (held) static_cast<void>(held->refreshHistory());
            },
        .loadApps =
            [held] {
                if (held) held->loadApps();
            },
        .openTrash =
            [held] {
                if (held) static_cast<void>(held->fileActions().openTrash());
            },
        .availableHistoryActions =
            [held](const std::vector<RecoveryAction>& actions, const QString& name) {
                return held ? held->availableHistoryActions(actions, name) : std::vector<RecoveryAction>{};
            },
        .performHistoryRecovery =
            [held](const RecoveryAction& action, const QString& name) {
                if (held) held->performHistoryRecovery(action, name);
            },
    };
}

LiveHistoryScreenState LiveHistoryScreenState::of(const mvcore::LiveAppStore& store) {
    const mvcore::LiveHistoryModel& history = store.history();
    const auto& apps = store.apps().phase();
    // Of the apps phase only the index and the idle test are kept, so new data within the same
    // phase leaves two states equal.
    return LiveHistoryScreenState{
        .entries = history.entries(),
        .phase = history.phase(),
        .failure = history.failure(),
        .isClearing = history.isClearing(),
        .retentionNote = history.retentionNote(),
        .sheetBusy = store.isSheetBusy(),
        .appsPhase = apps.index(),
        .appsIdle = std::holds_alternative<mvcore::AppsPhases::Idle>(apps),
    };
}

bool LiveHistoryScreenState::retryEnabled() const {
    return !sheetBusy && !isClearing && phase != mvcore::HistoryPhase::loading;
}

// Stops at the first match. An entry with no errors and one skipped line offering TryAgain gives
// true; an empty history gives false.
bool LiveHistoryScreen::needsInventory(const std::vector<HistoryEntry>& entries) {
    const auto offers = [](const HistoryLine& line) {
        return std::any_of(line.recovery.begin(), line.recovery.end(), [](const RecoveryAction& action) {
            return std::holds_alternative<RecoveryAction::ShowInFinder>(action.value) ||
                   std::holds_alternative<RecoveryAction::TryAgain>(action.value);
        });
    };
    return std::any_of(entries.begin(), entries.end(), [&](const HistoryEntry& entry) {
        return std::any_of(entry.errors.begin(), entry.errors.end(), offers) ||
               std::any_of(entry.skipped.begin(), entry.skipped.end(), offers);
    });
}

LiveHistoryScreen::LiveHistoryScreen(mvcore::LiveAppStore& store, std::function<void()> requestClear,
                                     std::optional<LiveHistoryScreenCalls> calls, QWidget* parent)
    : QWidget(parent),
      store_(store),
      requestClear_(std::move(requestClear)),
      calls_(calls ? std::move(*calls) : LiveHistoryScreenCalls::of(store)),
      state_(LiveHistoryScreenState::of(store)) {
    setObjectName(QStringLiteral("LiveHistoryScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Has to exist before the binding below, because render writes to it.
    presentation_ = new HistoryPresentation(store.tableSorts(), {}, this);
    layout->addWidget(presentation_);
    bindToStore<LiveHistoryScreenState>(
        this, store, [](const mvcore::LiveAppStore& from) { return LiveHistoryScreenState::of(from); },
        [this](const LiveHistoryScreenState& state) { render(state); });
    // Coming back to the application may find operations run meanwhile.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // A hidden screen can skip this, since showEvent refreshes when it is next shown.
        if (state == Qt::ApplicationActive && isVisible() && calls_.refreshHistory) calls_.refreshHistory();
    });
}

void LiveHistoryScreen::retry() {
    // The same test that enables the button, repeated here because retry() is public and can be
    // called without it.
    if (!state_.retryEnabled()) return;
    if (state_.failure == mvcore::LiveHistoryModel::Failure::clear) {
        if (requestClear_) requestClear_();
    } else if (calls_.refreshHistory) {
        calls_.refreshHistory();
    }
}

void LiveHistoryScreen::render(const LiveHistoryScreenState& state) {
    // A sheet flow that starts or ends changes what the history holds (and
    // the store only suspends a refresh while one is busy).
    const bool busyChanged = rendered_ && state.sheetBusy != state_.sheetBusy;
    // Replaced only after busyChanged has compared the old value, and before
    // loadInventoryIfNeeded, which reads state_.
    state_ = state;
    rendered_ = true;

    HistoryPresentation::Fields fields;
    fields.history = state.entries;
    fields.openTrash = calls_.openTrash;
    fields.live = true;
    fields.phase = state.phase;
    fields.failure = state.failure;
    fields.retry = [this] { retry(); };
    fields.retryEnabled = state.retryEnabled();
    fields.retentionNote = state.retentionNote;
    fields.recovery = HistoryRecovery{calls_.availableHistoryActions, calls_.performHistoryRecovery};
    presentation_->setFields(std::move(fields));

    if (busyChanged && isVisible() && calls_.refreshHistory) calls_.refreshHistory();
    const bool needs = needsInventory(state.entries);
    // Acts on a change of need only: the first history offering TryAgain loads the inventory, and
    // later renders that still offer it ask for nothing.
    if (needs != needsInventory_) {
        needsInventory_ = needs;
        if (isVisible()) loadInventoryIfNeeded();
    }
}

void LiveHistoryScreen::loadInventoryIfNeeded() {
    // Loading, ready or failed: the apps model reports for itself.
    if (needsInventory_ && state_.appsIdle && calls_.loadApps) calls_.loadApps();
}

void LiveHistoryScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored, and not from the application showing the screen.
    if (event->spontaneous()) return;
    if (calls_.refreshHistory) calls_.refreshHistory();
    // Loads on need alone, not on a change of it: render may already have set the flag while
    // hidden, without loading.
    needsInventory_ = needsInventory(state_.entries);
    loadInventoryIfNeeded();
}

}  // namespace mvfeatures
