/*
 * Fills the design system's notification card with the reminder's texts and links its two buttons
 * and its body to store operations.
 */
#include "MVFeatures/preset/ReminderNotification.h"

#include <QPointer>

#include "MVCore/preset/AppStore.h"

namespace mvfeatures::preset {

using mvcore::preset::AppStore;

ReminderNotification::ReminderNotification(AppStore& store, QWidget* parent)
    : mvdesign::MVNotificationCard(
          mvdesign::MVIcon::donut_small, title(), time(), message(), QStringLiteral("Later"),
          QStringLiteral("Scan Now"),
          [held = QPointer<AppStore>(&store)] {
              // The callbacks hold the store through a QPointer, so a press after the store is
              // destroyed does nothing.
              if (held) held->notificationLater();
          },
          [held = QPointer<AppStore>(&store)] {
              if (held) held->notificationScan();
          },
          parent) {
    setObjectName(QStringLiteral("shell.notification"));
    setAccessibleName(QStringLiteral("Notification from Morvane"));
    // setBodyAction() returns the object it sets up, which is named here so that it can be looked
    // up apart from the card.
    setBodyAction([held = QPointer<AppStore>(&store)] {
        if (held) held->openReminder();
    })->setObjectName(QStringLiteral("reminder.open"));
}

}  // namespace mvfeatures::preset
