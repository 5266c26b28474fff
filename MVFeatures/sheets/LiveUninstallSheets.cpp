/*
 * Shows an app's uninstall as sheets over the main window, from the first check to the result. The
 * host turns the store's uninstall flow into a content value and, from its case number, dismisses
 * the sheet, presents a new one or updates the one on show. The plan and outcome in the sheets are
 * copies: a click goes out through `UninstallSheetCalls`, and what it changes comes back as a new
 * content. Sheets compare what they are given with their copy and rebuild only on a difference, so
 * focus and buttons survive renders that change nothing for them.
 */
#include "MVFeatures/sheets/LiveUninstallSheets.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>
#include <variant>

#include "MVCore/foundation/CleanupOutcomeText.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVCore/operations/UninstallRecovery.h"
#include "MVCore/operations/UninstallText.h"
#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVCheckbox.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/RecoveryButtons.h"
#include "MVFeatures/kit/SheetCappedList.h"
#include "MVFeatures/kit/SheetParts.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/sheets/LiveCleanupSheets.h"
#include "MVFeatures/sheets/SheetButtons.h"

namespace mvfeatures {

using namespace mvdesign;
using mvcore::LiveUninstallOutcome;
using mvcore::LiveUninstallPlan;
using mvcore::LiveUninstallRow;
using mvcore::RecoveryAction;
using Flows = mvcore::UninstallFlows;

namespace {

// The least the item list keeps of its height in a sheet capped to a short
// window.
constexpr int listMinimumHeight = 80;

// Removes a widget from its layout and deletes it once the turn is over
// (it may be the sender of what is running).
void discard(QWidget* widget) {
    // The first build of a sheet has no earlier content to drop, so null is a normal argument.
    if (widget == nullptr) return;
    widget->hide();
    // Detaching at once, before the deferred deletion, matters for lookups too: the replacement
    // reuses the same object names, and a search under the sheet must not find the old widgets.
    widget->setParent(nullptr);
    widget->deleteLater();
}

// The store's retry notice under the recovery buttons, padded 20 on either
// side and 8 above; hidden while there is none.
SheetText* retryNoteView(QWidget* parent, QVBoxLayout* into) {
    // The holder carries the padding and the visibility, and the caller gets only the note inside
    // it. `showRetryNote` and both `rebuild` methods reach the holder through the note's
    // `parentWidget()`, so the note must stay its direct child.
    auto* holder = new QWidget(parent);
    auto* padding = new QVBoxLayout(holder);
    padding->setContentsMargins(20, 8, 20, 0);
    auto* note = new SheetText(QString(), 12, QFont::Normal, MVColor::text2(), holder);
    padding->addWidget(note);
    holder->hide();
    into->addWidget(holder);
    return note;
}

// Without a notice the old text stays in the hidden note. Whether a notice is showing must
// therefore be read from the holder's visibility, not from the text being empty.
void showRetryNote(SheetText* note, const QString& identifier, const std::optional<QString>& retryNotice) {
    note->setObjectName(identifier);
    if (retryNotice) note->setText(*retryNotice);
    note->parentWidget()->setVisible(retryNotice.has_value());
}

// The recovery buttons of a sheet, padded 20 on either side and 12 above;
// nothing when there are none.
QWidget* recoveryRow(const std::vector<RecoveryAction>& actions, const QString& prefix,
                     std::function<void(const RecoveryAction&)> perform, QWidget* parent) {
    // A holder comes back even for an empty list of actions, so callers add it without a check;
    // being hidden, it takes no room in the layout, padding included.
    auto* holder = new QWidget(parent);
    auto* padding = new QVBoxLayout(holder);
    padding->setContentsMargins(20, 12, 20, 0);
    auto* buttons = new RecoveryButtons(actions, prefix, std::move(perform), holder);
    padding->addWidget(buttons);
    holder->setVisible(!actions.empty());
    return holder;
}

// Builds one line of the confirmation list. A row without a confidence is not up for choice: it
// gets a check icon and no entry in `checkboxes`. A row with one gets a checkbox, registered under
// its id so that `showSelection` can set it later.
QWidget* confirmRow(const LiveUninstallRow& row, std::map<std::string, MVCheckbox*>& checkboxes,
                    const std::function<void(const std::string&)>& toggle, bool selected) {
    auto* view = new QWidget;
    auto* line = new QHBoxLayout(view);
    line->setContentsMargins(10, 5, 10, 5);
    line->setSpacing(8);
    if (!row.confidence) {
        auto* icon = new MVIconView(MVIcon::check_circle, 16, MVColorToken::ok, false, view);
        icon->setObjectName(QStringLiteral("live.uninstall.always"));
        mvAccessibilityCombined(icon, localized("Always moved"));
        line->addWidget(icon, 0, Qt::AlignVCenter);
    } else {
        // The callback outlives the `row` reference, so it holds its own copy of the id.
        const std::string id = row.id;
        // Every change toggles: the flow, not the box, holds the selection.
        auto* box = new MVCheckbox(
            selected ? MVCheckState::on : MVCheckState::off, row.name, false, {},
            [toggle, id] { toggle(id); }, view);
        box->setObjectName(QStringLiteral("live.uninstall.item.") + QString::fromStdString(row.id));
        checkboxes[row.id] = box;
        line->addWidget(box, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    // Only a `Possible` match is marked in the name. A row without a confidence compares unequal
    // here, so the item that is always moved never gets the suffix.
    const bool possible = row.confidence == mvengine::AppsLeftoverConfidence::Possible;
    auto* name = sheetLineText(row.name + (possible ? localized(" (possible match)") : QString()), 12,
                               QFont::Normal, MVColorToken::text, view);
    name->setElideMode(Qt::ElideMiddle);
    // With an ignored horizontal size hint a long name or path cannot widen the sheet; it takes
    // the width that is left and is elided to fit.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    // The end of a path says most: it is cut at its head.
    auto* path = new MVText(row.path, view);
    path->setFont(MVFont::monospaced(11, QFont::Normal));
    path->setColor(MVColorToken::text2);
    cssLineBoxMono(*path, 11);
    path->setElideMode(Qt::ElideLeft);
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(path);
    line->addLayout(texts, 1);
    auto* size = sheetLineText(mvcore::MVFormat::size(mvcore::ByteSize{row.bytes}), 12, QFont::Normal,
                               MVColorToken::text, view);
    size->setNumeric(true);
    size->setLineAlignment(Qt::AlignTrailing);
    // One fixed width for each row keeps the sizes in a column, while the texts beside it, with
    // stretch 1, take the rest of the line.
    size->setFixedWidth(70);
    line->addWidget(size, 0, Qt::AlignVCenter);
    return view;
}

QWidget* resultItemRow(const QString& name, const QString& reason) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("live.uninstall.result.item"));
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(10, 7, 10, 7);
    stack->setSpacing(1);
    auto* title = new MVText(name, view);
    title->setFont(MVFont::system(12, QFont::Medium));
    title->setColor(MVColorToken::text);
    cssLineBox(*title, 12, QFont::Medium);
    wrapping(*title);
    stack->addWidget(title);
    stack->addWidget(new SheetText(reason, 12, QFont::Normal, MVColor::text2(), view));
    mvAccessibilityCombined(view);
    return view;
}

// A section of the result: its heading and the capped list of its items.
QWidget* resultItems(const LiveUninstallOutcome& outcome, const std::vector<mvengine::ItemResult>& items,
                     const QString& heading, const QString& label, const QString& identifier,
                     QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(20, 14, 20, 0);
    stack->setSpacing(6);
    stack->addWidget(new SheetSectionHeading(heading, section));
    // Names and reasons are worked out up front and captured by value, so the list's row builder
    // holds no reference to `outcome` or `items`, whose lifetime belongs to the caller.
    std::vector<std::pair<QString, QString>> rows;
    for (const mvengine::ItemResult& item : items) {
        // The app itself and its data share one list of results; the flag lets the reason be
        // worded for the app bundle where the id is the bundle's.
        const bool bundle = item.itemId == mvcore::JournalIds::bundle;
        rows.emplace_back(LiveUninstallResultSheet::name(outcome, item.itemId),
                          mvcore::CleanupOutcomeText::reason(item.outcome, bundle));
    }
    auto* list = new SheetCappedList(
        int(rows.size()), LiveUninstallResultSheet::itemsMaxHeight, 6, std::nullopt,
        [rows](int index) {
            return resultItemRow(rows[std::size_t(index)].first, rows[std::size_t(index)].second);
        },
        section);
    list->setObjectName(identifier);
    mvAccessibilityContainer(list, label);
    stack->addWidget(list);
    return section;
}

}  // namespace

// --- calls and content ---

UninstallSheetCalls UninstallSheetCalls::of(mvcore::LiveAppStore& store) {
    // The calls may be copied into sheets and run from late clicks, so each one checks this
    // guarded pointer and does nothing once the store is destroyed.
    const QPointer<mvcore::LiveAppStore> held(&store);
    return UninstallSheetCalls{
        .toggle =
            [held](const std::string& itemId) {
                if (held) held->uninstall().toggle(itemId);
            },
        .cancel =
            [held] {
                if (held) held->uninstall().cancel();
            },
        .confirm =
            [held] {
                if (held) held->confirmUninstall();
            },
        .finish =
            [held] {
                if (held) held->finishUninstall();
            },
        .performRecovery =
            [held](const RecoveryAction& action) {
                if (held) held->performRecovery(action);
            },
    };
}

// Takes from the flow what a render needs. The plan is set only in the confirm case and the
// outcome only in the result case, so at most one of them is present, and `build` relies on that
// to choose the sheet.
LiveUninstallSheetContent LiveUninstallSheetContent::of(const mvcore::LiveAppStore& store) {
    LiveUninstallSheetContent content;
    const Flows::Flow& flow = store.uninstall().flow();
    content.kind = LiveUninstallSheetHost::kind(flow);
    content.notice = LiveUninstallSheetHost::notice(flow);
    if (const auto* confirm = std::get_if<Flows::Confirm>(&flow)) content.plan = confirm->plan;
    if (const auto* result = std::get_if<Flows::Result>(&flow)) content.outcome = result->outcome;
    // With no uninstall sheet up there is nowhere to show the notice, so it stays out of the
    // content in case 0.
    if (content.kind != 0) content.retryNotice = store.retryNotice();
    return content;
}

// --- LiveUninstallNoticeSheet ---

LiveUninstallNoticeSheet::LiveUninstallNoticeSheet(UninstallSheetCalls calls, const UninstallNotice& notice,
                                                   const std::optional<QString>& retryNotice, QWidget* parent)
    : OperationSheet(parent), calls_(std::move(calls)), notice_(notice) {
    // The layout has to exist before `rebuild` runs, which fetches it with `layout()` and casts it
    // without a check.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    rebuild();
    showRetryNotice(retryNotice);
}

void LiveUninstallNoticeSheet::apply(const UninstallNotice& notice,
                                     const std::optional<QString>& retryNotice) {
    // The same notice keeps its buttons, so a focused one stays focused.
    if (!(notice == notice_)) {
        notice_ = notice;
        rebuild();
    }
    // Set on both paths, so a retry notice can come and go without the buttons being rebuilt.
    showRetryNotice(retryNotice);
}

void LiveUninstallNoticeSheet::rebuild() {
    auto* stack = static_cast<QVBoxLayout*>(layout());
    // Read before the old content is discarded, so a notice on show is carried over to the new
    // note. `isVisibleTo(this)` asks about the holder relative to the sheet and also works while
    // the sheet itself is not yet on screen. On the first build there is no note and nothing to
    // carry.
    const std::optional<QString> shownNotice =
        retryNote_ != nullptr && retryNote_->parentWidget()->isVisibleTo(this)
            ? std::optional<QString>(retryNote_->paragraph())
            : std::nullopt;
    discard(content_);
    // The old widgets are only waiting to be deleted, so these pointers must not outlive them.
    // `done_` may also stay null afterwards, since a notice for work under way has no button.
    done_ = nullptr;
    retryNote_ = nullptr;

    auto* content = new QWidget(this);
    auto* parts = new QVBoxLayout(content);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(0);
    auto* header = new SheetHeader(MVIcon::delete_, MVColorToken::accentSoft, MVColorToken::accentText,
                                   notice_.title, notice_.text, 6, nullptr, content);
    // Named, so a look at the window from outside reads what the notice says.
    header->titleView()->setObjectName(notice_.id + QStringLiteral(".title"));
    header->textView()->setObjectName(notice_.id + QStringLiteral(".text"));
    parts->addWidget(header);
    // The callback goes through a guarded pointer because the sheet may be replaced while its
    // buttons can still fire. It does nothing when the sheet is gone or retired, or when no
    // `performRecovery` was supplied.
    const QPointer<LiveUninstallNoticeSheet> self(this);
    parts->addWidget(recoveryRow(
        notice_.actions, notice_.id,
        [self](const RecoveryAction& action) {
            if (self && !self->isRetired() && self->calls_.performRecovery)
                self->calls_.performRecovery(action);
        },
        content));
    retryNote_ = retryNoteView(content, parts);
    // The optional button label decides the lower half of the sheet. Blocked and failed notices
    // carry one ("Close", "Done") and get a footer that finishes the flow; planning and running
    // notices carry none and get a progress bar without a value, so they offer nothing to press.
    if (notice_.done) {
        auto* footer = sheetFooterRow(8);
        done_ = sheetFooterButton(*notice_.done, MVButtonKind::primary, 56,
                                  notice_.id + QStringLiteral(".done"), content);
        footer->addWidget(done_);
        parts->addLayout(footer);
        connect(done_, &QAbstractButton::clicked, this, [this] {
            if (!isRetired() && calls_.finish) calls_.finish();
        });
    } else {
        auto* holder = new QWidget(content);
        auto* padding = new QVBoxLayout(holder);
        padding->setContentsMargins(20, 20, 20, 20);
        auto* bar = new MVProgressBar(std::nullopt, notice_.title, holder);
        bar->setObjectName(notice_.id + QStringLiteral(".progress"));
        padding->addWidget(bar);
        parts->addWidget(holder);
    }
    stack->addWidget(content);
    content_ = content;
    // Set on each rebuild rather than once in the constructor, because the title, which is also
    // the accessible label, can differ between two notices of the same case.
    setObjectName(notice_.id);
    mvAccessibilityContainer(this, notice_.title);
    // The new note starts hidden, so the notice saved above is put back here; the constructor and
    // `apply` then set the current one.
    showRetryNote(retryNote_, notice_.id + QStringLiteral(".retry-note"), shownNotice);
}

void LiveUninstallNoticeSheet::showRetryNotice(const std::optional<QString>& retryNotice) {
    showRetryNote(retryNote_, notice_.id + QStringLiteral(".retry-note"), retryNotice);
}

// Null while the notice has no button, as during planning and running, so those sheets have no
// default button.
QAbstractButton* LiveUninstallNoticeSheet::defaultButton() const {
    return done_;
}

// --- LiveUninstallConfirmSheet ---

LiveUninstallConfirmSheet::LiveUninstallConfirmSheet(UninstallSheetCalls calls, const LiveUninstallPlan& plan,
                                                     bool compact, QWidget* parent)
    : OperationSheet(parent), calls_(std::move(calls)), plan_(plan), compact_(compact) {
    setObjectName(QStringLiteral("live.uninstall.confirmation"));
    const QString app = QString::fromStdString(plan_.plan.appName);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new SheetHeader(MVIcon::delete_, MVColorToken::accentSoft, MVColorToken::accentText,
                              localized("Uninstall ") + app + QLatin1Char('?'),
                              localized("The app and the data you tick below are moved to the Trash. You can "
                                        "put them back from the Trash."),
                              6, nullptr, this);
    stack->addWidget(header_);

    auto* body = new QWidget(this);
    body_ = new QVBoxLayout(body);
    body_->setContentsMargins(20, 14, 20, 0);
    body_->setSpacing(10);
    // `withheld_` is set only when the note is shown. `rebuildList` tests it to find the place of
    // the list, so the note has to be added to the body before the list is.
    if (plan_.plan.relatedWithheldForOtherInstall) {
        withheld_ =
            new SheetInfoNote(localized("Another copy of this app is installed, so its data is kept."), body);
        withheld_->setObjectName(QStringLiteral("live.uninstall.withheld"));
        body_->addWidget(withheld_);
    }
    auto* total = new QWidget(body);
    total->setObjectName(QStringLiteral("live.uninstall.total"));
    auto* totalLine = new QHBoxLayout(total);
    totalLine->setContentsMargins(0, 0, 0, 0);
    totalLine->addWidget(
        sheetLineText(localized("Total to move"), 13, QFont::DemiBold, MVColorToken::text, total));
    totalLine->addStretch(1);
    // Created empty; `showSelection` fills in the amount at the end of the constructor and after
    // each change of plan.
    totalSize_ = sheetLineText(QString(), 13, QFont::DemiBold, MVColorToken::text, total);
    totalSize_->setNumeric(true);
    totalSize_->setLineAlignment(Qt::AlignTrailing);
    totalLine->addWidget(totalSize_);
    mvAccessibilityCombined(total);
    body_->addWidget(total);
    rebuildList();
    stack->addWidget(new SheetScrollingBody(body, this));

    auto* footer = sheetFooterRow(8);
    cancel_ = sheetFooterButton(localized("Cancel"), MVButtonKind::secondary, 56,
                                QStringLiteral("live.uninstall.cancel"), this);
    move_ = sheetFooterButton(localized("Move to Trash"), MVButtonKind::primary, 96,
                              QStringLiteral("live.uninstall.confirm"), this);
    footer->addWidget(cancel_);
    footer->addWidget(move_);
    stack->addLayout(footer);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired() && calls_.cancel) calls_.cancel();
    });
    // Only a click, or Space while it has focus: Return never reaches it.
    // A second press before the sheet gives way confirms nothing more.
    connect(move_, &QAbstractButton::clicked, this, [this] {
        if (isRetired() || confirmed_) return;
        // Set before the call, so that a press arriving while `confirm` is still running already
        // finds it. Nothing here resets it: one sheet confirms at most once.
        confirmed_ = true;
        if (calls_.confirm) calls_.confirm();
    });
    // Runs last because it needs both the list made by `rebuildList` and the total label.
    showSelection();
    mvAccessibilityContainer(this, label());
}

