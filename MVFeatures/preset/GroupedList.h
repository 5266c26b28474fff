// The pieces of the preset screens' grouped lists (cleanup, developer files,
// leftovers): a column header of sortable titles pinned above the
// keyboard-navigable rows, on the same tracks; the row keys and the cursor
// rule; a grid cell over the tracks; the header row of a group with its
// chevron and check box; the texts and check box of the rows; what a group
// or item row offers to assistive technology; and the inspector's two file
// buttons. The screens own the rows' data and the cursor; the list owns
// nothing but its widgets.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "MVCore/foundation/ListNavigation.h"
#include "MVCore/foundation/TableSort.h"
#include "MVCore/preset/AppStore.h"
#include "MVCore/view_models/PresentationModels.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/GridLayouts.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/TableRows.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvcore {
class TableSortSession;
}

namespace mvdesign {
class MVButton;
class MVIconView;
class MVText;
}  // namespace mvdesign

class QEvent;

namespace mvfeatures {
class ResultSortHeader;
class SectionStateView;
class SelectionBottomBar;
}  // namespace mvfeatures

namespace mvfeatures::preset {

// The cursor a grouped list shows: the keyboard's, else the inspected item,
// so the inspected row carries the cursor until the keyboard moves it.
std::optional<QString> shownCursor(const std::optional<QString>& cursor,
                                   const std::optional<QString>& current);

// One cell of a track grid: it covers `span` tracks and, when `shift` is
// not 0, keeps its own size that far from its track's start.
struct TrackCell {
    QWidget* widget = nullptr;
    int span = 1;
    qreal shift = 0;
};

// A widget laying `cells` over `tracks`, `gap` apart.
QWidget* trackGrid(const std::vector<GridTrack>& tracks, qreal gap, const std::vector<TrackCell>& cells);

// Lays `cells` over `tracks` in `grid`, which has no layout yet.
void layTracks(QWidget* grid, const std::vector<GridTrack>& tracks, qreal gap,
               const std::vector<TrackCell>& cells);

// A row of a grouped list is a D2Row whose one cell is a track grid: that
// cell, made to take the row's whole width.
QWidget* rowGrid(D2Row& row);
// Keeps a row at least `minHeight` high, its separator below that: a box
// layout takes the height the track grid answers for the row's width over
// the row's own minimum.
void keepRowHeight(D2Row& row, qreal minHeight);

// The group of `groups` whose row key (`UI::groupNavID` of its id) is
// `key`, or null: every other key names an item by its path.
template <class UI, class Group>
const Group* groupForKey(const std::vector<Group>& groups, const QString& key) {
    for (const Group& group : groups) {
        if (UI::groupNavID(group.id) == key) return &group;
    }
    return nullptr;
}

// The keyboard's rows: each group's key, then, while it is open, each of
// its items, which `selectable` tells apart.
template <class UI, class Group, class Selectable>
std::vector<mvcore::ListNavRow> groupedNavRows(const std::vector<Group>& groups, Selectable selectable) {
    std::vector<mvcore::ListNavRow> rows;
    for (const Group& group : groups) {
        rows.push_back(
            {.id = UI::groupNavID(group.id), .title = group.name, .kind = mvcore::ListNavRow::Group{}});
        if (!group.isOpen) continue;
        for (const auto& row : group.rows) {
            rows.push_back({.id = row.path,
                            .title = row.name,
                            .kind = mvcore::ListNavRow::Item{.selectable = selectable(row)}});
        }
    }
    return rows;
}

// The drawn rows in the keyboard's order: each group's row, then, while it
// is open, a row per item.
template <class Group, class MakeGroupRow, class MakeItemRow>
std::vector<QWidget*> groupedRows(const std::vector<Group>& groups, MakeGroupRow makeGroupRow,
                                  MakeItemRow makeItemRow) {
    std::vector<QWidget*> rows;
    for (const Group& group : groups) {
        rows.push_back(makeGroupRow(group));
        if (!group.isOpen) continue;
        for (const auto& row : group.rows) rows.push_back(makeItemRow(row));
    }
    return rows;
}

// A view model's check mark as the check box draws it.
mvdesign::MVCheckState checkStateOf(mvcore::CheckState check);

// A text of a row on one line, cut at its end.
mvdesign::MVText* rowText(const QString& text, mvdesign::MVTextStyle style, mvdesign::MVColorToken color,
                          bool numeric = false);
// A path on one line in the 11-point monospaced face, cut at its head: its
// end says the most.
mvdesign::MVText* rowPathText(const QString& path);
// A size at the trailing edge of its column, with monospaced digits.
mvdesign::MVText* rowSizeText(const QString& size, mvdesign::MVTextStyle style);
// Texts one above the other, `spacing` apart, at the leading edge.
QWidget* rowLines(const std::vector<QWidget*>& lines, int spacing);

// The disclosure chevron of a group row: `chevron_right`, turned a quarter
// clockwise while the group is open.
class GroupChevron : public QWidget {
    Q_OBJECT

public:
    GroupChevron(bool open, qreal size, QWidget* parent = nullptr);

