// The capacity of the volume holding a folder, as the system reports it for
// the volume as a whole (not what a scan measured): its label, file-system
// type, whether its disk is built in, its size and the space left for the
// account. Read afresh at each call; nothing is cached.
#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "MVCore/view_models/LiveVolumeModel.h"

namespace morvane {

class URLVolumeCapacityProvider final : public mvcore::VolumeCapacityProvider {
public:
    // What statvfs(3) says of a folder: sizes in bytes; nothing on failure.
    struct FileSystemSize {
        std::uint64_t totalBytes = 0;
        // The space an unprivileged account can still use; may be reported
        // larger than the total by odd file systems.
        std::int64_t availableBytes = 0;
    };
    // Where the system describes mounts and devices; tests point these into
    // a fixture folder.
    struct Sources {
        QString mountInfo = QStringLiteral("/proc/self/mountinfo");
        QString labelFolder = QStringLiteral("/dev/disk/by-label");
        QString deviceFolder = QStringLiteral("/sys/dev/block");
        std::function<std::optional<FileSystemSize>(const QString& path)> measure;
    };

    // The volume holding `root`.
    explicit URLVolumeCapacityProvider(QString root);
    URLVolumeCapacityProvider(QString root, Sources sources);

    // Nothing when the size cannot be read, the total is 0 or no available
    // figure is known. The name is the volume's label, else "Startup disk";
    // the available figure lies between 0 and the total.
    std::optional<mvcore::VolumeCapacity> capacity() override;

private:
    QString root_;
    Sources sources_;
};

}  // namespace morvane
