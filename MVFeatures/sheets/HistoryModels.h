// The finished texts of the history screen: one row value per recorded
// operation for the table and one detail value for the operation the panel
// shows. Both are pure functions of one entry, so the live screen and the
// demo host word every operation the same way, and tests check the wording
// without widgets.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "MVCore/foundation/HistoryValues.h"
#include "MVDesignSystem/tokens/MVColorToken.h"
#include "MVDesignSystem/tokens/MVIcon.h"

namespace mvfeatures {

// The Result text, icon and colour of an operation's status; the text is
// the status's raw value.
struct HistoryStatusLook {
    QString text;
    mvdesign::MVIcon icon;
    mvdesign::MVColorToken color;

    static HistoryStatusLook of(mvcore::HistoryStatus status);
    bool operator==(const HistoryStatusLook&) const = default;
};

struct HistoryRowModel {
    QString id;
    QString date;
    QString type;
    // None when the entry names no icon the design system knows.
    std::optional<mvdesign::MVIcon> icon;
    QString count;
    QString size;
    QString status;
    mvdesign::MVIcon statusIcon = mvdesign::MVIcon::check_circle;
    mvdesign::MVColorToken statusColor = mvdesign::MVColorToken::ok;
    QString whereNow;

    explicit HistoryRowModel(const mvcore::HistoryEntry& entry);
    bool operator==(const HistoryRowModel&) const = default;
};

struct HistoryDetailModel {
    struct Item {
        QString name;
        QString size;
        bool operator==(const Item&) const = default;
    };
    struct Issue {
        QString name;
        QString reason;
        mvdesign::MVIcon icon = mvdesign::MVIcon::error;
        mvdesign::MVColorToken color = mvdesign::MVColorToken::warn;
        std::vector<mvcore::RecoveryAction> recovery;
        bool operator==(const Issue&) const = default;
    };

    QString type;
    QString date;
    QString status;
    mvdesign::MVIcon statusIcon = mvdesign::MVIcon::check_circle;
    mvdesign::MVColorToken statusColor = mvdesign::MVColorToken::ok;
    QString verb;
    QString moved;
    QString skippedCount;
    QString errorsCount;
    QString errorsLabel;
    QString issuesHeading;
    std::vector<Issue> unconfirmed;
    QString whereNow;
    std::optional<QString> note;
    std::vector<Item> items;
    // Skipped items first, then failed ones.
    std::vector<Issue> issues;
    bool inTrash = false;
    bool gone = false;
    std::optional<mvcore::HistoryDeletionNotice> deletionNotice;

    explicit HistoryDetailModel(const mvcore::HistoryEntry& entry);
    bool operator==(const HistoryDetailModel&) const = default;
};

}  // namespace mvfeatures
