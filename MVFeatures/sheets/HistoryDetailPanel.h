// The right-hand panel of the history screen: the details of the operation
// the table highlights, from the finished texts of its detail model. It
// keeps no state: the presentation builds it anew when the shown entry
// changes. Every effect goes through the actions it is given: the host's
// open-Trash action and, when given, the recovery actions of its issues.
#pragma once

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "MVCore/foundation/HistoryValues.h"
#include "MVFeatures/sheets/HistoryModels.h"

namespace mvfeatures {

// How the panel offers recovery for a skipped or failed item: `available`
// filters an issue's actions down to those that can run now, and `perform`
// runs one; both are given the item name (for an application, its
// bundle file name).
struct HistoryRecovery {
    std::function<std::vector<mvcore::RecoveryAction>(const std::vector<mvcore::RecoveryAction>&,
                                                      const QString&)>
        available;
    std::function<void(const mvcore::RecoveryAction&, const QString&)> perform;
};

class HistoryDetailPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int itemsMaxHeight = 220;

    HistoryDetailPanel(HistoryDetailModel model, std::function<void()> openTrash,
                       std::optional<HistoryRecovery> recovery, QWidget* parent = nullptr);

    const HistoryDetailModel& model() const { return model_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build(QWidget* content);

    HistoryDetailModel model_;
    std::function<void()> openTrash_;
    std::optional<HistoryRecovery> recovery_;
    QScrollArea* scroll_;
};

}  // namespace mvfeatures
