/*
 * Draws a table of result rows: a list view with painted columns, a sort header above it and
 * matching elements for assistive technology. Rows arrive whole through the table's setRows, go
 * into the list model and are painted by a delegate that shares its column arithmetic with the
 * click test. Input never edits a row: a click, Space or an accessibility action hands the row's
 * id to the toggle callback, and a later set of rows shows the outcome. The current row is tracked
 * by id, so it outlasts a new order. A table either scrolls itself or takes its full height inside
 * a scrolling page.
 */
#include "MVFeatures/sections/ResultTable.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "MVDesignSystem/controls/MVBorder.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVAccessibilityId.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/TableScrolling.h"

namespace mvfeatures {

using namespace mvdesign;
namespace tableMetrics = ResultTableMetrics;

// Columns ----------------------------------------------------------------

ResultColumn ResultColumn::check() {
    // Without a sort column the header leaves a plain gap of this width, and the delegate draws a
    // box here instead of cell text.
    return ResultColumn{.width = tableMetrics::checkWidth, .isCheck = true};
}
ResultColumn ResultColumn::name() {
    // No width is given here: a width of 0 is what the column arithmetic and the header both read
    // as "take what is left". Cutting in the middle keeps the start of the name and its extension.
    return ResultColumn{
        .sortColumn = mvcore::ResultTableColumn::name, .label = localized("Name"), .elide = Qt::ElideMiddle};
}
ResultColumn ResultColumn::kind() {
    return ResultColumn{.sortColumn = mvcore::ResultTableColumn::kind,
                        .label = localized("Kind"),
                        .width = tableMetrics::kindWidth};
}
ResultColumn ResultColumn::status() {
    return ResultColumn{.sortColumn = mvcore::ResultTableColumn::status,
                        .label = localized("Status"),
                        .width = tableMetrics::statusWidth};
}
ResultColumn ResultColumn::size() {
    return ResultColumn{.sortColumn = mvcore::ResultTableColumn::size,
                        .label = localized("Size"),
                        .width = tableMetrics::sizeWidth,
                        .trailing = true};
}
ResultColumn ResultColumn::lastUse() {
    // The leading gap stands before the column and is not part of its width. The size column
    // before it is aligned to its trailing edge, so without the gap the two texts would nearly
    // touch.
    return ResultColumn{.sortColumn = mvcore::ResultTableColumn::opened,
                        .label = localized("Last use"),
                        .width = tableMetrics::lastUseWidth,
                        .leading = tableMetrics::lastUseLeading};
}
ResultColumn ResultColumn::location() {
    // Cut on the left, so the end of a long path, its innermost folders, stays readable.
    return ResultColumn{.sortColumn = mvcore::ResultTableColumn::location,
                        .label = localized("Location"),
                        .width = tableMetrics::locationWidth,
                        .elide = Qt::ElideLeft};
}

// Lays the columns side by side inside the row's padding. With 500 pixels inside and 300 taken by
// widths and leading gaps, a column of width 0 gets the other 200. At most one column may have
// width 0, because each would be given the whole rest. When the fixed columns need more than there
// is, that column gets 0 and the ones after it run on to the right.
std::vector<QRect> resultColumnRects(const QRect& bounds, const std::vector<ResultColumn>& columns) {
    const QRect inner = bounds.adjusted(tableMetrics::rowPadding, 0, -tableMetrics::rowPadding, 0);
    int fixed = 0;
    for (const ResultColumn& column : columns) fixed += column.leading + column.width;
    const int rest = std::max(0, inner.width() - fixed);
    std::vector<QRect> rects;
    rects.reserve(columns.size());
    int x = inner.left();
    for (const ResultColumn& column : columns) {
        x += column.leading;
        const int width = column.width > 0 ? column.width : rest;
        rects.emplace_back(x, inner.top(), width, inner.height());
        x += width;
    }
    return rects;
}

// Paints one box with its fill, border and, when on, its tick. The colours are resolved against
// the widget passed in, not the paint device, so the same call works on screen and into the
// delegate's kept images.
void paintResultCheckbox(QPainter& painter, const QRectF& box, bool on, bool disabled,
                         const QWidget* drawing) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (disabled) painter.setOpacity(MVCheckbox::disabledOpacity);
    const MVShape shape = MVShape::roundedRectangle(4);
    painter.fillPath(shape.path(box), (on ? MVColor::accent() : MVColor::ctl()).resolve(drawing));
    MVBorder{shape, on ? MVColorToken::accent : MVColorToken::checkBorder, 1}.paint(painter, box, drawing);
    if (on) {
        const QPointF centre = box.center();
        QPainterPath mark;
        // The tick is drawn relative to the box's centre: around a centre of (8, 8) it runs from
        // (4.5, 8.25) down to (7, 10.75) and up to (11.5, 5.5). Its size is fixed and does not
        // follow the box.
        mark.moveTo(centre + QPointF(-3.5, 0.25));
        mark.lineTo(centre + QPointF(-1, 2.75));
        mark.lineTo(centre + QPointF(3.5, -2.5));
        painter.setPen(
            QPen(MVColor::knob().resolve(drawing), 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mark);
    }
    painter.restore();
}

namespace {

// The check box of a row in the check column.
QRectF resultCheckboxRect(const QRect& column) {
    // QRect::center() works on whole pixels and counts the last pixel as the edge, hence the added
    // half: a column 21 wide from 0 reports 10, and its true middle is 10.5. The result may fall
    // on a fraction of a pixel, which is why the delegate's kept boxes record one.
    const qreal size = tableMetrics::checkboxSize;
    return {column.center().x() + 0.5 - size / 2, column.center().y() + 0.5 - size / 2, size, size};
}

// A group heading: its line padded 8 above and below.
int groupHeaderHeight() {
    // The 16 is twice the 8 that paintGroupHeader takes off above and below, so the two must
    // change together.
    return QFontMetrics(mvdesign::font(MVTextStyle::bodyStrong)).height() + 16;
}

// The one source of row heights: the delegate's size hint and the view's content height both use
// it, so a table that takes its full height fits its rows exactly. A note in a single cell makes
// the whole row 12 taller.
int resultRowHeight(const ResultTableRow& row) {
    if (row.isGroupHeader) return groupHeaderHeight();
    const bool noted = std::any_of(row.cells.begin(), row.cells.end(),
                                   [](const ResultCell& cell) { return cell.note.has_value(); });
    return noted ? int(MVSize::row) + 12 : int(MVSize::row);
}

// Paints the rows for the view and keeps costly results between paints. The caches are mutable
// because Qt's paint is const, and each is emptied outright when it reaches its limit, with no
// tracking of which entry was used last.
class ResultTableRowDelegate final : public QStyledItemDelegate {
public:
    explicit ResultTableRowDelegate(ResultTableView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ResultTableRow* row = view_->tableModel()->row(index.row());
        return {option.rect.width(), row != nullptr ? resultRowHeight(*row) : int(MVSize::row)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const ResultTableRow* row = view_->tableModel()->row(index.row());
        if (row == nullptr) return;
        if (row->isGroupHeader) {
            paintGroupHeader(*painter, option.rect, *row);
            return;
        }
        // A row with its own shading index ignores its place in the list. The first row under a
        // heading can carry 0 and stay unshaded even at position 5, where the position alone would
        // shade it; a negative index means the position decides.
        const int shading = row->shadingIndex >= 0 ? row->shadingIndex : index.row();
        // focusedRow() is empty while the view lacks keyboard focus, so the current row looks like
        // the others until focus returns.
        const MVTableRowLook look =
            MVTableRow::look(row->state, shading % 2 == 1, view_->focusedRow() == row->id,
                             bool(option.state & QStyle::State_MouseOver), std::nullopt);
        const QRectF bounds(option.rect);
        painter->save();
        const QColor background = MVTableRow::backgroundColor(look, view_);
        painter->fillRect(bounds, background);

        const std::vector<ResultColumn>& columns = view_->columns();
        const std::vector<QRect> rects = resultColumnRects(option.rect, columns);
        const QFont body = mvdesign::font(MVTextStyle::body);
        const QFont footnote = mvdesign::font(MVTextStyle::footnote);
        const QFontMetrics bodyMetrics(body);
        const QFontMetrics footnoteMetrics(footnote);
        // The key of a cut text says which of the two fonts it was cut in but not the font itself,
        // so a change of either font must empty the cache or old cuts would be drawn at the new
        // size.
        if (body != elidedBody_ || footnote != elidedFootnote_) {
            elided_.clear();
            elidedBody_ = body;
            elidedFootnote_ = footnote;
        }
        for (std::size_t index = 0; index < columns.size(); ++index) {
            const ResultColumn& column = columns[index];
            const QRect rect = rects[index];
            if (column.isCheck) {
                // The opaque or translucent row colour goes along because paintCheckbox can only
                // reuse a kept image over a colour it fully knows.
                paintCheckbox(*painter, option.rect, resultCheckboxRect(rect), row->checked,
                              !row->checkEnabled, background);
                continue;
            }
            // Cells match columns by position, the check column included: a table that starts with
            // a check column needs an unused entry at 0, or each text would land one column too
            // far left. A row with fewer cells leaves its last columns blank.
            if (index >= row->cells.size()) continue;
            const ResultCell& cell = row->cells[index];
            const Qt::Alignment alignment =
                (column.trailing ? Qt::AlignTrailing : Qt::AlignLeading) | Qt::AlignVCenter;
            // A disabled row overrides the colours of its cells, so a highlighted cell does not
            // stand out in a row that is greyed.
            const MVColorToken color =
                row->state == MVRowState::disabled ? MVTableRow::foreground(row->state) : cell.color;
            painter->setFont(body);
            painter->setPen(MVAdaptiveStyle{color}.resolve(view_));
            // A tag keeps its width; the text gives way first.
            int tagWidth = 0;
            if (cell.tag)
                tagWidth = QFontMetrics(mvdesign::font(MVTextStyle::caption)).horizontalAdvance(*cell.tag);
            // In a cell 200 wide with a tag of 40, the text gets 200 - 40 - 8 = 152. A tag wider
            // than the cell leaves the text 0, never a negative width.
            const int textRoom = cell.tag ? std::max(0, rect.width() - tagWidth - tagSpacing) : rect.width();
            const QString text = elided(bodyMetrics, false, cell.text, column.elide, textRoom);
            const int textHeight = bodyMetrics.height();
            // With no note this is 0 and the text alone is centred. In a row 44 high, a text of 17
            // and a note of 13 start at (44 - 30) / 2 = 7.
            const int noteHeight = cell.note ? footnoteMetrics.height() : 0;
            // The text over its note, the pair centred in the row.
            const int top = rect.top() + (rect.height() - textHeight - noteHeight) / 2;
            const QRect textLine(rect.left(), top, rect.width(), textHeight);
            painter->drawText(cell.tag ? textLine.adjusted(0, 0, -(tagWidth + tagSpacing), 0) : textLine,
                              alignment, text);
            if (cell.tag) {
                // The tag follows the text as cut, not the cell's far edge: from a left of 100 and
                // a cut text of 60 it starts at 168. Measuring the uncut text would push it out of
                // the cell.
                const int tagLeft = textLine.left() + bodyMetrics.horizontalAdvance(text) + tagSpacing;
                painter->setFont(mvdesign::font(MVTextStyle::caption));
                painter->setPen(MVColor::text2().resolve(view_));
                // The measured width is rounded to whole pixels and drawText clips to its
                // rectangle, so one spare pixel keeps the last letter whole.
                painter->drawText(QRect(tagLeft, top, tagWidth + 1, textHeight),
                                  Qt::AlignLeading | Qt::AlignVCenter, *cell.tag);
            }
            if (!cell.note) continue;
            painter->setFont(footnote);
            painter->setPen(MVColor::text2().resolve(view_));
            painter->drawText(QRect(rect.left(), top + textHeight, rect.width(), noteHeight), alignment,
                              elided(footnoteMetrics, true, *cell.note, cell.noteElide, rect.width()));
        }

        // The overlay goes on after the cells, so it lies over the texts and the box instead of
        // under them.
        MVTableRow::paintOverlay(*painter, bounds, look, view_);
        painter->restore();
    }

private:
    static constexpr int tagSpacing = 8;
    // Enough for the texts of every row of a long list at two widths.
    static constexpr std::size_t elidedLimit = 16'384;

    // What decides how a text is cut, apart from the fonts themselves. The footnote flag keeps the
    // same words in the body font and in the note font apart.
    struct ElideKey {
        QString text;
        bool footnote;
        Qt::TextElideMode mode;
        int width;

        bool operator==(const ElideKey&) const = default;
    };
    struct ElideKeyHash {
        std::size_t operator()(const ElideKey& key) const noexcept {
            // Covers the same fields as the comparison, so equal keys share a hash. A field added
            // to the key belongs here too, or lookups slow down as keys that differ only there
            // collide.
            return qHashMulti(0, key.text, key.footnote, int(key.mode), key.width);
        }
    };

    // Everything that can change a kept box's pixels. Anything new that affects how
    // paintResultCheckbox draws must be added here, or a stale image will be shown.
    struct CheckboxKey {
        bool on;
        bool disabled;
        QRgb background;
        QPointF phase;
        QSizeF size;
        MVTheme theme;
        MVAccessibility settings;
        QImage::Format format;

        bool operator==(const CheckboxKey&) const = default;
    };
    // Lookup is a plain walk through the entries, so the list is kept short.
    static constexpr std::size_t checkboxLimit = 32;

    // A check box over a row of one opaque colour. Every row in view paints
    // one on each keystroke of a search, and filling and stroking its small
    // rounded square costs more than the rest of the row: the pixels it
    // leaves on that colour, at that fraction of a pixel, are kept and copied
    // in. Over a translucent row, or drawn anywhere but on whole pixels of an
    // image, it is painted.
    void paintCheckbox(QPainter& painter, const QRect& rowRect, const QRectF& box, bool on, bool disabled,
                       const QColor& background) const {
        const QTransform device = painter.deviceTransform();
        // The engine's device is the surface the pixels land in, while the painter's own device
        // may be the widget. The cast gives null for anything but an image, and the box is then
        // painted directly.
        const auto* target = dynamic_cast<const QImage*>(painter.paintEngine()->paintDevice());
        // A copy equals a painted box only if the row's colour hides what lies beneath, the
        // formats match, and the painter merely shifts by whole pixels. Under a scale or rotation,
        // as on a scaled display, the box is painted.
        const bool copies = background.alpha() == 255 && target != nullptr &&
                            (target->format() == QImage::Format_RGB32 ||
                             target->format() == QImage::Format_ARGB32_Premultiplied) &&
                            device.type() <= QTransform::TxTranslate &&
                            device.dx() == std::round(device.dx()) && device.dy() == std::round(device.dy());
        const QPointF offset(device.dx(), device.dy());
        const QRectF placed = box.translated(offset);
        // Two pixels on each side make room for the border and its smoothed edge, then the
        // rectangle grows outward to whole pixels. A box of 14 placed at 10.5 spans 8.5 to 26.5
        // with the margin, so the footprint runs from 8 to 27.
        const QRect footprint = placed.adjusted(-2, -2, 2, 2).toAlignedRect();
        // The kept image is filled with this row's colour to its corners, so a footprint reaching
        // outside the row would paint that colour over a neighbour.
        if (!copies || !rowRect.translated(offset.toPoint()).contains(footprint)) {
            paintResultCheckbox(painter, box, on, disabled, view_);
            return;
        }
        // Where the box starts inside its footprint, fraction included: 10.5 - 8 = 2.5 in the
        // example above. Boxes at the same fraction share one image wherever they sit.
        const QPointF phase = placed.topLeft() - QPointF(footprint.topLeft());
        const CheckboxKey key{on,         disabled,     background.rgba(),      phase,
                              box.size(), theme(view_), mvAccessibility(view_), target->format()};
        auto found = std::find_if(checkboxes_.begin(), checkboxes_.end(),
                                  [&](const auto& entry) { return entry.first == key; });
        if (found == checkboxes_.end()) {
            if (checkboxes_.size() >= checkboxLimit) checkboxes_.clear();
            QImage image(footprint.size(), target->format());
            // The row's colour goes in first, so the box's smoothed edges blend with it just as
            // they would on the row.
            image.fill(background);
            QPainter drawing(&image);
            paintResultCheckbox(drawing, QRectF(phase, box.size()), on, disabled, view_);
            // Painting must end before the image is moved into the list, since a painter may not
            // be active on an image that moves away.
            drawing.end();
            checkboxes_.emplace_back(key, std::move(image));
            // Adding an entry can move the list's storage, so the earlier iterator no longer holds
            // and is taken again.
            found = std::prev(checkboxes_.end());
        }
        painter.save();
        // Source mode replaces the pixels instead of blending them, which is enough because the
        // image already contains the row's colour.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // The footprint is in device pixels and the painter adds its shift again, so the shift is
        // taken off first.
        painter.drawImage(QPointF(footprint.topLeft()) - offset, found->second);
        painter.restore();
    }

    // A text cut to its room. Cutting measures the text as drawing it does,
    // and each keystroke of a search repaints every row in view: the cut
    // texts are kept from one paint to the next, for the fonts they were
    // cut in.
    QString elided(const QFontMetrics& metrics, bool footnote, const QString& text, Qt::TextElideMode mode,
                   int width) const {
        ElideKey key{text, footnote, mode, width};
        if (const auto found = elided_.find(key); found != elided_.end()) return found->second;
        if (elided_.size() >= elidedLimit) elided_.clear();
        QString cut = metrics.elidedText(text, mode, width);
        elided_.emplace(std::move(key), cut);
        // The local copy is returned because the key was moved into the cache along with it; the
        // next paint finds it there.
        return cut;
    }

    // The title, then its summary in the caption style with digits of one
    // width, padded 12 on the sides; no shading.
    void paintGroupHeader(QPainter& painter, const QRect& bounds, const ResultTableRow& row) const {
        // A heading shows its first cell only: the text is the title and the note is the summary.
        // With no cells it draws nothing.
        if (row.cells.empty()) return;
        const ResultCell& cell = row.cells.front();
        painter.save();
        const QRect inner = bounds.adjusted(12, 8, -12, -8);
        const QFont strong = mvdesign::font(MVTextStyle::bodyStrong);
        // The face's digits are all of one width already.
        const QFont caption = mvdesign::font(MVTextStyle::caption);
        const QFontMetrics strongMetrics(strong);
        // The title is cut to the full line before the summary gets any room, so a long title
        // squeezes the summary out and not the reverse.
        const QString title = strongMetrics.elidedText(cell.text, Qt::ElideRight, inner.width());
        painter.setFont(strong);
        painter.setPen(MVColor::text().resolve(view_));
        painter.drawText(inner, Qt::AlignLeading | Qt::AlignVCenter, title);
        if (cell.note) {
            // The platform's default spacing between the two.
            const int left = inner.left() + strongMetrics.horizontalAdvance(title) + 8;
            painter.setFont(caption);
            painter.setPen(MVColor::text2().resolve(view_));
            // A title that fills the line would make this width negative; it stops at 0.
            const QRect rest(left, inner.top(), std::max(0, inner.right() - left), inner.height());
            painter.drawText(rest, Qt::AlignLeading | Qt::AlignVCenter,
                             QFontMetrics(caption).elidedText(*cell.note, Qt::ElideRight, rest.width()));
        }
        painter.restore();
    }

    // The view is also this delegate's parent object, so the pointer holds for as long as the
    // delegate lives.
    ResultTableView* view_;
    mutable std::unordered_map<ElideKey, QString, ElideKeyHash> elided_;
    mutable std::vector<std::pair<CheckboxKey, QImage>> checkboxes_;
    mutable QFont elidedBody_;
    mutable QFont elidedFootnote_;
};

}  // namespace

// Model ------------------------------------------------------------------

ResultTableModel::ResultTableModel(QString rowIdentifier, QObject* parent)
    : QAbstractListModel(parent), rowIdentifier_(std::move(rowIdentifier)) {}

// Compares ids in order to choose between a reset and a plain data change. Ticking a box keeps the
// ids, so the view keeps its scroll position and current row; a re-sort, or a row added or
// removed, resets the model. Rows equal in every field emit nothing. Pointers taken from row() do
// not outlive this call.
void ResultTableModel::setRows(std::vector<ResultTableRow> rows) {
    const bool sameIDs =
        std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(),
                   [](const ResultTableRow& a, const ResultTableRow& b) { return a.id == b.id; });
    if (!sameIDs) {
        // This announces the coming reset while the old rows are still in place, which is when the
        // view notes the id of its current row. Replacing the rows first would lose it.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    if (rows == rows_) return;
    rows_ = std::move(rows);
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

// Searches from the front and gives -1 when the id is absent. Ids should be unique within a table:
// with a duplicate, the first row would answer for both.
int ResultTableModel::rowOf(const QString& id) const {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [&](const ResultTableRow& row) { return row.id == id; });
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

// Null for any position out of range, so callers can pass the -1 of rowOf or of an invalid index
// without a check of their own.
const ResultTableRow* ResultTableModel::row(int position) const {
    if (position < 0 || position >= int(rows_.size())) return nullptr;
    return &rows_[std::size_t(position)];
}

int ResultTableModel::rowCount(const QModelIndex& parent) const {
    // A list has no rows beneath its rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ResultTableModel::data(const QModelIndex& index, int role) const {
    const ResultTableRow* shown = index.isValid() ? row(index.row()) : nullptr;
    if (shown == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return shown->accessibilityLabel;
        // A row without an identifier of its own shares the one given to the whole table.
        case MVAccessibilityIdRole: return shown->identifier.isEmpty() ? rowIdentifier_ : shown->identifier;
        case idRole: return shown->id;
        default: return {};
    }
}

// View -------------------------------------------------------------------

ResultTableView::ResultTableView(ResultTableModel* model, std::vector<ResultColumn> columns,
                                 std::function<void(const QString&)> toggle, QWidget* parent)
    : QListView(parent), model_(model), columns_(std::move(columns)), toggle_(std::move(toggle)) {
    // Comes before anything can ask for this view's accessible interface; otherwise Qt would build
    // its standard list element for it.
    installResultTableAccessibility();
    setModel(model_);
    setItemDelegate(new ResultTableRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // The view has a current row but no selection of its own. Whether a row looks selected or
    // checked comes from the row's data.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Makes Qt send the hover events that viewportEvent turns into repaints.
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // The row with focus is kept by id across a re-sort or a new result.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { keptCurrent_ = currentID(); });
    // Connected after setModel, so the view's own reset, which drops the current row, runs first
    // and this then restores it. If the kept id is gone from the new rows, no row is current.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (keptCurrent_) setCurrentID(keptCurrent_);
        keptCurrent_.reset();
    });
}

std::optional<QString> ResultTableView::currentID() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return std::nullopt;
    return current.data(ResultTableModel::idRole).toString();
}

// The current row, but only while the view has keyboard focus. Painting and the accessible focus
// both ask here, so they agree.
std::optional<QString> ResultTableView::focusedRow() const {
    return hasFocus() ? currentID() : std::nullopt;
}

// Makes the row with this id current without touching the selection. No id, or one that is not in
// the model, clears the current row.
void ResultTableView::setCurrentID(const std::optional<QString>& id) {
    const int row = id ? model_->rowOf(*id) : -1;
    selectionModel()->setCurrentIndex(row < 0 ? QModelIndex() : model_->index(row),
                                      QItemSelectionModel::NoUpdate);
}

// The way in for assistive technology. The row's own list of actions decides what is allowed, and
// any action on that list leads to the same toggle, whatever its name. A table without a toggle
// ignores the call.
void ResultTableView::performRowAction(int row, const QString& action) {
    const ResultTableRow* shown = model_->row(row);
    if (shown == nullptr || !toggle_ || !shown->actions.contains(action)) return;
    toggle_(shown->id);
}

int ResultTableView::contentHeight() const {
    int height = 0;
    for (const ResultTableRow& row : model_->rows()) height += resultRowHeight(row);
    return height;
}

// Keys that move between rows come first, so they work in a read-only table too. Space is handled
// only where there is a toggle, and other keys go to the base class.
void ResultTableView::keyPressEvent(QKeyEvent* event) {
    if (movesCurrentRow(event)) {
        QListView::keyPressEvent(event);
        // Accepted even if the base class had nowhere to move, so an arrow key on the last row
        // does not go on to the page.
        event->accept();
        return;
    }
    if (!toggle_) {
        // A read-only table takes only the keys that move between its rows:
        // the page gets the rest.
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        // With no current row the index gives -1 and the model answers null, so Space does
        // nothing. It is still accepted below, as it is on a row whose box is disabled.
        const ResultTableRow* shown = model_->row(currentIndex().row());
        if (shown != nullptr && shown->checkEnabled) toggle_(shown->id);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ResultTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // A table that takes no focus reacts to no click either.
    if (focusPolicy() == Qt::NoFocus) {
        event->accept();
        return;
    }
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    // Focus is taken before the row becomes current, because currentChanged scrolls the page and
    // reports the new row only while the view has focus. A click below the last row still takes
    // focus and then stops.
    setFocus(Qt::MouseFocusReason);
    event->accept();
    if (!index.isValid()) return;
    const ResultTableRow* shown = model_->row(index.row());
    setCurrentID(shown->id);
    if (!toggle_ || !shown->checkEnabled) return;
    // The same arithmetic as the painting, on the same row rectangle. The whole check column at
    // the row's height takes the click, not just the small box; a click elsewhere only makes the
    // row current.
    const std::vector<QRect> rects = resultColumnRects(visualRect(index), columns_);
    for (std::size_t column = 0; column < columns_.size(); ++column) {
        if (columns_[column].isCheck && rects[column].contains(point)) toggle_(shown->id);
    }
}

// Release, double click and move stop here without reaching the base class, so its own click and
// drag handling never starts.
void ResultTableView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void ResultTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
// Hover only: no drag selection.
void ResultTableView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void ResultTableView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The focused look depends on hasFocus(), so the rows are painted again whenever focus comes
    // or goes.
    viewport()->update();
}

void ResultTableView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

// Runs for keys, clicks and the restoring of a row after a reset alike. The repaint is
// unconditional, while scrolling the page and reporting the focus wait until the view really has
// it, so new results in the background do not move the page.
void ResultTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    viewport()->update();
    if (hasFocus() && current.isValid()) revealInPage(current);
    if (hasFocus() && current.isValid() && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        // The child number is the row's position, the same numbering the accessible list uses for
        // its children.
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
}

void ResultTableView::revealInPage(const QModelIndex& index) {
    // A table that scrolls itself keeps its current row in view; one that
    // takes its whole height has the page around it scroll instead.
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) return;
    // Walks up to the nearest scroll area whose content holds this table, and scrolls only that
    // one. If there is none, nothing happens.
    for (QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        auto* page = qobject_cast<QScrollArea*>(ancestor);
        if (page == nullptr || page->widget() == nullptr || !page->widget()->isAncestorOf(this)) continue;
        const QRect row = visualRect(index);
        const QPoint centre = viewport()->mapTo(page->widget(), row.center());
        // The vertical margin is half the row and one pixel more: for a row of 44, 23 pixels above
        // and below its centre are kept in view, so the row shows whole.
        page->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 1);
        return;
    }
}

