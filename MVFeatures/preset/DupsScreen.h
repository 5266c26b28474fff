// The duplicates section of the preset interface: the groups of files with
// identical contents on the left, the copies of the group under the cursor
// on the right ("Compare copies": a preview tile and the group's facts, the
// sortable table of copies with the control that keeps one, and a footer
// that reveals or excludes every copy), and the selection bar that opens
// the review.
//
// `DupsScreen` holds `DupsContent`, which keeps the one value of interface
// state (`DuplicatesUI`: the group shown) and on every render builds the
// `DuplicatesViewModel` from the store's state, that state and the copies
// table's sort of the group shown. Each group keeps its own sort in the
// store's table sorts, so it keeps its order while other groups are shown.
// Every action is one store call or a change of the group shown.
#pragma once

#include <QtWidgets/QScrollArea>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/preset_view_models/DuplicatesViewModel.h"
#include "MVFeatures/kit/KeyboardListScroll.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/TableRows.h"

namespace mvcore {
class TableSortSession;
}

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
class KeeperLabel;
class ResultSortHeader;
class SectionStateView;
class SectionToolbar;
class StoreRenderQueue;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class GroupedList;
class PreviewBox;

// One group of the list: check box, icon, name over "N copies · size
// each", and what removing its selected extra copies saves. Read as one
// element "{name}, {meta}, {saves}" valued by its check state, with the
// action that selects or deselects its extra copies.
class DupsGroupRow : public D2Row {
    Q_OBJECT

public:
    static constexpr qreal minimumHeight = 64;
    static constexpr qreal padding = 14;
    static constexpr qreal iconSize = 20;

    DupsGroupRow(const mvcore::preset::DuplicateGroupRowModel& group, std::function<void()> onSelect,
                 std::function<void()> onToggle, QWidget* parent = nullptr);

    static QString accessibleLabel(const mvcore::preset::DuplicateGroupRowModel& group);
    // "All extra copies selected", "Some extra copies selected" or "No
    // copies selected".
    static QString accessibleValue(mvcore::CheckState check);
    // "Select Extra Copies" or "Deselect Extra Copies".
    static QString actionName(const mvcore::preset::DuplicateGroupRowModel& group);

    const mvcore::preset::DuplicateGroupRowModel& group() const { return group_; }
    mvdesign::MVCheckbox* checkbox() const { return checkbox_; }
    mvdesign::MVIconView* iconView() const { return icon_; }

private:
    mvcore::preset::DuplicateGroupRowModel group_;
    mvdesign::MVCheckbox* checkbox_ = nullptr;
    mvdesign::MVIconView* icon_ = nullptr;
};

// The widths of the copies table's fixed columns: the check box, each
// date, and the keep column; the location takes the rest.
struct DupsCopyColumns {
    qreal check;
    qreal date;
    qreal keep;

    // The check column is at least as wide as its caption.
    static DupsCopyColumns of(bool compact);
    // The caption over the check boxes, "Remove".
    static QString removeCaption();
    bool operator==(const DupsCopyColumns&) const = default;
};

// One copy: its check box (disabled for the kept copy, with the reason as
// its tip), the folder (selectable, monospaced) over what happens to it,
// the two dates and the "Kept" badge or "Keep This Copy". The kept copy's
// row is tinted and offers no action.
class DupsCopyRow : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int minimumHeight = 52;

    DupsCopyRow(const mvcore::preset::DuplicateCopyModel& copy, const DupsCopyColumns& columns,
                std::function<void()> onToggle, std::function<void()> onKeep, QWidget* parent = nullptr);

    // "{folder}, {note}, created {created}, modified {modified}".
    static QString accessibleLabel(const mvcore::preset::DuplicateCopyModel& copy);

    const mvcore::preset::DuplicateCopyModel& copy() const { return copy_; }
    mvdesign::MVCheckbox* checkbox() const { return checkbox_; }
    mvdesign::MVText* folderView() const { return folder_; }
    // Null unless kept.
    KeeperLabel* keptBadge() const { return badge_; }
    // Null when kept.
    mvdesign::MVButton* keepButton() const { return keep_; }

private:
    mvcore::preset::DuplicateCopyModel copy_;
    mvdesign::MVCheckbox* checkbox_;
    mvdesign::MVText* folder_;
    KeeperLabel* badge_ = nullptr;
    mvdesign::MVButton* keep_ = nullptr;
};

