/*
 * Shows disk usage as a heading with three figures, a segmented bar, a legend and a note. The
 * constructor builds the widgets with mostly empty texts and then calls render(), which fills them
 * from the model and can be called again for each new model. Legend entries are rebuilt only when
 * the legend differs from the one last shown; everything else is set each time. The bar computes
 * its segment rectangles in one place, used both for painting and for finding the segment under
 * the pointer.
 */
#include "MVFeatures/overview/OverviewDiskSection.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVStageList.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/D2Hatch.h"
#include "MVFeatures/kit/GridLayouts.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/overview/OverviewAccessibility.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

// Both the bar and the legend choose their colours here, so a segment and its legend entry with
// equal swatches match. Any swatch that is neither a chart slot nor free space falls through to
// `text3`.
MVColorToken swatchToken(const mvcore::DiskSwatch& swatch) {
    if (const auto* chart = std::get_if<mvcore::DiskSwatch::Chart>(&swatch.value)) {
        return d2ChartToken(chart->color);
    }
    if (std::holds_alternative<mvcore::DiskSwatch::Available>(swatch.value)) return MVColorToken::track;
    return MVColorToken::text3;
}

// --- usage bar ---

OverviewUsageBar::OverviewUsageBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    installOverviewAccessibility();
}

// Keeps its own copy of the segments, as painting and tooltips read them long after this call
// returns.
void OverviewUsageBar::render(const std::vector<mvcore::DiskSegment>& segments, const QString& accessibility) {
    segments_ = segments;
    accessibility_ = accessibility;
    update();
}

// Lays the segments from left to right, keeping one rectangle per segment so that indices match
// the input. At width 200, fractions 0.5, 0 and 0.25 give x 0 width 100, x 101 width 0 and x 102
// width 50. As the gaps come on top of the shares, fractions 0.5 and 0.5 end at 201, and the clip
// in paintEvent() cuts off the last pixel.
std::vector<QRectF> OverviewUsageBar::segmentRects(const std::vector<mvcore::DiskSegment>& segments, qreal width,
                                                    qreal height) {
    std::vector<QRectF> rects;
    rects.reserve(segments.size());
    qreal x = 0;
    for (const mvcore::DiskSegment& segment : segments) {
        // A segment of no width still takes its gap.
        const qreal w = std::max(0.0, width * segment.fraction);
        rects.emplace_back(x, 0, w, height);
        x += w + 1;
    }
    return rects;
}

// Uses the widget's current size, as painting does, so a tip belongs to the segment seen under the
// pointer. Empty segments are passed over, and a point in a gap also gives -1.
int OverviewUsageBar::segmentAt(QPointF point) const {
    const std::vector<QRectF> rects = segmentRects(segments_, width(), height());
    for (std::size_t index = 0; index < rects.size(); ++index) {
        if (rects[index].width() > 0 && rects[index].contains(point)) return int(index);
    }
    return -1;
}

void OverviewUsageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(MVShape::roundedRectangle(5).path(bounds));
    // Clipping to the rounded shape is set up first; the fills then run without antialiasing, so
    // segments starting or ending at a fraction of a pixel keep hard edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The track goes under everything, so it shows through the gaps and wherever no segment
    // reaches.
    painter.fillRect(bounds, MVAdaptiveStyle{MVColorToken::track}.resolve(this));
    const std::vector<QRectF> rects = segmentRects(segments_, bounds.width(), bounds.height());
    for (std::size_t index = 0; index < rects.size(); ++index) {
        if (rects[index].width() <= 0) continue;
        painter.fillRect(rects[index], color(swatchToken(segments_[index].swatch)).resolve(this));
    }
}

