// The fixed English lines of what happened to one item of a cleanup or an
// uninstall, of why an item was skipped, and the titles of cleanup results.
// The cleanup result, the history and the uninstall result all take their
// wording from here so an outcome reads the same everywhere.
#pragma once

#include <QString>

#include "MVEngine/CleanupPlans.h"

namespace mvcore::CleanupOutcomeText {

QString reason(const mvengine::ItemOutcome& outcome);

// As `reason`, except that a refused removal of the application bundle
// itself points to App Management rather than to folder access.
QString reason(const mvengine::ItemOutcome& outcome, bool uninstallBundle);

QString skip(mvengine::SkipReason reason);

QString title(mvengine::ResultKind kind);

}  // namespace mvcore::CleanupOutcomeText
