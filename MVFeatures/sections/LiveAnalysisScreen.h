// The Disk Analysis screen: the shell's default screen and the only list of
// what a scan measured. One scrolling page ("live.analysis.scroll") with the
// scan controls, the scan's status, allocation, coverage and reclaimable
// figures, the skipped locations grouped by reason, the treemap of a
// completed scan, the sortable results list and the details of the
// selected item with "Show in Finder"; over it, at the bottom, the undo
// notice of an exclusion made from the treemap.
//
// It holds no scan data. Its value is built from the store (the analysis
// view model and the few store values the page reads) after each change of
// the store or of the table sorts, at most once per turn, and the page's
// widgets are updated in place. It keeps only the expansion of the skipped
// group (for its whole life, across scans) and the focused row (the list's
// current row). Every action calls the store; nothing here moves or deletes
// a file.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "MVCore/store/LiveExclusionToast.h"
#include "MVCore/store/LiveScanState.h"
#include "MVCore/view_models/LiveAnalysisViewModel.h"
#include "MVFeatures/kit/FocusHandOff.h"

class QVBoxLayout;

namespace mvcore {
class FolderPicking;
class LiveAppStore;
}  // namespace mvcore

namespace mvdesign {
class MVButton;
class MVSpinner;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class AnalysisDetailPanel;
class AnalysisResultsList;
class AnalysisSkippedGroup;
class AnalysisViewportLayout;
class LiveExclusionNotice;
class LiveTreemapPanel;
struct FocusLoss;
class StoreRenderQueue;

namespace detail {
class ScreenPage;
}

// Everything the page shows, as one value.
struct LiveAnalysisScreenModel {
    mvcore::LiveAnalysisViewModel analysis{};
    bool preparing = false;
    bool isScanning = false;
    QStringList selectedPaths{};
    std::optional<QString> errorMessage{};
    bool canStartScan = false;
    bool canChooseFolders = false;
    bool refining = false;
    bool hasTerminal = false;
    bool hasSnapshot = false;
    bool completed = false;  // the terminal state is a completed scan
    std::optional<mvcore::LiveScanSelection> selection{};
    // The undo notice of the last exclusion, while the store holds it.
    std::optional<mvcore::LiveExclusionToast> exclusionToast{};

    static LiveAnalysisScreenModel of(const mvcore::LiveAppStore& store);

    bool operator==(const LiveAnalysisScreenModel&) const = default;
};

class LiveAnalysisScreen final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize minimumScreenSize{700, 440};

    // `canScan` and `canChoose`, when given, decide the enabling of "Scan"
    // and "Choose Folders…" over the store's answers.
    LiveAnalysisScreen(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                       std::optional<bool> canScan = std::nullopt,
                       std::optional<bool> canChoose = std::nullopt, QWidget* parent = nullptr);

    // Shows a value; the binding shows the store's after its next change.
    void render(const LiveAnalysisScreenModel& model);
    const LiveAnalysisScreenModel& shown() const { return shown_; }
    StoreRenderQueue* binding() const { return binding_; }

    bool skippedExpanded() const { return skippedExpanded_; }
    std::optional<QString> focusedRow() const;

    detail::ScreenPage* page() const { return page_; }
    AnalysisViewportLayout* viewportLayout() const { return viewport_; }
    QWidget* pageContent() const { return stackWidget_; }
    AnalysisResultsList* results() const { return results_; }
    AnalysisSkippedGroup* skippedGroup() const { return skipped_; }
    AnalysisDetailPanel* detailPanel() const { return detail_; }
    LiveExclusionNotice* exclusionNotice() const { return notice_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Forgets the map's tile once the user moves the focus off "Cancel".
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void renderSelectedPaths(const QStringList& paths);
    void renderResults(const LiveAnalysisScreenModel& model);
    void select(const std::optional<QString>& itemID);
    void setSkippedExpanded(bool expanded);
    // Where the focus of a control of the page that went goes.
    QWidget* focusSuccessor(const FocusLoss& lost);
    // Where the focus the map lost to a scan goes now: "Cancel" while the
    // scan runs, the map's tile once the scan's map is shown, "Scan" after
    // a scan that ended without one; null while none of them can take it.
    QWidget* mapFocusTarget();

    mvcore::LiveAppStore& store_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    std::optional<bool> canScan_;
    std::optional<bool> canChoose_;
    LiveAnalysisScreenModel shown_;
    bool skippedExpanded_ = false;

    detail::ScreenPage* page_;
    AnalysisViewportLayout* viewport_;
    QWidget* stackWidget_;
    QVBoxLayout* stack_;
    mvdesign::MVButton* choose_;
    mvdesign::MVButton* scan_;
    mvdesign::MVButton* cancel_;
    mvdesign::MVButton* clean_;
    mvdesign::MVText* status_;
    mvdesign::MVText* preparation_;
    QWidget* paths_;
    QVBoxLayout* pathLines_;
    QStringList shownPaths_;
    mvdesign::MVText* error_;
    mvdesign::MVText* allocation_;
    mvdesign::MVText* coverage_;
    mvdesign::MVText* reclaimable_;
    mvdesign::MVButton* estimate_;
    mvdesign::MVSpinner* spinner_;
    AnalysisSkippedGroup* skipped_;
    mvdesign::MVText* sample_;
    LiveTreemapPanel* treemap_;
    AnalysisResultsList* results_;
    AnalysisDetailPanel* detail_;
    LiveExclusionNotice* notice_;
    // A scan hid the map while it had the focus, which "Cancel" takes while
    // the scan runs: the tile it was on, which takes it back once the
    // scan's map is shown.
    bool mapAwaitsScan_ = false;
    std::optional<QString> mapTile_;
    FocusHold mapFocus_{this};
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
