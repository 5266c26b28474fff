// The three tables of the gallery's specimen pages: every colour token with
// a swatch in each theme and its compiled-in values, every text style with
// its measures and a sample, and a list of named measures (the spacing,
// radius and size scales). They draw the design system's constants and
// hold no state.
#pragma once

#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVTheme.h"
#include "MVDesignSystem/tokens/MVTypography.h"

class QHBoxLayout;

namespace mvdesign {

// One token's colour in one theme, 28 × 20: the theme's surface, the
// token's palette colour over it (clear when the palette failed, so a
// translucent token shows composited over that theme's surface), and a
// hairline border. The theme is forced on the swatch itself.
class MVTokenSwatch : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize swatchSize{28, 20};
    static constexpr qreal cornerRadius = 4;

    MVTokenSwatch(MVColorToken token, MVTheme theme, QWidget* parent = nullptr);

    MVColorToken token() const { return token_; }
    MVTheme swatchTheme() const { return theme_; }

    QSize sizeHint() const override { return swatchSize; }
    QSize minimumSizeHint() const override { return swatchSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MVColorToken token_;
    MVTheme theme_;
};

// Every colour token, grouped under the group titles.
class MVTokenTable : public QWidget {
    Q_OBJECT

public:
    static constexpr int nameWidth = 170;
    static constexpr int specWidth = 190;

    explicit MVTokenTable(QWidget* parent = nullptr);

    // A token's row: one element read as its parts.
    QWidget* row(MVColorToken token) const;
    // The title above a group's rows.
    QWidget* groupTitle(MVColorTokenGroup group) const;

private:
    std::vector<QWidget*> rows_;
    std::vector<QWidget*> groupTitles_;
};

// Every text style with its size, line height and weight, and a sample.
class MVTypeTable : public QWidget {
    Q_OBJECT

public:
    static constexpr int nameWidth = 110;
    static constexpr int measuresWidth = 110;

    explicit MVTypeTable(QWidget* parent = nullptr);

    // "22/30 · 600": size, line height rounded, and weight.
    static QString measures(MVTextStyle style);
};

// Named measures, one row each: a bar of the measure where it has a
// length, the name with its value, and its use.
class MVMetricTable : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QString name;
        QString value;
        QString use;
        // When present a bar of this length leads the row.
        std::optional<qreal> size;
        bool operator==(const Row&) const = default;
    };

    static constexpr int barColumnWidth = 40;
    static constexpr int barHeight = 10;
    static constexpr int nameWidth = 200;

    explicit MVMetricTable(std::vector<Row> rows, QWidget* parent = nullptr);

    const std::vector<Row>& rows() const { return rows_; }

    // The three scales as rows, built afresh from the design system's lists.
    static std::vector<Row> spacingRows();
    static std::vector<Row> radiusRows();
    static std::vector<Row> sizeRows();

private:
    std::vector<Row> rows_;
};

namespace gallery {
// A bar of the accent colour, `length` × 10, at the left of a 40-wide
// column; part of a metric row.
class MetricBar : public QWidget {
    Q_OBJECT

public:
    explicit MetricBar(qreal length, QWidget* parent = nullptr);

    qreal length() const { return length_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal length_;
};
}  // namespace gallery

}  // namespace mvdesign
