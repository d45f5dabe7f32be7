// The buffered file layer that both file kinds use: one block buffer,
// filled and emptied a whole block at a time. Only one file, setup or
// arpeggio, is open at a time.
//
// Window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

namespace tarvel {

// The block is 1034 bytes, of which one block of 1024 is used.
inline constexpr int kFileBufferBytes = 1034;
inline constexpr int16_t kFileBlockBytes = 1024;

struct FileLayer {
  std::array<uint8_t, kFileBufferBytes> file_buffer{};
  // Next byte in file_buffer; kFileBlockBytes means the block is used up.
  int16_t buffer_index = 0;
  std::FILE* file_handle = nullptr;
  // Bytes the last block read supplied. A reader that takes more than the
  // file holds gets zeros and ended_early, never stale buffer contents.
  int16_t block_fill = 0;
  bool ended_early = false;
  // A block write that did not write everything (a full disk).
  bool write_failed = false;
};

// Starts reading or writing an open file. The layer does not own the file.
void begin_reading(FileLayer& layer, std::FILE* file) noexcept;
void begin_writing(FileLayer& layer, std::FILE* file) noexcept;
// Writes the bytes still in the block; false when any write of this file
// failed. The caller closes the file.
bool finish_writing(FileLayer& layer) noexcept;

// Appends count bytes; a count of 0 or less does nothing. A full block is
// written only when one more byte arrives.
void file_put(FileLayer& layer, const void* bytes, int count) noexcept;
// Takes the next count bytes; a count of 0 or less does nothing.
void file_get(FileLayer& layer, void* bytes, int count) noexcept;

// Values of 1, 2 or 4 bytes, little-endian whatever the machine: the low
// `width` bytes of value are written; a value read is widened with its sign.
void put_value(FileLayer& layer, int32_t value, int width) noexcept;
int32_t get_value(FileLayer& layer, int width) noexcept;

// Writes or skips count zero bytes (the files' reserved runs).
void put_zeros(FileLayer& layer, int count) noexcept;
void skip_bytes(FileLayer& layer, int count) noexcept;

}  // namespace tarvel
