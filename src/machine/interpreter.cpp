// The interpreter loop: choose a process, fetch its next instruction and charge it, apply the
// stop rules, execute the instruction. The running process's Pc and Top live in locals while it
// runs; they are written back to its record before anything else looks at the record (the
// scheduler, the process and channel operations, the debugger's hooks).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "machine/interrupt.h"
#include "machine/machine.h"
#include "machine/number_format.h"

namespace concurro {

namespace {

// A FORALL process's copy of the loop index at address a: the last of the `count` cells of its
// base block from `base` whose owner field holds a as a tag; -1 when none does.
inline int32_t ForallIndexCopy(const int32_t *owner, int32_t base, int32_t count, int32_t a) {
  int32_t found = -1;
  for (int32_t i = 0; i < count; ++i)
    if (owner[base + i] == a) found = base + i;
  return found;
}

// Integer arithmetic wraps around in 32 bits.
int32_t Wrap(int64_t v) {
  return int32_t(uint32_t(uint64_t(v)));
}

// A real turned into an integer, wrapping like integer arithmetic; NaN and the infinities
// give 0.
int32_t RealToInteger(double v) {
  if (!std::isfinite(v)) return 0;
  if (std::fabs(v) >= 9.0e18) v = std::fmod(v, 4294967296.0);
  return Wrap(int64_t(v));
}

// The store's cells as the interpreter's loops read and write them. Integer results are written
// with the tag clear, real results with it set; a copy takes the real part only with a real, since
// an instruction that leaves an integer where an integer stood need not touch it.
struct TCells {
  int32_t *s;
  double *rs;
  bool *rt;
  void Copy(int32_t to, int32_t from) const {
    s[to] = s[from];
    const bool tag = rt[from];
    rt[to] = tag;
    if (tag) rs[to] = rs[from];
  }
  void SetInteger(int32_t a, int32_t v) const {
    s[a] = v;
    rt[a] = 0;
  }
  void SetReal(int32_t a, double v) const {
    s[a] = RealMarker;
    rs[a] = v;
    rt[a] = 1;
  }
  double Real(int32_t a) const { return rt[a] ? rs[a] : double(s[a]); }
  // Only a cell whose integer part reads RealMarker can be real: the tag is looked at for those
  // alone.
  bool IsInteger(int32_t a) const { return s[a] != RealMarker || !rt[a]; }
  // An operator of the binary case with a real operand, into cell a: the integer meeting a real
  // becomes a real; comparisons give 1 or 0.
  void PromotedBinary(Op op, int32_t a, double u, double v) const {
    switch (op) {
    case Op::Equal: SetInteger(a, u == v); break;
    case Op::NotEqual: SetInteger(a, u != v); break;
    case Op::Less: SetInteger(a, u < v); break;
    case Op::LessEqual: SetInteger(a, u <= v); break;
    case Op::Greater: SetInteger(a, u > v); break;
    case Op::GreaterEqual: SetInteger(a, u >= v); break;
    case Op::Add: SetReal(a, u + v); break;
    case Op::Subtract: SetReal(a, u - v); break;
    default: SetReal(a, u * v); break;
    }
  }
};

// The address of element i of the array described by e that begins at `base`.
int32_t ElementAddress(int64_t base, int32_t i, const TArrayEntry &e) {
  return Wrap(base + (int64_t(i) - e.Low) * e.ElementSize);
}

// The instructions a chain may run (see Execute): each costs exactly one unit and does no
// process, channel, input/output or scheduler work, except Call, which costs four. Stores are left
// out when a store into another processor's memory reserves links (CONGESTION on a multicomputer):
// that looks at the process's time. A store of a local variable (Y = 0) stays in the chain even
// then (BuildChainCode).
// clang-format off
#define CONCURRO_CHAIN_OPS(X)                                                                      \
  X(LoadAddress) X(LoadValue) X(LoadIndirect) X(UpdateDisplay) X(LineMark) X(Jump) X(JumpIfFalse)  \
  X(CaseSwitch) X(ForUpBegin) X(ForUpStep) X(ForDownBegin) X(ForDownStep) X(Index)                 \
  X(LoadConstant) X(FloatTop) X(LoadIndirectTop) X(Not) X(Negate) X(Equal) X(NotEqual) X(Less)     \
  X(LessEqual) X(Greater) X(GreaterEqual) X(Or) X(Add) X(Subtract) X(And) X(Multiply)              \
  X(IntegerDivide) X(Modulo) X(RealDivide) X(LoadForallIndex) X(SetOwner) X(CheckLocalTop)         \
  X(LoadReal) X(Store) X(StoreFloat) X(MarkStack) X(Call) X(ReturnProcedure) X(ReturnFunction)     \
  X(ReturnProcessProcedure)
// The chain's instructions that a run-ahead window runs (RunWindowPart).
#define CONCURRO_WINDOW_OPS(X)                                                                     \
  X(LoadAddress) X(LoadValue) X(LoadIndirect) X(LineMark) X(Jump) X(JumpIfFalse) X(CaseSwitch)     \
  X(ForUpBegin) X(ForDownBegin) X(ForUpStep) X(ForDownStep) X(Index) X(LoadConstant) X(LoadReal)   \
  X(FloatTop) X(LoadIndirectTop) X(Not) X(Negate) X(Store) X(StoreFloat) X(Equal) X(NotEqual)      \
  X(Less) X(LessEqual) X(Greater) X(GreaterEqual) X(Add) X(Subtract) X(Multiply) X(Or) X(And)      \
  X(IntegerDivide) X(Modulo) X(RealDivide) X(LoadForallIndex)
// clang-format on
constexpr std::array<bool, 256> ChainOps(bool stores) {
  std::array<bool, 256> fast{};
#define CONCURRO_MARK(name) fast[size_t(Op::name)] = true;
  CONCURRO_CHAIN_OPS(CONCURRO_MARK)
#undef CONCURRO_MARK
  fast[size_t(Op::Store)] = fast[size_t(Op::StoreFloat)] = stores;
  return fast;
}
constexpr std::array<bool, 256> ChainOpsWithStores = ChainOps(true);
constexpr std::array<bool, 256> ChainOpsWithoutStores = ChainOps(false);

// A chain gives way to the full cycle at least this often, so that a stop request is seen.
constexpr int64_t ChainLimit = 1 << 16;

// Superinstructions of the chain: runs of chain instructions that come often together, executed
// in one step. Each counts every instruction it runs, as the chain does, and writes every cell
// they write (the operands pushed stay above the top as before); it runs only when it can finish,
// and otherwise its first instruction runs alone. The values lie above the opcodes' range.
enum TSuperinstruction : uint8_t {
  // LoadValue, LoadValue or LoadConstant, an integer operator of the binary case
  SuperLoadBinary = 250,
  // the same followed by JumpIfFalse
  SuperLoadBinaryJump = 251,
  // LoadAddress, LoadValue, Index: the address of an array element
  SuperElementAddress = 252,
  // LoadConstant, Store
  SuperStoreConstant = 253,
  // an instruction the chain does not run
  NotChained = 255,
};

// The integer operators of the binary case (Multiply for any other opcode): comparisons give
// 1 or 0, arithmetic wraps around in 32 bits.
[[gnu::always_inline]] inline int32_t IntegerBinary(Op op, int32_t u, int32_t v) {
  switch (op) {
  case Op::Equal: return u == v;
  case Op::NotEqual: return u != v;
  case Op::Less: return u < v;
  case Op::LessEqual: return u <= v;
  case Op::Greater: return u > v;
  case Op::GreaterEqual: return u >= v;
  case Op::Add: return Wrap(int64_t(u) + v);
  case Op::Subtract: return Wrap(int64_t(u) - v);
  default: return Wrap(int64_t(u) * v);
  }
}

bool IsBinaryOperator(Op op) {
  switch (op) {
  case Op::Equal:
  case Op::NotEqual:
  case Op::Less:
  case Op::LessEqual:
  case Op::Greater:
  case Op::GreaterEqual:
  case Op::Add:
  case Op::Subtract:
  case Op::Multiply: return true;
  default: return false;
  }
}

// The chain's view of the code: each instruction's opcode if the chain may run it, NotChained
// if not, or the superinstruction that starts there; one NotChained entry after the last.
void BuildChainCode(std::vector<TChainInstruction> &chain, const TCompilerTables &tables,
                    const TInstruction *code, int32_t codeCount,
                    const std::array<bool, 256> &chainOp, bool superinstructions) {
  chain.assign(size_t(codeCount) + 1, TChainInstruction{NotChained, 0, 0, 0, 0});
  auto at = [&](int32_t pc) { return pc < codeCount ? Op(code[pc].Op) : Op::Halt; };
  for (int32_t pc = 0; pc < codeCount; ++pc) {
    const Op op = at(pc);
    TChainInstruction &c = chain[size_t(pc)];
    c.Op = code[pc].Op;
    c.X = code[pc].X;
    c.Y = code[pc].Y;
    if (op == Op::MarkStack && tables.IsIdentifier(c.Y) &&
        tables.IsBlock(tables.Identifiers[size_t(c.Y)].Ref)) {
      const int32_t size = ActivationSize(tables, tables.Identifiers[size_t(c.Y)].Ref);
      if (size <= INT16_MAX) c.BlockSize = int16_t(size);
    }
    const bool localStore = (op == Op::Store || op == Op::StoreFloat) && c.Y == 0;
    if (!chainOp[size_t(op)] && !localStore) continue;
    c.Chain = uint8_t(op);
    if (!superinstructions) continue;
    if (op == Op::LoadValue && (at(pc + 1) == Op::LoadValue || at(pc + 1) == Op::LoadConstant) &&
        IsBinaryOperator(at(pc + 2)))
      c.Chain = at(pc + 3) == Op::JumpIfFalse ? SuperLoadBinaryJump : SuperLoadBinary;
    else if (op == Op::LoadAddress && at(pc + 1) == Op::LoadValue && at(pc + 2) == Op::Index)
      c.Chain = SuperElementAddress;
    else if (op == Op::LoadConstant && at(pc + 1) == Op::Store)
      c.Chain = SuperStoreConstant;
  }
}

// A window's rounds: the first after a run without windows, and the most. Each kept window
// doubles the next one's rounds, each undone one halves them.
constexpr int64_t FirstWindowRounds = 4;
constexpr int64_t MostWindowRounds = 256;
// After a window that could not open or was undone, the rounds before the next is tried;
// doubled each time, back to one by a kept window.
constexpr int64_t MostWindowWait = 1024;

} // namespace

// Jumps to label addresses (a GNU extension) where the compiler has them, except in the
// WebAssembly build, whose code has no indirect jumps to a label.
#if !defined(CONCURRO_THREADED_DISPATCH)
#if defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define CONCURRO_THREADED_DISPATCH 1
#else
#define CONCURRO_THREADED_DISPATCH 0
#endif
#endif

// A process's part of a window: `count` instructions from its Pc, each as its case of the
// interpreter loop runs it, every cell it addresses checked to lie in the block [lo, hi], which
// the stack lies in too. The instructions are the chain's plain ones that need nothing else:
// any other instruction, a cell outside the block or a check that fails (which would stop the
// run) ends the part early, and the window is then undone. The instructions are charged by
// count. False when the part ended early.
bool TMachine::RunWindowPart(TProcess &q, int32_t lo, int32_t hi, int64_t count) {
  const TChainInstruction *const code = ChainCode.data();
  const int32_t codeCount = int32_t(ChainCode.size()) - 1; // the last entry ends every chain
  int32_t *const s = Store;
  double *const rs = RealStore;
  bool *const rt = RealTag;
  const uint32_t low = uint32_t(lo), size = uint32_t(hi - lo) + 1;
  auto inBlock = [&](int32_t a) { return uint32_t(a) - low < size; };
  const std::array<int32_t, DisplayCapacity> display = q.Display;
  auto level = [&](int32_t x) { return display[size_t(x) & (DisplayCapacity - 1)]; };
  auto isCode = [&](int32_t a) { return uint32_t(a) <= uint32_t(codeCount); };
  const int32_t stackLimit = q.StackLimit;
  const int32_t *const owner = CellOwner;
  const int32_t stackBase = q.StackBase, paramCount = q.ParamCount;
  int32_t pc = q.Pc, top = q.Top;
  int64_t room = count;
  const TCells cells{s, rs, rt};
  // The instruction at pc: its opcode and operands, read where a case needs them.
#define W_OPCODE Op(code[pc].Op)
#define W_X int32_t(code[pc].X)
#define W_Y int32_t(code[pc].Y)
  // Dispatch on the chain's view of the code (ChainCode): an instruction the chain does not
  // run, or the entry after the last one, ends the part.
  if (room <= 0 || !isCode(pc)) goto out;
#if CONCURRO_THREADED_DISPATCH
  // Each instruction's case ends with the jump to the next one's.
  void *targets[256];
  for (void *&target : targets)
    target = &&out;
#define W_CASE(name) targets[size_t(Op::name)] = &&Case##name;
  CONCURRO_WINDOW_OPS(W_CASE)
#undef W_CASE
  targets[SuperLoadBinary] = targets[SuperLoadBinaryJump] = &&CaseSuperLoadBinary;
  targets[SuperElementAddress] = &&CaseSuperElementAddress;
  targets[SuperStoreConstant] = &&CaseSuperStoreConstant;
#define W_CASE(name) Case##name
#define W_DISPATCH() goto *targets[code[pc].Chain]
#define W_NEXT()                                                                                   \
  if (--room == 0) goto out;                                                                       \
  W_DISPATCH()
#define W_ALONE(name) goto Case##name
  W_DISPATCH();
  {
#else
#define W_CASE(name) case name
#define W_NEXT()                                                                                   \
  if (--room == 0) goto out;                                                                       \
  continue
  uint8_t chained;
#define W_ALONE(name)                                                                              \
  {                                                                                                \
    chained = uint8_t(Op::name);                                                                   \
    goto alone;                                                                                    \
  }
  for (;;) {
    chained = code[pc].Chain;
  alone:
    switch (chained) {
#endif
#define W_OP(name) W_CASE(uint8_t(Op::name))
#if CONCURRO_THREADED_DISPATCH
#undef W_OP
#define W_OP(name) W_CASE(name)
#endif
    W_OP(LoadAddress) : if (top >= stackLimit) goto out;
    cells.SetInteger(++top, level(W_X) + W_Y);
    ++pc;
    W_NEXT();
    W_OP(LoadValue) : W_OP(LoadIndirect) : {
      int32_t a = level(W_X) + W_Y;
      if (W_OPCODE == Op::LoadIndirect) {
        if (!inBlock(a)) goto out;
        a = s[a];
      }
      if (!inBlock(a) || top >= stackLimit) goto out;
      ++top;
      cells.Copy(top, a);
      ++pc;
      W_NEXT();
    }
    W_OP(LineMark) : ++pc;
    W_NEXT();
    // The private copy of a FORALL index in the base block, which no other process of the
    // window writes.
    W_OP(LoadForallIndex) : {
      const int32_t a = level(W_X) + W_Y;
      int32_t found = ForallIndexCopy(owner, stackBase, paramCount, a);
      if (found < 0) {
        if (!inBlock(a)) goto out;
        found = a;
      }
      if (top >= stackLimit) goto out;
      ++top;
      cells.Copy(top, found);
      ++pc;
      W_NEXT();
    }
    W_OP(Jump) : if (!isCode(W_Y)) goto out;
    pc = W_Y;
    W_NEXT();
    W_OP(JumpIfFalse) : if (!isCode(W_Y)) goto out;
    pc = s[top] == 0 ? W_Y : pc + 1;
    --top;
    W_NEXT();
    W_OP(CaseSwitch) : {
      const int32_t v = s[top--];
      int32_t k = W_Y;
      for (;;) {
        if (k < 0 || k + 1 >= codeCount || Op(code[k].Op) != Op::CaseLabel) goto out;
        if (code[k].Y == v) break;
        k += 2;
      }
      pc = code[k + 1].Y;
      if (!isCode(pc)) goto out;
      W_NEXT();
    }
    W_OP(ForUpBegin) : W_OP(ForDownBegin) : {
      const int32_t a = s[top - 2];
      const bool enter = W_OPCODE == Op::ForUpBegin ? s[top - 1] <= s[top] : s[top - 1] >= s[top];
      if (!enter) {
        if (!isCode(W_Y)) goto out;
        top -= 3;
        pc = W_Y;
        W_NEXT();
      }
      if (!inBlock(a)) goto out;
      cells.Copy(a, top - 1);
      ++pc;
      W_NEXT();
    }
    W_OP(ForUpStep) : W_OP(ForDownStep) : {
      const int32_t a = s[top - 2];
      if (!inBlock(a) || !isCode(W_Y)) goto out;
      const bool up = W_OPCODE == Op::ForUpStep;
      const int32_t v = Wrap(int64_t(s[a]) + (up ? 1 : -1));
      if (up ? v <= s[top] : v >= s[top]) {
        s[a] = v;
        pc = W_Y;
      } else {
        top -= 3;
        ++pc;
      }
      W_NEXT();
    }
    W_OP(Index) : {
      if (W_Y < 1 || W_Y > Tables.ArrayCount) goto out;
      const TArrayEntry &e = Tables.Arrays[size_t(W_Y)];
      const int32_t i = s[top];
      if (i < e.Low || i > e.High) goto out;
      --top;
      s[top] = ElementAddress(s[top], i, e);
      ++pc;
      W_NEXT();
    }
    W_OP(LoadConstant) : if (top >= stackLimit) goto out;
    cells.SetInteger(++top, W_Y);
    ++pc;
    W_NEXT();
    W_OP(LoadReal) : if (top >= stackLimit) goto out;
    cells.SetReal(++top, W_Y >= 1 && W_Y <= RealCapacity ? Tables.Reals[size_t(W_Y)] : 0.0);
    ++pc;
    W_NEXT();
    W_OP(FloatTop) : cells.SetReal(top, s[top]);
    ++pc;
    W_NEXT();
    W_OP(LoadIndirectTop) : {
      const int32_t a = s[top];
      if (a == 0 || !inBlock(a)) goto out;
      cells.Copy(top, a);
      ++pc;
      W_NEXT();
    }
    W_OP(Not) : s[top] = s[top] == 1 ? 0 : 1;
    ++pc;
    W_NEXT();
    W_OP(Negate) : if (rt[top]) rs[top] = -rs[top];
    else s[top] = Wrap(-int64_t(s[top]));
    ++pc;
    W_NEXT();
    W_OP(Store) : W_OP(StoreFloat) : {
      const int32_t d = s[top - 1];
      if (!inBlock(d)) goto out;
      if (W_OPCODE == Op::Store)
        cells.Copy(d, top);
      else
        cells.SetReal(d, s[top]);
      top -= 2;
      ++pc;
      W_NEXT();
    }
    // The binary operators, each with its own case for integers; an operand that is real
    // makes the operation real.
#define W_BINARY(name, expression)                                                                 \
  W_OP(name) : --top;                                                                              \
  ++pc;                                                                                            \
  if (cells.IsInteger(top) && cells.IsInteger(top + 1)) [[likely]] {                               \
    const int64_t u = s[top], v = s[top + 1];                                                      \
    s[top] = (expression);                                                                         \
    W_NEXT();                                                                                      \
  }                                                                                                \
  goto realBinary
    W_BINARY(Equal, u == v);
    W_BINARY(NotEqual, u != v);
    W_BINARY(Less, u < v);
    W_BINARY(LessEqual, u <= v);
    W_BINARY(Greater, u > v);
    W_BINARY(GreaterEqual, u >= v);
    W_BINARY(Add, Wrap(u + v));
    W_BINARY(Subtract, Wrap(u - v));
    W_BINARY(Multiply, Wrap(u * v));
#undef W_BINARY
  realBinary : {
    const int32_t a = top, b = top + 1;
    cells.PromotedBinary(Op(code[pc - 1].Op), a, cells.Real(a), cells.Real(b)); // pc has gone on
    W_NEXT();
  }
    W_OP(Or) : --top;
    s[top] = s[top] == 1 || s[top + 1] == 1;
    ++pc;
    W_NEXT();
    W_OP(And) : --top;
    s[top] = s[top] == 1 && s[top + 1] == 1;
    ++pc;
    W_NEXT();
    W_OP(IntegerDivide) : W_OP(Modulo) : {
      const int32_t u = s[top - 1], v = s[top];
      if (v == 0) goto out;
      --top;
      if (W_OPCODE == Op::IntegerDivide)
        s[top] = Wrap(int64_t(u) / v);
      else
        s[top] = int32_t(int64_t(u) % v);
      ++pc;
      W_NEXT();
    }
    W_OP(RealDivide) : {
      const double u = cells.Real(top - 1), v = cells.Real(top);
      if (v == 0.0) goto out;
      --top;
      cells.SetReal(top, u / v);
      ++pc;
      W_NEXT();
    }
    // The superinstructions of the chain, as the interpreter loop runs them: each runs only
    // when it can finish, and otherwise its first instruction runs alone.
#if !CONCURRO_THREADED_DISPATCH
  case SuperLoadBinaryJump:
#endif
    W_CASE(SuperLoadBinary) : {
      const bool thenJump = code[pc].Chain == SuperLoadBinaryJump;
      const int64_t more = thenJump ? 3 : 2;
      const int32_t a = level(W_X) + W_Y;
      const TChainInstruction &second = code[pc + 1];
      if (room <= more || top + 2 > stackLimit || !inBlock(a) || a > top || rt[a])
        W_ALONE(LoadValue);
      const int32_t u = s[a];
      int32_t v = second.Y;
      if (Op(second.Op) == Op::LoadValue) {
        const int32_t b = level(second.X) + second.Y;
        if (!inBlock(b) || b > top || rt[b]) W_ALONE(LoadValue);
        v = s[b];
      }
      const int32_t r = IntegerBinary(Op(code[pc + 2].Op), u, v);
      s[top + 1] = r;
      rt[top + 1] = false;
      s[top + 2] = v;
      rt[top + 2] = false;
      room -= more;
      if (!thenJump) {
        ++top;
        pc += 3;
        W_NEXT();
      }
      // JumpIfFalse takes the result off again.
      const int32_t target = code[pc + 3].Y;
      if (!isCode(target)) goto out;
      pc = r == 0 ? target : pc + 4;
      W_NEXT();
    }
    W_CASE(SuperElementAddress) : {
      const TChainInstruction &load = code[pc + 1];
      const int32_t b = level(load.X) + load.Y;
      const int32_t k = code[pc + 2].Y;
      if (room <= 2 || top + 2 > stackLimit || !inBlock(b) || b > top || rt[b] || k < 1 ||
          k > Tables.ArrayCount)
        W_ALONE(LoadAddress);
      const TArrayEntry &e = Tables.Arrays[size_t(k)];
      const int32_t i = s[b];
      if (i < e.Low || i > e.High) W_ALONE(LoadAddress);
      s[top + 1] = ElementAddress(level(W_X) + W_Y, i, e);
      rt[top + 1] = false;
      s[top + 2] = i;
      rt[top + 2] = false;
      ++top;
      pc += 3;
      room -= 2;
      W_NEXT();
    }
    W_CASE(SuperStoreConstant) : {
      const int32_t d = s[top];
      if (room <= 1 || top + 1 > stackLimit || !inBlock(d)) W_ALONE(LoadConstant);
      s[top + 1] = W_Y;
      rt[top + 1] = false;
      s[d] = W_Y;
      rt[d] = false;
      --top;
      pc += 2;
      room -= 1;
      W_NEXT();
    }
#if !CONCURRO_THREADED_DISPATCH
  default: goto out;
  }
#endif
}
#undef W_CASE
#undef W_OP
#undef W_DISPATCH
#undef W_NEXT
#undef W_ALONE
#undef W_OPCODE
#undef W_X
#undef W_Y
out : if (room > 0) return false;
q.Pc = pc;
q.Top = top;
const double units = double(count);
q.Time += units;
q.ProcessBusy += units;
TProcessor &r = Processors[size_t(q.Processor)];
r.BusyTime += units;
r.BusySinceBreak += units;
r.ProfileBusy += units;
if (q.CountsSequential) SeqTime += units;
return true;
}

// The window from the end of the tail's turn (see RunAhead): each process's part in turn, in
// list order; the window is kept, or undone at the first part that ends early or at a stop
// request.
TMachine::TWindowResult TMachine::RunWindow(int64_t rounds, uint64_t room, uint64_t &instructions) {
  if (!OpenWindow(rounds, room)) return TWindowResult::NotOpened;
  uint64_t done = 0;
  for (size_t k = 0; k < Window.size(); ++k) {
    const TWindowEntry &e = Window[k];
    BeginWindowPart(k);
    if (StopRequested.load(std::memory_order_relaxed) ||
        !RunWindowPart(Processes[size_t(e.Number)], e.Lo, e.Hi, e.Count)) {
      UndoWindow(k + 1);
      ++WindowsUndone;
      return TWindowResult::Undone;
    }
    done += uint64_t(e.Count);
  }
  CloseWindow(rounds);
  instructions = done;
  return TWindowResult::Kept;
}

namespace {

// The loop's helpers that capture its locals are inlined into it. One left out of line takes the
// locals' addresses (pc, top, the process, its pending units), and the WebAssembly build then keeps
// them in its stack in memory for the whole loop; the native compilers inline them all anyway.
#if defined(__EMSCRIPTEN__)
#define CONCURRO_LOOP_HELPER __attribute__((always_inline))
#else
#define CONCURRO_LOOP_HELPER
#endif

// The chain loop (RunChain below) is built where it pays: in WebAssembly. A wasm engine keeps no
// register across a call, and the big loop holds calls everywhere, so there every one of its hot
// values goes to memory and back at each instruction; a small loop free of calls keeps them in
// registers. Natively the big loop does better on its own.
#if !defined(CONCURRO_CHAIN_LOOP)
#if defined(__EMSCRIPTEN__)
#define CONCURRO_CHAIN_LOOP 1
#else
#define CONCURRO_CHAIN_LOOP 0
#endif
#endif

#if CONCURRO_CHAIN_LOOP
// The room a chain needs before the chain loop is worth its call.
constexpr int64_t ChainLoopRoom = 4;

// Where a chain stands: the running process's Pc and Top, the instructions the chain may still
// add, and those it added and has not yet charged.
struct TChainState {
  int32_t Pc, Top;
  int64_t Room, Chained;
};

// Runs on the chain the instructions that follow, as long as each is one of the plain ones below,
// the chain may go on (ChainOps, room left) and every check of the instruction passes; each runs
// exactly as its case of the interpreter loop runs it when nothing goes wrong. It stops before the
// first instruction it leaves to the loop: another kind, a real operand, a check that fails (the
// loop then reports it). It changes no status and calls nothing. Accesses are not traced: a chain
// runs only while no stop rule watches them.
[[gnu::noinline]] TChainState RunChain(TMachine &m, const TProcess &p, const TInstruction *code,
                                       int32_t codeCount, const std::array<bool, 256> &chainOp,
                                       bool multi, TChainState c) {
  int32_t *const s = m.Store;
  double *const rs = m.RealStore;
  bool *const rt = m.RealTag;
  int32_t *const owner = m.CellOwner;
  const TCompilerTables &tables = m.Tables;
  int32_t pc = c.Pc, top = c.Top;
  int64_t room = c.Room;
  const int64_t start = room;
  const int32_t stackLimit = p.StackLimit;
  auto local = [&](int32_t a) {
    const int32_t o = owner[a];
    return !multi || o == p.Processor || o == p.HomeProcessor || o == -1;
  };
  const TCells cells{s, rs, rt};
  while (room > 0 && uint32_t(pc) < uint32_t(codeCount)) {
    const TInstruction *ins = &code[pc];
    const Op op = Op(ins->Op);
    if (!chainOp[size_t(op)]) break;
    const int32_t x = ins->X, y = ins->Y;
    int32_t next = pc + 1;
    switch (op) {
    case Op::LoadAddress:
      if (top >= stackLimit) goto out;
      ++top;
      s[top] = p.Display[size_t(x) & (DisplayCapacity - 1)] + y;
      rt[top] = 0;
      break;
    case Op::LoadValue:
    case Op::LoadIndirect: {
      int32_t a = p.Display[size_t(x) & (DisplayCapacity - 1)] + y;
      if (op == Op::LoadIndirect) {
        if (!TMachine::InStore(a)) goto out;
        a = s[a];
      }
      if (!TMachine::InStore(a) || !local(a) || top >= stackLimit) goto out;
      ++top;
      cells.Copy(top, a);
      break;
    }
    case Op::LoadConstant:
      if (top >= stackLimit) goto out;
      ++top;
      s[top] = y;
      rt[top] = 0;
      break;
    case Op::LineMark: break;
    case Op::Jump: next = y; break;
    case Op::JumpIfFalse:
      if (s[top] == 0) next = y;
      --top;
      break;
    case Op::ForUpBegin:
    case Op::ForDownBegin: {
      const int32_t a = s[top - 2];
      const bool enter = op == Op::ForUpBegin ? s[top - 1] <= s[top] : s[top - 1] >= s[top];
      if (!enter || !TMachine::InStore(a) || !local(a)) goto out;
      cells.Copy(a, top - 1);
      break;
    }
    case Op::ForUpStep:
    case Op::ForDownStep: {
      const int32_t a = s[top - 2];
      if (!TMachine::InStore(a)) goto out;
      const bool up = op == Op::ForUpStep;
      const int32_t v = Wrap(int64_t(s[a]) + (up ? 1 : -1));
      if (up ? v <= s[top] : v >= s[top]) {
        s[a] = v;
        next = y;
      } else {
        top -= 3;
      }
      break;
    }
    case Op::Index: {
      if (y < 1 || y > tables.ArrayCount) goto out;
      const TArrayEntry &e = tables.Arrays[size_t(y)];
      const int32_t i = s[top];
      if (i < e.Low || i > e.High) goto out;
      --top;
      s[top] = ElementAddress(s[top], i, e);
      break;
    }
    case Op::LoadIndirectTop: {
      const int32_t a = s[top];
      if (a == 0 || !TMachine::InStore(a) || !local(a)) goto out;
      cells.Copy(top, a);
      break;
    }
    case Op::Not: s[top] = s[top] == 1 ? 0 : 1; break;
    case Op::Store: {
      const int32_t d = s[top - 1];
      // A store into another processor's memory (Y = 1) is left to the loop in a multicomputer.
      if (!TMachine::InStore(d) || (multi && (y != 0 || !local(d)))) goto out;
      cells.Copy(d, top);
      top -= 2;
      break;
    }
    case Op::Equal:
    case Op::NotEqual:
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual:
    case Op::Add:
    case Op::Subtract:
    case Op::Multiply: {
      const int32_t a = top - 1, b = top;
      if (!cells.IsInteger(a) || !cells.IsInteger(b)) goto out;
      const int32_t u = s[a], v = s[b];
      s[a] = IntegerBinary(op, u, v);
      --top;
      break;
    }
    case Op::Or:
      --top;
      s[top] = s[top] == 1 || s[top + 1] == 1;
      break;
    case Op::And:
      --top;
      s[top] = s[top] == 1 && s[top + 1] == 1;
      break;
    case Op::IntegerDivide:
    case Op::Modulo: {
      const int32_t u = s[top - 1], v = s[top];
      if (v == 0) goto out;
      --top;
      if (op == Op::IntegerDivide)
        s[top] = Wrap(int64_t(u) / v);
      else
        s[top] = int32_t(int64_t(u) % v);
      break;
    }
    case Op::SetOwner: {
      const int32_t a = s[top];
      if (!TMachine::InStore(a)) goto out;
      owner[a] = s[top - 1];
      ++m.OwnerWrites;
      --top;
      break;
    }
    default: goto out;
    }
    pc = next;
    --room;
  }
out:
  return {pc, top, room, c.Chained + (start - room)};
}
#endif

// Calls write(a) for groups of eight cells a..a+7 that cover [from, end), at least eight cells;
// the last group ends at `end` and may overlap the one before.
template <typename TWrite> void ForGroupsOfEight(int32_t from, int32_t end, TWrite write) {
  for (int32_t a = from;; a += 8) {
    if (a > end - 8) a = end - 8;
    write(a);
    if (a == end - 8) break;
  }
}

// What a Call does to the block it opens at b: the cells [from, end) above the parameters get
// integer 0 with the real part 0.0 and the tag clear, and the whole block [b, end), at least a
// header and an evaluation stack, goes to the processor `processor`. Each group of eight cells
// is a few 16-byte stores; a group written twice is written with the same values.
void OpenBlock(int32_t *s, double *rs, bool *rt, int32_t *owner, int32_t b, int32_t from,
               int32_t end, int32_t processor) {
  using TInts = int32_t __attribute__((vector_size(16)));
  using TReals = double __attribute__((vector_size(16)));
  static_assert(sizeof(bool) == 1);
  const TInts zeros = {0, 0, 0, 0};
  const TInts owners = {processor, processor, processor, processor};
  const TReals realZeros = {0.0, 0.0};
  const uint64_t tagZeros = 0;
  ForGroupsOfEight(b, end, [&](int32_t a) {
    std::memcpy(owner + a, &owners, 16);
    std::memcpy(owner + a + 4, &owners, 16);
  });
  if (end - from < 8) {
    for (int32_t a = from; a < end; ++a) {
      s[a] = 0;
      rs[a] = 0.0;
      rt[a] = false;
    }
    return;
  }
  ForGroupsOfEight(from, end, [&](int32_t a) {
    std::memcpy(s + a, &zeros, 16);
    std::memcpy(s + a + 4, &zeros, 16);
    for (int k = 0; k < 8; k += 2)
      std::memcpy(rs + a + k, &realZeros, 16);
    std::memcpy(rt + a, &tagZeros, 8);
  });
}

} // namespace

// ---- MarkStack, Call and the returns the short way -----------------------------------------
// What the loop runs for them while no stop rule watches the run, inlined into it: each does
// exactly what MarkStack, Call or Return (activation.cpp) does when every check passes and the
// block is taken from or given back to the heap's free end (it lies just below the last free
// block, no free block below it); in any other case it changes nothing and returns false, and
// the loop calls the function. The plain cycle always calls the functions: the reference.

[[gnu::always_inline]] inline bool TMachine::QuickMarkStack(TProcess &p, int32_t identifier,
                                                            int32_t size) {
  if (size <= 0) return false;
  const int32_t b = TakeFromFirstFree(size);
  if (b < 0) return false;
  Store[b + HeaderCallerTop] = p.Top;
  p.Top = b + HeaderCallerTop;
  p.StackLimit = b + size - 1;
  Store[b + HeaderDynamicLink] = size - 1; // until Call
  Store[b + HeaderIdentifier] = identifier;
  return true;
}

[[gnu::always_inline]] inline bool TMachine::QuickCall(TProcess &p, int32_t cells) {
  const int32_t top = p.Top;
  const int32_t b = top - cells;
  if (cells < 0 || uint32_t(b) >= uint32_t(StoreSize - HeaderCallerTop)) return false;
  int32_t *const s = Store;
  const int32_t id = s[b + HeaderIdentifier];
  const int64_t last = int64_t(b) + s[b + HeaderDynamicLink];
  if (!Tables.IsIdentifier(id) || last >= StoreSize || last < top ||
      last - EvaluationStackSize < b + HeaderCallerTop)
    return false;
  const TIdentifierEntry &e = Tables.Identifiers[size_t(id)];
  const int level = e.Level;
  if (level + 1 >= DisplayCapacity) return false;
  // The levels above the new one are emptied: those that may hold a block.
  int32_t *const d = p.Display.data();
  for (int l = p.DisplayInUse; l > level + 1; --l)
    d[l] = -1;
  d[level + 1] = b;
  p.DisplayInUse = level + 1;
  s[b + HeaderBlockSize] = s[b + HeaderDynamicLink] + 1;
  s[b + HeaderReturnAddress] = p.Pc;
  s[b + HeaderStaticLink] = d[level];
  s[b + HeaderDynamicLink] = p.Base;
  s[b + HeaderUseCount] = 1;
  OpenBlock(s, RealStore, RealTag, CellOwner, b, top + 1, int32_t(last) + 1, p.Processor);
  ++OwnerWrites;
  p.Base = b;
  p.Top = int32_t(last) - EvaluationStackSize;
  p.Pc = e.Address;
  return true;
}

[[gnu::always_inline]] inline bool TMachine::QuickReturn(TProcess &p, Op op) {
  const int32_t b = p.Base;
  if (uint32_t(b) >= uint32_t(StoreSize - HeaderCallerTop)) return false;
  int32_t *const s = Store;
  const int32_t id = s[b + HeaderIdentifier];
  const int32_t callerTop = s[b + HeaderCallerTop];
  const int32_t caller = s[b + HeaderDynamicLink];
  const bool function = op == Op::ReturnFunction;
  // The restored Top may be one below a block (an empty stack), never outside the store.
  if (!Tables.IsIdentifier(id) || callerTop < -1 || callerTop >= StoreSize - 1 ||
      uint32_t(caller) >= uint32_t(StoreSize - HeaderBlockSize))
    return false;
  const int32_t newTop = function ? callerTop + 1 : callerTop;
  if (s[b + HeaderUseCount] == 1) {
    const int32_t n = s[b + HeaderBlockSize];
    if (!GiveBackAtFreeEnd(b, n)) ReleaseCells(b, n);
  } else {
    --s[b + HeaderUseCount];
  }
  const int level = Tables.Identifiers[size_t(id)].Level;
  if (level + 1 < DisplayCapacity) p.Display[size_t(level + 1)] = -1;
  if (function) CopyCell(newTop, b);
  if (op != Op::ReturnProcessProcedure) p.Pc = s[b + HeaderReturnAddress];
  p.Top = newTop;
  p.Base = caller;
  const int32_t low = function ? p.StackBase : p.StackBase - 1;
  if (p.Number != 0 && p.Top >= low && p.Top <= p.StackBase + BaseBlockSize - 1)
    p.StackLimit = p.StackBase + BaseBlockSize - 1;
  else
    p.StackLimit = std::clamp(caller + s[caller + HeaderBlockSize] - 1, 0, StoreSize - 1);
  return true;
}

void TMachine::WriteProgramText(std::string_view text) {
  if (ProgramTextCopy) ProgramTextCopy->append(text);
  Host.WriteOutput(text);
}

// The wall clock is read only every 256th switch: a switch comes every few instructions.
void TMachine::CheckLimits(uint64_t executed) {
  if (LimitReached != TRunLimit::None) return;
  if (Limits.MaxSteps != 0 && InstructionCount + executed >= Limits.MaxSteps) {
    LimitReached = TRunLimit::Steps;
  } else if (Limits.TimeoutSeconds > 0 && ++SwitchesSinceClockRead >= 256) {
    SwitchesSinceClockRead = 0;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - RunStart;
    if (elapsed.count() >= Limits.TimeoutSeconds) LimitReached = TRunLimit::Timeout;
  }
  if (LimitReached != TRunLimit::None) RequestStop();
}

// A console READ cut off by Ctrl+C (the console asked for the stop and reported no line): the
// READ is abandoned and the run stops before it, so CONT reads afresh. False for a real end of
// the input. The caller has saved the process record.
bool TMachine::AbandonRead(TProcess &p) {
  if (!StopRequested.exchange(false, std::memory_order_relaxed)) return false;
  Host.ProgramInput().Reset();
  MachineStatus = StatusStopped;
  --p.Pc;
  Charge(p, -1);
  WriteStopReport(p);
  return true;
}

// The loop starts on a cache line, so that its code lies the same way in every program that
// links it (the workbench and the benchmarks): where its jumps fall is otherwise left to the
// link order.
#if defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define CONCURRO_LOOP_ALIGNED __attribute__((aligned(64)))
#else
#define CONCURRO_LOOP_ALIGNED
#endif
CONCURRO_LOOP_ALIGNED void TMachine::Execute() {
  const TInstruction *const code = Tables.Code.data();
  const int32_t codeCount = std::clamp(Tables.CodeCount, 0, CodeCapacity);
  const bool multi = !IsShared();
  int32_t *const s = Store;
  double *const rs = RealStore;
  bool *const rt = RealTag;
  int32_t *const owner = CellOwner;

  uint64_t executed = 0;
  const TInterruptPoll poll = InterruptPoll();
  uint64_t nextPoll = PollInstructions; // the instruction count at the next poll
  TProcess *p = &Processes[size_t(CurrentProcess)];
  TProcessor *processor = &Processors[size_t(p->Processor)];
  // Waiting processes are parked only while nobody looks at the run between instructions;
  // every parked one is back, its clock caught up, when the run stops.
  Parking = ParkWaiters && !WatchFetches && !WatchAccesses;
  DispatchedProcessor = p->Processor;
  Moved = false;
  double factor = processor->TimeFactor;
  int32_t pc = p->Pc;
  int32_t top = p->Top;
  // Fetch units already added to the process's Time but not yet to its busy time, its
  // processor's busy times and SeqTime. With every processor at speed 1 the units are whole
  // numbers, so adding them later in one sum gives exactly the same totals; with VARIATION
  // every unit is added at once, as it is charged.
  double pending = 0;
  auto flush = [&]() CONCURRO_LOOP_HELPER {
    if (pending == 0) return;
    p->ProcessBusy += pending;
    processor->BusyTime += pending;
    processor->BusySinceBreak += pending;
    processor->ProfileBusy += pending;
    if (p->CountsSequential) SeqTime += pending;
    pending = 0;
  };
  // Before anyone else looks at the process, its record is brought up to date...
  auto save = [&]() CONCURRO_LOOP_HELPER {
    flush();
    p->Pc = pc;
    p->Top = top;
  };
  // ...and afterwards the locals are taken from it again.
  auto load = [&]() CONCURRO_LOOP_HELPER {
    pc = p->Pc;
    top = p->Top;
    processor = &Processors[size_t(p->Processor)];
    factor = processor->TimeFactor;
  };
  auto trace = [&](int32_t a) CONCURRO_LOOP_HELPER {
    if (WatchAccesses) {
      save();
      Host.TraceAccess(*this, a);
    }
  };
  const TCells cells{s, rs, rt};
  auto display = [&](int x) { return p->Display[size_t(x) & (DisplayCapacity - 1)]; };
  auto illegal = [&] { MachineStatus = StatusIllegalReference; };
  auto input = [&]() -> TProgramInput & { return Host.ProgramInput(); };
  // The cell a load, a receive or a channel test works on: the address a, or for the indirect
  // forms the address held in cell a; checked, local-checked and traced. -1 (ILLEGAL
  // REFERENCE) when an address lies outside the store.
  auto operandCell = [&](int32_t a, bool indirect) CONCURRO_LOOP_HELPER -> int32_t {
    if (indirect) {
      if (!InStore(a)) return illegal(), -1;
      a = s[a];
    }
    if (!InStore(a)) return illegal(), -1;
    if (multi) CheckLocal(*p, a);
    trace(a);
    return a;
  };

  // The fast path. While no stop rule watches the run and every processor runs at speed 1, an
  // instruction of ChainOps goes on to the next one of them without the cycle around it, as
  // long as the process could not have been switched: until its time reaches the clock, or
  // without limit while NoSwitch is set or it is the only process (which then moves the clock
  // on itself, as the scheduler would have done). The chained instructions are charged by
  // count when the chain ends; times, counters and the clock come out as in the plain cycle.
  const bool chains = UniformSpeed && !WatchFetches && !WatchAccesses;
  const std::array<bool, 256> &chainOp =
      multi && Options.CongestionOn ? ChainOpsWithoutStores : ChainOpsWithStores;
#if CONCURRO_CHAIN_LOOP
  // The chain loop, not where every store into another processor's memory ends a chain
  // (CONGESTION on a multicomputer): the chains are too short there to pay for its call.
  const bool chainLoop = !(multi && Options.CongestionOn);
#endif
  // The batch limits are looked at when a process comes to a switch and when a chain ends.
  const bool limited = Limits.MaxSteps != 0 || Limits.TimeoutSeconds > 0;
  const int64_t chainLimit = limited ? 64 : ChainLimit; // so a limit is not passed by much
  int64_t chainRoom = 0;                                // instructions the chain may still add
  int64_t chained = 0;                                  // instructions chained and not yet charged
  double lastCost = 1; // the units of the chain's last instruction, all charged

  Op op;
  int32_t x, y;

  // The end of a chainable instruction: on to the next one while the chain may go on. Where the
  // compiler takes label addresses, the next instruction's case is jumped to directly (each case
  // then has a jump of its own for the processor to predict); elsewhere through the switch.
  // Superinstructions on a shared-memory machine only, where no reference needs the check for
  // being local.
  BuildChainCode(ChainCode, Tables, code, codeCount, chainOp, chains && !multi);
  const TChainInstruction *const chain = ChainCode.data();

  // Run-ahead windows (RunWindow), on a shared-memory machine while the chains run.
  const bool windows = chains && !multi && RunAhead;
  int64_t windowRounds = FirstWindowRounds;
  int64_t windowWait = 0; // rounds before the next window is tried
  int64_t windowBackoff = 1;
#if CONCURRO_THREADED_DISPATCH
#define CONCURRO_CHAIN_CASE(name)                                                                  \
  case Op::name: Case##name
  std::array<void *, 256> chainTarget;
  chainTarget.fill(nullptr);
#define CONCURRO_TARGET(name)                                                                      \
  chainTarget[size_t(Op::name)] = chainOp[size_t(Op::name)] ? &&Case##name : nullptr;
  CONCURRO_CHAIN_OPS(CONCURRO_TARGET)
#undef CONCURRO_TARGET
  // Which stores a chain runs is told by each instruction's entry in ChainCode.
  chainTarget[size_t(Op::Store)] = &&CaseStore;
  chainTarget[size_t(Op::StoreFloat)] = &&CaseStoreFloat;
  chainTarget[SuperLoadBinary] = &&SuperLoadBinaryCase;
  chainTarget[SuperLoadBinaryJump] = &&SuperLoadBinaryCase;
  chainTarget[SuperElementAddress] = &&SuperElementAddressCase;
  chainTarget[SuperStoreConstant] = &&SuperStoreConstantCase;
#define CONCURRO_NEXT_FROM(pcInCode, onward)                                                       \
  if (chainRoom > 0 && (pcInCode)) {                                                               \
    const TChainInstruction &next = chain[pc];                                                     \
    void *const target = chainTarget[next.Chain];                                                  \
    if (target) {                                                                                  \
      onward;                                                                                      \
      --chainRoom;                                                                                 \
      ++chained;                                                                                   \
      ++pc;                                                                                        \
      op = Op(next.Op);                                                                            \
      x = next.X;                                                                                  \
      y = next.Y;                                                                                  \
      goto *target;                                                                                \
    }                                                                                              \
  }                                                                                                \
  break
// A superinstruction that cannot finish runs its first instruction alone.
#define CONCURRO_FIRST_ALONE(name) goto *chainTarget[size_t(Op::name)]
#else
#define CONCURRO_CHAIN_CASE(name) case Op::name
#define CONCURRO_NEXT_FROM(pcInCode, onward)                                                       \
  if (chainRoom > 0 && (pcInCode) && chain[pc].Chain != NotChained) {                              \
    onward;                                                                                        \
    CONCURRO_RUN_CHAIN();                                                                          \
    --chainRoom;                                                                                   \
    ++chained;                                                                                     \
    ins = &code[pc++];                                                                             \
    op = Op(ins->Op);                                                                              \
    x = ins->X;                                                                                    \
    y = ins->Y;                                                                                    \
    if (chain[pc - 1].Chain >= SuperLoadBinary) goto superinstruction;                             \
    goto dispatch;                                                                                 \
  }                                                                                                \
  break
#define CONCURRO_FIRST_ALONE(name) goto dispatch
#endif

// An instruction that goes on to the one after it (or a few after it, in a superinstruction)
// leaves pc at most at codeCount, where the chain's view of the code has an entry that ends
// every chain; one that sets pc to an address taken from the code or the store has it checked.
#define CONCURRO_NEXT() CONCURRO_NEXT_FROM(true, (void)0)
#define CONCURRO_NEXT_THEN(onward) CONCURRO_NEXT_FROM(uint32_t(pc) < uint32_t(codeCount), onward)
#define CONCURRO_NEXT_JUMP() CONCURRO_NEXT_THEN((void)0)
// The end of an instruction that may have ended the run without leaving its case (a nonlocal
// reference, a refused call or return): the chain goes on only while the machine runs.
#define CONCURRO_NEXT_IF_RUNNING()                                                                 \
  if (MachineStatus != StatusRunning) break;                                                       \
  CONCURRO_NEXT_JUMP()
// The same after a reference that is checked for being local on a multicomputer.
#define CONCURRO_NEXT_IF_LOCAL()                                                                   \
  if (multi && MachineStatus != StatusRunning) break;                                              \
  CONCURRO_NEXT()

// The plain instructions that follow run in the chain loop; the chain then goes on here with the
// instruction it left, if that one may follow.
#if CONCURRO_CHAIN_LOOP
#define CONCURRO_RUN_CHAIN()                                                                       \
  if (chainLoop && chainRoom >= ChainLoopRoom) {                                                   \
    const TChainState c =                                                                          \
        RunChain(*this, *p, code, codeCount, chainOp, multi, {pc, top, chainRoom, chained});       \
    pc = c.Pc;                                                                                     \
    top = c.Top;                                                                                   \
    chainRoom = c.Room;                                                                            \
    chained = c.Chained;                                                                           \
    if (chainRoom <= 0 || uint32_t(pc) >= uint32_t(codeCount) || !chainOp[code[pc].Op]) break;     \
  }
#else
#define CONCURRO_RUN_CHAIN() (void)0
#endif

// Pushing beyond the evaluation stack's limit ends the run; the value is not stored.
#define CONCURRO_PUSH()                                                                            \
  if (top >= p->StackLimit) {                                                                      \
    MachineStatus = StatusStackOverflow;                                                           \
    break;                                                                                         \
  }                                                                                                \
  ++top
// An address taken from the store must lie in it.
#define CONCURRO_CHECK_ADDRESS(a)                                                                  \
  if (!InStore(a)) {                                                                               \
    illegal();                                                                                     \
    break;                                                                                         \
  }

  while (MachineStatus == StatusRunning) {
    if (p->Status != ProcessRunning || (!NoSwitch && p->Time >= Clock)) {
      save();
      // A process that stops running takes its NoSwitch with it, or the clock would stop.
      if (p->Status != ProcessRunning) {
        NoSwitch = false;
        // A receiver waiting for a message still in transit counts as blocked, like any other.
        if (Recorder)
          RecordState(*p, int32_t(processor - Processors.data()),
                      p->Status == ProcessDelayed && p->ReceiveState != 0 ? uint8_t(ProcessBlocked)
                                                                          : p->Status);
      }
      if (limited) [[unlikely]]
        CheckLimits(executed);
      // The tail's turn ends a round: the rounds that follow may run as a window.
      if (windows && CurrentProcess == ProcessListTail && --windowWait < 0 &&
          p->Status == ProcessRunning) [[unlikely]] {
        // A step limit is reached at a switch, as without the window.
        const uint64_t used = InstructionCount + executed;
        const uint64_t room = Limits.MaxSteps == 0     ? UINT64_MAX
                              : Limits.MaxSteps > used ? Limits.MaxSteps - used
                                                       : 0;
        uint64_t instructions = 0;
        const TWindowResult result = RunWindow(windowRounds, room, instructions);
        if (result == TWindowResult::Kept) {
          executed += instructions;
          windowRounds = std::min(windowRounds * 2, MostWindowRounds);
          windowBackoff = 1;
          p = &Processes[size_t(CurrentProcess)];
          load();
          if (limited) CheckLimits(executed);
          // Windows may follow one another for the rest of the run: the host is polled here
          // too, or a Stop of the browser's page would never come.
          if (poll && executed >= nextPoll) [[unlikely]] {
            nextPoll = executed + PollInstructions;
            poll();
          }
          continue; // at the end of a round again: the next window may follow at once
        }
        if (result == TWindowResult::Undone)
          windowRounds = std::max(windowRounds / 2, FirstWindowRounds);
        windowWait = windowBackoff;
        windowBackoff = std::min(windowBackoff * 2, MostWindowWait);
      }
      SelectNextProcess();
      if (MachineStatus == StatusDeadlock) {
        UnparkAll();
        Parking = false;
        InstructionCount += executed;
        if (Recorder) RecordStop();
        return;
      }
      p = &Processes[size_t(CurrentProcess)];
      load();
      if (p->Status != ProcessRunning) [[unlikely]] {
        // The scheduler gave way to a stop request before any process could run.
        StopRequested.store(false, std::memory_order_relaxed);
        MachineStatus = StatusStopped;
        WriteStopReport(*p);
        break;
      }
    }

    if (uint32_t(pc) >= uint32_t(codeCount)) {
      illegal();
      break;
    }
    // The fields are read one by one: a copy of the packed 5-byte instruction costs a stall.
    const TInstruction *ins = &code[pc++];
    p->Time += factor;
    pending += factor;
    if (!UniformSpeed) flush();

    if (poll && executed >= nextPoll) [[unlikely]] {
      nextPoll = executed + PollInstructions;
      poll();
    }
    if (WatchFetches || StopRequested.load(std::memory_order_relaxed)) [[unlikely]] {
      save();
      if (WatchFetches) Host.CheckFetch(*this, *p, pc - 1);
      // Read before it is cleared: an exchange is a locked write at every watched fetch.
      if (StopRequested.load(std::memory_order_relaxed) &&
          StopRequested.exchange(false, std::memory_order_relaxed))
        MachineStatus = StatusStopped;
      if (MachineStatus == StatusStopped) {
        // The fetched instruction is not executed: CONT or STEP fetches it again.
        p->Pc = --pc;
        Charge(*p, -1);
        WriteStopReport(*p);
        break;
      }
    }

    ++executed;
    if (chains) {
      // The instructions that may follow before the process's time reaches the clock.
      chainRoom = NoSwitch || ProcessListLength == 1 ? chainLimit
                  : p->Time < Clock ? std::min(int64_t(std::ceil(Clock - p->Time)), chainLimit)
                                    : 0;
    }
#if CONCURRO_CHAIN_LOOP
    // A chain long enough begins in the chain loop, with the instruction just fetched (charged
    // above, so not counted in the chain).
    if (chainLoop && chainRoom >= ChainLoopRoom) {
      const TChainState c =
          RunChain(*this, *p, code, codeCount, chainOp, multi, {pc - 1, top, chainRoom + 1, -1});
      if (c.Chained >= 0) { // it ran that one
        pc = c.Pc;
        top = c.Top;
        chainRoom = c.Room;
        chained = c.Chained;
        if (chainRoom <= 0 || uint32_t(pc) >= uint32_t(codeCount) || !chainOp[code[pc].Op])
          goto chainEnd;
        --chainRoom;
        ++chained;
        ins = &code[pc++];
      }
    }
#endif
    op = Op(ins->Op);
    x = ins->X;
    y = ins->Y;
#if !CONCURRO_THREADED_DISPATCH
  dispatch:
#endif
    switch (op) {
      CONCURRO_CHAIN_CASE(LoadAddress) : {
        const int32_t a = display(x) + y;
        CONCURRO_PUSH();
        cells.SetInteger(top, a);
        CONCURRO_NEXT();
      }
      CONCURRO_CHAIN_CASE(LoadValue) : CONCURRO_CHAIN_CASE(LoadIndirect) : {
        const int32_t a = operandCell(display(x) + y, op == Op::LoadIndirect);
        if (a < 0) break;
        CONCURRO_PUSH();
        cells.Copy(top, a);
        CONCURRO_NEXT_IF_LOCAL();
      }
      CONCURRO_CHAIN_CASE(UpdateDisplay) : {
        int32_t h = p->Base;
        const int high = std::min<int>(y, DisplayCapacity - 1);
        p->DisplayInUse = std::max(p->DisplayInUse, high);
        for (int l = high; l > x && l >= 1; --l) {
          p->Display[size_t(l)] = h;
          if (!InStore(int64_t(h) + 2)) break;
          h = s[h + 2];
        }
        CONCURRO_NEXT();
      }
      CONCURRO_CHAIN_CASE(LineMark) : CONCURRO_NEXT();
    case Op::ForallInit:
      flush();
      p->ForallChildren = 0;
      p->ForallEndTime = p->Time;
      p->CountsSequential = false;
      break;
    case Op::ForallJoin:
      save();
      ForallJoin(*p);
      break;
    case Op::ForkSkip:
      flush();
      pc = y;
      p->CountsSequential = true;
      break;
    case Op::StandardFunction:
      save();
      StandardFunction(*p, y);
      load();
      break;
      CONCURRO_CHAIN_CASE(Jump) : pc = y;
      CONCURRO_NEXT_JUMP();
      CONCURRO_CHAIN_CASE(JumpIfFalse) : if (s[top] == 0) pc = y;
      --top;
      CONCURRO_NEXT_JUMP();
      CONCURRO_CHAIN_CASE(CaseSwitch) : {
        const int32_t v = s[top--];
        int32_t k = y;
        bool found = false;
        while (k + 1 < codeCount && Op(code[k].Op) == Op::CaseLabel) {
          if (code[k].Y == v) {
            pc = code[k + 1].Y;
            found = true;
            break;
          }
          k += 2;
        }
        if (!found) {
          MachineStatus = StatusUndefinedCase;
          break;
        }
        CONCURRO_NEXT_JUMP();
      }
      CONCURRO_CHAIN_CASE(ForUpBegin) : CONCURRO_CHAIN_CASE(ForDownBegin) : {
        const int32_t a = s[top - 2];
        const bool enter = op == Op::ForUpBegin ? s[top - 1] <= s[top] : s[top - 1] >= s[top];
        if (!enter) {
          top -= 3;
          pc = y;
          break;
        }
        CONCURRO_CHECK_ADDRESS(a);
        if (multi) CheckLocal(*p, a);
        cells.Copy(a, top - 1);
        trace(a);
        CONCURRO_NEXT_IF_LOCAL();
      }
      CONCURRO_CHAIN_CASE(ForUpStep) : CONCURRO_CHAIN_CASE(ForDownStep) : {
        const int32_t a = s[top - 2];
        CONCURRO_CHECK_ADDRESS(a);
        const bool up = op == Op::ForUpStep;
        const int32_t v = Wrap(int64_t(s[a]) + (up ? 1 : -1));
        if (up ? v <= s[top] : v >= s[top]) {
          s[a] = v;
          trace(a);
          pc = y;
        } else {
          top -= 3;
        }
        CONCURRO_NEXT_JUMP();
      }
      // MarkStack, Call and the returns work on the record's Pc, Top, Base and display alone:
      // the pending units stay pending and the processor stays the same. With the chains on,
      // their usual case takes the short way (QuickCall...).
      CONCURRO_CHAIN_CASE(MarkStack) : p->Top = top;
      if (!chains || !QuickMarkStack(*p, y, chain[pc - 1].BlockSize)) MarkStack(*p, y);
      top = p->Top;
      CONCURRO_NEXT_IF_RUNNING();
      CONCURRO_CHAIN_CASE(Call) : p->Pc = pc;
      p->Top = top;
      if (!chains || !QuickCall(*p, y)) Call(*p, y);
      pc = p->Pc;
      top = p->Top;
      if (MachineStatus == StatusRunning) { // a refused call costs its fetch alone
        const double units = CallCost * factor;
        p->Time += units;
        pending += units;
        if (!UniformSpeed) flush();
      }
      // The call's own units leave that much less room, and count for the clock of a lone
      // process when the chain ends with it.
      chainRoom -= CallCost;
      if (chained > 0) lastCost = 1 + CallCost;
      if (MachineStatus != StatusRunning) break;
      CONCURRO_NEXT_THEN(lastCost = 1);
      CONCURRO_CHAIN_CASE(Index) : {
        if (y < 1 || y > Tables.ArrayCount) {
          illegal();
          break;
        }
        const TArrayEntry &e = Tables.Arrays[size_t(y)];
        const int32_t i = s[top];
        if (i < e.Low || i > e.High) {
          MachineStatus = StatusInvalidIndex;
          break;
        }
        --top;
        s[top] = ElementAddress(s[top], i, e);
        CONCURRO_NEXT();
      }
    case Op::LoadBlock: {
      const int32_t a = s[top--];
      if (int64_t(top) + y > p->StackLimit) {
        MachineStatus = StatusStackOverflow;
        break;
      }
      if (y > 0 && (!InStore(a) || !InStore(int64_t(a) + y - 1))) {
        illegal();
        break;
      }
      if (multi && y > 0) CheckLocal(*p, a);
      for (int32_t i = 0; i < y; ++i) {
        trace(a + i);
        ++top;
        cells.Copy(top, a + i);
      }
      break;
    }
    case Op::CopyBlock:
      save();
      CopyBlock(*p, x, y);
      load();
      break;
      CONCURRO_CHAIN_CASE(LoadConstant) : CONCURRO_PUSH();
      cells.SetInteger(top, y);
      CONCURRO_NEXT();
      CONCURRO_CHAIN_CASE(FloatTop) : cells.SetReal(top, s[top]);
      CONCURRO_NEXT();
    case Op::Read:
      save();
      Read(*p, y);
      load();
      break;
    case Op::WriteString: {
      const int32_t n = std::max(s[top--], 0);
      OutputColumn += n;
      if (OutputColumn > MaxOutputColumn) MachineStatus = StatusLineTooLong;
      const int32_t from = std::clamp<int32_t>(y, 0, StringCapacity);
      const int32_t count = std::min(n, StringCapacity - from);
      WriteProgramText(std::string_view(Tables.Strings.data() + from, size_t(count)));
      break;
    }
    case Op::WriteValue:
    case Op::WriteValueWidth:
      save();
      WriteValue(*p, op == Op::WriteValueWidth, y);
      load();
      break;
    case Op::WriteRealFixed: {
      const double v = cells.Real(top - 2);
      const int64_t width = s[top - 1], decimals = s[top];
      top -= 3;
      OutputColumn += std::max<int64_t>(width, 0);
      if (OutputColumn > MaxOutputColumn) {
        MachineStatus = StatusLineTooLong;
        break;
      }
      WriteProgramText(FormatFixed(v, width, decimals));
      break;
    }
    case Op::Halt:
      save();
      Halt(*p);
      load();
      break;
      CONCURRO_CHAIN_CASE(ReturnProcedure)
          : CONCURRO_CHAIN_CASE(ReturnFunction)
          : CONCURRO_CHAIN_CASE(ReturnProcessProcedure) : p->Pc = pc;
      p->Top = top;
      if (!chains || !QuickReturn(*p, op)) Return(*p, op);
      pc = p->Pc;
      top = p->Top;
      CONCURRO_NEXT_IF_RUNNING();
      CONCURRO_CHAIN_CASE(LoadIndirectTop) : {
        const int32_t a = s[top];
        if (a == 0) {
          illegal();
          break;
        }
        CONCURRO_CHECK_ADDRESS(a);
        if (multi) CheckLocal(*p, a);
        trace(a);
        cells.Copy(top, a);
        CONCURRO_NEXT_IF_LOCAL();
      }
      CONCURRO_CHAIN_CASE(Not) : s[top] = s[top] == 1 ? 0 : 1;
      CONCURRO_NEXT();
      CONCURRO_CHAIN_CASE(Negate) : if (rt[top]) rs[top] = -rs[top];
      else s[top] = Wrap(-int64_t(s[top]));
      CONCURRO_NEXT();
      CONCURRO_CHAIN_CASE(Store) : CONCURRO_CHAIN_CASE(StoreFloat) : {
        const int32_t d = s[top - 1];
        CONCURRO_CHECK_ADDRESS(d);
        if (op == Op::Store) {
          cells.Copy(d, top);
        } else {
          cells.SetReal(d, s[top]);
        }
        if (multi) {
          if (y == 0) {
            CheckLocal(*p, d);
          } else if (Options.CongestionOn) {
            save();
            CommunicationDelay(p->Processor, owner[d] < 0 ? p->Processor : owner[d], 1);
          }
        }
        trace(d);
        top -= 2;
        CONCURRO_NEXT_IF_LOCAL();
      }
      CONCURRO_CHAIN_CASE(Equal)
          : CONCURRO_CHAIN_CASE(NotEqual)
          : CONCURRO_CHAIN_CASE(Less)
          : CONCURRO_CHAIN_CASE(LessEqual)
          : CONCURRO_CHAIN_CASE(Greater)
          : CONCURRO_CHAIN_CASE(GreaterEqual)
          : CONCURRO_CHAIN_CASE(Add)
          : CONCURRO_CHAIN_CASE(Subtract) : CONCURRO_CHAIN_CASE(Multiply) : {
        --top;
        const int32_t a = top, b = top + 1;
        if (cells.IsInteger(a) && cells.IsInteger(b)) [[likely]] {
          const int32_t u = s[a], v = s[b];
          s[a] = IntegerBinary(op, u, v);
          CONCURRO_NEXT();
        }
        cells.PromotedBinary(op, a, cells.Real(a), cells.Real(b));
        CONCURRO_NEXT();
      }
      CONCURRO_CHAIN_CASE(Or) : --top;
      s[top] = s[top] == 1 || s[top + 1] == 1;
      CONCURRO_NEXT();
      CONCURRO_CHAIN_CASE(And) : --top;
      s[top] = s[top] == 1 && s[top + 1] == 1;
      CONCURRO_NEXT();
      CONCURRO_CHAIN_CASE(IntegerDivide) : CONCURRO_CHAIN_CASE(Modulo) : {
        --top;
        const int32_t u = s[top], v = s[top + 1];
        if (v == 0) {
          MachineStatus = StatusDivisionByZero;
          break;
        }
        // The most negative integer divided by -1 wraps to itself; its remainder is 0.
        if (op == Op::IntegerDivide)
          s[top] = Wrap(int64_t(u) / v);
        else
          s[top] = int32_t(int64_t(u) % v);
        CONCURRO_NEXT();
      }
      CONCURRO_CHAIN_CASE(RealDivide) : {
        --top;
        const double u = cells.Real(top), v = cells.Real(top + 1);
        if (v == 0.0) {
          MachineStatus = StatusDivisionByZero;
          break;
        }
        cells.SetReal(top, u / v);
        CONCURRO_NEXT();
      }
    case Op::ReadLn:
      save();
      if (input().SkipLine()) break;
      if (AbandonRead(*p))
        pc = p->Pc;
      else
        MachineStatus = StatusReadPastEnd;
      break;
    case Op::WriteLn:
      WriteProgramText("\n");
      ++OutputLineCount;
      OutputColumn = 0;
      if (OutputLineCount > MaxOutputLines) MachineStatus = StatusTooMuchOutput;
      break;
    case Op::Receive:
    case Op::ReceiveIndirect:
    case Op::ReceiveTop: {
      const int32_t a = op == Op::ReceiveTop
                            ? operandCell(s[top], false)
                            : operandCell(display(x) + y, op == Op::ReceiveIndirect);
      if (a < 0) break;
      save();
      Receive(*p, a, op == Op::ReceiveTop);
      load();
      break;
    }
    case Op::Send:
    case Op::SendFloat:
      save();
      Send(*p, y, op == Op::SendFloat);
      load();
      break;
    case Op::Fork:
    case Op::ForallFork:
      save();
      CreateProcess(*p, op == Op::ForallFork, y);
      load();
      break;
    case Op::ForkChildEnd:
    case Op::ForallChildEnd:
      save();
      EndChild(*p, op == Op::ForallChildEnd);
      load();
      break;
      CONCURRO_CHAIN_CASE(LoadForallIndex) : {
        const int32_t a = display(x) + y;
        int32_t found;
        // (Not in the plain cycle, which the fast paths are checked against.)
        if (chains && p->IndexOwnerWrites == OwnerWrites && p->IndexAddress == a) {
          found = p->IndexCell; // the owner tags are as they were when it was found
        } else {
          found = ForallIndexCopy(owner, p->StackBase, p->ParamCount, a);
          if (found < 0) { // not inside a FORALL body: the variable itself
            CONCURRO_CHECK_ADDRESS(a);
            found = a;
          }
          p->IndexOwnerWrites = OwnerWrites;
          p->IndexAddress = a;
          p->IndexCell = found;
        }
        CONCURRO_PUSH();
        cells.Copy(top, found);
        CONCURRO_NEXT();
      }
    case Op::ForallBegin:
      p->ForallPosition = top - 2;
      if (s[top] <= 0) {
        MachineStatus = StatusIllegalGroupSize;
      } else if (s[top - 2] > s[top - 1]) {
        top -= 4;
        pc = y;
      } else {
        p->InForall = true;
      }
      break;
    case Op::ForallNext: {
      const int64_t next = int64_t(s[top - 2]) + s[top];
      s[top - 2] = Wrap(next);
      if (next <= s[top - 1]) {
        pc = y;
      } else {
        top -= 4;
        p->InForall = false;
      }
      break;
    }
    case Op::ForkMigrate:
      save();
      ForkMigrate(*p, y);
      load();
      break;
    case Op::ChooseProcessor:
      save();
      ChooseProcessor(*p);
      load();
      break;
      CONCURRO_CHAIN_CASE(SetOwner) : {
        const int32_t a = s[top];
        CONCURRO_CHECK_ADDRESS(a);
        owner[a] = s[top - 1];
        ++OwnerWrites;
        --top;
        CONCURRO_NEXT();
      }
    case Op::LoadForallPosition: {
      Charge(*p, -1);
      const int32_t a = p->ForallPosition;
      CONCURRO_CHECK_ADDRESS(a);
      CONCURRO_PUSH();
      cells.Copy(top, a);
      break;
    }
    case Op::GroupLoopBegin:
      Charge(*p, -1);
      if (s[top - 1] > s[top]) {
        top -= 3;
        pc = y;
        break;
      }
      if (top + 3 > p->StackLimit) {
        MachineStatus = StatusStackOverflow;
        break;
      }
      for (int k = 0; k < 3; ++k) {
        ++top;
        cells.Copy(top, top - 4);
      }
      break;
    case Op::GroupLoopStep:
      Charge(*p, -1);
      --top;
      s[top - 1] = Wrap(int64_t(s[top - 1]) + 1);
      pc = y;
      break;
    case Op::Duplicate:
      Charge(*p, -1);
      CONCURRO_PUSH();
      cells.Copy(top, top - 1);
      break;
    case Op::Join:
      save();
      Join(*p);
      break;
      CONCURRO_CHAIN_CASE(CheckLocalTop) : if (multi) {
        const int32_t a = s[top];
        CONCURRO_CHECK_ADDRESS(a);
        CheckLocal(*p, a);
      }
      CONCURRO_NEXT_IF_LOCAL();
      CONCURRO_CHAIN_CASE(LoadReal) : CONCURRO_PUSH();
      cells.SetReal(top, y >= 1 && y <= RealCapacity ? Tables.Reals[size_t(y)] : 0.0);
      CONCURRO_NEXT();
    case Op::NoSwitchOn: NoSwitch = true; break;
    case Op::NoSwitchOff: NoSwitch = false; break;
    case Op::Delay: {
      const int32_t d = s[top--];
      save();
      Delay(*p, d);
      break;
    }
    case Op::ChannelReadyTop:
    case Op::ChannelReady:
    case Op::ChannelReadyIndirect: {
      const int32_t a = op == Op::ChannelReadyTop
                            ? operandCell(s[top--], false)
                            : operandCell(display(x) + y, op == Op::ChannelReadyIndirect);
      if (a < 0) break;
      const bool ready = ChannelReady(*p, a);
      CONCURRO_PUSH();
      cells.SetInteger(top, ready ? 1 : 0);
      break;
    }
    case Op::SetOwnerBlock: {
      const int32_t a = s[top];
      if (y > 0 && (!InStore(a) || !InStore(int64_t(a) + y - 1))) {
        illegal();
        break;
      }
      for (int32_t i = 0; i < y; ++i)
        owner[a + i] = s[top - 1];
      ++OwnerWrites;
      --top;
      break;
    }
    case Op::CopyToTemporary: {
      const int32_t src = s[top];
      if (y > 0 && (!InStore(src) || !InStore(int64_t(src) + y - 1))) {
        illegal();
        break;
      }
      const int32_t b = AllocateCells(y);
      if (b < 0) break;
      if (multi && y > 0) CheckLocal(*p, src);
      const bool sourceIsTemporary = y > 0 && owner[src] == -1;
      for (int32_t i = 0; i < y; ++i) {
        trace(src + i);
        cells.Copy(b + i, src + i);
        owner[b + i] = -1;
      }
      ++OwnerWrites;
      cells.SetInteger(top, b);
      if (sourceIsTemporary) ReleaseCells(src, y);
      Charge(*p, y / 5);
      break;
    }
    case Op::New: {
      const int32_t a = s[top];
      CONCURRO_CHECK_ADDRESS(a);
      const int32_t size = std::max(y, 1);
      const int32_t b = AllocateCells(size);
      --top;
      if (b < 0) break;
      for (int32_t i = b; i < b + size; ++i) {
        cells.SetInteger(i, 0);
        owner[i] = p->Processor;
      }
      ++OwnerWrites;
      cells.SetInteger(a, b);
      break;
    }
    case Op::Dispose: {
      const int32_t a = s[top];
      CONCURRO_CHECK_ADDRESS(a);
      // Disposing NIL, or a block already released, leaves the heap as it is.
      if (s[a] != 0) ReleaseCells(s[a], std::max(y, 1));
      cells.SetInteger(a, 0);
      --top;
      break;
    }
    case Op::Lock:
      if (multi) {
        MachineStatus = StatusSpinlockInMulticomputer;
        break;
      }
      save();
      Lock(*p);
      load();
      break;
    case Op::Unlock: {
      if (multi) {
        MachineStatus = StatusSpinlockInMulticomputer;
        break;
      }
      const int32_t a = s[top];
      CONCURRO_CHECK_ADDRESS(a);
      cells.SetInteger(a, 0);
      --top;
      break;
    }
    case Op::GroupNext:
      if (s[top - 1] < s[top]) {
        ++s[top - 1];
        pc = x;
        if (y == 1) {
          p->HomeProcessor = p->Parent >= 0 ? Processes[size_t(p->Parent)].Processor : -1;
          p->GroupChild = true;
        }
      }
      break;
    case Op::SeqOff:
      // Costs nothing at all: the fetch unit goes back to every counter it was charged to.
      flush();
      Charge(*p, -1);
      p->CountsSequential = false;
      break;
    case Op::SeqOn:
      flush();
      Charge(*p, -1);
      p->CountsSequential = true;
      break;
    default: break; // the opcodes that are not generated cost the fetch unit only
#if !CONCURRO_THREADED_DISPATCH
    superinstruction:
      switch (chain[pc - 1].Chain) {
      case SuperElementAddress: goto SuperElementAddressCase;
      case SuperStoreConstant: goto SuperStoreConstantCase;
      default: goto SuperLoadBinaryCase;
      }
#endif
      // The superinstructions, entered from a chain with their first instruction fetched and
      // counted; the others are counted here.
    SuperLoadBinaryCase : {
      const bool thenJump = chain[pc - 1].Chain == SuperLoadBinaryJump;
      const int64_t more = thenJump ? 3 : 2;
      const int32_t a = display(x) + y;
      const TChainInstruction &second = chain[pc];
      // The operands are read before anything is pushed: they lie at or below the top.
      if (chainRoom < more || top + 2 > p->StackLimit || !InStore(a) || a > top || rt[a])
        CONCURRO_FIRST_ALONE(LoadValue);
      const int32_t u = s[a];
      int32_t v = second.Y;
      if (Op(second.Op) == Op::LoadValue) {
        const int32_t b = display(second.X) + second.Y;
        if (!InStore(b) || b > top || rt[b]) CONCURRO_FIRST_ALONE(LoadValue);
        v = s[b];
      }
      const int32_t r = IntegerBinary(Op(chain[pc + 1].Op), u, v);
      s[top + 1] = r;
      rt[top + 1] = false;
      s[top + 2] = v;
      rt[top + 2] = false;
      pc += 2;
      chainRoom -= more;
      chained += more;
      if (!thenJump) {
        ++top;
        CONCURRO_NEXT();
      }
      // JumpIfFalse takes the result off again.
      pc = r == 0 ? chain[pc].Y : pc + 1;
      CONCURRO_NEXT_JUMP();
    }
    SuperElementAddressCase : {
      const TChainInstruction &load = chain[pc];
      const int32_t b = display(load.X) + load.Y;
      const int32_t k = chain[pc + 1].Y;
      if (chainRoom < 2 || top + 2 > p->StackLimit || !InStore(b) || b > top || rt[b] || k < 1 ||
          k > Tables.ArrayCount)
        CONCURRO_FIRST_ALONE(LoadAddress);
      const TArrayEntry &e = Tables.Arrays[size_t(k)];
      const int32_t i = s[b];
      if (i < e.Low || i > e.High) CONCURRO_FIRST_ALONE(LoadAddress);
      const int32_t base = display(x) + y;
      s[top + 1] = ElementAddress(base, i, e);
      rt[top + 1] = false;
      s[top + 2] = i;
      rt[top + 2] = false;
      ++top;
      pc += 2;
      chainRoom -= 2;
      chained += 2;
      CONCURRO_NEXT();
    }
    SuperStoreConstantCase : {
      const int32_t d = s[top];
      if (chainRoom < 1 || top + 1 > p->StackLimit || !InStore(d))
        CONCURRO_FIRST_ALONE(LoadConstant);
      s[top + 1] = y;
      rt[top + 1] = false;
      s[d] = y;
      rt[d] = false;
      --top;
      pc += 1;
      chainRoom -= 1;
      chained += 1;
      CONCURRO_NEXT();
    }
    }
#if CONCURRO_CHAIN_LOOP
  chainEnd:
#endif
    if (chained > 0) {
      const double units = double(chained);
      p->Time += units;
      pending += units;
      executed += uint64_t(chained);
      chained = 0;
      chainRoom = 0;
      // Alone on the machine, the process has run past clock steps the scheduler would have
      // taken at each instruction that began at or after the clock.
      const double lastStart = p->Time - lastCost;
      lastCost = 1;
      if (!NoSwitch && ProcessListLength == 1 && lastStart >= Clock)
        Clock += ClockStep * (std::floor((lastStart - Clock) / ClockStep) + 1);
      // A lone process may not come to a switch for a long time.
      if (limited) [[unlikely]]
        CheckLimits(executed);
    }
  }
#undef CONCURRO_NEXT
#undef CONCURRO_NEXT_FROM
#undef CONCURRO_NEXT_THEN
#undef CONCURRO_NEXT_JUMP
#undef CONCURRO_RUN_CHAIN
#undef CONCURRO_NEXT_IF_RUNNING
#undef CONCURRO_NEXT_IF_LOCAL
#undef CONCURRO_FIRST_ALONE
#undef CONCURRO_CHAIN_CASE
#undef CONCURRO_PUSH
#undef CONCURRO_CHECK_ADDRESS
  save();
  UnparkAll();
  Parking = false;
  InstructionCount += executed;
  if (Recorder) RecordStop();
  Host.WriteConsole("\n");
}

void TMachine::WriteStopReport(TProcess &p) {
  UnparkAll(); // the debugger may look at every process
  const int32_t line = LineOfCode(p.Pc);
  Host.WriteConsole("\n");
  Host.WriteOutput("Break At " + std::to_string(line) + "  In Procedure " +
                   NameText(ProcedureName(p)) + "\n");
  Host.WriteOutput("Process Number  " + std::to_string(p.Number) + "\n");
  Host.OnStop(*this, p, line);
  Host.WriteOutput("\n");
}

// ---- instructions too long for a case of the loop ---------------------------------------------
// Each works on the process record, which the loop has brought up to date before the call and
// takes its locals from afterwards.

// StandardFunction Y: the standard function numbered Y on the top cell (or pushing its result).
void TMachine::StandardFunction(TProcess &p, int32_t function) {
  int32_t *const s = Store;
  double *const rs = RealStore;
  int32_t &top = p.Top;
  auto push = [&] {
    if (top >= p.StackLimit) {
      MachineStatus = StatusStackOverflow;
      return false;
    }
    ++top;
    return true;
  };
  using SF = TStandardFunction;
  const SF f = SF(function);
  switch (f) {
  case SF::Abs: s[top] = s[top] < 0 ? Wrap(-int64_t(s[top])) : s[top]; break;
  case SF::AbsReal: rs[top] = std::fabs(rs[top]); break;
  case SF::Sqr: s[top] = Wrap(int64_t(s[top]) * s[top]); break;
  case SF::SqrReal: rs[top] = rs[top] * rs[top]; break;
  case SF::Odd: s[top] = s[top] & 1; break;
  case SF::Chr:
    if (s[top] < 0 || s[top] > 255) MachineStatus = StatusInvalidCharacter;
    break;
  case SF::Ord: break;
  case SF::Succ:
    s[top] = Wrap(int64_t(s[top]) + 1);
    if (s[top] > 255) MachineStatus = StatusInvalidCharacter;
    break;
  case SF::Pred:
    s[top] = Wrap(int64_t(s[top]) - 1);
    if (s[top] < 0) MachineStatus = StatusInvalidCharacter;
    break;
  case SF::Round:
  case SF::Trunc: {
    const double v = f == SF::Round ? std::nearbyint(rs[top]) : std::trunc(rs[top]);
    SetInteger(top, RealToInteger(v));
    break;
  }
  case SF::Sin:
  case SF::Cos:
  case SF::Exp:
  case SF::Ln:
  case SF::Sqrt:
  case SF::ArcTan: {
    const double v = rs[top];
    SetReal(top, f == SF::Sin    ? std::sin(v)
                 : f == SF::Cos  ? std::cos(v)
                 : f == SF::Exp  ? std::exp(v)
                 : f == SF::Ln   ? std::log(v)
                 : f == SF::Sqrt ? std::sqrt(v)
                                 : std::atan(v));
    break;
  }
  case SF::Eof:
  case SF::Eoln: {
    TProgramInput &in = Host.ProgramInput();
    const bool v = f == SF::Eof ? in.AtEnd() : in.AtLineEnd();
    if (push()) SetInteger(top, v ? 1 : 0);
    break;
  }
  case SF::Self:
    if (push()) SetInteger(top, p.Processor);
    break;
  case SF::Clock:
    if (push()) SetReal(top, p.Time);
    break;
  case SF::SeqTime:
    if (push()) SetReal(top, SeqTime);
    break;
  case SF::MyId:
    if (push()) SetInteger(top, p.Number);
    break;
  default: break;
  }
}

// Read Y: one value of type kind Y (real, integer or character) from the program's input into
// the cell whose address is on top; pops it.
void TMachine::Read(TProcess &p, int32_t y) {
  const TTypeKind kind = TTypeKind(y);
  const int32_t a = Store[p.Top];
  if (!InStore(a)) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  if (!IsShared()) CheckLocal(p, a);
  Trace(a);
  TProgramInput &in = Host.ProgramInput();
  if (in.AtEnd()) {
    if (!AbandonRead(p)) MachineStatus = StatusReadPastEnd;
    return;
  }
  using TResult = TProgramInput::TReadResult;
  TResult result;
  if (kind == TTypeKind::RealType) {
    double v = 0;
    result = in.ReadReal(v);
    if (result == TResult::Ok) SetReal(a, v);
  } else {
    int32_t v = 0;
    result = kind == TTypeKind::CharType ? in.ReadCharacter(v) : in.ReadInteger(v);
    if (result == TResult::Ok) SetInteger(a, v);
  }
  if (result == TResult::EndOfInput) {
    if (!AbandonRead(p)) MachineStatus = StatusReadPastEnd;
    return;
  }
  if (result == TResult::NotANumber) MachineStatus = StatusInvalidNumber;
  Host.ProgramInputRead();
  --p.Top;
}

// WriteValue Y (the type's default width) and WriteValueWidth Y (the width on top): the value
// below, of type kind Y (real, integer, boolean or character); pops both.
void TMachine::WriteValue(TProcess &p, bool withWidth, int32_t y) {
  const int32_t *const s = Store;
  int64_t width;
  int32_t a;
  const TTypeKind kind = y >= 1 && y <= 4 ? TTypeKind(y) : TTypeKind::IntegerType;
  if (!withWidth) {
    width = DefaultWidth[size_t(kind)];
    a = p.Top;
    p.Top -= 1;
  } else {
    width = s[p.Top];
    a = p.Top - 1;
    p.Top -= 2;
  }
  OutputColumn += std::max<int64_t>(width, 0);
  if (OutputColumn > MaxOutputColumn) {
    MachineStatus = StatusLineTooLong;
    return;
  }
  if (kind == TTypeKind::CharType && (s[a] < 0 || s[a] > 127)) {
    MachineStatus = StatusInvalidCharacter;
    return;
  }
  switch (kind) {
  case TTypeKind::RealType:
    WriteProgramText(FormatExponent(IsReal(a) ? RealStore[a] : double(s[a]), width));
    break;
  case TTypeKind::BooleanType:
    WriteProgramText(RightAligned(s[a] == 1 ? "TRUE" : "FALSE", width));
    break;
  case TTypeKind::CharType: {
    const char c = char(s[a]);
    WriteProgramText(RightAligned(std::string_view(&c, 1), width));
    break;
  }
  default: WriteProgramText(FormatInteger(s[a], width)); break;
  }
}

// CopyBlock X, Y: X cells from the address on top to the address below it (Y = 1: into another
// processor's memory); pops both. A temporary source is released.
void TMachine::CopyBlock(TProcess &p, int32_t cells, int32_t remote) {
  const int32_t d = Store[p.Top - 1], src = Store[p.Top], n = cells;
  if (n > 0 && (!InStore(d) || !InStore(int64_t(d) + n - 1) || !InStore(src) ||
                !InStore(int64_t(src) + n - 1))) {
    MachineStatus = StatusIllegalReference;
    return;
  }
  if (!IsShared() && n > 0) {
    CheckLocal(p, src);
    if (remote == 0) {
      CheckLocal(p, d);
    } else if (Options.CongestionOn) {
      CommunicationDelay(p.Processor, CellOwner[d] < 0 ? p.Processor : CellOwner[d], n);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    Trace(d + i);
    Trace(src + i);
    // The real part goes along only with a real, as everywhere in the loop.
    Store[d + i] = Store[src + i];
    RealTag[d + i] = RealTag[src + i];
    if (RealTag[d + i]) RealStore[d + i] = RealStore[src + i];
  }
  // A temporary copy made for a message has served its purpose.
  if (n > 0 && CellOwner[src] == -1) ReleaseCells(src, n);
  Charge(p, n / 5);
  p.Top -= 2;
}

} // namespace concurro
