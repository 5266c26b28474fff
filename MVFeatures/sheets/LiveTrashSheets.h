// The Empty Trash sheets over the main window: the host that follows the
// store's Empty Trash flow on the sheet layer, and its six sheets (checking,
// confirmation, nothing to delete, progress, result, failure). This is the
// only permanent deletion, limited to what Morvane itself moved to the
// Trash, so the confirmation is the user's last word on it: Cancel is its
// default, Return and Enter cancel wherever focus is, and only a click of
// Delete Permanently, or Space while it has focus, deletes.
//
// The sheets hold no plan or outcome: the host rebuilds their view models
// from the flow on every render; their controls call the store through
// `TrashSheetCalls`.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "MVCore/operations/LiveTrashModel.h"
#include "MVCore/view_models/LiveTrashSheetModels.h"
#include "MVFeatures/sheets/SheetLayer.h"

class QVBoxLayout;

namespace mvcore {
class LiveAppStore;
}

namespace mvdesign {
class MVButton;
}

namespace mvfeatures {

class SheetCappedList;
class SheetHeader;

// What the Empty Trash sheets ask of the store; `of` gives the store's own,
// a test gives its own.
struct TrashSheetCalls {
    std::function<void()> cancelEmptyTrashReview;
    std::function<void()> confirmEmptyTrash;
    std::function<void()> stopEmptyTrash;
    std::function<void()> finishEmptyTrash;

    static TrashSheetCalls of(mvcore::LiveAppStore& store);
};

// Everything a render of the host shows, rebuilt from the flow.
struct LiveTrashSheetContent {
    // none 0, preparing 1, confirm 2, nothing to delete 3, running 4,
    // result 5, failed 6.
    int number = 0;
    std::optional<mvcore::LiveTrashConfirmModel> confirm;
    std::optional<mvcore::LiveTrashNothingModel> nothing;
    // The nothing-to-delete sheet stands for a plan still awaiting its
    // confirmation (one without items of Morvane's): closing it gives the
    // plan back instead of finishing.
    bool nothingAwaitsConfirmation = false;
    bool stopping = false;
    std::optional<mvcore::LiveTrashResultModel> result;
    std::optional<mvcore::LiveTrashModel::Failure> failure;

    static LiveTrashSheetContent of(const mvcore::TrashFlows::Flow& flow);
    bool operator==(const LiveTrashSheetContent&) const = default;
};

class LiveTrashPreparingSheet final : public OperationSheet {
    Q_OBJECT

public:
    explicit LiveTrashPreparingSheet(QWidget* parent = nullptr);
    QString label() const override;
};

class LiveTrashConfirmSheet final : public OperationSheet {
    Q_OBJECT

public:
    LiveTrashConfirmSheet(TrashSheetCalls calls, const mvcore::LiveTrashConfirmModel& model,
                          QWidget* parent = nullptr);

    void apply(const mvcore::LiveTrashConfirmModel& model);
    const mvcore::LiveTrashConfirmModel& model() const { return model_; }

    mvdesign::MVButton* cancelButton() const { return cancel_; }
    mvdesign::MVButton* deleteButton() const { return delete_; }

    QString label() const override { return model_.title; }
    QWidget* focusTarget() const override;
    QAbstractButton* defaultButton() const override;

private:
    void rebuildHeader();

    TrashSheetCalls calls_;
    mvcore::LiveTrashConfirmModel model_;
    // Delete Permanently was pressed: a second press confirms nothing more.
    bool confirmed_ = false;
    SheetHeader* header_ = nullptr;
    // The items of Morvane's that stay, with their reason; absent when none.
    QWidget* held_ = nullptr;
    // The folders that free less than they take up; absent when none.
    QWidget* keptElsewhere_ = nullptr;
    mvdesign::MVButton* cancel_;
    mvdesign::MVButton* delete_;
};

class LiveTrashNothingSheet final : public OperationSheet {
    Q_OBJECT

public:
    // `close` is what Done does.
    LiveTrashNothingSheet(const mvcore::LiveTrashNothingModel& model, std::function<void()> close,
                          QWidget* parent = nullptr);

