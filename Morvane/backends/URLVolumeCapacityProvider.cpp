/*
 * Works out the size, free space, label, file-system type and disk kind of the volume under one
 * folder. The size comes first, from statvfs or the measure function given in the sources, and
 * without it there is no answer. The mount table is then searched for the mount holding the
 * folder; its device number leads on to the label links and to the disk's removable flag. Each of
 * these later lookups may come up empty without spoiling the rest. Paths and mount points are
 * compared as encoded bytes, once the table's escapes are undone.
 */
#include "Morvane/backends/URLVolumeCapacityProvider.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace morvane {

namespace {

std::optional<URLVolumeCapacityProvider::FileSystemSize> statFileSystem(const QString& path) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    // Block counts are in units of f_frsize; f_bsize stands in where that is reported as 0. With
    // 1000 blocks of 4096 bytes the total is 4,096,000. The product is taken in 64 bits.
    const auto unit = static_cast<std::uint64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    return URLVolumeCapacityProvider::FileSystemSize{
        static_cast<std::uint64_t>(info.f_blocks) * unit,
        static_cast<std::int64_t>(static_cast<std::uint64_t>(info.f_bavail) * unit)};
}

// The mount table escapes white space and backslashes as three octal digits.
QByteArray unescapeOctal(const QByteArray& field) {
    QByteArray out;
    for (qsizetype index = 0; index < field.size(); ++index) {
        // All three digits must lie within the field, so a backslash too near the end is copied as
        // it stands. "\040" is 32, a space; "\777" would be 511, more than a byte holds, and stays
        // literal.
        if (field[index] == '\\' && index + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(index + 1, 3).toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(static_cast<char>(value));
                index += 3;
                continue;
            }
        }
        out.append(field[index]);
    }
    return out;
}

// udev names labels with "\xNN" for every byte that is not plain.
QString unescapeLabel(const QString& name) {
    QByteArray bytes = QFile::encodeName(name);
    QByteArray out;
    for (qsizetype index = 0; index < bytes.size(); ++index) {
        if (bytes[index] == '\\' && index + 3 < bytes.size() && bytes[index + 1] == 'x') {
            bool ok = false;
            const int value = bytes.mid(index + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(static_cast<char>(value));
                index += 3;
                continue;
            }
        }
        out.append(bytes[index]);
    }
    // Decoded only once all bytes are joined, since one character may span several escapes:
    // "\xc3\xa9" is the single letter é.
    return QString::fromUtf8(out);
}

struct Mount {
    QByteArray mountPoint;
    QByteArray device;  // "major:minor"
    QByteArray type;
};

// The slash is added before comparing, so that "/data" holds "/data/x" but not "/database". The
// root needs its own case, because adding a slash there would give "//".
bool contains(const QByteArray& mountPoint, const QByteArray& path) {
    if (mountPoint == "/") return path.startsWith('/');
    return path == mountPoint || path.startsWith(mountPoint + '/');
}

// The mount that holds `path`: the one with the longest containing mount
// point, the later one where a point is mounted over.
std::optional<Mount> mountHolding(const QString& table, const QByteArray& path) {
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    std::optional<Mount> best;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Optional fields stand before the "-", so the type is found from the separator and not by
        // a fixed index. In "36 35 8:1 / /mnt rw shared:1 - ext4 /dev/sda1 rw" the separator is
        // field 7 and the type field 8.
        const qsizetype separator = fields.indexOf("-");
        // Six fixed fields come before the separator, so a lower index means a malformed line; the
        // empty piece after the last line break is dropped here too.
        if (fields.size() < 5 || separator < 6 || separator + 1 >= fields.size()) continue;
        Mount mount{unescapeOctal(fields[4]), fields[2], unescapeOctal(fields[separator + 1])};
        if (!contains(mount.mountPoint, path)) continue;
        if (!best || mount.mountPoint.size() >= best->mountPoint.size()) best = std::move(mount);
    }
    return best;
}

std::optional<std::pair<unsigned, unsigned>> deviceNumbers(const QByteArray& device) {
    const QList<QByteArray> parts = device.split(':');
    bool majorOk = false;
    bool minorOk = false;
    if (parts.size() != 2) return std::nullopt;
    const unsigned major = parts[0].toUInt(&majorOk);
    const unsigned minor = parts[1].toUInt(&minorOk);
    if (!majorOk || !minorOk) return std::nullopt;
    return std::pair{major, minor};
}

std::optional<QString> labelOf(const QString& labelFolder, const QByteArray& device) {
    const auto numbers = deviceNumbers(device);
    if (!numbers) return std::nullopt;
    const QDir folder(labelFolder);
    // Entries are taken in name order, so a device with two labels gives the same one each time.
    // The System filter lets links to device nodes be listed.
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder.filePath(name)).constData(), &info) != 0) continue;
        if (!S_ISBLK(info.st_mode)) continue;
        // stat follows the link, so st_rdev is the number of the device node it leads to, compared
        // with the mount's own, such as 8:1.
        if (::major(info.st_rdev) == numbers->first && ::minor(info.st_rdev) == numbers->second) {
            const QString label = unescapeLabel(name);
            if (!label.isEmpty()) return label;
        }
    }
    return std::nullopt;
}

// A partition answers for the disk it lies on.
std::optional<bool> isInternal(const QString& deviceFolder, const QByteArray& device) {
    const QString entry = QDir(deviceFolder).filePath(QString::fromLatin1(device));
    // For a partition the entry links to a folder inside its disk's folder, so the parent of the
    // resolved path is the disk, where the removable flag is read.
    const QString diskFolder = QFileInfo::exists(entry + QStringLiteral("/partition"))
                                   ? QFileInfo(entry).canonicalFilePath() + QStringLiteral("/..")
                                   : entry;
    QFile removable(diskFolder + QStringLiteral("/removable"));
    if (!removable.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray value = removable.readAll().trimmed();
    if (value == "0") return true;
    if (value == "1") return false;
    return std::nullopt;
}

}  // namespace

URLVolumeCapacityProvider::URLVolumeCapacityProvider(QString root)
    : URLVolumeCapacityProvider(std::move(root), Sources{}) {}

URLVolumeCapacityProvider::URLVolumeCapacityProvider(QString root, Sources sources)
    : root_(std::move(root)), sources_(std::move(sources)) {
    // An empty measure function is filled in here, so capacity() can call it unchecked.
    if (!sources_.measure) sources_.measure = statFileSystem;
}

std::optional<mvcore::VolumeCapacity> URLVolumeCapacityProvider::capacity() {
    const auto size = sources_.measure(root_);
    if (!size || size->totalBytes < 1) return std::nullopt;
    std::optional<QString> label;
    std::optional<QString> format;
    std::optional<bool> internal;
    // cleanPath resolves ".." first; otherwise "/home/../data" would count as lying under "/home".
    if (const auto mount = mountHolding(sources_.mountInfo, QFile::encodeName(QDir::cleanPath(root_)))) {
        if (!mount->type.isEmpty()) format = QString::fromUtf8(mount->type);
        label = labelOf(sources_.labelFolder, mount->device);
        internal = isInternal(sources_.deviceFolder, mount->device);
    }
    // The sign is tested before the cast, since a negative number would turn into a huge unsigned
    // one. With a total of 100, -5 gives 0 and 120 gives 100.
    const std::uint64_t available =
        size->availableBytes < 0 ? 0 : std::min(static_cast<std::uint64_t>(size->availableBytes), size->totalBytes);
    return mvcore::VolumeCapacity(label.value_or(QStringLiteral("Startup disk")), format, internal, size->totalBytes,
                                  available);
}

}  // namespace morvane
