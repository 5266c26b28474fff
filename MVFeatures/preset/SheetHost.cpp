/*
 * Keeps one operation sheet in line with the store's state. The state is first reduced to a case
 * number and the model of that case; render then dismisses the sheet, presents a new one or
 * updates the current one, depending on that number. The last content and the compact flag are
 * kept, so that a change of window width can be applied without waiting for the store.
 */
#include "MVFeatures/preset/SheetHost.h"

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"
#include "MVFeatures/overview/LiveScreenBinding.h"
#include "MVFeatures/preset/ConfirmSheet.h"
#include "MVFeatures/preset/PermanentSheet.h"
#include "MVFeatures/preset/ProgressSheet.h"
#include "MVFeatures/preset/ResultSheet.h"

namespace mvfeatures::preset {

using mvcore::preset::AppState;
using mvcore::preset::Sheet;

// Only the model of the open case is filled and the others stay empty, so two contents compare
// equal whenever the open sheet would show the same, whatever else changed in the state.
SheetHostContent SheetHostContent::of(const AppState& state) {
    SheetHostContent content;
    if (!state.sheet) return content;
    switch (*state.sheet) {
        case Sheet::confirm:
            content.number = 1;
            content.confirm = ConfirmModel(state);
            break;
        case Sheet::progress:
            content.number = 2;
            content.progress = ProgressModel(state);
            break;
        case Sheet::result:
            content.number = 3;
            content.result = ResultModel::of(state);
            break;
        case Sheet::permanent:
            content.number = 4;
            content.permanent = PermanentModel(state);
            break;
    }
    return content;
}

SheetHost::SheetHost(mvcore::preset::AppStore& store, QWidget* parent) : SheetLayer(parent), store_(store) {
    bindToStore<SheetHostContent>(
        this, store, [](const mvcore::preset::AppStore& from) { return SheetHostContent::of(from.state()); },
        [this](const SheetHostContent& content) { render(content); });
}

void SheetHost::render(const SheetHostContent& content) {
    content_ = content;
    // Read before build and applyInPlace, since both hand the flag to the confirmation sheet.
    compact_ = mvdesign::mvCompactWidth(this);
    if (content.number == 0) {
        // The null test covers a case number that still matches while no sheet is there to update.
        // For example, going from confirm (1) to progress (2) presents a new sheet 460 wide, while
        // a second progress content goes to applyInPlace.
        dismiss();
    } else if (content.number != caseNumber() || sheet() == nullptr) {
        present(content.number, content.number == 2 ? progressWidth : sheetWidth, build(content));
    } else {
        applyInPlace(content);
    }
}

OperationSheet* SheetHost::build(const SheetHostContent& content) {
    switch (content.number) {
        case 1: return new ConfirmSheet(store_, content.confirm.value_or(ConfirmModel{}), compact_);
        case 2: return new ProgressSheet(store_, content.progress.value_or(ProgressModel{}));
        case 4: return new PermanentSheet(store_, content.permanent.value_or(PermanentModel{}));
        // Case 3 lands here, and its model is passed on as an optional because the result sheet
        // can be open without a result.
        default: return new ResultSheet(store_, content.result);
    }
}

void SheetHost::applyInPlace(const SheetHostContent& content) {
    // The sheet's actual type picks the branch. With no sheet each cast gives null and nothing
    // happens; a missing model skips the update, except for the result sheet, which accepts none.
    OperationSheet* shown = sheet();
    if (auto* confirm = qobject_cast<ConfirmSheet*>(shown); confirm != nullptr && content.confirm) {
        confirm->apply(*content.confirm, compact_);
    } else if (auto* progress = qobject_cast<ProgressSheet*>(shown);
               progress != nullptr && content.progress) {
        progress->apply(*content.progress);
    } else if (auto* result = qobject_cast<ResultSheet*>(shown)) {
        result->apply(content.result);
    } else if (auto* permanent = qobject_cast<PermanentSheet*>(shown);
               permanent != nullptr && content.permanent) {
        permanent->apply(*content.permanent);
    }
}

bool SheetHost::event(QEvent* event) {
    // The window became compact or regular: the item list takes its height.
    if (event->type() == mvdesign::environmentChangeEvent()) {
        const bool compact = mvdesign::mvCompactWidth(this);
        if (compact != compact_) {
            compact_ = compact;
            // With no sheet open the new flag is only remembered.
            if (content_.number != 0) applyInPlace(content_);
        }
    }
    return SheetLayer::event(event);
}

}  // namespace mvfeatures::preset