QString LiveUninstallConfirmSheet::label() const {
    return localized("Uninstall ") + QString::fromStdString(plan_.plan.appName);
}

// Focus starts on Cancel, so a Space pressed just as the sheet opens cancels instead of moving the
// app to the Trash.
QWidget* LiveUninstallConfirmSheet::focusTarget() const {
    return cancel_;
}

// Null for an unknown id, and also for the row that is always moved, which has an icon in place of
// a checkbox.
MVCheckbox* LiveUninstallConfirmSheet::checkbox(const std::string& itemId) const {
    const auto found = checkboxes_.find(itemId);
    return found == checkboxes_.end() ? nullptr : found->second;
}

// Ticking an item normally changes the selection but not the rows; the list then stays, with its
// focus and scroll position, and only the ticks and the total are refreshed. New rows need a new
// list, and so does a change of `compact`, because the list's maximum height is fixed when it is
// built. The header and the note about another copy are built in the constructor and are not
// touched here.
void LiveUninstallConfirmSheet::apply(const LiveUninstallPlan& plan, bool compact) {
    if (plan == plan_ && compact == compact_) return;
    const bool rowsChanged = plan.rows() != plan_.rows() || compact != compact_;
    plan_ = plan;
    compact_ = compact;
    if (rowsChanged) rebuildList();
    showSelection();
}

