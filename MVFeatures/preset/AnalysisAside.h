// The aside of the disk analysis page: a sortable column header pinned over
// the two-level list of the open folder's entries, and, while an entry is
// selected, the details panel with its figures and actions. Hover,
// selection, expansion and moving into a folder are written into the page's
// `AnalysisUI`; exclusion and reveal go to the page's actions. The aside
// keeps only the keyboard focus of its rows.
#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/TableSortSession.h"
#include "MVCore/preset/AppStore.h"
#include "MVCore/preset_view_models/AnalysisViewModel.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/preset/AnalysisUIBinding.h"

class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace mvdesign {
class MVButton;
class MVIconView;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {
class D2InfoGrid;
class ResultSortHeader;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class AnalysisAside;

// The chevron before a folder's name: turned down while expanded. A row
// without a disclosure keeps its slot, invisible and disabled.
class AnalysisDisclosure : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int slot = 15;

    explicit AnalysisDisclosure(QWidget* parent = nullptr);

    void render(bool shown, bool expanded);
    bool isExpanded() const { return expanded_; }
    QSize sizeHint() const override { return {slot, slot}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool expanded_ = false;
};

// One list row: name cell (disclosure, swatch, icon, name), size and
// percent. Focusable; its keys and pointer go to the aside.
class AnalysisAsideRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentHeight = 30;
    static constexpr int indent = 18;
    static constexpr qreal ringWidth = 2;

    AnalysisAsideRow(const mvcore::preset::AnalysisRowModel& row, AnalysisAside* aside,
                     QWidget* parent = nullptr);

    void render(const mvcore::preset::AnalysisRowModel& row);
    const mvcore::preset::AnalysisRowModel& model() const { return row_; }
    // The name the hover takes: the parent's on level 2.
    QString hoverKey() const { return row_.parent.value_or(row_.name); }
    bool showsRing() const;
    // A single click, as the accessibility default action.
    void select();

    AnalysisDisclosure* disclosure() const { return disclosure_; }
    mvdesign::MVIconView* iconView() const { return icon_; }
    mvdesign::MVText* nameView() const { return name_; }
    mvdesign::MVText* sizeView() const { return size_; }
    mvdesign::MVText* percentView() const { return percent_; }
    QWidget* nameCell() const { return nameCell_; }
    AnalysisAside* aside() const { return aside_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class Swatch;

    void apply();

    mvcore::preset::AnalysisRowModel row_;
    AnalysisAside* aside_;
    QWidget* nameCell_;
    QHBoxLayout* nameLayout_;
    AnalysisDisclosure* disclosure_;
    Swatch* swatch_;
    mvdesign::MVIconView* icon_;
    mvdesign::MVText* name_;
    mvdesign::MVText* size_;
    mvdesign::MVText* percent_;
    bool pressed_ = false;
};

class AnalysisAside : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int sizeWidth = 64;
    static constexpr int percentWidth = 44;
    static constexpr int columnSpacing = 8;
    static constexpr int sideInset = 12;

    AnalysisAside(const mvcore::preset::AppStore& store, AnalysisUIBinding ui,
                  mvcore::TableSortSession& sorts, std::function<void(const QString&)> exclude,
                  std::function<void(const QString&)> reveal, QWidget* parent = nullptr);

    // Shows the model's rows and detail in a pane `width` wide.
    void render(const mvcore::preset::AnalysisViewModel& model, qreal width);

    // The column header strip.
    QWidget* header() const { return header_; }
    ResultSortHeader* sortHeader(mvcore::ResultTableColumn column) const;
    // The rows in the model's order.
    const std::vector<AnalysisAsideRow*>& rows() const { return rows_; }
    AnalysisAsideRow* row(const QString& id) const { return byID_.value(id); }
    QScrollArea* list() const { return list_; }
    // Null while no entry is selected.
    QWidget* details() const { return details_; }
    mvdesign::MVText* detailName() const { return detailName_; }
    mvdesign::MVText* detailPath() const { return detailPath_; }
    D2InfoGrid* infoGrid() const { return grid_; }
    mvdesign::MVText* note() const { return note_; }
    mvdesign::MVButton* openButton() const { return open_; }
    mvdesign::MVButton* revealButton() const { return reveal_; }
    mvdesign::MVButton* excludeButton() const { return exclude_; }
    QWidget* excludedLabel() const { return excluded_; }
    // The Tab stops, in order: the sort captions, the rows, the details'
    // buttons.
    std::vector<QWidget*> focusOrder() const;
    // The id of the row that has keyboard focus.
    const std::optional<QString>& focused() const { return focused_; }

    // What the rows do.
    void drill(const mvcore::preset::AnalysisRowModel& row);
    void setExpanded(const QString& name, bool expanded);
    void hover(const AnalysisAsideRow& row, bool inside);
    void select(const mvcore::preset::AnalysisRowModel& row);
    void setFocused(const std::optional<QString>& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader(mvcore::TableSortSession& sorts);
    QWidget* buildDetails();
    void renderRows(const std::vector<mvcore::preset::AnalysisRowModel>& rows);
    void renderDetails(const std::optional<mvcore::preset::AnalysisDetailModel>& detail);

    const mvcore::preset::AppStore& store_;
    AnalysisUIBinding ui_;
    std::function<void(const QString&)> excludeAction_;
    std::function<void(const QString&)> revealAction_;
    std::optional<QString> focused_;
    std::optional<mvcore::preset::AnalysisDetailModel> shownDetail_;
    bool detailShown_ = false;

    QWidget* header_;
    std::vector<ResultSortHeader*> sortHeaders_;
    QScrollArea* list_;
    QVBoxLayout* rowsLayout_;
    std::vector<AnalysisAsideRow*> rows_;
    QHash<QString, AnalysisAsideRow*> byID_;
    ChromeBox* detailsBox_;
    QWidget* details_ = nullptr;
    mvdesign::MVText* detailName_;
    mvdesign::MVText* detailPath_;
    QVBoxLayout* detailsLayout_;
    D2InfoGrid* grid_ = nullptr;
    mvdesign::MVText* note_;
    mvdesign::MVButton* open_;
    mvdesign::MVButton* reveal_;
    mvdesign::MVButton* exclude_;
    QWidget* excluded_;
    QWidget* line_;
};

}  // namespace mvfeatures::preset
