// The words of the cleanup sheet, one value per step of the cleanup flow:
// the confirmation before anything moves, the progress while items move to
// the Trash, and the result afterwards. Each is a pure function of the flow's
// payload, rebuilt whenever the sheet renders. Main thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "MVCore/operations/LiveCleanupModel.h"
#include "MVEngine/CleanupPlans.h"

namespace mvcore {

// What a confirmation asks the user to agree to, before anything moves.
struct LiveConfirmModel {
    // One line per category of the planned items.
    struct Group {
        QString label{};
        QString count{};
        QString size{};
        bool operator==(const Group&) const = default;
    };
    // One line per planned item.
    struct Item {
        QString name{};
        QString path{};
        QString size{};
        bool operator==(const Item&) const = default;
    };

    QString title{};
    QString text{};
    std::vector<Group> groups{};
    QString count{};
    QString size{};
    std::vector<Item> items{};
    std::optional<QString> refusedNote{};
    std::optional<QString> outOfDateNote{};
    bool canMove = false;
    bool initiallyExpanded = false;

    LiveConfirmModel() = default;
    // `resultsOutOfDate`: the scan's results are stale or dated in the
    // future; `home` writes the planned items' folders with "~".
    LiveConfirmModel(const LiveCleanupPlan& plan, bool resultsOutOfDate, bool initiallyExpanded,
                     const QString& home);

    bool operator==(const LiveConfirmModel&) const = default;
};

// The sheet while the planned items move to the Trash.
struct LiveProgressModel {
    QString title{};
    QString detail{};
    bool stopping = false;

    LiveProgressModel() = default;
    LiveProgressModel(const LiveCleanupPlan& plan, bool stopping);

    QString stopLabel() const;

    bool operator==(const LiveProgressModel&) const = default;
};

enum class LiveResultTone : std::uint8_t { ok, warn };

// What a finished cleanup did.
struct LiveResultModel {
    // One line per item the user should look at.
    struct Issue {
        QString kind{};
        QString name{};
        QString reason{};
        QString size{};
        bool isError = false;
        bool operator==(const Issue&) const = default;
    };

    mvengine::ResultKind kind = mvengine::ResultKind::Success;
    LiveResultTone tone = LiveResultTone::ok;
    QString title{};
    QString text{};
    QString moved{};
    QString movedCount{};
    QString freed{};
    QString freedNote{};
    std::vector<Issue> issues{};
    std::optional<QString> stoppedNote{};
    bool movedAny = false;

    LiveResultModel() = default;
    explicit LiveResultModel(const LiveCleanupOutcome& outcome);

    bool operator==(const LiveResultModel&) const = default;
};

}  // namespace mvcore
