// The user's choice of sort column and direction for every result table (and
// group of one), kept for the life of the store that owns it. The column
// headers call `activate`; views read `sort` and re-sort when `changed`
// fires. Main thread only; nothing is stored on disk.
#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <optional>

#include "MVCore/foundation/ObservedProperty.h"
#include "MVCore/foundation/TableSort.h"

namespace mvcore {

class TableSortSession : public QObject {
    Q_OBJECT

public:
    // A table, and the group that separates several tables of one kind on
    // one screen (a duplicate group's id); every other caller passes none.
    struct Key {
        ResultTable table = ResultTable::apps;
        std::optional<QString> group{};

        bool operator==(const Key&) const = default;
        bool operator<(const Key& other) const;
    };

    explicit TableSortSession(QObject* parent = nullptr);

    std::optional<TableSort> sort(ResultTable table,
                                  const std::optional<QString>& group = std::nullopt) const;

    // The first activation of a column sorts by it in its own direction; every
    // further activation of the same column reverses it.
    void activate(ResultTableColumn column, ResultTable table,
                  const std::optional<QString>& group = std::nullopt);

signals:
    void changed();

private:
    ObservedProperty<std::map<Key, TableSort>> descriptors_;
};

}  // namespace mvcore
