#include "engine/engine_blocks.h"

#include <cstdlib>

#include "engine/engine.h"

namespace tarvel {

void* Engine::allocate_block(std::size_t count, std::size_t size) noexcept {
  if (block_allocator_) return block_allocator_(count, size);
  return std::calloc(count, size);
}

void free_block(void* block) noexcept {
  std::free(block);
}

}  // namespace tarvel
