// The large and old files section of the preset interface: the big files of
// the demo data in a table that can be searched, narrowed by four filter
// menus and sorted by column, an inspector for the file under the cursor,
// the file actions of each row (a context menu and, in one demo state, the
// drawn menu beside the row) and the selection bar that opens the review.
//
// `LargeScreen` holds `LargeContent`, which keeps the one value of
// interface state (`LargeUI`: search, filters, cursor, open drawn menu),
// starts it from the store's view state and starts it again whenever that
// changes. Every render builds the `LargeViewModel` from the store's state,
// that state, the width class and the sort the store keeps for the table;
// every action is one store call or a change of that state.
#pragma once

#include <QtWidgets/QAbstractButton>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/preset_view_models/LargeViewModel.h"
#include "MVFeatures/kit/D2Info.h"
#include "MVFeatures/kit/GridLayouts.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/TableRows.h"
#include "MVFeatures/preset/PresetPressable.h"
#include "MVFeatures/sections/LargeFilterMenu.h"

class QMenu;

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
class MVCheckbox;
class MVIconView;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {
class D2BottomBar;
class D2SearchField;
class D2Toolbar;
class SectionStateView;
class StoreRenderQueue;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class GroupedList;
class PreviewBox;

// The table's columns: check box, name, kind, size, modified, last opened,
// location; the compact layout has no kind and no last opened.
struct LargeColumns {
    static constexpr qreal leading = 20;
    static constexpr qreal trailing = 16;
    static constexpr qreal gap = 10;

    static std::vector<D2Col> columns(bool compact);
    // The widths in a table `offered` wide, less its insets.
    static std::vector<qreal> widths(bool compact, qreal offered);
};

// One entry of the drawn menu: its title on a rounded strip that turns
// `accent` under the pointer, unless disabled; disabled it is drawn at 40 %.
class LargeMenuItem : public PresetPressable {
    Q_OBJECT

public:
    static constexpr int minimumHeight = 24;
    static constexpr qreal radius = 5;
    static constexpr qreal disabledOpacity = 0.4;

    LargeMenuItem(const QString& title, bool disabled, std::function<void()> action,
                  QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }
    // Whether the hover colours show: hovered and enabled.
    bool highlighted() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovering_ = false;
};

// The drawn file menu of a row: its entries on the sheet colour, 208 wide,
// with the popover shadow; read as the container "File actions". Choosing
// an item runs `perform` with its action, then `close`.
class LargePresetMenu : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int menuWidth = 208;
    static constexpr qreal radius = 8;
    // Where it lies from the top-leading corner of its row.
    static constexpr QPoint offset{180, 26};

    LargePresetMenu(const std::vector<mvcore::preset::LargeMenuEntry>& entries,
                    std::function<void(mvcore::preset::LargeMenuAction)> perform, std::function<void()> close,
                    QWidget* parent = nullptr);

    const std::vector<LargeMenuItem*>& items() const { return items_; }
    int dividerCount() const { return dividers_; }

private:
    std::vector<LargeMenuItem*> items_;
    int dividers_ = 0;
};

// One file of the table. One element read as its name, badge, kind, size,
// dates and location, valued "Selected for removal" while selected, with
// the actions of its select entry and "Exclude from Scans".
class LargeRow : public D2Row {
    Q_OBJECT

public:
    static constexpr qreal minimumHeight = 34;

    struct Actions {
        std::function<void()> onSelect;
        std::function<void()> onToggle;
        std::function<void()> onExclude;
    };

    LargeRow(const mvcore::preset::LargeRowModel& row, bool compact, Actions actions,
             QWidget* parent = nullptr);

    static QString accessibleLabel(const mvcore::preset::LargeRowModel& row);

