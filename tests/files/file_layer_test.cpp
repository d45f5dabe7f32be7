// The block buffer under both file kinds: bytes go out and come back in
// order across block boundaries, values are little-endian, and reading
// past the end of a file is noticed instead of yielding stale bytes.
#include "files/file_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

#include "files_fixture.h"

namespace tarvel::testing {
namespace {

// Drives a FileLayer against real files in a scratch folder and compares what lands on disk, or
// comes back, with known bytes. Each test opens a stdio file, hands it to begin_writing or
// begin_reading, moves bytes and closes the file itself. When writing, finish_writing must come
// before fclose, because the last block waits in the layer until then. The pattern from
// counting_bytes adds i / 256 so that one run of 256 bytes differs from the next: byte 0 is 0,
// byte 256 is 1.
Bytes counting_bytes(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

class FileLayerTest : public ::testing::Test {
 protected:
  FileLayer layer;
  ScratchFolder folder;
};

TEST_F(FileLayerTest, BytesPutInOddPiecesReachTheFileInOrder) {
  const Bytes content = counting_bytes(2500);
  std::FILE* file = std::fopen((folder / "out").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  begin_writing(layer, file);
  std::size_t done = 0;
  // The piece sizes run 1, 4, 13, 40, 24, 73 and so on, never above 97; the last piece is cut to
  // what is left, so done ends exactly at the content's size.
  for (int piece = 1; done < content.size(); piece = piece * 3 % 97 + 1) {
    const int count =
        static_cast<int>(std::min<std::size_t>(piece, content.size() - done));
    file_put(layer, content.data() + done, count);
    done += count;
  }
  EXPECT_TRUE(finish_writing(layer));
  std::fclose(file);
  EXPECT_EQ(read_bytes(folder / "out"), content);
}

TEST_F(FileLayerTest, AFullBlockIsWrittenOnlyWhenOneMoreByteArrives) {
  std::FILE* file = std::fopen((folder / "out").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  begin_writing(layer, file);
  const Bytes block = counting_bytes(kFileBlockBytes);
  file_put(layer, block.data(), kFileBlockBytes);
  std::fflush(file);
  // A full block stays in the buffer with buffer_index at its end. The next byte pushes the block
  // out and is stored at the start, which leaves the index at 1.
  EXPECT_EQ(std::ftell(file), 0);
  EXPECT_EQ(layer.buffer_index, kFileBlockBytes);
  file_put(layer, block.data(), 1);
  std::fflush(file);
  EXPECT_EQ(std::ftell(file), kFileBlockBytes);
  EXPECT_EQ(layer.buffer_index, 1);
  EXPECT_TRUE(finish_writing(layer));
  std::fclose(file);
  EXPECT_EQ(read_bytes(folder / "out").size(), kFileBlockBytes + 1u);
}

TEST_F(FileLayerTest, BytesTakenInOddPiecesComeBackAsWritten) {
  const Bytes content = counting_bytes(3000);
  write_bytes(folder / "in", content);
  std::FILE* file = std::fopen((folder / "in").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  begin_reading(layer, file);
  Bytes got(content.size());
  std::size_t done = 0;
  // Reading goes in steps of 5, 26, 18, 91, 4 and so on, none above 113.
  for (int piece = 5; done < got.size(); piece = piece * 5 % 113 + 1) {
    const int count =
        static_cast<int>(std::min<std::size_t>(piece, got.size() - done));
    file_get(layer, got.data() + done, count);
    done += count;
  }
  std::fclose(file);
  EXPECT_EQ(got, content);
  // Taking exactly the bytes the file holds must not count as reading past its end.
  EXPECT_FALSE(layer.ended_early);
}

TEST_F(FileLayerTest, ReadingPastTheEndGivesZerosAndIsNoticed) {
  write_bytes(folder / "in", {1, 2, 3});
  std::FILE* file = std::fopen((folder / "in").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Whatever an earlier file left in the block must not come back.
  layer.file_buffer.fill(0xAA);
  begin_reading(layer, file);
  // The array has no initial values, so file_get itself has to write the three trailing zeros.
  uint8_t got[6];
  file_get(layer, got, 6);
  std::fclose(file);
  EXPECT_TRUE(layer.ended_early);
  EXPECT_EQ(Bytes(got, got + 6), (Bytes{1, 2, 3, 0, 0, 0}));
}

TEST_F(FileLayerTest, ACountOfZeroOrLessMovesNothing) {
  for (int count : {0, -1, -1000}) {
    SCOPED_TRACE(count);
    std::FILE* file = std::fopen((folder / "out").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    begin_writing(layer, file);
    uint8_t byte = 9;
    file_put(layer, &byte, count);
    EXPECT_EQ(layer.buffer_index, 0);
    finish_writing(layer);
    std::fclose(file);
    EXPECT_TRUE(read_bytes(folder / "out").empty());

    file = std::fopen((folder / "out").c_str(), "rb");
    begin_reading(layer, file);
    file_get(layer, &byte, count);
    EXPECT_EQ(byte, 9);
    // begin_reading marks the block as used up, so that the first real read fetches one. A count
    // of zero or less must not trigger that fetch: the index stays put, and the empty file is not
    // reported as ended early.
    EXPECT_EQ(layer.buffer_index, kFileBlockBytes);
    EXPECT_FALSE(layer.ended_early);
    std::fclose(file);
  }
}

struct ValueCase {
  int32_t value;
  int width;
  Bytes bytes;
  int32_t read_back;  // widened with the sign of the stored width
};

TEST_F(FileLayerTest, ValuesAreLittleEndianAndWidenedWithTheirSign) {
  const ValueCase cases[] = {
      {0x05E8CECB, 4, {0xCB, 0xCE, 0xE8, 0x05}, 0x05E8CECB},
      {0x01FC826E, 4, {0x6E, 0x82, 0xFC, 0x01}, 0x01FC826E},
      {-5, 4, {0xFB, 0xFF, 0xFF, 0xFF}, -5},
      {-1, 2, {0xFF, 0xFF}, -1},
      {12, 2, {0x0C, 0x00}, 12},
      {300, 2, {0x2C, 0x01}, 300},
      {0x12345, 2, {0x45, 0x23}, 0x2345},  // the low 16 bits only
      {0x18000, 2, {0x00, 0x80}, -32768},
      {-1, 1, {0xFF}, -1},
      {1, 1, {0x01}, 1},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " in " << c.width);
    std::FILE* file = std::fopen((folder / "v").c_str(), "wb");
    begin_writing(layer, file);
    // Only the low bytes are stored: 0x18000 in two bytes becomes 00 80, and get_value widens that
    // to -32768 because the top stored bit is the sign.
    put_value(layer, c.value, c.width);
    finish_writing(layer);
    std::fclose(file);
    EXPECT_EQ(read_bytes(folder / "v"), c.bytes);

    file = std::fopen((folder / "v").c_str(), "rb");
    begin_reading(layer, file);
    EXPECT_EQ(get_value(layer, c.width), c.read_back);
    std::fclose(file);
  }
}

}  // namespace
}  // namespace tarvel::testing
