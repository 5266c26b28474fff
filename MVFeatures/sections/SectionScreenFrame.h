// The frame the large files, developer files and duplicates screens share:
// on the surface colour, an optional banner (padded 16 on the sides and the
// top), then exactly one main region: the restored results of the last scan
// while a presentation is kept and the section has not been scanned; else,
// while the view model has a state, the scan-scope block (padded 16) over
// the state block; else the screen's own results.
//
// The frame holds nothing of the section: each render hands it the banner,
// phase, state and restored presentation, and it rebuilds only the parts
// whose value changed, so the results widget and the scope block keep their
// focus and scroll. Banner and state actions `scan` (a scan of the
// remembered scope, no exclusions, outcome ignored) and `reviewAccess` (the
// Full Disk Access pane) are the frame's; the others go to the screen.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "MVCore/store/RestoredScanPresentation.h"
#include "MVCore/view_models/PresentationModels.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/RestoredSectionView.h"

class QVBoxLayout;

namespace mvcore {
class FolderPicking;
class LiveAppStore;
}  // namespace mvcore

namespace mvfeatures {

class LiveScanScopeView;
class LiveSectionStateView;
class SectionBanner;

// What the frame shows below the banner.
enum class SectionRegion : std::uint8_t { restored, state, results };

// Restored results before the state block, the state block before the
// results.
SectionRegion sectionRegion(bool hasRestored, mvcore::LiveSectionPhase phase, bool hasState);

class SectionScreenFrame final : public ChromeBox {
    Q_OBJECT

public:
    // The frame carries `identifier`; its banner "<identifier>.banner", its
    // state block "<identifier>.state". `results` is taken over.
    SectionScreenFrame(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                       const QString& identifier, RestoredSectionKind restoredKind,
                       std::function<void(mvcore::ViewAction)> perform, QWidget* results,
                       QWidget* parent = nullptr);

    void render(const std::optional<mvcore::BannerModel>& banner, mvcore::LiveSectionPhase phase,
                const std::optional<mvcore::StateViewModel>& state,
                const std::optional<mvcore::RestoredScanPresentation>& restored);

    // What a banner or state button asks: the frame's two actions, or the
    // screen's.
    void perform(mvcore::ViewAction action);

    SectionRegion region() const { return region_; }
    // Null while not shown.
    SectionBanner* banner() const { return banner_; }
    RestoredSectionView* restoredView() const { return restoredView_; }
    LiveScanScopeView* scopeView() const { return scope_; }
    LiveSectionStateView* stateView() const { return state_; }
    QWidget* results() const { return results_; }

private:
    void renderBanner(const std::optional<mvcore::BannerModel>& banner);
    void showRegion(SectionRegion region, const std::optional<mvcore::StateViewModel>& state,
                    const std::optional<mvcore::RestoredScanPresentation>& restored);

    mvcore::LiveAppStore& store_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    QString identifier_;
    RestoredSectionKind restoredKind_;
    std::function<void(mvcore::ViewAction)> perform_;

    QVBoxLayout* stack_;
    QWidget* bannerSlot_;
    std::optional<mvcore::BannerModel> shownBanner_;
    SectionBanner* banner_ = nullptr;
    SectionRegion region_ = SectionRegion::results;
    std::optional<mvcore::RestoredScanPresentation> shownRestored_;
    RestoredSectionView* restoredView_ = nullptr;
    QWidget* stateRegion_ = nullptr;
    LiveScanScopeView* scope_ = nullptr;
    LiveSectionStateView* state_ = nullptr;
    QWidget* results_;
};

}  // namespace mvfeatures
