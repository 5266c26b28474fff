// Why the scan button is disabled, worked out from the store as the
// overview's view model will give it. A stand-in used by the scope block
// until that view model is in place; it goes when the block reads the view
// model's reason.
#pragma once

#include <QString>

#include <optional>

namespace mvcore {
class LiveAppStore;
}

namespace mvfeatures {

std::optional<QString> scanBlockedReasonStandIn(const mvcore::LiveAppStore& store);

}  // namespace mvfeatures
