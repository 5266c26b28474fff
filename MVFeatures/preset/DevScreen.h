// The developer files section of the preset interface: the build data,
// simulator files, package caches and dependency folders the preset scan
// found, in groups, with "Select Recommended", a strip that says what the
// section never touches, a keyboard-navigable list under a pinned header of
// sortable columns, an inspector for the current item and the selection bar
// that opens the review.
//
// `DevScreen` only follows the window's width class and hands it to
// `DevContent`, which does the work: it keeps the section's interface state
// (`DevUI`: open groups, inspected item, cursor), builds the
// `DevViewModel` from the store's state, that state and the developer
// table's sort on every render, and turns every action into one store call
// or a change of that state. The list (`DevList`) and its rows
// (`DevGroupRow`, `DevItemRow`) stand on the five columns of `DevColumns`;
// the inspector is `DevInspector`. They share the grouped list's pieces
// with the cleanup section.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/preset_view_models/DevViewModel.h"
#include "MVFeatures/kit/DetailsPanel.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/TableRows.h"
#include "MVFeatures/preset/GroupedList.h"

namespace mvcore::preset {
class AppStore;
struct AppState;
}  // namespace mvcore::preset

namespace mvfeatures {
class SectionStateView;
class SectionToolbar;
class SelectionBottomBar;
class StoreRenderQueue;
}  // namespace mvfeatures

namespace mvfeatures::preset {

// The five columns of the header and every row: check box, name and path,
// project or tool, modified, size.
struct DevColumns {
    static constexpr qreal gap = 10;

    static std::vector<D2Col> columns(bool compact);
    static std::vector<GridTrack> tracks(bool compact);
    // The columns' widths in a list `listWidth` wide, less its insets.
    static std::vector<qreal> widths(bool compact, qreal listWidth);
};

// The header row of one group.
class DevGroupRow : public GroupHeaderRow {
    Q_OBJECT

public:
    static constexpr qreal minimumHeight = 52;

    DevGroupRow(const mvcore::preset::DevGroupModel& group, const std::vector<GridTrack>& tracks,
                bool isCursor, std::function<void()> onCheck, std::function<void()> onFlip,
                std::function<void()> onClick, QWidget* parent = nullptr);

    // Name, count and size, then the effect.
    static QString accessibilityText(const mvcore::preset::DevGroupModel& group);

    const mvcore::preset::DevGroupModel& group() const { return group_; }

private:
    mvcore::preset::DevGroupModel group_;
};

// One item of an open group.
class DevItemRow : public D2Row {
    Q_OBJECT

public:
    static constexpr qreal minimumHeight = 46;

    DevItemRow(const mvcore::preset::DevRowModel& row, const std::vector<GridTrack>& tracks, bool isCursor,
               std::function<void()> onToggle, std::function<void()> onInspect, QWidget* parent = nullptr);

    // Name, project, the hint when there is one, the date and the size.
    static QString accessibilityText(const mvcore::preset::DevRowModel& row);

    const mvcore::preset::DevRowModel& model() const { return row_; }
    mvdesign::MVCheckbox* checkbox() const { return checkbox_; }
    mvdesign::MVText* pathView() const { return path_; }
    // Null without a hint.
    mvdesign::MVText* hintView() const { return hint_; }
    QWidget* grid() const { return grid_; }

private:
    mvcore::preset::DevRowModel row_;
    QWidget* grid_;
    mvdesign::MVCheckbox* checkbox_ = nullptr;
    mvdesign::MVText* path_ = nullptr;
    mvdesign::MVText* hint_ = nullptr;
};

// The scrolling table: the pinned header, a row per group and the rows of
// the open groups.
class DevList : public GroupedList {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const mvcore::preset::DevGroupModel&)> onGroupCheck;
        // A click on a group row: the cursor goes there, then it opens or
        // closes.
        std::function<void(const QString& id)> onGroupClick;
        // Return or the row's action: it opens or closes where it is.
        std::function<void(const QString& id)> onFlip;
        std::function<void(const QString& path)> onToggle;
        std::function<void(const QString& key)> onInspect;
        std::function<void(const QString& key)> onCursor;
        std::function<void(const std::vector<QString>& paths)> onSelectAll;
    };

    DevList(mvcore::TableSortSession& sorts, Actions actions, KeyboardListScroll::Clock now,
            QWidget* parent = nullptr);

    void render(const std::vector<mvcore::preset::DevGroupModel>& groups,
                const std::optional<QString>& cursor, bool compact);

    static std::vector<mvcore::ListNavRow> navRows(const std::vector<mvcore::preset::DevGroupModel>& groups);
    // The group whose row key is `key`, or null.
    const mvcore::preset::DevGroupModel* group(const QString& key) const;
    // Space: a group's check box; any other key toggles the item of that
    // path.
    void toggleCursor(const QString& key);
    // Return: a group opens or closes; any other key is inspected.
    void openCursor(const QString& key);

    DevGroupRow* groupRow(const QString& id) const;
    DevItemRow* itemRow(const QString& path) const;

