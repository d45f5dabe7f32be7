// The zero-filled blocks that an engine gives the window program through
// DllData (the two device lists), allocated by Engine::allocate_block. A
// block keeps its address until it is freed. Window thread only.
#pragma once

namespace tarvel {

void free_block(void* block) noexcept;

}  // namespace tarvel
