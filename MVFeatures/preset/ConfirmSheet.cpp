/*
 * Builds the sheet's standing parts once in the constructor, then changes them in place from a
 * ConfirmModel. apply() compares the incoming model with the stored one and hands render() three
 * flags, so the summary, the item list and the overlap note are replaced just when their own data
 * changed, while the other parts are set again on the widgets already there. Clicks and keys go to
 * the AppStore and leave model_ as it is; a new state shows once apply() is called with it.
 */
#include "MVFeatures/preset/ConfirmSheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/controls/MVIconView.h"
#include "MVDesignSystem/controls/MVShape.h"
#include "MVDesignSystem/controls/MVText.h"
#include "MVDesignSystem/tokens/MVMetrics.h"
#include "MVDesignSystem/tokens/MVTypography.h"
#include "MVFeatures/kit/KeyboardActivation.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetCappedList.h"
#include "MVFeatures/kit/SheetParts.h"
#include "MVFeatures/sheets/LiveCleanupSheets.h"
#include "MVFeatures/sheets/SheetButtons.h"

namespace mvfeatures::preset {

using mvdesign::MVButton;
using mvdesign::MVButtonKind;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;

namespace {
namespace preset_confirm_sheet {

// Takes a part out of the sheet and deletes it once the turn is over.
void drop(QWidget* part) {
    // Null is accepted so that a first render can drop parts that were not built yet.
    if (part == nullptr) return;
    part->hide();
    // Losing the parent takes the part out of its layout at once, so the insert positions the
    // callers use next no longer count it. With deleteLater() alone it would keep its place until
    // the event loop runs.
    part->setParent(nullptr);
    part->deleteLater();
}

// The warning of out-of-date results: a clock and one sentence on the
// warning ground, read as one text. It says 7 days whatever the setting.
QWidget* staleAlert(QWidget* parent) {
    auto* box = new ChromeBox(parent);
    box->setFill(MVColorToken::warnBg);
    box->setShape(mvdesign::MVShape::roundedRectangle(6));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(new mvdesign::MVIconView(MVIcon::schedule, 16, MVColorToken::warn, false, box), 0,
                   Qt::AlignTop);
    auto* text = new mvdesign::MVText(
        localized("Files may have changed. Scan again, then review your selection."), box);
    text->setFont(mvdesign::MVFont::system(12, QFont::Normal));
    text->setColor(MVColorToken::text);
    text->setLead(localized("Results are 7 days old."), mvdesign::MVTextStyle::bodyStrong,
                  MVColorToken::text);
    cssLineBox(*text, 12, QFont::Normal);
    wrapping(*text);
    row->addWidget(text, 1, Qt::AlignTop);
    mvAccessibilityCombined(box);
    return box;
}

}  // namespace preset_confirm_sheet
}  // namespace

// model_ is a copy taken before the parts are built. The handlers below read it when they run, so
// they follow the latest apply() rather than the model given here.
ConfirmSheet::ConfirmSheet(mvcore::preset::AppStore& store, const ConfirmModel& model, bool compact,
                           QWidget* parent)
    : OperationSheet(parent), store_(&store), model_(model), compact_(compact) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new SheetHeader(MVIcon::delete_, MVColorToken::accentSoft, MVColorToken::accentText,
                              model_.title, model_.text, 6, nullptr, this);
    stack->addWidget(header_);

    auto* body = new QWidget(this);
    body_ = new QVBoxLayout(body);
    body_->setContentsMargins(20, 14, 20, 0);
    body_->setSpacing(10);
    // Has to be the first entry of body_: render() inserts the summary at index 1, counting on the
    // alert at 0 and the toggle after it.
    stale_ = preset_confirm_sheet::staleAlert(body);
    body_->addWidget(stale_);
    // Starts without a label; setSheetDisclosure() in render() supplies the text and the open or
    // closed state.
    toggle_ = sheetDisclosureButton({}, body);
    body_->addWidget(toggle_, 0, Qt::AlignLeading);
    stack->addWidget(new SheetScrollingBody(body, this));

    auto* footer = sheetFooterRow(8);
    scanAgain_ = sheetFooterButton(localized("Scan Again"), MVButtonKind::secondary, 0, {}, this);
    // At the leading edge, before the row's flexible space.
    footer->insertWidget(0, scanAgain_);
    cancel_ = sheetFooterButton(localized("Cancel"), MVButtonKind::secondary, 56, {}, this);
    move_ = sheetFooterButton(localized("Move to Trash"), MVButtonKind::primary, 96, {}, this);
    footer->addWidget(cancel_);
    footer->addWidget(move_);
    stack->addLayout(footer);

