// Icons of installed applications for the application lists. An icon is
// asked for only after the engine said the bundle may offer one, and recent
// icons are kept in one bounded cache shared by every list. The core holds
// the rule; the image itself comes from a loader of the widget layer, and
// travels through the core as an opaque value (a QIcon inside a QVariant), so
// the core stays free of the GUI libraries.
#pragma once

#include <QCache>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace mvcore {

// An application's icon as the widget layer drew it.
using AppIcon = QVariant;

class AppIconBundleAvailability {
public:
    virtual ~AppIconBundleAvailability() = default;
    virtual bool isAvailable(const QString& bundlePath) const = 0;
};

class AppIconLoading {
public:
    virtual ~AppIconLoading() = default;
    virtual AppIcon loadIcon(const QString& bundlePath) const = 0;
};

class AppIconProviding {
public:
    virtual ~AppIconProviding() = default;
    virtual std::optional<AppIcon> iconForBundleAt(const QString& bundlePath) = 0;
};

// The engine's display hint: one status query, may run on the main thread.
class EngineAppIconAvailability final : public AppIconBundleAvailability {
public:
    bool isAvailable(const QString& bundlePath) const override;
};

class WorkspaceAppIconProvider final : public AppIconProviding {
public:
    static constexpr int cacheLimit = 1000;

    // No availability means the engine's.
    WorkspaceAppIconProvider(std::shared_ptr<AppIconBundleAvailability> availability,
                             std::shared_ptr<AppIconLoading> loader);

    // No image when the bundle is not available, and the cached one is
    // dropped, so an application that disappeared loses its icon at once;
    // otherwise the cached image, or a freshly loaded one.
    std::optional<AppIcon> iconForBundleAt(const QString& bundlePath) override;

private:
    std::shared_ptr<AppIconBundleAvailability> availability_;
    std::shared_ptr<AppIconLoading> loader_;
    QCache<QString, AppIcon> cache_;
};

}  // namespace mvcore
