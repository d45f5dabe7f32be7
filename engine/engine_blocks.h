// The zero-filled blocks that the engine gives the window program through
// DllData (the two device lists). A block keeps its address until it is
// freed. Window thread only.
#pragma once

#include <cstddef>

namespace tarvel {

// Zero-filled; nullptr when the block cannot be had.
void* allocate_block(std::size_t count, std::size_t size) noexcept;
void free_block(void* block) noexcept;

// Replaces the allocation (tests make it fail); nullptr restores calloc.
using BlockAllocator = void* (*)(std::size_t count, std::size_t size);
void set_block_allocator(BlockAllocator allocator) noexcept;

}  // namespace tarvel
