// The program: the application object, the appearance remembered from the
// last run applied before any window exists, the quit paths, the start-up
// and the main window.
#include <QApplication>
#include <QDBusConnection>
#include <QMainWindow>
#include <QSettings>

#include <memory>

#include "MVCore/consent/UsageAnalytics.h"
#include "MVCore/foundation/Async.h"
#include "MVCore/foundation/MVScheduler.h"
#include "MVFeatures/shell/AppAppearance.h"
#include "MVFeatures/shell/ShellWindow.h"
#include "Morvane/app/AppLifecycleHost.h"
#include "Morvane/app/DesktopAppearance.h"
#include "Morvane/app/MorvaneApp.h"
#include "Morvane/app/SleepWatch.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaryn"));
    QCoreApplication::setApplicationName(QStringLiteral("Morvane"));
    // Closing the window asks to quit; the application never ends by itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // The engine calls run on lanes that end with `main`, after the store
    // that asked them has stopped its work and before the process tears its
    // statics down: a call still running then would use what it reads of
    // them (the metadata helper's fixed arguments) after they are gone.
    mvcore::EngineCallLanes engineCallLanes;
    const mvcore::ScopedEngineCallExecutor engineCalls(engineCallLanes);

    auto defaults = std::make_shared<QSettings>(mvcore::UsageAnalytics::standardDefaultsFile(), QSettings::IniFormat);

    morvane::DesktopAppearance appearance;
    auto hint = std::make_shared<mvfeatures::AppearanceHint>(defaults);
    mvfeatures::AppAppearance::applyLaunchHint(appearance, *hint);

    morvane::AppLifecycleHost host([] { QCoreApplication::quit(); });
    host.watchSignals();
    host.watchSession();
    // Background scans and reminders due during a sleep run once it ends.
    morvane::SleepWatch sleepWatch(QDBusConnection::systemBus(), &mvcore::TimerScheduler::machineWoke);

    morvane::MorvaneApp app(morvane::MorvaneServices::desktop(defaults), host);
    QMainWindow& window = app.window(
        [defaults](QMainWindow& shown) { mvfeatures::ShellWindow::restoreFrame(shown, defaults); },
        [&appearance, hint](const std::optional<QString>& theme, bool failed) {
            mvfeatures::AppAppearance::reconcile(theme, failed, appearance, *hint);
        });
    window.show();
    return QApplication::exec();
}
