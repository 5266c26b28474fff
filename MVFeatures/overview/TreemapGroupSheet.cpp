/*
 * Shows the contents of one treemap group as a sheet inside the window and keeps it in step with a
 * model that loads the rows in steps. Showing the sheet opens the group in the model, and hiding
 * or destroying it resets the model. Changes in the model, the store or the scan state all lead to
 * render, which adds or rebuilds rows and sets what is visible. Rows hold no tree entry: each use
 * resolves the row's id again against the current session and folder, so an outdated row can't be
 * acted on.
 */
#include "MVFeatures/overview/TreemapGroupSheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "MVCore/foundation/MVFormat.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVFocusRing.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVFeatures/kit/FocusHandOff.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/overview/OverviewWidgets.h"

namespace mvfeatures {

using namespace mvdesign;

namespace {

MVButtonStyle secondary() {
    return MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt};
}

// Counts beyond the largest signed 64-bit value read as that value.
QString clampedNumber(std::uint64_t count) {
    constexpr auto largest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    // The limit is applied before the cast, which would otherwise turn 2^63 into a negative
    // number; it reads as 9223372036854775807 instead.
    return mvcore::MVFormat::number(std::int64_t(std::min(count, largest)));
}

}  // namespace

TreemapGroupSheet::TreemapGroupSheet(mvcore::LiveAppStore& store, mvcore::TreemapGroupContext context,
                                     std::shared_ptr<mvcore::TreemapDirectoryQuerying> query,
                                     std::function<void()> close, mvcore::TreemapGroupModel* model,
                                     QWidget* parent)
    : ChromeBox(parent),
      store_(store),
      context_(std::move(context)),
      query_(std::move(query)),
      close_(std::move(close)),
      model_(model) {
    // The sheet takes ownership, so the model must not be null and must not be deleted elsewhere.
    // The store is only referenced and has to outlive the sheet.
    model_->setParent(this);
    setObjectName(QStringLiteral("live.treemap.group"));
    setFill(MVColorToken::surface);
    setShape(MVShape::roundedRectangle(10));
    mvAccessibilityContainer(this, localized("Grouped items"));
    setMinimumSize(minimumSheetSize);
    setMaximumHeight(maximumSheetHeight);
    setFocusPolicy(Qt::NoFocus);
    // It stands in the window over the panel: the focus rings of controls
    // beneath stay under it.
    mvMarkInWindowSheet(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* title = detail::styledText(context_.title, MVTextStyle::headline, MVColorToken::text, false, this);
    mvAccessibilityHeading(title);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    closeButton_ = new MVButton(localized("Close"), secondary(), this);
    header->addWidget(closeButton_, 0, Qt::AlignVCenter);
    stack->addLayout(header);
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        // The sheet doesn't hide itself; closing is left to the callback, and without one the
        // button has no effect.
        if (close_) close_();
    });

    auto* allocation =
        detail::styledText(context_.allocationText, MVTextStyle::bodyStrong, MVColorToken::text, false, this);
    allocation->setNumeric(true);
    stack->addWidget(allocation);
    stack->addWidget(detail::styledText(
        localized("Smaller items in this folder. Open a folder to explore it, or show an item in Finder."),
        MVTextStyle::caption, MVColorToken::text2, true, this));

    auto* list = new QWidget;
    auto* listStack = new QVBoxLayout(list);
    // Room for the ring of a row's button, which the list's view would cut
    // where the button stands flush with its edge.
    const int ring = int(MVSize::focusRing);
    listStack->setContentsMargins(ring, ring, ring, ring);
    listStack->setSpacing(12);
    // Rows get a layout of their own, so renderRows can empty it without touching the empty text
    // and the stretch that follow.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(12);
    listStack->addLayout(rowsLayout_);
    emptyText_ = detail::styledText(localized("No individually listed items are available for this group."),
                                    MVTextStyle::body, MVColorToken::text, true, list);
    listStack->addWidget(emptyText_);
    listStack->addStretch(1);
    scroll_ = new QScrollArea(this);
    // The list was made without a parent; the scroll area owns it from here on.
    scroll_->setWidget(list);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Nothing scrolls sideways: names and paths are elided to the width at hand.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMinimumHeight(minimumListHeight);
    // The list scrolls with the wheel and follows the focus of its rows'
    // buttons; the area itself is no Tab stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    stack->addWidget(scroll_, 1);

    retention_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::text2, true, this);
    stack->addWidget(retention_);
    unreadable_ = detail::styledText(unreadableText(context_.unreadableOmitted), MVTextStyle::caption,
                                     MVColorToken::warn, true, this);
    // This count belongs to the context, which stays the same for the sheet's life, so render has
    // no need to update it.
    unreadable_->setVisible(context_.unreadableOmitted != 0);
    stack->addWidget(unreadable_);
    error_ = detail::styledText(QString(), MVTextStyle::caption, MVColorToken::warn, true, this);
    stack->addWidget(error_);
    retry_ = new MVButton(localized("Try Again"), secondary(), this);
    stack->addWidget(retry_, 0, Qt::AlignLeading);
    connect(retry_, &QAbstractButton::clicked, this, [this] { model_->retry(query_); });

    auto* footer = new QHBoxLayout;
    spinner_ = new MVSpinner(this);
    footer->addWidget(spinner_, 0, Qt::AlignVCenter);
    loadingText_ = detail::styledText(localized("Loading items..."), MVTextStyle::caption, MVColorToken::text,
                                      false, this);
    footer->addWidget(loadingText_, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    loadMore_ = new MVButton(localized("Load More"), secondary(), this);
    loadMore_->setObjectName(QStringLiteral("live.treemap.group.more"));
    footer->addWidget(loadMore_, 0, Qt::AlignVCenter);
    stack->addLayout(footer);
    connect(loadMore_, &QAbstractButton::clicked, this, [this] { model_->loadMore(query_); });

    connect(model_, &mvcore::TreemapGroupModel::changed, this, &TreemapGroupSheet::render);
    // A new session or another treemap folder stops every row resolving.
    connect(&store_, &mvcore::LiveAppStore::changed, this, &TreemapGroupSheet::render);
    connect(&store_.state(), &mvcore::LiveScanState::changed, this, &TreemapGroupSheet::render);
    // Gives every view its first state; loading starts later, in showEvent.
    render();
}

