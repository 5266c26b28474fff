/*
 * Shows the store's empty-Trash flow as one sheet at a time. LiveTrashSheetContent::of reduces the
 * flow to a case number and the model for that case, and LiveTrashSheetHost::render then
 * dismisses, presents a new sheet or updates the one shown. Buttons change nothing in the flow
 * themselves: they call the store through TrashSheetCalls, and the flow's next state comes back
 * through the binding. Sheets with changing content keep their footer buttons for life and rebuild
 * only the parts above them, so the header or content goes in at index 0 and the footer stays
 * last.
 */
#include "MVFeatures/sheets/LiveTrashSheets.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>
#include <variant>
#include <vector>

#include "MVCore/store/LiveAppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVProgress.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetCappedList.h"
#include "MVFeatures/kit/SheetParts.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/sheets/LiveCleanupSheets.h"
#include "MVFeatures/sheets/SheetButtons.h"

namespace mvfeatures {

using mvcore::LiveTrashModel;
using mvcore::TrashFlows;
using mvdesign::MVButton;
using mvdesign::MVButtonKind;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;

namespace {

// "Cancel" and "Done" frame their labels to at least this.
constexpr int closingLabelWidth = 56;

// Takes a part out of its sheet and deletes it once the turn is over (it
// may be the sender of what is running).
void dropTrashSheetPart(QWidget* part) {
    // Null is accepted, so the rebuild methods can pass a part that was not made, such as held_
    // when no items were held.
    if (part == nullptr) return;
    part->hide();
    // Losing its parent also takes the part out of the sheet's layout at once, which the fixed
    // insert positions of its replacement depend on. It would become a window of its own, hence
    // the hide() before. From here on deleteLater is what frees it.
    part->setParent(nullptr);
    part->deleteLater();
}

// Installs the column as the widget's layout, which is what makes the later casts of layout() to
// QVBoxLayout valid. Margins and spacing are zero, so the parts bring their own, such as the 20 at
// each side in issueSection.
QVBoxLayout* sheetColumn(QWidget* sheet) {
    auto* stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    return stack;
}

// The note on Trash folders that could not be read, when there is one.
SheetInfoNote* unreadableNote(const std::optional<QString>& note, QWidget* parent) {
    // Tests for presence, not for text: a note that is present but empty still makes a view.
    if (!note) return nullptr;
    auto* view = new SheetInfoNote(*note, parent);
    view->setObjectName(QStringLiteral("live.trash.unreadable"));
    return view;
}

// A header's further content: its pieces under the text, `gap` apart.
QWidget* headerExtra(const std::vector<QWidget*>& pieces, int gap) {
    // Made without a parent, so the caller has to hand it to an owner. The pieces may come without
    // one too, since adding them to this widget's layout makes them its children.
    auto* extra = new QWidget;
    auto* column = new QVBoxLayout(extra);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gap);
    for (QWidget* piece : pieces) {
        // Skipping null lets a caller pass the result of unreadableNote unchecked: {null, warning}
        // gives a column with the warning alone.
        if (piece != nullptr) column->addWidget(piece);
    }
    return extra;
}

// A list of Morvane's items under the header, each with its reason, under
// `heading`; none when there are none.
QWidget* issueSection(std::vector<ResultIssueLine> lines, const QString& heading, const QString& listLabel,
                      const QString& prefix, QWidget* parent) {
    // Callers get null and must test for it before inserting, so an empty list leaves neither a
    // heading nor a gap.
    if (lines.empty()) return nullptr;
    auto* section = new QWidget(parent);
    auto* body = new QVBoxLayout(section);
    body->setContentsMargins(20, 14, 20, 0);
    body->setSpacing(0);
    SheetCappedList* list = resultIssueSection(heading, listLabel, std::move(lines), prefix, body, section);
    // The reason wraps to a second line: a fixed height, taken at the rows'
    // unwrapped width, would cut it off. The list takes its height for the
    // width it gets.
    QSizePolicy policy = list->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Preferred);
    list->setSizePolicy(policy);
    return section;
}

// The items of Morvane's that the plan leaves in the Trash.
QWidget* heldSection(const std::vector<mvcore::LiveTrashIssue>& held, QWidget* parent) {
    std::vector<ResultIssueLine> lines;
    lines.reserve(held.size());
    for (const mvcore::LiveTrashIssue& issue : held) lines.push_back(resultIssueLine(issue));
    return issueSection(std::move(lines), localized("STAYS IN THE TRASH"), localized("Stays in the Trash"),
                        QStringLiteral("live.trash.held"), parent);
}

