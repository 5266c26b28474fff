// The column caption of a result table that sorts it: a D2SortHeader bound
// to the application's TableSortSession. It reads the session to show
// whether its column is the sort column and in which direction, and on a
// click first lets the screen react (`beforeSort`) and then activates its
// column in the session. The order lives in the session, keyed by table
// and group; the caption keeps none, and re-reads the session whenever it
// changes.
#pragma once

#include <QtCore/QPointer>

#include <functional>
#include <optional>

#include "MVCore/foundation/TableSort.h"
#include "MVCore/foundation/TableSortSession.h"
#include "MVFeatures/kit/TableRows.h"

namespace mvfeatures {

class ResultSortHeader : public D2SortHeader {
    Q_OBJECT

public:
    // `group` names one sub-table of a grouped table; none for the whole
    // table. The group does not enter the identifier: the captions of one
    // column in every group share "sort.<table>.<column>".
    ResultSortHeader(mvcore::TableSortSession& session, mvcore::ResultTable table, mvcore::ResultTableColumn column,
                     QString label, std::optional<QString> group, bool trailingAligned, qreal fontSize,
                     std::function<void()> beforeSort, QWidget* parent = nullptr);

    mvcore::ResultTable table() const { return table_; }
    mvcore::ResultTableColumn column() const { return column_; }
    const std::optional<QString>& group() const { return group_; }

private:
    struct Shown {
        bool active;
        bool descending;
    };
    static Shown shown(const mvcore::TableSortSession& session, mvcore::ResultTable table,
                       mvcore::ResultTableColumn column, const std::optional<QString>& group);
    void sortByColumn();

    QPointer<mvcore::TableSortSession> session_;
    mvcore::ResultTable table_;
    mvcore::ResultTableColumn column_;
    std::optional<QString> group_;
    std::function<void()> beforeSort_;
};

}  // namespace mvfeatures
