/*
 * Turns an optional result into the sheet's content, throwing the old content away and building
 * anew each time a different result arrives. The constructor and apply() both end in rebuild(),
 * which stacks header, statistics, issues, stop note and footer in one content widget inside a
 * layout that outlives it. Button and issue list pointers are valid only until the next rebuild
 * and are null when there is no result or their part is left out. Clicks and key presses share one
 * handler per button, which does nothing once the sheet is retired or the store is gone.
 */
#include "MVFeatures/preset/ResultSheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "MVCore/preset/AppStore.h"
#include "MVDesignSystem/controls/MVButton.h"
#include "MVDesignSystem/tokens/MVColor.h"
#include "MVFeatures/kit/KeyboardActivation.h"
#include "MVFeatures/kit/KitAccessibility.h"
#include "MVFeatures/kit/KitChrome.h"
#include "MVFeatures/kit/SheetParts.h"
#include "MVFeatures/sheets/LiveCleanupSheets.h"
#include "MVFeatures/sheets/SheetButtons.h"

namespace mvfeatures::preset {

using mvdesign::MVButton;
using mvdesign::MVButtonKind;

ResultSheet::ResultSheet(mvcore::preset::AppStore& store, const std::optional<ResultModel>& model,
                         QWidget* parent)
    : OperationSheet(parent), store_(&store), model_(model) {
    // Needs store_ and model_ already set. The class is final, so the virtual label() called from
    // here is this class's own.
    rebuild();
}

void ResultSheet::apply(const std::optional<ResultModel>& model) {
    // An equal result keeps the present widgets, and with them the focus and any button pointer a
    // caller has just read.
    if (model == model_) return;
    model_ = model;
    rebuild();
}

void ResultSheet::rebuild() {
    // The footer goes with the rest: which buttons it holds follows the
    // model. Focus on a button that stays is put back on its successor.
    const bool doneHadFocus = done_ != nullptr && done_->hasFocus();
    // deleteLater() rather than delete, since a rebuild could be running inside a signal of one of
    // these buttons. Unparenting takes the old content out of the sheet's layout at once, so it
    // never shares the space with the new one.
    if (content_ != nullptr) {
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = nullptr;
    issues_ = nullptr;
    // Cleared before the early return below, so a sheet without a result answers null from
    // focusTarget() and defaultButton() instead of a button about to be deleted.
    emptyTrash_ = openTrash_ = done_ = nullptr;
    // Made on the first rebuild only; later ones swap the content inside it.
    if (layout() == nullptr) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
    }
    // Comes before the check for a result, so that losing the result also replaces the old title
    // with an empty label.
    mvAccessibilityContainer(this, label());
    if (!model_) return;
    const ResultModel& model = *model_;

    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(new SheetHeader(model.icon, model.iconBackground, model.iconColor, model.title,
                                     model.text, 4, nullptr, content));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 14, 20, 0);
    body->setSpacing(12);
    body->addWidget(resultStatistics({QStringLiteral("Moved to Trash"), model.moved, model.movedCount},
                                     {QStringLiteral("Space freed"), model.freed, model.freedNote}, {},
                                     content));
    if (!model.issues.empty()) {
        std::vector<ResultIssueLine> lines;
        for (const ResultModel::Issue& issue : model.issues) {
            lines.push_back({.kind = issue.kind,
                             .icon = issue.icon,
                             .color = issue.color,
                             .name = issue.name,
                             .reason = issue.reason,
                             .size = issue.size});
        }
        issues_ = resultIssueSection(QStringLiteral("LEFT IN PLACE"), localized("Left in place"),
                                     std::move(lines), {}, body, content);
    }
    if (model.stoppedNote) {
        auto* note =
            new SheetText(*model.stoppedNote, 12, QFont::Normal, mvdesign::MVColor::text2(), content);
        body->addWidget(note);
    }
    stack->addLayout(body);

    auto* footer = sheetFooterRow(8);
    // `made` belongs to the content, and `run` is copied into both connections, so it captures
    // `call` by value. The pointer type admits only store operations that take nothing and return
    // void.
    const auto button = [&](const char* title, MVButtonKind kind, int least,
                            void (mvcore::preset::AppStore::*call)()) {
        MVButton* made = sheetFooterButton(localized(title), kind, least, {}, content);
        const auto run = [this, call] {
            // QPointer has no `->*` operator, hence the step through data().
            if (!isRetired() && store_) (store_.data()->*call)();
        };
        connect(made, &QAbstractButton::clicked, this, run);
        mvKeyboardActivation(made, true, run);
        return made;
    };
    if (model.canEmpty) {
        emptyTrash_ =
            button("Empty Trash…", MVButtonKind::secondary, 0, &mvcore::preset::AppStore::emptyTrashAsk);
        // At the leading edge, before the row's flexible space.
        footer->insertWidget(0, emptyTrash_);
        // Wired by hand because its result has to be discarded, which the helper above has no
        // place for.
        openTrash_ = sheetFooterButton(localized("Open Trash"), MVButtonKind::secondary, 0, {}, content);
        // The Trash opens in a task of the store's; what it answers is not
        // shown, and the sheet stays.
        const auto open = [this] {
            if (!isRetired() && store_) static_cast<void>(store_->openTrash());
        };
        connect(openTrash_, &QAbstractButton::clicked, this, open);
        mvKeyboardActivation(openTrash_, true, open);
        footer->addWidget(openTrash_);
    }
    done_ = button("Done", MVButtonKind::primary, 56, &mvcore::preset::AppStore::closeSheet);
    footer->addWidget(done_);
    stack->addLayout(footer);

    content_ = content;
    // The cast relies on the sheet's layout being the QVBoxLayout made above; a layout of another
    // type installed elsewhere would break it.
    static_cast<QVBoxLayout*>(layout())->addWidget(content);
    if (doneHadFocus) done_->setFocus(Qt::OtherFocusReason);
}

QString ResultSheet::label() const {
    return model_ ? model_->title : QString();
}

// Changes with each rebuild, so ask again after apply() rather than keeping the pointer.
QWidget* ResultSheet::focusTarget() const {
    return done_;
}

QAbstractButton* ResultSheet::defaultButton() const {
    return done_;
}

}  // namespace mvfeatures::preset