bool ResultTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave ||
        event->type() == QEvent::HoverEnter) {
        // Leaving one row and entering another changes the look of both, so the whole viewport is
        // repainted.
        viewport()->update();
    }
    return QListView::viewportEvent(event);
}

// Header and table ---------------------------------------------------------

MVTableHeader* makeResultTableHeader(mvcore::TableSortSession& sorts, mvcore::ResultTable table,
                                     const std::optional<QString>& group,
                                     const std::vector<ResultColumn>& columns,
                                     std::vector<ResultSortHeader*>* captions) {
    // The callback captures its surroundings by reference, so it relies on being run inside the
    // header's constructor and must not be kept for later.
    return new MVTableHeader([&](QBoxLayout* cells) {
        for (const ResultColumn& column : columns) {
            if (column.leading > 0) cells->addSpacing(column.leading);
            // A gap takes the caption's place, so the captions that follow still stand over their
            // columns. Such a column adds nothing to the collected captions, whose positions
            // therefore differ from the column positions.
            if (column.isCheck || !column.sortColumn) {
                cells->addSpacing(column.width);
                continue;
            }
            auto* caption = new ResultSortHeader(sorts, table, *column.sortColumn, column.label, group,
                                                 column.trailing, tableMetrics::headerFontSize, [] {});
            if (column.width > 0) {
                caption->setFixedWidth(column.width);
                cells->addWidget(caption);
            } else {
                caption->setMinimumWidth(0);
                // The caption's own text width is ignored and the stretch gives it the rest, as
                // resultColumnRects does for the rows. Otherwise a long translated label could
                // push the header's columns out of line.
                caption->setSizePolicy(QSizePolicy::Ignored, caption->sizePolicy().verticalPolicy());
                cells->addWidget(caption, 1);
            }
            if (captions != nullptr) captions->push_back(caption);
        }
    });
}

