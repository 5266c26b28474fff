/*
 * Turns a treemap level into tile widgets, a button for the grouped items and a painted legend.
 * The canvas keeps copies of the last view model and result, computes a layout for its current
 * size on each render or resize, and hands it to the map. The map stores that layout first,
 * because its helpers read the stored one, then matches tiles by key so that those which remain
 * keep their widgets. Hover is handled inside the map; selecting, opening and showing the group go
 * out through the callbacks.
 */
#include "MVFeatures/overview/LiveTreemapMap.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Hatch.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/TreemapCell.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

// Scales the layout's coordinates to the chart: an x of 0.25 and a width of 0.5 on a chart 400
// wide give 100 and 200. Negative sizes become 0, while the position is left as it is.
TreemapTileGeometry TreemapTileGeometry::of(const mvcore::TreemapRectModel& rect, double width,
                                            double chartHeight) {
    return {rect.x * width, rect.y * chartHeight, std::max(rect.width * width, 0.0),
            std::max(rect.height * chartHeight, 0.0)};
}

namespace treemap_map {

bool isGroupTile(const QString& key) {
    return key == mvcore::ReadableTreemapLayout::groupKey();
}

// Keeps the layout's order, so the legend names the first tiles of the layout. The group tile is
// skipped without using up one of the places.
std::vector<mvcore::TreemapRectModel> legendRects(const std::vector<mvcore::TreemapRectModel>& rects) {
    std::vector<mvcore::TreemapRectModel> legend;
    for (const mvcore::TreemapRectModel& rect : rects) {
        if (int(legend.size()) == legendLimit) break;
        if (!isGroupTile(rect.key)) legend.push_back(rect);
    }
    return legend;
}

// Without a hover nothing is dimmed. With one, the hovered tile and the selected tile stay at full
// strength.
bool isDimmed(const std::optional<QString>& hover, const mvcore::TreemapRectModel& rect) {
    return hover.has_value() && *hover != rect.key && !rect.isSelected;
}

}  // namespace treemap_map

namespace {

constexpr qreal swatchCorner = 3;

// The legend: a swatch and a name per entry, read as one element.
class TreemapLegend final : public QWidget {
public:
    explicit TreemapLegend(QWidget* parent) : QWidget(parent) {
        // Mouse events pass through to whatever lies beneath; the legend offers nothing to click.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        mvAccessibilityCombined(this, localized("Legend"));
    }

    void setEntries(std::vector<mvcore::TreemapRectModel> entries) {
        entries_ = std::move(entries);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = mvdesign::font(MVTextStyle::caption);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        qreal x = 0;
        const qreal middle = height() / 2.0;
        for (const mvcore::TreemapRectModel& entry : entries_) {
            // Entries that would start beyond the right edge are not painted; one that starts
            // before it may be cut off.
            if (x >= width()) break;
            QPainterPath swatch;
            swatch.addRoundedRect(QRectF(x, middle - 5, 10, 10), swatchCorner, swatchCorner);
            painter.fillPath(swatch, color(d2ChartToken(entry.color)).resolve(this));
            // Each entry takes a swatch of 10, a gap of 6, its name and a gap of 12: with a name
            // 40 wide the next swatch starts 68 further right.
            x += 10 + 6;
            const qreal nameWidth = metrics.horizontalAdvance(entry.name);
            painter.setPen(MVColor::text().resolve(this));
            painter.drawText(QRectF(x, 0, nameWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                             entry.name);
            x += nameWidth + 12;
        }
    }

private:
    std::vector<mvcore::TreemapRectModel> entries_;
};

// The c8 square of the group button's label.
class GroupSwatch final : public QWidget {
public:
    explicit GroupSwatch(QWidget* parent) : QWidget(parent) {
        setFixedSize(12, 12);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), swatchCorner, swatchCorner);
        painter.fillPath(path, color(MVColorToken::c8).resolve(this));
    }
};

}  // namespace

