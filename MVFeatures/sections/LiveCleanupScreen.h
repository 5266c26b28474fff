// The Cleanup screen ("live.cleanup"): everything the cleaning rules offer
// from the current completed scan, one row per candidate with a checkbox,
// and a bar that counts the selection and opens its review. Nothing here
// moves or deletes a file: "Review" hands the selection to the store, which
// plans the cleanup and shows it in the cleanup sheets.
//
// While there is no listing the screen shows the restored last scan (in
// this run before any scan), or the scope block over the section's state.
// A banner (out of date, or partial) stands above the listing or the empty
// state.
//
// It keeps no cleanup data. Its value is built from the store (the cleanup
// view model and the restored scan) after each change of the store or of
// the table sorts, at most once per turn, and its widgets are updated in
// place while the same block shows. Selection, sort and review live in the
// core; the screen keeps only the focused row.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "MVCore/store/RestoredScanPresentation.h"
#include "MVCore/view_models/LiveCleanupViewModel.h"
#include "MVFeatures/kit/KitChrome.h"

class QVBoxLayout;

namespace mvcore {
class FolderPicking;
class LiveAppStore;
}  // namespace mvcore

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class CleanupTable;
class LiveScanScopeView;
class LiveSectionStateView;
class RestoredSectionView;
class SectionBanner;
class SelectionBottomBar;
class StoreRenderQueue;

// Everything the screen shows, as one value.
struct LiveCleanupScreenModel {
    mvcore::LiveCleanupViewModel cleanup{};
    std::optional<mvcore::RestoredScanPresentation> restored{};

    static LiveCleanupScreenModel of(const mvcore::LiveAppStore& store);

    bool operator==(const LiveCleanupScreenModel&) const = default;
};

class LiveCleanupScreen final : public ChromeBox {
    Q_OBJECT

public:
    // The one main block under the banner.
    enum class Block { restored, state, results };

    LiveCleanupScreen(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                      QWidget* parent = nullptr);

    // Shows a value; the binding shows the store's after its next change.
    void render(const LiveCleanupScreenModel& model);
    const LiveCleanupScreenModel& shown() const { return shown_; }
    StoreRenderQueue* binding() const { return binding_; }

    // The block a value shows.
    static Block blockOf(const LiveCleanupScreenModel& model);
    Block block() const { return block_; }

    // The item id of the row with keyboard focus; none when no row has it.
    std::optional<QString> focusedRow() const;
    // Gives the row keyboard focus; none takes it from the rows.
    void setFocusedRow(const std::optional<QString>& id);

    // Each is null while not shown.
    SectionBanner* banner() const { return banner_; }
    RestoredSectionView* restoredView() const { return restored_; }
    LiveScanScopeView* scopeView() const { return scope_; }
    LiveSectionStateView* stateView() const { return state_; }
    mvdesign::MVText* subtitleView() const { return subtitle_; }
    CleanupTable* table() const { return table_; }
    SelectionBottomBar* bottomBar() const { return bottomBar_; }

private:
    void renderBanner(const std::optional<mvcore::BannerModel>& banner);
    void renderBlock(const LiveCleanupScreenModel& model);
    void buildRestored(const mvcore::RestoredScanPresentation& presentation);
    void buildState(const mvcore::StateViewModel& state);
    void buildResults(const mvcore::LiveCleanupViewModel& cleanup);
    void renderResults(const mvcore::LiveCleanupViewModel& cleanup);
    void clearBlock();
    void perform(mvcore::ViewAction action);
    void toggle(const QString& id);
    void deselectAll();

    mvcore::LiveAppStore& store_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    LiveCleanupScreenModel shown_;
    bool rendered_ = false;
    Block block_ = Block::state;

    QVBoxLayout* stack_;
    QWidget* bannerSlot_;
    QWidget* blockWidget_ = nullptr;
    SectionBanner* banner_ = nullptr;
    RestoredSectionView* restored_ = nullptr;
    std::optional<mvcore::RestoredScanPresentation> restoredShown_;
    LiveScanScopeView* scope_ = nullptr;
    LiveSectionStateView* state_ = nullptr;
    mvdesign::MVText* subtitle_ = nullptr;
    CleanupTable* table_ = nullptr;
    SelectionBottomBar* bottomBar_ = nullptr;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
