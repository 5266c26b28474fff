// The undo notice of an exclusion made from the results. While the store
// holds an exclusion notice, a toast floats at the bottom centre of the
// screen that hosts it: what was excluded, where it was excluded from, an
// "Undo" button and a close button. The store decides when the notice comes
// and goes (its own timed dismissal, an undo, a later exclusion); the
// notice only shows the store's value and calls it back.
//
// The toast is a direct child of the host, laid over its content and kept
// at the bottom centre as the host resizes, so that nothing of the page
// moves when it comes or goes. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include "MVCore/store/LiveExclusionToast.h"

namespace mvdesign {
class MVToast;
}

namespace mvfeatures {

class LiveExclusionNotice final : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> undo;
        std::function<void()> close;
    };

    // The widest the toast grows, and its distance from the host's edges.
    static constexpr int maximumWidth = 560;
    static constexpr int margin = 20;

    LiveExclusionNotice(QWidget& host, Actions actions);

    // Shows `toast`, or nothing. An equal value keeps the toast as it is,
    // with its focus and hover.
    void render(const std::optional<mvcore::LiveExclusionToast>& toast);
    // The toast on screen; none while the store holds no notice.
    mvdesign::MVToast* toast() const;

    static QString message(const mvcore::LiveExclusionToast& toast);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void discard();

    QWidget& host_;
    Actions actions_;
    std::optional<mvcore::LiveExclusionToast> shown_;
    QPointer<mvdesign::MVToast> toast_;
};

}  // namespace mvfeatures
