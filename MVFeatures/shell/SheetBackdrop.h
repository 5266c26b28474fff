// The layer an in-window sheet sits on: it covers the content column,
// swallows every click and key that reaches it (a click on it never
// dismisses the sheet) and centres the sheet near the top.
#pragma once

#include <QWidget>

namespace mvfeatures {

class SheetBackdrop final : public QWidget {
    Q_OBJECT

public:
    // Holds `sheet`.
    explicit SheetBackdrop(QWidget* sheet, QWidget* parent = nullptr);

    QWidget* sheet() const { return sheet_; }
    // Clicks that reached the backdrop itself; each did nothing.
    int swallowedClicks() const { return swallowed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void place();

    QWidget* sheet_;
    int swallowed_ = 0;
};

}  // namespace mvfeatures
