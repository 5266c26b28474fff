// The window's frame, the appearance hint and the access memory share the
// user's settings file with the consent layer's stores. A file with a line
// that cannot be parsed is left byte for byte by each of them, as the
// application holds it: through one settings object kept open for the run.
#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "MVCore/foundation/FullDiskAccess.h"
#include "MVFeatures/shell/AppAppearance.h"
#include "MVFeatures/shell/ShellWindow.h"

namespace mvfeatures {
namespace {

// A section the settings object cannot parse (a line without "=") below the
// keys these writers own.
const QByteArray damaged =
    "[General]\n"
    "mv.appearance.launchHint=dark\n"
    "\n"
    "[Usage]\n"
    "consent=@ByteArray(granted)\n"
    "this line has no value\n";

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(DamagedSettingsWriters, EachLeavesAFileThatDoesNotReadWholeAsItIs) {
    const QRect primary(0, 0, 2560, 1440);
    const struct {
        const char* name;
        std::function<void(std::shared_ptr<QSettings>)> write;
    } writers[] = {
        {"frame restored and moved",
         [&](std::shared_ptr<QSettings> defaults) {
             QMainWindow window;
             ShellWindow::restoreFrame(window, QStringLiteral("MorvaneMainWindow"), primary,
                                       {QRect(0, 25, 2560, 1415)}, defaults);
             window.show();
             QCoreApplication::processEvents();
             window.move(window.pos() + QPoint(40, 30));
             window.resize(window.size() + QSize(20, 10));
             QCoreApplication::processEvents();
         }},
        {"appearance hint stored",
         [](std::shared_ptr<QSettings> defaults) { AppearanceHint(defaults).store("light"); }},
        {"appearance hint cleared",
         [](std::shared_ptr<QSettings> defaults) { AppearanceHint(defaults).clear(); }},
        {"access memory set",
         [](std::shared_ptr<QSettings> defaults) {
             mvcore::UserDefaultsFullDiskAccessMemory(defaults).setWasGranted(true);
         }},
    };
    for (const auto& writer : writers) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Morvane.ini"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        }
        {
            auto defaults = std::make_shared<QSettings>(path, QSettings::IniFormat);
            writer.write(defaults);
            defaults->sync();
        }
        EXPECT_EQ(contents(path).toStdString(), damaged.toStdString()) << writer.name;
    }
}

TEST(DamagedSettingsWriters, AFileThatReadsWholeIsWritten) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Morvane.ini"));
    auto defaults = std::make_shared<QSettings>(path, QSettings::IniFormat);
    defaults->setValue(QStringLiteral("other"), QStringLiteral("kept"));
    defaults->sync();

    AppearanceHint(defaults).store("light");
    mvcore::UserDefaultsFullDiskAccessMemory(defaults).setWasGranted(true);
    defaults->sync();

    const QSettings readBack(path, QSettings::IniFormat);
    EXPECT_EQ(readBack.value(QString::fromLatin1(AppearanceHint::key)).toString(), QStringLiteral("light"));
    EXPECT_TRUE(readBack.value(mvcore::UserDefaultsFullDiskAccessMemory::key()).toBool());
    EXPECT_EQ(readBack.value(QStringLiteral("other")).toString(), QStringLiteral("kept"));
}

}  // namespace
}  // namespace mvfeatures
