// What the large-and-old search hands across the engine interface: the
// path-free selection identifier of a found file, the only handle through
// which a selected cleanup plan of the issuing session names it.
#pragma once

#include <string>
#include <string_view>

#include "search/large_old.h"

namespace mvengine::large_old_bridge {

// 32 lower-case hexadecimal characters of one BLAKE3 digest over the key
// (the session identifier's text), "large_old", the device and inode as
// 8 little-endian bytes each, and the path's bytes. Valid for that session
// only; never stable across runs, never reversible to the path.
std::string selection_id(std::string_view key, const large_old::LargeOldItem& item);

}  // namespace mvengine::large_old_bridge
