// The one-pass compiler: scanner state, error recording, the block context and every parse
// operation. Each group of operations lives in its own file (scanner.cpp, errors.cpp,
// standard.cpp, declarations.cpp, expressions.cpp, statements.cpp, parallel.cpp, block.cpp);
// helpers used by one file only are free functions in that file.
#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "base/console.h"
#include "base/tables.h"

namespace concurro {

// Raised by the fatal paths (a full table, the end of the source): the session catches it.
struct TCompileAbort : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A constant value: ordinal value, 0 for NIL, or the real-table index of a real.
struct TConstant {
  TTypeKind TypeKind = TTypeKind::NoType;
  int32_t Value = 0;
};

// The descriptor of a compiled expression or designator, and of a type as the tables describe
// it (a declaration's type is the item of a variable of that type).
struct TItem {
  TTypeKind TypeKind = TTypeKind::NoType;
  int32_t Ref = 0;
  int32_t Size = 0;
  bool HasChannel = false;
};

// The item a designator of identifier e starts from.
inline TItem ItemOf(const TIdentifierEntry &e) {
  return TItem{e.TypeKind, e.Ref, e.Size, e.HasChannel};
}

// The item of an element of array a.
inline TItem ElementOf(const TArrayEntry &a) {
  return TItem{a.ElementType, a.ElementRef, a.ElementSize, a.HasChannel};
}

// Where a name was found: its entry (0 when it is nowhere) and, for a field of an open WITH
// record, the WITH level whose slot holds that record's address (0 otherwise).
struct TFound {
  int Entry = 0;
  int WithLevel = 0;
};

// The head of a FOR or FORALL loop as compiled: the control variable's entry (FORALL only; 0
// when there is none), the FORALL mark it had before, its kind, and whether the loop counts
// down.
struct TLoopHead {
  int Index = 0;
  int32_t OuterMark = 0;
  TTypeKind Control = TTypeKind::IntegerType;
  bool Down = false;
};

// Per-block compile state; a block statement changes and restores the enclosing one's.
struct TBlockContext {
  int32_t Level = 0;
  int32_t DataAddress = HeaderSize;
  bool IsFunction = false;
  int32_t WithDepth = 0;
  int32_t MaxWithDepth = 0;
  int32_t ForallDepth = 0;
  bool ForkedCall = false;
  int32_t FieldChainHead = 0;
  int32_t FieldOffset = 0;
  TSymbolSet Follow;
};

// The compile errors, by their fixed numbers: the listing shows the number and, at the end,
// the message of errors.cpp's table. 67 is never raised.
enum class TError : uint8_t {
  UndefinedIdentifier = 0,
  MultipleDefinition = 1,
  IdentifierExpected = 2,
  ProgramExpected = 3,
  RightParenExpected = 4,
  ColonExpected = 5,
  Syntax = 6,
  IdentifierOrVarExpected = 7,
  OfExpected = 8,
  LeftParenExpected = 9,
  IdentifierOrArrayExpected = 10,
  LeftBracketExpected = 11,
  RightBracketExpected = 12,
  RangeExpected = 13,
  SemicolonExpected = 14,
  FunctionType = 15,
  EqualExpected = 16,
  BooleanExpected = 17,
  ControlVariableType = 18,
  ForBoundType = 19,
  ProgramParameter = 20,
  TooBig = 21,
  PeriodExpected = 22,
  CaseSelectorType = 23,
  BadCharacter = 24,
  ConstantIdentifierExpected = 25,
  IndexType = 26,
  IndexBound = 27,
  NoArray = 28,
  TypeIdentifierExpected = 29,
  UndefinedType = 30,
  NoRecord = 31,
  BooleanType = 32,
  ArithmeticType = 33,
  IntegerOperand = 34,
  OperandTypes = 35,
  ParameterType = 36,
  VariableIdentifierExpected = 37,
  BadString = 38,
  ParameterCount = 39,
  ReadType = 40,
  WriteType = 41,
  RealFieldType = 42,
  FieldWidthType = 43,
  VariableOrConstantExpected = 44,
  VariableOrProcedureExpected = 45,
  AssignmentTypes = 46,
  CaseLabelType = 47,
  ArgumentType = 48,
  StoreOverflow = 49,
  ConstantExpected = 50,
  AssignExpected = 51,
  ThenExpected = 52,
  UntilExpected = 53,
  DoExpected = 54,
  ToDowntoExpected = 55,
  BeginExpected = 56,
  EndExpected = 57,
  FactorExpected = 58,
  ChannelError = 59,
  NoPointer = 60,
  CoendExpected = 61,
  IncompatibleTypes = 62,
  UsingExpected = 63,
  PointerExpected = 64,
  NoTopology = 65,
  TopologyParameterType = 66,
  GroupingType = 68,
  UndefinedForward = 69,
  ForallIndex = 70,
};
constexpr int ErrorNumberCount = 71; // 0..70
using TErrorSet = std::bitset<72>;

class TCompiler {
public:
  TCompiler(TCompilerTables &tables, std::istream &source, std::ostream &errorFile,
            TConsole &console);

