// Small texts that several view models write the same way: a size in bytes
// and the label of a reclaimable figure's confidence. Kept here once, so the
// screens read alike and no two view models carry their own copies.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

#include "MVCore/foundation/ByteSize.h"
#include "MVCore/foundation/MVFormat.h"
#include "MVEngine/TreeBrowsing.h"

namespace mvcore::ViewModelText {

// A byte count as a size text: "1.23 GB".
inline QString sizeText(std::uint64_t bytes) {
    return MVFormat::size(ByteSize{bytes});
}

// How sure the engine is of a reclaimable figure, as the screens label it.
inline QString label(mvengine::ReclaimConfidence confidence) {
    const std::string_view text = mvengine::reclaimableLabel(confidence);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace mvcore::ViewModelText
