// The preset interface's own drawing of a folder-and-file chooser, laid out
// like an open panel: a card with a description band, a sidebar of places,
// a path bar with Back and a search field, a three-column file list and a
// footer with Cancel and Exclude. It chooses what to exclude from scans.
// It keeps nothing but its search text: everything shown comes from the
// open panel view model rebuilt from the preset store, and every action is
// one store operation.
//
// A double click never also picks: a row's single click waits one
// double-click interval on the store's scheduler before it picks, and a
// second press on the row within it opens the row instead.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/preset_view_models/OpenPanelViewModel.h"
#include "MVDesignSystem/controls/MVPanelRow.h"
#include "MVFeatures/preset/PresetPressable.h"

class QHBoxLayout;
class QVBoxLayout;

namespace mvcore {
class MVCancellable;
}

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
class MVPanelSidebarItem;
class MVSearchField;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {
class StoreRenderQueue;
}

namespace mvfeatures::preset {

// The file list's three columns: the name takes the free width, the size
// 90 wide at the trailing edge, the kind 110 wide, 12 apart, so that the
// header and every row share their column edges.
class PanelColumns : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 12;
    static constexpr int sizeWidth = 90;
    static constexpr int kindWidth = 110;
    static constexpr int rowHeight = 26;

    PanelColumns(QWidget* name, QWidget* size, QWidget* kind, QWidget* parent = nullptr);

    // The same geometry for a row drawn by the design system.
    static mvdesign::MVPanelRowColumns rowColumns() { return {rowHeight, spacing, sizeWidth, kindWidth}; }
};

// One item of the file list. A press is handed to the panel, which tells a
// single click from a double click; Space picks it and Return opens it.
class PanelRow : public PresetPressable {
    Q_OBJECT

public:
    PanelRow(const mvcore::preset::PanelRowModel& row, std::function<void()> press,
             std::function<void()> pick, std::function<void()> open, QWidget* parent = nullptr);

    const mvcore::preset::PanelRowModel& row() const { return row_; }
    mvdesign::MVPanelRow* drawn() const { return drawn_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    mvcore::preset::PanelRowModel row_;
    std::function<void()> press_;
    std::function<void()> open_;
    mvdesign::MVPanelRow* drawn_;
};

// Back in the path bar: a chevron the button draws itself, dimmed while
// it cannot go back. The card carries the popover shadow, and an opacity
// effect inside it draws its widget out of place once at full opacity, so
// the dimming is painted here.
class PanelBackButton : public PresetPressable {
    Q_OBJECT

public:
    static constexpr qreal disabledOpacity = 0.35;
    static constexpr qreal iconSize = 18;
    static constexpr QSize frame{26, 24};

    explicit PanelBackButton(QWidget* parent = nullptr);

    // The opacity the chevron is drawn at: dimmed only while disabled.
    qreal drawnOpacity() const { return isEnabled() ? 1.0 : disabledOpacity; }

    QSize sizeHint() const override { return frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class OpenPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 10;
    static constexpr int sidebarWidth = 184;
    static constexpr qreal disabledOpacity = PanelBackButton::disabledOpacity;

    explicit OpenPanelView(mvcore::preset::AppStore& store, QWidget* parent = nullptr);
    ~OpenPanelView() override;

    const QString& query() const { return query_; }
    const mvcore::preset::OpenPanelViewModel& model() const { return *model_; }

    const std::vector<PresetPressable*>& places() const { return places_; }
    const std::vector<mvdesign::MVPanelSidebarItem*>& placeItems() const { return placeItems_; }
    PanelBackButton* backButton() const { return back_; }
    mvdesign::MVText* titleView() const { return title_; }
    mvdesign::MVSearchField* searchField() const { return search_; }
    const std::vector<PanelRow*>& rows() const { return rows_; }
    // The row of `name`, or null.
    PanelRow* row(const QString& name) const;
    mvdesign::MVText* footNoteView() const { return footNote_; }
    mvdesign::MVButton* cancelButton() const { return cancel_; }
    mvdesign::MVButton* excludeButton() const { return exclude_; }
    StoreRenderQueue* queue() const { return queue_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* band();
    QWidget* sidebar();
    QWidget* pathBar();
    QWidget* columnHeader();
    QWidget* list();
    QWidget* footer();

    void render(const mvcore::preset::OpenPanelViewModel& model);
    void renderPlaces(const mvcore::preset::OpenPanelViewModel& model);
    void renderRows(const mvcore::preset::OpenPanelViewModel& model);
    mvcore::preset::OpenPanelViewModel current() const;
    void setPanel(const std::optional<mvcore::preset::OpenPanelState>& panel);
    // A pointer press on the row of `path`: the second within the
    // double-click interval opens it, else it is picked once the interval
    // has passed.
    void rowPressed(const QString& path);
    void pickRow(const QString& path);
    void openRow(const QString& path);
    void firePendingPick();

    QPointer<mvcore::preset::AppStore> store_;
    QString query_;
    std::optional<mvcore::preset::OpenPanelViewModel> model_;
    std::shared_ptr<mvcore::MVCancellable> pendingPick_;
    QString pendingPath_;

    QVBoxLayout* placeList_ = nullptr;
    std::vector<PresetPressable*> places_;
    std::vector<mvdesign::MVPanelSidebarItem*> placeItems_;
    PanelBackButton* back_ = nullptr;
    mvdesign::MVText* title_ = nullptr;
    mvdesign::MVSearchField* search_ = nullptr;
    QWidget* listBox_ = nullptr;
    QVBoxLayout* rowList_ = nullptr;
    std::vector<PanelRow*> rows_;
    mvdesign::MVText* footNote_ = nullptr;
    mvdesign::MVButton* cancel_ = nullptr;
    mvdesign::MVButton* exclude_ = nullptr;
    StoreRenderQueue* queue_ = nullptr;
};

}  // namespace mvfeatures::preset
