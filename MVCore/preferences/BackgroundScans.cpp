#include "MVCore/preferences/BackgroundScans.h"

#include <utility>

namespace mvcore {

std::optional<QString> ApplicationBackgroundScanActivity::waitingReason() const {
    return QStringLiteral("Waiting for Morvane to be in the background.");
}

BackgroundScanCoordinator::BackgroundScanCoordinator(LivePreferencesController* preferences,
                                                     std::shared_ptr<MVScheduler> scheduler, Clock now,
                                                     QObject* parent)
    : QObject(parent),
      admission([] {
          return BackgroundScanAdmission{
              BackgroundScanAdmission::Blocked{QStringLiteral("Scanning is unavailable.")}};
      }),
      start([] { return false; }),
      preferences_(preferences),
      scheduler_(std::move(scheduler)),
      now_(std::move(now)) {}

void BackgroundScanCoordinator::scanBegan(bool) {}

void BackgroundScanCoordinator::scanFinished(bool, const std::optional<QString>&) {}

LiveReminderModel::LiveReminderModel(std::shared_ptr<ScanReminderCenter> reminderCenter,
                                     std::function<Date()> now, std::shared_ptr<SystemSettingsOpener> opener,
                                     QObject*, const char*, QObject* parent)
    : QObject(parent),
      reminderCenter_(reminderCenter ? std::move(reminderCenter)
                                     : std::make_shared<UnavailableReminderCenter>()),
      now_(std::move(now)),
      opener_(std::move(opener)) {}

}  // namespace mvcore
