/*
 * Shows the history screen and its toolbar from fields supplied by the host. setFields stores them
 * and renders three slots in turn: a failure banner, the main region and a retention note; each
 * slot compares a key with its last one, so unchanged widgets are kept. With entries present, the
 * region holds a table beside a detail panel, and a sort or selection goes straight to renderList.
 * The banner and the panel call back through fields_ at the time of the press, so widgets built
 * earlier still reach the host's latest actions. The toolbar stands apart and takes its count and
 * actions at construction.
 */
#include "MVFeatures/sheets/HistoryPresentation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "MVCore/foundation/TableSortSession.h"
#include "MVDesignSystem/controls/MVBanner.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVSeparator.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetInvokerModifier.h"
#include "MVFeatures/kit/SheetParts.h"
#include "MVFeatures/sheets/HistoryTable.h"

namespace mvfeatures {

using namespace mvdesign;
using mvcore::HistoryEntry;
using mvcore::HistoryPhase;
using Failure = mvcore::LiveHistoryModel::Failure;

namespace historypresentation {

// Empties `slot` and puts `content` (may be null) in it.
void refill(QWidget* slot, QWidget* content) {
    // The cast is unchecked, so `slot` must come from makeSlot, which gives it this kind of
    // layout.
    auto* layout = static_cast<QVBoxLayout*>(slot->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, since the call may come from a signal of a button
            // inside this very widget. Hiding it first takes it off the screen in the meantime.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item but not the widget in it, so the two are released
        // separately.
        delete item;
    }
    if (content != nullptr) {
        content->setParent(slot);
        layout->addWidget(content);
        // setParent hides a widget, so it has to be shown again.
        content->show();
    }
    // An empty slot is hidden so that its margins take no room; the banner's slot would otherwise
    // leave 16 pixels at the top.
    slot->setVisible(content != nullptr);
}

QWidget* makeSlot(QWidget* parent) {
    auto* slot = new QWidget(parent);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    slot->hide();
    return slot;
}

MVText* plainText(const QString& text, int size, QFont::Weight weight, MVColorToken color, QWidget* parent) {
    auto* view = new MVText(text, parent);
    view->setFont(MVFont::system(size, weight));
    view->setColor(color);
    return view;
}

QWidget* loadingView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("live.history.loading"));
    auto* outer = new QVBoxLayout(view);
    // The stretches here and at the end share the spare height and keep the spinner and its text
    // in the middle.
    outer->addStretch(1);
    auto* spinner = new MVSpinner(view);
    outer->addWidget(spinner, 0, Qt::AlignHCenter);
    outer->addSpacing(12);
    auto* text = new MVText(QStringLiteral("Loading history…"), view);
    text->mvText(MVTextStyle::body);
    text->setColor(MVColorToken::text2);
    outer->addWidget(text, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return view;
}

// `live` changes only the wording; the layout is the same for both.
QWidget* emptyView(bool live) {
    const QString title = live ? QStringLiteral("No history entries") : QStringLiteral("No operations yet");
    const QString message =
        live ? QStringLiteral("Recorded cleanup operations appear here, with their results.")
             : QStringLiteral(
                   "Scans you cancel and every cleanup you confirm are listed here, "
                   "with what happened to each item.");
    auto* view = new QWidget;
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    auto* block = new QWidget(view);
    block->setObjectName(QStringLiteral("live.history.empty"));
    // At most 360 wide inside its padding; the region is never narrower.
    block->setFixedWidth(360 + 2 * 32);
    auto* stack = new QVBoxLayout(block);
    // With 32 on each side of the fixed width of 424, the message has 360 to wrap in.
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(10);
    stack->addWidget(new MVIconView(MVIcon::history, 40, MVColorToken::text3, false, block), 0,
                     Qt::AlignHCenter);
    MVText* heading = plainText(title, 15, QFont::DemiBold, MVColorToken::text, block);
    stack->addWidget(heading, 0, Qt::AlignHCenter);
    auto* text = new SheetText(message, 13, QFont::Normal, MVColor::text2(), block);
    text->setLineAlignment(Qt::AlignHCenter);
    stack->addWidget(text);
    mvAccessibilityCombined(block, title + QStringLiteral(", ") + message);
    // Between stretches rather than aligned, so the block takes the height
    // its wrapped message needs at its width.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(block);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    return view;
}

}  // namespace historypresentation