void LiveUninstallConfirmSheet::rebuildList() {
    QWidget* body = body_->parentWidget();
    discard(listSlot_);
    // The registered boxes belong to the list just discarded. Left in the map, they would be
    // dangling pointers by the time a later `showSelection` sets them.
    checkboxes_.clear();
    // Rows and selection are copied for the row builder, which must not depend on `plan_` being
    // unchanged when it runs. The copied selection gives a box only its first state; later states
    // come from `showSelection`.
    const std::vector<LiveUninstallRow> rows = plan_.rows();
    const std::set<std::string> selected = plan_.selected;
    const QPointer<LiveUninstallConfirmSheet> self(this);
    const std::function<void(const std::string&)> toggle = [self](const std::string& id) {
        if (self && !self->isRetired() && self->calls_.toggle) self->calls_.toggle(id);
    };
    // The builder also fills `checkboxes_` as it makes rows, which is why the map is cleared
    // before the list is created and not after.
    list_ = new SheetCappedList(int(rows.size()), MVSize::Panel::sheetList(compact_), 6, std::nullopt,
                                [this, rows, selected, toggle](int index) {
                                    const LiveUninstallRow& row = rows[std::size_t(index)];
                                    return confirmRow(row, checkboxes_, toggle, selected.contains(row.id));
                                });
    list_->setObjectName(QStringLiteral("live.uninstall.items"));
    mvAccessibilityContainer(list_, localized("Items to move"));
    // In a sheet capped to the window the list is what gives up height.
    listSlot_ = new SheetFlexibleSlot(list_, listMinimumHeight, body);
    // The list goes above the total and below the note, if there is one. With the note the body
    // reads note 0, list 1, total 2; without it, list 0, total 1. The total is already in the body
    // when this runs, so appending would put the list beneath it.
    body_->insertWidget(withheld_ != nullptr ? 1 : 0, listSlot_);
}

