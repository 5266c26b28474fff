// The preset progress of a move to the Trash: the title, the bar, how many
// items of how many are done with their sizes, the group and the item in
// hand, what stopping means, and Stop. A stop asked for shows "Stopping…"
// on the disabled button until the store ends the operation after the
// current item and shows the result.
#pragma once

#include <QPointer>

#include "MVFeatures/preset/SheetModels.h"
#include "MVFeatures/sheets/SheetLayer.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
class MVProgressBar;
class MVText;
}  // namespace mvdesign

namespace mvfeatures::preset {

class ProgressSheet final : public OperationSheet {
    Q_OBJECT

public:
    ProgressSheet(mvcore::preset::AppStore& store, const ProgressModel& model, QWidget* parent = nullptr);

    void apply(const ProgressModel& model);
    const ProgressModel& model() const { return model_; }

    mvdesign::MVButton* stopButton() const { return stop_; }
    mvdesign::MVProgressBar* bar() const { return bar_; }
    mvdesign::MVText* countLine() const { return count_; }

    QString label() const override { return model_.title; }
    QWidget* focusTarget() const override;

private:
    QPointer<mvcore::preset::AppStore> store_;
    ProgressModel model_;
    mvdesign::MVText* title_;
    mvdesign::MVProgressBar* bar_;
    mvdesign::MVText* count_;
    mvdesign::MVText* sizeLine_;
    mvdesign::MVText* group_;
    mvdesign::MVText* current_;
    mvdesign::MVButton* stop_;
};

}  // namespace mvfeatures::preset
