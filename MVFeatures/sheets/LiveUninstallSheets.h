// The uninstall's sheets over the main window: the host that follows the
// uninstall flow of the store on the sheet layer, the notices it builds
// itself (planning, blocked, running, failed), the confirmation and the
// result. The confirmation is the only place an uninstall is confirmed: by a
// click of Move to Trash, or Space on it, never by Return.
//
// The sheets hold no plan or outcome of their own: the host rebuilds what
// they show from the flow on every render and hands it over; their controls
// call the store through `UninstallSheetCalls`.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MVCore/foundation/HistoryValues.h"
#include "MVCore/operations/LiveUninstallModel.h"
#include "MVFeatures/sheets/SheetLayer.h"

class QVBoxLayout;

namespace mvcore {
class LiveAppStore;
}

namespace mvdesign {
class MVButton;
class MVCheckbox;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class SheetCappedList;
class SheetHeader;
class SheetText;

// What the uninstall sheets ask of the store; `of` gives the store's own, a
// test gives its own.
struct UninstallSheetCalls {
    // Ticks or unticks a related row of the plan under confirmation.
    std::function<void(const std::string& itemId)> toggle;
    std::function<void()> cancel;
    std::function<void()> confirm;
    // Closes a blocked, failed or finished flow and the retry notice.
    std::function<void()> finish;
    std::function<void(const mvcore::RecoveryAction&)> performRecovery;

    static UninstallSheetCalls of(mvcore::LiveAppStore& store);
};

// The five values of a notice.
struct UninstallNotice {
    QString title;
    QString text;
    // The notice's identifier and the prefix of its buttons.
    QString id;
    // The closing button's label; none: a progress bar and no button.
    std::optional<QString> done;
    std::vector<mvcore::RecoveryAction> actions;

    bool operator==(const UninstallNotice&) const = default;
};

// Everything a render of the host shows, rebuilt from the store.
struct LiveUninstallSheetContent {
    int kind = 0;
    std::optional<UninstallNotice> notice;
    std::optional<mvcore::LiveUninstallPlan> plan;
    std::optional<mvcore::LiveUninstallOutcome> outcome;
    std::optional<QString> retryNotice;

    static LiveUninstallSheetContent of(const mvcore::LiveAppStore& store);
    bool operator==(const LiveUninstallSheetContent&) const = default;
};

// A notice of the planning, blocked, running or failed case: a header, the
// recovery buttons, the store's retry notice, then the closing button or a
// progress bar. It moves no focus.
class LiveUninstallNoticeSheet final : public OperationSheet {
    Q_OBJECT

public:
    LiveUninstallNoticeSheet(UninstallSheetCalls calls, const UninstallNotice& notice,
                             const std::optional<QString>& retryNotice, QWidget* parent = nullptr);

    void apply(const UninstallNotice& notice, const std::optional<QString>& retryNotice);

    const UninstallNotice& notice() const { return notice_; }
    mvdesign::MVButton* doneButton() const { return done_; }

    QString label() const override { return notice_.title; }
    QAbstractButton* defaultButton() const override;

private:
    void rebuild();
    void showRetryNotice(const std::optional<QString>& retryNotice);

    UninstallSheetCalls calls_;
    UninstallNotice notice_;
    QWidget* content_ = nullptr;
    SheetText* retryNote_ = nullptr;
    mvdesign::MVButton* done_ = nullptr;
};

class LiveUninstallConfirmSheet final : public OperationSheet {
    Q_OBJECT

public:
    LiveUninstallConfirmSheet(UninstallSheetCalls calls, const mvcore::LiveUninstallPlan& plan, bool compact,
                              QWidget* parent = nullptr);

    // A new plan for the same confirmation (a tick, a change of the
    // window's width): the rows and focus stay while the plan's rows do.
    void apply(const mvcore::LiveUninstallPlan& plan, bool compact);