// Copies the plan's selection into the boxes, so a box ends up showing what the flow decided,
// whatever the click did to it. The total counts the selected bytes, not those of all rows listed.
void LiveUninstallConfirmSheet::showSelection() {
    for (const auto& [id, box] : checkboxes_) box->setOn(plan_.selected.contains(id));
    totalSize_->setText(mvcore::MVFormat::size(mvcore::ByteSize{plan_.selectedBytes()}));
}

// --- LiveUninstallResultSheet ---

LiveUninstallResultSheet::LiveUninstallResultSheet(UninstallSheetCalls calls,
                                                   const LiveUninstallOutcome& outcome,
                                                   const std::optional<QString>& retryNotice, QWidget* parent)
    : OperationSheet(parent), calls_(std::move(calls)), outcome_(outcome) {
    setObjectName(QStringLiteral("live.uninstall.result"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The footer is built once, here, and `rebuild` inserts the content above it at index 0. Done
    // is therefore the same button after a new outcome and keeps its focus and connection.
    auto* footer = sheetFooterRow(8);
    done_ = sheetFooterButton(localized("Done"), MVButtonKind::primary, 56,
                              QStringLiteral("live.uninstall.done"), this);
    footer->addWidget(done_);
    stack->addLayout(footer);
    connect(done_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired() && calls_.finish) calls_.finish();
    });
    rebuild();
    showRetryNotice(retryNotice);
}

