// The body of the history screen and its toolbar, as stateless views over
// values and actions handed in by a host: the live history screen passes
// the history model's state, a demo host its own entries. Neither calls the
// store; every effect is one of the host's actions.
//
// The presentation shows, top to bottom, the failure banner, the table
// beside the detail panel (or the loading view, nothing under a failure,
// or the empty state) and the retention note. Its one state of its own is
// the selected entry: absent at first, set only by the table, and when it
// no longer names an entry the first entry is shown and highlighted.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/HistoryValues.h"
#include "MVCore/operations/LiveHistoryModel.h"
#include "MVFeatures/sheets/HistoryDetailPanel.h"
#include "MVFeatures/sheets/HistoryTable.h"

class QVBoxLayout;

namespace mvcore {
class TableSortSession;
}

namespace mvdesign {
class MVButton;
}

namespace mvfeatures {

class HistoryPresentation final : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        std::vector<mvcore::HistoryEntry> history{};
        std::function<void()> openTrash{};
        // The live application: the live wording of the empty state, the
        // loading view and the retention note.
        bool live = false;
        mvcore::HistoryPhase phase = mvcore::HistoryPhase::idle;
        std::optional<mvcore::LiveHistoryModel::Failure> failure{};
        std::function<void()> retry{};
        bool retryEnabled = true;
        std::optional<QString> retentionNote{};
        // None: no recovery buttons.
        std::optional<HistoryRecovery> recovery{};
    };

    // What the main region shows.
    enum class Region { list, loading, nothing, empty };

    // The session outlives the presentation.
    HistoryPresentation(mvcore::TableSortSession& sorts, Fields fields, QWidget* parent = nullptr);

    // New values from the host; what did not change keeps its widgets.
    void setFields(Fields fields);
    const Fields& fields() const { return fields_; }

    static QString failureMessage(mvcore::LiveHistoryModel::Failure failure);
    static Region regionOf(const Fields& fields);

    Region region() const { return region_; }
    bool isCompact() const { return compact_; }
    const std::optional<QString>& selectedID() const { return selectedID_; }
    // The entry the panel shows: the selected one, else the first.
    const mvcore::HistoryEntry* displayedEntry() const;
    // The rows in their shown order.
    std::vector<HistoryRowModel> rows() const;

    HistoryTable* table() const { return table_.data(); }
    HistoryDetailPanel* panel() const { return panel_.data(); }
    QWidget* banner() const { return banner_.data(); }
    QWidget* retention() const { return retention_.data(); }

    // The table's selection.
    void select(const QString& id);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    void renderBanner();
    void renderRegion();
    void renderList();
    void renderRetention();

    mvcore::TableSortSession& sorts_;
    Fields fields_;
    std::optional<QString> selectedID_;
    bool compact_ = false;
    Region region_ = Region::empty;

    QVBoxLayout* stack_;
    QWidget* bannerSlot_;
    QWidget* regionSlot_;
    QWidget* retentionSlot_;
    QString bannerKey_;
    QString regionKey_;
    QString retentionKey_;
    QPointer<QWidget> banner_;
    QPointer<QWidget> retention_;
    QPointer<HistoryTable> table_;
    QPointer<HistoryDetailPanel> panel_;
    QWidget* listRow_ = nullptr;
    // What the panel was built from: its model and the actions each issue
    // offered.
    std::optional<HistoryDetailModel> panelModel_;
    std::vector<std::vector<mvcore::RecoveryAction>> panelActions_;
    bool panelHasRecovery_ = false;
};

// The history screen's title bar: "History", the number of operations, the
// Clear History… button (only with a `clear` action) and Open Trash.
class HistoryToolbar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentHeight = 52;

    HistoryToolbar(const std::vector<mvcore::HistoryEntry>& history, std::function<void()> openTrash,
                   std::function<void()> clear, bool canClear, QWidget* parent = nullptr);

    // "<n> operations", none for no entries.
    static std::optional<QString> countText(std::size_t entries);

    mvdesign::MVButton* clearButton() const { return clear_; }
    mvdesign::MVButton* openTrashButton() const { return openTrash_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    mvdesign::MVButton* clear_ = nullptr;
    mvdesign::MVButton* openTrash_ = nullptr;
    QWidget* separator_ = nullptr;
};

}  // namespace mvfeatures
