// The screen of the summary route ("live.summary"): the scan's outcome
// banner when there is one, the totals card ("live.summary.totals"), the
// scanned, skipped and excluded locations ("live.summary.scope") and the note
// on the locations not listed. Everything comes from the scan view model.
//
// It renders a scan view model; built on a store, its binding rebuilds the
// value after the store's changes, at most once per turn, and each part is
// rebuilt only when what it shows changed, so the page keeps its scroll
// position and its widgets their hover and focus.
#pragma once

#include <QWidget>

#include <optional>

#include "MVCore/view_models/LiveScanViewModel.h"

class QVBoxLayout;

namespace mvcore {
class LiveAppStore;
}

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class LiveScanBannerView;
class StoreRenderQueue;
class SummaryScope;
class SummaryTotalsCard;

namespace detail {
class ScreenPage;
}

class LiveSummaryView final : public QWidget {
    Q_OBJECT

public:
    explicit LiveSummaryView(const mvcore::LiveScanViewModel& model, QWidget* parent = nullptr);
    explicit LiveSummaryView(mvcore::LiveAppStore& store, QWidget* parent = nullptr);

    void render(const mvcore::LiveScanViewModel& model);

    QWidget* page() const;
    // Null without a banner, or without an omitted note.
    LiveScanBannerView* banner() const { return banner_; }
    SummaryTotalsCard* totals() const { return totals_; }
    SummaryScope* scope() const { return scope_; }
    mvdesign::MVText* omittedNote() const { return omitted_; }
    StoreRenderQueue* binding() const { return binding_; }

private:
    explicit LiveSummaryView(QWidget* parent);

    detail::ScreenPage* page_;
    QVBoxLayout* stack_;
    LiveScanBannerView* banner_ = nullptr;
    std::optional<mvcore::LiveScanBanner> shownBanner_;
    SummaryTotalsCard* totals_;
    SummaryScope* scope_;
    mvdesign::MVText* omitted_ = nullptr;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
