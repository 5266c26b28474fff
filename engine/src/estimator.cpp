/*
 * Maps a reclaim confidence to fixed presentation text; a value outside the three cases yields an
 * empty view.
 */
#include "estimator.h"

namespace mvengine {

std::string_view reclaimableLabel(ReclaimConfidence confidence) noexcept {
    switch (confidence) {
    case ReclaimConfidence::Unknown: return "unknown";
    case ReclaimConfidence::Preliminary: return "(not yet estimated)";
    case ReclaimConfidence::LowerBound: return "(estimate)";
    }
    return {};
}

}  // namespace mvengine
