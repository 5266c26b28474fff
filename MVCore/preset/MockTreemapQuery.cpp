/*
 * Computes a treemap answer from one number, the folder count fixed at construction, so equal
 * arguments give equal answers. Folders get tiles from the largest down until the limit is
 * reached, and those left over are only counted in the remainder.
 */
#include "MVCore/preset/MockTreemapQuery.h"

#include <algorithm>

namespace mvcore::preset {
namespace {

mvengine::TreeEntry folder(const std::string& name, std::uint64_t bytes) {
    return mvengine::TreeEntry{.id = name,
                               .name = name,
                               .displayPath = name,
                               .kind = mvengine::EntryKind::Directory,
                               .extension = std::nullopt,
                               .allocatedBytes = bytes,
                               .accounting = mvengine::Accounting::Exact,
                               .fileCount = 1,
                               .directoryCount = 0,
                               .modifiedSecs = std::nullopt,
                               .latestModifiedSecs = std::nullopt};
}

}  // namespace

// Clamped before the cast, since -1 cast directly would become 2^64 - 1 folders.
MockTreemapQuery::MockTreemapQuery(std::int64_t tileCount)
    : tileCount_(static_cast<std::uint64_t>(std::max<std::int64_t>(tileCount, 0))) {}

mvengine::EngineResult<mvengine::Treemap> MockTreemapQuery::treemap(const std::string& sessionId,
                                                                    const std::optional<std::string>&,
                                                                    std::uint32_t maxTiles) const {
    const std::uint64_t limit = maxTiles == 0 ? 64 : std::min<std::uint64_t>(maxTiles, 256);
    const std::uint64_t count = std::min(tileCount_, limit);
    mvengine::Treemap map;
    map.sessionId = sessionId;
    map.directory = folder("Mock", tileCount_ * 1000);
    map.tiles.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // With three folders the sizes are 3000, 2000 and 1000. The index stays below tileCount_,
        // so the subtraction cannot wrap.
        map.tiles.push_back(
            mvengine::TreemapTile{folder("Folder " + std::to_string(i), (tileCount_ - i) * 1000)});
    }
    // count is at most tileCount_, so this cannot wrap either: 300 folders under a limit of 0
    // leave 236.
    const std::uint64_t rest = tileCount_ - count;
    if (rest >= 1) map.remainder = mvengine::TreemapRemainder{.entries = rest, .allocatedBytes = rest * 1000};
    return map;
}

}  // namespace mvcore::preset