    bool open() const { return open_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool open_;
    qreal size_;
};

// What a group row offers: "Collapse" or "Expand", and unless its check
// box is disabled (`allSelected` none) "Deselect All" when all its items
// are selected, else "Select All".
std::vector<AccessibleAction> groupRowActions(bool isOpen, std::optional<bool> allSelected,
                                              std::function<void()> onFlip, std::function<void()> onCheck);
// What an item row offers: "Show details" when it inspects by an action
// of its own (`onInspect` given), and unless it cannot be selected
// (`selected` none) "Deselect" or "Select".
std::vector<AccessibleAction> itemRowActions(std::optional<bool> selected, std::function<void()> onInspect,
                                             std::function<void()> onToggle);

// The header row of one group: the chevron and the check box in the row's
// leading inset, so the box stands over the items' boxes; the icon with the
// name · count over the note, across the middle tracks; the size on the
// last track. A click anywhere but on the box calls `onClick`, else
// `onFlip`, which opens or closes the group.
class GroupHeaderRow : public D2Row {
    Q_OBJECT

public:
    // How far the check box track reaches into the leading inset.
    static constexpr qreal checkShift = -16;
    static constexpr qreal chevronSize = 16;

    struct Content {
        QString key;
        QString name;
        QString count;
        QString note;
        QString icon;
        QString size;
        bool isOpen = false;
        mvcore::CheckState check = mvcore::CheckState::off;
        QString checkLabel;
        bool checkDisabled = false;
    };
    // What tells one list's group rows from another's.
    struct Look {
        qreal minHeight;
        int chevronSpacing;  // between the chevron and the box
        int lineSpacing;     // between the name and the note
    };
    // What the row says: its label and value; its actions follow the
    // content.
    struct Speech {
        QString label;
        QString value;
    };

    GroupHeaderRow(const Content& content, const Look& look, const Speech& speech,
                   const std::vector<GridTrack>& tracks, qreal gap, bool isCursor,
                   std::function<void()> onCheck, std::function<void()> onFlip,
                   std::function<void()> onClick = nullptr, QWidget* parent = nullptr);

    mvdesign::MVCheckbox* checkbox() const { return checkbox_; }
    GroupChevron* chevron() const { return chevron_; }
    mvdesign::MVIconView* iconView() const { return icon_; }
    QWidget* grid() const { return grid_; }

private:
    QWidget* grid_;
    mvdesign::MVCheckbox* checkbox_ = nullptr;
    GroupChevron* chevron_ = nullptr;
    mvdesign::MVIconView* icon_ = nullptr;
};

// A sortable column title of a list's header.
struct SortColumn {
    mvcore::ResultTableColumn column;
    QString title;
    bool trailing = false;
};

// "Show in Finder" and "Exclude from Scans" (with its tooltip) in a flow,
// 8 apart: side by side when both fit the pane, else the second below the
// first; never squeezed below their own widths.
struct InspectorFileButtons {
    static constexpr qreal spacing = 8;

    QWidget* box = nullptr;
    mvdesign::MVButton* reveal = nullptr;
    mvdesign::MVButton* exclude = nullptr;

    InspectorFileButtons(std::function<void()> onReveal, std::function<void()> onExclude);
};

// Shows one path in the file manager; what it answers changes nothing here.
void revealIgnoringOutcome(mvcore::preset::AppStore& store, const QString& path);

// The list: the header's cells on the tracks, pinned above the scrolled
// rows; all rows built at once. One accessibility element labelled
// `label` that holds its header and rows. Tab gives the rows the keyboard
// with a ring round them; a click gives it without one.
class GroupedList : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal leading = 20;
    static constexpr qreal trailing = 16;
    static constexpr qreal gap = 10;

    struct Keys {
        std::function<void(const QString&)> onMove;
        std::function<void(const QString&)> onToggle;
        std::function<void(const QString&)> onOpen;
        std::function<void(const std::vector<QString>&)> onSelectAll;
    };

    GroupedList(const QString& label, Keys keys, KeyboardListScroll::Clock now, QWidget* parent = nullptr);

    // The header's grid over the tracks; replaced when the tracks change.
    void setHeader(QWidget* cells);
    // The header of `table`: nothing over the check boxes, then a sortable
    // title per column, on `tracks`.
    void setSortHeader(mvcore::TableSortSession& sorts, mvcore::ResultTable table,
                       const std::vector<GridTrack>& tracks, qreal gap,
                       const std::vector<SortColumn>& columns);
    const std::vector<ResultSortHeader*>& columnHeaders() const { return headers_; }
    // Replaces the rows (the old ones go at the next turn, so a row may
    // rebuild the list from its own click) and the keyboard's rows and
    // cursor.
    void setRows(const std::vector<QWidget*>& rows, std::vector<mvcore::ListNavRow> navRows,
                 std::optional<QString> cursor);

