// The wake of the machine as logind announces it, on a bus of the test's
// own: the sleep's start changes nothing, its end tells the core, and a
// signal from anyone but logind is not a wake.
#include "Morvane/app/SleepWatch.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QTest>

#include <gtest/gtest.h>

#include "backends/PrivateBus.h"

namespace morvane {
namespace {

using testing::PrivateBus;

QDBusMessage prepareForSleep(bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    return signal;
}

TEST(SleepWatchTest, TheEndOfASleepTellsTheCoreAndNothingElseDoes) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon could not be started";
    QDBusConnection logind = bus.connect(QStringLiteral("logind"));
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));

    int wakes = 0;
    SleepWatch watch(bus.connect(QStringLiteral("client")), [&] { ++wakes; });
    ASSERT_TRUE(watch.isWatching());

    // Each signal goes out after the one before it was delivered: the last
    // one delivered shows that the earlier ones were too.
    ASSERT_TRUE(stranger.send(prepareForSleep(false)));
    ASSERT_TRUE(logind.send(prepareForSleep(true)));
    ASSERT_TRUE(logind.send(prepareForSleep(false)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wakes > 0; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 1);

    EXPECT_FALSE(SleepWatch(QDBusConnection(QStringLiteral("not connected")), [] {}).isWatching());
}

}  // namespace
}  // namespace morvane
