/*
 * Builds the side pane of the analysis page and keeps it in step with its view model: sort
 * captions over a scrolling list of rows, and a details panel that shows only while the model
 * carries a detail. Data comes in through `AnalysisAside::render`, which matches rows to their
 * widgets by id, so a row that stays keeps its widget and its focus. Input runs the other way: a
 * row turns pointer, key and accessibility events into calls on its aside, which writes them into
 * `AnalysisUI` without touching the row's model. A new selection, hover or expansion therefore
 * appears with a later render. Keyboard focus is the exception: the aside holds it in `focused_`
 * and repaints the rows at once.
 */
#include "MVFeatures/preset/AnalysisAside.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/D2Flow.h"
#include "MVFeatures/kit/D2Hatch.h"
#include "MVFeatures/kit/D2Info.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/TableRows.h"

namespace mvfeatures::preset {

using namespace mvdesign;
using mvcore::ResultTable;
using mvcore::ResultTableColumn;
using mvcore::preset::AnalysisDetailModel;
using mvcore::preset::AnalysisRowModel;
using mvcore::preset::AnalysisUI;

namespace {

// A row is one element: its name, size and share, expanded or collapsed
// when it is a folder, selected while selected; its default action selects
// and "Open" moves into it.
class AnalysisRowElement final : public QAccessibleWidget {
public:
    explicit AnalysisRowElement(AnalysisAsideRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    // Without these three overrides the base class would list the labels and the chevron as
    // children, next to a row whose name already reads them out. They have to agree with each
    // other.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // A row with name "Docs", size "2 GB" and percent "40%" is named "Docs, 2 GB, 40%". The value
    // is empty for a row without a disclosure, and other kinds of text fall through to the base
    // class.
    QString text(QAccessible::Text kind) const override {
        const AnalysisRowModel& model = row()->model();
        if (kind == QAccessible::Name)
            return QStringList{model.name, model.size, model.percent}.join(QStringLiteral(", "));
        if (kind == QAccessible::Value) {
            if (!model.hasDisclosure) return {};
            return model.isExpanded ? QStringLiteral("expanded") : QStringLiteral("collapsed");
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->model().isSelected;
        state.expandable = row()->model().hasDisclosure;
        state.expanded = row()->model().isExpanded;
        // Needs the disclosure as well, since `isExpanded` is also false for a row that has
        // nothing to expand.
        state.collapsed = row()->model().hasDisclosure && !row()->model().isExpanded;
        return state;
    }
    // Replaces the base class's list of actions. `doAction` compares against the same two strings
    // and ignores any other.
    QStringList actionNames() const override { return {pressAction(), openAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction()) row()->select();
        if (action == openAction()) {
            // The aside may rebuild the row while it drills; keep the model.
            const AnalysisRowModel model = row()->model();
            row()->aside()->drill(model);
        }
    }

    static QString openAction() { return QStringLiteral("Open"); }

private:
    // The cast holds because `analysisRowInterface` makes this element only after `qobject_cast`
    // has found an `AnalysisAsideRow`.
    AnalysisAsideRow* row() const { return static_cast<AnalysisAsideRow*>(widget()); }
};

// Qt asks a factory with the object's own class name and then with those of its base classes, so
// the comparison lets this one answer for the first only. Returning null passes the object on to
// the other factories.
QAccessibleInterface* analysisRowInterface(const QString& className, QObject* object) {
    if (object == nullptr || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto* row = qobject_cast<AnalysisAsideRow*>(object)) return new AnalysisRowElement(row);
    return nullptr;
}

void installAnalysisRowAccessibility() {
    static std::once_flag installed;
    // Every row's constructor comes through here, and the flag keeps the factory from being
    // installed again. Qt asks the factory installed last first, so the kit's setup runs before
    // this one is added.
    std::call_once(installed, [] {
        installKitAccessibility();
        QAccessible::installFactory(analysisRowInterface);
    });
}

// The width comes from the same constants as the captions in `buildHeader`, so figures and
// captions share their column edges.
MVText* analysisFigure(const QString& text, MVColorToken color, int width, QWidget* parent) {
    auto* figure = new MVText(text, parent);
    figure->setFont(MVFont::system(12, QFont::Normal));
    figure->setNumeric(true);
    figure->setColor(color);
    figure->setLineAlignment(Qt::AlignTrailing);
    figure->setFixedWidth(width);
    return figure;
}

std::vector<D2InfoGrid::Line> analysisInfoLines(const AnalysisDetailModel& detail) {
    return {{localized("Size"), detail.size, false},
            {localized("Share"), detail.share, false},
            {localized("Contains"), detail.kind, false}};
}

}  // namespace

// ---- AnalysisDisclosure

AnalysisDisclosure::AnalysisDisclosure(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(slot, slot);
    // The row takes the keys; the chevron answers the pointer only.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(localized("Show contents"));
}

// The chevron is disabled rather than hidden, and `paintEvent` draws nothing while it is disabled.
// Hiding it would make the layout drop its slot and pull the rest of the name cell 19 towards the
// leading edge: 15 for the slot and 4 for the spacing.
void AnalysisDisclosure::render(bool shown, bool expanded) {
    expanded_ = expanded;
    setEnabled(shown);
    // Hidden from assistive technology and the pointer, its room kept.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    update();
}

void AnalysisDisclosure::paintEvent(QPaintEvent*) {
    if (!isEnabled()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, slot, slot);
    // Moves the origin to the centre and back, so that the quarter turn spins the chevron in
    // place. With y running downwards, 90 degrees turns it from pointing right to pointing down.
    painter.translate(frame.center());
    painter.rotate(expanded_ ? 90 : 0);
    painter.translate(-frame.center());
    MVIconView::paint(painter, MVIcon::chevron_right, frame, MVColor::text2().resolve(this), false);
}

// ---- AnalysisAsideRow

class AnalysisAsideRow::Swatch final : public QWidget {
public:
    explicit Swatch(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }

