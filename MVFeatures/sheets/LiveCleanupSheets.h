// The cleanup's sheets over the main window: the host that follows the
// cleanup flow of the store and shows one sheet per step on the sheet
// layer (checking, confirmation, progress, result, failure), and the five
// sheets. The confirmation is the only place a move to the Trash is
// confirmed: by a click of Move to Trash, or Space on it, never by Return.
//
// The sheets hold no plan or outcome: the host rebuilds their view models
// from the flow on every render and hands them over; their controls call
// the store through `CleanupSheetCalls`.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MVCore/operations/LiveCleanupModel.h"
#include "MVCore/view_models/LiveCleanupSheetModels.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVIcon.h"
#include "MVFeatures/sheets/SheetLayer.h"

class QHBoxLayout;
class QVBoxLayout;

namespace mvcore {
class LiveAppStore;
}

namespace mvdesign {
class MVButton;
enum class MVButtonKind : std::uint8_t;
class MVText;
}  // namespace mvdesign

namespace mvfeatures {

class SheetCappedList;
class SheetHeader;
class SheetInfoNote;

// --- pieces the operation sheets share (the cleanup's, Empty Trash's) ---

// One figure of a result: label, value and note.
struct ResultStatistic {
    QString label;
    QString value;
    QString note;
};
// The figures of a result sheet: two statistic cells split by a thin
// rule, in a rounded border. Named `prefix` + ".stats", its cells
// `prefix` + ".stat". Here and below an empty prefix names nothing.
QWidget* resultStatistics(const ResultStatistic& left, const ResultStatistic& right, const QString& prefix,
                          QWidget* parent);
// An item a result lists, in plain words: its icon in `color`, "kind:" in
// that colour before the name, the reason below, the size at the trailing
// edge. Named `prefix` + ".issue", its icon `prefix` + ".issue.icon".
struct ResultIssueLine {
    QString kind;
    mvdesign::MVIcon icon;
    mvdesign::MVColorToken color;
    QString name;
    QString reason;
    QString size;
};
QWidget* resultIssueRow(const ResultIssueLine& line, const QString& prefix, QWidget* parent);
// A live result's issue in plain words: `error` in `danger` for an error,
// `skip_next` in `text2` otherwise.
ResultIssueLine resultIssueLine(const mvcore::LiveResultModel::Issue& issue);
QWidget* resultIssueRow(const mvcore::LiveResultModel::Issue& issue, const QString& prefix, QWidget* parent);
// The items a result left in place, added to `into`: `heading` over a list
// of their rows, 6 apart, that stops growing at `resultIssuesMaxHeight`
// and then scrolls, read as a container labelled `listLabel`. The list is
// named `prefix` + ".issues".
inline constexpr int resultIssuesMaxHeight = 190;
SheetCappedList* resultIssueSection(const QString& heading, const QString& listLabel,
                                    std::vector<ResultIssueLine> lines, const QString& prefix,
                                    QVBoxLayout* into, QWidget* parent);

// One row of a confirmation's summary table: label, count and size.
struct SheetSummaryLine {
    QString label;
    QString count;
    QString size;
};
// The summary table of a confirmation: a 32-pixel row per group split by
// thin rules, a strong rule, the 34-pixel total row in semibold on
// `surface2`; in a rounded border, one container labelled "Summary".
// Named `prefix` + ".summary", its rows `prefix` + ".group" and
// `prefix` + ".total".
QWidget* sheetSummaryTable(const std::vector<SheetSummaryLine>& groups, const SheetSummaryLine& total,
                           const QString& prefix, QWidget* parent);
// One item of a confirmation's list: the name over its path (cut at its
// head), the size at the trailing edge; read as one element. Named
// `identifier`.
QWidget* sheetItemRow(const QString& name, const QString& path, const QString& size,
                      const QString& identifier, QWidget* parent);
// The control that shows or hides a confirmation's item list: a chevron
// that turns down while the list shows, and its label, without chrome;
// read as a button with "Expanded" or "Collapsed" as its value. Named
// `identifier`.
QAbstractButton* sheetDisclosureButton(const QString& identifier, QWidget* parent);
void setSheetDisclosure(QAbstractButton* button, bool expanded, const QString& label);

// What the cleanup sheets ask of the store; `of` gives the store's own, a
// test gives its own.
struct CleanupSheetCalls {
    std::function<void()> recheckCleanup;
    std::function<void()> cancelCleanupReview;
    // A new scan of the remembered scope, without exclusions; its outcome
    // is not used.
    std::function<void()> startScan;
    std::function<void()> confirmCleanup;
    std::function<void()> stopCleanup;
    std::function<bool()> canEmptyTrash;
    std::function<void()> askEmptyTrash;
    // The finish sequence's steps: close the flow, which gives the ids of
    // the items moved, then drop them from the large files and duplicates.
    std::function<std::set<std::string>()> finish;
    std::function<void(const std::set<std::string>&)> removeMovedLarge;
    std::function<void(const std::set<std::string>&)> removeMovedDuplicates;

