// The duplicates screen ("live.dups"): the groups of files with identical
// contents that the last completed scan found, a list on the left and the
// copies of the chosen group on the right, where the user picks the copy
// that stays, ticks other copies for removal and sends the selection to
// review. Before results it shows the scan-scope block over the section's
// state; after a relaunch, before any scan, the restored results.
//
// The screen owns no data of the section: on every change of the store it
// builds a `LiveDuplicatesViewModel` and shows it, at most once per turn.
// Its only state is `current`, the group the user chose last; the group
// shown is `current` while it names a listed group, else the first one, and
// working that out never writes `current`, so a choice that vanished (its
// copies moved to the Trash) comes back should the group return. Keeping,
// ticking and reviewing go to the store's duplicates model and the store.
//
// The group list builds its rows only as they scroll into view, so a long
// list costs what is on screen; the copies pane and the rows that stay are
// updated in place, keeping focus, hover and scroll.
#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "MVCore/store/RestoredScanPresentation.h"
#include "MVCore/view_models/LiveDuplicatesViewModel.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/TableRows.h"

class QHBoxLayout;
class QVBoxLayout;

namespace mvcore {
class FolderPicking;
class LiveAppStore;
}  // namespace mvcore

namespace mvdesign {
class MVButton;
class MVCheckbox;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class KeyboardListScroll;
class SectionScreenFrame;
class SelectionBottomBar;
class StoreRenderQueue;

namespace detail {
class ScreenPage;
}

// Everything the screen shows, as one value.
struct LiveDupsScreenModel {
    mvcore::LiveDuplicatesViewModel duplicates{};
    std::optional<mvcore::RestoredScanPresentation> restored{};

    static LiveDupsScreenModel of(const mvcore::LiveAppStore& store);

    bool operator==(const LiveDupsScreenModel&) const = default;
};

// The group shown: `current` while it names one of `groups`, else the
// first group, else none.
std::optional<QString> selectedDuplicateGroup(const std::vector<mvcore::LiveDuplicateGroupRow>& groups,
                                              const std::optional<QString>& current);

// The third line of a group row: `frees`, and " · N selected" while some of
// its copies are selected.
QString duplicateGroupFreesLine(const mvcore::LiveDuplicateGroupRow& group);

// The accessibility actions of a copy, in the order offered: select or
// deselect while it may be ticked, keep unless it is the kept copy.
QStringList duplicateCopyActions(const mvcore::LiveDuplicateCopy& copy);

// One group of the list: an icon, the name cut in the middle, its meta and
// what removing its extra copies frees. One element, read as the group's
// label.
class DuplicateGroupRowView final : public D2Row {
    Q_OBJECT

public:
    static constexpr qreal minimumHeight = 64;

    DuplicateGroupRowView(const mvcore::LiveDuplicateGroupRow& group, bool isCurrent,
                          std::function<void()> onSelect, QWidget* parent = nullptr);

    void render(const mvcore::LiveDuplicateGroupRow& group);
    const mvcore::LiveDuplicateGroupRow& group() const { return group_; }

    mvdesign::MVText* nameView() const { return name_; }
    mvdesign::MVText* metaView() const { return meta_; }
    mvdesign::MVText* freesView() const { return frees_; }

private:
    mvcore::LiveDuplicateGroupRow group_;
    mvdesign::MVText* name_;
    mvdesign::MVText* meta_;
    mvdesign::MVText* frees_;
};

// The rows of the group list, placed one under the other at one height and
// built as they come into the visible part of the list.
class DuplicateGroupStack final : public ChromeBox {
    Q_OBJECT

public:
    // `onSelect` gets the id of a clicked row.
    explicit DuplicateGroupStack(std::function<void(const QString&)> onSelect, QWidget* parent = nullptr);

    void render(const std::vector<mvcore::LiveDuplicateGroupRow>& groups,
                const std::optional<QString>& selected);
    void setSelected(const std::optional<QString>& selected);
    // Builds the row of `id` now (the list scrolls to built rows only).
    void ensureBuilt(const QString& id);
    // Builds the rows the list's viewport shows.
    void buildVisible();

    int rowHeight() const { return rowHeight_; }
    // The built rows, by position.
    const std::map<std::size_t, DuplicateGroupRowView*>& builtRows() const { return built_; }
    DuplicateGroupRowView* rowView(const QString& id) const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DuplicateGroupRowView* build(std::size_t index);
    void place(DuplicateGroupRowView* row, std::size_t index);
    // Drops built rows far outside the visible part, so scrolling through a
    // long list does not keep every row it passed.
    void dropFarRows(std::size_t first, std::size_t last);
    void clear();
    int positionOf(const QString& id) const;

    std::function<void(const QString&)> onSelect_;
    std::vector<mvcore::LiveDuplicateGroupRow> groups_;
    std::optional<QString> selected_;
    std::map<std::size_t, DuplicateGroupRowView*> built_;
    int rowHeight_ = 0;
};

// One copy of the pane: tick box, name, folder and note, modification date,
// and the kept badge or "Keep This Copy". One container element read as the
// copy's label, valued "Selected for removal" while selected.
class DuplicateCopyRowView final : public ChromeBox {
    Q_OBJECT

public:
    static constexpr int minimumHeight = 52;