// Builds the header and the view inside one container, both from the same columns so that they
// line up. The model belongs to this widget and starts empty; rows come later through setRows.
ResultTable::ResultTable(mvcore::TableSortSession& sorts, mvcore::ResultTable table,
                         std::optional<QString> group, std::vector<ResultColumn> columns,
                         const QString& rowIdentifier, std::function<void(const QString&)> toggle,
                         bool scrolls, QWidget* parent)
    : QWidget(parent), model_(new ResultTableModel(rowIdentifier, this)), scrolls_(scrolls) {
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* container = new MVListContainer([&](QBoxLayout* stack) {
        // The header reads the columns here, before they are moved into the view below. In the
        // other order it would find them empty.
        MVTableHeader* header = makeResultTableHeader(sorts, table, group, columns, &captions_);
        stack->addWidget(header);
        view_ = new ResultTableView(model_, std::move(columns), std::move(toggle));
        // More than a look: revealInPage reads this policy to tell that the surrounding page does
        // the scrolling.
        if (!scrolls_) view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        reserveScrollBarWidth(header, view_);
        stack->addWidget(view_, 1);
    });
    frame->addWidget(container);
    mvAccessibilityContainer(this);
    // The fixed vertical policy goes with the height that setRows gives the view: a table that
    // does not scroll neither shrinks nor stretches.
    setSizePolicy(QSizePolicy::Expanding, scrolls_ ? QSizePolicy::Expanding : QSizePolicy::Fixed);
}

