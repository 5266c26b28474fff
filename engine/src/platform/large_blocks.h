// Memory for the engine's large, long-lived stores (the size tree's file rows
// and names): blocks of 2 MiB taken straight from the system, aligned to
// their size and marked for huge pages where the system offers them on
// request. Filling a few hundred thousand rows then costs a handful of page
// faults instead of one per 4 KiB, which on virtual machines is a large part
// of a scan's time. One concern of the platform layer; platform/unix.h states
// the rules that every operation keeps.
#pragma once

#include <cstddef>

namespace mvengine::platform {

// Large blocks

inline constexpr std::size_t largeBlockBytes = std::size_t{2} * 1024 * 1024;

// A fresh zero-filled block of `largeBlockBytes`, aligned to its size, or
// nullptr when the system refuses one (the caller then uses the heap). A
// refused huge-page request is no failure: the block is then made of
// ordinary pages.
void* map_large_block() noexcept;

// Gives back a block `map_large_block` returned; nullptr does nothing.
void unmap_large_block(void* block) noexcept;

}  // namespace mvengine::platform
