/*
 * Answers icon requests from a bounded cache, asking the availability check before every lookup so
 * that a cached icon cannot outlive its bundle.
 */
#include "MVCore/foundation/AppIcons.h"

#include "MVEngine/Applications.h"

namespace mvcore {

bool EngineAppIconAvailability::isAvailable(const QString& bundlePath) const {
    return mvengine::appIconBundleAvailable(bundlePath.toStdString());
}

WorkspaceAppIconProvider::WorkspaceAppIconProvider(std::shared_ptr<AppIconBundleAvailability> availability,
                                                   std::shared_ptr<AppIconLoading> loader)
    : availability_(availability ? std::move(availability) : std::make_shared<EngineAppIconAvailability>()),
      loader_(std::move(loader)),
      cache_(cacheLimit) {}

std::optional<AppIcon> WorkspaceAppIconProvider::iconForBundleAt(const QString& bundlePath) {
    if (!availability_->isAvailable(bundlePath)) {
        cache_.remove(bundlePath);
        return std::nullopt;
    }
    if (const AppIcon* cached = cache_.object(bundlePath)) return *cached;
    AppIcon icon = loader_->loadIcon(bundlePath);
    // The cache owns this heap copy and may delete it on a later insert, so callers get their own
    // value. Each entry has the default cost of 1, which makes cacheLimit a count of icons.
    cache_.insert(bundlePath, new AppIcon(icon));
    return icon;
}

}  // namespace mvcore
