#include "Morvane/app/DesktopAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QTimer>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

#include "MVDesignSystem/tokens/MVAccessibility.h"
#include "MVDesignSystem/tokens/MVApplicationPalette.h"
#include "MVDesignSystem/tokens/MVEnvironment.h"

namespace morvane {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");

// The portal wraps the value once or twice in a variant, by version.
std::optional<unsigned> unsignedValue(QVariant value) {
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const unsigned number = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return number;
}

}  // namespace

DesktopAppearance::DesktopAppearance(QDBusConnection bus, int timeoutMs, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), timeoutMs_(timeoutMs) {
    if (bus_.isConnected()) {
        colorScheme_ = readSetting(QStringLiteral("color-scheme"));
        contrast_ = readSetting(QStringLiteral("contrast"));
        bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(settingChanged(QString, QString, QDBusVariant)));
    }
    applyContrast();
}

std::optional<unsigned> DesktopAppearance::readSetting(const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << appearanceGroup << key;
    // The wait keeps the event loop turning, since the answer may come from
    // this very thread in tests. It is a loop of our own: Qt's blocking call
    // with the GUI turning can miss a prompt answer (an error for a missing
    // portal comes at once) and then waits forever, timeout or not.
    QDBusPendingCallWatcher watcher(bus_.asyncCall(call, timeoutMs_));
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // The bus reports its own timeout; this bound holds even if it did not.
    QTimer::singleShot(timeoutMs_ + 1000, &loop, &QEventLoop::quit);
    // The watcher's signal is queued even for a call already answered, so the
    // loop cannot start after it was sent.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!watcher.isFinished()) return std::nullopt;
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return unsignedValue(reply.arguments().front());
}

mvdesign::MVTheme DesktopAppearance::systemTheme() const {
    if (colorScheme_ == 1u) return mvdesign::MVTheme::dark;
    if (colorScheme_ == 2u) return mvdesign::MVTheme::light;
    // The platform's palette: the application's own is the design's once a
    // theme was applied, and would only repeat that theme.
    const QColor window = mvdesign::platformPalette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? mvdesign::MVTheme::dark : mvdesign::MVTheme::light;
}

void DesktopAppearance::setAppearance(std::optional<mvdesign::MVTheme> appearance) {
    override_ = appearance;
    apply();
}

void DesktopAppearance::apply() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        mvdesign::setTheme(application, override_.value_or(systemTheme()));
        applyPalette();
    }
}

// Menus, scroll bars, message boxes and the folder picker are Qt's own
// widgets: they draw the application palette, not the theme.
void DesktopAppearance::applyPalette() {
    mvdesign::applyApplicationPalette(mvdesign::theme(nullptr), mvdesign::systemAccessibility());
}

void DesktopAppearance::applyContrast() {
    mvdesign::MVAccessibility settings = mvdesign::systemAccessibility();
    const bool increase = contrast_ == 1u;
    if (settings.increaseContrast == increase) return;
    settings.increaseContrast = increase;
    mvdesign::setSystemAccessibility(settings);
    applyPalette();
}

void DesktopAppearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != appearanceGroup) return;
    if (key == QLatin1String("color-scheme")) {
        colorScheme_ = unsignedValue(QVariant::fromValue(value));
        if (!override_) apply();
    } else if (key == QLatin1String("contrast")) {
        contrast_ = unsignedValue(QVariant::fromValue(value));
        applyContrast();
    }
}

}  // namespace morvane
