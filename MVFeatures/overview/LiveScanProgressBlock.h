// The progress of a running scan: its title, the bar (the estimate's
// fraction, or sweeping while there is none), the time-left caption, the
// top-level folder being read and the five live counters. The scanning view
// and the section state view embed it; it shows the scan view model it is
// given and formats nothing itself.
//
// Rendering a new value updates the texts and the bar in place; only the
// estimate caption and the location line come and go with their values.
#pragma once

#include <QWidget>

#include <vector>

#include "MVCore/view_models/LiveScanViewModel.h"

class QVBoxLayout;

namespace mvdesign {
class MVProgressBar;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class D2Flow;

class LiveScanProgressBlock final : public QWidget {
    Q_OBJECT

public:
    explicit LiveScanProgressBlock(QWidget* parent = nullptr);
    LiveScanProgressBlock(const mvcore::LiveScanViewModel& model, QWidget* parent = nullptr);

    void render(const mvcore::LiveScanViewModel& model);

    // The location line's font: DejaVu Sans Mono at 12 pixels.
    static QFont locationFont();

    mvdesign::MVText* titleView() const { return title_; }
    mvdesign::MVProgressBar* bar() const { return bar_; }
    // Null while there is no estimate, or no location.
    mvdesign::MVText* estimateView() const { return estimate_; }
    QWidget* locationLine() const { return location_; }
    mvdesign::MVText* locationView() const { return locationText_; }
    QWidget* countersRow() const { return counters_; }
    const std::vector<mvdesign::MVText*>& counterViews() const { return counterTexts_; }

private:
    QVBoxLayout* stack_;
    mvdesign::MVText* title_;
    mvdesign::MVProgressBar* bar_;
    mvdesign::MVText* estimate_ = nullptr;
    QWidget* location_ = nullptr;
    mvdesign::MVText* locationText_ = nullptr;
    QWidget* counters_;
    D2Flow* counterRow_;
    std::vector<mvdesign::MVText*> counterTexts_;
    std::vector<QString> counterLabels_;
};

}  // namespace mvfeatures