using namespace historypresentation;

// --- HistoryPresentation ---

HistoryPresentation::HistoryPresentation(mvcore::TableSortSession& sorts, Fields fields, QWidget* parent)
    : QWidget(parent), sorts_(sorts), fields_(std::move(fields)) {
    setObjectName(QStringLiteral("live.history"));
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    bannerSlot_ = makeSlot(this);
    bannerSlot_->layout()->setContentsMargins(16, 16, 16, 0);
    regionSlot_ = makeSlot(this);
    retentionSlot_ = makeSlot(this);
    stack_->addWidget(bannerSlot_);
    // The region takes all spare height, which keeps the banner at the top and the retention note
    // at the bottom.
    stack_->addWidget(regionSlot_, 1);
    stack_->addWidget(retentionSlot_);
    // The sort order lives in the session, not here, so its signal is what puts the rows in the
    // new order. Other regions have no rows and pick up the order when a list is built.
    connect(&sorts_, &mvcore::TableSortSession::changed, this, [this] {
        if (region_ == Region::list) renderList();
    });
    // Must be read before the first render, as the region's key, the table and the panel's width
    // depend on it.
    compact_ = mvCompactWidth(this);
    render();
}

// Replaces all fields at once but leaves selectedID_ alone, so a selection outlives an update as
// long as its entry is still present.
void HistoryPresentation::setFields(Fields fields) {
    fields_ = std::move(fields);
    render();
}

QString HistoryPresentation::failureMessage(Failure failure) {
    switch (failure) {
        case Failure::load: return QStringLiteral("History couldn’t be loaded.");
        case Failure::clear: return QStringLiteral("History couldn’t be cleared. Try again.");
        case Failure::reloadAfterClear:
            return QStringLiteral("History was cleared, but the updated list couldn’t be loaded.");
    }
    // Reached only by a value outside the cases above.
    return {};
}

HistoryPresentation::Region HistoryPresentation::regionOf(const Fields& fields) {
    // Entries come before any phase, so a reload or a failure leaves the list in view instead of
    // replacing it.
    if (!fields.history.empty()) return Region::list;
    // Only a live screen waits for data. One that is not live and has no entries goes on to the
    // empty view even while idle.
    if (fields.live && (fields.phase == HistoryPhase::idle || fields.phase == HistoryPhase::loading))
        return Region::loading;
    // A failed load does not prove that the history is empty, so the region stays blank and does
    // not say so.
    if (fields.phase == HistoryPhase::failed) return Region::nothing;
    return Region::empty;
}

// The pointer leads into fields_.history and is valid only until the fields are replaced.
const HistoryEntry* HistoryPresentation::displayedEntry() const {
    if (fields_.history.empty()) return nullptr;
    if (selectedID_) {
        const auto found = std::find_if(fields_.history.begin(), fields_.history.end(),
                                        [&](const HistoryEntry& entry) { return entry.id == *selectedID_; });
        if (found != fields_.history.end()) return &*found;
    }
    // Used when nothing is selected or the selected entry has gone. This is the first entry in the
    // host's order, which need not be the top row of the sorted table.
    return &fields_.history.front();
}

std::vector<HistoryRowModel> HistoryPresentation::rows() const {
    std::vector<HistoryRowModel> rows;
    // Sorting affects only the rows made here; fields_.history keeps the host's order, on which
    // displayedEntry relies.
    for (const HistoryEntry& entry :
         HistoryEntry::sorted(fields_.history, sorts_.sort(mvcore::ResultTable::history)))
        rows.emplace_back(entry);
    return rows;
}

void HistoryPresentation::select(const QString& id) {
    // The id is stored unchecked, since displayedEntry copes with one that matches nothing.
    selectedID_ = id;
    if (region_ == Region::list) renderList();
}

void HistoryPresentation::render() {
    renderBanner();
    renderRegion();
    renderRetention();
}

