/*
 * Fetches icons through Qt's file icon provider, wraps each in a QVariant, and hands this loader
 * to one provider built on first use.
 */
#include "Morvane/backends/AppIconLoader.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>

namespace morvane {

mvcore::AppIcon WorkspaceAppIconLoader::loadIcon(const QString& bundlePath) const {
    return QVariant::fromValue(QFileIconProvider().icon(QFileInfo(bundlePath)));
}

mvcore::WorkspaceAppIconProvider& sharedAppIconProvider() {
    static mvcore::WorkspaceAppIconProvider provider(nullptr, std::make_shared<WorkspaceAppIconLoader>());
    return provider;
}

}  // namespace morvane
