// The overview's toolbar companion: "Cancel" ("live.overview.cancel") while
// a scan runs, and the scan button ("live.overview.scan") with the radar
// icon and the view model's label, enabled while a scan may start. The
// shell places it in the toolbar on the overview and summary routes; it
// follows the store by itself.
#pragma once

#include <QWidget>

namespace mvcore {
class LiveAppStore;
}

namespace mvdesign {
class MVButton;
class MVIconView;
}  // namespace mvdesign

namespace mvfeatures {

class StoreRenderQueue;

// The radar icon of a primary scan button, placed before its label in room
// the button keeps for it. `setRadarScanLabel` sets the label and places the
// icon again: the label stays centred and the button grows by twice the
// icon's room.
mvdesign::MVIconView* addRadarIcon(mvdesign::MVButton* button);
void setRadarScanLabel(mvdesign::MVButton* button, mvdesign::MVIconView* icon, const QString& label);

// What the toolbar shows.
struct LiveOverviewActionsModel {
    bool scanning = false;
    QString scanLabel{};
    bool canScan = false;

    static LiveOverviewActionsModel of(const mvcore::LiveAppStore& store);

    bool operator==(const LiveOverviewActionsModel&) const = default;
};

class LiveOverviewActions final : public QWidget {
    Q_OBJECT

public:
    explicit LiveOverviewActions(mvcore::LiveAppStore& store, QWidget* parent = nullptr);

    void render(const LiveOverviewActionsModel& model);

    mvdesign::MVButton* cancelButton() const { return cancel_; }
    mvdesign::MVButton* scanButton() const { return scan_; }
    StoreRenderQueue* binding() const { return binding_; }

private:
    mvcore::LiveAppStore& store_;
    mvdesign::MVButton* cancel_;
    mvdesign::MVButton* scan_;
    mvdesign::MVIconView* icon_;
    StoreRenderQueue* binding_;
};

}  // namespace mvfeatures