    DuplicateCopyRowView(const mvcore::LiveDuplicateCopy& copy, std::function<void()> onToggle,
                         std::function<void()> onKeep, QWidget* parent = nullptr);

    void render(const mvcore::LiveDuplicateCopy& copy);
    const mvcore::LiveDuplicateCopy& copy() const { return copy_; }

    QStringList actionNames() const { return duplicateCopyActions(copy_); }
    void performAction(const QString& name);
    QString accessibleValue() const;

    mvdesign::MVCheckbox* checkbox() const { return checkbox_; }
    mvdesign::MVText* nameView() const { return name_; }
    mvdesign::MVText* folderView() const { return folder_; }
    mvdesign::MVText* noteView() const { return note_; }
    mvdesign::MVText* modifiedView() const { return modified_; }
    // Null unless kept.
    QWidget* keptBadge() const { return badge_; }
    // Null when kept.
    mvdesign::MVButton* keepButton() const { return keep_; }

private:
    void renderKeepColumn();

    mvcore::LiveDuplicateCopy copy_;
    std::function<void()> onToggle_;
    std::function<void()> onKeep_;
    mvdesign::MVCheckbox* checkbox_;
    mvdesign::MVText* name_;
    mvdesign::MVText* folder_;
    mvdesign::MVText* note_;
    mvdesign::MVText* modified_;
    QHBoxLayout* keepColumn_;
    QWidget* badge_ = nullptr;
    mvdesign::MVButton* keep_ = nullptr;
};

class LiveDupsScreen final : public QWidget {
    Q_OBJECT

public:
    LiveDupsScreen(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                   QWidget* parent = nullptr);

    void render(const LiveDupsScreenModel& model);
    const LiveDupsScreenModel& shown() const { return shown_; }
    StoreRenderQueue* binding() const { return binding_; }

    const std::optional<QString>& current() const { return current_; }
    // What the list shows as chosen, worked out from `current`.
    std::optional<QString> selectedGroup() const;
    // Chooses a group, as a click on its row does.
    void choose(const QString& id);
    bool compact() const;

    SectionScreenFrame* frame() const { return frame_; }
    mvdesign::MVText* subtitleView() const { return subtitle_; }
    mvdesign::MVText* noteView() const { return note_; }
    mvdesign::MVButton* selectAllButton() const { return selectAll_; }
    QWidget* groupPanel() const { return groupPanel_; }
    KeyboardListScroll* groupListView() const { return groupList_; }
    DuplicateGroupStack* groupStack() const { return groupStack_; }
    // Hidden while no group with a detail is shown.
    detail::ScreenPage* copiesPane() const { return copiesPane_; }
    mvdesign::MVText* detailNameView() const { return detailName_; }
    mvdesign::MVText* detailSummaryView() const { return detailSummary_; }
    mvdesign::MVText* proofView() const { return proof_; }
    const std::vector<DuplicateCopyRowView*>& copyRows() const { return copyRows_; }
    SelectionBottomBar* bottomBar() const { return bottomBar_; }

private:
    QWidget* buildResults();
    QWidget* header();
    QWidget* groupList();
    QWidget* copies();
    DuplicateCopyRowView* copyRow(const mvcore::LiveDuplicateCopy& copy, const QString& groupID);
    void renderSelection();
    void renderCopies(const mvcore::LiveDuplicateDetail* detail);
    void renderBottomBar(const mvcore::BottomBarModel& bar);

    mvcore::LiveAppStore& store_;
    std::optional<QString> current_;
    LiveDupsScreenModel shown_;
    std::optional<mvcore::BottomBarModel> shownBottomBar_;
    std::optional<QString> shownDetailGroup_;

    SectionScreenFrame* frame_ = nullptr;
    mvdesign::MVText* subtitle_ = nullptr;
    mvdesign::MVText* note_ = nullptr;
    mvdesign::MVButton* selectAll_ = nullptr;
    QWidget* groupPanel_ = nullptr;
    KeyboardListScroll* groupList_ = nullptr;
    DuplicateGroupStack* groupStack_ = nullptr;
    QHBoxLayout* split_ = nullptr;
    QWidget* emptyDetail_ = nullptr;
    detail::ScreenPage* copiesPane_ = nullptr;
    mvdesign::MVText* detailName_ = nullptr;
    mvdesign::MVText* detailSummary_ = nullptr;
    mvdesign::MVText* proof_ = nullptr;
    QWidget* copiesList_ = nullptr;
    QVBoxLayout* copiesStack_ = nullptr;
    std::vector<DuplicateCopyRowView*> copyRows_;
    std::vector<QWidget*> copySeparators_;
    QVBoxLayout* bottomSlot_ = nullptr;
    SelectionBottomBar* bottomBar_ = nullptr;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
