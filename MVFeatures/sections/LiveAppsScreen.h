// The Applications screen ("live.apps"): a toolbar with the title, the tab
// strip and the search field over one of three blocks. "Installed Apps"
// lists the applications, with the details of the current one: where it
// lives, a warning and a Quit button while it runs, and the Uninstall
// button with the reason it is unavailable. "Leftovers" lists what removed
// applications left behind, each with a checkbox, and the details of the
// selected one. While the apps are being read, failed, or there is nothing
// to list, the view model's notice takes the block's place.
//
// Nothing here removes anything: Uninstall hands one application to the
// store, which plans it in the uninstall sheets, and removing leftovers is
// not offered in this version. The screen keeps only its tab, search text
// and current row (one identifier for both tabs); everything it shows is a
// `LiveAppsViewModel` built from the store after each change of the store,
// of the table sorts or of that state, at most once per turn.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/view_models/LiveAppsViewModel.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/KitChrome.h"

class QVBoxLayout;

namespace mvcore {
class AppIconProviding;
class LiveAppStore;
}  // namespace mvcore

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class AppsListRow;
class AppsTable;
class AppsTabs;
class D2SearchField;
class SectionStateView;
class StoreRenderQueue;

// Everything the screen shows, as one value.
struct LiveAppsScreenModel {
    mvcore::LiveAppsViewModel apps{};
    bool compact = false;
    bool uninstallBusy = false;
    bool canClean = false;
    bool sheetBusy = false;
    // Why the store cannot start an uninstall now; none when it can.
    std::optional<QString> storeUninstallNote{};

    static LiveAppsScreenModel of(const mvcore::LiveAppStore& store, mvcore::AppsTab tab,
                                  const QString& query, const std::optional<QString>& current, bool compact);

    bool operator==(const LiveAppsScreenModel&) const = default;
};

// The Uninstall button's enabling and the note under it.
struct AppsUninstallState {
    bool enabled = false;
    QString note{};

    bool operator==(const AppsUninstallState&) const = default;
};

// Enabled only when the app can be uninstalled, no uninstall is busy, the
// store can clean and no sheet is busy; the note is the app's own, else the
// store's, else what an uninstall does.
AppsUninstallState appsUninstallState(const mvcore::LiveAppDetail& detail, const LiveAppsScreenModel& model);

// What the screen asks of the store and its apps model; `of` gives the
// store's own, a test gives its own.
struct LiveAppsScreenCalls {
    std::function<void()> loadApps;
    std::function<void()> refreshRunning;
    std::function<void(const QString& appID)> quit;
    std::function<void(const QString& leftoverID)> toggleLeftover;
    std::function<void(const QString& appID, const QString& name, const QString& path)> startUninstall;

    static LiveAppsScreenCalls of(mvcore::LiveAppStore& store);
};

class LiveAppsScreen final : public ChromeBox {
    Q_OBJECT

public:
    // The content block under the toolbar.
    enum class Block { state, leftovers, installed };

    // `icons` may be null: tiles then show letters. The shell builds the
    // screen anew each time its route becomes "apps", on `tab`, with an
    // empty search and no current row.
    LiveAppsScreen(mvcore::LiveAppStore& store, mvcore::AppIconProviding* icons,
                   std::optional<LiveAppsScreenCalls> calls = std::nullopt,
                   mvcore::AppsTab tab = mvcore::AppsTab::apps, KeyboardListScroll::Clock now = {},
                   QWidget* parent = nullptr);

    static Block blockOf(const LiveAppsScreenModel& model);

    void render(const LiveAppsScreenModel& model);
    const LiveAppsScreenModel& shown() const { return shown_; }
    StoreRenderQueue* binding() const { return binding_; }
    Block block() const { return block_; }

    mvcore::AppsTab tab() const { return tab_; }
    const QString& query() const { return query_; }
    const std::optional<QString>& current() const { return current_; }
    void setTab(mvcore::AppsTab tab);
    void setQuery(const QString& query);
    void setCurrent(const std::optional<QString>& current);

