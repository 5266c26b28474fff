// The read-only operations over a completed scan: directory pages, the
// largest entries, treemaps, the content breakdown and the refinement of the
// reclaimable estimate. Each takes the session's lock without waiting, so a
// browse never stalls behind a scan step and a scan step never waits for a
// browse.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "MVEngine/TreeBrowsing.h"
#include "engine_object/lib.h"

namespace mvengine::browsing {

EngineResult<DirectoryPage> directory_page(Engine::Impl& engine, const std::string& sessionId,
                                           const std::optional<std::string>& directoryId, ChildSort sort,
                                           const PageRequest& page);
EngineResult<TopPage> top_entries(Engine::Impl& engine, const std::string& sessionId, TopKind kind,
                                  const PageRequest& page);
EngineResult<Treemap> treemap(Engine::Impl& engine, const std::string& sessionId,
                              const std::optional<std::string>& directoryId, std::uint32_t maxTiles);
EngineResult<ContentBreakdown> content_breakdown(Engine::Impl& engine, const std::string& sessionId);
EngineResult<ReclaimRefinement> refine_reclaimable(Engine::Impl& engine, const std::string& sessionId,
                                                   const std::vector<std::string>& itemIds);

}  // namespace mvengine::browsing
