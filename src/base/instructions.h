// The instruction set of the stack machine: the instruction format and every opcode's number
// and name. The compiler emits these, the machine executes them, CODE lists them.
#pragma once
#include <cstdint>
#include <string_view>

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

// The CamelCase name of an opcode ("LoadAddress"); "Op<n>" for numbers beyond the table.
std::string_view OpName(int op);

} // namespace concurro
