// The Old Files screen ("live.oldfiles"): what the Old Files search found in
// the folders of the last completed scan, in one list or grouped as the
// filters ask, with a header of status, filter summary and buttons, the
// filter form on request, the banners, and in place of the results the
// state of the search or the progress of a running scan or search.
//
// Every region is drawn whole, the filter form's wrapped rows too: where a
// short window (a notice above the screen takes its height) leaves too
// little room, the screen's page scrolls, and the results' table, which
// scrolls itself, gives up its height first.
//
// The screen is read-only: no selection, no review, no file action. It
// keeps one piece of state, whether the filter form shows; everything else
// is rebuilt from the store on every change (at most once per turn) as an
// `OldFilesViewModel`. Its buttons call the store only: a search, its
// cancel, a scan, its cancel, the access settings. On show it asks the
// store to load the saved filters once and starts no search.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "MVCore/foundation/Async.h"
#include "MVCore/old_files_treemap/OldFilesViewModel.h"
#include "MVCore/view_models/LiveScanViewModel.h"
#include "MVFeatures/kit/KitChrome.h"

class QVBoxLayout;

namespace mvcore {
class FolderPicking;
class LiveAppStore;
}  // namespace mvcore

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

namespace detail {
class ScreenPage;
}

class LiveOldFilesFilterForm;
class LiveScanProgressBlock;
class ResultTable;
class StoreRenderQueue;
struct ResultTableRow;

// Everything the screen shows, as one value: the view model, and the live
// scan's progress while the phase is `scanning`.
struct LiveOldFilesScreenModel {
    mvcore::OldFilesViewModel oldFiles;
    std::optional<mvcore::LiveScanViewModel> scan{};

    // The table's sort from the store's session; no date (the model's
    // clock); the store's home.
    static LiveOldFilesScreenModel of(const mvcore::LiveAppStore& store);

    bool operator==(const LiveOldFilesScreenModel&) const = default;
};

// What a button of a banner, a state or the progress block asks: a search,
// its cancel, a scan of the remembered scope (the outcome is not used) or
// the access settings; nothing without an action.
void oldFilesActionDispatch(mvcore::LiveAppStore& store, std::optional<mvcore::OldFilesAction> action);

// The table's lines: the rows, or each group's heading followed by its
// rows, whose shading starts again under each heading.
std::vector<ResultTableRow> oldFilesTableRows(const mvcore::OldFilesViewModel& model);

class LiveOldFilesScreen final : public ChromeBox {
    Q_OBJECT

public:
    // What the main region shows.
    enum class Region { state, progress, results };

    LiveOldFilesScreen(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                       QWidget* parent = nullptr);
    ~LiveOldFilesScreen() override;

    bool showsFilters() const { return showsFilters_; }
    void setShowsFilters(bool shows);

    void render(const LiveOldFilesScreenModel& model);
    const std::optional<LiveOldFilesScreenModel>& shown() const { return shown_; }
    StoreRenderQueue* binding() const { return binding_; }
    Region region() const { return region_; }

    mvdesign::MVText* statusView() const { return status_; }
    mvdesign::MVText* filterSummaryView() const { return filterSummary_; }
    mvdesign::MVButton* filtersToggle() const { return toggle_; }
    mvdesign::MVButton* refreshButton() const { return refresh_; }
    mvdesign::MVButton* cancelButton() const { return cancel_; }
    // Null while hidden.
    LiveOldFilesFilterForm* filterForm() const { return form_; }
    // Null outside the results.
    ResultTable* table() const { return table_; }
    // Null outside the scanning phase.
    LiveScanProgressBlock* scanBlock() const { return scanBlock_; }
    // Null outside the progress block: its state title in `searching`.
    mvdesign::MVText* progressTitle() const { return progressTitle_; }
    // The page that scrolls the screen where its regions need more height
    // than the window leaves.
    detail::ScreenPage* page() const { return page_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    void renderHeader(const mvcore::OldFilesViewModel& model);
    void renderBanners(const std::vector<mvcore::OldFilesBanner>& banners);
    void renderMain(const LiveOldFilesScreenModel& model);
    QWidget* buildStateView(const mvcore::OldFilesStateView& state);
    QWidget* buildProgressBlock(const LiveOldFilesScreenModel& model);
    QWidget* buildResults();
    void renderResults(const mvcore::OldFilesViewModel& model);
    void cancelRunning();
    void perform(std::optional<mvcore::OldFilesAction> action);

    static QCoro::Task<> appearBody(std::stop_token token, QPointer<mvcore::LiveAppStore> store);

    mvcore::LiveAppStore& store_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    bool showsFilters_ = false;
    std::optional<LiveOldFilesScreenModel> shown_;
    mvcore::CancellableTask appear_;

    detail::ScreenPage* page_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    mvdesign::MVText* status_ = nullptr;
    mvdesign::MVText* filterSummary_ = nullptr;
    mvdesign::MVButton* toggle_ = nullptr;
    mvdesign::MVButton* refresh_ = nullptr;
    mvdesign::MVButton* cancel_ = nullptr;
    QWidget* formSlot_ = nullptr;
    LiveOldFilesFilterForm* form_ = nullptr;
    QWidget* bannerSlot_ = nullptr;
    std::optional<std::vector<mvcore::OldFilesBanner>> shownBanners_;
    QWidget* mainSlot_ = nullptr;
    Region region_ = Region::state;
    // What the state view or progress block was built from.
    std::optional<std::pair<Region, mvcore::OldFilesStateView>> shownState_;
    QWidget* main_ = nullptr;
    LiveScanProgressBlock* scanBlock_ = nullptr;
    mvdesign::MVText* progressTitle_ = nullptr;
    mvdesign::MVText* progressText_ = nullptr;
    QWidget* results_ = nullptr;
    mvdesign::MVText* summary_ = nullptr;
    mvdesign::MVText* scanLine_ = nullptr;
    mvdesign::MVText* omittedNote_ = nullptr;
    mvdesign::MVText* cloudOnly_ = nullptr;
    ResultTable* table_ = nullptr;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