TreemapGroupSheet::~TreemapGroupSheet() {
    // Nothing the model still runs may reach a sheet that is gone.
    model_->disconnect(this);
    // Follows the disconnect, so a change signalled by the reset can't call render on a sheet
    // being destroyed.
    model_->reset();
}

QSize TreemapGroupSheet::sizeHint() const {
    return idealSize;
}

QString TreemapGroupSheet::retentionText(std::uint64_t omittedFiles, std::uint64_t foldedDirectories) {
    // An empty result tells render to hide the line. If just one count is zero both are still
    // named, as in 5 files and 0 folders.
    if (omittedFiles == 0 && foldedDirectories == 0) return {};
    return localized("The scan did not retain individual details for ") + clampedNumber(omittedFiles) +
           localized(" files and ") + clampedNumber(foldedDirectories) +
           localized(" folders. Scan a smaller folder to see more detail.");
}

QString TreemapGroupSheet::unreadableText(std::uint64_t unreadableOmitted) {
    return clampedNumber(unreadableOmitted) +
           localized(" more unreadable folders could not be individually listed.");
}

std::optional<mvengine::TreeEntry> TreemapGroupSheet::resolved(const mvcore::TreemapGroupRow& row) const {
    // Asks with the group, the row, the scan session and the folder the treemap shows now. The
    // result is not kept, since the last two can change while the sheet is open.
    return model_->entry(context_.id, row.id, store_.state().sessionID(),
                         store_.treemap().currentDirectoryId());
}

const mvcore::TreemapGroupRow* TreemapGroupSheet::row(const QString& rowID) const {
    const std::vector<mvcore::TreemapGroupRow>& rows = model_->rows();
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const mvcore::TreemapGroupRow& each) { return each.id == rowID; });
    // Points into the model's own vector, so it holds only until the rows change; callers use it
    // at once and don't store it.
    return found != rows.end() ? &*found : nullptr;
}

void TreemapGroupSheet::render() {
    const mvcore::TreemapGroupModel& model = *model_;
    renderRows();
    // Shown only when the listing has truly ended with nothing. While loading, after an error or
    // with more to fetch, an empty list is not yet an answer.
    emptyText_->setVisible(!model.isLoading() && model.rows().empty() && !model.hasMore() &&
                           !model.errorText().has_value());
    const QString retention = retentionText(model.omittedFiles(), model.foldedDirectories());
    retention_->setText(retention);
    retention_->setVisible(!retention.isEmpty());
    error_->setText(model.errorText().value_or(QString()));
    error_->setVisible(model.errorText().has_value());
    retry_->setVisible(model.errorText().has_value());
    spinner_->setVisible(model.isLoading());
    loadingText_->setVisible(model.isLoading());
    loadMore_->setVisible(model.hasMore());
    // Stays in place while a page loads but can't be clicked, so one click can't be followed by a
    // second request for more.
    loadMore_->setEnabled(!model.isLoading());
}

