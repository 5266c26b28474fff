/*
 * Finds resources with QDir and QFileInfo, which accept Qt resource paths such as ":/" as well as
 * folders on disk.
 */
#include "localization/loader/ApplicationBundle.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace mvlocalization {

ApplicationBundle ApplicationBundle::main() {
    return ApplicationBundle(QStringLiteral(":/"));
}

std::optional<QString> ApplicationBundle::url(QStringView name, QStringView extension) const {
    // Folders count as existing too: "A" and "bundle" under ":/" find the folder ":/A.bundle".
    const QString path = QDir(resources_).filePath(name.toString() + QLatin1Char('.') + extension.toString());
    if (!QFileInfo::exists(path)) return std::nullopt;
    return path;
}

QString ApplicationBundle::resourceFolder(const QString& bundle) {
    const QString contents = QDir(bundle).filePath(QStringLiteral("Contents/Resources"));
    return QFileInfo(contents).isDir() ? contents : bundle;
}

}  // namespace mvlocalization
