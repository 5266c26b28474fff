// The height each sheet card had when it was first painted, and the height
// it settles at, for tests that check a card opens at the height it keeps:
// the first frame is what the user sees while the sheet fades in.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "MVDesignSystem/controls/MVSheetContainer.h"

namespace mvfeatures::testing {

class FirstPaintHeights final : public QObject {
public:
    FirstPaintHeights() { QCoreApplication::instance()->installEventFilter(this); }
    ~FirstPaintHeights() override { QCoreApplication::instance()->removeEventFilter(this); }

    // The card's height at its first paint; none before it was painted.
    std::optional<int> of(const QWidget* card) const {
        for (const auto& [painted, height] : heights_) {
            if (painted == card) return height;
        }
        return std::nullopt;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* card = qobject_cast<mvdesign::MVSheetContainer*>(watched); card != nullptr && !of(card))
                heights_.emplace_back(card, card->height());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<std::pair<QPointer<mvdesign::MVSheetContainer>, int>> heights_;
};

// The height `card` takes once every part of it has asked for its size
// again and its layer has placed it again (as any later change in the
// window makes them do), after `settle` ran the loop.
inline int settledHeight(QWidget* card, const std::function<void()>& settle) {
    for (QWidget* part : card->findChildren<QWidget*>()) part->updateGeometry();
    QCoreApplication::postEvent(card->parentWidget(), new QEvent(QEvent::LayoutRequest));
    settle();
    return card->height();
}

}  // namespace mvfeatures::testing
