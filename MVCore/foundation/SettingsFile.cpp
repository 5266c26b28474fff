#include "MVCore/foundation/SettingsFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>

namespace mvcore::SettingsFile {

bool readsWhole(const QString& fileName) {
    QFile file(fileName);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;

    // INI settings are UTF-8: other bytes would come back as replacement
    // characters.
    QStringDecoder utf8(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = utf8.decode(bytes);
    if (utf8.hasError()) return false;

    // QSettings keeps every file it has read in a process-wide cache and does
    // not read it again while its size and time stamp stay the same: a
    // settings object over the file itself would answer from a parse made
    // earlier (the application holds one open for its whole run) and report
    // no damage. A private copy beside it is parsed afresh.
    QTemporaryFile copy(fileName + QStringLiteral(".XXXXXX"));
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) return false;
    const QSettings settings(copy.fileName(), QSettings::IniFormat);
    // Sections are parsed when first used; listing every key parses them all.
    const QStringList keys = settings.allKeys();
    if (settings.status() != QSettings::NoError) return false;
    // A value that does not decode reads as nothing and would be rewritten
    // as such.
    return std::all_of(keys.cbegin(), keys.cend(),
                       [&settings](const QString& key) { return settings.value(key).isValid(); });
}

bool change(const QString& fileName, const std::function<void(QSettings&)>& change) {
    if (!readsWhole(fileName)) return false;
    QSettings settings(fileName, QSettings::IniFormat);
    change(settings);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool change(QSettings& settings, const std::function<void(QSettings&)>& change) {
    if (!readsWhole(settings.fileName())) return false;
    change(settings);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace mvcore::SettingsFile
