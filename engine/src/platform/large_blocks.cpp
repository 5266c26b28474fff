// Large blocks: anonymous private mappings, trimmed to an aligned block so
// that the kernel can back them with huge pages, and marked for them.
#include "platform/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>

namespace mvengine::platform {

void* map_large_block() noexcept {
    // Twice the size, so that an aligned block lies inside; the rest is
    // given back at once.
    const std::size_t span = 2 * largeBlockBytes;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + largeBlockBytes - 1) & ~(std::uintptr_t{largeBlockBytes} - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::uintptr_t end = start + span;
    if (end > aligned + largeBlockBytes) {
        ::munmap(reinterpret_cast<void*>(aligned + largeBlockBytes), end - (aligned + largeBlockBytes));
    }
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    (void)::madvise(block, largeBlockBytes, MADV_HUGEPAGE);
#endif
    return block;
}

void unmap_large_block(void* block) noexcept {
    if (block != nullptr) ::munmap(block, largeBlockBytes);
}

}  // namespace mvengine::platform