    void setColor(mvcore::ChartColor color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(MVShape::roundedRectangle(2).path(QRectF(rect())),
                         MVAdaptiveStyle{d2ChartToken(color_)}.resolve(this));
    }

private:
    // A starting value only: the row's constructor sets the model's colour through `apply` before
    // anything is painted.
    mvcore::ChartColor color_ = mvcore::ChartColor::c8;
};

// The row keeps `aside` without owning it and uses it unchecked in its handlers, so it must not be
// null and must outlive the row.
AnalysisAsideRow::AnalysisAsideRow(const AnalysisRowModel& row, AnalysisAside* aside, QWidget* parent)
    : QWidget(parent), row_(row), aside_(aside) {
    installAnalysisRowAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    // The row's `event` depends on this: Qt sends `HoverEnter` and `HoverLeave` only to widgets
    // with the attribute.
    setAttribute(Qt::WA_Hover);
    // 30 for the content and 1 for the separator painted along the bottom, 31 in all. The bottom
    // margin of 1 on the cells keeps them off that line.
    setFixedHeight(contentHeight + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* cells = new QHBoxLayout(this);
    cells->setContentsMargins(AnalysisAside::sideInset, 0, AnalysisAside::sideInset, 1);
    cells->setSpacing(AnalysisAside::columnSpacing);

    nameCell_ = new QWidget(this);
    // A long name must not widen the row: its size hint is ignored, and the cell takes what the
    // two fixed figure columns leave over.
    nameCell_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameLayout_ = new QHBoxLayout(nameCell_);
    nameLayout_->setSpacing(4);
    disclosure_ = new AnalysisDisclosure(nameCell_);
    connect(disclosure_, &QAbstractButton::clicked, this,
            [this] { aside_->setExpanded(row_.name, !row_.isExpanded); });
    nameLayout_->addWidget(disclosure_, 0, Qt::AlignVCenter);
    swatch_ = new Swatch(nameCell_);
    nameLayout_->addWidget(swatch_, 0, Qt::AlignVCenter);
    icon_ = new MVIconView(MVIcon::draft, 15, MVColorToken::text2, false, nameCell_);
    nameLayout_->addWidget(icon_, 0, Qt::AlignVCenter);
    name_ = new MVText(QString(), nameCell_);
    name_->mvText(MVTextStyle::body).setColor(MVColorToken::text);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameLayout_->addWidget(name_, 1, Qt::AlignVCenter);
    cells->addWidget(nameCell_, 1);

    size_ = analysisFigure(QString(), MVColorToken::text, AnalysisAside::sizeWidth, this);
    cells->addWidget(size_, 0, Qt::AlignVCenter);
    percent_ = analysisFigure(QString(), MVColorToken::text2, AnalysisAside::percentWidth, this);
    cells->addWidget(percent_, 0, Qt::AlignVCenter);

    // Every part of the row answers as the row.
    for (QWidget* part :
         {static_cast<QWidget*>(nameCell_), static_cast<QWidget*>(swatch_), static_cast<QWidget*>(icon_),
          static_cast<QWidget*>(name_), static_cast<QWidget*>(size_), static_cast<QWidget*>(percent_)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Calls `apply` directly, because `render` would find the model equal to `row_` and return
    // without filling the cells.
    apply();
}

// Overwrites `row_` in place, so a reference taken from `model()` reads the new values afterwards.
// An equal model costs no layout or repaint.
void AnalysisAsideRow::render(const AnalysisRowModel& row) {
    if (row == row_) return;
    row_ = row;
    apply();
}

void AnalysisAsideRow::apply() {
    // On level 2 the whole name cell content moves in by 18. Size and percent lie outside this
    // layout and stay in their columns.
    nameLayout_->setContentsMargins(row_.level == 2 ? indent : 0, 0, 0, 0);
    disclosure_->render(row_.hasDisclosure, row_.isExpanded);
    swatch_->setColor(row_.color);
    icon_->setIcon(iconNamed(row_.icon));
    name_->setText(row_.name);
    size_->setText(row_.size);
    percent_->setText(row_.percent);
    // The selection and hover fills come from `paintEvent`, not from a child widget, so the row
    // has to be repainted itself.
    update();
}

// Asks the aside rather than `hasFocus()`, so the ring stays while the window is inactive or a
// popup is open, when `focusOutEvent` keeps the id.
bool AnalysisAsideRow::showsRing() const {
    return aside_->focused() == row_.id();
}

void AnalysisAsideRow::select() {
    aside_->select(row_);
}

// Hover goes to the aside and returns as `row_.isHovered` with a later render; the fill is not
// changed here.
bool AnalysisAsideRow::event(QEvent* event) {
    if (event->type() == QEvent::HoverEnter) aside_->hover(*this, true);
    if (event->type() == QEvent::HoverLeave) aside_->hover(*this, false);
    return QWidget::event(event);
}

void AnalysisAsideRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Selection wins over hover, and a row with neither leaves the pane's surface showing. The
    // separator and then the ring are drawn over the fill.
    const std::optional<MVColorToken> fill = row_.isSelected  ? std::optional(MVColorToken::sel)
                                             : row_.isHovered ? std::optional(MVColorToken::hover)
                                                              : std::nullopt;
    if (fill) painter.fillRect(rect(), MVAdaptiveStyle{*fill}.resolve(this));
    MVSeparator::paint(painter, QRectF(0, height() - 1, width(), 1), false, this);
    if (showsRing()) {
        QPen pen(MVColor::accent().resolve(this), ringWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the rectangle moves in by half the width. With a ring
        // of 2 the path lies 1 inside the edge and the stroke covers 0 to 2, none of it cut off by
        // the row's bounds.
        const qreal half = ringWidth / 2;
        painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
}

void AnalysisAsideRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Only marks the start of a click; selecting waits for the release. Accepting the event is
    // what brings that release to this row.
    pressed_ = true;
    event->accept();
}

void AnalysisAsideRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Counts as a click only if the press began on this row and the button is let go inside it, so
    // dragging off the row cancels the selection.
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click) select();
}

void AnalysisAsideRow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // The first click of the pair has selected; the second drills, and its
    // release selects nothing.
    pressed_ = false;
    event->accept();
    // A copy, since `drill` takes its argument by reference and a render during the call could
    // assign a new model to `row_`.
    const AnalysisRowModel row = row_;
    aside_->drill(row);
}

void AnalysisAsideRow::keyPressEvent(QKeyEvent* event) {
    const AnalysisRowModel row = row_;
    // Keypad keys, and the arrow keys on macOS, carry `KeypadModifier`, so it is let through. With
    // any other modifier, as in Shift+Space, the key goes to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
            case Qt::Key_Space:
                event->accept();
                aside_->select(row);
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                event->accept();
                aside_->drill(row);
                return;
            case Qt::Key_Right:
            case Qt::Key_Left:
                // Only a folder takes the arrows; any other row leaves them
                // to whoever is next (the list scrolls).
                if (!row.hasDisclosure) break;
                event->accept();
                // Right asks for expanded and Left for collapsed. Repeating either changes
                // nothing, because `setExpanded` compares with the present state first.
                aside_->setExpanded(row.name, event->key() == Qt::Key_Right);
                return;
            default: break;
        }
    }
    QWidget::keyPressEvent(event);
}

void AnalysisAsideRow::focusInEvent(QFocusEvent* event) {
    aside_->setFocused(row_.id());
    QWidget::focusInEvent(event);
}

void AnalysisAsideRow::focusOutEvent(QFocusEvent* event) {
    // In these two cases focus is expected back on the same row, so its id is kept and the ring
    // does not go out.
    const bool returns =
        event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
    // Clears the row's own id only, so that a loss of focus cannot wipe out what another row has
    // set.
    if (!returns && aside_->focused() == row_.id()) aside_->setFocused(std::nullopt);
    QWidget::focusOutEvent(event);
}

// ---- AnalysisAside

AnalysisAside::AnalysisAside(const mvcore::preset::AppStore& store, AnalysisUIBinding ui,
                             mvcore::TableSortSession& sorts, std::function<void(const QString&)> exclude,
                             std::function<void(const QString&)> reveal, QWidget* parent)
    : ChromeBox(parent),
      store_(store),
      ui_(std::move(ui)),
      excludeAction_(std::move(exclude)),
      revealAction_(std::move(reveal)) {
    setFill(MVColorToken::surface);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* pane = new QVBoxLayout(this);
    pane->setContentsMargins(1, 0, 0, 0);
    pane->setSpacing(0);

    auto* listArea = new QWidget(this);
    auto* listStack = new QVBoxLayout(listArea);
    listStack->setContentsMargins(0, 0, 0, 0);
    listStack->setSpacing(0);
    header_ = buildHeader(sorts);
    listStack->addWidget(header_);
    list_ = new QScrollArea(listArea);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    // Rows always fit the viewport's width, since their names give way, so there is nothing to
    // scroll sideways.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    list_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // Takes up the spare height below the rows and so keeps them at the top. It has to stay the
    // last item; `renderRows` inserts its rows in front of it.
    rowsLayout_->addStretch(1);
    list_->setWidget(content);
    // The scroll area fills what it holds; the pane's own surface shows.
    content->setAutoFillBackground(false);
    listStack->addWidget(list_, 1);
    mvAccessibilityContainer(listArea, localized("Folders"));
    pane->addWidget(listArea, 1);

    // The cast is valid as long as `buildDetails` makes its box a `ChromeBox`. The box stays
    // hidden until `renderDetails` gets a detail.
    detailsBox_ = static_cast<ChromeBox*>(buildDetails());
    pane->addWidget(detailsBox_);
    detailsBox_->hide();

    // The hairline lies over the pane's leading point, which it keeps free.
    line_ = new MVSeparator(false, true, this);
    line_->raise();
}

void AnalysisAside::resizeEvent(QResizeEvent* event) {
    ChromeBox::resizeEvent(event);
    // The hairline is in no layout and must be placed on each resize. In a pane 320 wide it sits
    // at x 0 left to right, and at x 319 right to left.
    line_->setGeometry(layoutDirection() == Qt::RightToLeft ? width() - 1 : 0, 0, 1, height());
}

// Runs once, from the constructor: each run appends to `sortHeaders_`, whose order `focusOrder`
// relies on. The captions work on `sorts`, and their callback is empty because the aside does not
// order rows itself but shows them as the model lists them.
QWidget* AnalysisAside::buildHeader(mvcore::TableSortSession& sorts) {
    struct Column {
        ResultTableColumn column;
        const char* label;
        bool trailing;
        int width;  // 0: the remaining width
    };
    const Column columns[] = {{ResultTableColumn::name, "Name", false, 0},
                              {ResultTableColumn::size, "Size", true, sizeWidth},
                              {ResultTableColumn::percent, "%", true, percentWidth}};
    QList<QWidget*> cells;
    for (const Column& column : columns) {
        auto* caption =
            new ResultSortHeader(sorts, ResultTable::analysis, column.column, localized(column.label),
                                 std::nullopt, column.trailing, 11, [] {});
        if (column.width > 0) {
            caption->setFixedWidth(column.width);
        } else {
            caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        }
        sortHeaders_.push_back(caption);
        cells.push_back(caption);
    }
    // The same insets and spacing as the cells of a row, which keeps the captions above their
    // columns.
    return new D2TableHeader(sideInset, sideInset, columnSpacing, cells, this);
}

// Returns null for a column that has no caption in this header.
ResultSortHeader* AnalysisAside::sortHeader(ResultTableColumn column) const {
    for (ResultSortHeader* header : sortHeaders_)
        if (header->column() == column) return header;
    return nullptr;
}

// Builds the panel once with empty texts; `renderDetails` fills it. The button handlers read
// `shownDetail_` when clicked, so one connection serves whichever entry is shown and does nothing
// when there is none.
QWidget* AnalysisAside::buildDetails() {
    auto* box = new ChromeBox(this);
    box->setFill(MVColorToken::surface2);
    box->setSeparator(ChromeBox::Edge::top);
    mvAccessibilityContainer(box, localized("Details"));
    detailsLayout_ = new QVBoxLayout(box);
    detailsLayout_->setContentsMargins(14, 15, 14, 14);
    detailsLayout_->setSpacing(10);

    auto* title = new QVBoxLayout;
    title->setSpacing(2);
    detailName_ = new MVText(QString(), box);
    detailName_->mvText(MVTextStyle::bodyStrong);
    cssLineBox(*detailName_, 13, QFont::DemiBold);
    wrapping(*detailName_);
    title->addWidget(detailName_);
    detailPath_ = new MVText(QString(), box);
    detailPath_->setFont(MVFont::monospaced(11, QFont::Normal));
    detailPath_->setColor(MVColorToken::text2);
    cssLineBoxMono(*detailPath_, 11);
    wrapping(*detailPath_).setSelectable(true);
    title->addWidget(detailPath_);
    detailsLayout_->addLayout(title);

    // An empty grid that holds the place in the layout: `renderDetails` looks up its index to put
    // the filled one there.
    grid_ = new D2InfoGrid({}, 4, box);
    detailsLayout_->addWidget(grid_);

    note_ = new MVText(QString(), box);
    note_->mvText(MVTextStyle::caption);
    cssLineBox(*note_, 12, QFont::Normal);
    wrapping(*note_);
    detailsLayout_->addWidget(note_);

    // The actions keep their own sizes; in a narrow aside the ones that no
    // longer fit go on a second row, 8 below.
    auto* actionRow = new QWidget(box);
    auto* actions = new D2Flow(8, 8, actionRow);
    const MVButtonStyle style{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt};
    open_ = new MVButton(localized("Open"), style, box);
    connect(open_, &QAbstractButton::clicked, this, [this] {
        if (!shownDetail_) return;
        // Copied because opening may lead to a render that replaces `shownDetail_`. No parent is
        // passed, unlike in `drill`, as only level 1 rows can be selected here.
        const QString name = shownDetail_->name;
        ui_.update([&](AnalysisUI& ui) { ui.open(name, store_.state()); });
    });
    reveal_ = new MVButton(localized("Show in Finder"), style, box);
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        // The callback may be left empty by the creator of the aside, and calling an empty
        // `std::function` throws.
        if (shownDetail_ && revealAction_) revealAction_(shownDetail_->path);
    });
    exclude_ = new MVButton(localized("Exclude from Scans"), style, box);
    exclude_->setToolTip(localized("Never scan or suggest this again"));
    connect(exclude_, &QAbstractButton::clicked, this, [this] {
        // Hands over `excludePath`, which the model keeps apart from the `path` shown in the
        // panel.
        if (shownDetail_ && excludeAction_) excludeAction_(shownDetail_->excludePath);
    });
    excluded_ = new QWidget(box);
    auto* excludedRow = new QHBoxLayout(excluded_);
    excludedRow->setContentsMargins(0, 0, 0, 0);
    excludedRow->setSpacing(4);
    excludedRow->addWidget(new MVIconView(MVIcon::block, 15, MVColorToken::text2, false, excluded_), 0,
                           Qt::AlignVCenter);
    auto* excludedText = new MVText(localized("Excluded from scans"), excluded_);
    excludedText->mvText(MVTextStyle::caption).setColor(MVColorToken::text2);
    excludedRow->addWidget(excludedText, 0, Qt::AlignVCenter);
    mvAccessibilityCombined(excluded_);
    // As tall as the buttons, so that the label sits centred beside them.
    excluded_->setMinimumHeight(int(style.height()));
    for (QWidget* element : {static_cast<QWidget*>(open_), static_cast<QWidget*>(reveal_),
                             static_cast<QWidget*>(exclude_), excluded_}) {
        element->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        actions->addWidget(element);
    }
    detailsLayout_->addWidget(actionRow);
    return box;
}

