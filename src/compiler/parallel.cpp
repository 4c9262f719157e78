// The parallel statements: FORK, JOIN, FORALL (with GROUPING), the process prefix
// ( @ processor PORT designators ) of FORK and FORALL, the block statement VAR ... BEGIN ... END
// with its compiler-made procedure, and the standard procedures LOCK and UNLOCK.
// A new process runs a stretch of the same code table as its parent and ends with an
// end-of-process instruction; the parent jumps over that stretch.
#include "compiler/compiler.h"

namespace concurro {

namespace {

// True when the current symbol names a declared procedure: the body of a FORK or FORALL is
// then a call whose parameter transfer (ForkMigrate) CompileCall emits. A test only: the
// name is not consumed.
bool BodyIsDeclaredProcedureCall(TCompiler &c) {
  if (c.CurrentSymbol != SymIdentifier) return false;
  const int i = c.FindIdentifier(c.SymbolName).Entry;
  if (i == 0) return false;
  const TIdentifierEntry &e = c.T.Identifiers[i];
  return e.Kind == TObjectKind::Procedure && e.Level != 0;
}

// designator := [ index { , index } ] designator | . field designator | ^ designator | (end)
// index      := expression [ : expression ]
//   [lo:hi] =>  lo; hi; L: GroupLoopBegin E; Index a; inner designator; GroupLoopStep L; E:
//   [i]     =>  i; Duplicate; then as [i:i]
//   end     =>  SetOwner (one cell) or SetOwnerBlock size (array, record)
// The variable's address is on the stack, the processor number below it. `expected` is [ at
// the start of a bracket and a comma between indices.
void CompilePortDesignator(TCompiler &c, const TSymbolSet &fsys, TItem &x, int expected) {
  const TNestingGuard nesting(c); // one level per index, field and ^
  if (c.CurrentSymbol == expected) {
    c.NextSymbol();
    TItem low, high;
    c.CompileExpression(fsys + TSymbolSet{SymRightBracket, SymComma, SymColon}, low);
    if (c.CurrentSymbol == SymRightBracket || c.CurrentSymbol == SymComma) {
      c.AppendCode(Op::Duplicate);
    } else if (c.CurrentSymbol != SymColon) {
      c.SkipTo(fsys + TSymbolSet{SymRightBracket, SymComma}, TError::ColonExpected);
    } else {
      c.NextSymbol();
      c.CompileExpression(fsys + TSymbolSet{SymRightBracket, SymComma, SymColon}, high);
      if (low.TypeKind != high.TypeKind) c.RecordError(TError::IndexType);
    }
    if (x.TypeKind != TTypeKind::ArrayType || !c.T.IsArray(x.Ref)) {
      c.RecordError(TError::NoArray);
      return;
    }
    const TArrayEntry &a = c.T.Arrays[x.Ref];
    if (a.IndexType != low.TypeKind) {
      c.RecordError(TError::IndexType);
      return;
    }
    int loop = c.T.CodeCount;
    c.AppendCode(Op::GroupLoopBegin);
    c.AppendCodeY(Op::Index, x.Ref);
    x = ElementOf(a);
    if (c.CurrentSymbol == SymComma) {
      CompilePortDesignator(c, fsys, x, SymComma);
    } else if (c.CurrentSymbol == SymRightBracket) {
      c.NextSymbol();
      CompilePortDesignator(c, fsys, x, SymLeftBracket);
    } else {
      c.RecordError(TError::RightBracketExpected);
    }
    c.AppendCodeY(Op::GroupLoopStep, loop);
    c.FixJump(loop);
  } else if (c.CurrentSymbol == SymPeriod) {
    c.CompileFieldSelector(x);
    CompilePortDesignator(c, fsys, x, SymLeftBracket);
  } else if (c.CurrentSymbol == SymCaret) {
    c.CompilePointerSelector(x);
    CompilePortDesignator(c, fsys, x, SymLeftBracket);
  } else if (x.TypeKind == TTypeKind::ArrayType) {
    c.AppendCodeY(Op::SetOwnerBlock, c.T.ArrayAt(x.Ref).Size);
  } else if (x.TypeKind == TTypeKind::RecordType) {
    c.AppendCodeY(Op::SetOwnerBlock, x.Size);
  } else {
    c.AppendCode(Op::SetOwner);
  }
}

} // namespace

// FORK [prefix] statement  =>  SeqOff; prefix; Fork k; ForkSkip E; statement; ForkChildEnd; E:
// (k = 1 when the statement is a call of a declared procedure)
void TCompiler::CompileFork(const TSymbolSet &fsys) {
  Context->ForkedCall = false;
  AppendCode(Op::SeqOff);
  NextSymbol();
  CompileProcessPrefix(fsys);
  Context->ForkedCall = BodyIsDeclaredProcedureCall(*this);
  AppendCodeY(Op::Fork, Context->ForkedCall ? 1 : 0);
  int skip = T.CodeCount;
  AppendCode(Op::ForkSkip);
  CompileStatement(fsys);
  // The call of the body has cleared the flag; it must never reach a later call.
  Context->ForkedCall = false;
  AppendCode(Op::ForkChildEnd);
  FixJump(skip);
}

// JOIN  =>  Join
void TCompiler::CompileJoin(const TSymbolSet &) {
  AppendCode(Op::Join);
  NextSymbol();
}

// FORALL i := first TO last [GROUPING g] DO [prefix] statement
//   =>  LoadAddress i; first; last; g (or LoadConstant 1); ForallInit; A: ForallBegin X;
//       B: prefix; ForallFork k; C: Jump D; body; GroupNext C+1,k; ForallChildEnd;
//       D: ForallNext B; X: ForallJoin
void TCompiler::CompileForall(const TSymbolSet &fsys) {
  ++Context->ForallDepth;
  const TLoopHead head = CompileLoopHead(fsys, true);
  const int index = head.Index;
  if (CurrentSymbol == SymGrouping) {
    NextSymbol();
    TItem g;
    CompileExpression(fsys + TSymbolSet{SymDo}, g);
    if (g.TypeKind != TTypeKind::IntegerType) RecordError(TError::GroupingType);
  } else {
    AppendCodeY(Op::LoadConstant, 1);
  }

  AppendCode(Op::ForallInit);
  int begin = T.CodeCount;
  AppendCode(Op::ForallBegin);
  Expect(SymDo, TError::DoExpected);

  int top = T.CodeCount;
  // In the prefix the parent reads the index as the first index of the group being created.
  if (index != 0) T.Identifiers[index].ForallIndex = -T.Identifiers[index].ForallIndex;
  CompileProcessPrefix(fsys);
  if (index != 0) T.Identifiers[index].ForallIndex = -T.Identifiers[index].ForallIndex;

  Context->ForkedCall = BodyIsDeclaredProcedureCall(*this);
  int k = Context->ForkedCall ? 1 : 0;
  AppendCodeY(Op::ForallFork, k);
  int jump = T.CodeCount;
  AppendCode(Op::Jump);
  CompileStatement(fsys);
  Context->ForkedCall = false;
  if (index != 0) T.Identifiers[index].ForallIndex = head.OuterMark;

  AppendCodeXY(Op::GroupNext, jump + 1, k);
  AppendCode(Op::ForallChildEnd);
  FixJump(jump);
  AppendCodeY(Op::ForallNext, top);
  FixJump(begin);
  AppendCode(Op::ForallJoin);
  --Context->ForallDepth;
}

// prefix := ( [@ expression] [PORT designator {; designator}] )
//   =>  the processor expression, or ChooseProcessor; per designator its address and the
//       owner code. No prefix  =>  ChooseProcessor.
// The processor number stays on the stack for the Fork or ForallFork that follows.
void TCompiler::CompileProcessPrefix(const TSymbolSet &fsys) {
  if (CurrentSymbol != SymLeftParen) {
    AppendCode(Op::ChooseProcessor);
    return;
  }
  NextSymbol();
  if (CurrentSymbol == SymAt) {
    NextSymbol();
    TItem p;
    CompileExpression(fsys + TSymbolSet{SymRightParen, SymPort}, p);
    if (p.TypeKind != TTypeKind::IntegerType) RecordError(TError::IntegerOperand);
  } else {
    AppendCode(Op::ChooseProcessor);
  }
  if (CurrentSymbol == SymPort) {
    do {
      NextSymbol();
      if (CurrentSymbol != SymIdentifier) continue;
      int i = LookupIdentifier(SymbolName);
      NextSymbol();
      if (i == 0 || !T.IsIdentifier(i)) continue;
      const TIdentifierEntry &e = T.Identifiers[i];
      if (e.Kind == TObjectKind::Variable) {
        AppendCodeXY(e.Normal ? Op::LoadAddress : Op::LoadValue, e.Level, e.Address);
      } else if (e.Kind != TObjectKind::Field) {
        // Owner code without an address would take the processor number for one.
        SkipTo(fsys + TSymbolSet{SymRightParen, SymSemicolon}, TError::VariableIdentifierExpected);
        continue;
      }
      TItem x = ItemOf(e);
      CompilePortDesignator(*this, fsys, x, SymLeftBracket);
      TestSymbol(fsys + TSymbolSet{SymRightParen, SymSemicolon}, {}, TError::Syntax);
    } while (CurrentSymbol == SymSemicolon);
  }
  Expect(SymRightParen, TError::RightParenExpected);
}

// VAR declarations BEGIN statement {; statement} END
//   =>  MarkStack p; Call 7; statements; ReturnProcessProcedure
// p is a compiler-made procedure one level deeper whose body is the code after the Call, so
// every process that runs the statement gets its own copies of the variables.
void TCompiler::CompileBlockStatement(const TSymbolSet &fsys) {
  int p = EnterIdentifier(ImplicitProcedureName, TObjectKind::Procedure);
  if (!T.IsIdentifier(p) || p == 0) p = T.IdentifierTop;
  T.Identifiers[p].Normal = true;
  ++ImplicitProcedureName[NameLength - 1];

  const int savedDataAddress = Context->DataAddress;
  const int savedWithDepth = Context->WithDepth;
  const int savedMaxWithDepth = Context->MaxWithDepth;
  ++Context->Level;
  Context->DataAddress = HeaderSize;
  if (Context->Level >= DisplayCapacity) TableOverflow(TableLevels);
  Context->WithDepth = 0;
  Context->MaxWithDepth = 0;

  const int b = OpenScope(p);
  T.Blocks[b].LastParameter = int16_t(T.IdentifierTop);
  T.Blocks[b].ParameterSize = HeaderSize;

  VariableDeclaration();
  T.Blocks[b].VariableSize = Context->DataAddress;
  TestSymbol(TSymbolSet{SymBegin}, BlockBeginSymbols + StatementBeginSymbols,
             TError::BeginExpected);
  NextSymbol();

  AppendCodeY(Op::MarkStack, p);
  AppendCodeY(Op::Call, T.Blocks[b].ParameterSize - 1);
  T.Identifiers[p].Address = T.CodeCount;

  CompileStatementPart(fsys, b);

  AppendCode(Op::ReturnProcessProcedure);
  Context->DataAddress = savedDataAddress;
  Context->WithDepth = savedWithDepth;
  Context->MaxWithDepth = savedMaxWithDepth;
  --Context->Level;
}

// LOCK ( variable ) | UNLOCK ( variable )  =>  address of the spinlock; Lock | Unlock
void TCompiler::CompileLockUnlock(const TSymbolSet &fsys, bool lock) {
  if (CurrentSymbol != SymLeftParen) {
    RecordError(TError::LeftParenExpected);
    return;
  }
  NextSymbol();
  TItem x;
  ParseVariableArgument(fsys, x);
  if (x.TypeKind == TTypeKind::SpinlockType)
    AppendCode(lock ? Op::Lock : Op::Unlock);
  else
    RecordError(TError::IncompatibleTypes);
  Expect(SymRightParen, TError::RightParenExpected);
}

} // namespace concurro
