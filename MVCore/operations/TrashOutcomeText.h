// The fixed English line of what happened to one item of an Empty Trash. The
// Empty Trash result and the history take their wording from here so an
// outcome reads the same everywhere.
#pragma once

#include <QString>

#include "MVEngine/Trash.h"

namespace mvcore::TrashOutcomeText {

QString reason(const mvengine::EmptyTrashOutcome& outcome);
// Why an item of Morvane's stays out of an Empty Trash.
QString held(mvengine::EmptyTrashHoldReason reason);
// Why deleting a folder of Morvane's frees less than it takes up.
QString keptElsewhere();

}  // namespace mvcore::TrashOutcomeText
