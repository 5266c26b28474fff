// The home page of the preset mode: the toolbar "Overview" with "Scan
// Summary" once a scan has completed and the primary scan button; then, on
// a scrolling page, the banner when the state has one, the disk's usage,
// the card inviting the first scan while no scan has completed, and the
// sections table with its heading, the note on the sections moved first,
// the totals row and the footer leading to the settings.
//
// It keeps nothing but its widgets: the overview's view model is built from
// the store's state after each change of the store, at most once per turn,
// and rendered into the widgets kept in place. Every action is one store
// operation.
#pragma once

#include <QWidget>

#include "MVCore/preset_view_models/OverviewViewModel.h"

class QVBoxLayout;

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
class MVIconView;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {
class OnboardingLinkButton;
class OverviewDiskSection;
class OverviewEmptyCard;
class OverviewSectionsTable;
class SectionBanner;
class SectionHeading;
class SectionToolbar;
class StoreRenderQueue;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class OverviewScreen final : public QWidget {
    Q_OBJECT

public:
    explicit OverviewScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    void render(const mvcore::preset::OverviewViewModel& model);
    StoreRenderQueue* binding() const { return binding_; }

    SectionToolbar* toolbar() const { return toolbar_; }
    mvdesign::MVButton* summaryButton() const { return summary_; }
    mvdesign::MVButton* scanButton() const { return scan_; }
    QWidget* page() const { return page_; }
    // Each null while not shown.
    SectionBanner* banner() const { return banner_; }
    OverviewEmptyCard* emptyCard() const { return empty_; }
    OverviewDiskSection* diskSection() const { return disk_; }
    SectionHeading* heading() const { return heading_; }
    mvdesign::MVText* focusNote() const { return focusNote_; }
    OverviewSectionsTable* table() const { return table_; }
    QWidget* footer() const { return footer_; }
    mvdesign::MVText* footerText() const { return footerText_; }
    OnboardingLinkButton* settingsButton() const { return settings_; }

private:
    void renderBanner(const mvcore::preset::OverviewViewModel& model);
    void chainInReadingOrder();

    mvcore::preset::AppStore& store_;
    std::optional<mvcore::preset::OverviewViewModel> shown_;
    SectionToolbar* toolbar_;
    mvdesign::MVButton* summary_;
    mvdesign::MVButton* scan_;
    mvdesign::MVIconView* scanIcon_;
    QWidget* page_;
    QVBoxLayout* stack_;
    SectionBanner* banner_ = nullptr;
    OverviewDiskSection* disk_;
    OverviewEmptyCard* empty_ = nullptr;
    SectionHeading* heading_;
    mvdesign::MVText* focusNote_;
    OverviewSectionsTable* table_;
    QWidget* footer_;
    mvdesign::MVText* footerText_;
    OnboardingLinkButton* settings_;
    StoreRenderQueue* binding_;
};

}  // namespace mvfeatures::preset
