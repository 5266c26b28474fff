#include "MVFeatures/preset/GroupedList.h"

#include <QtCore/QVariant>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/TableRows.h"

namespace mvfeatures::preset {

std::optional<QString> shownCursor(const std::optional<QString>& cursor,
                                   const std::optional<QString>& current) {
    return cursor ? cursor : current;
}

void layTracks(QWidget* grid, const std::vector<GridTrack>& tracks, qreal gap,
               const std::vector<TrackCell>& cells) {
    auto* layout = new GridTrackLayout(tracks, gap, grid);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const TrackCell& cell : cells) layout->addWidget(cell.widget, cell.span, cell.shift);
    grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QWidget* trackGrid(const std::vector<GridTrack>& tracks, qreal gap, const std::vector<TrackCell>& cells) {
    auto* grid = new QWidget;
    layTracks(grid, tracks, gap, cells);
    return grid;
}

QWidget* rowGrid(D2Row& row) {
    // The row keeps its cells to the leading edge with a stretch after them;
    // its one grid cell takes that room instead.
    auto* cells = qobject_cast<QBoxLayout*>(row.layout());
    if (cells == nullptr || cells->count() < 2) return nullptr;
    cells->setStretch(0, 1);
    cells->setStretch(cells->count() - 1, 0);
    return cells->itemAt(0)->widget();
}

// ---- GroupChevron

GroupChevron::GroupChevron(bool open, qreal size, QWidget* parent)
    : QWidget(parent), open_(open), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GroupChevron::sizeHint() const {
    return {qCeil(size_), qCeil(size_)};
}

void GroupChevron::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, size_, size_);
    if (open_) {
        painter.translate(frame.center());
        painter.rotate(90);
        painter.translate(-frame.center());
    }
    mvdesign::MVIconView::paint(painter, mvdesign::MVIcon::chevron_right, frame,
                                mvdesign::MVColor::text2().resolve(this), false);
}

// ---- Accessibility

std::vector<AccessibleAction> groupRowActions(bool isOpen, std::optional<bool> allSelected,
                                              std::function<void()> onFlip, std::function<void()> onCheck) {
    std::vector<AccessibleAction> actions{
        {isOpen ? QStringLiteral("Collapse") : QStringLiteral("Expand"), std::move(onFlip)}};
    if (allSelected) {
        actions.push_back({*allSelected ? QStringLiteral("Deselect All") : QStringLiteral("Select All"),
                           std::move(onCheck)});
    }
    return actions;
}

std::vector<AccessibleAction> itemRowActions(std::optional<bool> selected, std::function<void()> onInspect,
                                             std::function<void()> onToggle) {
    std::vector<AccessibleAction> actions{{QStringLiteral("Show details"), std::move(onInspect)}};
    if (selected) {
        actions.push_back(
            {*selected ? QStringLiteral("Deselect") : QStringLiteral("Select"), std::move(onToggle)});
    }
    return actions;
}

// ---- GroupedList

GroupedList::GroupedList(const QString& label, Keys keys, KeyboardListScroll::Clock now, QWidget* parent)
    : QWidget(parent), content_(new QWidget) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* rows = new QVBoxLayout(content_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addStretch(1);
    scroll_ = new KeyboardListScroll(
        {}, std::nullopt, std::move(keys.onMove), std::move(keys.onToggle), std::move(keys.onOpen),
        std::move(keys.onSelectAll), content_,
        now ? std::move(now) : KeyboardListScroll::Clock(KeyboardListScroll::systemNow), this);
    // The rows lie on the screen's surface.
    scroll_->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    stack->addWidget(scroll_, 1);
    mvAccessibilityContainer(this, label);
}

void GroupedList::setHeader(QWidget* cells) {
    if (header_ != nullptr) {
        header_->hide();
        header_->deleteLater();
    }
    header_ = new D2TableHeader(leading, trailing, 0, {cells}, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header_);
}

void GroupedList::setRows(const std::vector<QWidget*>& rows, std::vector<mvcore::ListNavRow> navRows,
                          std::optional<QString> cursor) {
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    for (QWidget* old : rows_) {
        column->removeWidget(old);
        old->hide();
        // Out of the content at once, so the keyboard's lookup of a row by
        // its key finds only the new rows.
        old->setParent(nullptr);
        old->deleteLater();
    }
    rows_ = rows;
    for (std::size_t index = 0; index < rows_.size(); ++index) column->insertWidget(int(index), rows_[index]);
    scroll_->setRows(std::move(navRows));
    scroll_->setCursorID(std::move(cursor));
}

QWidget* GroupedList::row(const QString& key) const {
    for (QWidget* each : rows_) {
        const QVariant named = each->property(navIDProperty);
        if (named.isValid() && named.toString() == key) return each;
    }
    return nullptr;
}

}  // namespace mvfeatures::preset
