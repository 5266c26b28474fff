// The cleanup section of the preset interface: the caches and logs the
// preset scan found, grouped by owner, with a search, "Select Recommended",
// a keyboard-navigable list under a pinned header of sortable columns, an
// inspector for the item in focus and the selection bar that opens the
// review. The screen keeps only its interface state (`CleanupUI`: search,
// open groups, inspected item, cursor); every render builds the
// `CleanupViewModel` from the store's state, that state and the cleanup
// table's sort, and every action is one store call or a change of that
// state.
//
// The list (`CleanupList`) and its rows (`CleanupGroupRow`,
// `CleanupItemRow`) lay their cells on the five tracks of
// `CleanupColumns` (not the live table's columns); the inspector is
// `CleanupInspector`.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/preset_view_models/CleanupViewModel.h"
#include "MVFeatures/kit/DetailsPanel.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/TableRows.h"
#include "MVFeatures/preset/GroupedList.h"

namespace mvcore {
class TableSortSession;
}

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
class MVIconView;
class MVCheckbox;
class MVSearchField;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {
class ResultSortHeader;
class SectionInlineBanner;
class SectionSkeletonList;
class SectionStateView;
class SectionToolbar;
class SelectionBottomBar;
class StoreRenderQueue;
}  // namespace mvfeatures

namespace mvfeatures::preset {

// The five tracks of the header and every row: check box, name, app,
// location, size.
struct CleanupColumns {
    static constexpr qreal gap = 10;

    static std::vector<GridTrack> tracks(bool compact);
    // The tracks' widths in a list `listWidth` wide (less its insets).
    static std::vector<qreal> widths(bool compact, qreal listWidth);
};

// The header row of one group: chevron and check box shifted into the
// leading inset, the icon, name · count over the description, the size.
class CleanupGroupRow : public GroupHeaderRow {
    Q_OBJECT

public:
    static constexpr qreal minimumHeight = 44;

    CleanupGroupRow(const mvcore::preset::CleanupGroupModel& group, const std::vector<GridTrack>& tracks,
                    bool isCursor, std::function<void()> onCheck, std::function<void()> onFlip,
                    QWidget* parent = nullptr);

    const mvcore::preset::CleanupGroupModel& group() const { return group_; }

private:
    mvcore::preset::CleanupGroupModel group_;
};

// One cache or log folder of an open group.
class CleanupItemRow : public D2Row {
    Q_OBJECT

public:
    static constexpr qreal height = 34;
    static constexpr qreal lockedOpacity = 0.6;

    CleanupItemRow(const mvcore::preset::CleanupRowModel& row, const std::vector<GridTrack>& tracks,
                   bool isCursor, std::function<void()> onToggle, std::function<void()> onInspect,
                   QWidget* parent = nullptr);

    // Name, app, path, size and, when locked, "Not scanned".
    static QString accessibilityText(const mvcore::preset::CleanupRowModel& row);

    const mvcore::preset::CleanupRowModel& model() const { return row_; }
    mvdesign::MVCheckbox* checkbox() const { return checkbox_; }
    mvdesign::MVText* nameView() const { return name_; }
    mvdesign::MVText* locationView() const { return location_; }
    // Null unless locked.
    QWidget* notScannedTag() const { return tag_; }
    QWidget* grid() const { return grid_; }

private:
    mvcore::preset::CleanupRowModel row_;
    QWidget* grid_;
    mvdesign::MVCheckbox* checkbox_ = nullptr;
    mvdesign::MVText* name_ = nullptr;
    mvdesign::MVText* location_ = nullptr;
    QWidget* tag_ = nullptr;
};

// The scrolling table: the pinned header, a row per group and the rows of
// the open groups, and the no-match notice.
class CleanupList : public GroupedList {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const mvcore::preset::CleanupGroupModel&)> onGroupCheck;
        std::function<void(const QString& id)> onFlip;
        std::function<void(const QString& path)> onToggle;
        std::function<void(const QString& path)> onInspect;
        std::function<void(const QString& key)> onCursor;
        std::function<void(const std::vector<QString>& paths)> onSelectAll;
        std::function<void()> onClearQuery;
    };

    CleanupList(mvcore::TableSortSession& sorts, Actions actions, KeyboardListScroll::Clock now,
                QWidget* parent = nullptr);

    void render(const std::vector<mvcore::preset::CleanupGroupModel>& groups, bool noMatch,
                const QString& query, const std::optional<QString>& cursor, bool compact);

    // Each group's key, then, when it is open, each of its items.
    static std::vector<mvcore::ListNavRow> navRows(
        const std::vector<mvcore::preset::CleanupGroupModel>& groups);
    // Space: a group's check box unless disabled; any other key toggles the
    // item of that path.
    void toggleCursor(const QString& key);
    // Return: a group opens or closes; any other key is inspected.
    void openCursor(const QString& key);

    CleanupGroupRow* groupRow(const QString& id) const;
    CleanupItemRow* itemRow(const QString& path) const;
    // Null unless the search matches nothing.
    QWidget* noMatchView() const { return noMatch_; }
    QAbstractButton* clearSearchButton() const { return clearSearch_; }

