// The compiler's starting state: keyword and special-symbol tables, symbol sets, counters,
// the standard identifiers of the outermost scope; and the ARCHITECTURE clause of the
// program heading, which chooses the simulated computer.
#include <array>
#include <cstdint>
#include <utility>

#include "compiler/compiler.h"

namespace concurro {

namespace {

// Pairs a keyword's spelling with its symbol. InitialiseCompiler copies the pairs into
// KeywordNames and KeywordSymbols from index 1, which matches the bisection bounds 1..34 that
// ScanWord uses.
struct TKeyword {
  const char *Name;
  TSymbol Symbol;
};

// In ascending character order: the scanner bisects this table.
// clang-format off
constexpr std::array<TKeyword, 34> Keywords = {{
    {"AND", SymAnd},         {"ARRAY", SymArray},       {"BEGIN", SymBegin},
    {"CASE", SymCase},       {"CHANNEL", SymChannel},   {"CONST", SymConst},
    {"DIV", SymDiv},         {"DO", SymDo},             {"DOWNTO", SymDownto},
    {"ELSE", SymElse},       {"END", SymEnd},           {"FOR", SymFor},
    {"FORALL", SymForall},   {"FORK", SymFork},         {"FUNCTION", SymFunction},
    {"GROUPING", SymGrouping}, {"IF", SymIf},           {"JOIN", SymJoin},
    {"MOD", SymMod},         {"NOT", SymNot},           {"OF", SymOf},
    {"OR", SymOr},           {"PORT", SymPort},         {"PROCEDURE", SymProcedure},
    {"PROGRAM", SymProgram}, {"RECORD", SymRecord},     {"REPEAT", SymRepeat},
    {"THEN", SymThen},       {"TO", SymTo},             {"TYPE", SymType},
    {"UNTIL", SymUntil},     {"VAR", SymVar},           {"WHILE", SymWhile},
    {"WITH", SymWith},
}};
// clang-format on

// Topology names as 10-character names, in the order they are tried; value 61 + index.
constexpr std::array<const char *, 8> TopologyNames = {
    "SHARED", "FULLCONNEC", "HYPERCUBE", "LINE", "MESH2", "MESH3", "RING", "TORUS"};

// A value above every size a real machine could have. HighestProcessorOf returns it instead of an
// overflowed product, so callers only ever compare a bounded number against MaxProcessorNumber.
constexpr int64_t TooManyProcessors = int64_t(1) << 40;

// The highest processor number of an architecture, computed wide so that no size overflows;
// TooManyProcessors stands for anything far beyond the machine.
int64_t HighestProcessorOf(int topology, int64_t size) {
  // Large sizes are cut off before any arithmetic. Below the bound, the cube of 2^20 is 2^60,
  // which still fits int64_t, so the mesh and torus products cannot overflow.
  if (size > (int64_t(1) << 20)) return TooManyProcessors;
  switch (topology) {
  // A hypercube of dimension size has 2^size processors. The doubling stops once it passes 2^40.
  // For example, size 3 gives count 8 and highest processor 7, and size 0 gives the single
  // processor 0.
  case TopologyHypercube: {
    int64_t count = 1;
    for (int64_t i = 0; i < size; ++i) {
      count *= 2;
      if (count > TooManyProcessors) return TooManyProcessors;
    }
    return count - 1;
  }
  // Mesh2 and torus are size-by-size grids: size 4 gives 16 processors, numbered 0..15. Size 0
  // gives -1.
  case TopologyMesh2:
  case TopologyTorus: return size * size - 1;
  // A cube of side size: size 4 gives 64 processors, highest 63.
  case TopologyMesh3: return size * size * size - 1;
  // Every other topology has size processors in a row, so the shared default of 512 gives 511.
  default: return size - 1;
  }
}

// A negative size yields -1 or less here and passes this test. ParseArchitecture therefore checks
// size >= 0 on its own.
bool ArchitectureFits(int topology, int64_t size) {
  return HighestProcessorOf(topology, size) <= MaxProcessorNumber;
}

} // namespace

void TCompiler::InitialiseCompiler() {
  // Index 0 of both tables stays unused, because the scanner's bisection starts at 1.
  for (size_t i = 0; i < Keywords.size(); ++i) {
    KeywordNames[i + 1] = MakeName(Keywords[i].Name);
    KeywordSymbols[i + 1] = Keywords[i].Symbol;
  }
  // -1 marks a character with no one-character symbol, and NextSymbol reports BadCharacter for it.
  // The characters ':', '<', '>', '.', quote and '(' are absent here because NextSymbol handles
  // them before it looks at this table.
  SpecialSymbols.fill(-1);
  const std::pair<char, TSymbol> specials[] = {
      {')', SymRightParen}, {'*', SymTimes}, {'+', SymPlus},        {',', SymComma},
      {'-', SymMinus},      {'/', SymSlash}, {';', SymSemicolon},   {'=', SymEqual},
      {'?', SymQuery},      {'@', SymAt},    {'[', SymLeftBracket}, {']', SymRightBracket},
      {'^', SymCaret}};
  for (const auto &[ch, symbol] : specials)
    SpecialSymbols[size_t(ch)] = symbol;

  ConstantBeginSymbols = {SymIntegerConst, SymCharConst, SymRealConst,
                          SymPlus,         SymMinus,     SymIdentifier};
  TypeBeginSymbols = {SymCaret, SymChannel, SymArray, SymIdentifier, SymRecord};
  BlockBeginSymbols = {SymConst, SymType, SymVar, SymFunction, SymProcedure, SymBegin};
  FactorBeginSymbols = {SymIntegerConst, SymCharConst, SymRealConst,
                        SymNot,          SymLeftParen, SymIdentifier};
  StatementBeginSymbols = {SymVar, SymWith,   SymBegin, SymIf,   SymRepeat, SymWhile,
                           SymFor, SymForall, SymCase,  SymFork, SymJoin};
  SelectorSymbols = {SymCaret, SymLeftBracket, SymPeriod};
  LineStatementSymbols =
      StatementBeginSymbols + TSymbolSet{SymEnd, SymElse, SymUntil, SymDo, SymTo, SymDownto};

  T.CodeCount = 0;
  LineLength = 0;
  CharIndex = 0;
  T.LineNumber = 0;
  ErrorPosition = 0;
  CurrentChar = ' ';
  T.RealCount = 1;
  CompileErrors.reset();
  SymbolsOnLine = 0;
  StatementSymbolsOnLine = 0;

  NextSymbol(); // reads line 1; an empty source ends the compilation here

  // Clears any count that NextSymbol has just made for the program's first symbol.
  StatementSymbolsOnLine = 0;
  // Starting at -1 puts the sentinel at entry 0. Block 1 is the standard scope, which Display[0]
  // names for level 0.
  T.IdentifierTop = -1;
  T.ArrayCount = 0;
  T.BlockCount = 1;
  T.StringTop = 0;
  T.ChannelCount = 0;
  Display[0] = 1;
  // ScanWord accepts only letters, digits and '_' after the first character, so source text can
  // never spell this name. CompileBlockStatement advances its last character after each use.
  ImplicitProcedureName = MakeName("********00");

  using K = TObjectKind;
  using Ty = TTypeKind;
  EnterStandard("", K::Variable, Ty::NoType, 0); // the search sentinel
  // For a constant, Address holds its value: FALSE 0, TRUE 1, NIL 0.
  EnterStandard("FALSE", K::Constant, Ty::BooleanType, 0);
  EnterStandard("TRUE", K::Constant, Ty::BooleanType, 1);
  EnterStandard("NIL", K::Constant, Ty::PointerType, 0);
  EnterStandard("CHAR", K::TypeIdentifier, Ty::CharType, 1);
  EnterStandard("BOOLEAN", K::TypeIdentifier, Ty::BooleanType, 1);
  EnterStandard("INTEGER", K::TypeIdentifier, Ty::IntegerType, 1);
  EnterStandard("REAL", K::TypeIdentifier, Ty::RealType, 1);
  EnterStandard("SPINLOCK", K::TypeIdentifier, Ty::SpinlockType, 1);
  // The real forms of ABS and SQR are chosen when the argument is compiled: their result type
  // follows the argument.
  using SF = TStandardFunction;
  using SP = TStandardProcedure;
  const auto function = [this](const char *name, TTypeKind type, SF number) {
    EnterStandard(name, K::Function, type, int(number));
  };
  const auto procedure = [this](const char *name, SP number) {
    EnterStandard(name, K::Procedure, Ty::NoType, int(number));
  };
  // For a function or procedure, Address holds its standard number, and the type given is the
  // declared result.
  function("ABS", Ty::RealType, SF::Abs);
  function("SQR", Ty::RealType, SF::Sqr);
  function("ODD", Ty::BooleanType, SF::Odd);
  function("CHR", Ty::CharType, SF::Chr);
  function("ORD", Ty::IntegerType, SF::Ord);
  function("SUCC", Ty::CharType, SF::Succ);
  function("PRED", Ty::CharType, SF::Pred);
  function("ROUND", Ty::IntegerType, SF::Round);
  function("TRUNC", Ty::IntegerType, SF::Trunc);
  function("SIN", Ty::RealType, SF::Sin);
  function("COS", Ty::RealType, SF::Cos);
  function("EXP", Ty::RealType, SF::Exp);
  function("LN", Ty::RealType, SF::Ln);
  function("SQRT", Ty::RealType, SF::Sqrt);
  function("ARCTAN", Ty::RealType, SF::ArcTan);
  function("EOF", Ty::BooleanType, SF::Eof);
  function("EOLN", Ty::BooleanType, SF::Eoln);
  // The scanner starts a word at '%' and keeps that character, so these names can be written in
  // source.
  function("%SELF", Ty::IntegerType, SF::Self);
  function("CLOCK", Ty::RealType, SF::Clock);
  function("SEQTIME", Ty::RealType, SF::SeqTime);
  function("%MYID", Ty::IntegerType, SF::MyId);
  procedure("READ", SP::Read);
  procedure("READLN", SP::ReadLn);
  procedure("WRITE", SP::Write);
  procedure("WRITELN", SP::WriteLn);
  procedure("NEW", SP::New);
  procedure("DISPOSE", SP::Dispose);
  procedure("LOCK", SP::Lock);
  procedure("UNLOCK", SP::Unlock);
  procedure("DURATION", SP::Duration);
  procedure("%SEQOFF", SP::SeqOff);
  procedure("%SEQON", SP::SeqOn);
  EnterStandard("", K::Procedure, Ty::NoType, 0); // the main program; its name is unreachable

  // Each entry links to the one before it, so a walk from LastEntry, the main-program entry,
  // reaches every standard name and ends at the sentinel.
  TBlockEntry &standardScope = T.Blocks[1];
  standardScope.LastEntry = int16_t(T.IdentifierTop);
  standardScope.ParameterSize = 0;
  standardScope.VariableSize = 0;
}

void TCompiler::EnterStandard(const char *name, TObjectKind kind, TTypeKind type, int number) {
  ++T.IdentifierTop;
  // The test fires at IdentifierCapacity - 1, so these entries never take the table's last slot.
  if (T.IdentifierTop >= IdentifierCapacity - 1) TableOverflow(TableIdentifier);
  TIdentifierEntry &entry = T.Identifiers[size_t(T.IdentifierTop)];
  entry.Name = MakeName(name);
  // The sentinel's link is 0 too, so that no chain walk can leave the table.
  entry.Link = int16_t(T.IdentifierTop > 0 ? T.IdentifierTop - 1 : 0);
  entry.Kind = kind;
  entry.TypeKind = type;
  entry.Ref = 0;
  entry.Normal = true;
  // Level 0 marks standard objects. BodyIsDeclaredProcedureCall rejects them, so a FORK whose body
  // calls READ gets Fork 0.
  entry.Level = 0;
  entry.Address = number;
  entry.Size = 0;
  entry.HasChannel = false;
  entry.ForallIndex = 0;
}

// SymbolName is already upper-case and cut to 10 characters, so "FullConnected" in the source
// matches "FULLCONNEC".
int TCompiler::FindTopology() const {
  for (size_t i = 0; i < TopologyNames.size(); ++i)
    if (SymbolName == MakeName(TopologyNames[i])) return TopologyShared + int(i);
  return TopologyNone;
}

// [ ARCHITECTURE topology ( size ) ; ]  =>  sets Topology, TopologySize, HighestProcessor
// A size whose machine would not fit the processor table is refused with error 66 and the
// default shared machine of 512 processors is kept.
void TCompiler::ParseArchitecture() {
  // These defaults stand when the heading has no ARCHITECTURE clause.
  T.Topology = TopologyShared;
  T.TopologySize = 512;
  // Context may be null while the heading is parsed, and then no block follow symbols are added.
  const TSymbolSet blockFollow = Context != nullptr ? Context->Follow : TSymbolSet();

  // ARCHITECTURE is not in the keyword table. It is recognised by name only here, and elsewhere it
  // remains an ordinary identifier.
  if (CurrentSymbol == SymIdentifier && SymbolName == MakeName("ARCHITECTURE")) {
    NextSymbol();
    if (CurrentSymbol != SymIdentifier) {
      SkipTo(BlockBeginSymbols + StatementBeginSymbols, TError::NoTopology);
    } else {
      const int topology = FindTopology();
      NextSymbol();
      if (topology == TopologyNone) {
        SkipTo(StatementBeginSymbols + TSymbolSet{SymSemicolon} + BlockBeginSymbols,
               TError::NoTopology);
      } else {
        T.Topology = uint8_t(topology);
        if (CurrentSymbol == SymLeftParen) {
          NextSymbol();
          const TConstant size = ParseConstant(
              TSymbolSet{SymRightParen, SymComma, SymSemicolon, SymIdentifier} + blockFollow);
          // Example: HYPERCUBE(50) passes 2^40 while doubling, gets TooManyProcessors and is
          // refused.
          if (size.TypeKind == TTypeKind::IntegerType && size.Value >= 0 &&
              ArchitectureFits(topology, size.Value)) {
            T.TopologySize = size.Value;
          } else {
            RecordError(TError::TopologyParameterType);
            // On refusal, the named topology is kept with size 512 only if that machine fits. For
            // MESH3 the test is on 512^3 - 1; otherwise the shared machine is used.
            if (!ArchitectureFits(topology, T.TopologySize)) T.Topology = TopologyShared;
          }
          Expect(SymRightParen, TError::RightParenExpected);
        } else {
          SkipTo(TSymbolSet{SymRightParen, SymSemicolon, SymIdentifier} + blockFollow,
                 TError::LeftParenExpected);
        }
      }
      // Called for every recognised topology name, even after an error inside the parentheses.
      ExpectSemicolon();
    }
  }

  // This also covers the default machine and any combination left by the paths above. Both fields
  // are reset together.
  if (!ArchitectureFits(T.Topology, T.TopologySize)) {
    RecordError(TError::TopologyParameterType);
    T.Topology = TopologyShared;
    T.TopologySize = 512;
  }
  // Always derived from the final pair: for example, shared 512 gives 511 and TORUS(8) gives 63.
  T.HighestProcessor = int32_t(HighestProcessorOf(T.Topology, T.TopologySize));
}

} // namespace concurro
