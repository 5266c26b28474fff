// A stand-in for the treemap query that answers without an engine: a
// directory "Mock" holding `tileCount` folders of descending size, 1,000
// bytes apart, the smallest of 1,000 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "MVCore/old_files_treemap/OldFilesTreemapCapabilities.h"

namespace mvcore::preset {

class MockTreemapQuery final : public TreemapQuerying {
public:
    // A negative count reads as none.
    explicit MockTreemapQuery(std::int64_t tileCount);

    // At most 64 tiles for a limit of 0, never more than 256; the folders
    // without a tile form the remainder. The directory is ignored and the
    // answer is never an error.
    mvengine::EngineResult<mvengine::Treemap> treemap(const std::string& sessionId,
                                                      const std::optional<std::string>& directoryId,
                                                      std::uint32_t maxTiles) const override;

private:
    std::uint64_t tileCount_;
};

}  // namespace mvcore::preset