    void apply(const mvcore::LiveTrashNothingModel& model, std::function<void()> close);
    mvdesign::MVButton* doneButton() const { return done_; }

    QString label() const override { return model_.title; }
    QWidget* focusTarget() const override;
    QAbstractButton* defaultButton() const override;

private:
    void rebuildHeader();

    mvcore::LiveTrashNothingModel model_;
    std::function<void()> close_;
    SheetHeader* header_ = nullptr;
    QWidget* held_ = nullptr;
    mvdesign::MVButton* done_;
};

class LiveTrashProgressSheet final : public OperationSheet {
    Q_OBJECT

public:
    LiveTrashProgressSheet(TrashSheetCalls calls, bool stopping, QWidget* parent = nullptr);

    void apply(bool stopping);
    mvdesign::MVButton* stopButton() const { return stop_; }

    QString label() const override;
    QWidget* focusTarget() const override;

private:
    TrashSheetCalls calls_;
    bool stopping_ = false;
    mvdesign::MVButton* stop_;
};

class LiveTrashResultSheet final : public OperationSheet {
    Q_OBJECT

public:
    static constexpr int issuesMaxHeight = 190;

    LiveTrashResultSheet(TrashSheetCalls calls, const mvcore::LiveTrashResultModel& model,
                         QWidget* parent = nullptr);

    void apply(const mvcore::LiveTrashResultModel& model);

    mvdesign::MVButton* doneButton() const { return done_; }
    SheetCappedList* issueList() const { return issues_; }

    QString label() const override { return model_.title; }
    QWidget* focusTarget() const override;
    QAbstractButton* defaultButton() const override;

private:
    void rebuildContent();

    TrashSheetCalls calls_;
    mvcore::LiveTrashResultModel model_;
    QWidget* content_ = nullptr;
    SheetCappedList* issues_ = nullptr;
    mvdesign::MVButton* done_;
};

class LiveTrashFailureSheet final : public OperationSheet {
    Q_OBJECT

public:
    LiveTrashFailureSheet(TrashSheetCalls calls, mvcore::LiveTrashModel::Failure failure,
                          QWidget* parent = nullptr);

    void apply(mvcore::LiveTrashModel::Failure failure);
    mvcore::LiveTrashModel::Failure failure() const { return failure_; }
    mvdesign::MVButton* doneButton() const { return done_; }

    QString label() const override;
    QWidget* focusTarget() const override;
    QAbstractButton* defaultButton() const override;

private:
    TrashSheetCalls calls_;
    mvcore::LiveTrashModel::Failure failure_;
    SheetHeader* header_ = nullptr;
    mvdesign::MVButton* done_;
};

// Follows the store's Empty Trash flow: nothing while it is `none`,
// otherwise the scrim and the sheet of its case.
class LiveTrashSheetHost final : public SheetLayer {
    Q_OBJECT

public:
    static constexpr qreal sheetWidth = 540;
    static constexpr qreal progressWidth = 460;

    // `calls` default to the store's own.
    explicit LiveTrashSheetHost(mvcore::LiveAppStore& store,
                                std::optional<TrashSheetCalls> calls = std::nullopt,
                                QWidget* parent = nullptr);

    const LiveTrashSheetContent& content() const { return content_; }

private:
    void render(const LiveTrashSheetContent& content);
    OperationSheet* build(const LiveTrashSheetContent& content);
    void applyInPlace(const LiveTrashSheetContent& content);
    // What Done does on the nothing-to-delete sheet.
    std::function<void()> closeNothing(const LiveTrashSheetContent& content) const;

    TrashSheetCalls calls_;
    LiveTrashSheetContent content_;
};

}  // namespace mvfeatures