    QWidget* header() const { return header_; }
    KeyboardListScroll* scroll() const { return scroll_; }
    const std::vector<QWidget*>& rows() const { return rows_; }
    // The row whose key is `key`, or null.
    QWidget* row(const QString& key) const;

private:
    QWidget* header_ = nullptr;
    std::vector<ResultSortHeader*> headers_;
    KeyboardListScroll* scroll_;
    QWidget* content_;
    std::vector<QWidget*> rows_;
};

// The keys of a list of groups: moving tells `actions.onCursor`, Space
// goes to `list->toggleCursor`, Return to `list->openCursor`, and selecting
// all to `actions.onSelectAll`.
template <class List, class Actions>
GroupedList::Keys groupedListKeys(List* list, const Actions& actions) {
    return GroupedList::Keys{.onMove = actions.onCursor,
                             .onToggle = [list](const QString& key) { list->toggleCursor(key); },
                             .onOpen = [list](const QString& key) { list->openCursor(key); },
                             .onSelectAll = actions.onSelectAll};
}

// ---- The section around a grouped list

// Lays `areas` one above the other in `section`, on the surface colour,
// each a column of its own with nothing around it; the last takes the
// height left.
void stackSectionSlots(ChromeBox* section, std::initializer_list<QWidget*> areas);

// Puts the Tab stops of `parts` (null ones left out) in this order, each
// part's own stops in the order they have: the parts a section makes as it
// renders (the list's column titles, the inspector, the bottom bar) would
// otherwise join the window's chain where they were made, not where they
// are read.
void chainInReadingOrder(std::initializer_list<QWidget*> parts);

// Whether `event` may bring a screen another width class: the window's
// arrives as an environment change, and a screen put in another window
// takes that window's.
bool widthClassMayChange(const QEvent* event);
// Asks `binding`, once there is one, to render again when `event` may
// bring another width class.
void rerenderOnWidthClass(const QEvent* event, StoreRenderQueue* binding);
// Gives `setCompact` the width class of `screen` when `event`, arriving at
// the screen, may bring another one or shows it. A screen put into another
// window hears of it; the content it holds does not, so the screen tells it.
void forwardWidthClass(const QEvent* event, const QWidget* screen, const std::function<void(bool)>& setCompact);

// What a section's content slot holds: the state view while the model has
// a state, nothing while it has no data, else the data part.
struct SectionContent {
    QWidget* slot;
    SectionStateView*& stateView;
    // The state the view shows: another state replaces the view.
    std::optional<mvcore::StateViewModel>& stateShown;
    // Drops whatever the slot holds, the state view included.
    std::function<void()> clear;
    // Builds the data part into the slot.
    std::function<void()> build;
};

// Shows in `content` the state view of `state` (its button performs on
// `store`), nothing without data, or the data part, built when `built`
// says it is not there yet. True when the data part stands and is to be
// brought up to date.
bool showsSectionData(const SectionContent& content, mvcore::preset::AppStore& store,
                      const std::optional<mvcore::StateViewModel>& state, bool hasData, bool built);

// Follows the store and its table sorts: `render` gets what `build` makes,
// at most once per turn and only when it changed.
template <class Shown>
StoreRenderQueue* followSection(QObject* screen, mvcore::preset::AppStore& store,
                                std::function<Shown(const mvcore::preset::AppStore&)> build,
                                std::function<void(const Shown&)> render) {
    StoreRenderQueue* binding = bindToStore<Shown>(screen, store, std::move(build), std::move(render));
    // A column title changes only the sorts; the rows follow on the next turn.
    QObject::connect(&store.tableSorts(), &mvcore::TableSortSession::changed, binding,
                     &StoreRenderQueue::request);
    return binding;
}

// The middle of a section in `parent`: the list taking the width, and
// beside it `inspectorSlot`, where the inspector goes.
QWidget* listBesideInspector(GroupedList* list, QWidget*& inspectorSlot, QWidget* parent);

// Shows the inspector of `model` in `slot`, made by `make` when the one
// shown is of another model; none without a model.
template <class Inspector, class Model, class Make>
void showInspector(Inspector*& shown, const std::optional<Model>& model, QWidget* slot, Make make) {
    if (shown == nullptr || !model || shown->model() != *model) {
        detail::discard(shown);
        if (model) {
            shown = make(*model);
            slot->layout()->addWidget(shown);
        }
    }
    slot->setVisible(shown != nullptr);
}

// The bar under a section's list: "Deselect All" deselects the paths
// `clearPaths` gives at the press; the review opens for the whole
// selection under the title "Cleanup".
SelectionBottomBar* sectionBottomBar(mvcore::preset::AppStore& store,
                                     std::function<std::vector<QString>()> clearPaths, QWidget* parent);

}  // namespace mvfeatures::preset
