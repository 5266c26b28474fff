/*
 * Reads and writes single values in an INI file, opening a fresh settings object for each read.
 */
#include "MVCore/consent/ConsentBacking.h"

#include <QMetaType>

#include <utility>

namespace mvcore {

SettingsConsentBacking::SettingsConsentBacking(QString fileName) : fileName_(std::move(fileName)) {}

std::optional<QVariant> SettingsConsentBacking::object(const QString& key) const {
    const QSettings settings(fileName_, QSettings::IniFormat);
    // Asking first keeps a missing key apart from a key that holds an odd value.
    if (!settings.contains(key)) return std::nullopt;
    return settings.value(key);
}

bool SettingsConsentBacking::write(const QByteArray& bytes, const QString& key) {
    if (!SettingsFile::change(fileName_, [&](QSettings& settings) { settings.setValue(key, bytes); })) {
        return false;
    }
    const QSettings readBack(fileName_, QSettings::IniFormat);
    const QVariant stored = readBack.value(key);
    // The type is compared as well, because toByteArray() would also convert a text with the same
    // characters.
    return stored.typeId() == QMetaType::QByteArray && stored.toByteArray() == bytes;
}

}  // namespace mvcore
