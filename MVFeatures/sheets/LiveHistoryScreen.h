// The history screen of the live application: the history presentation
// over the store's history model. It keeps the list fresh (when shown,
// whenever a sheet flow stops or starts being busy, whenever the
// application becomes active), wires Open Trash and the recovery actions,
// and loads the installed applications when a recovery button depends on
// them. Its selection lives in the presentation; it holds no other state.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/HistoryValues.h"
#include "MVCore/operations/LiveHistoryModel.h"

namespace mvcore {
class LiveAppStore;
}

namespace mvfeatures {

class HistoryPresentation;

// What the screen asks of the store beyond reading it; `of` gives the
// store's own, a test gives its own.
struct LiveHistoryScreenCalls {
    // Started, not awaited.
    std::function<void()> refreshHistory;
    std::function<void()> loadApps;
    // Started, not awaited; its outcome is not shown.
    std::function<void()> openTrash;
    std::function<std::vector<mvcore::RecoveryAction>(const std::vector<mvcore::RecoveryAction>&,
                                                      const QString&)>
        availableHistoryActions;
    std::function<void(const mvcore::RecoveryAction&, const QString&)> performHistoryRecovery;

    static LiveHistoryScreenCalls of(mvcore::LiveAppStore& store);
};

// What a render shows, rebuilt from the store.
struct LiveHistoryScreenState {
    std::vector<mvcore::HistoryEntry> entries;
    mvcore::HistoryPhase phase = mvcore::HistoryPhase::idle;
    std::optional<mvcore::LiveHistoryModel::Failure> failure;
    bool isClearing = false;
    std::optional<QString> retentionNote;
    bool sheetBusy = false;
    // Which phase the apps model is in (its variant's index): recovery
    // buttons that need the inventory appear once it is ready.
    std::size_t appsPhase = 0;
    bool appsIdle = false;

    static LiveHistoryScreenState of(const mvcore::LiveAppStore& store);
    // Try Again may be pressed: no sheet flow busy, no clear running, not
    // loading.
    bool retryEnabled() const;
    bool operator==(const LiveHistoryScreenState&) const = default;
};

class LiveHistoryScreen final : public QWidget {
    Q_OBJECT

public:
    // `requestClear` opens the clear-history question (the shell's).
    LiveHistoryScreen(mvcore::LiveAppStore& store, std::function<void()> requestClear,
                      std::optional<LiveHistoryScreenCalls> calls = std::nullopt, QWidget* parent = nullptr);

    // Some error or skipped line offers Show in Finder or Try again, the two
    // actions that need the installed applications.
    static bool needsInventory(const std::vector<mvcore::HistoryEntry>& entries);

    HistoryPresentation* presentation() const { return presentation_; }
    const LiveHistoryScreenState& state() const { return state_; }

    // Try Again: the question again after a failed clear, else a refresh.
    void retry();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render(const LiveHistoryScreenState& state);
    void loadInventoryIfNeeded();

    mvcore::LiveAppStore& store_;
    std::function<void()> requestClear_;
    LiveHistoryScreenCalls calls_;
    LiveHistoryScreenState state_;
    HistoryPresentation* presentation_;
    bool rendered_ = false;
    bool needsInventory_ = false;
};

}  // namespace mvfeatures