    AppsTabs* tabs() const { return tabs_; }
    D2SearchField* searchField() const { return search_; }
    // Each is null while not shown.
    SectionStateView* stateView() const { return state_; }
    AppsTable* appsTable() const { return appsTable_; }
    AppsTable* leftoversTable() const { return leftoversTable_; }
    QWidget* detailPanel() const { return detail_; }
    QWidget* leftoverPanel() const { return leftoverDetail_; }
    mvdesign::MVButton* reviewButton() const { return review_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void rebuild();
    void renderToolbar(const LiveAppsScreenModel& model);
    void renderBlock(const LiveAppsScreenModel& model);
    void clearBlock();
    void buildState(const mvcore::LiveAppsNotice& notice);
    void buildInstalled(const LiveAppsScreenModel& model);
    void buildLeftovers(const LiveAppsScreenModel& model);
    void renderInstalled(const LiveAppsScreenModel& model);
    void renderLeftovers(const LiveAppsScreenModel& model);
    void renderAppDetail(const LiveAppsScreenModel& model);
    void renderLeftoverDetail(const LiveAppsScreenModel& model);
    AppsListRow* makeAppRow(const mvcore::LiveAppRow& row);
    AppsListRow* makeLeftoverRow(const mvcore::LiveLeftoverRow& row, const std::optional<QString>& selected);
    // The leftover the details panel shows.
    static const mvcore::LiveLeftoverRow* selectedLeftover(const mvcore::LiveAppsViewModel& apps);
    void pickApp(const QString& id);
    void pinShownItem();
    // Where the focus of a notice's Refresh goes once the notice has gone:
    // the Refresh of the notice that follows, or the first control of the
    // block that replaced the notice; null while the notice that stands
    // meanwhile (the apps being read) offers none.
    QWidget* refreshSuccessor() const;

    mvcore::LiveAppStore& store_;
    mvcore::AppIconProviding* icons_;
    LiveAppsScreenCalls calls_;
    KeyboardListScroll::Clock now_;
    mvcore::AppsTab tab_;
    QString query_;
    std::optional<QString> current_;
    bool compact_ = false;

    LiveAppsScreenModel shown_;
    bool rendered_ = false;
    Block block_ = Block::state;

    QVBoxLayout* stack_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QWidget* tabsSlot_ = nullptr;
    AppsTabs* tabs_ = nullptr;
    std::vector<mvcore::AppsTabModel> shownTabs_;
    D2SearchField* search_ = nullptr;
    QWidget* searchSlot_ = nullptr;

    QWidget* blockWidget_ = nullptr;
    SectionStateView* state_ = nullptr;
    std::optional<mvcore::LiveAppsNotice> shownNotice_;
    QWidget* bannerSlot_ = nullptr;
    QWidget* banner_ = nullptr;
    AppsTable* appsTable_ = nullptr;
    mvdesign::MVText* footer_ = nullptr;
    std::vector<mvcore::LiveAppRow> shownApps_;
    QWidget* detailSlot_ = nullptr;
    QWidget* detail_ = nullptr;
    std::optional<std::pair<mvcore::LiveAppDetail, AppsUninstallState>> shownDetail_;
    mvdesign::MVText* leftoversNote_ = nullptr;
    mvdesign::MVText* leftoversSummary_ = nullptr;
    AppsTable* leftoversTable_ = nullptr;
    std::vector<mvcore::LiveLeftoverRow> shownLeftovers_;
    std::optional<QString> shownSelectedLeftover_;
    QWidget* leftoverSlot_ = nullptr;
    QWidget* leftoverDetail_ = nullptr;
    std::optional<mvcore::LiveLeftoverRow> shownLeftoverDetail_;
    mvdesign::MVText* selectedSummary_ = nullptr;
    mvdesign::MVButton* review_ = nullptr;
    // A notice's Refresh had the focus; the screen holds it while the apps
    // are read.
    FocusHold refreshFocus_{this};
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
