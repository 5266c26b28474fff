// The announcer in an application on the desktop's accessibility bus. The
// test starts a message bus of its own as the session bus, the accessibility
// bus launcher on it, an X server without a screen (the bridge to the bus
// comes with the X platform only, never with the offscreen one), and this
// test program again as the application that announces; it listens on the
// accessibility bus as a screen reader does.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

#include "Morvane/backends/SystemAnnouncer.h"
#include "ChildProgram.h"
#include "PrivateBus.h"
#include "QtPrinting.h"

namespace morvane {

// Records the signals of accessible objects as they arrive on the bus.
class AccessibilityEventRecorder final : public QObject {
    Q_OBJECT

public:
    struct Event {
        QString member;  // PropertyChange, StateChanged
        QString detail;  // the property or state
        int value;
        QString sender;
        QString path;
    };
    QList<Event> events;

signals:
    void heard();

public slots:
    void record(const QDBusMessage& message) {
        const QVariantList arguments = message.arguments();
        events.append({message.member(), arguments.value(0).toString(), arguments.value(1).toInt(),
                       message.service(), message.path()});
        emit heard();
    }
};

namespace {

using testing::ChildProgram;
using testing::PrivateBus;

const QString announcedMessage = QStringLiteral("Excluded Caches");
const QString busLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString applicationTest = QStringLiteral("SystemAnnouncerBusTest.DISABLED_AnnouncingApplication");

// A program the test starts, its errors kept in a file, stopped with the test.
class Helper {
public:
    Helper(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
           const QString& log, ChildProgram::Output output = ChildProgram::Output::discarded)
        : process({program, arguments, environment, output, log, nullptr}), log_(log) {}
    ~Helper() { process.stop(10000); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    QString errors() const {
        QFile file(log_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    ChildProgram process;

private:
    QString log_;
};

// Disconnects a named bus connection when it goes.
struct NamedConnection {
    explicit NamedConnection(const QString& address, const QString& name)
        : name(name), bus(QDBusConnection::connectToBus(address, name)) {}
    ~NamedConnection() { QDBusConnection::disconnectFromBus(name); }
    QString name;
    QDBusConnection bus;
};

QString callForText(QDBusConnection& bus, const QString& sender, const QString& path,
                    const QString& interface, const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(sender, path, interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QVariant value = reply.arguments().first();
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toString()
                                            : value.toString();
}

TEST(SystemAnnouncerBusTest, TheAnnouncementReachesTheAccessibilityBus) {
    const QString xServer = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (!QFileInfo(busLauncher).isExecutable() || xServer.isEmpty()) {
        GTEST_SKIP()
            << "the accessibility bus cannot start here: at-spi2-core's bus launcher or Xvfb is missing "
               "(scripts/setup installs both)";
    }
    QTemporaryDir folder;  // the launcher's socket and the helpers' logs, apart from other runs
    ASSERT_TRUE(folder.isValid());
    PrivateBus session;
    ASSERT_TRUE(session.isRunning()) << "dbus-daemon could not be started";
    QDBusConnection sessionBus = session.connect(QStringLiteral("announcer-test"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

    // The accessibility bus, found through the session bus as every
    // application finds it.
    const QString a11yService = QStringLiteral("org.a11y.Bus");
    QDBusServiceWatcher launched(a11yService, sessionBus, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registeredSpy(&launched, &QDBusServiceWatcher::serviceRegistered);
    Helper launcher(busLauncher, {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")},
                    environment, folder.filePath(QStringLiteral("launcher.log")));
    if (!sessionBus.interface()->isServiceRegistered(a11yService) && !registeredSpy.wait(20000)) {
        GTEST_SKIP() << "the accessibility bus cannot start here: " << launcher.errors().toStdString();
    }
    const QDBusReply<QString> address = sessionBus.call(QDBusMessage::createMethodCall(
        a11yService, QStringLiteral("/org/a11y/bus"), a11yService, QStringLiteral("GetAddress")));
    if (!address.isValid() || address.value().isEmpty()) {
        GTEST_SKIP() << "the accessibility bus cannot start here: "
                     << address.error().message().toStdString();
    }
    NamedConnection a11y(address.value(), QStringLiteral("announcer-test-a11y"));
    ASSERT_TRUE(a11y.bus.isConnected()) << a11y.bus.lastError().message().toStdString();

    // Listens as a screen reader does: the registry tells the applications
    // which events someone wants, and the bridge sends only those.
    AccessibilityEventRecorder recorder;
    const QString objectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
    for (const QString& member : {QStringLiteral("PropertyChange"), QStringLiteral("StateChanged")}) {
        ASSERT_TRUE(a11y.bus.connect(QString(), QString(), objectEvents, member, &recorder,
                                     SLOT(record(QDBusMessage))));
    }
    QDBusMessage listen = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    listen << QStringLiteral("object:") << QStringList() << QString();
    const QDBusMessage listening = a11y.bus.call(listen, QDBus::Block, 30000);
    ASSERT_NE(listening.type(), QDBusMessage::ErrorMessage) << listening.errorMessage().toStdString();

    Helper display(xServer,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")},
                   environment, folder.filePath(QStringLiteral("display.log")), ChildProgram::Output::captured);
    const std::optional<QByteArray> displayLine = display.process.readLine(20000);
    if (!displayLine) {
        GTEST_SKIP() << "the X server for the accessibility bridge cannot start here: "
                     << display.errors().toStdString();
    }
    const QString displayNumber = QString::fromUtf8(*displayLine).trimmed();

    QProcessEnvironment applicationEnvironment = environment;
    applicationEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    applicationEnvironment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + displayNumber);
    applicationEnvironment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    Helper application(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=") + applicationTest,
                        QStringLiteral("--gtest_also_run_disabled_tests")},
                       applicationEnvironment, folder.filePath(QStringLiteral("application.log")));

    // The live region's rename and show, each from an object that answers
    // with the message as its name and is a notification.
    std::optional<AccessibilityEventRecorder::Event> renamed;
    std::optional<AccessibilityEventRecorder::Event> shown;
    qsizetype seen = 0;
    QSignalSpy heard(&recorder, &AccessibilityEventRecorder::heard);
    while (!(renamed && shown)) {
        if (seen == recorder.events.size() && !heard.wait(30000)) break;
        for (; seen < recorder.events.size(); ++seen) {
            const AccessibilityEventRecorder::Event& event = recorder.events[seen];
            const bool isRename = event.member == "PropertyChange" && event.detail == "accessible-name";
            const bool isShow =
                event.member == "StateChanged" && event.detail == "showing" && event.value == 1;
            if (!isRename && !isShow) continue;
            const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
            const QString name = callForText(a11y.bus, event.sender, event.path,
                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("Get"), {accessible, QStringLiteral("Name")});
            if (name != announcedMessage) continue;
            EXPECT_EQ(
                callForText(a11y.bus, event.sender, event.path, accessible, QStringLiteral("GetRoleName")),
                "notification");
            (isRename ? renamed : shown) = event;
        }
    }
    ASSERT_TRUE(renamed.has_value()) << "no rename reached the bus; the application said: "
                                     << application.errors().toStdString();
    ASSERT_TRUE(shown.has_value()) << "no show reached the bus";
    EXPECT_EQ(renamed->path, shown->path) << "one live region";
}

// Run by the test above as the application on the accessibility bus; it
// announces until it is stopped, since the bridge learns from the registry
// what is listened to some time after it connects, and sends nothing before.
TEST(SystemAnnouncerBusTest, DISABLED_AnnouncingApplication) {
    SystemAnnouncer announcer;
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&announcer] { announcer.announce(announcedMessage); });
    again.start(100);
    QEventLoop loop;
    // An application left behind by a test that died ends by itself.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace
}  // namespace morvane

#include "SystemAnnouncerBusTest.moc"