  // The whole program: PROGRAM name ; block . then Halt and the end entry of LineCode.
  // Leaves the errors in CompileErrors; the caller lists them. Throws TCompileAbort.
  void CompileProgram();
  bool HasErrors() const { return CompileErrors.any(); }

  // ---- tables (tables.cpp) -------------------------------------------------------------
  void AppendCode(Op op) { AppendCodeXY(op, 0, 0); }
  void AppendCodeY(Op op, int y) { AppendCodeXY(op, 0, y); }
  void AppendCodeXY(Op op, int x, int y);
  int EnterBlock();
  void EnterArray(TTypeKind indexType, int low, int high);
  void NewChannelEntry();
  int StoreReal(double value, bool load = false); // returns the real-table index
  void FixJump(int address);                      // the jump at `address` goes to CodeCount

  // ---- scanner (scanner.cpp) -----------------------------------------------------------
  void NextSourceChar();
  void NextSymbol();

  // ---- errors and listing (errors.cpp) -------------------------------------------------
  void RecordError(TError error);
  void SkipTo(const TSymbolSet &stop, TError error);
  void TestSymbol(const TSymbolSet &stop, const TSymbolSet &follow, TError error);
  void ExpectSemicolon();
  void Expect(int symbol, TError error); // read the symbol, or record the error
  void ListErrors();
  [[noreturn]] void TableOverflow(int n);
  // Ends the compilation; `reason` says why, for the session's failure report.
  [[noreturn]] void AbortCompilation(const std::string &reason);

  // ---- standard environment and header (standard.cpp) ----------------------------------
  void InitialiseCompiler();
  void EnterStandard(const char *name, TObjectKind kind, TTypeKind type, int number);
  void ParseArchitecture();
  int FindTopology() const;

  // ---- declarations (declarations.cpp) -------------------------------------------------
  int EnterIdentifier(const TName &name, TObjectKind kind);
  TFound FindIdentifier(const TName &name) const; // no error, no code
  int LookupIdentifier(const TName &name);
  void EnterDeclaredName(TObjectKind kind);
  TConstant ParseConstant(const TSymbolSet &stop);
  TItem ParseType(const TSymbolSet &stop, bool forwardAllowed);
  void ParseParameterList();
  void ConstantDeclaration();
  void TypeDeclaration();
  void VariableDeclaration();
  void ProcedureDeclaration();

  // ---- expressions (expressions.cpp) ---------------------------------------------------
  void CompileExpression(const TSymbolSet &fsys, TItem &item);
  void CompileSimpleExpression(const TSymbolSet &fsys, TItem &item);
  void CompileTerm(const TSymbolSet &fsys, TItem &item);
  void CompileFactor(const TSymbolSet &fsys, TItem &item);
  void CompileSelector(const TSymbolSet &fsys, TItem &item);
  void CompileFieldSelector(TItem &item);
  void CompilePointerSelector(TItem &item);
  void ChannelElementItem(TItem &item);
  bool TypesIncompatible(TTypeKind kind1, TTypeKind kind2, int ref1, int ref2) const;
  TTypeKind ResultType(TTypeKind kind1, TTypeKind kind2);
  void CompileStandardFunction(int number, int identifier, const TSymbolSet &fsys, TItem &item);
  void CompileCall(const TSymbolSet &fsys, int identifier);

