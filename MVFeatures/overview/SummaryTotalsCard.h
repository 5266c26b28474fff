// Two totals side by side in a rounded outline, split by a hairline: what
// the scan found (left, in the text colour) and what is estimated to be
// reclaimable (right, in the accent text colour). Each cell is one
// accessibility element: its caption, value and note.
#pragma once

#include <QWidget>

namespace mvdesign {
class MVText;
}

namespace mvfeatures {

class SummaryTotalsCard final : public QWidget {
    Q_OBJECT

public:
    struct Cell {
        QString caption{};
        QString value{};
        QString note{};
        bool operator==(const Cell&) const = default;
    };

    SummaryTotalsCard(const Cell& left, const Cell& right, QWidget* parent = nullptr);

    // Sets the texts in place.
    void render(const Cell& left, const Cell& right);

    // The caption, value and note views of the left (0) or right (1) cell.
    QWidget* cell(int index) const { return cells_[index]; }
    mvdesign::MVText* caption(int index) const { return texts_[index][0]; }
    mvdesign::MVText* value(int index) const { return texts_[index][1]; }
    mvdesign::MVText* note(int index) const { return texts_[index][2]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* cells_[2];
    mvdesign::MVText* texts_[2][3];
};

}  // namespace mvfeatures
