// Activation blocks: MarkStack and Call open one for a procedure, function or block statement,
// the returns close it. Every value read back from a block header is checked, since a program
// can overwrite a header through a stale pointer.
#include <algorithm>

#include "machine/machine.h"

namespace concurro {

// MarkStack Y  =>  a block of VariableSize + 30 cells; b+7 keeps the caller's Top, b+3 the
// block size - 1 until Call, b+4 the identifier; the actual parameters follow above b+7.
void TMachine::MarkStack(TProcess &p, int32_t identifier) {
  if (!Tables.IsIdentifier(identifier)) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  const int32_t block = Tables.Identifiers[size_t(identifier)].Ref;
  if (!Tables.IsBlock(block)) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  const int32_t size = ActivationSize(Tables, block);
  const int32_t b = AllocateCells(size);
  if (b < 0) return;
  Store[b + HeaderCallerTop] = p.Top;
  p.Top = b + HeaderCallerTop;
  p.StackLimit = b + size - 1;
  Store[b + HeaderDynamicLink] = size - 1; // until Call
  Store[b + HeaderIdentifier] = identifier;
}

// Call Y  =>  enter the procedure whose block starts Y cells below Top: complete the header
// (return address, static and dynamic link, reference count 1, size), clear the locals and the
// evaluation stack, give the block to the caller's processor, and jump to the body. The
// interpreter charges the call's units.
void TMachine::Call(TProcess &p, int32_t cells) {
  const int32_t b = p.Top - cells;
  if (!InStore(b) || !InStore(int64_t(b) + HeaderCallerTop)) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  const int32_t id = Store[b + HeaderIdentifier];
  const int32_t last = b + Store[b + HeaderDynamicLink];
  if (!Tables.IsIdentifier(id) || !InStore(last) || last < p.Top ||
      last - EvaluationStackSize < b + HeaderCallerTop) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  const TIdentifierEntry &e = Tables.Identifiers[size_t(id)];
  const int level = e.Level;
  if (level + 1 >= DisplayCapacity) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  // The levels above the new one are emptied: a masked write of the whole display, which the
  // compiler turns into a few vector operations where a fill from level + 2 costs a loop.
  for (int l = 0; l < DisplayCapacity; ++l)
    p.Display[size_t(l)] = l == level + 1 ? b : l > level + 1 ? -1 : p.Display[size_t(l)];
  p.DisplayInUse = level + 1;
  Store[b + HeaderBlockSize] = Store[b + HeaderDynamicLink] + 1;
  Store[b + HeaderReturnAddress] = p.Pc;
  Store[b + HeaderStaticLink] = p.Display[size_t(level)];
  Store[b + HeaderDynamicLink] = p.Base;
  Store[b + HeaderUseCount] = 1;
  // The header and the parameters keep their values and get the owner; the locals and the
  // evaluation stack are cleared as well. One sweep per array: each becomes a plain block fill.
  const int32_t from = p.Top + 1, end = last + 1;
  std::fill(Store + from, Store + end, 0);
  std::fill(RealStore + from, RealStore + end, 0.0);
  std::fill(RealTag + from, RealTag + end, false);
  std::fill(CellOwner + b, CellOwner + end, p.Processor);
  ++OwnerWrites;
  p.Base = b;
  p.Top = last - EvaluationStackSize;
  p.Pc = e.Address;
}

// ReturnProcedure, ReturnFunction (the result on top) and ReturnProcessProcedure (the block
// statement: no jump). The block goes back to the heap unless processes still share it.
void TMachine::Return(TProcess &p, Op op) {
  const int32_t b = p.Base;
  if (!InStore(b) || !InStore(int64_t(b) + HeaderCallerTop)) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  const int32_t id = Store[b + HeaderIdentifier];
  const int32_t callerTop = Store[b + HeaderCallerTop];
  const int32_t newTop = op == Op::ReturnFunction ? callerTop + 1 : callerTop;
  const int32_t caller = Store[b + HeaderDynamicLink];
  // The restored Top may be one below a block (an empty stack) but never outside the store.
  const bool topFits = op == Op::ReturnFunction ? InStore(newTop) : InStore(int64_t(newTop) + 1);
  if (!Tables.IsIdentifier(id) || !topFits || !InStore(caller) ||
      !InStore(int64_t(caller) + HeaderBlockSize)) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  if (Store[b + HeaderUseCount] == 1)
    ReleaseCells(b, Store[b + HeaderBlockSize]);
  else
    --Store[b + HeaderUseCount];
  const int level = Tables.Identifiers[size_t(id)].Level;
  if (level + 1 < DisplayCapacity) p.Display[size_t(level + 1)] = -1;
  if (op == Op::ReturnFunction) CopyCell(newTop, b);
  if (op != Op::ReturnProcessProcedure) p.Pc = Store[b + HeaderReturnAddress];
  p.Top = newTop;
  p.Base = caller;
  // A process other than the main program whose stack is back in its base block may use all
  // of it; otherwise the stack reaches to the end of the block returned into.
  const int32_t low = op == Op::ReturnFunction ? p.StackBase : p.StackBase - 1;
  if (p.Number != 0 && p.Top >= low && p.Top <= p.StackBase + BaseBlockSize - 1)
    p.StackLimit = p.StackBase + BaseBlockSize - 1;
  else
    p.StackLimit = std::clamp(p.Base + Store[p.Base + HeaderBlockSize] - 1, 0, StoreSize - 1);
}

} // namespace concurro
