/*
 * Creates, checks and keeps the random identifier that marks an installation in its reports. A
 * store first looks for an identifier it already has; only when there is none does it draw bytes
 * from the random source, encode them as hexadecimal text and keep the result. The settings store
 * validates what it reads and confirms what it wrote, while the in-memory store just holds the
 * value. Each public operation of a store takes that store's lock once for its whole run, so two
 * threads asking together get the same identifier.
 */
#include "MVCore/consent/AnalyticsInstallID.h"

#include <QMetaType>
#include <QSettings>
#include <QVariant>

#include <sys/random.h>

#include <cerrno>
#include <utility>

#include "MVCore/consent/ConsentBacking.h"

namespace mvcore {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr qsizetype idLength = 2 * static_cast<qsizetype>(InstallIDHex::byteCount);

// An identifier made of fresh random bytes; none when the source fails or
// gives another number of bytes.
std::optional<QString> newIdentifier(AnalyticsRandomSource& random) {
    const std::expected<QByteArray, AnalyticsRandomFailure> bytes =
        random.randomBytes(InstallIDHex::byteCount);
    // A wrong length is refused here, before encoding, because encode accepts bytes of any length.
    if (!bytes || static_cast<std::size_t>(bytes->size()) != InstallIDHex::byteCount) return std::nullopt;
    return InstallIDHex::encode(*bytes);
}

}  // namespace

std::expected<QByteArray, AnalyticsRandomFailure> SystemRandomSource::randomBytes(std::size_t count) {
    QByteArray buffer(static_cast<qsizetype>(count), '\0');
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so the loop goes on from where the last call
    // stopped until the buffer is full.
    while (filled < count) {
        const ssize_t got = getrandom(buffer.data() + filled, count - filled, 0);
        if (got < 0) {
            // A signal interrupted the call before it gave any bytes; that is no failure, and the
            // same request is repeated.
            if (errno == EINTR) continue;
            return std::unexpected(AnalyticsRandomFailure{errno});
        }
        filled += static_cast<std::size_t>(got);
    }
    return buffer;
}

QString InstallIDHex::encode(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        // char may be signed, and a negative value would index outside the digit table. As
        // unsigned, 0xab splits into 10 and 11 and is written "ab".
        const auto value = static_cast<unsigned char>(byte);
        text += QLatin1Char(hexDigits[value >> 4]);
        text += QLatin1Char(hexDigits[value & 0x0f]);
    }
    return text;
}

bool InstallIDHex::isValid(QStringView text) {
    if (text.size() != idLength) return false;
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        const bool digit = unit >= u'0' && unit <= u'9';
        const bool letter = unit >= u'a' && unit <= u'f';
        if (!digit && !letter) return false;
    }
    return true;
}

UserDefaultsInstallIDStore::UserDefaultsInstallIDStore(QString defaultsFile,
                                                       std::shared_ptr<AnalyticsRandomSource> random)
    : defaultsFile_(std::move(defaultsFile)), random_(std::move(random)) {}

QString UserDefaultsInstallIDStore::key() {
    return QStringLiteral("com.tessaryn.morvane.analyticsInstallID");
}

// The caller must hold the lock; taking it here would deadlock, as std::mutex is not recursive.
std::optional<QString> UserDefaultsInstallIDStore::read() {
    const QSettings defaults(defaultsFile_, QSettings::IniFormat);
    if (!defaults.contains(key())) return std::nullopt;
    const QVariant stored = defaults.value(key());
    if (stored.typeId() == QMetaType::QString && InstallIDHex::isValid(stored.toString())) {
        return stored.toString();
    }
    // Anything else under the key would only ever be sent wrongly.
    removeKey();
    return std::nullopt;
}

// Although it only asks, this can change the settings file, because reading drops an invalid
// value.
std::optional<QString> UserDefaultsInstallIDStore::current() {
    const std::lock_guard guard(lock_);
    return read();
}

std::optional<QString> UserDefaultsInstallIDStore::currentOrCreate() {
    const std::lock_guard guard(lock_);
    if (std::optional<QString> stored = read()) return stored;
    // When the random source fails, nothing has been written yet, and the next call simply tries
    // again.
    const std::optional<QString> created = newIdentifier(*random_);
    if (!created) return std::nullopt;
    // A settings file that does not read whole is left as it is.
    if (!SettingsFile::change(defaultsFile_,
                              [&](QSettings& defaults) { defaults.setValue(key(), *created); })) {
        return std::nullopt;
    }
    // Read back through a fresh settings object: an identifier the file did
    // not keep would change at the next launch.
    const QSettings readBack(defaultsFile_, QSettings::IniFormat);
    const QVariant stored = readBack.value(key());
    if (stored.typeId() == QMetaType::QString && stored.toString() == *created) return created;
    // The lock is still held, so no other caller of this store sees the value that failed to read
    // back.
    removeKey();
    return std::nullopt;
}

void UserDefaultsInstallIDStore::remove() {
    const std::lock_guard guard(lock_);
    removeKey();
}

void UserDefaultsInstallIDStore::removeKey() {
    SettingsFile::change(defaultsFile_, [](QSettings& defaults) { defaults.remove(key()); });
}

InMemoryInstallIDStore::InMemoryInstallIDStore(std::shared_ptr<AnalyticsRandomSource> random)
    : random_(std::move(random)) {}

std::optional<QString> InMemoryInstallIDStore::current() {
    const std::lock_guard guard(lock_);
    return id_;
}

std::optional<QString> InMemoryInstallIDStore::currentOrCreate() {
    const std::lock_guard guard(lock_);
    // A failed source leaves the identifier empty, so a later call draws again; once set, it stays
    // the same until removed.
    if (!id_) id_ = newIdentifier(*random_);
    return id_;
}

void InMemoryInstallIDStore::remove() {
    const std::lock_guard guard(lock_);
    id_.reset();
}

}  // namespace mvcore
