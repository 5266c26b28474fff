// The words of the Empty Trash sheet, the only permanent deletion: the
// confirmation, the answer when the Trash holds nothing of Morvane's, the
// result and the failure texts. Each is a pure function of the Trash flow's
// payload, rebuilt whenever the sheet renders. Main thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "MVCore/operations/LiveTrashModel.h"
#include "MVCore/view_models/LiveCleanupSheetModels.h"
#include "MVEngine/Trash.h"

namespace mvcore {

// The items of the plan whose size could not be measured.
std::uint64_t unmeasuredCount(const mvengine::EmptyTrashPlan& plan);

// One line of a list of items left in the Trash, as a cleanup result lists
// its items. Trash items are named by position, never by file name.
using LiveTrashIssue = LiveResultModel::Issue;

// The items of Morvane's that the plan holds out (they would free no
// space), one line each with its reason; none when it holds none out.
std::vector<LiveTrashIssue> heldLines(const mvengine::EmptyTrashPlan& plan);

// The folders of the plan that free less than they take up, as files in
// them keep another name outside the Trash: one line each, with what
// deleting it frees; none when no folder's figure is cut so.
std::vector<LiveTrashIssue> keptElsewhereLines(const mvengine::EmptyTrashPlan& plan);

struct LiveTrashConfirmModel {
    QString title{};
    QString text{};
    std::optional<QString> note{};
    std::vector<LiveTrashIssue> held{};
    std::vector<LiveTrashIssue> keptElsewhere{};

    LiveTrashConfirmModel() = default;
    explicit LiveTrashConfirmModel(const mvengine::EmptyTrashPlan& plan);

    // Shown under every confirmation.
    static QString warning();
    // The note on Trash folders that could not be read; none when every one
    // was read.
    static std::optional<QString> unreadable(std::uint64_t folders);

    bool operator==(const LiveTrashConfirmModel&) const = default;
};

// The plan holds none of Morvane's items, so nothing would be deleted.
struct LiveTrashNothingModel {
    QString title{};
    QString text{};
    std::optional<QString> note{};
    std::vector<LiveTrashIssue> held{};

    LiveTrashNothingModel() = default;
    explicit LiveTrashNothingModel(const mvengine::EmptyTrashPlan& plan);

    bool operator==(const LiveTrashNothingModel&) const = default;
};

struct LiveTrashResultModel {
    // One line per item not deleted.
    using Issue = LiveTrashIssue;

    LiveResultTone tone = LiveResultTone::ok;
    QString title{};
    QString text{};
    QString deleted{};
    QString deletedCount{};
    QString freed{};
    QString freedNote{};
    std::vector<Issue> issues{};
    std::optional<QString> stoppedNote{};

    LiveTrashResultModel() = default;
    explicit LiveTrashResultModel(const LiveTrashOutcome& outcome);

    bool operator==(const LiveTrashResultModel&) const = default;
};

// The failure sheet shows exactly these words.
namespace LiveTrashFailureText {

QString title(LiveTrashModel::Failure failure);
QString text(LiveTrashModel::Failure failure);

}  // namespace LiveTrashFailureText

}  // namespace mvcore
