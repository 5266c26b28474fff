// Tells the core when the machine wakes from a sleep. Qt's timers stand
// still while the machine sleeps, so the core's scheduled events (background
// scans, reminders) read their clock again when logind announces the wake:
// its `PrepareForSleep` signal with `false` on the system bus. Without
// logind or a system bus nothing is announced, and the scheduler's bounded
// steps still bring a late event within a minute.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

namespace morvane {

class SleepWatch final : public QObject {
    Q_OBJECT

public:
    // Calls `woke` on the thread of this object each time the machine woke.
    SleepWatch(QDBusConnection bus, std::function<void()> woke, QObject* parent = nullptr);

    // The signal is subscribed to on a connected bus.
    bool isWatching() const { return watching_; }

private slots:
    void prepareForSleep(bool sleeping);

private:
    std::function<void()> woke_;
    bool watching_ = false;
};

}  // namespace morvane
