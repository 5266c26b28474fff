// The key-value backing that the consent layer's stores write through, and
// the one over the user's settings file. A write counts only once it has been
// read back, so a store never takes a choice for saved that the file did not
// keep. The updater's preference store keeps its switches through the same
// backing.
// The consent layer's stores change that file only through `SettingsFile`,
// which leaves a file it cannot read whole byte for byte.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

#include "MVCore/foundation/SettingsFile.h"

namespace mvcore {

class ConsentBacking {
public:
    virtual ~ConsentBacking() = default;

    // The value stored under `key`, of whatever type the backing reads it
    // as; nothing when the key holds nothing.
    virtual std::optional<QVariant> object(const QString& key) const = 0;
    // Stores `bytes` under `key`; true only when the backing now holds
    // exactly those bytes, as a byte value.
    virtual bool write(const QByteArray& bytes, const QString& key) = 0;
};

// The user's settings, in the INI file named at construction (the
// application's settings file; tests pass a temporary one). INI settings keep
// byte values apart from texts and numbers, which is what lets a reader tell
// a stored record from something else under its key.
//
// Every call works on its own `QSettings` object, so one backing may be used
// from any thread: a store saves on the core's lanes while the main thread
// reads.
class SettingsConsentBacking final : public ConsentBacking {
public:
    explicit SettingsConsentBacking(QString fileName);

    const QString& fileName() const { return fileName_; }

    std::optional<QVariant> object(const QString& key) const override;
    // Writes and flushes the file, then reads the key back through a fresh
    // settings object: a file that does not read whole (left as it is), a
    // flush that failed (a folder that cannot be made, a full disk) or a
    // value that came back changed is a write that did not take effect.
    bool write(const QByteArray& bytes, const QString& key) override;

private:
    QString fileName_;
};

}  // namespace mvcore
