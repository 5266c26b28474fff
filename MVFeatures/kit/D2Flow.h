// The wrapping layout of the second-generation screens: children left to
// right at their own sizes, a new line whenever the next child would cross
// the right edge, like words in a paragraph (legend chips, rows of
// buttons). Lines are top-aligned and as tall as their tallest child. It
// claims the whole width it is offered, which is what keeps it apart from
// a flow that shrinks to its widest line.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtWidgets/QLayout>

#include <optional>
#include <vector>

#include "MVDesignSystem/controls/MVItemLayout.h"

namespace mvfeatures {

class D2Flow : public mvdesign::MVItemLayout {
    Q_OBJECT

public:
    struct Arrangement {
        QSizeF size;                  // what the flow needs
        std::vector<QPointF> origins;  // each child's top-left corner
        bool operator==(const Arrangement&) const = default;
    };

    D2Flow(qreal spacing, qreal lineSpacing, QWidget* parent = nullptr);

    qreal flowSpacing() const { return spacing_; }
    qreal lineSpacing() const { return lineSpacing_; }

    // Children of these sizes in a width; without one (or with an infinite
    // one) everything stays on one line and the size is the line's width.
    // A child that would end past the width starts a new line unless it is
    // the first of its line.
    static Arrangement arrange(const std::vector<QSizeF>& sizes, std::optional<qreal> width, qreal spacing,
                               qreal lineSpacing);

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The children that take room: a hidden child takes neither room nor a
    // gap, as in a box layout.
    std::vector<QLayoutItem*> shownItems() const;
    std::vector<QSizeF> idealSizes() const;

    qreal spacing_;
    qreal lineSpacing_;
};

}  // namespace mvfeatures
