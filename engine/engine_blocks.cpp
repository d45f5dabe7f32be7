#include "engine/engine_blocks.h"

#include <cstdlib>

namespace tarvel {
namespace {

BlockAllocator allocator = nullptr;

}  // namespace

void* allocate_block(std::size_t count, std::size_t size) noexcept {
  if (allocator) return allocator(count, size);
  return std::calloc(count, size);
}

void free_block(void* block) noexcept {
  std::free(block);
}

void set_block_allocator(BlockAllocator replacement) noexcept {
  allocator = replacement;
}

}  // namespace tarvel
