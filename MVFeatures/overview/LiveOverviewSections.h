// The overview's sections table ("live.overview.sections"): the heading
// "Sections", the note on rows moved first by the setup goals, the table of
// section rows under a header row, the claimed total and the note on how
// the figures add up. Rows are "live.overview.section.<route>", in the view
// model's order; opening one calls `open` with its route.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "MVCore/foundation/Routes.h"
#include "MVCore/view_models/LiveOverviewViewModel.h"

class QVBoxLayout;

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class OverviewGridRow;
class OverviewSectionRow;

// The framed table: the header row, then one row per section; clipped to a
// rounded rectangle and outlined. Assistive technology sees only the rows.
class OverviewSectionsTable final : public QWidget {
    Q_OBJECT

public:
    explicit OverviewSectionsTable(QWidget* parent = nullptr);

    void render(const std::vector<mvcore::OverviewModuleRow>& rows, const std::function<void(mvcore::Route)>& open);
    std::vector<OverviewSectionRow*> rows() const { return rows_; }
    OverviewGridRow* header() const { return header_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* stack_;
    OverviewGridRow* header_;
    QWidget* frame_;
    std::vector<OverviewSectionRow*> rows_;
    std::vector<mvcore::OverviewModuleRow> shown_;
    bool rendered_ = false;
};

class LiveOverviewSections final : public QWidget {
    Q_OBJECT

public:
    LiveOverviewSections(const mvcore::LiveOverviewViewModel& model, std::function<void(mvcore::Route)> open,
                         QWidget* parent = nullptr);

    void render(const mvcore::LiveOverviewViewModel& model);

    OverviewSectionsTable* table() const { return table_; }
    mvdesign::MVText* focusNoteView() const { return focusNote_; }
    // Null without a claimed total.
    QWidget* claimedRow() const { return claimed_; }
    mvdesign::MVText* sectionsNoteView() const { return sectionsNote_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    std::function<void(mvcore::Route)> open_;
    QVBoxLayout* stack_;
    mvdesign::MVText* focusNote_;
    OverviewSectionsTable* table_;
    QWidget* claimed_ = nullptr;
    mvdesign::MVText* claimedTotal_ = nullptr;
    mvdesign::MVText* claimedNote_ = nullptr;
    mvdesign::MVText* sectionsNote_;
};

}  // namespace mvfeatures
