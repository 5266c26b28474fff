// The progress page of the preset mode's simulated scan: the toolbar
// "Scanning Macintosh HD" with "Cancel Scan", and in a centred column at
// most 640 wide the status block (the step counter, the stage's name, a
// sweeping bar, the folder being read and two counters, read together as
// one element that updates often), the list of the scan's stages and a
// note that nothing changes during a scan.
//
// The scan view model is built from the store's state after each change of
// the store, at most once per turn, and rendered into the widgets kept in
// place; the stage list is rebuilt only when its rows change.
#pragma once

#include <QWidget>

#include <optional>

#include "MVCore/preset_view_models/ScanViewModel.h"

class QVBoxLayout;

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
class MVProgressBar;
class MVStageList;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {
class SectionToolbar;
class StoreRenderQueue;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class ScanningScreen final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxColumnWidth = 640;

    explicit ScanningScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    void render(const mvcore::preset::ScanViewModel& model);
    StoreRenderQueue* binding() const { return binding_; }

    SectionToolbar* toolbar() const { return toolbar_; }
    mvdesign::MVButton* cancelButton() const { return cancel_; }
    QWidget* page() const { return page_; }
    QWidget* column() const { return column_; }
    QWidget* statusBlock() const { return status_; }
    mvdesign::MVText* stepLabel() const { return stepLabel_; }
    mvdesign::MVText* stageName() const { return stageName_; }
    mvdesign::MVProgressBar* bar() const { return bar_; }
    QWidget* folderLine() const { return folderLine_; }
    mvdesign::MVText* folderText() const { return folder_; }
    mvdesign::MVText* filesCounter() const { return files_; }
    mvdesign::MVText* foundCounter() const { return found_; }
    mvdesign::MVStageList* stageList() const { return stages_; }
    mvdesign::MVText* noteView() const { return note_; }

private:
    mvcore::preset::AppStore& store_;
    std::optional<std::vector<mvcore::preset::ScanStepModel>> shownSteps_;
    SectionToolbar* toolbar_;
    mvdesign::MVButton* cancel_;
    QWidget* page_;
    QWidget* column_;
    QVBoxLayout* columnStack_;
    QWidget* status_;
    mvdesign::MVText* stepLabel_;
    mvdesign::MVText* stageName_;
    mvdesign::MVProgressBar* bar_;
    QWidget* folderLine_;
    mvdesign::MVText* folder_;
    mvdesign::MVText* files_;
    mvdesign::MVText* found_;
    mvdesign::MVStageList* stages_ = nullptr;
    mvdesign::MVText* note_;
    StoreRenderQueue* binding_;
};

}  // namespace mvfeatures::preset