bool OverviewUsageBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = segmentAt(help->pos());
        if (index >= 0) {
            QToolTip::showText(help->globalPos(), segments_[std::size_t(index)].tip, this);
        } else {
            // Leaving a segment for a gap or the free track takes down a tip that is still
            // showing.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

// --- section ---

OverviewDiskSection::OverviewDiskSection(const mvcore::OverviewDiskModel& model, QWidget* parent) : QWidget(parent) {
    mvAccessibilityContainer(this, localized("Disk usage"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    // Header: the disk on the left, its figures on the right, on one bottom
    // line.
    auto* header = new QHBoxLayout;
    header->setSpacing(24);
    auto* disk = new QHBoxLayout;
    disk->setSpacing(12);
    disk->addWidget(new MVIconView(MVIcon::hard_drive, 34, MVColorToken::text2, false, this), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // Title and subtitle start empty; render() at the end of the constructor sets them.
    title_ = detail::styledText(QString(), MVTextStyle::title2, MVColorToken::text, false, this);
    subtitle_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, false, this);
    names->addWidget(title_);
    names->addWidget(subtitle_);
    disk->addLayout(names, 1);
    header->addLayout(disk, 1);
    header->setAlignment(disk, Qt::AlignBottom);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(28);
    // The order is fixed: render() addresses the figures as 0 used, 1 available and 2 capacity.
    // The middle label is empty here because its wording comes from the model.
    for (const QString& label : {localized("Used"), QString(), localized("Capacity")}) {
        figures->addWidget(stat(label, this), 0, Qt::AlignVCenter);
    }
    header->addLayout(figures);
    header->setAlignment(figures, Qt::AlignBottom);
    stack->addLayout(header);

    bar_ = new OverviewUsageBar(this);
    stack->addWidget(bar_);

    legend_ = new QWidget(this);
    legendGrid_ = new AutoFillGrid(190, 16, 6, legend_);
    legendGrid_->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(legend_);

    note_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, this);
    stack->addWidget(note_);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Wrapping texts and the legend grid make the height depend on the width, so the policy must
    // announce it for a parent layout to ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Must come last, since render() touches every widget created above.
    render(model);
}

// Builds a small label over its value and appends both to labels_ and values_, so the order of
// calls decides each figure's index.
QWidget* OverviewDiskSection::stat(const QString& label, QWidget* parent) {
    auto* figure = new QWidget(parent);
    auto* column = new QVBoxLayout(figure);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = detail::styledText(label, MVTextStyle::footnote, MVColorToken::text2, false, figure);
    auto* value = new MVText(QString(), figure);
    value->mvText(MVTextStyle::title2, true).setColor(MVColorToken::text);
    column->addWidget(caption);
    column->addWidget(value);
    // Label and value are combined into one accessibility element, so that the number is heard
    // with its meaning.
    mvAccessibilityCombined(figure);
    labels_.push_back(caption);
    values_.push_back(value);
    return figure;
}

std::vector<MVLegendItem*> OverviewDiskSection::legendItems() const {
    std::vector<MVLegendItem*> items;
    for (int index = 0; index < legendGrid_->count(); ++index) {
        if (auto* item = qobject_cast<MVLegendItem*>(legendGrid_->itemAt(index)->widget())) items.push_back(item);
    }
    return items;
}

void OverviewDiskSection::render(const mvcore::OverviewDiskModel& model) {
    // Compared before shown_ is overwritten below; afterwards the two legends would be equal and
    // the entries would never be rebuilt. The first render always takes the rebuilding path.
    const bool legendChanged = !rendered_ || model.legend != shown_.legend;
    shown_ = model;
    rendered_ = true;
    title_->setText(model.title);
    subtitle_->setText(model.subtitle);
    labels_[1]->setText(model.availableLabel);
    values_[0]->setText(model.used);
    values_[1]->setText(model.available);
    values_[2]->setText(model.capacity);
    bar_->render(model.bar, model.barAccessibility);

    if (legendChanged) {
        // Entries follow their position, so two entries of one name are
        // both shown.
        while (QLayoutItem* item = legendGrid_->takeAt(0)) {
            // takeAt() hands over only the layout item, so the widget it holds has to be disposed
            // of separately, and before the item is deleted.
            detail::discardWidget(item->widget());
            delete item;
        }
        for (const mvcore::DiskLegendEntry& entry : model.legend) {
            auto* item = new MVLegendItem(swatchToken(entry.swatch), entry.name, entry.size, MVColorToken::text, legend_);
            // The name and its size in the body font. A name wider than what
            // its column leaves beside the size ("macOS & system data" in a
            // narrow window) wraps onto a second line rather than being cut.
            item->setFont(MVFont::body());
            item->nameView()->setFont(MVFont::body());
            item->nameView()->mvCSSLineSpacing(13, QFont::Normal, false, 1.35);
            wrapping(*item->nameView());
            legendGrid_->addWidget(item);
        }
    }
    // Visibility is set on every render, outside the rebuild, because it depends on the model as a
    // whole and not on the legend entries alone.
    legend_->setVisible(model.showsLegend());
    note_->setText(model.note);
    note_->setVisible(!model.note.isEmpty());
    // New texts or a shown or hidden legend or note can change the height needed, so the parent
    // layout is told to ask again.
    updateGeometry();
}

int OverviewDiskSection::heightForWidth(int width) const { return layout()->heightForWidth(width); }

}  // namespace mvfeatures
