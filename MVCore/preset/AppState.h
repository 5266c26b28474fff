// Everything the preset interface shows, as one value over the demo data:
// the screen, the first-run answers, the access granted, the simulated scan,
// the selection, the open sheet and its operation, the Trash and history,
// the exclusions and their notice, the scan reminder and the applications
// screen. The preset store owns one on the main thread; a screen preset
// turns a fresh one into a named situation. Reading it never changes it;
// the operations below change only the value, never a file.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/HistoryValues.h"
#include "MVCore/foundation/PresentationValues.h"
#include "MVCore/foundation/PresetRecords.h"
#include "MVCore/foundation/Routes.h"
#include "MVCore/preferences/PreferencesValues.h"
#include "MVCore/preset/DemoData.h"
#include "MVCore/preset/PresetStateValues.h"
#include "MVCore/preset/ScreenPreset.h"
#include "MVCore/view_models/LiveAppsViewModel.h"
#include "MVCore/view_models/PresentationModels.h"

namespace mvcore::preset {

// What one section found and what of it is selected.
struct ModuleTotals {
    Totals found{};
    Totals selected{};

    bool operator==(const ModuleTotals&) const = default;
};

// Looks up why an item of an operation was not moved; none when it was.
using ItemFailureLookup = std::function<std::optional<ItemFailure>(const QString& path)>;

struct AppState {
    std::shared_ptr<const DemoData> data;
    Route route = Route::welcome;
    ThemePreference themePreference = ThemePreference::light;
    std::optional<ViewState> viewState{};
    std::set<SetupGoal> goals = SetupAnswers::defaults.goals;
    CleanupLevel level = SetupAnswers::defaults.level;
    ReminderFrequency remind = SetupAnswers::defaults.remind;
    bool skippedSetup = false;
    bool rerun = false;                           // the setup questions are answered again from Settings
    std::optional<SetupAnswers> setupPrevious{};  // put back when a re-run is abandoned
    AccessLevel access = AccessLevel::none;
    bool chosen = false;  // folders were chosen on the access page
    bool fda = false;     // Full Disk Access is granted
    bool fdaWaiting = false;
    ScanStatus scan = ScanStatus::none;
    std::int64_t stage = 0;  // the running stage (0 to 5), 6 once complete
    std::int64_t files = 0;
    std::int64_t tick = 0;
    std::optional<QString> lastScan{};  // as displayed, "Today at 14:05"
    bool stale = false;
    std::int64_t staleDays = 7;
    OrderedPathSet selection{};
    std::set<QString> removed{};        // dealt with by an operation until the next completed scan
    std::map<QString, QString> keep{};  // duplicate group id to the copy kept
    std::optional<Sheet> sheet{};
    std::optional<Operation> operation{};
    std::optional<HistoryEntry> result{};
    bool expand = false;  // the confirmation's item list is expanded
    CleanupOutcome outcome = CleanupOutcome::success;
    TrashTotals trashAdded = TrashTotals::zero;
    bool trashEmptied = false;  // the demo Trash content no longer counts
    ByteSize freed{};
    std::vector<HistoryEntry> history{};
    std::vector<Exclusion> excluded{};
    std::vector<QString> pending{};  // lifted exclusions, back with the next scan
    std::optional<OpenPanelState> panel{};
    std::optional<Toast> toast{};
    bool notification = false;  // the scan reminder notification
    bool reminderBanner = false;
    AppsTab appsTab = AppsTab::apps;
    std::optional<QString> appSelection{};
    std::map<QString, bool> running{};
    std::map<QString, QuitStatus> quitStatus{};

    // The initial state over `data`: the welcome page, the demo history, the
    // first copy of each duplicate group kept, two exclusions made in
    // Settings, "blender" selected and "slack" running.
    explicit AppState(std::shared_ptr<const DemoData> data);

