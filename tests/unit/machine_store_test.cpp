// The store: the first-fit heap and its free list, and the line of a code address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>
#include <vector>

#include "machine_fixture.h"

namespace concurro {
namespace {

using testing_support::TMachineFixture;

// The free list is in increasing address order, with no empty block and no two blocks that
// touch (they would have been merged).
void ExpectWellFormed(const TMachine &m) {
  for (size_t i = 0; i < m.HeapFreeList.size(); ++i) {
    const THeapBlock &b = m.HeapFreeList[i];
    EXPECT_GT(b.Size, 0);
    EXPECT_GE(b.Start, m.HeapStart);
    EXPECT_LE(b.Start + b.Size, StoreSize);
    if (i > 0) {
      const THeapBlock &a = m.HeapFreeList[i - 1];
      EXPECT_LT(a.Start + a.Size, b.Start) << "blocks " << i - 1 << " and " << i;
    }
  }
}

TEST(MachineHeap, AnyReleaseOrderGivesTheWholeHeapBack) {
  const std::vector<int32_t> sizes = {5, 1, 30, 7, 2};
  std::vector<int> order(sizes.size());
  std::iota(order.begin(), order.end(), 0);
  TMachineFixture f;
  TMachine &m = f.Start();
  do {
    m.RunInit();
    std::vector<int32_t> starts;
    for (int32_t n : sizes)
      starts.push_back(m.AllocateCells(n));
    EXPECT_EQ(starts.front(), m.HeapStart);
    for (size_t i = 1; i < starts.size(); ++i)
      EXPECT_EQ(starts[i], starts[i - 1] + sizes[i - 1]);
    for (int k : order) {
      m.ReleaseCells(starts[size_t(k)], sizes[size_t(k)]);
      ExpectWellFormed(m);
    }
    ASSERT_EQ(m.HeapFreeList.size(), 1u);
    EXPECT_EQ(m.HeapFreeList[0].Start, m.HeapStart);
    EXPECT_EQ(m.HeapFreeList[0].Size, StoreSize - m.HeapStart);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MachineHeap, FirstFitTakesTheFirstHoleLargeEnough) {
  TMachineFixture f;
  TMachine &m = f.Start();
  const int32_t a = m.AllocateCells(10), b = m.AllocateCells(4), c = m.AllocateCells(20);
  m.AllocateCells(1);
  m.ReleaseCells(a, 10);
  m.ReleaseCells(c, 20);
  EXPECT_EQ(m.AllocateCells(15), c); // a's hole is too small
  EXPECT_EQ(m.AllocateCells(10), a); // fits exactly: the hole disappears
  EXPECT_EQ(m.AllocateCells(5), c + 15);
  ExpectWellFormed(m);
  EXPECT_EQ(m.MachineStatus, StatusRunning);
  (void)b;
}

TEST(MachineHeap, ExhaustionIsStorageOverflow) {
  TMachineFixture f;
  TMachine &m = f.Start();
  const int32_t all = StoreSize - m.HeapStart;
  EXPECT_EQ(m.AllocateCells(all + 1), -1);
  EXPECT_EQ(m.MachineStatus, StatusStorageOverflow);
  m.MachineStatus = StatusRunning;
  EXPECT_EQ(m.AllocateCells(all), m.HeapStart);
  EXPECT_TRUE(m.HeapFreeList.empty());
  EXPECT_EQ(m.AllocateCells(1), -1);
}

// A second release of the same cells, a release that overlaps a free block, and cells outside
// the heap never reach the list.
TEST(MachineHeap, BadReleasesLeaveTheListIntact) {
  TMachineFixture f;
  TMachine &m = f.Start();
  const int32_t a = m.AllocateCells(10), b = m.AllocateCells(10);
  m.AllocateCells(10);
  m.ReleaseCells(a, 10);
  const std::vector<THeapBlock> before = m.HeapFreeList;
  auto same = [&] {
    ASSERT_EQ(m.HeapFreeList.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(m.HeapFreeList[i].Start, before[i].Start);
      EXPECT_EQ(m.HeapFreeList[i].Size, before[i].Size);
    }
  };
  m.ReleaseCells(a, 10); // again
  same();
  m.ReleaseCells(a + 5, 10); // half free, half in use
  same();
  m.ReleaseCells(b - 3, 6); // reaches back into the free block
  same();
  m.ReleaseCells(0, 5); // the main program's block
  same();
  m.ReleaseCells(StoreSize - 2, 5); // beyond the store
  same();
  m.ReleaseCells(b, 0);
  same();
}

TEST(MachineStore, RunInitLaysOutTheMainBlock) {
  TMachineFixture f;
  f.Tables->BlockCount = 2;
  f.Tables->Blocks[1].LastEntry = 41;
  f.Tables->Blocks[2].VariableSize = 19;
  f.Tables->IdentifierTop = 41;
  f.Tables->Identifiers[41].Address = 3;
  TMachine &m = f.Start();
  EXPECT_EQ(m.HeapStart, 49);
  EXPECT_EQ(m.Store[4], 41);
  EXPECT_EQ(m.Store[6], 49);
  const TProcess &main = m.Processes[0];
  EXPECT_EQ(main.Pc, 3);
  EXPECT_EQ(main.Top, 18);
  EXPECT_EQ(main.StackLimit, 47);
  EXPECT_EQ(m.ProcessorsUsed, 1);
  ASSERT_EQ(m.HeapFreeList.size(), 1u);
  EXPECT_EQ(m.HeapFreeList[0].Size, StoreSize - 49);
}

// A machine made after another one ended gets its memory back, and finds every store cell and
// message cell as a new machine does: zero.
TEST(MachineStore, AMachineOnReusedMemoryStartsClear) {
  TMachineFixture f;
  TMachine &first = f.Start();
  const std::set<const int32_t *> firstBlocks = {first.Store, first.CellOwner};
  for (int32_t a = 0; a < StoreSize; ++a) {
    first.SetReal(a, 1.5);
    first.CellOwner[a] = 7;
  }
  for (int32_t m = 0; m <= MessagePoolSize; ++m) {
    first.MessageTime[size_t(m)] = 3;
    first.MessageValue[size_t(m)] = 4;
    first.MessageReal[size_t(m)] = 5;
    first.MessageIsReal[size_t(m)] = 1;
    first.MessageNext[size_t(m)] = 6;
  }
  f.Machine.reset();
  f.Machine = std::make_unique<TMachine>(*f.Tables, f.Host, f.Options);
  const TMachine &second = *f.Machine;
  EXPECT_EQ((std::set<const int32_t *>{second.Store, second.CellOwner}), firstBlocks)
      << "the store's memory was not reused";
  int32_t dirty = 0;
  for (int32_t a = 0; a < StoreSize; ++a)
    dirty += second.Store[a] != 0 || second.RealStore[a] != 0 || second.RealTag[a] != 0 ||
             second.CellOwner[a] != 0;
  for (int32_t m = 0; m <= MessagePoolSize; ++m)
    dirty += second.MessageTime[size_t(m)] != 0 || second.MessageValue[size_t(m)] != 0 ||
             second.MessageReal[size_t(m)] != 0 || second.MessageIsReal[size_t(m)] != 0 ||
             second.MessageNext[size_t(m)] != 0;
  EXPECT_EQ(dirty, 0);
}

// The process and processor tables hold cache-line-aligned records: their blocks are aligned to
// them, new from the system (a large block's header leaves it 16-aligned) or reused from an
// earlier machine.
TEST(MachineStore, RecordTablesAreAlignedForTheirRecords) {
  TMachineFixture f;
  for (int machine = 0; machine < 2; ++machine) {
    if (machine > 0) {
      f.Machine.reset();
      f.Machine = std::make_unique<TMachine>(*f.Tables, f.Host, f.Options);
    }
    const TMachine &m = machine == 0 ? f.Start() : *f.Machine;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.Processes.data()) % alignof(TProcess), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.Processors.data()) % alignof(TProcessor), 0u);
  }
}