// The folders that deleting frees less than they take up: deleted all the
// same, so they are told apart from what stays, with an information icon.
QWidget* keptElsewhereSection(const std::vector<mvcore::LiveTrashIssue>& kept, QWidget* parent) {
    std::vector<ResultIssueLine> lines;
    lines.reserve(kept.size());
    for (const mvcore::LiveTrashIssue& issue : kept) {
        ResultIssueLine line = resultIssueLine(issue);
        // Replaces the icon set by resultIssueLine; the rest of the line stays as it is for held
        // items.
        line.icon = MVIcon::info;
        lines.push_back(std::move(line));
    }
    return issueSection(std::move(lines), localized("FREES LESS THAN IT TAKES UP"),
                        localized("Frees less than it takes up"), QStringLiteral("live.trash.kept"), parent);
}

}  // namespace

// --- calls and content ---

TrashSheetCalls TrashSheetCalls::of(mvcore::LiveAppStore& store) {
    // Each sheet gets its own copy of these functions, so they hold the store weakly: once it is
    // destroyed the QPointer is null and a click does nothing.
    const QPointer<mvcore::LiveAppStore> held(&store);
    return TrashSheetCalls{
        .cancelEmptyTrashReview =
            [held] {
                if (held) held->cancelEmptyTrashReview();
            },
        .confirmEmptyTrash =
            [held] {
                if (held) held->confirmEmptyTrash();
            },
        .stopEmptyTrash =
            [held] {
                if (held) held->stopEmptyTrash();
            },
        .finishEmptyTrash =
            [held] {
                if (held) held->finishEmptyTrash();
            },
    };
}

// The number decides whether render replaces the sheet or updates it, so what may change within
// one sheet, such as stopping, stays out of it. At most one of confirm, nothing, result and
// failure is filled, which build relies on. A flow that matches no branch returns the content as
// default-constructed.
LiveTrashSheetContent LiveTrashSheetContent::of(const TrashFlows::Flow& flow) {
    LiveTrashSheetContent content;
    if (std::holds_alternative<TrashFlows::Preparing>(flow)) {
        content.number = 1;
    } else if (const auto* confirm = std::get_if<TrashFlows::Confirm>(&flow)) {
        // A plan without one item of Morvane's is never put to the user as
        // a permanent deletion of 0 items.
        if (confirm->plan.itemCount == 0) {
            content.number = 3;
            content.nothing = mvcore::LiveTrashNothingModel(confirm->plan);
            // The flow is still at Confirm here although the sheet is the one for case 3, so
            // closing it has to cancel the review. A plan with itemCount 0 thus gives number 3 and
            // this flag, one with itemCount 5 gives number 2.
            content.nothingAwaitsConfirmation = true;
        } else {
            content.number = 2;
            content.confirm = mvcore::LiveTrashConfirmModel(confirm->plan);
        }
    } else if (const auto* nothing = std::get_if<TrashFlows::NothingToDelete>(&flow)) {
        content.number = 3;
        content.nothing = mvcore::LiveTrashNothingModel(nothing->plan);
    } else if (const auto* running = std::get_if<TrashFlows::Running>(&flow)) {
        content.number = 4;
        content.stopping = running->stopping;
    } else if (const auto* result = std::get_if<TrashFlows::Result>(&flow)) {
        content.number = 5;
        content.result = mvcore::LiveTrashResultModel(result->outcome);
    } else if (const auto* failed = std::get_if<TrashFlows::Failed>(&flow)) {
        content.number = 6;
        content.failure = failed->failure;
    }
    return content;
}

// --- LiveTrashPreparingSheet ---

