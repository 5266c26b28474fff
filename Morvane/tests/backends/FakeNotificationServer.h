// A notification server of the test's own, for a private message bus: it
// records what it is asked, and answers nothing while `silent`.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace morvane::testing {

class FakeNotificationServer final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString application;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expiry;
        uint id;
    };
    QList<Shown> shown;
    QList<uint> closed;
    // How often it was asked for its capabilities.
    int capabilityQuestions = 0;
    bool silent = false;

    // Registers the server on `bus` under the service's name.
    bool serveOn(QDBusConnection bus) {
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

signals:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

public slots:
    QStringList GetCapabilities() {
        ++capabilityQuestions;
        if (silent) setDelayedReply(true);
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
    }
    uint Notify(const QString& application, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expiry) {
        const uint id = replaces != 0 ? replaces : nextId_++;
        shown.append({application, replaces, icon, summary, body, actions, hints, expiry, id});
        return id;
    }
    void CloseNotification(uint id) {
        closed.append(id);
        emit NotificationClosed(id, 3);
    }

private:
    uint nextId_ = 41;
};

}  // namespace morvane::testing
