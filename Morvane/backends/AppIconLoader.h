// The desktop's icon for an application bundle, and the one icon provider
// every application list shares.
#pragma once

#include "MVCore/foundation/AppIcons.h"

namespace morvane {

// The icon the desktop's icon theme gives the bundle's folder, as a QIcon.
class WorkspaceAppIconLoader final : public mvcore::AppIconLoading {
public:
    mvcore::AppIcon loadIcon(const QString& bundlePath) const override;
};

// Built on first use with the engine's availability and this loader.
mvcore::WorkspaceAppIconProvider& sharedAppIconProvider();

}  // namespace morvane