void HistoryPresentation::renderBanner() {
    // Joins the failure's number and the retry flag, so a failure numbered 1 gives 11 with retry
    // enabled and 10 without. A change in either one builds a new banner.
    const QString key = fields_.failure
                            ? QString::number(int(*fields_.failure)) + QString::number(fields_.retryEnabled)
                            : QString();
    // Leaves things alone when the key is the same and a banner exists exactly when there is a
    // failure. Rebuilding on each update would take the focus from its button.
    if (key == bannerKey_ && (banner_ != nullptr) == fields_.failure.has_value()) return;
    bannerKey_ = key;
    if (!fields_.failure) {
        refill(bannerSlot_, nullptr);
        return;
    }
    // The banner's action reads the host's current retry when pressed.
    auto* banner =
        new MVBanner(MVTone::warning, MVIcon::warning, std::nullopt, failureMessage(*fields_.failure),
                     MVBanner::Layout::stacked, {MVBannerAction{QStringLiteral("Try Again"), [this] {
                                                                    if (fields_.retryEnabled && fields_.retry)
                                                                        fields_.retry();
                                                                }}});
    banner->setObjectName(QStringLiteral("live.history.failure"));
    banner->setEnabled(fields_.retryEnabled);
    banner_ = banner;
    refill(bannerSlot_, banner);
}

void HistoryPresentation::renderRegion() {
    region_ = regionOf(fields_);
    // The key leaves out the entries themselves: new entries in a list that stays a list keep the
    // table, and renderList below updates it.
    const QString key =
        QString::number(int(region_)) + QString::number(compact_) + QString::number(fields_.live);
    if (key != regionKey_) {
        regionKey_ = key;
        // The old panel sits in the row that is about to be dropped. Forgetting its model makes
        // renderList build a new panel even if the entry is the same.
        panelModel_.reset();
        // Stays null for regions other than the list, so renderList returns early there.
        listRow_ = nullptr;
        switch (region_) {
            case Region::list: {
                // The table takes what the panel leaves.
                auto* row = new QWidget;
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(0);
                // A choice in the table comes back through select(), which sets the highlighted
                // row and the panel together.
                table_ = new HistoryTable(
                    sorts_, compact_, [this](const QString& id) { select(id); }, row);
                line->addWidget(table_, 1);
                listRow_ = row;
                refill(regionSlot_, row);
                break;
            }
            case Region::loading: refill(regionSlot_, loadingView()); break;
            case Region::nothing: {
                // An empty widget rather than null: null would hide the slot and lose the area
                // that takes the spare height.
                auto* space = new QWidget;
                space->setObjectName(QStringLiteral("live.history.nothing"));
                refill(regionSlot_, space);
                break;
            }
            case Region::empty: refill(regionSlot_, emptyView(fields_.live)); break;
        }
    }
    // Runs even when the key is unchanged, since that is how new entries and recovery actions
    // reach an existing table and panel.
    if (region_ == Region::list) renderList();
}

