// The home screen ("live.overview"): the reminder and the notices about the
// results, the disk's usage, the progress line, the scan scope with the
// empty card or the restored card and the reason a scan cannot start, and
// the table of sections that opens the section screens.
//
// It keeps no state of its own. Its value is built from the store (the
// overview's view model, the cancelled scan's banner and the reminder) and
// rendered after each change of the store, at most once per turn; each
// block is rebuilt only when what it shows changed. Each scan action here
// starts a scan with no extra exclusions and ignores the outcome: a refused
// start shows in the scope block and the reason row.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "MVCore/foundation/Routes.h"
#include "MVCore/view_models/LiveOverviewViewModel.h"

class QVBoxLayout;

namespace mvcore {
class FolderPicking;
class LiveAppStore;
}  // namespace mvcore

namespace mvdesign {
class MVBanner;
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class LiveOverviewSections;
class LiveScanBannerView;
class LiveScanScopeView;
class OverviewDiskSection;
class OverviewEmptyCard;
class RestoredOverviewCardView;
class StoreRenderQueue;

namespace detail {
class ScreenPage;
}

// Everything the screen shows, as one value.
struct LiveOverviewScreenModel {
    mvcore::LiveOverviewViewModel overview{};
    std::optional<mvcore::LiveScanBanner> cancelledBanner{};  // the last scan was cancelled
    bool hasResults = false;                                  // … and left partial results
    bool reminderVisible = false;
    // The reason row offers "Open Settings" (not while preparing, choosing
    // folders or with a sheet open).
    bool offersSettings = true;

    static LiveOverviewScreenModel of(const mvcore::LiveAppStore& store);

    bool operator==(const LiveOverviewScreenModel&) const = default;
};

class LiveOverviewScreen final : public QWidget {
    Q_OBJECT

public:
    LiveOverviewScreen(mvcore::LiveAppStore& store, std::function<void()> openSummary,
                       std::function<void()> openSettings, std::function<void(mvcore::Route)> openSection,
                       std::shared_ptr<mvcore::FolderPicking> folderPicker, QWidget* parent = nullptr);

    void render(const LiveOverviewScreenModel& model);
    const LiveOverviewScreenModel& shown() const { return shown_; }
    StoreRenderQueue* binding() const { return binding_; }

    // Starts a scan if a fresh view model of the store still allows one.
    void performPrimaryAction();

    QWidget* page() const;
    // Each null while its block is not shown.
    mvdesign::MVBanner* reminderBanner() const { return reminder_; }
    LiveScanBannerView* cancelledBanner() const { return cancelled_; }
    LiveScanBannerView* staleBanner() const { return stale_; }
    LiveScanBannerView* restoredBanner() const { return restoredStale_; }
    OverviewDiskSection* diskSection() const { return disk_; }
    mvdesign::MVText* progressLine() const { return progress_; }
    LiveScanScopeView* scopeView() const { return scope_; }
    OverviewEmptyCard* emptyCard() const { return empty_; }
    RestoredOverviewCardView* restoredCard() const { return restored_; }
    QWidget* reasonRow() const { return reasonRow_; }
    mvdesign::MVButton* openSettingsButton() const { return openSettingsButton_; }
    LiveOverviewSections* sections() const { return sections_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startScan();
    void renderNotices(const LiveOverviewScreenModel& model);
    void renderPrimary(const LiveOverviewScreenModel& model);

    mvcore::LiveAppStore& store_;
    std::function<void()> openSummary_;
    std::function<void()> openSettings_;
    std::function<void(mvcore::Route)> openSection_;
    LiveOverviewScreenModel shown_;
    bool rendered_ = false;

    detail::ScreenPage* page_;
    QVBoxLayout* stack_;
    QVBoxLayout* primary_;
    mvdesign::MVBanner* reminder_ = nullptr;
    LiveScanBannerView* cancelled_ = nullptr;
    LiveScanBannerView* stale_ = nullptr;
    LiveScanBannerView* restoredStale_ = nullptr;
    OverviewDiskSection* disk_;
    mvdesign::MVText* progress_;
    LiveScanScopeView* scope_;
    OverviewEmptyCard* empty_ = nullptr;
    RestoredOverviewCardView* restored_ = nullptr;
    QWidget* reasonRow_;
    mvdesign::MVText* reason_;
    mvdesign::MVButton* openSettingsButton_;
    LiveOverviewSections* sections_;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