private:
    void buildHeader(bool compact);
    QWidget* buildNoMatch(const QString& query);

    mvcore::TableSortSession& sorts_;
    Actions actions_;
    std::vector<mvcore::preset::CleanupGroupModel> groups_;
    std::optional<bool> headerCompact_;
    QWidget* noMatch_ = nullptr;
    QAbstractButton* clearSearch_ = nullptr;
};

// The details pane of the inspected item.
class CleanupInspector : public SectionDetailsPanel {
    Q_OBJECT

public:
    CleanupInspector(const mvcore::preset::CleanupInspectorModel& model, std::function<void()> onExclude,
                     std::function<void()> onReveal, QWidget* parent = nullptr);

    const mvcore::preset::CleanupInspectorModel& model() const { return model_; }
    mvdesign::MVButton* revealButton() const { return reveal_; }
    mvdesign::MVButton* excludeButton() const { return exclude_; }
    // Null unless the item is locked.
    QWidget* warning() const { return warning_; }

private:
    // What the pane holds, built before the pane.
    struct Parts {
        std::vector<QWidget*> content;
        mvdesign::MVButton* reveal = nullptr;
        mvdesign::MVButton* exclude = nullptr;
        QWidget* warning = nullptr;
    };
    static Parts parts(const mvcore::preset::CleanupInspectorModel& model, std::function<void()> onExclude,
                       std::function<void()> onReveal);
    CleanupInspector(const Parts& parts, const mvcore::preset::CleanupInspectorModel& model, QWidget* parent);

    mvcore::preset::CleanupInspectorModel model_;
    mvdesign::MVButton* reveal_;
    mvdesign::MVButton* exclude_;
    QWidget* warning_;
};

class CleanupScreen : public ChromeBox {
    Q_OBJECT

public:
    // What one render shows.
    struct Shown {
        mvcore::preset::CleanupViewModel model;
        mvcore::preset::CleanupUI ui;
        bool compact = false;
        bool operator==(const Shown&) const = default;
    };

    explicit CleanupScreen(mvcore::preset::AppStore& store,
                           KeyboardListScroll::Clock now = KeyboardListScroll::systemNow,
                           QWidget* parent = nullptr);

    const mvcore::preset::CleanupUI& ui() const { return ui_; }
    const Shown& shown() const { return shown_; }
    bool compact() const;

    SectionToolbar* toolbar() const { return toolbar_; }
    // Each null while not shown.
    mvdesign::MVSearchField* searchField() const { return search_; }
    mvdesign::MVButton* recommendedButton() const { return recommended_; }
    SectionInlineBanner* banner() const { return banner_; }
    SectionStateView* stateView() const { return state_; }
    SectionSkeletonList* skeleton() const { return skeleton_; }
    CleanupList* list() const { return list_; }
    CleanupInspector* inspector() const { return inspector_; }
    SelectionBottomBar* bottomBar() const { return bottomBar_; }

protected:
    bool event(QEvent* event) override;

private:
    Shown build() const;
    void render(const Shown& shown);
    void renderToolbar(const Shown& shown);
    void renderBanner(const Shown& shown);
    void renderContent(const Shown& shown);
    void buildData();
    void clearContent();
    // Applies a change of the interface state and shows it at once.
    void changeUI(const std::function<void(mvcore::preset::CleanupUI&)>& change);

    // The list's callbacks.
    void groupCheck(const mvcore::preset::CleanupGroupModel& group);
    void flip(const QString& id);
    void inspect(const QString& path);
    void moveCursor(const QString& key);

    mvcore::preset::AppStore& store_;
    KeyboardListScroll::Clock now_;
    mvcore::preset::CleanupUI ui_{};
    Shown shown_{};
    bool rendered_ = false;

    QWidget* toolbarSlot_;
    QWidget* bannerSlot_;
    QWidget* contentSlot_;
    SectionToolbar* toolbar_ = nullptr;
    mvdesign::MVSearchField* search_ = nullptr;
    mvdesign::MVButton* recommended_ = nullptr;
    SectionInlineBanner* banner_ = nullptr;
    SectionStateView* state_ = nullptr;
    std::optional<mvcore::StateViewModel> stateShown_;
    SectionSkeletonList* skeleton_ = nullptr;
    QWidget* data_ = nullptr;
    CleanupList* list_ = nullptr;
    QWidget* inspectorSlot_ = nullptr;
    CleanupInspector* inspector_ = nullptr;
    SelectionBottomBar* bottomBar_ = nullptr;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures::preset
