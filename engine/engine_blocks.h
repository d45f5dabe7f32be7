// The zero-filled blocks that an engine gives the window program through
// DllData (the two device lists). A block keeps its address until it is
// freed. Window thread only.
#pragma once

#include <cstddef>

namespace tarvel {

// Zero-filled blocks of count * size bytes, or nullptr (calloc's contract).
using BlockAllocator = void* (*)(std::size_t count, std::size_t size);

// A block from allocator, or from calloc when it is nullptr.
void* allocate_block(BlockAllocator allocator, std::size_t count,
                     std::size_t size) noexcept;
void free_block(void* block) noexcept;

}  // namespace tarvel
