// The installed-applications tab of the preset apps screen: a sortable
// table of the demo applications (name with tile and version, size, last
// use with the running dot and, in a regular window, the location) over a
// keyboard list, and beside it the detail panel of the selected
// application. Selecting a row, by pointer, keyboard or accessibility
// action, selects that application in the store; the table never sorts or
// selects by itself.
#pragma once

#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

#include "MVCore/preset_view_models/AppsViewModel.h"
#include "MVFeatures/kit/GridLayouts.h"
#include "MVFeatures/kit/KeyboardListScroll.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVText;
}

namespace mvfeatures {
class AppsListRow;
class AppsTable;
class ResultSortHeader;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class AppsDetailPanel;

class AppsInstalledView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal rowHeight = 40;

    AppsInstalledView(mvcore::preset::AppStore& store, const mvcore::preset::AppsViewModel& model,
                      bool compact, KeyboardListScroll::Clock now, QWidget* parent = nullptr);

    // The column set: four in a regular window, three (no location) in a
    // compact one.
    static std::vector<D2Col> columns(bool isWide);
    // The columns' widths in a table `width` wide.
    static std::vector<qreal> widths(bool isWide, qreal width);

    // Shows the model of a new render; the column set stays as built.
    void render(const mvcore::preset::AppsViewModel& model, bool compact);

    AppsTable* table() const { return table_; }
    const std::vector<ResultSortHeader*>& columnHeaders() const { return headers_; }
    mvdesign::MVText* footerNote() const { return footer_; }
    // The row of the application `id`, or null.
    AppsListRow* row(const QString& id) const;
    // Null while no application is current among the listed ones.
    AppsDetailPanel* detailPanel() const { return detail_; }

private:
    AppsListRow* makeRow(const mvcore::preset::AppRowModel& row, bool isWide);

    mvcore::preset::AppStore& store_;
    bool isWide_;
    AppsTable* table_ = nullptr;
    std::vector<ResultSortHeader*> headers_;
    mvdesign::MVText* footer_ = nullptr;
    std::vector<mvcore::preset::AppRowModel> shownRows_;
    bool rowsShown_ = false;
    QWidget* detailSlot_ = nullptr;
    AppsDetailPanel* detail_ = nullptr;
    std::optional<std::pair<mvcore::preset::AppDetailModel, std::vector<QString>>> shownDetail_;
    bool shownCompact_ = false;
};

}  // namespace mvfeatures::preset
