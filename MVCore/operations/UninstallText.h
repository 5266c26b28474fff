// The message shown when the engine refuses to uninstall an application, at
// planning or when a gate no longer held when the uninstall ran. Messages
// that name macOS places keep their wording on every system.
#pragma once

#include <QString>

#include "MVEngine/Uninstall.h"

namespace mvcore::UninstallText {

// `app` is the application's name as shown; the message for Morvane itself
// does not use it.
QString blocked(mvengine::UninstallBlock reason, const QString& app);

}  // namespace mvcore::UninstallText
