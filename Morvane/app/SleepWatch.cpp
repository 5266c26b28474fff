/*
 * Subscribes to logind's sleep signal on the given bus and calls the callback only for its `false`
 * value, the wake-up.
 */
#include "Morvane/app/SleepWatch.h"

#include <utility>

namespace morvane {

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

SleepWatch::SleepWatch(QDBusConnection bus, std::function<void()> woke, QObject* parent)
    : QObject(parent), woke_(std::move(woke)) {
    if (!bus.isConnected()) return;
    // Qt finds the slot by this string at run time, so prepareForSleep must keep its name and
    // single bool parameter.
    watching_ = bus.connect(loginService, loginPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                            SLOT(prepareForSleep(bool)));
}

void SleepWatch::prepareForSleep(bool sleeping) {
    // `true` comes as the machine goes to sleep; nothing is due then.
    if (!sleeping && woke_) woke_();
}

}  // namespace morvane