LiveTreemapMap::LiveTreemapMap(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), focused_(new TreemapFocusBinding(this)) {
    // The tiles are children of this widget, which place() puts at the map's origin, so tile
    // geometry can be used without an offset.
    chart_ = new QWidget(this);

    groupButton_ = new MVButton(
        QString(), MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt}, this);
    groupButton_->setObjectName(QStringLiteral("live.treemap.other"));
    groupButton_->setToolTip(localized("Show grouped items, including items too small to label on the map"));
    auto* label = new QHBoxLayout(groupButton_);
    label->setContentsMargins(int(groupButton_->buttonStyle().padding()), 0,
                              int(groupButton_->buttonStyle().padding()), 0);
    label->setSpacing(8);
    label->addWidget(new GroupSwatch(groupButton_), 0, Qt::AlignVCenter);
    groupTitle_ =
        detail::styledText(QString(), MVTextStyle::bodyStrong, MVColorToken::text, false, groupButton_);
    groupAllocation_ =
        detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text, false, groupButton_);
    groupAllocation_->setNumeric(true);
    // The labels lie on top of the button and would otherwise receive the clicks meant for it.
    for (QWidget* part : {static_cast<QWidget*>(groupTitle_), static_cast<QWidget*>(groupAllocation_)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part, 0, Qt::AlignVCenter);
    }
    auto* chevron = new MVIconView(MVIcon::chevron_right, 14, MVColorToken::text2, false, groupButton_);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(chevron, 0, Qt::AlignVCenter);
    // Stays hidden until render() gets a layout that has a group.
    groupButton_->hide();
    connect(groupButton_, &QAbstractButton::clicked, this, [this] {
        // context_ is read at the time of the click, so the button passes on the group of the
        // latest rendering.
        if (callbacks_.onGroup) callbacks_.onGroup(context_);
    });

    legend_ = new TreemapLegend(this);
}

// Walks the stored layout rather than the hash, whose order is arbitrary. Callers depend on this
// order for stacking, for the Tab chain and for what counts as the first tile. A key without a
// widget is left out.
std::vector<TreemapCell*> LiveTreemapMap::cells() const {
    std::vector<TreemapCell*> cells;
    for (const mvcore::TreemapRectModel& rect : layout_.rects)
        if (TreemapCell* cell = cells_.value(rect.key)) cells.push_back(cell);
    return cells;
}

QStringList LiveTreemapMap::legendNames() const {
    QStringList names;
    for (const mvcore::TreemapRectModel& rect : legendRects_) names << rect.name;
    return names;
}

void LiveTreemapMap::render(const mvcore::ReadableTreemapLayout& layout, QSizeF size, double chartHeight,
                            mvcore::TreemapGroupContext context) {
    // These members are set before anything is drawn: renderCells(), renderLegend(), place() and
    // the callbacks read them instead of the arguments.
    layout_ = layout;
    size_ = size;
    chartHeight_ = chartHeight;
    context_ = std::move(context);
    // A hover of a tile that went away names nothing.
    if (hover_ && !std::any_of(layout_.rects.begin(), layout_.rects.end(),
                               [this](const mvcore::TreemapRectModel& rect) { return rect.key == *hover_; }))
        hover_.reset();
    renderCells();
    const bool hasGroup = layout_.group().has_value();
    groupButton_->setVisible(hasGroup);
    if (hasGroup) {
        groupTitle_->setText(context_.title);
        groupAllocation_->setText(context_.allocationText);
        // Its label is drawn by its parts; a screen reader hears it whole.
        groupButton_->setAccessibleName(context_.title + QStringLiteral(", ") + context_.allocationText);
    }
    renderLegend();
    place();
}

