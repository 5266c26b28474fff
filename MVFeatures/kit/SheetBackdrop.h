// The layer an in-window sheet sits on: it covers the content column,
// swallows every click and key that reaches it (a click on it never
// dismisses the sheet) and centres the sheet near the top.
#pragma once

#include <QPointer>
#include <QWidget>

#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace mvfeatures {

// The widget a screen's own sheets stand in, published by the screen's host
// to its subtree; a screen outside any host puts them in its window.
inline const mvdesign::MVEnvironmentValue<QPointer<QWidget>> mvSheetLayer{"mvSheetLayer",
                                                                          QPointer<QWidget>()};

class SheetBackdrop final : public QWidget {
    Q_OBJECT

public:
    // Holds `sheet`.
    explicit SheetBackdrop(QWidget* sheet, QWidget* parent = nullptr);

    QWidget* sheet() const { return sheet_; }
    // How far below the top the sheet stands when the backdrop is tall
    // enough; 64 unless set.
    void setTopMargin(int margin);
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
    int topMargin_ = 64;
};

}  // namespace mvfeatures