void HistoryPresentation::renderList() {
    if (table_ == nullptr || listRow_ == nullptr) return;
    const HistoryEntry* shown = displayedEntry();
    if (shown == nullptr) return;
    // The rows are set on each call; only the panel below is kept when nothing about it has
    // changed.
    table_->setRows(rows(), shown->id);

    HistoryDetailModel model(*shown);
    // Holds one list per issue, in the model's order. Comparing it with the last one catches
    // actions that became possible or impossible while the entry itself stayed the same.
    std::vector<std::vector<mvcore::RecoveryAction>> actions;
    if (fields_.recovery && fields_.recovery->available) {
        for (const HistoryDetailModel::Issue& issue : model.issues)
            actions.push_back(fields_.recovery->available(issue.recovery, issue.name));
    }
    const bool hasRecovery = fields_.recovery.has_value();
    // Keeping an equal panel preserves its scroll position and focus. The recovery flag is
    // compared separately because a recovery value without `available` yields the same empty list
    // as no recovery at all.
    if (panel_ != nullptr && panelModel_ == model && panelActions_ == actions &&
        panelHasRecovery_ == hasRecovery)
        return;
    // Copied here because `model` itself is moved into the new panel further down.
    panelModel_ = model;
    panelActions_ = std::move(actions);
    panelHasRecovery_ = hasRecovery;
    if (panel_ != nullptr) {
        // The call may have started from a button in this panel, so it is hidden now and deleted
        // later.
        panel_->hide();
        panel_->deleteLater();
    }
    // The panel's actions reach the host's current ones.
    std::optional<HistoryRecovery> recovery;
    if (hasRecovery) {
        recovery =
            HistoryRecovery{[this](const std::vector<mvcore::RecoveryAction>& offered, const QString& name) {
                                // Recovery may have been withdrawn since the panel was built, so
                                // it is checked again on each call; without it no actions are
                                // offered.
                                return fields_.recovery && fields_.recovery->available
                                           ? fields_.recovery->available(offered, name)
                                           : std::vector<mvcore::RecoveryAction>{};
                            },
                            [this](const mvcore::RecoveryAction& action, const QString& name) {
                                if (fields_.recovery && fields_.recovery->perform)
                                    fields_.recovery->perform(action, name);
                            }};
    }
    panel_ = new HistoryDetailPanel(
        std::move(model),
        [this] {
            if (fields_.openTrash) fields_.openTrash();
        },
        std::move(recovery), listRow_);
    panel_->setFixedWidth(int(MVSize::Panel::history(compact_)));
    // Added after the table, which puts the panel on its far side. The cast relies on the row made
    // in renderRegion.
    static_cast<QHBoxLayout*>(listRow_->layout())->addWidget(panel_);
    // A child added to a parent that is already visible stays hidden until it is shown.
    panel_->show();
}

void HistoryPresentation::renderRetention() {
    // The note needs a live screen whose load has finished, so it does not appear during loading
    // or after a failure.
    const bool shown =
        fields_.live && fields_.phase == HistoryPhase::loaded && fields_.retentionNote.has_value();
    const QString key = shown ? *fields_.retentionNote : QString();
    // An empty note and no note give the same empty key; the second test tells them apart.
    if (key == retentionKey_ && (retention_ != nullptr) == shown) return;
    retentionKey_ = key;
    if (!shown) {
        refill(retentionSlot_, nullptr);
        return;
    }
    // Carries the margins around the note, as the slot itself has none.
    auto* padding = new QWidget;
    auto* layout = new QVBoxLayout(padding);
    layout->setContentsMargins(20, 8, 20, 8);
    MVText* note = plainText(*fields_.retentionNote, 12, QFont::Normal, MVColorToken::text2, padding);
    note->setObjectName(QStringLiteral("live.history.retention"));
    layout->addWidget(note);
    retention_ = note;
    refill(retentionSlot_, padding);
}

bool HistoryPresentation::event(QEvent* event) {
    // The flag may change above the screen, or the screen may be built
    // before it is placed under the window that sets it: it is read again
    // when either happens and when the screen shows.
    if (event->type() == environmentChangeEvent() || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::Show) {
        const bool compact = mvCompactWidth(this);
        // Show arrives often without a change of width, so the region is rebuilt only when the
        // flag differs. The banner and the retention note do not use it.
        if (compact != compact_) {
            compact_ = compact;
            renderRegion();
        }
    }
    // The event is only observed; the base class must still handle it.
    return QWidget::event(event);
}

void HistoryPresentation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MVColor::surface().resolve(this));
}

// --- HistoryToolbar ---

namespace historypresentation {

// "Open Trash" after the Trash's icon, on a secondary button.
class OpenTrashButton final : public MVButton {
public:
    static constexpr int iconSize = 15;
    static constexpr int iconSpacing = 4;