LiveTrashPreparingSheet::LiveTrashPreparingSheet(QWidget* parent) : OperationSheet(parent) {
    setObjectName(QStringLiteral("live.trash.preparing"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    // The heading takes its words from label(), so the visible title and the sheet's label cannot
    // differ.
    auto* title = new SheetText(label(), 15, QFont::DemiBold, mvdesign::MVColor::text(), this);
    mvAccessibilityHeading(title);
    stack->addWidget(title);
    stack->addWidget(new SheetText(
        localized("Morvane is looking for the items it moved to the Trash. Nothing is deleted yet."), 13,
        QFont::Normal, mvdesign::MVColor::text2(), this));
}

QString LiveTrashPreparingSheet::label() const {
    return localized("Checking the Trash");
}

// --- LiveTrashConfirmSheet ---

LiveTrashConfirmSheet::LiveTrashConfirmSheet(TrashSheetCalls calls,
                                             const mvcore::LiveTrashConfirmModel& model, QWidget* parent)
    : OperationSheet(parent), calls_(std::move(calls)), model_(model) {
    auto* stack = sheetColumn(this);
    // The footer goes in first and the header is inserted above it by rebuildHeader, which can
    // then run again without touching the buttons or their connections.
    auto* footer = sheetFooterRow(8);
    cancel_ = sheetFooterButton(localized("Cancel"), MVButtonKind::primary, closingLabelWidth,
                                   QStringLiteral("live.trash.cancel"), this);
    delete_ = sheetFooterButton(localized("Delete Permanently"), MVButtonKind::destructive, 0,
                                   QStringLiteral("live.trash.confirm"), this);
    footer->addWidget(cancel_);
    footer->addWidget(delete_);
    stack->addLayout(footer);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        // A sheet that has been retired can still receive a click; the test keeps it from acting
        // on a flow that has moved on.
        if (!isRetired() && calls_.cancelEmptyTrashReview) calls_.cancelEmptyTrashReview();
    });
    // Reached only by a click, or Space while it has focus: Return and
    // Enter click the default, Cancel.
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        // Confirms at most once per sheet. The flag is set before the call, so a click arriving
        // while the call runs is ignored too, and apply leaves it set. Without a callback the
        // method returns first and the flag stays clear.
        if (isRetired() || confirmed_ || !calls_.confirmEmptyTrash) return;
        confirmed_ = true;
        calls_.confirmEmptyTrash();
    });
    rebuildHeader();
}

void LiveTrashConfirmSheet::apply(const mvcore::LiveTrashConfirmModel& model) {
    // An equal model keeps the widgets already shown. A different one replaces the header and the
    // lists, while Cancel and Delete Permanently stay the same objects and so keep their focus.
    if (model == model_) return;
    model_ = model;
    rebuildHeader();
}

// Serves both the first build and later updates. Old parts leave the layout before new ones are
// placed by index, and the model must already be stored in model_, as everything here is read from
// it.
void LiveTrashConfirmSheet::rebuildHeader() {
    dropTrashSheetPart(header_);
    // Has no parent yet; headerExtra's layout adopts it.
    auto* warning = new SheetText(mvcore::LiveTrashConfirmModel::warning(), 13, QFont::DemiBold,
                                  mvdesign::MVColor::text());
    warning->setObjectName(QStringLiteral("live.trash.warning"));
    header_ = new SheetHeader(MVIcon::delete_forever, MVColorToken::dangerBg, MVColorToken::danger,
                              model_.title, model_.text, 6,
                              headerExtra({unreadableNote(model_.note, nullptr), warning}, 6), this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header_);
    dropTrashSheetPart(held_);
    dropTrashSheetPart(keptElsewhere_);
    held_ = heldSection(model_.held, this);
    keptElsewhere_ = keptElsewhereSection(model_.keptElsewhere, this);
    // Counts only the sections that exist, after the header at 0. With both, keptElsewhere_ lands
    // at 1 and held_ at 2; with held_ alone it lands at 1. The footer is pushed down each time and
    // stays last.
    int position = 1;
    for (QWidget* part : {keptElsewhere_, held_}) {
        if (part != nullptr) static_cast<QVBoxLayout*>(layout())->insertWidget(position++, part);
    }
    // Set again on each rebuild because the title belongs to the model and may have changed.
    mvAccessibilityContainer(this, model_.title);
}

// Names Cancel, as defaultButton() does, so neither the focus nor the default points at the
// deletion.
QWidget* LiveTrashConfirmSheet::focusTarget() const {
    return cancel_;
}
QAbstractButton* LiveTrashConfirmSheet::defaultButton() const {
    return cancel_;
}

// --- LiveTrashNothingSheet ---

