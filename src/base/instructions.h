// The instruction set of the stack machine: the instruction format, every opcode's number and
// name, and the numbers of the standard functions and procedures. The compiler emits these, the
// machine executes them, CODE lists them.
#pragma once
#include <cstdint>

namespace concurro {

enum class Op : uint8_t {
  LoadAddress = 0,
  LoadValue = 1,
  LoadIndirect = 2,
  UpdateDisplay = 3,
  ForallInit = 4,
  ForallJoin = 5,
  LineMark = 6,
  ForkSkip = 7,
  StandardFunction = 8,
  Unused9 = 9,
  Jump = 10,
  JumpIfFalse = 11,
  CaseSwitch = 12,
  CaseLabel = 13,
  ForUpBegin = 14,
  ForUpStep = 15,
  ForDownBegin = 16,
  ForDownStep = 17,
  MarkStack = 18,
  Call = 19,
  Unused20 = 20,
  Index = 21,
  LoadBlock = 22,
  CopyBlock = 23,
  LoadConstant = 24,
  Unused25 = 25,
  FloatTop = 26,
  Read = 27,
  WriteString = 28,
  WriteValue = 29,
  WriteValueWidth = 30,
  Halt = 31,
  ReturnProcedure = 32,
  ReturnFunction = 33,
  LoadIndirectTop = 34,
  Not = 35,
  Negate = 36,
  WriteRealFixed = 37,
  Store = 38,
  Unused39 = 39,
  Unused40 = 40,
  Unused41 = 41,
  Unused42 = 42,
  Unused43 = 43,
  Unused44 = 44,
  Equal = 45,
  NotEqual = 46,
  Less = 47,
  LessEqual = 48,
  Greater = 49,
  GreaterEqual = 50,
  Or = 51,
  Add = 52,
  Subtract = 53,
  Unused54 = 54,
  Unused55 = 55,
  And = 56,
  Multiply = 57,
  IntegerDivide = 58,
  Modulo = 59,
  Unused60 = 60,
  Unused61 = 61,
  ReadLn = 62,
  WriteLn = 63,
  Receive = 64,
  ReceiveIndirect = 65,
  Send = 66,
  Fork = 67,
  Unused68 = 68,
  ForkChildEnd = 69,
  ForallChildEnd = 70,
  ReceiveTop = 71,
  Unused72 = 72,
  LoadForallIndex = 73,
  ForallFork = 74,
  ForallBegin = 75,
  ForallNext = 76,
  Unused77 = 77,
  ForkMigrate = 78,
  ChooseProcessor = 79,
  SetOwner = 80,
  LoadForallPosition = 81,
  GroupLoopBegin = 82,
  GroupLoopStep = 83,
  Duplicate = 84,
  Join = 85,
  CheckLocalTop = 86,
  LoadReal = 87,
  RealDivide = 88,
  NoSwitchOn = 89,
  NoSwitchOff = 90,
  StoreFloat = 91,
  SendFloat = 92,
  Delay = 93,
  ChannelReadyTop = 94,
  ChannelReady = 95,
  ChannelReadyIndirect = 96,
  SetOwnerBlock = 97,
  CopyToTemporary = 98,
  New = 99,
  Dispose = 100,
  Lock = 101,
  Unlock = 102,
  Unused103 = 103,
  GroupNext = 104,
  ReturnProcessProcedure = 105,
  SeqOff = 106,
  SeqOn = 107,
};

constexpr int OpcodeCount = 108;

// One entry of the code table: 5 bytes, packed, in the order Op, X, Y.
#pragma pack(push, 1)
struct TInstruction {
  uint8_t Op = 0;
  int16_t X = 0;
  int16_t Y = 0;
};
#pragma pack(pop)
static_assert(sizeof(TInstruction) == 5);

// The standard functions, by the number their identifier entries and the StandardFunction
// instruction carry. ABS and SQR of a real are the integer forms' numbers + 1.
enum class TStandardFunction : uint8_t {
  Abs = 0,
  AbsReal = 1,
  Sqr = 2,
  SqrReal = 3,
  Odd = 4,
  Chr = 5,
  Ord = 6,
  Succ = 7,
  Pred = 8,
  Round = 9,
  Trunc = 10,
  Sin = 11,
  Cos = 12,
  Exp = 13,
  Ln = 14,
  Sqrt = 15,
  ArcTan = 16, // the last that takes an argument list
  Eof = 17,
  Eoln = 18,
  Self = 19,
  Clock = 20,
  SeqTime = 21,
  MyId = 22,
};

// The standard procedures, by the number their identifier entries carry.
enum class TStandardProcedure : uint8_t {
  Read = 1,
  ReadLn = 2,
  Write = 3,
  WriteLn = 4,
  New = 5,
  Dispose = 6,
  Lock = 7,
  Unlock = 8,
  Duration = 9,
  SeqOff = 10,
  SeqOn = 11,
};

// The cells of the eight-cell header that opens every activation record at its base b.
enum THeaderCell : int32_t {
  HeaderReturnAddress = 1, // b+1: the caller's Pc
  HeaderStaticLink = 2,    // b+2: the base of the enclosing level's record
  HeaderDynamicLink = 3,   // b+3: the caller's base (the block size - 1 until Call)
  HeaderIdentifier = 4,    // b+4: the called identifier
  HeaderUseCount = 5,      // b+5: the processes that still use the record
  HeaderBlockSize = 6,     // b+6: the cells the record occupies
  HeaderCallerTop = 7,     // b+7: the caller's Top
  HeaderSize = 8,          // the first parameter or variable is at b+8
};

} // namespace concurro
