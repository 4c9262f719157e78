// The memory the compiler tables and the machines take from the block cache: a table kept in a
// block of its own reads zero until written even when its block is one a former owner wrote and
// gave back, and copies of the tables own their entries.
#include <gtest/gtest.h>

#include <memory>

#include "base/block_cache.h"
#include "base/tables.h"

namespace concurro {
namespace {

bool AllZero(const TCompilerTables &t) {
  for (int32_t line : t.LineCode)
    if (line != 0) return false;
  for (const TInstruction &instruction : t.Code)
    if (instruction.Op != 0 || instruction.X != 0 || instruction.Y != 0) return false;
  return true;
}

TEST(BlockCache, TablesReadZeroAgainAfterTheirBlocksAreReused) {
  // Several rounds, so that the later tables get the blocks the earlier ones wrote into.
  for (int round = 0; round < 3; ++round) {
    auto tables = std::make_unique<TCompilerTables>();
    ASSERT_TRUE(AllZero(*tables)) << "round " << round;
    for (size_t i = 0; i < tables->LineCode.size(); i += 97)
      tables->LineCode[i] = int32_t(i + 1);
    tables->LineCode[LineCapacity + 1] = -1;
    tables->Code[0] = {uint8_t(1 + round), 2, 3};
    tables->Code[CodeCapacity - 1] = {4, 5, 6};
  }
}

TEST(BlockCache, CopiedTablesOwnTheirEntries) {
  auto tables = std::make_unique<TCompilerTables>();
  tables->LineCode[7] = 12;
  tables->Code[12] = {9, -3, 300};
  auto copy = std::make_unique<TCompilerTables>(*tables);
  tables->LineCode[7] = 13;
  tables->Code[12].X = 0;
  EXPECT_EQ(copy->LineCode[7], 12);
  EXPECT_EQ(int(copy->Code[12].X), -3); // (packed fields: read by value)
  EXPECT_EQ(int(copy->Code[12].Y), 300);

  *tables = *copy;
  EXPECT_EQ(tables->LineCode[7], 12);
  EXPECT_EQ(int(tables->Code[12].X), -3);
  EXPECT_NE(tables->LineCode.data(), copy->LineCode.data());

  *copy = TCompilerTables{}; // as the fuzzing harnesses start afresh
  EXPECT_TRUE(AllZero(*copy));
  EXPECT_EQ(tables->LineCode[7], 12);
}

TEST(BlockCache, LargeBlocksComeZeroedAndAligned) {
  for (size_t alignment : {size_t(16), size_t(64), LargestBlockAlignment}) {
    for (size_t bytes : {CachedBlockMinimum - 1, CachedBlockMinimum, size_t(100000)}) {
      for (int round = 0; round < 2; ++round) {
        auto *block = static_cast<unsigned char *>(TakeBlock(bytes, true, alignment));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << bytes;
        for (size_t i = 0; i < bytes; ++i)
          ASSERT_EQ(block[i], 0) << bytes << " bytes, byte " << i << ", round " << round;
        std::fill(block, block + bytes, 0xA5); // what the next taker must not see
        GiveBackBlock(block, bytes);
      }
    }
  }
}

} // namespace
} // namespace concurro