// Brings the tile widgets in line with layout_: a known key has its widget rendered again, a new
// key gets a new widget, and widgets whose keys are gone are discarded at the end.
void LiveTreemapMap::renderCells() {
    QHash<QString, TreemapCell*> kept;
    bool made = false;
    for (const mvcore::TreemapRectModel& source : layout_.rects) {
        mvcore::TreemapRectModel rect = source;
        rect.isDimmed = treemap_map::isDimmed(hover_, rect);
        const TreemapTileGeometry geometry = TreemapTileGeometry::of(rect, size_.width(), chartHeight_);
        const std::optional<mvcore::TreemapLabelPolicy> policy = geometry.labelPolicy();
        // take() removes the widget from cells_, so once the loop is done cells_ holds just the
        // tiles that are no longer in the layout.
        TreemapCell* cell = cells_.take(rect.key);
        if (cell != nullptr) {
            cell->render(rect, policy);
        } else {
            // The callbacks hold their own copy of the key, since rect ends with this pass of the
            // loop while the tile lives on.
            const QString key = rect.key;
            const bool group = treemap_map::isGroupTile(key);
            auto toGroup = [this] {
                if (callbacks_.onGroup) callbacks_.onGroup(context_);
            };
            cell = new TreemapCell(
                rect, policy, focused_, [this, key](bool inside) { hoverChanged(key, inside); },
                group ? std::function<void()>(toGroup) : std::function<void()>([this, key] {
                    if (callbacks_.onSelect) callbacks_.onSelect(key);
                }),
                group ? std::function<void()>(toGroup) : std::function<void()>([this, key] {
                    if (callbacks_.onOpen) callbacks_.onOpen(key);
                }),
                chart_);
            cell->show();
            made = true;
        }
        // Pixel edges from the unrounded edges, so neighbours meet.
        const int left = int(std::lround(geometry.x));
        const int top = int(std::lround(geometry.y));
        // The size is the difference of two rounded edges, not a rounded size. A tile from 10.4
        // with a width of 10.2 ends at 20.6, so it covers 10 to 21, and a neighbour starting at
        // 20.6 also begins at 21, without a gap or an overlap.
        cell->setGeometry(left, top, int(std::lround(geometry.x + geometry.width)) - left,
                          int(std::lround(geometry.y + geometry.height)) - top);
        kept.insert(rect.key, cell);
    }
    // The tile that holds the keyboard focus may go with its level (a folder
    // opened from it) or into the group: focus stays in the map, on the
    // first tile, rather than leave it with the hidden tile.
    const bool focusLeaves = std::any_of(cells_.cbegin(), cells_.cend(),
                                         [](const TreemapCell* gone) { return gone->hasFocus(); });
    // Must come after the focus test, which looks at the leftovers in cells_, and before cells(),
    // which has to find the new set.
    QHash<QString, TreemapCell*> gone = std::exchange(cells_, std::move(kept));
    // Layout order is stacking order.
    const std::vector<TreemapCell*> shown = cells();
    // Raising them one after the other leaves the last tile of the layout on top.
    for (TreemapCell* cell : shown) cell->raise();
    // Focus moves before the old tiles are discarded, so it goes straight from the old tile to the
    // new one. With no tile left, focus is not moved here.
    if (focusLeaves && !shown.empty()) shown.front()->setFocus(Qt::OtherFocusReason);
    for (TreemapCell* cell : std::as_const(gone)) detail::discardWidget(cell);
    // Emitted last, when cells_ is complete, so a receiver can call cells() and find the new
    // tiles. A rendering that only reuses or removes tiles does not emit it.
    if (made) emit tilesChanged();
}

void LiveTreemapMap::renderLegend() {
    legendRects_ = treemap_map::legendRects(layout_.rects);
    static_cast<TreemapLegend*>(legend_)->setEntries(legendRects_);
}

// Accepts enter and leave in either order. Moving from A to B may report B's enter before A's
// leave: the enter sets B, and the late leave of A is then ignored because the hover is no longer
// A.
void LiveTreemapMap::hoverChanged(const QString& key, bool inside) {
    if (inside) {
        if (hover_ == key) return;
        hover_ = key;
    } else {
        // A leave that arrives after the next tile's enter must not clear it.
        if (hover_ != key) return;
        hover_.reset();
    }
    for (const mvcore::TreemapRectModel& source : layout_.rects) {
        TreemapCell* cell = cells_.value(source.key);
        if (cell == nullptr) continue;
        const bool dimmed = treemap_map::isDimmed(hover_, source);
        // Skips tiles whose dimming is already right. When the hover moves from A to B and neither
        // is selected, just those two are rendered again.
        if (cell->c().isDimmed == dimmed) continue;
        mvcore::TreemapRectModel rect = cell->c();
        rect.isDimmed = dimmed;
        cell->render(rect, cell->labelPolicy());
    }
}

