/*
 * Moves bytes between a stream and one 1024-byte block, with integers, zero runs and skips all
 * built on file_put and file_get. A begin call must come first, since it sets the index that
 * decides when a block is transferred. Errors do not stop a transfer: they stay in write_failed or
 * ended_early until the next begin call, so a caller can check once at the end.
 */
#include "files/file_layer.h"

namespace tarvel {
namespace {

void write_block(FileLayer& layer, int16_t count) {
  if (count <= 0) return;
  const std::size_t written =
      std::fwrite(layer.file_buffer.data(), 1, count, layer.file_handle);
  if (written != static_cast<std::size_t>(count)) layer.write_failed = true;
}

void read_block(FileLayer& layer) {
  const std::size_t got = std::fread(layer.file_buffer.data(), 1,
                                     kFileBlockBytes, layer.file_handle);
  // At most 1024, so the count fits in int16_t; 0 at the end of the file.
  layer.block_fill = static_cast<int16_t>(got);
  layer.buffer_index = 0;
}

}  // namespace

void begin_reading(FileLayer& layer, std::FILE* file) noexcept {
  layer.file_handle = file;
  // An index at the block's end makes the first file_get read a block.
  layer.buffer_index = kFileBlockBytes;
  layer.block_fill = kFileBlockBytes;
  layer.ended_early = false;
  layer.write_failed = false;
}

void begin_writing(FileLayer& layer, std::FILE* file) noexcept {
  layer.file_handle = file;
  layer.buffer_index = 0;
  layer.block_fill = 0;
  layer.ended_early = false;
  layer.write_failed = false;
}

bool finish_writing(FileLayer& layer) noexcept {
  // Writes the partial last block, or a full one that no later byte pushed out; an index of 0
  // writes nothing.
  write_block(layer, layer.buffer_index);
  layer.buffer_index = 0;
  // Bytes accepted by fwrite may still sit in the stream's buffer, so a full disk may show only
  // here.
  if (std::fflush(layer.file_handle) != 0) layer.write_failed = true;
  return !layer.write_failed;
}

void file_put(FileLayer& layer, const void* bytes, int count) noexcept {
  const auto* from = static_cast<const uint8_t*>(bytes);
  for (int i = 0; i < count; ++i) {
    if (layer.buffer_index == kFileBlockBytes) {
      write_block(layer, kFileBlockBytes);
      layer.buffer_index = 0;
    }
    layer.file_buffer[layer.buffer_index++] = from[i];
  }
}

void file_get(FileLayer& layer, void* bytes, int count) noexcept {
  auto* to = static_cast<uint8_t*>(bytes);
  for (int i = 0; i < count; ++i) {
    // Once the file has ended, no further block read is tried: the rest
    // is gone, whatever the reader asks for.
    if (layer.buffer_index == kFileBlockBytes && !layer.ended_early) {
      read_block(layer);
    }
    // With a 318-byte file, block_fill is 318: the 319th byte requested finds index 318, sets
    // ended_early and becomes 0. The index stays put, so every later byte does the same.
    if (layer.buffer_index >= layer.block_fill) {
      layer.ended_early = true;
      to[i] = 0;
      continue;
    }
    to[i] = layer.file_buffer[layer.buffer_index++];
  }
}

void put_value(FileLayer& layer, int32_t value, int width) noexcept {
  const auto bits = static_cast<uint32_t>(value);
  uint8_t bytes[4];
  for (int i = 0; i < width; ++i)
    bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  file_put(layer, bytes, width);
}

int32_t get_value(FileLayer& layer, int width) noexcept {
  uint8_t bytes[4] = {};
  file_get(layer, bytes, width);
  uint32_t bits = 0;
  for (int i = 0; i < width; ++i) bits |= uint32_t{bytes[i]} << (8 * i);
  // Widen with the sign of the top byte read.
  const int unused = 32 - 8 * width;
  if (unused > 0) {
    // Width 2 with bytes FE FF gives bits 0xFFFE; shifted left by 16 that is 0xFFFE0000, and the
    // signed shift back gives -2.
    return static_cast<int32_t>(bits << unused) >> unused;
  }
  return static_cast<int32_t>(bits);
}

void put_zeros(FileLayer& layer, int count) noexcept {
  const uint8_t zero = 0;
  for (int i = 0; i < count; ++i) file_put(layer, &zero, 1);
}

void skip_bytes(FileLayer& layer, int count) noexcept {
  uint8_t ignored;
  for (int i = 0; i < count; ++i) file_get(layer, &ignored, 1);
}

}  // namespace tarvel
