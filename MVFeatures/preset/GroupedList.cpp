/*
 * Lays out lists of collapsible groups and the page areas around them. Header cells and row cells
 * are placed on the same kind of track grid, so columns line up when both are given the same
 * tracks and gap. GroupedList is built empty; setHeader or setSortHeader puts a header above its
 * scroller, and setRows replaces the rows, their keyboard entries and the cursor together. Around
 * it, stackSectionSlots must give the slots their layouts before showsSectionData fills one with
 * either a state view or the section's data. User actions leave through callbacks or direct calls
 * on the store.
 */
#include "MVFeatures/preset/GroupedList.h"

#include <QtCore/QEvent>
#include <QtCore/QVariant>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

#include <QCoro/QCoroTask>

#include <memory>
#include <utility>

#include "MVCore/foundation/FileActions.h"
#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVFeatures/kit/D2Flow.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/ResultSortHeader.h"
#include "MVFeatures/kit/SectionBars.h"
#include "MVFeatures/kit/SectionStates.h"
#include "MVFeatures/kit/TableScrolling.h"
#include "MVFeatures/preset/PresetPressable.h"

namespace mvfeatures::preset {

using namespace mvdesign;

// The explicit cursor wins and `current` is only the fallback; with neither set the result is
// empty.
std::optional<QString> shownCursor(const std::optional<QString>& cursor,
                                   const std::optional<QString>& current) {
    return cursor ? cursor : current;
}

// Installs the layout on `grid`, which must not have one yet, since a QWidget takes only one.
// Cells fill the tracks in the order given, each taking `span` of them, so the order of `cells` is
// the order of the columns.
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

// Returns the row's one cell for use as a grid, or null when the row isn't laid out as a cell
// followed by a stretch.
QWidget* rowGrid(D2Row& row) {
    // The row keeps its cells to the leading edge with a stretch after them;
    // its one grid cell takes that room instead.
    auto* cells = qobject_cast<QBoxLayout*>(row.layout());
    // Two items are needed: with a single one, index 0 and the last index would be the same item,
    // and the second setStretch would undo the first.
    if (cells == nullptr || cells->count() < 2) return nullptr;
    cells->setStretch(0, 1);
    cells->setStretch(cells->count() - 1, 0);
    return cells->itemAt(0)->widget();
}

// Rounds up and adds one pixel: 52 gives 53, and 51.5 also gives 53.
void keepRowHeight(D2Row& row, qreal minHeight) {
    row.setMinimumHeight(qCeil(minHeight) + 1);
}

// ---- Row texts

MVCheckState checkStateOf(mvcore::CheckState check) {
    switch (check) {
        case mvcore::CheckState::on: return MVCheckState::on;
        case mvcore::CheckState::mixed: return MVCheckState::mixed;
        case mvcore::CheckState::off: break;
    }
    // Reached for `off`, and also for a value outside the enum, so an unknown state shows as
    // unchecked.
    return MVCheckState::off;
}

MVText* rowText(const QString& text, MVTextStyle style, MVColorToken color, bool numeric) {
    auto* view = new MVText(text);
    view->mvText(style, numeric).setColor(color);
    view->setElideMode(Qt::ElideRight);
    return view;
}

// Elided on the left, so a path too long for its column keeps its end, the part that tells
// neighbouring files apart.
MVText* rowPathText(const QString& path) {
    auto* view = new MVText(path);
    view->setFont(MVFont::monospaced(11, QFont::Normal));
    view->setColor(MVColorToken::text2);
    view->setElideMode(Qt::ElideLeft);
    return view;
}

MVText* rowSizeText(const QString& size, MVTextStyle style) {
    MVText* view = rowText(size, style, MVColorToken::text, true);
    view->setLineAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return view;
}

// Stacks the lines from top to bottom in the order given; the box becomes their parent and so owns
// them.
QWidget* rowLines(const std::vector<QWidget*>& lines, int spacing) {
    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    for (QWidget* line : lines) stack->addWidget(line);
    return box;
}

// ---- GroupChevron

GroupChevron::GroupChevron(bool open, qreal size, QWidget* parent)
    : QWidget(parent), open_(open), size_(size) {
    // Fixed in both directions, so a layout gives the chevron exactly its size hint and never
    // stretches it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Rounded up so that a fractional size isn't clipped: 10.5 asks for 11 pixels.
QSize GroupChevron::sizeHint() const {
    return {qCeil(size_), qCeil(size_)};
}

void GroupChevron::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, size_, size_);
    if (open_) {
        // Turns the right-pointing chevron about its own centre so that it points down. In a frame
        // of 10, the tip at (10, 5) becomes (5, 0) relative to the centre, turns to (0, 5) and
        // lands at (5, 10). Without the two translations it would turn about the widget's corner
        // and leave the frame.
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
    // Flipping is offered for each group. The selecting action is added only when `allSelected`
    // has a value; its label names what the action will do, so true reads "Deselect All".
    std::vector<AccessibleAction> actions{
        {isOpen ? localized("Collapse") : localized("Expand"), std::move(onFlip)}};
    if (allSelected) {
        actions.push_back(
            {*allSelected ? localized("Deselect All") : localized("Select All"), std::move(onCheck)});
    }
    return actions;
}

// The two actions depend on different things: details on whether `onInspect` is callable,
// selection on whether `selected` has a value. A row with neither gets an empty list.
std::vector<AccessibleAction> itemRowActions(std::optional<bool> selected, std::function<void()> onInspect,
                                             std::function<void()> onToggle) {
    std::vector<AccessibleAction> actions;
    if (onInspect) actions.push_back({localized("Show details"), std::move(onInspect)});
    if (selected)
        actions.push_back({*selected ? localized("Deselect") : localized("Select"), std::move(onToggle)});
    return actions;
}

// ---- GroupHeaderRow

GroupHeaderRow::GroupHeaderRow(const Content& content, const Look& look, const Speech& speech,
                               const std::vector<GridTrack>& tracks, qreal gap, bool isCursor,
                               std::function<void()> onCheck, std::function<void()> onFlip,
                               std::function<void()> onClick, QWidget* parent)
    : D2Row(false, look.minHeight, MVAdaptiveStyle{MVColorToken::surface2}, GroupedList::leading + checkShift,
            GroupedList::trailing, 4, onClick ? onClick : onFlip, isCursor, content.key, {new QWidget},
            parent),
      grid_(rowGrid(*this)) {
    // The base was built with one blank widget as its only cell, and rowGrid has just returned
    // that widget as `grid_`; everything below is placed in it. A click on the row runs `onClick`
    // when there is one and otherwise flips the group.
    keepRowHeight(*this, look.minHeight);
    chevron_ = new GroupChevron(content.isOpen, chevronSize);
    checkbox_ = new MVCheckbox(checkStateOf(content.check), content.checkLabel, content.checkDisabled,
                               QString(), onCheck);
    auto* check = new QWidget;
    auto* checkRow = new QHBoxLayout(check);
    checkRow->setContentsMargins(0, 0, 0, 0);
    checkRow->setSpacing(look.chevronSpacing);
    checkRow->addWidget(chevron_, 0, Qt::AlignVCenter);
    checkRow->addWidget(checkbox_, 0, Qt::AlignVCenter);
    check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    icon_ = new MVIconView(iconNamed(content.icon), 17, MVColorToken::accentText);
    // Name and count share one text, the name as its lead in the stronger style, so they are laid
    // out as a single line above the note.
    MVText* title =
        rowText(QStringLiteral("\u00B7 ") + content.count, MVTextStyle::body, MVColorToken::text2);
    title->setLead(content.name, MVTextStyle::bodyStrong, MVColorToken::text);
    QWidget* lines =
        rowLines({title, rowText(content.note, MVTextStyle::caption, MVColorToken::text2)}, look.lineSpacing);
    auto* name = new QWidget;
    auto* nameRow = new QHBoxLayout(name);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(8);
    nameRow->addWidget(icon_, 0, Qt::AlignVCenter);
    nameRow->addWidget(lines, 1, Qt::AlignVCenter);

    // The check cell and the size take one track each and the name spans the rest: with five
    // tracks the spans are 1, 3 and 1. At least three tracks are needed, or the name would have no
    // span. The row's inset is `leading + checkShift` and the margin set below is `-checkShift`,
    // so the tracks still begin at `leading`: with 16 and -10, that is 6 + 10 = 16.
    layTracks(grid_, tracks, gap,
              {{check, 1, checkShift},
               {name, int(tracks.size()) - 2, 0},
               {rowSizeText(content.size, MVTextStyle::bodyStrong), 1, 0}});
    // The chevron and box stand in the leading inset: the grid reaches into
    // it, so they are not cut at its edge, and keeps the tracks where the
    // other rows have them.
    grid_->layout()->setContentsMargins(int(-checkShift), 0, 0, 0);

    // A disabled check box yields no value, which drops the selecting action. A mixed state counts
    // as not all selected, so the action then offers to select the rest.
    const std::optional<bool> allSelected =
        content.checkDisabled ? std::nullopt : std::optional<bool>(content.check == mvcore::CheckState::on);
    // The callbacks are moved only here, after the base row and the check box have taken their
    // copies; moving them earlier would leave those with empty functions.
    mvAccessibilityListRow(
        this, speech.label, speech.value,
        groupRowActions(content.isOpen, allSelected, std::move(onFlip), std::move(onCheck)));
}

// ---- Inspector buttons

InspectorFileButtons::InspectorFileButtons(std::function<void()> onReveal, std::function<void()> onExclude)
    : box(new QWidget) {
    // The box has no parent yet, so the caller must place it; it owns both buttons. Both callbacks
    // must be callable, because the click handlers invoke them without a check.
    auto* flow = new D2Flow(spacing, spacing, box);
    reveal = new MVButton(localized("Show in Finder"), MVButtonStyle{}, box);
    exclude = new MVButton(localized("Exclude from Scans"), MVButtonStyle{}, box);
    exclude->setToolTip(localized("Never scan or suggest this again"));
    QObject::connect(reveal, &QAbstractButton::clicked, reveal,
                     [onReveal = std::move(onReveal)] { onReveal(); });
    QObject::connect(exclude, &QAbstractButton::clicked, exclude,
                     [onExclude = std::move(onExclude)] { onExclude(); });
    flow->addWidget(reveal);
    flow->addWidget(exclude);
}

namespace {

// The service and the paths are taken by value so that they live in the coroutine's frame.
// References could dangle, as the caller returns while the reveal is still pending.
QCoro::Task<> revealTask(std::shared_ptr<mvcore::FileActionsService> fileActions, QStringList paths) {
    const mvcore::FileActionOutcome outcome = co_await fileActions->revealInFinder(std::move(paths));
    (void)outcome;  // the file manager shows whatever it can; nothing to tell
}

}  // namespace

// Starts the task and drops its handle: a QCoro task begins at once and runs to its end without
// being awaited, so the call does not wait for the file manager.
void revealIgnoringOutcome(mvcore::preset::AppStore& store, const QString& path) {
    static_cast<void>(revealTask(store.fileActions(), QStringList{path}));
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
    // This stretch stays the last item of the column. Rows are inserted before it, so a short list
    // keeps to the top instead of spreading over the height.
    rows->addStretch(1);
    // Starts without rows or cursor, which setRows supplies. An empty `now` falls back to the
    // system clock; passing another lets a caller control the timing.
    scroll_ = new KeyboardListScroll(
        {}, std::nullopt, std::move(keys.onMove), std::move(keys.onToggle), std::move(keys.onOpen),
        std::move(keys.onSelectAll), content_,
        now ? std::move(now) : KeyboardListScroll::Clock(KeyboardListScroll::systemNow), this);
    // The rows lie on the screen's surface.
    scroll_->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    stack->addWidget(scroll_, 1);
    mvAccessibilityContainer(this, label);
    // The rows show the cursor; the ring round them tells that Tab brought
    // the keyboard here (a click does not draw it).
    KeyboardListScroll* scroll = scroll_;
    mvFocusRing(scroll, [scroll] {
        MVControlDecoration decoration;
        decoration.ring = {.isOn = mvHasKeyboardFocus(scroll),
                           .cornerRadius = 0,
                           .width = MVSize::focusRing,
                           .color = MVColorToken::focus,
                           .gap = 0};
        return decoration;
    });
}

// The old header is hidden at once because deleteLater waits for the event loop, and until then
// both would show. The new one goes in at index 0, above the scroller.
void GroupedList::setHeader(QWidget* cells) {
    if (header_ != nullptr) {
        header_->hide();
        header_->deleteLater();
    }
    header_ = new D2TableHeader(leading, trailing, 0, {cells}, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header_);
    reserveScrollBarWidth(header_, scroll_);
}

void GroupedList::setSortHeader(mvcore::TableSortSession& sorts, mvcore::ResultTable table,
                                const std::vector<GridTrack>& tracks, qreal gap,
                                const std::vector<SortColumn>& columns) {
    auto* filler = new QWidget;
    filler->setFixedHeight(1);
    // The filler occupies the first track, where rows have their check box, so titles start at the
    // second. `tracks` therefore needs one more entry than there are columns: three titles take
    // four tracks.
    std::vector<TrackCell> cells{{filler}};
    // Cleared before the old titles go away with the header that setHeader replaces, so that no
    // pointer to them is kept.
    headers_.clear();
    for (const SortColumn& column : columns) {
        auto* title = new ResultSortHeader(sorts, table, column.column, column.title, std::nullopt,
                                           column.trailing, 11, {});
        headers_.push_back(title);
        cells.push_back({title});
    }
    setHeader(trackGrid(tracks, gap, cells));
}

// Takes over the new row widgets and discards the previous ones. The widgets must be newly made
// for each call: one passed in again would already be scheduled for deletion.
void GroupedList::setRows(const std::vector<QWidget*>& rows, std::vector<mvcore::ListNavRow> navRows,
                          std::optional<QString> cursor) {
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    for (QWidget* old : rows_) {
        column->removeWidget(old);
        old->hide();
        // Out of the content at once, so the keyboard's lookup of a row by
        // its key finds only the new rows.
        old->setParent(nullptr);
        // Deferred, because a row's own click may have led here and its handler would still be
        // running.
        old->deleteLater();
    }
    rows_ = rows;
    for (std::size_t index = 0; index < rows_.size(); ++index) column->insertWidget(int(index), rows_[index]);
    // Rows are handed over before the cursor, so the cursor is set against the list it belongs to.
    scroll_->setRows(std::move(navRows));
    scroll_->setCursorID(std::move(cursor));
}

QWidget* GroupedList::row(const QString& key) const {
    for (QWidget* each : rows_) {
        const QVariant named = each->property(navIDProperty);
        // The validity check keeps a row without the property from matching an empty key, as an
        // invalid QVariant also converts to an empty string. When keys repeat, the first row wins.
        if (named.isValid() && named.toString() == key) return each;
    }
    return nullptr;
}

// ---- The section around a grouped list

void stackSectionSlots(ChromeBox* section, std::initializer_list<QWidget*> areas) {
    section->setFill(MVColorToken::surface);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (QWidget* slot : areas) {
        auto* column = new QVBoxLayout(slot);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Only the last area stretches: with a toolbar and a content slot, the toolbar keeps its
        // natural height and the content takes what remains. Each slot also gets its own empty
        // layout, into which showsSectionData later adds the state view.
        stack->addWidget(slot, slot == *(areas.end() - 1) ? 1 : 0);
    }
}

// Joins the tab stops of the parts in the order given. They are collected at the time of the call,
// so widgets built afterwards are not in the chain until it is made again.
void chainInReadingOrder(std::initializer_list<QWidget*> parts) {
    std::vector<QWidget*> order;
    for (QWidget* part : parts) {
        const std::vector<QWidget*> stops = tabStopsWithin(part);
        order.insert(order.end(), stops.begin(), stops.end());
    }
    chainTabOrder(order);
}

bool widthClassMayChange(const QEvent* event) {
    return event->type() == environmentChangeEvent() || event->type() == QEvent::ParentChange;
}

// A null `binding` is allowed and the event is then ignored, so this can be called before the
// section has its queue.
void rerenderOnWidthClass(const QEvent* event, StoreRenderQueue* binding) {
    if (binding != nullptr && widthClassMayChange(event)) binding->request();
}

// Being shown counts too, beyond the two changes above. The current width class is passed on even
// when it is the same as before, so `setCompact` must accept repeated values.
void forwardWidthClass(const QEvent* event, const QWidget* screen, const std::function<void(bool)>& setCompact) {
    if (widthClassMayChange(event) || event->type() == QEvent::Show) setCompact(mvCompactWidth(screen));
}

// Decides what the slot holds and returns true only when the data view is in place and the caller
// should go on to fill it. A state takes precedence over data, and with neither the slot is left
// cleared.
bool showsSectionData(const SectionContent& content, mvcore::preset::AppStore& store,
                      const std::optional<mvcore::StateViewModel>& state, bool hasData, bool built) {
    if (state) {
        // An equal state keeps the view already there, so repeated renders do not rebuild it.
        if (content.stateView != nullptr && content.stateShown == state) return false;
        // Clearing comes first, so that what it resets cannot wipe the state and view recorded
        // next.
        content.clear();
        content.stateShown = state;
        mvcore::preset::AppStore* held = &store;
        content.stateView = new SectionStateView(
            *state, [held](mvcore::ViewAction action) { held->perform(action); }, content.slot);
        content.slot->layout()->addWidget(content.stateView);
        return false;
    }
    if (!hasData) {
        content.clear();
        return false;
    }
    // Built only when not yet standing; later renders reuse the same widgets and only update them.
    if (!built) {
        content.clear();
        content.build();
    }
    return true;
}

// The list takes all spare width, while the inspector slot keeps the width its content asks for.
// The slot is handed back through `inspectorSlot`, empty but with a layout ready.
QWidget* listBesideInspector(GroupedList* list, QWidget*& inspectorSlot, QWidget* parent) {
    auto* body = new QWidget(parent);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(list, 1);
    inspectorSlot = new QWidget(body);
    auto* inspectorLayout = new QVBoxLayout(inspectorSlot);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(inspectorSlot);
    return body;
}

// `clearPaths` is called at the moment of the click, not when the bar is built, so it deselects
// the paths that apply then. The handlers keep a pointer to the store, which must outlive the bar.
SelectionBottomBar* sectionBottomBar(mvcore::preset::AppStore& store,
                                     std::function<std::vector<QString>()> clearPaths, QWidget* parent) {
    mvcore::preset::AppStore* held = &store;
    return new SelectionBottomBar(
        QString(), QString(), true, true, QString(),
        [held, clearPaths = std::move(clearPaths)] { held->setPaths(clearPaths(), false); },
        [held] { held->openReview(std::nullopt, QStringLiteral("Cleanup")); }, parent);
}

}  // namespace mvfeatures::preset