    const mvcore::preset::LargeRowModel& model() const { return row_; }
    mvdesign::MVCheckbox* checkbox() const { return checkbox_; }
    mvdesign::MVIconView* iconView() const { return icon_; }
    // Null without a badge.
    D2Badge* badge() const { return badge_; }
    mvdesign::MVText* sizeView() const { return size_; }
    QWidget* grid() const { return grid_; }

private:
    mvcore::preset::LargeRowModel row_;
    QWidget* grid_;
    mvdesign::MVCheckbox* checkbox_ = nullptr;
    mvdesign::MVIconView* icon_ = nullptr;
    D2Badge* badge_ = nullptr;
    mvdesign::MVText* size_ = nullptr;
};

// The inspector of the file under the cursor.
class LargeInspector : public D2Inspector {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onQuickLook;
        std::function<void()> onReveal;
        std::function<void()> onExclude;
    };

    LargeInspector(const mvcore::preset::LargeInspectorModel& model, bool compact, Actions actions,
                   QWidget* parent = nullptr);

    static qreal previewHeight(bool compact);

    const mvcore::preset::LargeInspectorModel& model() const { return model_; }
    PreviewBox* preview() const { return preview_; }
    mvdesign::MVText* nameView() const { return name_; }
    mvdesign::MVText* subtitleView() const { return subtitle_; }
    D2InfoGrid* facts() const { return facts_; }
    // Null without a note.
    D2Note* note() const { return note_; }
    mvdesign::MVButton* quickLookButton() const { return quickLook_; }
    mvdesign::MVButton* revealButton() const { return reveal_; }
    mvdesign::MVButton* excludeButton() const { return exclude_; }

private:
    struct Parts {
        std::vector<QWidget*> content;
        PreviewBox* preview = nullptr;
        mvdesign::MVText* name = nullptr;
        mvdesign::MVText* subtitle = nullptr;
        D2InfoGrid* facts = nullptr;
        D2Note* note = nullptr;
        mvdesign::MVButton* quickLook = nullptr;
        mvdesign::MVButton* reveal = nullptr;
        mvdesign::MVButton* exclude = nullptr;
    };
    static Parts parts(const mvcore::preset::LargeInspectorModel& model, bool compact, Actions actions);
    LargeInspector(const Parts& parts, const mvcore::preset::LargeInspectorModel& model, bool compact,
                   QWidget* parent);

    mvcore::preset::LargeInspectorModel model_;
    PreviewBox* preview_;
    mvdesign::MVText* name_;
    mvdesign::MVText* subtitle_;
    D2InfoGrid* facts_;
    D2Note* note_;
    mvdesign::MVButton* quickLook_;
    mvdesign::MVButton* reveal_;
    mvdesign::MVButton* exclude_;
};

class LargeContent : public ChromeBox {
    Q_OBJECT

public:
    struct Shown {
        mvcore::preset::LargeViewModel model;
        mvcore::preset::LargeUI ui{std::nullopt};
        bool compact = false;
        bool operator==(const Shown&) const = default;
    };

    LargeContent(mvcore::preset::AppStore& store, bool compact, KeyboardListScroll::Clock now,
                 QWidget* parent = nullptr);

    const mvcore::preset::LargeUI& ui() const { return ui_; }
    const Shown& shown() const { return shown_; }
    bool compact() const { return compact_; }
    // The width class the screen around it is in.
    void setCompact(bool compact);

    // The model of the current interface state.
    mvcore::preset::LargeViewModel model() const;
    // The system context menu of a row, its entries by `menuEntries`; the
    // caller owns it.
    QMenu* contextMenu(const mvcore::preset::LargeRowModel& row);
    // Runs one file action for a row; the drawn menu is left as it is.
    void perform(mvcore::preset::LargeMenuAction action, const mvcore::preset::LargeRowModel& row);
    // Closes the drawn menu, then excludes the path from scans.
    void exclude(const QString& path);

