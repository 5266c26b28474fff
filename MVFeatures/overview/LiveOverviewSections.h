// The overview's sections table ("live.overview.sections"): the heading
// "Sections", the note on rows moved first by the setup goals, the table of
// section rows under a header row, the claimed total and the note on how
// the figures add up. Rows are "live.overview.section.<route>", in the view
// model's order; opening one calls `open` with its route.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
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

namespace detail {

// Drawn over a framed table's rows, as large as the table: the surface
// colour outside the rounded rectangle the rows are clipped to (1 inside
// the outline, radius 7), then the strong outline (radius 8). It takes no
// input and no focus; the table raises it over rows it adds.
class TableOutline final : public QWidget {
public:
    explicit TableOutline(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace detail

// The framed table: the header row, then one row per section and, when
// given, the totals row; clipped to a rounded rectangle and outlined.
// Assistive technology sees the rows and the totals row, each one element.
// A row's identifier is the prefix followed by its route; an empty prefix
// gives the rows none.
class OverviewSectionsTable final : public QWidget {
    Q_OBJECT

public:
    // The totals row: what was found and what is selected, each file counted
    // once, and the note under its label.
    struct Totals {
        QString found{};
        QString selected{};
        QString note{};
        bool operator==(const Totals&) const = default;
    };

    explicit OverviewSectionsTable(QWidget* parent = nullptr);
    OverviewSectionsTable(const QString& rowIdentifierPrefix, QWidget* parent);

    void render(const std::vector<mvcore::OverviewModuleRow>& rows, const std::function<void(mvcore::Route)>& open);
    // Shows, updates or removes the totals row under the section rows.
    void renderTotals(const std::optional<Totals>& totals);
    std::vector<OverviewSectionRow*> rows() const { return rows_; }
    OverviewGridRow* header() const { return header_; }
    // Null without totals.
    QWidget* totalsRow() const { return totals_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVBoxLayout* stack_;
    OverviewGridRow* header_;
    QWidget* frame_;
    std::vector<OverviewSectionRow*> rows_;
    std::vector<mvcore::OverviewModuleRow> shown_;
    bool rendered_ = false;
    QString rowIdentifierPrefix_;
    QWidget* totals_ = nullptr;
    mvdesign::MVText* totalsFound_ = nullptr;
    mvdesign::MVText* totalsSelected_ = nullptr;
    mvdesign::MVText* totalsNote_ = nullptr;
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