void TreemapGroupSheet::renderRows() {
    const std::vector<mvcore::TreemapGroupRow>& rows = model_->rows();
    // Rows only grow while one context is listed; anything else starts over.
    bool prefix = rowViews_.size() <= rows.size();
    for (std::size_t index = 0; prefix && index < rowViews_.size(); ++index)
        prefix = rowViews_[index].id == rows[index].id;
    if (!prefix) {
        // Deleting a layout item doesn't delete its widget, so each is disposed of separately. The
        // dividers sit in the same layout and go along with the rows.
        while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
            detail::discardWidget(item->widget());
            delete item;
        }
        rowViews_.clear();
    }
    for (std::size_t index = rowViews_.size(); index < rows.size(); ++index) {
        RowView view = makeRow(rows[index]);
        rowsLayout_->addWidget(view.widget);
        auto* divider = new MVSeparator(false, false, rowsLayout_->parentWidget());
        rowsLayout_->addWidget(divider);
        rowViews_.push_back(view);
    }
    // By now both vectors have the same length and order, so one index serves both. Older rows are
    // included because an entry can stop resolving while its row stays the same.
    for (std::size_t index = 0; index < rows.size(); ++index) renderRowActions(rowViews_[index], rows[index]);
}

// Creates the widgets of one row and connects its buttons. Texts are set here once; what can
// change later is left to renderRowActions.
TreemapGroupSheet::RowView TreemapGroupSheet::makeRow(const mvcore::TreemapGroupRow& row) {
    RowView view;
    view.id = row.id;
    auto* widget = new QWidget(rowsLayout_->parentWidget());
    widget->setObjectName(QStringLiteral("live.treemap.group.row"));
    mvAccessibilityContainer(widget);
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* name = detail::styledText(row.name, MVTextStyle::bodyStrong, MVColorToken::text, false, widget);
    name->setElideMode(Qt::ElideMiddle);
    // With its width hint ignored, a long name gives way and is elided, so the size beside it
    // keeps its full width.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1, Qt::AlignVCenter);
    auto* size = detail::styledText(row.size, MVTextStyle::caption, MVColorToken::text, false, widget);
    size->setNumeric(true);
    line->addWidget(size, 0, Qt::AlignVCenter);
    stack->addLayout(line);
    auto* path = detail::styledText(row.path, MVTextStyle::caption, MVColorToken::text2, false, widget);
    // Cutting on the left keeps the end of the path, where the item's own name stands.
    path->setElideMode(Qt::ElideLeft);
    path->setSelectable(true);
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(path);
    // An unreadable row gets no buttons. Its actions, open and reveal pointers stay null, and
    // renderRowActions returns early on that.
    if (row.isUnreadable) {
        stack->addWidget(detail::styledText(localized("Not readable"), MVTextStyle::caption,
                                            MVColorToken::warn, false, widget));
        view.widget = widget;
        return view;
    }
    view.actions = new QWidget(widget);
    auto* buttons = new QHBoxLayout(view.actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    view.open = new MVButton(localized("Open"), secondary(), view.actions);
    view.reveal = new MVButton(localized("Show in Finder"), secondary(), view.actions);
    buttons->addWidget(view.open);
    buttons->addWidget(view.reveal);
    buttons->addStretch(1);
    stack->addWidget(view.actions);
    // The buttons capture a copy of the id and not the row, as the model's vector may move or drop
    // its rows before a click.
    const QString rowID = row.id;
    connect(view.open, &QAbstractButton::clicked, this, [this, rowID] { openRow(rowID); });
    connect(view.reveal, &QAbstractButton::clicked, this, [this, rowID] { revealRow(rowID); });
    view.widget = widget;
    return view;
}

void TreemapGroupSheet::renderRowActions(const RowView& view, const mvcore::TreemapGroupRow& row) {
    if (view.actions == nullptr) return;
    const std::optional<mvengine::TreeEntry> entry = resolved(row);
    // Open is for folders that still resolve. When the entry is gone, Open is hidden and Show in
    // Finder stays visible but disabled along with its container.
    view.open->setVisible(entry.has_value() && entry->kind == mvengine::EntryKind::Directory);
    view.actions->setEnabled(entry.has_value());
}

void TreemapGroupSheet::openRow(const QString& rowID) {
    // Looked up again on the click: if the row has left the list or no longer resolves, nothing
    // happens and the sheet stays open.
    const mvcore::TreemapGroupRow* listed = row(rowID);
    if (listed == nullptr) return;
    const std::optional<mvengine::TreeEntry> entry = resolved(*listed);
    if (!entry) return;
    // Closing deletes this sheet: keep what the store call needs first.
    mvcore::LiveAppStore& store = store_;
    // Called through a copy, because close_ is destroyed with the sheet while the callback may
    // still be running. The entry is a local copy too and outlives the row it came from.
    const std::function<void()> close = close_;
    if (close) close();
    static_cast<void>(store.openTreemapDirectory(*entry));
}

void TreemapGroupSheet::revealRow(const QString& rowID) {
    const mvcore::TreemapGroupRow* listed = row(rowID);
    if (listed == nullptr) return;
    const std::optional<mvengine::TreeEntry> entry = resolved(*listed);
    if (!entry) return;
    // Started, not awaited; the outcome is not shown.
    static_cast<void>(store_.fileActions().revealInFinder({QString::fromStdString(entry->displayPath)}));
}

bool TreemapGroupSheet::event(QEvent* event) {
    // Escape is the sheet's before any window shortcut sees it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Accepting the override makes Qt send the key as an ordinary press instead of firing
            // a shortcut; keyPressEvent then does the closing.
            event->accept();
            return true;
        }
    }
    return ChromeBox::event(event);
}

