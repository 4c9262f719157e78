// The compile-time tables: identifiers, blocks, arrays, channel/pointer element types, reals,
// strings, code and the line-to-code table, with the enumerations stored in them and the
// architecture of the simulated computer. Written only by the compiler; the machine and the
// debugger read them.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/block_cache.h"
#include "base/instructions.h"

namespace concurro {

// A 10-character, blank-padded, upper-case name.
constexpr int NameLength = 10;
using TName = std::array<char, NameLength>;
TName MakeName(std::string_view text);   // first 10 characters, upper case, blank-padded
std::string NameText(const TName &name); // the 10 characters as a string (blanks kept)
inline const TName BlankName = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

enum class TObjectKind : uint8_t {
  Constant = 0,
  Variable = 1,
  TypeIdentifier = 2,
  Procedure = 3,
  Function = 4,
  Field = 5,
};

enum class TTypeKind : uint8_t {
  NoType = 0,
  RealType = 1,
  IntegerType = 2,
  BooleanType = 3,
  CharType = 4,
  ArrayType = 5,
  ChannelType = 6,
  RecordType = 7,
  PointerType = 8,
  ForwardType = 9,
  SpinlockType = 10,
};

// A set of type kinds (0..15).
class TTypeSet {
public:
  constexpr TTypeSet() = default;
  constexpr TTypeSet(std::initializer_list<TTypeKind> kinds) {
    for (TTypeKind k : kinds)
      Bits |= uint16_t(1u << unsigned(k));
  }
  constexpr bool Contains(TTypeKind k) const { return (Bits >> unsigned(k)) & 1u; }
  constexpr TTypeSet operator+(TTypeSet o) const {
    TTypeSet r;
    r.Bits = Bits | o.Bits;
    return r;
  }

private:
  uint16_t Bits = 0;
};

inline constexpr TTypeSet StandardTypes = {TTypeKind::NoType, TTypeKind::RealType,
                                           TTypeKind::IntegerType, TTypeKind::BooleanType,
                                           TTypeKind::CharType};

// The scanner's symbols; the numbers are fixed (symbol sets and topology codes build on them).
enum TSymbol : uint8_t {
  SymIntegerConst = 0,
  SymCharConst = 1,
  SymRealConst = 2,
  SymStringConst = 3,
  SymNot = 4,
  SymPlus = 5,
  SymMinus = 6,
  SymTimes = 7,
  SymSlash = 8,
  SymDiv = 9,
  SymMod = 10,
  SymAnd = 11,
  SymOr = 12,
  SymEqual = 13,
  SymNotEqual = 14,
  SymGreater = 15,
  SymGreaterEqual = 16,
  SymLess = 17,
  SymLessEqual = 18,
  SymCaret = 19,
  SymLeftParen = 20,
  SymRightParen = 21,
  SymLeftBracket = 22,
  SymRightBracket = 23,
  SymComma = 24,
  SymSemicolon = 25,
  SymPeriod = 26,
  SymAt = 27,
  SymChannel = 28,
  SymQuery = 29,
  SymColon = 30,
  SymAssign = 31,
  SymConst = 32,
  SymType = 33,
  SymVar = 34,
  SymFunction = 35,
  SymProcedure = 36,
  SymArray = 37,
  SymProgram = 38,
  SymIdentifier = 39,
  SymRecord = 40,
  SymWith = 41,
  SymBegin = 42,
  SymIf = 43,
  SymRepeat = 44,
  SymWhile = 45,
  SymFor = 46,
  SymForall = 47,
  SymCase = 48,
  SymEnd = 49,
  SymElse = 50,
  SymUntil = 51,
  SymOf = 52,
  SymDo = 53,
  SymTo = 54,
  SymDownto = 55,
  SymThen = 56,
  SymPort = 57,
  SymGrouping = 58,
  SymFork = 59,
  SymJoin = 60,
};

// A set over 0..71 of symbols (and topology codes).
class TSymbolSet {
public:
  constexpr TSymbolSet() = default;
  constexpr TSymbolSet(std::initializer_list<int> symbols) {
    for (int s : symbols)
      Add(s);
  }
  constexpr void Add(int s) {
    if (s >= 0 && s < 72) Bits[s >> 6] |= uint64_t(1) << (s & 63);
  }
  constexpr bool Contains(int s) const {
    return s >= 0 && s < 72 && ((Bits[s >> 6] >> (s & 63)) & 1u);
  }
  constexpr TSymbolSet operator+(const TSymbolSet &o) const {
    TSymbolSet r;
    r.Bits[0] = Bits[0] | o.Bits[0];
    r.Bits[1] = Bits[1] | o.Bits[1];
    return r;
  }
  constexpr bool operator==(const TSymbolSet &) const = default;

private:
  uint64_t Bits[2] = {0, 0};
};

// Topology codes continue the symbol numbering.
enum TTopology : uint8_t {
  TopologyShared = 61,
  TopologyFullConnect = 62,
  TopologyHypercube = 63,
  TopologyLine = 64,
  TopologyMesh2 = 65,
  TopologyMesh3 = 66,
  TopologyRing = 67,
  TopologyTorus = 68,
  TopologyNone = 69,
};

// ---- capacities -------------------------------------------------------------------------
constexpr int IdentifierCapacity = 301; // entries 0..300
constexpr int BlockCapacity = 75;       // entries 1..75
constexpr int ArrayCapacity = 75;       // entries 1..75
constexpr int ChannelCapacity = 75;     // entries 1..75
constexpr int RealCapacity = 100;       // entries 1..100, 99 usable
constexpr int StringCapacity = 1500;    // characters 0..1499
constexpr int CodeCapacity = 3000;      // addresses 0..2999
constexpr int LineCapacity = 32000;     // source lines 1..LineCapacity (LineCode has one more)
constexpr int DisplayCapacity = 16;     // levels 0..15
constexpr int WithCapacity = 10;        // nested WITH 1..10
constexpr int StoreSize = 100000;       // cells of the machine's store
constexpr int MaxTypeSize = 32767;      // largest array, record or activation-record part
constexpr int MaxProcessorNumber = 512; // the processor table holds processors 0..512

// Table numbers of the "COMPILER TABLE FOR ... IS TOO SMALL" message.
enum TTableNumber {
  TableIdentifier = 1,
  TableProcedures = 2,
  TableStrings = 3,
  TableArrays = 4,
  TableLevels = 5,
  TableCode = 6,
  TableRecords = 7,
  TableWiths = 8,
  TableChannels = 9,
  TableReals = 10,
  TableLines = 11,
};

struct TIdentifierEntry {
  TName Name = BlankName;
  int16_t Link = 0;
  TObjectKind Kind = TObjectKind::Variable;
  TTypeKind TypeKind = TTypeKind::NoType;
  int16_t Ref = 0;
  bool Normal = false;
  uint8_t Level = 0;
  int32_t Address = 0;
  int32_t Size = 0;
  bool HasChannel = false;
  int32_t ForallIndex = 0;
};

struct TBlockEntry {
  int16_t LastEntry = 0;
  int16_t LastParameter = 0;
  int32_t ParameterSize = 0;
  int32_t VariableSize = 0;
};

struct TArrayEntry {
  TTypeKind IndexType = TTypeKind::NoType;
  TTypeKind ElementType = TTypeKind::NoType;
  bool HasChannel = false;
  int16_t ElementRef = 0;
  int16_t Low = 0;
  int16_t High = 0;
  int32_t ElementSize = 0;
  int32_t Size = 0;
};

struct TChannelEntry {
  TTypeKind ElementType = TTypeKind::NoType;
  int16_t ElementRef = 0;
  int32_t ElementSize = 0;
};

// Everything the compiler leaves behind for the machine and the debugger.
struct TCompilerTables {
  std::array<TIdentifierEntry, IdentifierCapacity> Identifiers{};
  int IdentifierTop = -1;
  std::array<TBlockEntry, BlockCapacity + 1> Blocks{}; // index 0 unused
  int BlockCount = 0;
  std::array<TArrayEntry, ArrayCapacity + 1> Arrays{}; // index 0 unused
  int ArrayCount = 0;
  std::array<TChannelEntry, ChannelCapacity + 1> Channels{}; // index 0 unused
  int ChannelCount = 0;
  std::array<double, RealCapacity + 1> Reals{}; // index 0 unused
  int RealCount = 1;
  std::array<char, StringCapacity> Strings{};
  int StringTop = 0;
  TZeroedTable<TInstruction, CodeCapacity> Code; // in a block of its own, as LineCode
  int CodeCount = 0;
  // Index 0 unused; in a block of its own, so that a short program touches only its start.
  TZeroedTable<int32_t, LineCapacity + 2> LineCode;
  int LineNumber = 0;

