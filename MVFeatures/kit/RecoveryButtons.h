// The ways out of an unfinished operation as a column of small buttons,
// each with a fixed label and an identifier made from the caller's prefix;
// the caller's handler gives each action its effect.
#pragma once

#include <functional>
#include <vector>

#include <QtWidgets/QWidget>

#include "MVCore/foundation/HistoryValues.h"

namespace mvdesign {
class MVButton;
}

namespace mvfeatures {

// "Open Full Disk Access Settings", "Open App Management Settings", "Show
// in Finder", "Try again": the same in every language.
QString recoveryLabel(const mvcore::RecoveryAction& action);
// "open-full-disk-access", "open-app-management", "show-in-finder",
// "try-again".
QString recoveryIdentifierEnding(const mvcore::RecoveryAction& action);

// The actions in order, each kept where it first occurs.
std::vector<mvcore::RecoveryAction> uniqued(const std::vector<mvcore::RecoveryAction>& actions);

// Empty, it is hidden and takes no space.
class RecoveryButtons : public QWidget {
    Q_OBJECT

public:
    RecoveryButtons(const std::vector<mvcore::RecoveryAction>& actions, const QString& idPrefix,
                    std::function<void(const mvcore::RecoveryAction&)> perform, QWidget* parent = nullptr);

    const std::vector<mvdesign::MVButton*>& buttons() const { return buttons_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    std::vector<mvdesign::MVButton*> buttons_;
};

}  // namespace mvfeatures