    // A fresh state over `data` in the situation `preset` names.
    static AppState preset(ScreenPreset preset, std::shared_ptr<const DemoData> data);
    // Sets up the situation `preset` names; meant for a fresh state. The
    // appearance is never touched.
    void apply(ScreenPreset preset);

    bool isScanned() const { return scan == ScanStatus::done; }
    bool isLimited() const { return access == AccessLevel::limited; }
    // The stored notice, while no sheet and no open panel covers it.
    std::optional<Toast> visibleToast() const;
    bool notificationVisible() const { return notification && !sheet; }

    // The tests of one path. A path counts as found when the data knows it,
    // no operation dealt with it, it is neither excluded nor pending, and it
    // is not protected while access is limited. An exclusion or a lifted
    // exclusion covers everything below it too.
    bool isExcluded(const QString& path) const;
    bool isPending(const QString& path) const;
    bool isFound(const QString& path) const;
    bool isHidden(const QString& path) const;
    // The copy a duplicate group keeps, while the group has more than one
    // found copy.
    bool isKept(const QString& path) const;

    // True when some path of a non-empty list is excluded and every one is
    // excluded, dealt with or pending.
    bool allExcluded(const std::vector<QString>& paths) const;
    std::vector<QString> modulePaths(Module module) const;
    // The found copies of each group with more than one, but the kept one.
    std::vector<QString> duplicateRemovable() const;
    // What a completed scan selects at the current cleanup level.
    OrderedPathSet defaultSelection() const;
    // Each found path once; an item kept in the cloud counts without bytes.
    Totals total(const std::vector<QString>& paths, bool onlySelected) const;
    // None until a scan is complete.
    std::optional<ModuleTotals> moduleTotals(Module module) const;
    std::optional<Totals> totalFound() const;
    // How many found items, and how many bytes, more than one section lists.
    std::int64_t overlap() const;
    ByteSize overlapSize() const;
    Totals totalSelected() const;
    // The selection bar of a section whose own selected items make `here`.
    // Its second line and its review count the selection of every section;
    // `hereLabel`, when given, words the first line instead of the default.
    BottomBarModel bottomBar(const Totals& here,
                             const std::function<QString(const Totals&)>& hereLabel = nullptr) const;
    // "1 item"; every other count takes the plural, 0 included.
    static QString items(std::int64_t count);
    TrashTotals trash() const;
    ByteSize free() const;
    ByteSize used() const;
    // The sidebar badge of a route: a section's found size ("7.40 GB"), the
    // large files' count, "Scanning…" on the overview during a scan.
    QString navBadge(Route route) const;
    Route activeNavRoute() const;
    // The selected, found paths as items to review, or only those of
    // `scope`; by section, larger first within one.
    Operation buildOperation(const std::optional<std::vector<QString>>& scope, const QString& title,
                             const std::optional<QString>& appID) const;

    void toggle(const QString& path);
    void setPaths(const std::vector<QString>& paths, bool selected);
    void setKeep(const QString& group, const QString& path);
    // Ends the current operation after `upto` items (all without a limit),
    // looking failures up in `failure` or the demo table when the outcome is
    // partial or access is limited; records it and opens the result.
    void finishOperation(std::optional<std::int64_t> upto = std::nullopt,
                         const ItemFailureLookup& failure = nullptr);
    void applyExclude(const std::vector<QString>& paths, const QString& from,
                      const std::optional<QString>& label = std::nullopt);
    // False, changing nothing, when the path is not excluded.
    bool unexclude(const QString& path);
    // Takes back what the notice's exclusion added, nothing the user had
    // before, and returns the lifted exclusions it took from the pending list.
    void undoExclude();
    void completeScan();
    void cancelScanState(const QString& id);
    void emptyTrash();

    // Every field, the data by value.
    bool operator==(const AppState& other) const;

private:
    // The name a notice gives a path.
    QString displayName(const QString& path) const;
    const RegistryEntry* entry(const QString& path) const;
};

}  // namespace mvcore::preset
