// The preset confirmation of emptying the Trash for good: what the Trash
// holds and what will be freed, a warning that it cannot be undone, and
// Cancel (the default button, so Return cancels) beside Delete
// Permanently, which only a click or Space on it runs.
#pragma once

#include <QPointer>

#include "MVFeatures/preset/SheetModels.h"
#include "MVFeatures/sheets/SheetLayer.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
}

namespace mvfeatures {
class SheetHeader;
}

namespace mvfeatures::preset {

class PermanentSheet final : public OperationSheet {
    Q_OBJECT

public:
    PermanentSheet(mvcore::preset::AppStore& store, const PermanentModel& model, QWidget* parent = nullptr);

    void apply(const PermanentModel& model);

    mvdesign::MVButton* cancelButton() const { return cancel_; }
    mvdesign::MVButton* deleteButton() const { return delete_; }

    QString label() const override { return model_.title; }
    QWidget* focusTarget() const override;
    QAbstractButton* defaultButton() const override;

private:
    QPointer<mvcore::preset::AppStore> store_;
    PermanentModel model_;
    SheetHeader* header_;
    mvdesign::MVButton* cancel_;
    mvdesign::MVButton* delete_;
};

}  // namespace mvfeatures::preset
