// The wrapping layout of the settings window's goal checkboxes: children
// from the leading edge at their ideal sizes, a new row whenever the next
// child would not fit, each child centred vertically in its row. It keeps
// apart from the kit's `D2Flow` and the gallery's flow on purpose: a row
// breaks only when the width is strictly less than the row with one gap and
// the child, children are centred in their row rather than top-aligned, and
// the reported width is the proposed one whatever the rows need.
#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtWidgets/QLayout>

#include <optional>
#include <vector>

#include "MVDesignSystem/controls/MVItemLayout.h"

namespace mvfeatures {

class SettingsFlowLayout final : public mvdesign::MVItemLayout {
    Q_OBJECT

public:
    // One row: the children's positions in child order, their widths with
    // one gap between neighbours, and the tallest child's height.
    struct Row {
        std::vector<int> indices;
        qreal width = 0;
        qreal height = 0;
        bool operator==(const Row&) const = default;
    };

    explicit SettingsFlowLayout(qreal spacing, QWidget* parent = nullptr);

    qreal flowSpacing() const { return spacing_; }

    // Children of these ideal sizes broken into rows for `width` (infinity
    // for no limit). The first child of a row never breaks it, so a child
    // wider than the width stands alone in a row wider than the width.
    static std::vector<Row> arrange(qreal width, const std::vector<QSizeF>& sizes, qreal spacing);
    // The size wanted for a proposed width, or for none: the proposed width
    // itself when there is one, else the widest row.
    static QSizeF sizeThatFits(std::optional<qreal> proposedWidth, const std::vector<QSizeF>& sizes,
                               qreal spacing);
    // Each child's frame inside `bounds`, in child order.
    static std::vector<QRectF> place(const QRectF& bounds, const std::vector<QSizeF>& sizes, qreal spacing);

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> idealSizes() const;

    qreal spacing_;
};

}  // namespace mvfeatures