LiveTrashNothingSheet::LiveTrashNothingSheet(const mvcore::LiveTrashNothingModel& model,
                                             std::function<void()> close, QWidget* parent)
    : OperationSheet(parent), model_(model), close_(std::move(close)) {
    auto* stack = sheetColumn(this);
    auto* footer = sheetFooterRow(6);
    done_ = sheetFooterButton(localized("Done"), MVButtonKind::primary, closingLabelWidth,
                                 QStringLiteral("live.trash.nothing.done"), this);
    footer->addWidget(done_);
    stack->addLayout(footer);
    // Reads close_ at the time of the click, so a function exchanged by apply takes effect without
    // connecting again.
    connect(done_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired() && close_) close_();
    });
    rebuildHeader();
}

void LiveTrashNothingSheet::apply(const mvcore::LiveTrashNothingModel& model, std::function<void()> close) {
    // Has to come before the comparison, because the same text can need another way to close. If a
    // Confirm with 0 items becomes NothingToDelete with an equal model, the number stays 3 and
    // only close_ changes, from cancelEmptyTrashReview to finishEmptyTrash. Returning first would
    // leave Done cancelling a review that is over.
    close_ = std::move(close);
    if (model == model_) return;
    model_ = model;
    rebuildHeader();
}

void LiveTrashNothingSheet::rebuildHeader() {
    dropTrashSheetPart(header_);
    SheetInfoNote* note = unreadableNote(model_.note, nullptr);
    // The further content is null without a note, so the header gets no empty block. The confirm
    // sheet needs no such test, as its warning is there in either case.
    header_ = new SheetHeader(MVIcon::info, MVColorToken::accentSoft, MVColorToken::accentText, model_.title,
                              model_.text, 6, note != nullptr ? headerExtra({note}, 6) : nullptr, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header_);
    dropTrashSheetPart(held_);
    held_ = heldSection(model_.held, this);
    if (held_ != nullptr) static_cast<QVBoxLayout*>(layout())->insertWidget(1, held_);
    mvAccessibilityContainer(this, model_.title);
}

QWidget* LiveTrashNothingSheet::focusTarget() const {
    return done_;
}
QAbstractButton* LiveTrashNothingSheet::defaultButton() const {
    return done_;
}

// --- LiveTrashProgressSheet ---

LiveTrashProgressSheet::LiveTrashProgressSheet(TrashSheetCalls calls, bool stopping, QWidget* parent)
    : OperationSheet(parent), calls_(std::move(calls)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto* title = new SheetText(label(), 15, QFont::DemiBold, mvdesign::MVColor::text(), this);
    mvAccessibilityHeading(title);
    stack->addWidget(title);
    // Indeterminate: the sheet shows no counts, sizes or percentages.
    auto* bar = new mvdesign::MVProgressBar(std::nullopt,
                                            localized("Permanently deleting items from the Trash"), this);
    bar->setObjectName(QStringLiteral("live.trash.progress"));
    stack->addWidget(bar);
    stack->addWidget(
        new SheetInfoNote(localized("Stopping finishes the current item and leaves the rest in the "
                                    "Trash. Items already deleted cannot be restored."),
                          this));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    stop_ = sheetFooterButton(localized("Stop"), MVButtonKind::secondary, closingLabelWidth,
                                 QStringLiteral("live.trash.stop"), this);
    row->addWidget(stop_);
    stack->addLayout(row);
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        // The click leaves stopping_ alone. It changes when the flow reports that it is stopping
        // and the host passes that on through apply, which also disables the button.
        if (!isRetired() && !stopping_ && calls_.stopEmptyTrash) calls_.stopEmptyTrash();
    });
    mvAccessibilityContainer(this, label());
    // Gives the button its first text and state, so it needs stop_ to exist. A sheet built while
    // the flow is already stopping starts out disabled, reading "Stopping…".
    apply(stopping);
}

void LiveTrashProgressSheet::apply(bool stopping) {
    stopping_ = stopping;
    stop_->setText(stopping_ ? localized("Stopping…") : localized("Stop"));
    // A disabled button gives up focus; the sheet keeps it, so no key of
    // the window's lands elsewhere.
    const bool hadFocus = stop_->hasFocus();
    // hadFocus is read before this line because disabling the button clears its focus, and a later
    // test would find none to hand over to the sheet.
    stop_->setEnabled(!stopping_);
    if (hadFocus && !stop_->isEnabled()) setFocus(Qt::OtherFocusReason);
}

QString LiveTrashProgressSheet::label() const {
    return localized("Permanently deleting items");
}
QWidget* LiveTrashProgressSheet::focusTarget() const {
    return stop_;
}

// --- LiveTrashResultSheet ---