    explicit OpenTrashButton(QWidget* parent)
        : MVButton(QString(), MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt},
                   parent) {
        // The button's own text is empty because a child widget draws the label, so the name has
        // to be given by hand.
        setAccessibleName(QStringLiteral("Open Trash"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(int(buttonStyle().padding()), 0, int(buttonStyle().padding()), 0);
        line->setSpacing(iconSpacing);
        auto* icon = new MVIconView(MVIcon::delete_, iconSize, MVColorToken::text, false, this);
        label_ = new MVText(QStringLiteral("Open Trash"), this);
        label_->setFont(MVFont::system(int(buttonStyle().fontSize()), buttonStyle().fontWeight()));
        label_->setColor(MVColorToken::text);
        for (QWidget* part : {static_cast<QWidget*>(icon), static_cast<QWidget*>(label_)}) {
            // Lets mouse events through to the button; otherwise a click on the icon or the label
            // would not press it.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            part->setFocusPolicy(Qt::NoFocus);
            line->addWidget(part, 0, Qt::AlignVCenter);
        }
    }

    QSize sizeHint() const override {
        // The base hint covers only a button without text. A label 70 wide adds 15 + 4 + 70 + 1 =
        // 90 to it. The font must match the one given to label_, or the measured width would be
        // wrong.
        const QSize base = MVButton::sizeHint();
        const int label =
            QFontMetrics(MVFont::system(int(buttonStyle().fontSize()), buttonStyle().fontWeight()))
                .horizontalAdvance(label_->text());
        return {base.width() + iconSize + iconSpacing + label + 1, base.height()};
    }

private:
    MVText* label_;
};

}  // namespace historypresentation

HistoryToolbar::HistoryToolbar(const std::vector<HistoryEntry>& history, std::function<void()> openTrash,
                               std::function<void()> clear, bool canClear, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("HistoryToolbar"));
    // The extra pixel is the separator's row, and the layout's bottom margin of 1 keeps the
    // buttons off it.
    setFixedHeight(contentHeight + 1);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(20, 0, 16, 1);
    line->setSpacing(8);

    auto* titles = new QHBoxLayout;
    titles->setSpacing(8);
    MVText* title = plainText(QStringLiteral("History"), 15, QFont::DemiBold, MVColorToken::text, this);
    title->setObjectName(QStringLiteral("live.toolbar.title"));
    mvAccessibilityHeading(title);
    titles->addWidget(title, 0, Qt::AlignBaseline);
    if (const std::optional<QString> count = countText(history.size())) {
        MVText* counted = plainText(*count, 12, QFont::Normal, MVColorToken::text2, this);
        counted->setObjectName(QStringLiteral("live.history.count"));
        titles->addWidget(counted, 0, Qt::AlignBaseline);
    }
    titles->addStretch(1);
    line->addLayout(titles, 1);

    // Without a clear action the button is left out altogether; canClear only decides whether an
    // existing one is enabled.
    if (clear) {
        clear_ =
            new MVButton(QStringLiteral("Clear History…"),
                         MVButtonStyle{MVButtonKind::secondary, MVButtonSize::regular, std::nullopt}, this);
        clear_->setObjectName(QStringLiteral("live.history.clear"));
        clear_->setEnabled(canClear);
        // `clear` was tested above, so the copy held here is called without another check.
        connect(clear_, &QAbstractButton::clicked, this, [clear] { clear(); });
        mvSheetInvoker(clear_, SheetInvoker::clearHistory, clear);
        line->addWidget(clear_, 0, Qt::AlignVCenter);
    }
    openTrash_ = new OpenTrashButton(this);
    openTrash_->setObjectName(QStringLiteral("live.history.opentrash"));
    // The action is moved into the handler, so the parameter must not be used after this. An empty
    // action makes the click do nothing.
    connect(openTrash_, &QAbstractButton::clicked, this, [openTrash = std::move(openTrash)] {
        if (openTrash) openTrash();
    });
    line->addWidget(openTrash_, 0, Qt::AlignVCenter);
    // Kept out of the layout; resizeEvent places it.
    separator_ = new MVSeparator(false, false, this);
}

std::optional<QString> HistoryToolbar::countText(std::size_t entries) {
    // With no entries there is no text, and the toolbar leaves the count out; 12 entries give “12
    // operations”.
    if (entries == 0) return std::nullopt;
    return QString::number(entries) + QStringLiteral(" operations");
}

void HistoryToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), MVColor::toolbar().resolve(this));
}

void HistoryToolbar::resizeEvent(QResizeEvent*) {
    // Keeps the line on the bottom row of pixels across the full width, over the margins that the
    // layout leaves at the sides.
    separator_->setGeometry(0, height() - 1, width(), 1);
}

}  // namespace mvfeatures