    // store_ is a QPointer and turns null when the store is destroyed, so the handlers test it,
    // along with isRetired(), before they call the store.
    const auto closeSheet = [this] {
        if (!isRetired() && store_) store_->closeSheet();
    };
    // Tests stale itself, since the keyboard handler for move_ is given this closure directly and
    // does not go through a click on the button, which render() disables for stale results.
    const auto confirmStart = [this] {
        if (!isRetired() && store_ && !model_.stale) store_->confirmStart();
    };
    // Asks for the opposite of the model's flag without flipping it here. Two clicks before the
    // next apply() therefore ask for the same value.
    connect(toggle_, &QAbstractButton::clicked, this, [this] {
        if (!isRetired() && store_) store_->setExpand(!model_.expanded);
    });
    connect(scanAgain_, &QAbstractButton::clicked, this, [this] {
        if (isRetired() || !store_) return;
        store_->closeSheet();
        store_->startScan();
    });
    connect(cancel_, &QAbstractButton::clicked, this, closeSheet);
    connect(move_, &QAbstractButton::clicked, this, confirmStart);
    mvKeyboardActivation(cancel_, true, closeSheet);
    mvKeyboardActivation(scanAgain_, true, [this] { scanAgain_->click(); });
    mvKeyboardActivation(move_, true, confirmStart);
    // With the three flags set, the item list is built even if the model starts collapsed; its
    // slot is then hidden until the model says expanded.
    render(true, true, true);
}

// Cancel rather than Move to Trash, so that Space pressed on the initial target does not confirm.
QWidget* ConfirmSheet::focusTarget() const {
    return cancel_;
}

void ConfirmSheet::apply(const ConfirmModel& model, bool compact) {
    if (model == model_ && compact == compact_) return;
    // The flags compare with the old model and so must be taken before model_ is overwritten. A
    // change of title, text, stale or expanded alone sets none of them: render() handles those on
    // the existing widgets.
    const bool summaryChanged =
        model.groups != model_.groups || model.count != model_.count || model.size != model_.size;
    // The width class counts as a list change because the list's height is fixed from compact_
    // when it is built.
    const bool listChanged = model.items != model_.items || compact != compact_;
    const bool overlapChanged = model.overlap != model_.overlap;
    model_ = model;
    compact_ = compact;
    render(summaryChanged, listChanged, overlapChanged);
}

void ConfirmSheet::render(bool rebuildSummary, bool rebuildList, bool rebuildOverlap) {
    header_->titleView()->setText(model_.title);
    header_->textView()->setText(model_.text);
    mvAccessibilityContainer(this, model_.title);
    stale_->setVisible(model_.stale);
    QWidget* body = body_->parentWidget();

    if (rebuildSummary || summary_ == nullptr) {
        preset_confirm_sheet::drop(summary_);
        std::vector<SheetSummaryLine> groups;
        for (const ConfirmModel::Group& group : model_.groups)
            groups.push_back({group.label, group.count, group.size});
        summary_ =
            sheetSummaryTable(groups, {localized("Total (estimate)"), model_.count, model_.size}, {}, body);
        // After the alert, before the toggle.
        body_->insertWidget(1, summary_);
    }

    setSheetDisclosure(toggle_, model_.expanded, model_.toggleLabel);
    if (rebuildList || (model_.expanded && list_ == nullptr)) rebuildItemList();
    if (listSlot_ != nullptr) listSlot_->setVisible(model_.expanded);

    if (rebuildOverlap) {
        preset_confirm_sheet::drop(overlap_);
        // drop() gets the pointer by value and cannot clear it. Left as it was, it would point at
        // a deleted note once the model has no overlap, and the next rebuild would drop that note
        // again.
        overlap_ = nullptr;
        if (model_.overlap) {
            overlap_ = new SheetInfoNote(*model_.overlap, body);
            // Always the last part of the content.
            body_->addWidget(overlap_);
        }
    }

    scanAgain_->setVisible(model_.stale);
    // A disabled button gives up focus; the sheet keeps it.
    const bool hadFocus = move_->hasFocus();
    // The focus is read before this line because disabling the button takes it away, after which
    // there would be nothing left to detect.
    move_->setEnabled(!model_.stale);
    if (hadFocus && !move_->isEnabled()) setFocus(Qt::OtherFocusReason);
}

void ConfirmSheet::rebuildItemList() {
    QWidget* body = body_->parentWidget();
    preset_confirm_sheet::drop(listSlot_);
    // The closure owns its own copy, so rows made later still match the count given to the list,
    // even after apply() has replaced model_. An index must lie from 0 to size - 1; it is not
    // checked.
    const std::vector<ConfirmModel::Item> items = model_.items;
    list_ = new SheetCappedList(int(items.size()), mvdesign::MVSize::Panel::sheetList(compact_), 6,
                                std::nullopt, [items](int index) {
                                    const ConfirmModel::Item& item = items[std::size_t(index)];
                                    return sheetItemRow(item.name, item.path, item.size, {}, nullptr);
                                });
    mvAccessibilityContainer(list_, localized("Items"));
    // In a sheet capped to the window the list is what gives up height.
    listSlot_ = new SheetFlexibleSlot(list_, listMinimumHeight, body);
    listSlot_->setVisible(model_.expanded);
    // Right after the toggle, before the overlap note.
    body_->insertWidget(body_->indexOf(toggle_) + 1, listSlot_);
}

}  // namespace mvfeatures::preset