void AnalysisAside::render(const mvcore::preset::AnalysisViewModel& model, qreal width) {
    // Widget widths are whole numbers, so 319.6 becomes 320.
    setFixedWidth(qRound(width));
    renderRows(model.rows);
    renderDetails(model.detail);
}

// Matches the new rows to the present widgets by id. With A, B and C shown and a model of B and D,
// B is updated, D is made, and A and C stay behind in `byID_` as the ones to retire. Ids must be
// unique within `rows`, since the map holds one widget for each.
void AnalysisAside::renderRows(const std::vector<AnalysisRowModel>& rows) {
    QHash<QString, AnalysisAsideRow*> kept;
    std::vector<AnalysisAsideRow*> ordered;
    QWidget* content = list_->widget();
    for (const AnalysisRowModel& model : rows) {
        AnalysisAsideRow* row = byID_.take(model.id());
        if (row == nullptr) {
            row = new AnalysisAsideRow(model, this, content);
        } else {
            row->render(model);
        }
        kept.insert(model.id(), row);
        ordered.push_back(row);
    }
    for (AnalysisAsideRow* gone : std::as_const(byID_)) rowsLayout_->removeWidget(gone);
    // Everything leaves the layout and goes back in at 0, 1, 2 and so on, which gives the model's
    // order with the stretch still last. Removing a widget from a layout neither hides it nor
    // takes its focus.
    for (AnalysisAsideRow* row : ordered) rowsLayout_->removeWidget(row);
    for (std::size_t index = 0; index < ordered.size(); ++index) {
        rowsLayout_->insertWidget(int(index), ordered[index]);
        // A widget made under a parent that is already visible starts hidden, and it has to be
        // showing before it can take the focus below.
        ordered[index]->show();
    }
    // The row that holds the keyboard focus may go with its level (a folder
    // drilled from it): focus stays in the list, on the new level's first
    // row, rather than leave it with the hidden row.
    const bool focusLeaves = std::any_of(byID_.cbegin(), byID_.cend(),
                                         [](const AnalysisAsideRow* gone) { return gone->hasFocus(); });
    if (focusLeaves && !ordered.empty()) ordered.front()->setFocus(Qt::OtherFocusReason);
    // A row may be gone while one of its own events is still being handled
    // (a double click that drilled it): it leaves on the next turn.
    for (AnalysisAsideRow* gone : std::as_const(byID_)) {
        gone->hide();
        gone->deleteLater();
    }
    byID_ = std::move(kept);
    // Replaced last because moving the focus above calls `setFocused`, which still walks the old
    // `rows_`. Those pointers remain valid until then, as `deleteLater` destroys nothing during
    // this call.
    rows_ = std::move(ordered);
}