// Results carry only an item id, so the name is looked up in the rows kept with the outcome. An id
// without a row still gets a readable line, "Item".
QString LiveUninstallResultSheet::name(const LiveUninstallOutcome& outcome, const std::string& itemId) {
    for (const LiveUninstallRow& row : outcome.rows) {
        if (row.id == itemId) return row.name;
    }
    return localized("Item");
}

// Collects the actions in the order block reason, items left in place, items of unknown outcome.
// Several items can ask for the same action, for instance two that both suggest trying again, so
// the joined list goes through `uniqued` before it becomes buttons.
std::vector<RecoveryAction> LiveUninstallResultSheet::recoveryActions(const LiveUninstallOutcome& outcome) {
    std::vector<RecoveryAction> actions;
    if (outcome.result.blocked) actions = mvcore::UninstallRecovery::actions(*outcome.result.blocked);
    const auto append = [&actions](const std::vector<mvengine::ItemResult>& items) {
        for (const mvengine::ItemResult& item : items) {
            const std::vector<RecoveryAction> more =
                mvcore::UninstallRecovery::actions(item.outcome, item.itemId == mvcore::JournalIds::bundle);
            actions.insert(actions.end(), more.begin(), more.end());
        }
    };
    append(outcome.notMovedItems());
    append(outcome.unconfirmedItems());
    return uniqued(actions);
}

