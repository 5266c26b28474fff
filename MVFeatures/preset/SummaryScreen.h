// The result page of the preset mode's simulated scan: the toolbar "Scan
// Summary" with the time of the last scan, "Scan Again" and "Review Files";
// then, on a scrolling page, the banner when the scan has one, the found
// and selected totals, the results by category, the note on an item two
// sections share and the scanned, skipped and excluded locations.
//
// The scan view model is built from the store's state after each change of
// the store, at most once per turn; each part is rebuilt only when what it
// shows changed. Every action is one store operation.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/preset_view_models/ScanViewModel.h"

class QVBoxLayout;

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {
class SectionBanner;
class SectionToolbar;
class StoreRenderQueue;
class SummaryScope;
class SummaryTotalsCard;
}  // namespace mvfeatures

namespace mvfeatures::preset {

// Six cells side by side, 12 apart within 12 at either side: `a` takes the
// width left, `b` to `e` are 110 wide and `f` 92, each at the trailing
// edge of its slot.
class SummaryGridRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int valueWidth = 110;
    static constexpr int actionWidth = 92;

    // Takes the six cells.
    SummaryGridRow(QWidget* a, QWidget* b, QWidget* c, QWidget* d, QWidget* e, QWidget* f,
                   QWidget* parent = nullptr);

    QWidget* cell(int index) const { return cells_.at(index); }

private:
    std::vector<QWidget*> cells_;
};

// The results by category: a header row, then each row of the view model,
// a group heading or a category with its figures and "Review", framed in a
// rounded outline. Assistive technology meets one container "Results by
// category" holding the header as a heading, the group headings and one
// element per category.
class SummaryTable final : public QWidget {
    Q_OBJECT

public:
    SummaryTable(std::function<void(mvcore::Route)> review, QWidget* parent = nullptr);

    // Rebuilds the rows when they changed.
    void render(const std::vector<mvcore::ScanSummaryRow>& rows);

    QWidget* header() const { return header_; }
    // One widget per row of the model, in order: a heading's text box or a
    // category's row.
    const std::vector<QWidget*>& rows() const { return rows_; }
    // The "Review" button of each category row (null for a heading).
    const std::vector<mvdesign::MVButton*>& reviewButtons() const { return reviews_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* groupHeading(const mvcore::ScanSummaryRow& row, bool first);
    QWidget* dataRow(const mvcore::ScanSummaryRow& row, mvdesign::MVButton*& review);

    std::function<void(mvcore::Route)> review_;
    QVBoxLayout* stack_;
    QWidget* header_;
    QWidget* frame_;
    std::vector<QWidget*> rows_;
    std::vector<mvdesign::MVButton*> reviews_;
    std::optional<std::vector<mvcore::ScanSummaryRow>> shown_;
};

class SummaryScreen final : public QWidget {
    Q_OBJECT

public:
    // What the page shows: the scan view model and the time of the last
    // scan.
    struct Model {
        mvcore::preset::ScanViewModel scan{};
        std::optional<QString> lastScan{};
        bool operator==(const Model&) const = default;
    };

    explicit SummaryScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    void render(const Model& model);
    StoreRenderQueue* binding() const { return binding_; }

    SectionToolbar* toolbar() const { return toolbar_; }
    mvdesign::MVButton* scanAgainButton() const { return scanAgain_; }
    mvdesign::MVButton* reviewFilesButton() const { return reviewFiles_; }
    QWidget* page() const { return page_; }
    // Each null while not shown.
    SectionBanner* banner() const { return banner_; }
    QWidget* overlapNote() const { return overlap_; }
    SummaryTotalsCard* totals() const { return totals_; }
    SummaryTable* table() const { return table_; }
    SummaryScope* scope() const { return scope_; }

private:
    void renderToolbar(const std::optional<QString>& lastScan);
    void renderBanner(const std::optional<mvcore::BannerModel>& banner);

    mvcore::preset::AppStore& store_;
    std::optional<Model> shown_;
    QVBoxLayout* frame_;
    SectionToolbar* toolbar_ = nullptr;
    mvdesign::MVButton* scanAgain_ = nullptr;
    mvdesign::MVButton* reviewFiles_ = nullptr;
    QWidget* page_;
    QVBoxLayout* stack_;
    SectionBanner* banner_ = nullptr;
    SummaryTotalsCard* totals_;
    SummaryTable* table_;
    QWidget* overlap_;
    mvdesign::MVText* overlapText_;
    SummaryScope* scope_;
    StoreRenderQueue* binding_;
};

}  // namespace mvfeatures::preset
