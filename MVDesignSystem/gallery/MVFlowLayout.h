// The gallery's wrapping layout: items left to right at their ideal sizes,
// a new row whenever the next item would pass the available width, rows
// top-aligned and as tall as their tallest item. The same gap separates
// neighbours in a row and the rows. Unlike the screens' flows it claims
// only the width it uses: its width is the widest right edge, not the width
// it is offered. The navigation map's main path and the component sheet's
// runs of small items use it, through `FlowRow`.
#pragma once

#include <optional>
#include <vector>

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/controls/MVItemLayout.h"

namespace mvdesign {

class MVFlowLayout : public MVItemLayout {
    Q_OBJECT

public:
    // One arrangement: each item's top-left corner, relative to the
    // container, in item order, and the container's size.
    struct Arrangement {
        std::vector<QPointF> origins;
        QSizeF size;
        bool operator==(const Arrangement&) const = default;
    };

    explicit MVFlowLayout(qreal spacing, QWidget* parent = nullptr);

    qreal flowSpacing() const { return spacing_; }

    // Items of these sizes in an available width (no width: one row). The
    // first item of a row never wraps, so an item wider than the width
    // stands alone and passes it; an item ending exactly at the width stays.
    static Arrangement arrange(const std::vector<QSizeF>& sizes, std::optional<qreal> width, qreal spacing);

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Every pass measures afresh: the runs are short, and nothing cached
    // can then go stale.
    std::vector<QSizeF> idealSizes() const;

    qreal spacing_;
};

// Widgets flowed with the gallery's standard gap of 8.
class FlowRow : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal spacing = 8;

    explicit FlowRow(QWidget* parent = nullptr);

    // Adds a widget at the end of the run; the row takes it over.
    void add(QWidget* item);
    MVFlowLayout* flow() const { return flow_; }

private:
    MVFlowLayout* flow_;
};

}  // namespace mvdesign