// Removing the app is not enough. If the app went to the Trash but one data item stayed behind, or
// its outcome is unknown, this is false and the header shows the warning icon and colors.
bool LiveUninstallResultSheet::isSuccess(const LiveUninstallOutcome& outcome) {
    return outcome.appRemoved() && outcome.notMovedItems().empty() && outcome.unconfirmedItems().empty();
}

void LiveUninstallResultSheet::apply(const LiveUninstallOutcome& outcome,
                                     const std::optional<QString>& retryNotice) {
    // An equal outcome keeps the content, so a recovery button that has focus does not lose it
    // when only the retry notice changes.
    if (!(outcome == outcome_)) {
        outcome_ = outcome;
        rebuild();
    }
    showRetryNotice(retryNotice);
}

void LiveUninstallResultSheet::rebuild() {
    // Saved before the content goes, as in the notice sheet, and shown again at the end of the
    // rebuild.
    const std::optional<QString> shownNotice =
        retryNote_ != nullptr && retryNote_->parentWidget()->isVisibleTo(this)
            ? std::optional<QString>(retryNote_->paragraph())
            : std::nullopt;
    discard(content_);
    retryNote_ = nullptr;
    auto* content = new QWidget(this);
    auto* parts = new QVBoxLayout(content);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(0);
    const bool success = isSuccess(outcome_);
    // A blocked uninstall is explained by its reason; otherwise the text sums up what was moved.
    const QString text = outcome_.result.blocked
                             ? mvcore::UninstallText::blocked(*outcome_.result.blocked, outcome_.appName)
                             : outcome_.movedSummary();
    parts->addWidget(new SheetHeader(
        success ? MVIcon::check_circle : MVIcon::error, success ? MVColorToken::okBg : MVColorToken::warnBg,
        success ? MVColorToken::ok : MVColorToken::warn, outcome_.resultTitle(), text, 4, nullptr, content));
    // Items known to have stayed and items whose outcome could not be confirmed get separate
    // sections, since the second kind may or may not be in the Trash. A section without items is
    // left out together with its heading.
    if (const std::vector<mvengine::ItemResult> left = outcome_.notMovedItems(); !left.empty()) {
        parts->addWidget(resultItems(outcome_, left, localized("LEFT IN PLACE"), localized("Left in place"),
                                     QStringLiteral("live.uninstall.result.left"), content));
    }
    if (const std::vector<mvengine::ItemResult> unknown = outcome_.unconfirmedItems(); !unknown.empty()) {
        parts->addWidget(resultItems(outcome_, unknown, localized("OUTCOME UNKNOWN"),
                                     localized("Outcome unknown"),
                                     QStringLiteral("live.uninstall.result.unknown"), content));
    }
    const QPointer<LiveUninstallResultSheet> self(this);
    parts->addWidget(recoveryRow(
        recoveryActions(outcome_), QStringLiteral("live.uninstall.result"),
        [self](const RecoveryAction& action) {
            if (self && !self->isRetired() && self->calls_.performRecovery)
                self->calls_.performRecovery(action);
        },
        content));
    retryNote_ = retryNoteView(content, parts);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, content);
    content_ = content;
    mvAccessibilityContainer(this, outcome_.resultTitle());
    showRetryNotice(shownNotice);
}

