// Blocks and the program: the heading, declarations and statement part of the main program,
// a procedure or a function, each with its own scope, block-table entry and activation
// record; and the program as a whole, from PROGRAM to the final period and Halt.
#include "compiler/compiler.h"

namespace concurro {

namespace {

// Makes a block's context the innermost one for as long as the block is compiled, and puts
// the enclosing one back on every way out, an abort included.
class TContextScope {
public:
  TContextScope(TCompiler &c, TBlockContext &ctx) : Compiler(c), Saved(c.Context) {
    c.Context = &ctx;
  }
  ~TContextScope() { Compiler.Context = Saved; }
  TContextScope(const TContextScope &) = delete;
  TContextScope &operator=(const TContextScope &) = delete;

private:
  TCompiler &Compiler;
  TBlockContext *Saved;
};

// ": type name" after a function's parameters  =>  the function's result kind
void ParseResultType(TCompiler &c, const TSymbolSet &fsys, int p) {
  if (c.CurrentSymbol != SymColon) {
    c.RecordError(TError::ColonExpected);
    return;
  }
  c.NextSymbol();
  if (c.CurrentSymbol != SymIdentifier) {
    c.SkipTo(fsys + TSymbolSet{SymSemicolon}, TError::IdentifierExpected);
    return;
  }
  const int x = c.LookupIdentifier(c.SymbolName);
  c.NextSymbol();
  if (x == 0) return;
  const TIdentifierEntry &e = c.T.Identifiers[size_t(x)];
  if (e.Kind != TObjectKind::TypeIdentifier)
    c.RecordError(TError::TypeIdentifierExpected);
  else if (StandardTypes.Contains(e.TypeKind))
    c.T.Identifiers[size_t(p)].TypeKind = e.TypeKind;
  else
    c.RecordError(TError::FunctionType);
}

} // namespace

// [ ( parameters ) ] [ : result type ] ; [ARCHITECTURE ...] { CONST ... TYPE ... VAR ...
// { PROCEDURE | FUNCTION ... } } BEGIN statement { ; statement } END
//   =>  the statements' code from the block's start address; no entry or exit code (the
//       declaring construct appends the return or Halt)
void TCompiler::CompileBlock(const TSymbolSet &fsys, bool isFunction, int level) {
  TBlockContext ctx;
  ctx.Level = level;
  ctx.DataAddress = HeaderSize;
  ctx.IsFunction = isFunction;
  ctx.ForallDepth = 0;
  ctx.Follow = fsys;
  const int p = T.IdentifierTop; // the block's own entry, made just before by its declaration
  if (level >= DisplayCapacity) TableOverflow(TableLevels);
  ctx.WithDepth = 0;
  ctx.MaxWithDepth = 0;
  TContextScope scope(*this, ctx);

  TestSymbol(TSymbolSet{SymLeftParen, SymSemicolon, SymColon}, fsys,
             TError::IdentifierOrVarExpected);
  const int b = OpenScope(p);

  if (CurrentSymbol == SymLeftParen && level > 1) ParseParameterList();
  T.Blocks[size_t(b)].LastParameter = int16_t(T.IdentifierTop);
  T.Blocks[size_t(b)].ParameterSize = ctx.DataAddress;

  if (isFunction) ParseResultType(*this, fsys, p);
  Expect(SymSemicolon, TError::SemicolonExpected);
  if (level == 1) ParseArchitecture();

  do {
    if (CurrentSymbol == SymConst) ConstantDeclaration();
    if (CurrentSymbol == SymType) TypeDeclaration();
    if (CurrentSymbol == SymVar) VariableDeclaration();
    T.Blocks[size_t(b)].VariableSize = ctx.DataAddress;
    while (CurrentSymbol == SymProcedure || CurrentSymbol == SymFunction)
      ProcedureDeclaration();
    TestSymbol(TSymbolSet{SymBegin}, BlockBeginSymbols + StatementBeginSymbols,
               TError::BeginExpected);
  } while (!StatementBeginSymbols.Contains(CurrentSymbol));

  T.Identifiers[size_t(p)].Address = T.CodeCount;
  ctx.ForkedCall = false;
  NextSymbol();
  CompileStatementPart(fsys, b);
}

// A new block-table entry for block entry p, whose scope the display shows at the current
// level.
int TCompiler::OpenScope(int p) {
  const int b = EnterBlock();
  Display[size_t(Context->Level)] = b;
  T.Identifiers[size_t(p)].TypeKind = TTypeKind::NoType;
  T.Identifiers[size_t(p)].Ref = int16_t(b);
  return b;
}

// statement {; statement} END, the BEGIN read: the statements of block b (or of a block
// statement), then the WITH slots after its variables.
void TCompiler::CompileStatementPart(const TSymbolSet &fsys, int b) {
  CompileStatementSequence(fsys + TSymbolSet{SymSemicolon, SymEnd});
  // The WITH slots follow the variables; the 16-bit operands must still reach them.
  TBlockEntry &block = T.Blocks[size_t(b)];
  const int32_t withoutSlots = block.VariableSize;
  block.VariableSize += Context->MaxWithDepth;
  if (withoutSlots <= MaxTypeSize && block.VariableSize > MaxTypeSize)
    RecordError(TError::StoreOverflow);

  if (SymbolsOnLine == 1) T.LineCode[size_t(T.LineNumber)] = T.CodeCount; // END opens its line
  Expect(SymEnd, TError::EndExpected);
  TestSymbol(fsys + TSymbolSet{SymPeriod}, {}, TError::Syntax);
}

// PROGRAM name ; block .  =>  the main block's code, then Halt
void TCompiler::CompileProgram() {
  InitialiseCompiler();
  if (CurrentSymbol != SymProgram) {
    RecordError(TError::ProgramExpected);
  } else {
    NextSymbol();
    if (CurrentSymbol != SymIdentifier) {
      RecordError(TError::IdentifierExpected);
    } else {
      T.ProgramName = SymbolName;
      NextSymbol();
    }
  }
  CompileBlock(BlockBeginSymbols + StatementBeginSymbols, false, 1);
  // The period is not read: the source may end right after it.
  if (CurrentSymbol != SymPeriod) RecordError(TError::PeriodExpected);
  // The blank-named entry of the main program closes the standard scope.
  const int mainBlock = T.Identifiers[size_t(T.Blocks[1].LastEntry)].Ref;
  if (int64_t(T.Blocks[size_t(mainBlock)].VariableSize) + 30 > StoreSize)
    RecordError(TError::StoreOverflow);
  AppendCode(Op::Halt);
  T.LineCode[size_t(T.LineNumber) + 1] = T.CodeCount;
}

} // namespace concurro