// The detail column of one group, scrolling, read as "Compare copies".
class DupsDetail : public QScrollArea {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QString& path)> onToggle;
        std::function<void(const QString& path)> onKeep;
        std::function<void()> onReveal;
        std::function<void()> onExclude;
    };

    DupsDetail(const mvcore::preset::DuplicateDetailModel& detail, bool compact,
               mvcore::TableSortSession& sorts, Actions actions, QWidget* parent = nullptr);

    static QSize tileSize(bool compact);

    const mvcore::preset::DuplicateDetailModel& detail() const { return detail_; }
    bool compact() const { return compact_; }
    PreviewBox* tile() const { return tile_; }
    mvdesign::MVText* nameView() const { return name_; }
    mvdesign::MVText* factsView() const { return facts_; }
    QWidget* fingerprint() const { return fingerprint_; }
    QWidget* copiesTable() const { return table_; }
    const std::vector<ResultSortHeader*>& sortHeaders() const { return headers_; }
    D2HeaderLabel* removeHeader() const { return remove_; }
    const std::vector<DupsCopyRow*>& copyRows() const { return rows_; }
    DupsCopyRow* copyRow(const QString& path) const;
    mvdesign::MVText* summaryView() const { return summary_; }
    mvdesign::MVButton* revealButton() const { return reveal_; }
    mvdesign::MVButton* excludeButton() const { return exclude_; }

private:
    QWidget* header(bool compact);
    QWidget* table(bool compact, mvcore::TableSortSession& sorts);
    QWidget* footer();

    mvcore::preset::DuplicateDetailModel detail_;
    bool compact_;
    Actions actions_;
    PreviewBox* tile_ = nullptr;
    mvdesign::MVText* name_ = nullptr;
    mvdesign::MVText* facts_ = nullptr;
    QWidget* fingerprint_ = nullptr;
    QWidget* table_ = nullptr;
    std::vector<ResultSortHeader*> headers_;
    D2HeaderLabel* remove_ = nullptr;
    std::vector<DupsCopyRow*> rows_;
    mvdesign::MVText* summary_ = nullptr;
    mvdesign::MVButton* reveal_ = nullptr;
    mvdesign::MVButton* exclude_ = nullptr;
};

// The page: toolbar, then the state view, or the group list beside the
// detail over the bottom bar.
class DupsContent : public ChromeBox {
    Q_OBJECT

public:
    struct Shown {
        mvcore::preset::DuplicatesViewModel model;
        bool compact = false;
        bool operator==(const Shown&) const = default;
    };

    DupsContent(mvcore::preset::AppStore& store, bool compact, KeyboardListScroll::Clock now,
                QWidget* parent = nullptr);

    const mvcore::preset::DuplicatesUI& ui() const { return ui_; }
    const Shown& shown() const { return shown_; }
    bool compact() const { return compact_; }
    // The width class the screen around it is in.
    void setCompact(bool compact);

    SectionToolbar* toolbar() const { return toolbar_; }
    // Each null while not shown.
    mvdesign::MVButton* selectAllButton() const { return selectAll_; }
    SectionStateView* stateView() const { return state_; }
    GroupedList* groupList() const { return groups_; }
    DupsGroupRow* groupRow(const QString& id) const;
    DupsDetail* detail() const { return detail_; }
    D2BottomBar* bottomBar() const { return bottomBar_; }
    mvdesign::MVButton* deselectAllButton() const { return deselectAll_; }

private:
    Shown build() const;
    void render(const Shown& shown);
    void renderToolbar(const Shown& shown);
    void renderContent(const Shown& shown);
    void renderGroups(const Shown& shown);
    void renderDetail(const Shown& shown);
    void renderBottomBar(const Shown& shown);
    void buildData();
    void clearContent();
    void show(const QString& id);
    void toggleGroup(const QString& id);

    mvcore::preset::AppStore& store_;
    KeyboardListScroll::Clock now_;
    bool compact_;
    mvcore::preset::DuplicatesUI ui_{};
    Shown shown_{};
    bool rendered_ = false;

    QWidget* toolbarSlot_;
    QWidget* contentSlot_;
    SectionToolbar* toolbar_ = nullptr;
    mvdesign::MVButton* selectAll_ = nullptr;
    SectionStateView* state_ = nullptr;
    std::optional<mvcore::StateViewModel> stateShown_;
    QWidget* data_ = nullptr;
    GroupedList* groups_ = nullptr;
    QWidget* detailSlot_ = nullptr;
    DupsDetail* detail_ = nullptr;
    QWidget* bottomSlot_ = nullptr;
    D2BottomBar* bottomBar_ = nullptr;
    std::optional<mvcore::BottomBarModel> barShown_;
    mvdesign::MVButton* deselectAll_ = nullptr;
    StoreRenderQueue* binding_ = nullptr;
};

class DupsScreen : public ChromeBox {
    Q_OBJECT

public:
    explicit DupsScreen(mvcore::preset::AppStore& store, QWidget* parent = nullptr);
    // `now` times the group list's type-to-select.
    DupsScreen(mvcore::preset::AppStore& store, KeyboardListScroll::Clock now, QWidget* parent = nullptr);

    // The model of one render: built with the sort the store keeps for the
    // copies of the group it shows, when there is one.
    static mvcore::preset::DuplicatesViewModel viewModel(mvcore::preset::AppStore& store,
                                                         const mvcore::preset::DuplicatesUI& ui);

    DupsContent* content() const { return content_; }

protected:
    // The width class may change above the screen, or the screen may move
    // into a window that sets it.
    bool event(QEvent* event) override;

private:
    DupsContent* content_;
};

}  // namespace mvfeatures::preset