void LiveUninstallResultSheet::showRetryNotice(const std::optional<QString>& retryNotice) {
    showRetryNote(retryNote_, QStringLiteral("live.uninstall.result.retry-note"), retryNotice);
}

QString LiveUninstallResultSheet::label() const {
    return outcome_.resultTitle();
}
QWidget* LiveUninstallResultSheet::focusTarget() const {
    return done_;
}
QAbstractButton* LiveUninstallResultSheet::defaultButton() const {
    return done_;
}

// --- LiveUninstallSheetHost ---

LiveUninstallSheetHost::LiveUninstallSheetHost(mvcore::LiveAppStore& store,
                                               std::optional<UninstallSheetCalls> calls, QWidget* parent)
    : SheetLayer(parent), calls_(calls ? std::move(*calls) : UninstallSheetCalls::of(store)) {
    setObjectName(QStringLiteral("LiveUninstallSheetHost"));
    // The first function reduces the store to a content value and the second draws it, so
    // rendering never reads the store directly. What a sheet needs to show has to be added to the
    // content.
    bindToStore<LiveUninstallSheetContent>(
        this, store, [](const mvcore::LiveAppStore& from) { return LiveUninstallSheetContent::of(from); },
        [this](const LiveUninstallSheetContent& content) { render(content); });
}

// The number tells `render` whether the sheet on show still fits: going from planning (1) to
// confirm (3) presents a new sheet, while a change within 3 updates the old one. Each case needs
// its own number, and 0 is kept for "no sheet".
int LiveUninstallSheetHost::kind(const Flows::Flow& flow) {
    if (std::holds_alternative<Flows::Planning>(flow)) return 1;
    if (std::holds_alternative<Flows::Blocked>(flow)) return 2;
    if (std::holds_alternative<Flows::Confirm>(flow)) return 3;
    if (std::holds_alternative<Flows::Running>(flow)) return 4;
    if (std::holds_alternative<Flows::Result>(flow)) return 5;
    if (std::holds_alternative<Flows::Failed>(flow)) return 6;
    return 0;
}