LiveTrashResultSheet::LiveTrashResultSheet(TrashSheetCalls calls, const mvcore::LiveTrashResultModel& model,
                                           QWidget* parent)
    : OperationSheet(parent), calls_(std::move(calls)), model_(model) {
    auto* stack = sheetColumn(this);
    // Only Done: permanently deleted items offer nothing further.
    auto* footer = sheetFooterRow(8);
    done_ = sheetFooterButton(localized("Done"), MVButtonKind::primary, closingLabelWidth,
                                 QStringLiteral("live.trash.done"), this);
    footer->addWidget(done_);
    stack->addLayout(footer);
    connect(done_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired() && calls_.finishEmptyTrash) calls_.finishEmptyTrash();
    });
    // Comes after the footer is in place, since the content is inserted above it at index 0.
    rebuildContent();
}

void LiveTrashResultSheet::apply(const mvcore::LiveTrashResultModel& model) {
    if (model == model_) return;
    model_ = model;
    rebuildContent();
}

// Builds everything above the footer inside one widget, so an update drops a single part and no
// positions need counting. The issue list and the stopped note appear only if the model has them.
void LiveTrashResultSheet::rebuildContent() {
    dropTrashSheetPart(content_);
    // Points into the content just dropped, which will be deleted, so it must not outlive it. It
    // stays null when the new model has no issues.
    issues_ = nullptr;
    auto* content = new QWidget(this);
    auto* stack = sheetColumn(content);
    // Any tone other than ok gets the error icon and the warning colors.
    const bool ok = model_.tone == mvcore::LiveResultTone::ok;
    stack->addWidget(new SheetHeader(
        ok ? MVIcon::delete_forever : MVIcon::error, ok ? MVColorToken::okBg : MVColorToken::warnBg,
        ok ? MVColorToken::ok : MVColorToken::warn, model_.title, model_.text, 4, nullptr, content));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 14, 20, 0);
    body->setSpacing(12);
    body->addWidget(resultStatistics({localized("Permanently deleted"), model_.deleted, model_.deletedCount},
                                     {localized("Space freed"), model_.freed, model_.freedNote},
                                     QStringLiteral("live.trash"), content));
    if (!model_.issues.empty()) {
        std::vector<ResultIssueLine> lines;
        lines.reserve(model_.issues.size());
        for (const mvcore::LiveTrashResultModel::Issue& issue : model_.issues)
            lines.push_back(resultIssueLine(issue));
        issues_ = resultIssueSection(localized("NOT DELETED"), localized("Not deleted"), std::move(lines),
                                     QStringLiteral("live.trash"), body, content);
    }
    if (model_.stoppedNote) {
        auto* note =
            new SheetText(*model_.stoppedNote, 12, QFont::Normal, mvdesign::MVColor::text2(), content);
        note->setObjectName(QStringLiteral("live.trash.stopped"));
        body->addWidget(note);
    }
    stack->addLayout(body);
    content_ = content;
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, content);
    mvAccessibilityContainer(this, model_.title);
}

QWidget* LiveTrashResultSheet::focusTarget() const {
    return done_;
}
QAbstractButton* LiveTrashResultSheet::defaultButton() const {
    return done_;
}

// --- LiveTrashFailureSheet ---

LiveTrashFailureSheet::LiveTrashFailureSheet(TrashSheetCalls calls, LiveTrashModel::Failure failure,
                                             QWidget* parent)
    : OperationSheet(parent), calls_(std::move(calls)), failure_(failure) {
    auto* stack = sheetColumn(this);
    auto* footer = sheetFooterRow(6);
    // No retry: the user opens Empty Trash again to see the current state.
    done_ = sheetFooterButton(localized("Done"), MVButtonKind::primary, closingLabelWidth,
                                 QStringLiteral("live.trash.failed.done"), this);
    footer->addWidget(done_);
    stack->addLayout(footer);
    connect(done_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired() && calls_.finishEmptyTrash) calls_.finishEmptyTrash();
    });
    apply(failure);
}

void LiveTrashFailureSheet::apply(LiveTrashModel::Failure failure) {
    // The null test lets the constructor's call through: failure_ already equals failure then, and
    // comparing alone would leave the sheet without a header.
    if (header_ != nullptr && failure == failure_) return;
    // Stored before the rest, because the title, the text and label() below are all read from
    // failure_.
    failure_ = failure;
    dropTrashSheetPart(header_);
    header_ = new SheetHeader(MVIcon::error, MVColorToken::warnBg, MVColorToken::warn,
                              mvcore::LiveTrashFailureText::title(failure_),
                              mvcore::LiveTrashFailureText::text(failure_), 6, nullptr, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, header_);
    mvAccessibilityContainer(this, label());
}