void TreemapGroupSheet::keyPressEvent(QKeyEvent* event) {
    // A press that the focused control leaves unhandled travels up to the sheet. Escape with a
    // modifier is passed on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (close_) close_();
        return;
    }
    ChromeBox::keyPressEvent(event);
}

// Qt's default handling passes Tab from a child up through its parents, so the request arrives
// here whichever control has focus. Each path returns true, which keeps focus from moving on to
// the window behind.
bool TreemapGroupSheet::focusNextPrevChild(bool next) {
    // Tab cycles among the sheet's own controls.
    QList<QWidget*> chain;
    for (QWidget* widget : findChildren<QWidget*>()) {
        // The bit test also accepts StrongFocus, which includes Tab. Buttons in a disabled row
        // count as disabled themselves and are skipped.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(this) && widget->isEnabled())
            chain.push_back(widget);
    }
    if (chain.isEmpty()) return true;
    // In focus-chain order, as the window would walk it.
    QList<QWidget*> ordered;
    QWidget* start = chain.front();
    QWidget* walk = start;
    // The window's focus chain is a ring that also runs through widgets outside the sheet, which
    // are passed over. The walk ends back at the start or as soon as all controls are found.
    do {
        if (chain.contains(walk) && !ordered.contains(walk)) ordered.push_back(walk);
        walk = walk->nextInFocusChain();
    } while (walk != nullptr && walk != start && ordered.size() < chain.size());
    // Controls the walk didn't meet go at the end, so none becomes unreachable.
    for (QWidget* widget : chain)
        if (!ordered.contains(widget)) ordered.push_back(widget);
    const qsizetype at = ordered.indexOf(QApplication::focusWidget());
    const qsizetype count = ordered.size();
    // Adding count - 1 steps back without going negative: of 4 controls, back from 0 gives (0 + 3)
    // % 4 = 3, and forward from 3 gives 4 % 4 = 0. If focus is on none of them, Tab starts at the
    // first and Shift+Tab at the last.
    const qsizetype target = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    ordered[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The list scrolls to the row only for moves between its own rows; one
    // reached from Close, or round from the other end, would stay out of
    // sight with its ring.
    mvScrollIntoView(ordered[target]);
    return true;
}

void TreemapGroupSheet::showEvent(QShowEvent* event) {
    ChromeBox::showEvent(event);
    // A model that already holds this group is left as it is, so showing the sheet again doesn't
    // start the listing over needlessly.
    if (model_->contextID() != std::optional<QUuid>(context_.id)) model_->open(context_, query_);
    // Focus moves into the sheet.
    closeButton_->setFocus(Qt::OtherFocusReason);
}

void TreemapGroupSheet::hideEvent(QHideEvent* event) {
    ChromeBox::hideEvent(event);
    // Ends the listing as soon as the sheet is out of sight, without waiting for its destructor.
    model_->reset();
}

}  // namespace mvfeatures