// A second run of a program is the first one again: it starts on a clear store, not on what
// the first run left in the heap (here the blocks of the FORALL's and the FORK's processes).
TEST(MachineStore, ASecondRunIsTheFirstAgain) {
  TMachineFixture f;
  TMachine &m = f.StartProgram(R"(PROGRAM G;
VAR I, K, X, Y: INTEGER; R: REAL; C: CHANNEL OF INTEGER;
BEGIN
  FORALL I := 3 TO 5 GROUPING 1 DO
    VAR T: INTEGER;
    BEGIN T := I; C := Y END;
  FORK (@ 0)
    BEGIN
      K := 0;
      WHILE K < 8 DO BEGIN K := K + 1; IF 5429 < ROUND(EXP(R)) THEN X := 257 END
    END
END.
)");
  struct TRun {
    std::string Output;
    double Clock, SeqTime, MainTime;
    uint64_t Instructions;
    std::vector<int32_t> Cells;
    bool operator==(const TRun &) const = default;
  };
  auto run = [&] {
    f.Host.Output.clear();
    m.Execute();
    EXPECT_EQ(m.MachineStatus, StatusEnded) << StatusMessage(m.MachineStatus);
    return TRun{f.Host.Output,      m.Clock,
                m.SeqTime,          m.Processes[0].Time,
                m.InstructionCount, std::vector<int32_t>(m.Store, m.Store + StoreSize)};
  };
  const TRun first = run();
  m.RunInit();
  const TRun second = run();
  EXPECT_EQ(second.Instructions, first.Instructions);
  EXPECT_EQ(second.SeqTime, first.SeqTime);
  EXPECT_EQ(second.MainTime, first.MainTime);
  EXPECT_TRUE(second == first);
}

