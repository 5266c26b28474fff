// How the startup disk is used: its name and kind, the used, available and
// capacity figures, a bar split into coloured segments, the legend and a
// note. A plain view over the overview's disk model; it reads no store and
// keeps nothing but what it shows.
#pragma once

#include <QWidget>

#include <vector>

#include "MVCore/view_models/OverviewDiskModel.h"
#include "MVDesignSystem/tokens/MVColorToken.h"

namespace mvdesign {
class MVLegendItem;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class AutoFillGrid;

// The colour token a swatch draws in: a chart slot as its chart token,
// unclassified used space as `text3`, free space as `track`.
mvdesign::MVColorToken swatchToken(const mvcore::DiskSwatch& swatch);

// The usage bar: segment i is W × fraction wide (none below 0), one pixel
// after its neighbour, on the track colour that stands for the free space,
// clipped to a rounded rectangle. The gaps are not taken out of the
// segments, so each segment's width is its share of the whole bar. One
// image for assistive technology, read as the model's bar description;
// each segment's tip shows over it.
class OverviewUsageBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 18;

    explicit OverviewUsageBar(QWidget* parent = nullptr);

    void render(const std::vector<mvcore::DiskSegment>& segments, const QString& accessibility);
    const std::vector<mvcore::DiskSegment>& segments() const { return segments_; }
    QString accessibilityText() const { return accessibility_; }
    // Where segment i lies in a bar `width` wide.
    static std::vector<QRectF> segmentRects(const std::vector<mvcore::DiskSegment>& segments, qreal width,
                                            qreal height);
    // The segment under a point; -1 for the free track.
    int segmentAt(QPointF point) const;

    QSize sizeHint() const override { return {200, barHeight}; }
    QSize minimumSizeHint() const override { return {0, barHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::vector<mvcore::DiskSegment> segments_;
    QString accessibility_;
};

class OverviewDiskSection final : public QWidget {
    Q_OBJECT

public:
    explicit OverviewDiskSection(const mvcore::OverviewDiskModel& model, QWidget* parent = nullptr);

    void render(const mvcore::OverviewDiskModel& model);
    const mvcore::OverviewDiskModel& shown() const { return shown_; }

    mvdesign::MVText* titleView() const { return title_; }
    mvdesign::MVText* subtitleView() const { return subtitle_; }
    // The three figures' values: used, available, capacity; and their
    // labels in the same order.
    const std::vector<mvdesign::MVText*>& figureValues() const { return values_; }
    const std::vector<mvdesign::MVText*>& figureLabels() const { return labels_; }
    OverviewUsageBar* usageBar() const { return bar_; }
    // The legend's holder: hidden while the model shows no breakdown.
    QWidget* legend() const { return legend_; }
    std::vector<mvdesign::MVLegendItem*> legendItems() const;
    mvdesign::MVText* noteView() const { return note_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QWidget* stat(const QString& label, QWidget* parent);

    mvcore::OverviewDiskModel shown_;
    bool rendered_ = false;
    mvdesign::MVText* title_;
    mvdesign::MVText* subtitle_;
    std::vector<mvdesign::MVText*> labels_;
    std::vector<mvdesign::MVText*> values_;
    OverviewUsageBar* bar_;
    QWidget* legend_;
    AutoFillGrid* legendGrid_;
    mvdesign::MVText* note_;
};

}  // namespace mvfeatures