// The buttons are listed even while they or the whole panel are hidden, so a caller must check
// which widgets can take focus. The chevrons are left out, as they take none.
std::vector<QWidget*> AnalysisAside::focusOrder() const {
    std::vector<QWidget*> order(sortHeaders_.begin(), sortHeaders_.end());
    order.insert(order.end(), rows_.begin(), rows_.end());
    for (QWidget* button : {open_, reveal_, exclude_}) order.push_back(button);
    return order;
}

void AnalysisAside::renderDetails(const std::optional<AnalysisDetailModel>& detail) {
    // `shownDetail_` starts out empty, so a first render without a detail would look unchanged;
    // `detailShown_` makes that first pass run anyway.
    if (detailShown_ && detail == shownDetail_) return;
    detailShown_ = true;
    shownDetail_ = detail;
    detailsBox_->setVisible(detail.has_value());
    details_ = detail ? detailsBox_ : nullptr;
    // The texts of the last entry stay in the hidden panel. The buttons cannot act on them,
    // because `shownDetail_` is already empty.
    if (!detail) return;
    detailName_->setText(detail->name);
    detailPath_->setText(detail->path);
    // The grid is replaced, not updated. With the title at 0 and the grid at 1, the new one goes
    // in at 1 and pushes the old one to 2, where it is then removed, so the order around it holds.
    const int at = detailsLayout_->indexOf(grid_);
    auto* grid = new D2InfoGrid(analysisInfoLines(*detail), 4, detailsBox_);
    detailsLayout_->insertWidget(at, grid);
    detailsLayout_->removeWidget(grid_);
    grid_->hide();
    grid_->deleteLater();
    grid_ = grid;
    note_->setText(detail->note);
    note_->setColor(detail->noteTone == mvcore::Tone::warn ? MVColorToken::warn : MVColorToken::text2);
    // An empty note is hidden so that it leaves no gap of spacing above the buttons.
    note_->setVisible(!detail->note.isEmpty());
    open_->setVisible(detail->canOpen);
    exclude_->setVisible(detail->canExclude);
    excluded_->setVisible(detail->isExcluded);
}