private:
    mvcore::TableSortSession& sorts_;
    Actions actions_;
    std::vector<mvcore::preset::DevGroupModel> groups_;
    std::optional<bool> headerCompact_;
};

// The details pane of the inspected item.
class DevInspector : public SectionDetailsPanel {
    Q_OBJECT

public:
    DevInspector(const mvcore::preset::DevInspectorModel& model, std::function<void()> onReveal,
                 std::function<void()> onExclude, QWidget* parent = nullptr);

    const mvcore::preset::DevInspectorModel& model() const { return model_; }
    mvdesign::MVButton* revealButton() const { return buttons_.reveal; }
    mvdesign::MVButton* excludeButton() const { return buttons_.exclude; }
    // Null without a hint.
    QWidget* hintBox() const { return hintBox_; }
    mvdesign::MVText* hintText() const { return hintText_; }

private:
    struct Parts {
        std::vector<QWidget*> content;
        InspectorFileButtons buttons;
        QWidget* hintBox = nullptr;
        mvdesign::MVText* hintText = nullptr;
    };
    static Parts parts(const mvcore::preset::DevInspectorModel& model, std::function<void()> onReveal,
                       std::function<void()> onExclude);
    DevInspector(const Parts& parts, const mvcore::preset::DevInspectorModel& model, QWidget* parent);

    mvcore::preset::DevInspectorModel model_;
    InspectorFileButtons buttons_;
    QWidget* hintBox_;
    mvdesign::MVText* hintText_;
};

// What the section's bar shows: the developer items selected, everything
// selected, and the review's state and label.
struct DevBottomBar {
    static mvcore::BottomBarModel of(const mvcore::preset::AppState& state);
    // "Review 1,234 Items…": plural for every count.
    static QString reviewLabel(std::int64_t count);
};

class DevContent : public ChromeBox {
    Q_OBJECT

public:
    // What one render shows.
    struct Shown {
        mvcore::preset::DevViewModel model;
        mvcore::preset::DevUI ui;
        mvcore::BottomBarModel bar;
        bool compact = false;
        bool operator==(const Shown&) const = default;
    };

    DevContent(mvcore::preset::AppStore& store, bool compact, KeyboardListScroll::Clock now,
               QWidget* parent = nullptr);

    void setCompact(bool compact);
    const mvcore::preset::DevUI& ui() const { return ui_; }
    const Shown& shown() const { return shown_; }
    // The group of the current model whose row key is `key`, or null.
    const mvcore::preset::DevGroupModel* group(const QString& key) const;

    SectionToolbar* toolbar() const { return toolbar_; }
    // Each null while not shown.
    mvdesign::MVButton* recommendedButton() const { return recommended_; }
    QWidget* infoStrip() const { return strip_; }
    mvdesign::MVText* infoText() const { return stripText_; }
    SectionStateView* stateView() const { return state_; }
    DevList* list() const { return list_; }
    DevInspector* inspector() const { return inspector_; }
    SelectionBottomBar* bottomBar() const { return bottomBar_; }

private:
    Shown build() const;
    void render(const Shown& shown);
    void renderToolbar(const Shown& shown);
    void renderData(const Shown& shown);
    void renderInspector(const std::optional<mvcore::preset::DevInspectorModel>& inspector);
    void buildData();
    QWidget* buildStrip();
    void dropContent();
    // Applies a change of the interface state and shows it at once.
    void changeUI(const std::function<void(mvcore::preset::DevUI&)>& change);

    mvcore::preset::AppStore& store_;
    KeyboardListScroll::Clock now_;
    bool compact_;
    mvcore::preset::DevUI ui_{};
    Shown shown_{};
    bool rendered_ = false;

    QWidget* toolbarSlot_;
    QWidget* contentSlot_;
    SectionToolbar* toolbar_ = nullptr;
    mvdesign::MVButton* recommended_ = nullptr;
    SectionStateView* state_ = nullptr;
    std::optional<mvcore::StateViewModel> stateShown_;
    QWidget* data_ = nullptr;
    QWidget* strip_ = nullptr;
    mvdesign::MVText* stripText_ = nullptr;
    DevList* list_ = nullptr;
    QWidget* inspectorSlot_ = nullptr;
    DevInspector* inspector_ = nullptr;
    SelectionBottomBar* bottomBar_ = nullptr;
    StoreRenderQueue* binding_ = nullptr;
};

class DevScreen : public ChromeBox {
    Q_OBJECT

public:
    explicit DevScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);
    // With the clock that times the list's type-select.
    DevScreen(mvcore::preset::AppStore& store, KeyboardListScroll::Clock now, QWidget* parent = nullptr);

    DevContent* content() const { return content_; }

protected:
    bool event(QEvent* event) override;

private:
    DevContent* content_ = nullptr;
};

}  // namespace mvfeatures::preset
