// The four columns every row of the overview's sections table is laid out
// on: the name taking what is left, the found and selected values 150 wide
// and trailing, and a trailing cell 28 wide. Without value columns the two
// value cells are left out and the name takes their width.
#pragma once

#include <QWidget>

namespace mvfeatures {

class OverviewGridRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int valueWidth = 150;
    static constexpr int trailingWidth = 28;

    // Takes the four cells; `found` and `selected` are dropped without
    // value columns.
    OverviewGridRow(qreal minHeight, qreal vertical, bool valueColumns, QWidget* name, QWidget* found,
                    QWidget* selected, QWidget* trailing, QWidget* parent = nullptr);

    bool valueColumns() const { return valueColumns_; }
    QWidget* nameCell() const { return name_; }
    // Null without value columns.
    QWidget* foundCell() const { return found_; }
    QWidget* selectedCell() const { return selected_; }
    QWidget* trailingCell() const { return trailing_; }

private:
    bool valueColumns_;
    QWidget* name_;
    QWidget* found_ = nullptr;
    QWidget* selected_ = nullptr;
    QWidget* trailing_;
};

}  // namespace mvfeatures