// Gives the words for the four cases that share the plain notice sheet: planning, blocked, running
// and failed. The result is empty for confirm and result, which have sheets of their own, and when
// no uninstall is in progress.
std::optional<UninstallNotice> LiveUninstallSheetHost::notice(const Flows::Flow& flow) {
    if (const auto* planning = std::get_if<Flows::Planning>(&flow)) {
        return UninstallNotice{
            .title = localized("Checking ") + planning->app,
            .text = localized(
                "Morvane is looking for the app's data and checking it is safe to remove. Nothing is "
                "moved yet."),
            .id = QStringLiteral("live.uninstall.planning"),
            .done = std::nullopt,
            .actions = {}};
    }
    if (const auto* blocked = std::get_if<Flows::Blocked>(&flow)) {
        return UninstallNotice{.title = localized("Cannot uninstall ") + blocked->app,
                               .text = mvcore::UninstallText::blocked(blocked->reason, blocked->app),
                               .id = QStringLiteral("live.uninstall.blocked"),
                               .done = localized("Close"),
                               .actions = mvcore::UninstallRecovery::actions(blocked->reason)};
    }
    if (const auto* running = std::get_if<Flows::Running>(&flow)) {
        return UninstallNotice{
            .title = localized("Moving ") + running->app + localized(" to the Trash"),
            .text = localized("Items already moved stay in the Trash. This only takes a moment."),
            .id = QStringLiteral("live.uninstall.running"),
            .done = std::nullopt,
            .actions = {}};
    }
    if (const auto* failed = std::get_if<Flows::Failed>(&flow)) {
        // Tested first because once moving has begun the text may no longer say that nothing was
        // moved, and no retry is offered. A failure that also has `exclusionsUnreadable` set is
        // still reported as interrupted.
        if (failed->started) {
            return UninstallNotice{
                .title = localized("Uninstall was interrupted"),
                .text = localized("Some items of ") + failed->app +
                        localized(" may already be in the Trash. Check the Trash; Morvane keeps a "
                                  "record of what it moved."),
                .id = QStringLiteral("live.uninstall.failed"),
                .done = localized("Done"),
                .actions = {}};
        }
        if (failed->exclusionsUnreadable) {
            // The cleanup's words: the same settings stop both.
            const CleanupFailureText reason =
                cleanupFailureText(mvcore::LiveCleanupModel::Failure::exclusionsUnreadable);
            return UninstallNotice{.title = reason.title,
                                   .text = reason.text,
                                   .id = QStringLiteral("live.uninstall.failed"),
                                   .done = localized("Done"),
                                   .actions = {RecoveryAction{RecoveryAction::TryAgain{}}}};
        }
        // What remains are failures before anything was moved, so the text can say so and trying
        // again is offered.
        return UninstallNotice{.title = localized("Uninstall did not start"),
                               .text = localized("Morvane could not prepare the uninstall of ") +
                                       failed->app + localized(". Nothing was moved."),
                               .id = QStringLiteral("live.uninstall.failed"),
                               .done = localized("Done"),
                               .actions = {RecoveryAction{RecoveryAction::TryAgain{}}}};
    }
    return std::nullopt;
}

void LiveUninstallSheetHost::render(const LiveUninstallSheetContent& content) {
    // Both members are set before any sheet is touched: `build` and `applyInPlace` read
    // `compact_`, and `event` later applies `content_` again when the width changes.
    content_ = content;
    compact_ = mvCompactWidth(this);
    if (content.kind == 0) {
        dismiss();
    } else if (content.kind != caseNumber() || sheet() == nullptr) {
        // Reached for a new case, and also when the case is the same but no sheet is up. Otherwise
        // the existing sheet is kept: ticking an item stays in case 3 and goes through
        // `applyInPlace`.
        present(content.kind, sheetWidth, build(content));
    } else {
        applyInPlace(content);
    }
}

OperationSheet* LiveUninstallSheetHost::build(const LiveUninstallSheetContent& content) {
    if (content.plan) return new LiveUninstallConfirmSheet(calls_, *content.plan, compact_);
    if (content.outcome) return new LiveUninstallResultSheet(calls_, *content.outcome, content.retryNotice);
    // In the cases that get here the content holds a notice; the empty fallback only keeps the
    // constructor's argument valid if it does not.
    return new LiveUninstallNoticeSheet(calls_, content.notice.value_or(UninstallNotice{}),
                                        content.retryNotice);
}

void LiveUninstallSheetHost::applyInPlace(const LiveUninstallSheetContent& content) {
    // Each branch needs both the matching sheet type and the matching part of the content. With no
    // sheet, or with a pair that does not match, nothing happens.
    OperationSheet* shown = sheet();
    if (auto* confirm = qobject_cast<LiveUninstallConfirmSheet*>(shown); confirm != nullptr && content.plan) {
        confirm->apply(*content.plan, compact_);
    } else if (auto* result = qobject_cast<LiveUninstallResultSheet*>(shown);
               result != nullptr && content.outcome) {
        result->apply(*content.outcome, content.retryNotice);
    } else if (auto* notice = qobject_cast<LiveUninstallNoticeSheet*>(shown);
               notice != nullptr && content.notice) {
        notice->apply(*content.notice, content.retryNotice);
    }
}

bool LiveUninstallSheetHost::event(QEvent* event) {
    if (event->type() == environmentChangeEvent()) {
        const bool compact = mvCompactWidth(this);
        // Only crossing the compact limit matters, not each environment change. Of the sheets,
        // only the confirmation uses the flag, for the height of its list; the others are given
        // equal content and keep what they show. The event goes on to `SheetLayer` in either case.
        if (compact != compact_) {
            compact_ = compact;
            if (content_.kind != 0) applyInPlace(content_);
        }
    }
    return SheetLayer::event(event);
}

}  // namespace mvfeatures
