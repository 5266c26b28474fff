// The details of the selected result on the analysis screen: its path,
// allocation, how the figure was measured and when, and "Show in Finder".
// Between 140 and 200 high on the second surface colour; longer content
// scrolls inside it. Read as one container labelled "Snapshot details".
#pragma once

#include <QScrollArea>

#include <functional>

#include "MVCore/view_models/LiveAnalysisViewModel.h"

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class AnalysisDetailPanel final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int minimumPanelHeight = 140;
    static constexpr int maximumPanelHeight = 200;

    explicit AnalysisDetailPanel(std::function<void(const QString&)> reveal, QWidget* parent = nullptr);

    void render(const mvcore::LiveSnapshotDetail& detail);
    const mvcore::LiveSnapshotDetail& shown() const { return shown_; }
    mvdesign::MVButton* revealButton() const { return reveal_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    std::function<void(const QString&)> onReveal_;
    mvcore::LiveSnapshotDetail shown_;
    mvdesign::MVText* path_;
    mvdesign::MVText* allocation_;
    mvdesign::MVText* qualification_;
    mvdesign::MVText* context_;
    mvdesign::MVButton* reveal_;
};

}  // namespace mvfeatures