    static CleanupSheetCalls of(mvcore::LiveAppStore& store);
};

// Done on the result and failure sheets: finish, then the large files, then
// the duplicates drop what was moved.
void runCleanupFinish(const CleanupSheetCalls& calls);

// The fixed words of a failure.
struct CleanupFailureText {
    QString title;
    QString text;
    bool operator==(const CleanupFailureText&) const = default;
};
CleanupFailureText cleanupFailureText(mvcore::LiveCleanupModel::Failure failure);

// Everything a render of the host shows, rebuilt from the store.
struct LiveCleanupSheetContent {
    // none 0, preparing 1, confirm 2, running 3, result 4, failed 5.
    int number = 0;
    std::optional<mvcore::LiveConfirmModel> confirm;
    std::optional<mvcore::LiveProgressModel> progress;
    std::optional<mvcore::LiveResultModel> result;
    bool canEmptyTrash = false;
    std::optional<mvcore::LiveCleanupModel::Failure> failure;

    static LiveCleanupSheetContent of(const mvcore::LiveAppStore& store, const CleanupSheetCalls& calls);
    bool operator==(const LiveCleanupSheetContent&) const = default;
};

// The case number of a flow.
int cleanupCaseNumber(const mvcore::LiveCleanupModel::Flows::Flow& flow);

class LivePreparingSheet final : public OperationSheet {
    Q_OBJECT

public:
    explicit LivePreparingSheet(QWidget* parent = nullptr);
    QString label() const override;
};

class LiveConfirmSheet final : public OperationSheet {
    Q_OBJECT

public:
    // The least the item list keeps of its height in a sheet capped to a
    // short window.
    static constexpr int listMinimumHeight = 80;

    LiveConfirmSheet(CleanupSheetCalls calls, const mvcore::LiveConfirmModel& model, bool compact,
                     QWidget* parent = nullptr);

    // A new model for the same confirmation (a recheck, a change of the
    // window's width): `expanded` and focus stay.
    void apply(const mvcore::LiveConfirmModel& model, bool compact);

    const mvcore::LiveConfirmModel& model() const { return model_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    mvdesign::MVButton* cancelButton() const { return cancel_; }
    mvdesign::MVButton* scanAgainButton() const { return scanAgain_; }
    mvdesign::MVButton* moveButton() const { return move_; }
    QAbstractButton* disclosureButton() const { return disclosure_; }
    SheetCappedList* itemList() const { return list_; }
    QWidget* summary() const { return summary_; }

    QString label() const override { return model_.title; }
    QWidget* focusTarget() const override;

    // "1 item" for a count of exactly "1", else the count and " items".
    static QString totalCount(const QString& count);

private:
    void renderModel(bool rebuildSummary, bool rebuildList);
    void rebuildItemList();

    CleanupSheetCalls calls_;
    mvcore::LiveConfirmModel model_;
    bool compact_;
    bool expanded_;

    SheetHeader* header_;
    QVBoxLayout* body_;
    SheetInfoNote* outOfDate_ = nullptr;
    SheetInfoNote* refused_ = nullptr;
    QWidget* summary_ = nullptr;
    QAbstractButton* disclosure_;
    SheetCappedList* list_ = nullptr;
    SheetFlexibleSlot* listSlot_ = nullptr;
    mvdesign::MVButton* cancel_;
    mvdesign::MVButton* scanAgain_;
    mvdesign::MVButton* move_;
};

class LiveProgressSheet final : public OperationSheet {
    Q_OBJECT

public:
    LiveProgressSheet(CleanupSheetCalls calls, const mvcore::LiveProgressModel& model,
                      QWidget* parent = nullptr);

