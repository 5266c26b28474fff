// The preset result of a move to the Trash, and of emptying the Trash: a
// header with the outcome, what was moved and what space was freed, the
// items left in place with their reasons, a note after a stop, and Done
// (the default button) with "Empty Trash…" at the leading edge and "Open
// Trash" beside Done while the Trash can be emptied. Without a result in
// the state it shows nothing and takes no focus.
#pragma once

#include <QPointer>

#include <optional>

#include "MVFeatures/preset/SheetModels.h"
#include "MVFeatures/sheets/SheetLayer.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvdesign {
class MVButton;
}

namespace mvfeatures {
class SheetCappedList;
}

namespace mvfeatures::preset {

class ResultSheet final : public OperationSheet {
    Q_OBJECT

public:
    ResultSheet(mvcore::preset::AppStore& store, const std::optional<ResultModel>& model,
                QWidget* parent = nullptr);

    void apply(const std::optional<ResultModel>& model);
    const std::optional<ResultModel>& model() const { return model_; }

    mvdesign::MVButton* emptyTrashButton() const { return emptyTrash_; }
    mvdesign::MVButton* openTrashButton() const { return openTrash_; }
    mvdesign::MVButton* doneButton() const { return done_; }
    SheetCappedList* issueList() const { return issues_; }

    // The title of the result; empty without one.
    QString label() const override;
    QWidget* focusTarget() const override;
    QAbstractButton* defaultButton() const override;

private:
    void rebuild();

    QPointer<mvcore::preset::AppStore> store_;
    std::optional<ResultModel> model_;
    QWidget* content_ = nullptr;
    SheetCappedList* issues_ = nullptr;
    mvdesign::MVButton* emptyTrash_ = nullptr;
    mvdesign::MVButton* openTrash_ = nullptr;
    mvdesign::MVButton* done_ = nullptr;
};

}  // namespace mvfeatures::preset
