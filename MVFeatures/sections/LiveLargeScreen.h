// The large files screen ("live.large"): the files of the large-and-old
// search of the last completed scan, narrowed by four filter menus and a
// search field, sortable by column, selectable, and sent to review as the
// visible selection. Before results it shows the scan-scope block over the
// section's state; after a relaunch, before any scan, the restored results.
//
// The screen owns no data of the section: on every change of the store (or
// of the table sorts, or of its search text) it builds a `LiveLargeViewModel`
// and shows it, at most once per turn. It keeps only the search text and
// the focused row; the filters and the selection live in the store's large
// files model, so they outlive the screen. Its one observer prunes the
// selection to the visible rows whenever they change after the first show.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "MVCore/store/RestoredScanPresentation.h"
#include "MVCore/view_models/LiveLargeViewModel.h"
#include "MVFeatures/sections/LargeFilterMenu.h"

class QAbstractButton;
class QVBoxLayout;

namespace mvcore {
class FolderPicking;
class LiveAppStore;
}  // namespace mvcore

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class D2SearchField;
class ResultTable;
class SectionScreenFrame;
class SectionStateView;
class SelectionBottomBar;
class StoreRenderQueue;

// Everything the screen shows, as one value.
struct LiveLargeScreenModel {
    mvcore::LiveLargeViewModel large{};
    // As typed: the no-match title quotes it untrimmed.
    QString query{};
    std::optional<mvcore::RestoredScanPresentation> restored{};

    // `query` as typed; the clock is the store's.
    // `texts`, when given, keeps the rows' texts for the next build.
    static LiveLargeScreenModel of(const mvcore::LiveAppStore& store, const QString& query,
                                   mvcore::LiveLargeRowTexts* texts = nullptr);

    // The query first: a keystroke changes it, and comparing the rest means
    // comparing every row.
    bool operator==(const LiveLargeScreenModel& other) const {
        return query == other.query && restored == other.restored && large == other.large;
    }
};

// A built value, shared between the store binding and the screen rather than
// copied (its visible ids alone are a thousand strings); equal when the
// values are.
struct SharedLiveLargeScreenModel {
    std::shared_ptr<const LiveLargeScreenModel> value = std::make_shared<const LiveLargeScreenModel>();

    bool operator==(const SharedLiveLargeScreenModel& other) const {
        return value == other.value || *value == *other.value;
    }
};

// The no-match state's title: the query as typed between curly quotes, or
// "No files match these filters" without one.
QString largeNoMatchTitle(const QString& query);

class LiveLargeScreen final : public QWidget {
    Q_OBJECT

public:
    // `openSettings` asks the shell for the settings screen.
    LiveLargeScreen(mvcore::LiveAppStore& store, std::shared_ptr<mvcore::FolderPicking> folderPicker,
                    std::function<void()> openSettings, QWidget* parent = nullptr);

    void render(const LiveLargeScreenModel& model);
    void render(const SharedLiveLargeScreenModel& model);
    const LiveLargeScreenModel& shown() const { return *shown_.value; }
    StoreRenderQueue* binding() const { return binding_; }

    const QString& query() const { return query_; }
    std::optional<QString> focusedRow() const;

    SectionScreenFrame* frame() const { return frame_; }
    mvdesign::MVText* subtitleView() const { return subtitle_; }
    mvdesign::MVText* noteView() const { return note_; }
    D2SearchField* searchField() const { return search_; }
    LargeFilterMenu<int>* sizeMenu() const { return sizeMenu_; }
    LargeFilterMenu<mvcore::LargeKindFilterID>* kindMenu() const { return kindMenu_; }
    LargeFilterMenu<int>* modifiedMenu() const { return modifiedMenu_; }
    LargeFilterMenu<mvcore::LargeLocationFilterID>* locationMenu() const { return locationMenu_; }
    QAbstractButton* resetFiltersButton() const { return reset_; }
    // Null while the table shows.
    SectionStateView* noMatchState() const { return noMatch_; }
    ResultTable* table() const { return table_; }
    SelectionBottomBar* bottomBar() const { return bottomBar_; }

private:
    QWidget* buildResults();
    QWidget* buildHeader();
    QWidget* buildFilterBar();
    void setQuery(const QString& query);
    void perform(mvcore::ViewAction action);
    void toggle(const QString& path);
    void resetFilters();
    void clearSearch();
    void renderNoMatch(const mvcore::LiveLargeViewModel& large);
    void renderBottomBar(const mvcore::BottomBarModel& bar);
    void renderRows(const mvcore::LiveLargeViewModel& large);
    void followVisibleIds(const mvcore::LiveLargeModel::Selection& visible);

    mvcore::LiveAppStore& store_;
    std::shared_ptr<mvcore::FolderPicking> folderPicker_;
    std::function<void()> openSettings_;
    QString query_;
    SharedLiveLargeScreenModel shown_;
    // Kept across renders: each keystroke builds the rows again.
    mvcore::LiveLargeRowTexts rowTexts_;
    // What the table and the selection were last given: the value shown
    // before, or none before the first render.
    std::shared_ptr<const LiveLargeScreenModel> previous_;
    std::optional<std::pair<QString, bool>> shownNoMatch_;
    std::optional<mvcore::BottomBarModel> shownBottomBar_;

    SectionScreenFrame* frame_ = nullptr;
    mvdesign::MVText* subtitle_ = nullptr;
    mvdesign::MVText* note_ = nullptr;
    D2SearchField* search_ = nullptr;
    LargeFilterMenu<int>* sizeMenu_ = nullptr;
    LargeFilterMenu<mvcore::LargeKindFilterID>* kindMenu_ = nullptr;
    LargeFilterMenu<int>* modifiedMenu_ = nullptr;
    LargeFilterMenu<mvcore::LargeLocationFilterID>* locationMenu_ = nullptr;
    QAbstractButton* reset_ = nullptr;
    QWidget* listSlot_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    SectionStateView* noMatch_ = nullptr;
    ResultTable* table_ = nullptr;
    QWidget* tablePadding_ = nullptr;
    QVBoxLayout* bottomSlot_ = nullptr;
    SelectionBottomBar* bottomBar_ = nullptr;
    StoreRenderQueue* binding_ = nullptr;
};

}  // namespace mvfeatures
