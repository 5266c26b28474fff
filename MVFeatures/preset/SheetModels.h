// What the four operation sheets of the preset interface show, rebuilt from
// the preset state at every render and never stored: the confirmation of a
// move to the Trash (or of an uninstall), its progress, its result and the
// confirmation of emptying the Trash for good. The sheets and the host's
// dialog names read these and word nothing of their own about counts,
// sizes or outcomes.
//
// Counts are plain decimals, sizes the shared size text, sums of sizes
// saturate.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "MVCore/preset/AppState.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvfeatures::preset {

struct ConfirmModel {
    // The items of one group, at the place of the group's first item.
    struct Group {
        QString label{};
        QString count{};  // "1 item", "2 items"
        QString size{};

        bool operator==(const Group&) const = default;
    };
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
    std::vector<Item> items{};  // in the operation's order
    bool expanded = false;
    QString toggleLabel{};
    std::optional<QString> overlap{};  // none without items found twice
    bool stale = false;

    ConfirmModel() = default;
    // Without an operation: a confirmation of no items.
    explicit ConfirmModel(const mvcore::preset::AppState& state);

    bool operator==(const ConfirmModel&) const = default;
};

struct ProgressModel {
    QString title{};
    std::int64_t done = 0;  // the position of the item being processed
    std::int64_t total = 0;
    double fraction = 0;  // done ÷ total, unrounded; 0 without items
    QString sizeLine{};   // "<done> of <all>"
    QString group{};      // empty without a current item
    QString current{};
    bool stopping = false;

    ProgressModel() = default;
    // Without an operation: no items, nothing done.
    explicit ProgressModel(const mvcore::preset::AppState& state);

    bool operator==(const ProgressModel&) const = default;
};

struct ResultModel {
    struct Issue {
        QString kind{};  // "Not moved" or "Skipped"
        mvdesign::MVIcon icon = mvdesign::MVIcon::error;
        mvdesign::MVColorToken color = mvdesign::MVColorToken::danger;
        QString name{};
        QString reason{};  // empty without one
        QString size{};

        bool operator==(const Issue&) const = default;
    };

    mvdesign::MVIcon icon = mvdesign::MVIcon::check_circle;
    mvdesign::MVColorToken iconBackground = mvdesign::MVColorToken::okBg;
    mvdesign::MVColorToken iconColor = mvdesign::MVColorToken::ok;
    QString title{};
    QString text{};
    QString moved{};
    QString movedCount{};
    QString freed{};
    QString freedNote{};
    std::vector<Issue> issues{};  // the items not moved, then the skipped ones
    std::optional<QString> stoppedNote{};
    bool canEmpty = false;

    // None while the state holds no result.
    static std::optional<ResultModel> of(const mvcore::preset::AppState& state);

    bool operator==(const ResultModel&) const = default;
};

struct PermanentModel {
    QString title{};
    QString text{};

    PermanentModel() = default;
    explicit PermanentModel(const mvcore::preset::AppState& state);

    bool operator==(const PermanentModel&) const = default;
};

}  // namespace mvfeatures::preset
