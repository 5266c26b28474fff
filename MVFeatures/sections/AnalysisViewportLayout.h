// The layout between the analysis screen's scrolling page and the page's
// padded stack: the page is as wide as the visible area, so nothing on it
// scrolls sideways, and as tall as the larger of the visible height and the
// stack's most compact height at that width. In a window tall enough the
// page fills it exactly and its flexible blocks (the results list above all)
// stretch; in a smaller one the blocks keep their compact heights and the
// page scrolls.
//
// It lays out one child, the first item added; further items are neither
// measured nor placed. The scroll area (`detail::ScreenPage`) sizes the page
// from these answers; the rule lives here alone.
#pragma once

#include <QLayout>
#include <QSize>

namespace mvfeatures {

class AnalysisViewportLayout final : public QLayout {
    Q_OBJECT

public:
    explicit AnalysisViewportLayout(QSize viewport = {}, QWidget* parent = nullptr);
    ~AnalysisViewportLayout() override;

    QSize viewport() const { return viewport_; }
    // The screen hands over its size whenever it changes.
    void setViewport(QSize viewport);

    // The child's most compact height at `width`: the height it asks for
    // there when every block takes its minimum (a wrapping text the height
    // its lines need at that width).
    int compactHeight(int width) const;
    // The page's height at `width`: max(visible height, compact height).
    int pageHeight(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QSize viewport_;
    QList<QLayoutItem*> items_;
};

}  // namespace mvfeatures