  // ---- statements (statements.cpp) ----------------------------------------------------
  void CompileStatement(const TSymbolSet &fsys);
  void CompileStatementSequence(const TSymbolSet &fsys); // s {; s}
  TLoopHead CompileLoopHead(const TSymbolSet &fsys, bool forall);
  void CompileStandardProcedure(const TSymbolSet &fsys, int number);
  void ParseVariableArgument(const TSymbolSet &fsys, TItem &item);

  // ---- parallel statements (parallel.cpp) ----------------------------------------------
  void CompileFork(const TSymbolSet &fsys);
  void CompileJoin(const TSymbolSet &fsys);
  void CompileForall(const TSymbolSet &fsys);
  void CompileBlockStatement(const TSymbolSet &fsys);
  void CompileProcessPrefix(const TSymbolSet &fsys);
  void CompileLockUnlock(const TSymbolSet &fsys, bool lock); // LOCK, or UNLOCK

  // ---- blocks (block.cpp) --------------------------------------------------------------
  void CompileBlock(const TSymbolSet &fsys, bool isFunction, int level);
  int OpenScope(int p); // block entry p's scope at the current level; returns its block
  void CompileStatementPart(const TSymbolSet &fsys, int block); // after BEGIN, to END

  // ---- state ---------------------------------------------------------------------------
  TCompilerTables &T;
  std::istream &Source;
  std::ostream &ErrorFile;
  TConsole &Console;

  // scanner
  char CurrentChar = ' ';
  std::string LineBuffer = std::string(1, ' '); // [0] unused; positions 1..LineLength
  int32_t LineLength = 0;
  int32_t CharIndex = 0;
  int32_t SymbolsOnLine = 0;
  int32_t StatementSymbolsOnLine = 0;
  int CurrentSymbol = SymIntegerConst;
  TName SymbolName = BlankName;
  int32_t IntValue = 0;
  double RealValue = 0.0;
  int32_t StringLength = 0;

  std::array<TName, 35> KeywordNames{}; // 1..34
  std::array<uint8_t, 35> KeywordSymbols{};
  std::array<int16_t, 128> SpecialSymbols{}; // -1 where a character is not special

  TSymbolSet ConstantBeginSymbols, TypeBeginSymbols, BlockBeginSymbols, FactorBeginSymbols,
      StatementBeginSymbols, SelectorSymbols, LineStatementSymbols;

  // errors
  TErrorSet CompileErrors;
  int32_t ErrorPosition = 0;

  // scopes
  std::array<int32_t, DisplayCapacity> Display{};
  std::array<int16_t, WithCapacity + 1> WithTable{}; // 1..10
  TBlockContext *Context = nullptr;                  // the innermost block being compiled
  TName ImplicitProcedureName = BlankName;
  int32_t NestingDepth = 0; // statements, factors, constants, port designators now open
  // The lowest stack address a parse function may reach before the next nesting level is
  // refused: the calling thread's stack end plus a reserve for the deepest descent between two
  // levels and for the error path. 0 when the stack could not be measured.
  uintptr_t StackFloor = 0;
};

// Far deeper than any program nests its statements or parentheses.
constexpr int MaxNestingDepth = 1000;

// The stack kept free below the deepest nesting level: the descent from one level to the next
// and the error listing written on overflow stay well within it, sanitizer builds included.
constexpr uintptr_t StackReserve = 96 * 1024;

// The lowest address the calling thread's stack may use with StackReserve left over; 0 when
// the stack's extent cannot be found.
uintptr_t StackFloorOfThisThread();

// Holds one level of nested parsing while it lives. Nesting beyond MaxNestingDepth, or so deep
// that the thread's stack would run short, ends the compilation like a full LEVELS table
// instead of exhausting the stack.
class TNestingGuard {
public:
  explicit TNestingGuard(TCompiler &c) : Compiler(c) {
    ++c.NestingDepth;
    if (c.NestingDepth > MaxNestingDepth ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < c.StackFloor)
      c.TableOverflow(TableLevels);
  }
  ~TNestingGuard() { --Compiler.NestingDepth; }
  TNestingGuard(const TNestingGuard &) = delete;
  TNestingGuard &operator=(const TNestingGuard &) = delete;

private:
  TCompiler &Compiler;
};

} // namespace concurro
