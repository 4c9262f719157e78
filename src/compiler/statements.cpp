// The statement compiler: assignment (with the send to a channel and the function result),
// procedure calls, compound, IF, WHILE, REPEAT, FOR, CASE and WITH statements, and the
// standard procedures READ, READLN, WRITE, WRITELN, NEW, DISPOSE, DURATION, %SEQOFF, %SEQON.
// FORK, JOIN, FORALL, block statements, LOCK and UNLOCK are dispatched to parallel.cpp.
// Forward jumps are fixed up in place once their target is known. A line that begins with
// END, ELSE or UNTIL has its LineCode entry moved to the code that follows the statement before
// it, so that a breakpoint on such a line stops after that statement.
#include <algorithm>
#include <cstdint>

#include "compiler/compiler.h"

namespace concurro {
namespace {

using K = TTypeKind;

// One CASE statement keeps at most this many labels and this many arm exits.
constexpr int CaseCapacity = 30;

struct TCaseState {
  TTypeKind Kind = K::NoType; // kind of the selector expression
  std::array<int32_t, CaseCapacity + 1> LabelValue{};
  std::array<int32_t, CaseCapacity + 1> LabelAddress{};
  int Labels = 0;
  std::array<int32_t, CaseCapacity + 1> Exits{}; // addresses of the jumps that end the arms
  int ExitCount = 0;
};

bool IsOrdinalOrNone(TTypeKind k) {
  return k == K::NoType || k == K::IntegerType || k == K::BooleanType || k == K::CharType;
}

bool IsBooleanOrNone(TTypeKind k) {
  return k == K::BooleanType || k == K::NoType;
}

// The current line's code now begins at CodeCount.
void MoveLineStart(TCompiler &c) {
  if (c.T.LineNumber >= 1 && c.T.LineNumber <= LineCapacity)
    c.T.LineCode[c.T.LineNumber] = c.T.CodeCount;
}

// A closing word (END, ELSE, UNTIL) that begins its line takes the line's code address along.
void MoveLineStartAtClosingWord(TCompiler &c) {
  if (c.SymbolsOnLine == 1) MoveLineStart(c);
}

// The store (f: 1 when the target was reached through a VAR parameter) or, for a channel
// target, the send of the value y into the target x.
void StoreOrSend(TCompiler &c, const TItem &x, const TItem &y, int f, bool send) {
  auto scalar = [&] {
    if (send)
      c.AppendCodeY(Op::Send, 1);
    else
      c.AppendCodeY(Op::Store, f);
  };
  if (x.TypeKind == K::RealType && y.TypeKind == K::IntegerType) {
    if (send)
      c.AppendCodeY(Op::SendFloat, 1);
    else
      c.AppendCodeY(Op::StoreFloat, f);
  } else if (x.TypeKind == K::PointerType && y.TypeKind == K::PointerType) {
    if (c.TypesIncompatible(x.TypeKind, y.TypeKind, x.Ref, y.Ref))
      c.RecordError(TError::AssignmentTypes);
    else
      scalar();
  } else if (x.TypeKind == y.TypeKind) {
    if (StandardTypes.Contains(x.TypeKind) || x.TypeKind == K::SpinlockType) {
      scalar();
    } else if (x.TypeKind == K::ArrayType || x.TypeKind == K::RecordType) {
      if (x.Ref != y.Ref) {
        c.RecordError(TError::AssignmentTypes);
        return;
      }
      // A value holding a channel can be neither copied nor sent; the code still follows.
      if (x.HasChannel) c.RecordError(TError::ChannelError);
      const int size = x.TypeKind == K::ArrayType ? c.T.ArrayAt(x.Ref).Size : x.Size;
      if (send) {
        c.AppendCodeY(Op::CopyToTemporary, size);
        c.AppendCodeY(Op::Send, size);
      } else {
        c.AppendCodeXY(Op::CopyBlock, size, f);
      }
    } else {
      c.RecordError(
          TError::AssignmentTypes); // channels and forward placeholders are never assigned
    }
  } else if (x.TypeKind != K::NoType && y.TypeKind != K::NoType) {
    c.RecordError(TError::AssignmentTypes);
  }
}

// v [selectors] := e  =>  LoadAddress|LoadValue v; selectors; e; Store f | StoreFloat f |
//   CopyBlock size f; for a channel v: e; Send 1 | SendFloat 1 | CopyToTemporary n; Send n
// `i` is the target's identifier, already read; a WITH field's address is pushed already.
void CompileAssignment(TCompiler &c, const TSymbolSet &fsys, int i, int level, int address) {
  const TIdentifierEntry &e = c.T.Identifiers[i];
  TItem x = ItemOf(e);
  const int f = e.Normal ? 0 : 1;
  if (e.Kind != TObjectKind::Field)
    c.AppendCodeXY(f ? Op::LoadValue : Op::LoadAddress, level, address);
  if (e.Kind == TObjectKind::Variable && e.ForallIndex > 0) c.RecordError(TError::ForallIndex);
  if (c.SelectorSymbols.Contains(c.CurrentSymbol))
    c.CompileSelector(fsys + TSymbolSet{SymEqual, SymAssign}, x);
  c.Expect(SymAssign, TError::AssignExpected);
  TItem y;
  c.CompileExpression(fsys, y);
  bool send = false;
  if (x.TypeKind == K::ChannelType) {
    c.ChannelElementItem(x);
    send = true;
  }
  StoreOrSend(c, x, y, f, send);
}

// BEGIN s {; s} END  =>  the statements' code
void CompileCompound(TCompiler &c, const TSymbolSet &fsys) {
  c.NextSymbol();
  c.CompileStatementSequence(fsys + TSymbolSet{SymSemicolon, SymEnd});
  MoveLineStartAtClosingWord(c);
  c.Expect(SymEnd, TError::EndExpected);
}

// IF c THEN s1 [ELSE s2]  =>  c; JumpIfFalse a; s1; [Jump b; a: s2; b:] | a:
void CompileIf(TCompiler &c, const TSymbolSet &fsys) {
  c.NextSymbol();
  TItem x;
  c.CompileExpression(fsys + TSymbolSet{SymDo, SymThen}, x);
  if (!IsBooleanOrNone(x.TypeKind)) c.RecordError(TError::BooleanExpected);
  const int j1 = c.T.CodeCount;
  c.AppendCode(Op::JumpIfFalse);
  // When the jump opens the current line (a THEN line), it belongs to the condition's line.
  if (c.T.LineNumber >= 1 && c.T.LineNumber <= LineCapacity && c.T.LineCode[c.T.LineNumber] == j1)
    MoveLineStart(c);
  c.Expect(SymThen, TError::ThenExpected);
  c.CompileStatement(fsys + TSymbolSet{SymElse});
  if (c.CurrentSymbol == SymElse) {
    const int j2 = c.T.CodeCount;
    c.AppendCode(Op::Jump);
    MoveLineStartAtClosingWord(c);
    c.FixJump(j1);
    c.NextSymbol();
    c.CompileStatement(fsys);
    c.FixJump(j2);
  } else {
    c.FixJump(j1);
  }
}

// WHILE c DO s  =>  top: c; JumpIfFalse exit; s; Jump top; exit:
void CompileWhile(TCompiler &c, const TSymbolSet &fsys) {
  c.NextSymbol();
  const int top = c.T.CodeCount;
  TItem x;
  c.CompileExpression(fsys + TSymbolSet{SymDo}, x);
  if (!IsBooleanOrNone(x.TypeKind)) c.RecordError(TError::BooleanExpected);
  const int j = c.T.CodeCount;
  c.AppendCode(Op::JumpIfFalse);
  c.Expect(SymDo, TError::DoExpected);
  c.CompileStatement(fsys);
  c.AppendCodeY(Op::Jump, top);
  c.FixJump(j);
}

// REPEAT s {; s} UNTIL c  =>  top: statements; c; JumpIfFalse top
void CompileRepeat(TCompiler &c, const TSymbolSet &fsys) {
  const int top = c.T.CodeCount;
  c.NextSymbol();
  c.CompileStatementSequence(fsys + TSymbolSet{SymSemicolon, SymUntil});
  if (c.CurrentSymbol == SymUntil) {
    MoveLineStartAtClosingWord(c);
    c.NextSymbol();
    TItem x;
    c.CompileExpression(fsys, x);
    if (!IsBooleanOrNone(x.TypeKind)) c.RecordError(TError::BooleanExpected);
    c.AppendCodeY(Op::JumpIfFalse, top);
  } else {
    c.RecordError(TError::UntilExpected);
  }
}

// FOR v := e1 TO|DOWNTO e2 DO s  =>  LoadAddress v; e1; e2; ForUpBegin|ForDownBegin exit;
//   body: s; ForUpStep|ForDownStep body; exit:
void CompileFor(TCompiler &c, const TSymbolSet &fsys) {
  const TLoopHead head = c.CompileLoopHead(fsys, false);
  const int j = c.T.CodeCount;
  c.AppendCode(head.Down ? Op::ForDownBegin : Op::ForUpBegin);
  c.Expect(SymDo, TError::DoExpected);
  const int body = c.T.CodeCount;
  c.CompileStatement(fsys);
  c.AppendCodeY(head.Down ? Op::ForDownStep : Op::ForUpStep, body);
  c.FixJump(j);
}

// label  =>  no code; the label and the address of its arm go into the CASE table
void CompileCaseLabel(TCompiler &c, const TSymbolSet &fsys, TCaseState &s) {
  const TConstant k = c.ParseConstant(fsys + TSymbolSet{SymComma, SymColon});
  if (k.TypeKind != s.Kind) {
    c.RecordError(TError::CaseLabelType);
    return;
  }
  // A table word holds 16 bits: a wider label (from a constant expression) would match the
  // wrong selector value.
  if (k.Value < INT16_MIN || k.Value > INT16_MAX) {
    c.RecordError(TError::TooBig);
    return;
  }
  if (s.Labels == CaseCapacity) c.TableOverflow(TableCode);
  bool duplicate = false;
  for (int n = 1; n <= s.Labels; ++n)
    if (s.LabelValue[n] == k.Value) duplicate = true;
  ++s.Labels;
  s.LabelValue[s.Labels] = k.Value;
  s.LabelAddress[s.Labels] = c.T.CodeCount;
  if (duplicate)
    c.RecordError(
        TError::MultipleDefinition); // the duplicate stays in the table; the first one wins
}

// label {, label} : s  =>  s; Jump end   (an arm without a label is empty)
void CompileCaseArm(TCompiler &c, const TSymbolSet &fsys, TCaseState &s) {
  if (!c.ConstantBeginSymbols.Contains(c.CurrentSymbol)) return;
  CompileCaseLabel(c, fsys, s);
  while (c.CurrentSymbol == SymComma) {
    c.NextSymbol();
    CompileCaseLabel(c, fsys, s);
  }
  c.Expect(SymColon, TError::ColonExpected);
  c.CompileStatement(fsys + TSymbolSet{SymSemicolon, SymEnd});
  // Arms whose labels were all rejected still have an exit, so this table fills up too.
  if (s.ExitCount == CaseCapacity) c.TableOverflow(TableCode);
  s.Exits[++s.ExitCount] = c.T.CodeCount;
  c.AppendCode(Op::Jump);
}

// CASE e OF arm {; arm} END  =>  e; CaseSwitch table; arm1; Jump end; arm2; Jump end; ...
//   table: CaseLabel value, CaseLabel arm address, ... Jump 0; end:
void CompileCase(TCompiler &c, const TSymbolSet &fsys) {
  c.NextSymbol();
  TCaseState s;
  TItem x;
  c.CompileExpression(fsys + TSymbolSet{SymComma, SymColon, SymOf}, x);
  if (!IsOrdinalOrNone(x.TypeKind)) c.RecordError(TError::CaseSelectorType);
  s.Kind = x.TypeKind;
  const int j0 = c.T.CodeCount;
  c.AppendCode(Op::CaseSwitch);
  c.Expect(SymOf, TError::OfExpected);
  CompileCaseArm(c, fsys, s);
  while (c.CurrentSymbol == SymSemicolon) {
    c.NextSymbol();
    CompileCaseArm(c, fsys, s);
  }
  c.FixJump(j0);
  for (int n = 1; n <= s.Labels; ++n) {
    c.AppendCodeY(Op::CaseLabel, s.LabelValue[n]);
    c.AppendCodeY(Op::CaseLabel, s.LabelAddress[n]);
  }
  c.AppendCodeY(Op::Jump, 0);
  for (int n = 1; n <= s.ExitCount; ++n)
    c.FixJump(s.Exits[n]);
  c.Expect(SymEnd, TError::EndExpected);
}

// WITH r DO s  =>  LoadAddress slot; address of r; Store 0; s
// The slot (one cell per open WITH level, after the block's variables) keeps r's address;
// inside s a field f of r is reached as LoadValue slot; LoadConstant offset(f); Add.
void CompileWith(TCompiler &c, const TSymbolSet &fsys) {
  c.NextSymbol();
  bool opened = false;
  if (c.CurrentSymbol != SymIdentifier) {
    c.SkipTo(fsys + TSymbolSet{SymDo}, TError::IdentifierExpected);
  } else {
    TBlockContext &b = *c.Context;
    c.AppendCodeXY(Op::LoadAddress, b.Level, b.DataAddress + b.WithDepth);
    const int i = c.LookupIdentifier(c.SymbolName);
    c.NextSymbol();
    TItem x;
    if (i != 0) {
      const TIdentifierEntry &e = c.T.Identifiers[i];
      if (e.Kind == TObjectKind::Variable) {
        c.AppendCodeXY(e.Normal ? Op::LoadAddress : Op::LoadValue, e.Level, e.Address);
        x = ItemOf(e);
      } else if (e.Kind == TObjectKind::Field) {
        x = ItemOf(e); // its address is pushed already
      }
      // Anything else (a record type name, a constant) pushed nothing: not a record.
    }
    if (c.SelectorSymbols.Contains(c.CurrentSymbol)) c.CompileSelector(fsys + TSymbolSet{SymDo}, x);
    if (b.WithDepth >= WithCapacity) c.TableOverflow(TableWiths);
    ++b.WithDepth;
    b.MaxWithDepth = std::max(b.MaxWithDepth, b.WithDepth);
    // Only a record's fields are searched; anything else opens a level with no fields.
    c.WithTable[b.WithDepth] = int16_t(x.TypeKind == K::RecordType ? x.Ref : 0);
    opened = true;
    if (x.TypeKind != K::RecordType)
      c.RecordError(TError::NoRecord);
    else
      c.AppendCodeY(Op::Store, 0);
  }
  c.Expect(SymDo, TError::DoExpected);
  c.CompileStatement(fsys);
  if (opened) --c.Context->WithDepth;
}

// READ[LN] [( v {, v} )]  =>  per v: address of v; Read kind; READLN then ReadLn
void CompileRead(TCompiler &c, const TSymbolSet &fsys, bool line) {
  if (c.CurrentSymbol == SymLeftParen) {
    do {
      c.NextSymbol();
      TItem x;
      c.ParseVariableArgument(fsys, x);
      if (x.TypeKind == K::RealType || x.TypeKind == K::IntegerType || x.TypeKind == K::CharType)
        c.AppendCodeY(Op::Read, int(x.TypeKind));
      else if (x.TypeKind != K::NoType)
        c.RecordError(TError::ReadType); // BOOLEAN and structured variables cannot be read
      c.TestSymbol(TSymbolSet{SymComma, SymRightParen}, fsys, TError::Syntax);
    } while (c.CurrentSymbol == SymComma);
    c.Expect(SymRightParen, TError::RightParenExpected);
  }
  if (line) c.AppendCode(Op::ReadLn);
}

// item = 'string' | e [: w [: d]]
//   =>  LoadConstant length; WriteString start | e; WriteValue kind |
//       e; w; WriteValueWidth kind | e; w; d; WriteRealFixed
void CompileWriteItem(TCompiler &c, const TSymbolSet &fsys) {
  if (c.CurrentSymbol == SymStringConst) {
    c.AppendCodeY(Op::LoadConstant, c.StringLength);
    c.AppendCodeY(Op::WriteString, c.IntValue);
    c.NextSymbol();
    return;
  }
  const TSymbolSet itemFollow = fsys + TSymbolSet{SymComma, SymColon, SymRightParen};
  TItem x;
  c.CompileExpression(itemFollow, x);
  if (!StandardTypes.Contains(x.TypeKind)) c.RecordError(TError::WriteType);
  if (c.CurrentSymbol != SymColon) {
    c.AppendCodeY(Op::WriteValue, int(x.TypeKind));
    return;
  }
  c.NextSymbol();
  TItem w;
  c.CompileExpression(itemFollow, w);
  if (w.TypeKind != K::IntegerType) c.RecordError(TError::FieldWidthType);
  if (c.CurrentSymbol != SymColon) {
    c.AppendCodeY(Op::WriteValueWidth, int(x.TypeKind));
    return;
  }
  if (x.TypeKind != K::RealType) c.RecordError(TError::RealFieldType);
  c.NextSymbol();
  TItem d;
  c.CompileExpression(fsys + TSymbolSet{SymComma, SymRightParen}, d);
  if (d.TypeKind != K::IntegerType) c.RecordError(TError::FieldWidthType);
  c.AppendCode(Op::WriteRealFixed);
}

// WRITE[LN] [( item {, item} )]  =>  NoSwitchOn; items; [WriteLn]; NoSwitchOff
// The process keeps its processor from the first item to the line end.
void CompileWrite(TCompiler &c, const TSymbolSet &fsys, bool line) {
  c.AppendCode(Op::NoSwitchOn);
  if (c.CurrentSymbol == SymLeftParen) {
    do {
      c.NextSymbol();
      CompileWriteItem(c, fsys);
    } while (c.CurrentSymbol == SymComma);
    c.Expect(SymRightParen, TError::RightParenExpected);
  }
  if (line) c.AppendCode(Op::WriteLn);
  c.AppendCode(Op::NoSwitchOff);
}

// NEW(p) | DISPOSE(p)  =>  address of p; New|Dispose size of p's target
void CompileNewDispose(TCompiler &c, const TSymbolSet &fsys, bool dispose) {
  if (c.CurrentSymbol != SymLeftParen) {
    c.RecordError(TError::LeftParenExpected);
    return;
  }
  c.NextSymbol();
  TItem x;
  c.ParseVariableArgument(fsys, x);
  if (x.TypeKind == K::PointerType)
    c.AppendCodeY(dispose ? Op::Dispose : Op::New, c.T.ChannelAt(x.Ref).ElementSize);
  else if (x.TypeKind != K::NoType)
    c.RecordError(TError::PointerExpected);
  c.Expect(SymRightParen, TError::RightParenExpected);
}

// DURATION(e)  =>  e; Delay
void CompileDuration(TCompiler &c, const TSymbolSet &fsys) {
  if (c.CurrentSymbol != SymLeftParen) {
    c.RecordError(TError::LeftParenExpected);
    return;
  }
  c.NextSymbol();
  TItem x;
  c.CompileExpression(fsys + TSymbolSet{SymRightParen}, x);
  if (x.TypeKind != K::IntegerType) c.RecordError(TError::IntegerOperand);
  c.AppendCode(Op::Delay);
  c.Expect(SymRightParen, TError::RightParenExpected);
}

} // namespace

// statement = [ v := e | p [(args)] | compound | IF | WHILE | REPEAT | FOR | CASE | WITH
//               | FORALL | FORK | JOIN | block statement ]  =>  the chosen statement's code
void TCompiler::CompileStatement(const TSymbolSet &fsys) {
  const TNestingGuard nesting(*this);
  if (CurrentSymbol == SymIdentifier) {
    const int i = LookupIdentifier(SymbolName);
    NextSymbol();
    if (i != 0) {
      const TIdentifierEntry &e = T.Identifiers[i];
      switch (e.Kind) {
      case TObjectKind::Variable:
      case TObjectKind::Field: CompileAssignment(*this, fsys, i, e.Level, e.Address); break;
      case TObjectKind::Procedure:
        if (e.Level != 0)
          CompileCall(fsys, i);
        else
          CompileStandardProcedure(fsys, e.Address);
        break;
      case TObjectKind::Function: {
        // Only inside its own body (not in a nested block) may a function set its result,
        // which lives at data address 0 of its activation record.
        const int level = Context->Level;
        if (level >= 0 && level < DisplayCapacity && e.Ref == Display[level])
          CompileAssignment(*this, fsys, i, e.Level + 1, 0);
        else
          RecordError(TError::VariableOrProcedureExpected);
        break;
      }
      default: RecordError(TError::VariableOrProcedureExpected); break;
      }
    }
  } else {
    switch (CurrentSymbol) {
    case SymBegin: CompileCompound(*this, fsys); break;
    case SymIf: CompileIf(*this, fsys); break;
    case SymWhile: CompileWhile(*this, fsys); break;
    case SymRepeat: CompileRepeat(*this, fsys); break;
    case SymFor: CompileFor(*this, fsys); break;
    case SymCase: CompileCase(*this, fsys); break;
    case SymWith: CompileWith(*this, fsys); break;
    case SymForall: CompileForall(fsys); break;
    case SymFork: CompileFork(fsys); break;
    case SymJoin: CompileJoin(fsys); break;
    case SymVar: CompileBlockStatement(fsys); break;
    default: break; // the empty statement
    }
  }
  TestSymbol(fsys, {}, TError::SemicolonExpected);
}

// FOR v := e1 TO|DOWNTO e2 or FORALL v := e1 TO e2, up to the DO or GROUPING
//   =>  LoadAddress v; e1; e2
// A FORALL marks its index from here on (the bounds may not pass it by VAR either); a FOR
// may not step the index of an enclosing FORALL, whose body reads its own copy.
TLoopHead TCompiler::CompileLoopHead(const TSymbolSet &fsys, bool forall) {
  NextSymbol();
  TLoopHead head;
  const TSymbolSet more = forall ? TSymbolSet{SymGrouping} : TSymbolSet{SymDownto};
  if (CurrentSymbol == SymIdentifier) {
    const int i = LookupIdentifier(SymbolName);
    NextSymbol();
    if (i != 0) {
      TIdentifierEntry &e = T.Identifiers[size_t(i)];
      if (e.Kind == TObjectKind::Variable) {
        head.Control = e.TypeKind;
        if (forall) {
          head.Index = i;
          head.OuterMark = e.ForallIndex;
          e.ForallIndex = Context->ForallDepth;
        }
        if (!e.Normal) {
          RecordError(TError::IndexType);
        } else {
          if (!forall && e.ForallIndex > 0) RecordError(TError::ForallIndex);
          AppendCodeXY(Op::LoadAddress, e.Level, e.Address);
        }
        if (!IsOrdinalOrNone(head.Control)) RecordError(TError::ControlVariableType);
      } else {
        RecordError(TError::VariableIdentifierExpected);
      }
    }
  } else {
    SkipTo(fsys + TSymbolSet{SymAssign, SymDo, SymTo} + more, TError::IdentifierExpected);
  }

  TItem x;
  if (CurrentSymbol == SymAssign) {
    NextSymbol();
    CompileExpression(fsys + TSymbolSet{SymTo, SymDo} + more, x);
    if (x.TypeKind != head.Control) RecordError(TError::ForBoundType);
  } else {
    SkipTo(fsys + TSymbolSet{SymDo, SymTo} + more, TError::AssignExpected);
  }

  const TSymbolSet last = TSymbolSet{SymDo} + (forall ? more : TSymbolSet{});
  head.Down = !forall && CurrentSymbol == SymDownto;
  if (CurrentSymbol == SymTo || head.Down) {
    NextSymbol();
    CompileExpression(fsys + last, x);
    if (x.TypeKind != head.Control) RecordError(TError::ForBoundType);
  } else {
    SkipTo(fsys + last, TError::ToDowntoExpected);
  }
  return head;
}

// The statements of a compound, a REPEAT or a block: s {; s}; a missing ; is reported.
void TCompiler::CompileStatementSequence(const TSymbolSet &fsys) {
  CompileStatement(fsys);
  while (CurrentSymbol == SymSemicolon || StatementBeginSymbols.Contains(CurrentSymbol)) {
    Expect(SymSemicolon, TError::SemicolonExpected);
    CompileStatement(fsys);
  }
}

// The standard procedure `number` (1 READ ... 11 %SEQON) after its name has been read.
void TCompiler::CompileStandardProcedure(const TSymbolSet &fsys, int number) {
  using SP = TStandardProcedure;
  switch (SP(number)) {
  case SP::Read: CompileRead(*this, fsys, false); break;
  case SP::ReadLn: CompileRead(*this, fsys, true); break;
  case SP::Write: CompileWrite(*this, fsys, false); break;
  case SP::WriteLn: CompileWrite(*this, fsys, true); break;
  case SP::New: CompileNewDispose(*this, fsys, false); break;
  case SP::Dispose: CompileNewDispose(*this, fsys, true); break;
  case SP::Lock: CompileLockUnlock(fsys, true); break;
  case SP::Unlock: CompileLockUnlock(fsys, false); break;
  case SP::Duration: CompileDuration(*this, fsys); break;
  case SP::SeqOff: AppendCode(Op::SeqOff); break;
  case SP::SeqOn: AppendCode(Op::SeqOn); break;
  default: break;
  }
}

// variable argument = v {selector}  =>  LoadAddress|LoadValue v; selectors (the address of
// the designated variable is on the top)
void TCompiler::ParseVariableArgument(const TSymbolSet &fsys, TItem &item) {
  item = TItem{};
  if (CurrentSymbol != SymIdentifier) {
    RecordError(TError::IdentifierExpected);
    return;
  }
  const int k = LookupIdentifier(SymbolName);
  if (k != 0 && T.Identifiers[k].Kind == TObjectKind::Variable && T.Identifiers[k].ForallIndex > 0)
    RecordError(TError::ForallIndex);
  NextSymbol();
  if (k == 0) return;
  const TIdentifierEntry &e = T.Identifiers[k];
  if (e.Kind != TObjectKind::Variable && e.Kind != TObjectKind::Field) {
    RecordError(TError::VariableIdentifierExpected);
    return;
  }
  item = ItemOf(e);
  if (e.Kind == TObjectKind::Variable)
    AppendCodeXY(e.Normal ? Op::LoadAddress : Op::LoadValue, e.Level, e.Address);
  if (SelectorSymbols.Contains(CurrentSymbol))
    CompileSelector(fsys + TSymbolSet{SymComma, SymRightParen}, item);
}

} // namespace concurro