    void apply(const mvcore::LiveProgressModel& model);
    mvdesign::MVButton* stopButton() const { return stop_; }

    QString label() const override { return model_.title; }
    QWidget* focusTarget() const override;

private:
    CleanupSheetCalls calls_;
    mvcore::LiveProgressModel model_;
    mvdesign::MVText* title_;
    mvdesign::MVText* detail_;
    mvdesign::MVButton* stop_;
};

class LiveResultSheet final : public OperationSheet {
    Q_OBJECT

public:
    static constexpr int issuesMaxHeight = resultIssuesMaxHeight;

    LiveResultSheet(CleanupSheetCalls calls, const mvcore::LiveResultModel& model, bool canEmptyTrash,
                    QWidget* parent = nullptr);

    void apply(const mvcore::LiveResultModel& model, bool canEmptyTrash);

    mvdesign::MVButton* emptyTrashButton() const { return emptyTrash_; }
    mvdesign::MVButton* doneButton() const { return done_; }
    SheetCappedList* issueList() const { return issues_; }

    QString label() const override { return model_.title; }
    QWidget* focusTarget() const override;
    QAbstractButton* defaultButton() const override;

private:
    void rebuildContent();

    CleanupSheetCalls calls_;
    mvcore::LiveResultModel model_;
    QWidget* content_ = nullptr;
    SheetCappedList* issues_ = nullptr;
    mvdesign::MVButton* emptyTrash_;
    mvdesign::MVButton* done_;
};

class LiveFailureSheet final : public OperationSheet {
    Q_OBJECT

public:
    LiveFailureSheet(CleanupSheetCalls calls, mvcore::LiveCleanupModel::Failure failure,
                     QWidget* parent = nullptr);

    void apply(mvcore::LiveCleanupModel::Failure failure);
    mvcore::LiveCleanupModel::Failure failure() const { return failure_; }
    mvdesign::MVButton* doneButton() const { return done_; }

    QString label() const override;
    QWidget* focusTarget() const override;
    QAbstractButton* defaultButton() const override;

private:
    CleanupSheetCalls calls_;
    mvcore::LiveCleanupModel::Failure failure_;
    SheetHeader* header_;
    mvdesign::MVButton* done_;
};

// Follows the store's cleanup flow: nothing while it is `none`, otherwise
// the scrim and the sheet of its case.
class LiveCleanupSheetHost final : public SheetLayer {
    Q_OBJECT

public:
    static constexpr qreal sheetWidth = 540;
    static constexpr qreal progressWidth = 460;

    // `calls` default to the store's own.
    explicit LiveCleanupSheetHost(mvcore::LiveAppStore& store,
                                  std::optional<CleanupSheetCalls> calls = std::nullopt,
                                  QWidget* parent = nullptr);

    const LiveCleanupSheetContent& content() const { return content_; }

protected:
    bool event(QEvent* event) override;

private:
    void render(const LiveCleanupSheetContent& content);
    OperationSheet* build(const LiveCleanupSheetContent& content);
    void applyInPlace(const LiveCleanupSheetContent& content);

    CleanupSheetCalls calls_;
    LiveCleanupSheetContent content_;
    bool compact_ = false;
};

}  // namespace mvfeatures
