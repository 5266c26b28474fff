// The engine object's side of the last-scan record: admitting a new scan
// session, the section write that every section operation makes once it has
// its answer, and the interface operations that load and clear the record.
//
// Nothing here fails the operation that calls it: a session whose admission
// fails is simply never recorded, and a section write that cannot be made is
// dropped.
#pragma once

#include <cstdint>
#include <string>

#include "engine_object/lib.h"
#include "storage/last_scan_sections.h"

namespace mvengine {

struct Session;

namespace last_scan_hooks {

// Admits the ticket a newly installed session took on a recording engine,
// and stamps the session when the admission succeeds. Without a home for the
// record the session stays unstamped.
void admit_session(Engine::Impl& engine, Session& session, std::uint64_t ticket);

// Records one section of a finished, stamped session together with the
// scan's facts: called by each section operation after it produced its
// answer, which it returns whatever happens here. Holds the session's lock
// only while it takes the facts; call it without holding that lock.
void remember_last_scan(Engine::Impl& engine, const std::string& sessionId,
                        const last_scan::SectionUpdate& update) noexcept;

// Clears the record on a recording engine, as Clear History does after the
// journal: a home that cannot be found skips it, and its outcome is not
// reported.
void clear_quietly(Engine::Impl& engine);

}  // namespace last_scan_hooks
}  // namespace mvengine
