// The bordered list of a sheet: as tall as its rows while they fit under
// `maxHeight`, exactly `maxHeight` (inside its 1-point padding) once they
// do not, and only then a scrolling region with a scroll bar. The rows'
// height comes from their own height for the list's width, so nothing is
// built twice to measure it.
#pragma once

#include <functional>
#include <optional>

#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVPalette.h"

class QScrollArea;

namespace mvfeatures {

class SheetCappedList : public QWidget {
    Q_OBJECT

public:
    // Rows further than this past the cap scroll; closer, they do not.
    static constexpr qreal tolerance = 0.5;

    // `row` builds the row of each index from 0 to count - 1; a negative
    // count is taken as 0.
    SheetCappedList(int count, qreal maxHeight, qreal radius, const std::optional<mvdesign::MVPaletteColor>& background,
                    const std::function<QWidget*(int)>& row, QWidget* parent = nullptr);

    // Whether the rows pass the cap by more than the tolerance: the scroll
    // bar shows and the wheel scrolls exactly while they do.
    bool overflows() const { return overflows_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The rows' natural height at an inner width.
    int rowsHeight(int width) const;
    // How many hairlines stand between the rows.
    int separatorCount() const { return separators_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followRows();

    qreal maxHeight_;
    qreal radius_;
    std::optional<mvdesign::MVPaletteColor> background_;
    QScrollArea* scroll_;
    QWidget* rows_;
    int separators_ = 0;
    bool overflows_ = false;
};

}  // namespace mvfeatures
