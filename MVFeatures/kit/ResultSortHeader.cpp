/*
 * Keeps a sortable caption in step with a shared sort session. One look-up decides what the
 * caption shows, both at construction and after each change signal. A click does not touch the
 * arrow directly: it activates the column in the session, and the arrow follows when the session
 * reports a change.
 */
#include "MVFeatures/kit/ResultSortHeader.h"

#include "MVCore/foundation/RawValues.h"

namespace mvfeatures {

ResultSortHeader::Shown ResultSortHeader::shown(const mvcore::TableSortSession& session, mvcore::ResultTable table,
                                                mvcore::ResultTableColumn column,
                                                const std::optional<QString>& group) {
    // An inactive caption still shows the stored direction, so the arrow
    // would point the same way should it become active.
    if (const auto stored = session.sort(table, group)) return {stored->column == column, stored->descending};
    // With no stored sort the caption is inactive and shows the direction its column starts in.
    return {false, mvcore::startsDescending(column)};
}

// The base class is built before the members, so the look-up takes its inputs as arguments, and
// group is moved into group_ only after the base has read it.
ResultSortHeader::ResultSortHeader(mvcore::TableSortSession& session, mvcore::ResultTable table,
                                   mvcore::ResultTableColumn column, QString label, std::optional<QString> group,
                                   bool trailingAligned, qreal fontSize, std::function<void()> beforeSort,
                                   QWidget* parent)
    : D2SortHeader(label, shown(session, table, column, group).active, shown(session, table, column, group).descending,
                   trailingAligned, false, fontSize, [this] { sortByColumn(); }, parent),
      session_(&session),
      table_(table),
      column_(column),
      group_(std::move(group)),
      beforeSort_(std::move(beforeSort)) {
    setObjectName(QStringLiteral("sort.") + QString(mvcore::rawValue(table)) + QLatin1Char('.') +
                  QString(mvcore::rawValue(column)));
    setAccessibleDescription(QStringLiteral("Sort by ") + label);
    // The session is alive while it signals, so session_ is used unchecked here; a click can come
    // after the session is gone, so sortByColumn checks it.
    connect(&session, &mvcore::TableSortSession::changed, this, [this] {
        const Shown now = shown(*session_, table_, column_, group_);
        setSort(now.active, now.descending);
    });
}

void ResultSortHeader::sortByColumn() {
    if (beforeSort_) beforeSort_();
    if (session_) session_->activate(column_, table_, group_);
}

}  // namespace mvfeatures
