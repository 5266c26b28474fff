// The desktop portal's appearance settings, served by the test on a bus of
// its own: it answers "Read" with the colour scheme (1 dark, 2 light) and
// the contrast (1 high) it holds, and announces a change as the portal does.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace morvane::testing {

class FakePortalSettings final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    unsigned colorScheme = 0;
    unsigned contrast = 0;
    int reads = 0;

    bool serveOn(QDBusConnection connection) {
        connection_ = std::move(connection);
        return connection_.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                          QDBusConnection::ExportAllSlots) &&
               connection_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    // Sets the value and sends the portal's "SettingChanged" signal.
    void change(const QString& key, unsigned value) {
        (key == QLatin1String("contrast") ? contrast : colorScheme) = value;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << key
               << QVariant::fromValue(QDBusVariant(value));
        connection_.send(signal);
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        ++reads;
        const unsigned value =
            group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("contrast")
                ? contrast
                : colorScheme;
        // Older portals box the value twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

private:
    QDBusConnection connection_{QStringLiteral("unset")};
};

}  // namespace morvane::testing