TEST(MachineStore, LineOfCode) {
  TMachineFixture f;
  // Lines 1 and 2 start at 0 (line 1 has no code), line 3 at 3, line 4 has no code, line 5
  // starts at 7; the code ends at 9.
  f.Tables->LineNumber = 5;
  const int32_t lineCode[] = {0, 0, 0, 3, 7, 7, 9};
  std::copy(std::begin(lineCode), std::end(lineCode), f.Tables->LineCode.begin());
  TMachine &m = f.Start();
  struct TCase {
    int32_t Address, Line;
  } cases[] = {{0, 2}, {2, 2}, {3, 3}, {6, 3}, {7, 5}, {8, 5}, {9, 5}, {500, 5}, {-1, 0}};
  for (TCase c : cases)
    EXPECT_EQ(m.LineOfCode(c.Address), c.Line) << "address " << c.Address;
}

TEST(MachineStore, VariationSeedGivesReproducibleSpeeds) {
  auto factors = [](const char *answer) {
    TMachineFixture f;
    f.Options.VariationOn = true;
    f.Host.ConsoleLines.str(answer);
    TMachine &m = f.Start();
    std::vector<double> result;
    for (const TProcessor &r : m.Processors)
      result.push_back(r.TimeFactor);
    EXPECT_EQ(f.Host.Console.find("Random Number Seed for Variation: "), 0u);
    return result;
  };
  const std::vector<double> first = factors("17\n"), again = factors("17\n");
  EXPECT_EQ(first, again);
  EXPECT_NE(first, factors("18\n"));
  for (double x : first) {
    EXPECT_GE(x, 0.001);
    EXPECT_LE(x, 1.001);
  }
  // The first draw from 17 + 52379: x * 1615 reduced modulo 100001.
  const double x = 52396.0 * 1615 - std::trunc(52396.0 * 1615 / 100001) * 100001;
  EXPECT_DOUBLE_EQ(first[0], x / 100001 + 0.001);
  // An answer that is not a number is asked again.
  TMachineFixture f;
  f.Options.VariationOn = true;
  f.Host.ConsoleLines.str("abc\n17\n");
  f.Start();
  EXPECT_EQ(f.Host.Console, "Random Number Seed for Variation: Random Number Seed for Variation: ");
  EXPECT_DOUBLE_EQ(f.Machine->Processors[0].TimeFactor, first[0]);
}

// A seed far out of the generator's range, or one that makes its state negative, still gives
// every processor a speed in 0.001..1.001; a negative state is taken modulo 100001.
TEST(MachineStore, AnySeedGivesSpeedsInRange) {
  const char *seeds[] = {"1e308\n",
                         "1.12e305\n",
                         "3e17\n",
                         "-1e6\n",
                         "-52380\n",
                         "-1e308\n",
                         "1234567890123456789012345678901234567890123456789012345678901234567890"
                         "1234567890123456\n"};
  for (const char *seed : seeds) {
    SCOPED_TRACE(seed);
    TMachineFixture f;
    f.Options.VariationOn = true;
    f.Host.ConsoleLines.str(seed);
    TMachine &m = f.Start();
    for (const TProcessor &r : m.Processors) {
      ASSERT_GE(r.TimeFactor, 0.001);
      ASSERT_LE(r.TimeFactor, 1.001);
    }
  }
  // -52380 + 52379 = -1, which is 100000 modulo 100001.
  TMachineFixture f;
  f.Options.VariationOn = true;
  f.Host.ConsoleLines.str("-52380\n");
  TMachine &m = f.Start();
  const double x = 100000.0 * 1615 - std::trunc(100000.0 * 1615 / 100001) * 100001;
  EXPECT_DOUBLE_EQ(m.Processors[0].TimeFactor, x / 100001 + 0.001);
}

} // namespace
} // namespace concurro
