/*
 * Builds the sheet that confirms emptying the Trash and turns its two buttons into store
 * operations. The constructor stacks the heading, with the warning inside it, over the footer row.
 * A button's click and its keyboard handler share one lambda, which ends in closeSheet() or
 * emptyTrashConfirm(). apply() later writes new texts into the widgets already there, so the
 * buttons and their connections stay as built.
 */
#include "MVFeatures/preset/PermanentSheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KeyboardActivation.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetParts.h"
#include "MVFeatures/sheets/SheetButtons.h"

namespace mvfeatures::preset {

using mvdesign::MVButtonKind;
using mvdesign::MVColorToken;
using mvdesign::MVIcon;

PermanentSheet::PermanentSheet(mvcore::preset::AppStore& store, const PermanentModel& model, QWidget* parent)
    : OperationSheet(parent), store_(&store), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* warning = new SheetText(
        QStringLiteral("This can’t be undone. Morvane can’t restore permanently deleted items."), 13,
        QFont::DemiBold, mvdesign::MVColor::text());
    header_ = new SheetHeader(MVIcon::delete_forever, MVColorToken::dangerBg, MVColorToken::danger,
                              model_.title, model_.text, 6, warning, this);
    stack->addWidget(header_);

    auto* footer = sheetFooterRow(8);
    cancel_ = sheetFooterButton(localized("Cancel"), MVButtonKind::primary, 56, {}, this);
    delete_ = sheetFooterButton(localized("Delete Permanently"), MVButtonKind::destructive, 0, {}, this);
    footer->addWidget(cancel_);
    footer->addWidget(delete_);
    stack->addLayout(footer);
    // Both lambdas test at the moment of the press: a retired sheet does nothing, and the QPointer
    // reads null once the store is destroyed.
    const auto cancel = [this] {
        if (!isRetired() && store_) store_->closeSheet();
    };
    const auto confirm = [this] {
        if (!isRetired() && store_) store_->emptyTrashConfirm();
    };
    connect(cancel_, &QAbstractButton::clicked, this, cancel);
    connect(delete_, &QAbstractButton::clicked, this, confirm);
    mvKeyboardActivation(cancel_, true, cancel);
    mvKeyboardActivation(delete_, true, confirm);
    mvAccessibilityContainer(this, model_.title);
}

// An equal model returns at once, so a repeated render touches no widget. model_ is replaced first
// because the lines after it, and label(), read from it.
void PermanentSheet::apply(const PermanentModel& model) {
    if (model == model_) return;
    model_ = model;
    header_->titleView()->setText(model_.title);
    header_->textView()->setText(model_.text);
    mvAccessibilityContainer(this, model_.title);
}

// Focus goes to the harmless button, so Space pressed there cancels instead of deleting.
QWidget* PermanentSheet::focusTarget() const {
    return cancel_;
}

QAbstractButton* PermanentSheet::defaultButton() const {
    return cancel_;
}

}  // namespace mvfeatures::preset
