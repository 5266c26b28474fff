// The preset confirmation of a move to the Trash (or of an uninstall): its
// header, a warning while the scan results are out of date, the summary
// of the item groups with their total, the control that shows or hides the
// item list, the list, a note on items found in more than one section, and
// Cancel and Move to Trash (with Scan Again at the leading edge while the
// results are out of date). Whether the list shows lives in the store.
//
// Nothing confirms but a click of Move to Trash or Space on it: the sheet
// has no default button, so Return does nothing.
#pragma once

#include <QPointer>

#include "MVFeatures/preset/SheetModels.h"
#include "MVFeatures/sheets/SheetLayer.h"

class QVBoxLayout;

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
}

namespace mvfeatures {
class SheetCappedList;
class SheetHeader;
class SheetInfoNote;
}  // namespace mvfeatures

namespace mvfeatures::preset {

class ConfirmSheet final : public OperationSheet {
    Q_OBJECT

public:
    // The least the item list keeps of its height in a sheet capped to a
    // short window.
    static constexpr int listMinimumHeight = 80;

    ConfirmSheet(mvcore::preset::AppStore& store, const ConfirmModel& model, bool compact,
                 QWidget* parent = nullptr);

    // The same confirmation with a new model or window width: focus and
    // the parts that did not change stay.
    void apply(const ConfirmModel& model, bool compact);
    const ConfirmModel& model() const { return model_; }

    mvdesign::MVButton* cancelButton() const { return cancel_; }
    mvdesign::MVButton* moveButton() const { return move_; }
    mvdesign::MVButton* scanAgainButton() const { return scanAgain_; }
    QAbstractButton* toggleButton() const { return toggle_; }
    SheetCappedList* itemList() const { return list_; }
    QWidget* staleAlert() const { return stale_; }

    QString label() const override { return model_.title; }
    QWidget* focusTarget() const override;

private:
    void render(bool rebuildSummary, bool rebuildList, bool rebuildOverlap);
    void rebuildItemList();

    QPointer<mvcore::preset::AppStore> store_;
    ConfirmModel model_;
    bool compact_;

    SheetHeader* header_;
    QVBoxLayout* body_;
    QWidget* stale_;
    QWidget* summary_ = nullptr;
    QAbstractButton* toggle_;
    SheetCappedList* list_ = nullptr;
    SheetFlexibleSlot* listSlot_ = nullptr;
    SheetInfoNote* overlap_ = nullptr;
    mvdesign::MVButton* scanAgain_;
    mvdesign::MVButton* cancel_;
    mvdesign::MVButton* move_;
};

}  // namespace mvfeatures::preset
