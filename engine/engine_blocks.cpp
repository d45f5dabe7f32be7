/*
 * Hands out blocks from a caller's allocator or calloc and frees either with std::free, which must
 * accept both.
 */
#include "engine/engine_blocks.h"

#include <cstdlib>

namespace tarvel {

void* allocate_block(BlockAllocator allocator, std::size_t count,
                     std::size_t size) noexcept {
  if (allocator) return allocator(count, size);
  return std::calloc(count, size);
}

void free_block(void* block) noexcept {
  std::free(block);
}

}  // namespace tarvel