    D2Toolbar* toolbar() const { return toolbar_; }
    // Each null while not shown.
    D2SearchField* searchField() const { return search_; }
    SectionStateView* stateView() const { return state_; }
    const std::vector<LargeFilterMenu<int>*>& filterMenus() const { return filterMenus_; }
    QAbstractButton* resetFiltersButton() const { return resetFilters_; }
    mvdesign::MVText* ageNoteView() const { return ageNote_; }
    GroupedList* table() const { return table_; }
    const std::vector<D2SortHeader*>& sortHeaders() const { return headers_; }
    LargeRow* row(const QString& path) const;
    QWidget* noResultsView() const { return noResults_; }
    mvdesign::MVText* noResultsTitleView() const { return noResultsTitle_; }
    mvdesign::MVButton* clearSearchButton() const { return clearSearch_; }
    mvdesign::MVButton* noResultsResetButton() const { return noResultsReset_; }
    LargePresetMenu* drawnMenu() const { return menu_; }
    LargeInspector* inspector() const { return inspector_; }
    D2BottomBar* bottomBar() const { return bottomBar_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Shown build();
    void render(const Shown& shown);
    void renderToolbar(const Shown& shown);
    void renderContent(const Shown& shown);
    void renderFilters(const Shown& shown);
    void renderHeader(const Shown& shown);
    void renderRows(const Shown& shown);
    void renderMenu(const Shown& shown);
    void renderInspector(const Shown& shown);
    void renderBottomBar(const Shown& shown);
    void buildData();
    QWidget* buildFilterBar();
    QWidget* buildNoResults(const mvcore::preset::LargeViewModel& model);
    void clearContent();
    void placeMenu();
    void changeUI(const std::function<void(mvcore::preset::LargeUI&)>& change);
    void moveCursor(const QString& path);

    mvcore::preset::AppStore& store_;
    KeyboardListScroll::Clock now_;
    bool compact_;
    std::optional<mvcore::preset::ViewState> viewState_;
    mvcore::preset::LargeUI ui_;
    Shown shown_{};
    bool rendered_ = false;

    QWidget* toolbarSlot_;
    QWidget* contentSlot_;
    D2Toolbar* toolbar_ = nullptr;
    D2SearchField* search_ = nullptr;
    SectionStateView* state_ = nullptr;
    std::optional<mvcore::StateViewModel> stateShown_;
    QWidget* data_ = nullptr;
    std::vector<LargeFilterMenu<int>*> filterMenus_;
    QAbstractButton* resetFilters_ = nullptr;
    mvdesign::MVText* ageNote_ = nullptr;
    GroupedList* table_ = nullptr;
    std::optional<std::pair<std::vector<mvcore::preset::LargeHeaderModel>, bool>> headerShown_;
    std::vector<D2SortHeader*> headers_;
    QWidget* noResults_ = nullptr;
    mvdesign::MVText* noResultsTitle_ = nullptr;
    mvdesign::MVButton* clearSearch_ = nullptr;
    mvdesign::MVButton* noResultsReset_ = nullptr;
    LargePresetMenu* menu_ = nullptr;
    LargeRow* menuRow_ = nullptr;
    QWidget* inspectorSlot_ = nullptr;
    LargeInspector* inspector_ = nullptr;
    QWidget* bottomSlot_ = nullptr;
    D2BottomBar* bottomBar_ = nullptr;
    std::optional<mvcore::BottomBarModel> barShown_;
    StoreRenderQueue* binding_ = nullptr;
};

class LargeScreen : public ChromeBox {
    Q_OBJECT

public:
    explicit LargeScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);
    // `now` times the table's type-to-select.
    LargeScreen(mvcore::preset::AppStore& store, KeyboardListScroll::Clock now, QWidget* parent = nullptr);

    LargeContent* content() const { return content_; }

protected:
    // The width class may change above the screen, or the screen may move
    // into a window that sets it.
    bool event(QEvent* event) override;

private:
    LargeContent* content_;
};

}  // namespace mvfeatures::preset