  uint8_t Topology = TopologyShared;
  int32_t TopologySize = 512;
  int32_t HighestProcessor = 511;
  TName ProgramName = BlankName;

  // Tables are made for every compile; their memory is reused from one to the next.
  static void *operator new(std::size_t bytes) { return TakeBlock(bytes, false); }
  static void operator delete(void *block, std::size_t bytes) { GiveBackBlock(block, bytes); }

  // Bounds-checked access. A reference outside its table (a damaged type after earlier
  // errors, a damaged cell read by the debugger) names no entry and reads as an empty one.
  bool IsIdentifier(int i) const {
    return i >= 0 && i <= std::min(IdentifierTop, IdentifierCapacity - 1);
  }
  bool IsBlock(int ref) const { return ref >= 1 && ref <= std::min(BlockCount, BlockCapacity); }
  bool IsArray(int ref) const { return ref >= 1 && ref <= std::min(ArrayCount, ArrayCapacity); }
  bool IsChannel(int ref) const {
    return ref >= 1 && ref <= std::min(ChannelCount, ChannelCapacity);
  }
  const TBlockEntry &BlockAt(int ref) const;
  const TArrayEntry &ArrayAt(int ref) const;
  const TChannelEntry &ChannelAt(int ref) const;

  // Follows a chain of entries (a scope or a record's fields) through Link from head; 0 when
  // the name is not on it. Every Link points to an earlier entry; anything else ends the walk,
  // and so does an index outside the table.
  int FindInChain(int head, const TName &name) const;
};

} // namespace concurro