QString LiveTrashFailureSheet::label() const {
    return mvcore::LiveTrashFailureText::title(failure_);
}
QWidget* LiveTrashFailureSheet::focusTarget() const {
    return done_;
}
QAbstractButton* LiveTrashFailureSheet::defaultButton() const {
    return done_;
}

// --- LiveTrashSheetHost ---

LiveTrashSheetHost::LiveTrashSheetHost(mvcore::LiveAppStore& store, std::optional<TrashSheetCalls> calls,
                                       QWidget* parent)
    : SheetLayer(parent), calls_(calls ? std::move(*calls) : TrashSheetCalls::of(store)) {
    setObjectName(QStringLiteral("LiveTrashSheetHost"));
    // The first function reduces the store to the content and the second shows it, so render works
    // from that value alone and does not read the store.
    bindToStore<LiveTrashSheetContent>(
        this, store,
        [](const mvcore::LiveAppStore& from) { return LiveTrashSheetContent::of(from.trash().flow()); },
        [this](const LiveTrashSheetContent& content) { render(content); });
}

// Going from number 2 to 4 presents a new sheet at progressWidth. Staying at 4 while stopping
// turns true updates the sheet in place, which keeps the button and lets apply move its focus. The
// same number with no sheet present also builds one.
void LiveTrashSheetHost::render(const LiveTrashSheetContent& content) {
    content_ = content;
    if (content.number == 0) {
        dismiss();
    } else if (content.number != caseNumber() || sheet() == nullptr) {
        present(content.number, content.number == 4 ? progressWidth : sheetWidth, build(content));
    } else {
        applyInPlace(content);
    }
}

std::function<void()> LiveTrashSheetHost::closeNothing(const LiveTrashSheetContent& content) const {
    // Must match the state the flow is in: a Confirm without items is still under review and gets
    // cancelled, while NothingToDelete is finished.
    return content.nothingAwaitsConfirmation ? calls_.cancelEmptyTrashReview : calls_.finishEmptyTrash;
}

// The order of the tests does not matter, as at most one model is filled. Progress has no model,
// only a flag, and is told by its number; what is left is the preparing sheet. No parent is given
// here, the new sheet goes straight to present.
OperationSheet* LiveTrashSheetHost::build(const LiveTrashSheetContent& content) {
    if (content.confirm) return new LiveTrashConfirmSheet(calls_, *content.confirm);
    if (content.nothing) return new LiveTrashNothingSheet(*content.nothing, closeNothing(content));
    if (content.number == 4) return new LiveTrashProgressSheet(calls_, content.stopping);
    if (content.result) return new LiveTrashResultSheet(calls_, *content.result);
    if (content.failure) return new LiveTrashFailureSheet(calls_, *content.failure);
    return new LiveTrashPreparingSheet;
}

// Each model is applied only if the sheet shown is of the class for it, since qobject_cast gives
// null for another class. The preparing sheet matches no branch and needs none, its text being
// fixed.
void LiveTrashSheetHost::applyInPlace(const LiveTrashSheetContent& content) {
    OperationSheet* shown = sheet();
    if (auto* confirm = qobject_cast<LiveTrashConfirmSheet*>(shown); confirm != nullptr && content.confirm) {
        confirm->apply(*content.confirm);
    } else if (auto* nothing = qobject_cast<LiveTrashNothingSheet*>(shown);
               nothing != nullptr && content.nothing) {
        nothing->apply(*content.nothing, closeNothing(content));
    } else if (auto* progress = qobject_cast<LiveTrashProgressSheet*>(shown); progress != nullptr) {
        // Needs no test of the content: render comes here only when the number is unchanged, and
        // stopping is a plain value that is there in every case.
        progress->apply(content.stopping);
    } else if (auto* result = qobject_cast<LiveTrashResultSheet*>(shown);
               result != nullptr && content.result) {
        result->apply(*content.result);
    } else if (auto* failure = qobject_cast<LiveTrashFailureSheet*>(shown);
               failure != nullptr && content.failure) {
        failure->apply(*content.failure);
    }
}

}  // namespace mvfeatures
