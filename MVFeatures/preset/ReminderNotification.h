// The preset interface's drawn scan reminder: a notification card in the
// window's top-trailing corner. Its body (the tile, the texts and their
// padding) opens the reminder on the overview; "Later" only puts it away;
// "Scan Now" starts a scan. It holds nothing of the store's: the root shows
// it while the store's notification flag is set and no sheet is open, and
// each action clears the flag through the store.
#pragma once

#include <QString>

#include "MVDesignSystem/controls/MVToast.h"

namespace mvcore::preset {
class AppStore;
}

namespace mvfeatures::preset {

// The buttons of the card's bottom row: the design system's notification
// cells, the strong one in the accent text colour, each tinted on hover.
using NotificationButton = mvdesign::MVNotificationCell;

class ReminderNotification final : public mvdesign::MVNotificationCard {
    Q_OBJECT

public:
    static QString title() { return QStringLiteral("Time for a scan"); }
    static QString time() { return QStringLiteral("now"); }
    static QString message() {
        return QStringLiteral(
            "Your last scan was 7 days ago. Scan to see what can be cleaned up. Nothing is removed without "
            "your review.");
    }

    // Each action does nothing once the store is gone.
    explicit ReminderNotification(mvcore::preset::AppStore& store, QWidget* parent = nullptr);

    NotificationButton* laterButton() const { return secondaryCell(); }
    NotificationButton* scanNowButton() const { return primaryCell(); }
};

}  // namespace mvfeatures::preset
