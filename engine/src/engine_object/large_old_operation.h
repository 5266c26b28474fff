// The engine object's large-and-old search: the session and engine parts the
// standalone large operation runs with, and the hand-over of each result to
// the last-scan record.
#pragma once

#include <memory>
#include <string>

#include "engine_object/lib.h"
#include "search/standalone_large_operation.h"

namespace mvengine::large_old_operation {

// The engine's parts as the standalone operation takes them; shares the
// engine's progress record, registries and lifecycle domain.
standalone_large_operation::EngineParts engine_parts(const std::shared_ptr<Engine::Impl>& engine);

// The session `sessionId` of `engine`, looked up when the operation is
// issued.
std::shared_ptr<standalone_large_operation::SessionAccess> session_access(const std::shared_ptr<Engine::Impl>& engine,
                                                                         std::string sessionId);

}  // namespace mvengine::large_old_operation
