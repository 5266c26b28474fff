/*
 * Turns recovery actions into a column of small buttons, one for each action in the order given. A
 * single look-up supplies both the label and the identifier ending, so the two stay in step.
 * Clicking a button passes its action to the caller's handler. The constructor does not drop
 * duplicates: a caller that wants each action once runs the list through uniqued first.
 */
#include "MVFeatures/kit/RecoveryButtons.h"

#include <algorithm>

#include <QtWidgets/QVBoxLayout>

#include "MVDesignSystem/controls/MVButton.h"

namespace mvfeatures {

using namespace mvdesign;
using mvcore::PrivacyPane;
using mvcore::RecoveryAction;

namespace {

struct Wording {
    const char* label;
    const char* ending;
};

// The last return catches whatever the two tests above it miss, so a new kind of action would read
// "Try again" until it gets its own branch. Likewise, a pane other than appManagement gets the
// Full Disk Access wording.
Wording wording(const RecoveryAction& action) {
    if (const auto* open = std::get_if<RecoveryAction::OpenPrivacySettings>(&action.value)) {
        return open->pane == PrivacyPane::appManagement
                   ? Wording{"Open App Management Settings", "open-app-management"}
                   : Wording{"Open Full Disk Access Settings", "open-full-disk-access"};
    }
    if (std::holds_alternative<RecoveryAction::ShowInFinder>(action.value)) return {"Show in Finder", "show-in-finder"};
    return {"Try again", "try-again"};
}

}  // namespace

QString recoveryLabel(const RecoveryAction& action) { return QString::fromLatin1(wording(action).label); }

QString recoveryIdentifierEnding(const RecoveryAction& action) { return QString::fromLatin1(wording(action).ending); }

std::vector<RecoveryAction> uniqued(const std::vector<RecoveryAction>& actions) {
    // At most a handful of actions: a linear look-up is the set.
    std::vector<RecoveryAction> result;
    for (const RecoveryAction& action : actions) {
        // For A, B, A the second A is found in the result and skipped, which leaves A, B.
        if (std::find(result.begin(), result.end(), action) == result.end()) result.push_back(action);
    }
    return result;
}

RecoveryButtons::RecoveryButtons(const std::vector<RecoveryAction>& actions, const QString& idPrefix,
                                 std::function<void(const RecoveryAction&)> perform, QWidget* parent)
    : QWidget(parent) {
    if (actions.empty()) {
        // No stack, no spacing: nothing at all.
        setVisible(false);
        // Together with the zero size hints below, this leaves a layout no reason to give the
        // widget room.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return;
    }
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    for (const RecoveryAction& action : actions) {
        auto* button = new MVButton(recoveryLabel(action), {.kind = MVButtonKind::secondary,
                                                             .size = MVButtonSize::small,
                                                             .horizontalPadding = std::nullopt},
                                    this);
        // With the prefix "scan", the Finder button is named "scan.show-in-finder". Equal actions
        // in one list would share a name.
        button->setObjectName(idPrefix + QLatin1Char('.') + recoveryIdentifierEnding(action));
        // The handler and the action are captured by value, because both constructor arguments may
        // be gone by the time of the click.
        connect(button, &QAbstractButton::clicked, this, [perform, action] {
            if (perform) perform(action);
        });
        stack->addWidget(button, 0, Qt::AlignLeading);
        buttons_.push_back(button);
    }
}

QSize RecoveryButtons::sizeHint() const { return buttons_.empty() ? QSize(0, 0) : QWidget::sizeHint(); }

QSize RecoveryButtons::minimumSizeHint() const { return buttons_.empty() ? QSize(0, 0) : QWidget::minimumSizeHint(); }

}  // namespace mvfeatures
