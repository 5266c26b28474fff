// What a section screen shows while it has no result rows: the state its
// view model gives, as the section state card (icon or busy indicator,
// title, text, button), except a state that asks for the scan progress,
// which shows the live progress block in place with the state's text below
// it and no button. The host gives the whole view its identifier
// ("live.cleanup.state", …) and handles the button's action.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "MVCore/view_models/PresentationModels.h"

namespace mvcore {
class LiveAppStore;
}

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class LiveScanProgressBlock;
class SectionStateView;

class LiveSectionStateView final : public QWidget {
    Q_OBJECT

public:
    // `store` serves only the progress block, which follows it by itself.
    LiveSectionStateView(mvcore::LiveAppStore& store, const mvcore::StateViewModel& state,
                         std::function<void(mvcore::ViewAction)> perform, QWidget* parent = nullptr);

    // Shows another state: the card is built anew when the state changed;
    // the in-place progress stays and only its text changes.
    void render(const mvcore::StateViewModel& state);

    // Whether the state is shown as the in-place progress.
    static bool showsProgress(const mvcore::StateViewModel& state);

    // Null in the other form.
    SectionStateView* card() const { return card_; }
    LiveScanProgressBlock* progress() const { return progress_; }
    mvdesign::MVText* progressText() const { return progressText_; }

private:
    void clear();

    mvcore::LiveAppStore& store_;
    std::function<void(mvcore::ViewAction)> perform_;
    std::optional<mvcore::StateViewModel> shown_;
    QWidget* content_ = nullptr;
    SectionStateView* card_ = nullptr;
    LiveScanProgressBlock* progress_ = nullptr;
    mvdesign::MVText* progressText_ = nullptr;
};

}  // namespace mvfeatures
