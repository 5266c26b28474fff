// The scan's locations in three columns: "SCANNED", "SKIPPED" and "EXCLUDED
// BY YOU", under the heading "Scan scope". A row shows the location's icon
// (its own, else the column's), its path and the reason, and is read as one
// element: path, comma, reason. An empty column shows the empty text when
// there is one.
#pragma once

#include <QWidget>

#include <optional>
#include <vector>

#include "MVCore/view_models/LiveScanViewModel.h"

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class SummaryScope final : public QWidget {
    Q_OBJECT

public:
    struct Lists {
        std::vector<mvcore::ScanLocation> scanned{};
        std::vector<mvcore::ScanLocation> skipped{};
        std::vector<mvcore::ScanLocation> excluded{};
        std::optional<QString> emptyText{};
        bool operator==(const Lists&) const = default;
    };

    explicit SummaryScope(const Lists& lists, QWidget* parent = nullptr);

    // Rebuilds the columns whose rows changed.
    void render(const Lists& lists);

    // The three columns, in order.
    QWidget* column(int index) const { return columns_[index].box; }
    // A column's rows, each one element; and its empty text, null when not
    // shown.
    const std::vector<QWidget*>& rows(int index) const { return columns_[index].rows; }
    mvdesign::MVText* emptyView(int index) const { return columns_[index].empty; }

private:
    struct Column {
        QWidget* box = nullptr;
        std::vector<QWidget*> rows{};
        mvdesign::MVText* empty = nullptr;
    };

    void fill(int index, const std::vector<mvcore::ScanLocation>& locations, const std::optional<QString>& emptyText);

    Column columns_[3];
    std::optional<Lists> shown_;
};

}  // namespace mvfeatures