    const mvcore::LiveUninstallPlan& plan() const { return plan_; }
    mvdesign::MVButton* cancelButton() const { return cancel_; }
    mvdesign::MVButton* moveButton() const { return move_; }
    SheetCappedList* itemList() const { return list_; }
    mvdesign::MVText* totalSize() const { return totalSize_; }
    mvdesign::MVCheckbox* checkbox(const std::string& itemId) const;

    QString label() const override;
    QWidget* focusTarget() const override;

private:
    void rebuildList();
    void showSelection();

    UninstallSheetCalls calls_;
    mvcore::LiveUninstallPlan plan_;
    bool compact_;
    bool confirmed_ = false;
    SheetHeader* header_;
    QVBoxLayout* body_;
    QWidget* withheld_ = nullptr;
    SheetCappedList* list_ = nullptr;
    SheetFlexibleSlot* listSlot_ = nullptr;
    std::map<std::string, mvdesign::MVCheckbox*> checkboxes_;
    mvdesign::MVText* totalSize_;
    mvdesign::MVButton* cancel_;
    mvdesign::MVButton* move_;
};

class LiveUninstallResultSheet final : public OperationSheet {
    Q_OBJECT

public:
    static constexpr int itemsMaxHeight = 190;

    LiveUninstallResultSheet(UninstallSheetCalls calls, const mvcore::LiveUninstallOutcome& outcome,
                             const std::optional<QString>& retryNotice, QWidget* parent = nullptr);

    void apply(const mvcore::LiveUninstallOutcome& outcome, const std::optional<QString>& retryNotice);

    // The name an item is shown by: its plan row's, else "Item".
    static QString name(const mvcore::LiveUninstallOutcome& outcome, const std::string& itemId);
    // The actions offered for the outcome, each once, in order.
    static std::vector<mvcore::RecoveryAction> recoveryActions(const mvcore::LiveUninstallOutcome& outcome);
    // Moved whole: the application, and nothing left or unknown.
    static bool isSuccess(const mvcore::LiveUninstallOutcome& outcome);

    mvdesign::MVButton* doneButton() const { return done_; }

    QString label() const override;
    QWidget* focusTarget() const override;
    QAbstractButton* defaultButton() const override;

private:
    void rebuild();
    void showRetryNotice(const std::optional<QString>& retryNotice);

    UninstallSheetCalls calls_;
    mvcore::LiveUninstallOutcome outcome_;
    QWidget* content_ = nullptr;
    SheetText* retryNote_ = nullptr;
    mvdesign::MVButton* done_;
};

// Follows the store's uninstall flow: nothing while it is `none`, otherwise
// the scrim and the sheet of its case, 540 wide.
class LiveUninstallSheetHost final : public SheetLayer {
    Q_OBJECT

public:
    static constexpr qreal sheetWidth = 540;

    // `calls` default to the store's own.
    explicit LiveUninstallSheetHost(mvcore::LiveAppStore& store,
                                    std::optional<UninstallSheetCalls> calls = std::nullopt,
                                    QWidget* parent = nullptr);

    // none 0, planning 1, blocked 2, confirm 3, running 4, result 5,
    // failed 6: the identity of the sheet shown.
    static int kind(const mvcore::UninstallFlows::Flow& flow);
    // The notice of a planning, blocked, running or failed flow; none for
    // the other cases.
    static std::optional<UninstallNotice> notice(const mvcore::UninstallFlows::Flow& flow);

    const LiveUninstallSheetContent& content() const { return content_; }

protected:
    bool event(QEvent* event) override;

private:
    void render(const LiveUninstallSheetContent& content);
    OperationSheet* build(const LiveUninstallSheetContent& content);
    void applyInPlace(const LiveUninstallSheetContent& content);

    UninstallSheetCalls calls_;
    LiveUninstallSheetContent content_;
    bool compact_ = false;
};

}  // namespace mvfeatures
