// Filling the compile-time tables: appending instructions, and entering blocks, array
// dimensions, channel/pointer element entries and real constants, each with its
// capacity check.
#include <pthread.h>

#include "compiler/compiler.h"

namespace concurro {

TCompiler::TCompiler(TCompilerTables &tables, std::istream &source, std::ostream &errorFile,
                     TConsole &console)
    : T(tables), Source(source), ErrorFile(errorFile), Console(console),
      StackFloor(StackFloorOfThisThread()) {}

uintptr_t StackFloorOfThisThread() {
#ifdef __EMSCRIPTEN__
  // WebAssembly's stack lies in the module's memory, not where the thread attributes say: its
  // extent is not known, and the level count alone bounds the nesting.
  return 0;
#else
  // A thread's stack never moves, and finding the main thread's reads /proc: once a thread.
  thread_local const uintptr_t floor = [] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return uintptr_t(0);
    void *lowest = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &lowest, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? reinterpret_cast<uintptr_t>(lowest) + StackReserve : uintptr_t(0);
  }();
  return floor;
#endif
}

void TCompiler::AppendCodeXY(Op op, int x, int y) {
  if (T.CodeCount >= CodeCapacity) TableOverflow(TableCode);
  TInstruction &instruction = T.Code[T.CodeCount];
  instruction.Op = uint8_t(op);
  instruction.X = int16_t(x);
  instruction.Y = int16_t(y);
  ++T.CodeCount;
}

void TCompiler::FixJump(int address) {
  if (address >= 0 && address < T.CodeCount) T.Code[size_t(address)].Y = int16_t(T.CodeCount);
}

int TCompiler::EnterBlock() {
  if (T.BlockCount >= BlockCapacity) TableOverflow(TableProcedures);
  ++T.BlockCount;
  T.Blocks[T.BlockCount].LastEntry = 0;
  T.Blocks[T.BlockCount].LastParameter = 0;
  return T.BlockCount;
}

// One array dimension. Bad bounds are marked but still give an entry, so that the type
// parser can go on; bounds beyond the 16-bit fields become 0..0.
void TCompiler::EnterArray(TTypeKind indexType, int low, int high) {
  if (high < low) RecordError(TError::IndexBound);
  if (low > 32767 || low < -32767 || high > 32767 || high < -32767) {
    RecordError(TError::IndexBound);
    low = 0;
    high = 0;
  }
  if (T.ArrayCount >= ArrayCapacity) TableOverflow(TableArrays);
  ++T.ArrayCount;
  TArrayEntry &entry = T.Arrays[T.ArrayCount];
  entry.IndexType = indexType;
  entry.Low = int16_t(low);
  entry.High = int16_t(high);
}

void TCompiler::NewChannelEntry() {
  if (T.ChannelCount >= ChannelCapacity) TableOverflow(TableChannels);
  ++T.ChannelCount;
}

// The value is stored before the check, so the last slot is never handed out: 99 reals fit.
// A literal's LoadReal (`load`) is emitted with its entry taken, before the check.
int TCompiler::StoreReal(double value, bool load) {
  int index = T.RealCount;
  if (index < 1 || index > RealCapacity) TableOverflow(TableReals);
  T.Reals[index] = value;
  if (load) AppendCodeY(Op::LoadReal, index);
  if (T.RealCount >= RealCapacity) TableOverflow(TableReals);
  ++T.RealCount;
  return index;
}

} // namespace concurro