// The model must have the new rows before the height is summed from them. With no rows the view
// shrinks to a height of 0 and only the header remains.
void ResultTable::setRows(std::vector<ResultTableRow> rows) {
    model_->setRows(std::move(rows));
    if (!scrolls_) {
        view_->setFixedHeight(view_->contentHeight());
        updateGeometry();
    }
}

// Accessibility --------------------------------------------------------------

namespace {

// The accessible side of one row. It holds the row's id and looks the row up on each call, so a
// change of data is seen at once. When the row or the view is gone it reports itself invalid.
class ResultTableRowElement final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ResultTableRowElement(ResultTableView* view, QString id) : view_(view), id_(std::move(id)) {}

    bool isValid() const override { return view_ && position() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        const ResultTableRow* shown = row();
        if (shown == nullptr) return {};
        if (kind == QAccessible::Name) {
            // A heading reads as its texts together.
            if (shown->isGroupHeader && shown->accessibilityLabel.isEmpty() && !shown->cells.empty()) {
                // A heading titled "Documents" with the note "3 files" reads as "Documents 3
                // files". A heading that has a label of its own reads as that label.
                const ResultCell& cell = shown->cells.front();
                return cell.note ? cell.text + QLatin1Char(' ') + *cell.note : cell.text;
            }
            return shown->accessibilityLabel;
        }
        if (kind == QAccessible::Value) return shown->accessibilityValue;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = view_->visualRect(view_->tableModel()->index(position()));
        // The list gives the row's place within its viewport, while assistive technology expects
        // screen coordinates.
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        const ResultTableRow* shown = row();
        return shown != nullptr && shown->isGroupHeader ? QAccessible::Heading : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const ResultTableRow* shown = row();
        if (shown == nullptr) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.focused = view_->focusedRow() == id_;
        state.selected = shown->state == MVRowState::selected;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // Qt finds the row's actions through this cast; without it the action methods below would
        // not be reached.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        const ResultTableRow* shown = row();
        return shown != nullptr ? shown->actions : QStringList();
    }
    QString localizedActionDescription(const QString& action) const override { return action; }
    void doAction(const QString& action) override {
        if (isValid()) view_->performRowAction(position(), action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const QString& id() const { return id_; }

private:
    int position() const { return view_ ? view_->tableModel()->rowOf(id_) : -1; }
    // An unknown id becomes position -1, for which the model gives null, so callers have a single
    // case to check.
    const ResultTableRow* row() const { return view_ ? view_->tableModel()->row(position()) : nullptr; }

    QPointer<ResultTableView> view_;
    QString id_;
};

// The accessible side of the list, with one child for each row of the model. Children are made
// when first asked for and then reused, so asking twice for a row gives the same element.
class ResultTableListElement final : public QAccessibleWidget {
public:
    explicit ResultTableListElement(ResultTableView* view) : QAccessibleWidget(view, QAccessible::List) {
        // The callback holds a pointer to this element, which may go before its view does, so the
        // destructor has to undo the connection.
        reset_ = QObject::connect(view->tableModel(), &QAbstractItemModel::modelReset, view,
                                  [this] { forgetRows(); });
    }
    ~ResultTableListElement() override {
        QObject::disconnect(reset_);
        forgetRows();
    }

    int childCount() const override { return view()->tableModel()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        const ResultTableRow* shown = view()->tableModel()->row(index);
        if (shown == nullptr) return nullptr;
        if (const auto found = rows_.constFind(shown->id); found != rows_.constEnd()) {
            return QAccessible::accessibleInterface(*found);
        }
        auto* element = new ResultTableRowElement(view(), shown->id);
        // Registering hands the element to Qt, which keeps it until its id is deleted. The id is
        // kept here so that forgetRows can do that.
        rows_.insert(shown->id, QAccessible::registerAccessibleInterface(element));
        return element;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const ResultTableRowElement*>(child);
        return row != nullptr ? view()->tableModel()->rowOf(row->id()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates. Below the last row there is no index, and so no
        // child.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const std::optional<QString> focused = view()->focusedRow();
        return focused ? child(view()->tableModel()->rowOf(*focused)) : nullptr;
    }

private:
    ResultTableView* view() const { return static_cast<ResultTableView*>(widget()); }
    // Deletes the registered elements and forgets their ids. It runs on each model reset, when
    // rows may be gone, and at the end of the list's life, since Qt would otherwise keep the
    // elements.
    void forgetRows() {
        for (const QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    QMetaObject::Connection reset_;
    mutable QHash<QString, QAccessible::Id> rows_;
};

QAccessibleInterface* resultTableFactory(const QString& className, QObject* object) {
    // Qt asks with the name of the object's class and then with those of its base classes. The
    // text must match the class name with its namespace, so renaming either means changing it
    // here. Null lets Qt go on to other factories.
    if (className == QLatin1String("mvfeatures::ResultTableView")) {
        if (auto* view = qobject_cast<ResultTableView*>(object)) return new ResultTableListElement(view);
    }
    return nullptr;
}

}  // namespace

void installResultTableAccessibility() {
    // Each view calls this in its constructor; the static value makes the installation happen once
    // per process.
    static const bool installed = [] {
        QAccessible::installFactory(resultTableFactory);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace mvfeatures