void LiveTreemapMap::resizeEvent(QResizeEvent*) {
    place();
}

// Stacks the chart, the group button if there is one, and the legend. With a chart 300 high the
// button stands at 308 and the legend at 344; without the button the legend moves up to 308.
void LiveTreemapMap::place() {
    const int width = int(std::lround(size_.width()));
    const int chart = int(std::lround(chartHeight_));
    chart_->setGeometry(0, 0, width, chart);
    int y = chart + treemap_map::spacing;
    // isVisibleTo() asks whether the button would show along with the map. isVisible() would be
    // false while the map itself is still hidden, and the legend would then be placed too high.
    if (groupButton_->isVisibleTo(this)) {
        const QSize wanted = groupButton_->layout()->sizeHint();
        // A long title is limited to the map's width, so the button does not reach past the chart.
        groupButton_->setGeometry(0, y, std::min(wanted.width(), width), treemap_map::groupButtonHeight);
        y += treemap_map::groupButtonHeight + treemap_map::spacing;
    }
    legend_->setGeometry(0, y, width, treemap_map::legendHeight);
}

// --- container ---

LiveTreemapCanvas::LiveTreemapCanvas(LiveTreemapMap::Callbacks callbacks, QWidget* parent)
    : ChromeBox(parent), map_(new LiveTreemapMap(std::move(callbacks), this)) {
    setObjectName(QStringLiteral("live.treemap.map"));
    setFill(MVColorToken::surface2);
    setShape(MVShape::roundedRectangle(8));
    mvAccessibilityContainer(this, localized("Folder map"));
    setMinimumHeight(minimumChartHeight);
    setMaximumHeight(maximumHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The width of 0 leaves the width to the surrounding layout; only the height is a wish.
QSize LiveTreemapCanvas::sizeHint() const {
    return {0, idealHeight};
}
QSize LiveTreemapCanvas::minimumSizeHint() const {
    return {0, minimumChartHeight};
}

std::optional<mvengine::TreeEntry> LiveTreemapCanvas::entry(const QString& key) const {
    // Before the first render there is no level, and so no entry for any key.
    if (!viewModel_) return std::nullopt;
    return viewModel_->entry(key);
}

mvcore::ReadableTreemapCanvasLayout LiveTreemapCanvas::layoutFor(
    const mvcore::LiveTreemapViewModel& viewModel, const mvengine::Treemap& result, QSizeF size) {
    const double w = size.width();
    const double h = size.height();
    // A height of 0, as before the first layout pass, would divide by zero, so the default aspect
    // is used then. A size of 600 by 300 gives 2.
    const double aspect = h > 0 ? w / h : mvcore::LiveTreemapViewModel::defaultAspect;
    // A remainder or unreadable items have no tile of their own, so the layout is told about them
    // separately.
    const bool hasUnplottedRemainder = result.remainder.has_value() || result.unreadableOmitted != 0;
    return mvcore::ReadableTreemapCanvasLayout(viewModel.build(aspect), w, h, hasUnplottedRemainder);
}

void LiveTreemapCanvas::render(const mvcore::LiveTreemapViewModel& viewModel, const mvengine::Treemap& result,
                               const std::optional<QString>& currentDirectoryId) {
    // Copies are kept so that a later resize can lay out the same level without asking the panel
    // again.
    viewModel_ = viewModel;
    result_ = result;
    directoryId_ = currentDirectoryId;
    layOut();
}

void LiveTreemapCanvas::resizeEvent(QResizeEvent* event) {
    ChromeBox::resizeEvent(event);
    layOut();
}

void LiveTreemapCanvas::layOut() {
    // The map follows the canvas's size even before there is a level to draw.
    map_->setGeometry(rect());
    if (!viewModel_) return;
    const QSizeF measured(width(), height());
    const mvcore::ReadableTreemapCanvasLayout canvas = layoutFor(*viewModel_, result_, measured);
    map_->render(canvas.layout, measured, canvas.chartHeight,
                 mvcore::TreemapGroupContext(result_, directoryId_, canvas.layout.groupedKeys));
}

}  // namespace mvfeatures