// A row with a parent passes it along, since its name alone does not say which folder holds it;
// one without is opened against the store's current state. There is no check for a folder here,
// and `row` must stay valid until the update returns.
void AnalysisAside::drill(const AnalysisRowModel& row) {
    ui_.update([&](AnalysisUI& ui) {
        if (row.parent) {
            ui.open(row.name, *row.parent);
        } else {
            ui.open(row.name, store_.state());
        }
    });
}

void AnalysisAside::setExpanded(const QString& name, bool expanded) {
    // `toggleExpanded` only flips, and this test turns it into a setter. Asking to expand a folder
    // that is already expanded would otherwise collapse it.
    if (ui_.get().expanded.contains(name) == expanded) return;
    ui_.update([&](AnalysisUI& ui) { ui.toggleExpanded(name); });
}

void AnalysisAside::hover(const AnalysisAsideRow& row, bool inside) {
    // On level 2 this is the parent's name, so pointing at a child sets the same hover as pointing
    // at its folder.
    const QString key = row.hoverKey();
    ui_.update([&](AnalysisUI& ui) {
        if (inside) {
            ui.hover = key;
        } else if (ui.hover == key) {
            // Another row may already have taken the hover.
            ui.hover.reset();
        }
    });
}

void AnalysisAside::select(const AnalysisRowModel& row) {
    // Rows on level 2 cannot be selected, so a click or Space on one changes nothing.
    if (row.level != 1) return;
    // Copied first, because a row passes its own `row_` by reference and a render would overwrite
    // it.
    const QString name = row.name;
    ui_.update([&](AnalysisUI& ui) { ui.selected = name; });
}

void AnalysisAside::setFocused(const std::optional<QString>& id) {
    if (focused_ == id) return;
    focused_ = id;
    // Repaints all the rows, as the ring may have to leave one and appear on another; each reads
    // `focused_` again in `showsRing`.
    for (AnalysisAsideRow* row : rows_) row->update();
}

}  // namespace mvfeatures::preset
