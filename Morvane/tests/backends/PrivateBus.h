// A message bus of the test's own: a `dbus-daemon` started with a minimal
// configuration in a temporary folder, listening on a socket there, and
// stopped with the fixture. Nothing reaches the machine's session bus.
#pragma once

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include "ChildProgram.h"

namespace morvane::testing {

class PrivateBus {
public:
    PrivateBus() {
        if (!folder_.isValid()) return;
        const QString config = folder_.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:dir=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
                       .arg(folder_.path())
                       .toUtf8());
        file.close();
        ChildProgram::Start daemon;
        daemon.program = QStringLiteral("dbus-daemon");
        daemon.arguments = {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")};
        daemon.output = ChildProgram::Output::captured;
        daemon_.emplace(daemon);
        // The daemon prints its address once it listens.
        if (!daemon_->started()) return;
        address_ = QString::fromUtf8(daemon_->readLine(10000).value_or(QByteArray())).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
        if (daemon_) daemon_->stop(10000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }

    // A new connection to the bus under `name`. The name is made unique to
    // this bus, so a fixture that starts again never meets the connection
    // of an earlier bus that is still being torn down under the same name.
    QDBusConnection connect(const QString& name) {
        const QString unique = name + QLatin1Char('@') + address_;
        connections_.append(unique);
        return QDBusConnection::connectToBus(address_, unique);
    }

private:
    QTemporaryDir folder_;
    std::optional<ChildProgram> daemon_;
    QString address_;
    QStringList connections_;
};

}  // namespace morvane::testing
