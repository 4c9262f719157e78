// The expression compiler: the three precedence levels and the factor, designators with their
// index, field and pointer selectors, channel receive and the "?" test, the standard functions
// and the calls of declared procedures and functions with their actual parameters.
// Code is postfix: left operand, right operand, operator. A designator of a one-cell kind is
// loaded as a value; arrays and records stay on the stack as the address of their first cell.
#include "compiler/compiler.h"

namespace concurro {
namespace {

using K = TTypeKind;

// Kinds that a designator loads as one cell.
constexpr TTypeSet ValueTypes =
    StandardTypes + TTypeSet{TTypeKind::PointerType, TTypeKind::SpinlockType};

const TSymbolSet RelationalOperators = {SymEqual,     SymNotEqual, SymLess,
                                        SymLessEqual, SymGreater,  SymGreaterEqual};
const TSymbolSet MultiplyingOperators = {SymTimes, SymSlash, SymDiv, SymMod, SymAnd};

// Kinds are ordered: everything above INTEGER is neither INTEGER nor REAL nor NoType.
bool Above(TTypeKind k, TTypeKind limit) {
  return uint8_t(k) > uint8_t(limit);
}

bool IsArithmetic(TTypeKind k) {
  return k == K::IntegerType || k == K::RealType;
}

// A BOOLEAN result of a test describes no type entry: its Ref is 0 like every scalar's, so
// that it fits a BOOLEAN parameter whatever the operands referred to.
void MakeBoolean(TItem &x) {
  x.TypeKind = K::BooleanType;
  x.Ref = 0;
}

// After the component's address has been pushed: test the channel ("?" => ChannelReadyTop) or
// receive from it (ReceiveTop); load a one-cell value (LoadIndirectTop); leave arrays and
// records as addresses.
void LoadComponent(TCompiler &c, TItem &x) {
  if (x.TypeKind == K::ChannelType) {
    if (c.CurrentSymbol == SymQuery) {
      c.NextSymbol();
      c.AppendCode(Op::ChannelReadyTop);
      MakeBoolean(x);
    } else {
      c.AppendCode(Op::ReceiveTop);
      c.ChannelElementItem(x);
    }
  } else if (ValueTypes.Contains(x.TypeKind)) {
    c.AppendCode(Op::LoadIndirectTop);
  }
}

// variable {selector} [?]  =>  with selectors: LoadAddress|LoadValue, selectors, then
// LoadIndirectTop | ReceiveTop | ChannelReadyTop; without: LoadValue | LoadIndirect |
// LoadAddress | Receive(Indirect) | ChannelReady(Indirect) | LoadForallIndex |
// LoadForallPosition. A WITH field's address has already been pushed by the lookup.
void CompileDesignator(TCompiler &c, const TSymbolSet &fsys, int i, TItem &x) {
  const TIdentifierEntry e = c.T.Identifiers[i];
  const bool variable = e.Kind == TObjectKind::Variable;
  const bool byReference = !e.Normal; // a VAR parameter: its cell holds an address
  x = ItemOf(e);

  if (c.SelectorSymbols.Contains(c.CurrentSymbol)) {
    if (variable) c.AppendCodeXY(byReference ? Op::LoadValue : Op::LoadAddress, e.Level, e.Address);
    c.CompileSelector(fsys + TSymbolSet{SymQuery}, x);
    LoadComponent(c, x);
    return;
  }
  if (!variable) { // a field under WITH
    LoadComponent(c, x);
    return;
  }
  if (e.ForallIndex > 0) { // inside a FORALL body: the process's own index value
    c.AppendCodeXY(Op::LoadForallIndex, e.Level, e.Address);
    return;
  }
  if (e.ForallIndex < 0) { // in the FORALL's process prefix: the group being created
    c.AppendCode(Op::LoadForallPosition);
    return;
  }
  if (x.TypeKind == K::ChannelType) {
    if (c.CurrentSymbol == SymQuery) {
      c.NextSymbol();
      MakeBoolean(x);
      c.AppendCodeXY(byReference ? Op::ChannelReadyIndirect : Op::ChannelReady, e.Level, e.Address);
    } else {
      c.AppendCodeXY(byReference ? Op::ReceiveIndirect : Op::Receive, e.Level, e.Address);
      c.ChannelElementItem(x);
    }
  } else if (ValueTypes.Contains(x.TypeKind)) {
    c.AppendCodeXY(byReference ? Op::LoadIndirect : Op::LoadValue, e.Level, e.Address);
  } else {
    c.AppendCodeXY(byReference ? Op::LoadValue : Op::LoadAddress, e.Level, e.Address);
  }
}

// identifier-factor  =>  constant: LoadConstant v | LoadReal k; function: its call;
// variable or field: the designator
void CompileIdentifierFactor(TCompiler &c, const TSymbolSet &fsys, TItem &x) {
  const int i = c.LookupIdentifier(c.SymbolName);
  c.NextSymbol();
  const TIdentifierEntry e = c.T.Identifiers[i];
  switch (e.Kind) {
  case TObjectKind::Constant:
    x.TypeKind = e.TypeKind;
    x.Ref = 0;
    // A constant computed beyond 16 bits cannot be an instruction operand.
    if (e.TypeKind != K::RealType && (e.Address < INT16_MIN || e.Address > INT16_MAX)) {
      c.RecordError(TError::TooBig);
      break;
    }
    c.AppendCodeY(e.TypeKind == K::RealType ? Op::LoadReal : Op::LoadConstant, e.Address);
    break;
  case TObjectKind::TypeIdentifier:
  case TObjectKind::Procedure: c.RecordError(TError::VariableOrConstantExpected); break;
  case TObjectKind::Function:
    x.TypeKind = e.TypeKind;
    if (e.Level != 0)
      c.CompileCall(fsys, i);
    else if (e.Address >= 0 && e.Address <= int(TStandardFunction::ArcTan))
      c.CompileStandardFunction(e.Address, i, fsys, x);
    else // EOF, EOLN, %SELF, CLOCK, SEQTIME, %MYID take no argument list
      c.AppendCodeY(Op::StandardFunction, e.Address);
    break;
  case TObjectKind::Variable:
  case TObjectKind::Field: CompileDesignator(c, fsys, i, x); break;
  }
}

// The actual parameter for a value formal: an expression, copied onto the stack with
// LoadBlock when it is an array or record.
void CompileValueParameter(TCompiler &c, const TSymbolSet &fsys, const TIdentifierEntry &formal) {
  TItem x;
  c.CompileExpression(fsys + TSymbolSet{SymComma, SymColon, SymRightParen}, x);
  if (x.TypeKind == formal.TypeKind) {
    if (c.TypesIncompatible(x.TypeKind, formal.TypeKind, x.Ref, formal.Ref))
      c.RecordError(TError::ParameterType);
    else if (x.TypeKind == K::ArrayType)
      c.AppendCodeY(Op::LoadBlock, c.T.ArrayAt(x.Ref).Size);
    else if (x.TypeKind == K::RecordType)
      c.AppendCodeY(Op::LoadBlock, x.Size);
  } else if (x.TypeKind != K::NoType) {
    c.RecordError(TError::ParameterType); // no conversion, not even INTEGER to REAL
  }
}

// The actual parameter for a VAR formal: a variable designator whose address is passed,
// checked for locality (CheckLocalTop) unless it contains a channel.
void CompileVarParameter(TCompiler &c, const TSymbolSet &fsys, const TIdentifierEntry &formal) {
  if (c.CurrentSymbol != SymIdentifier) {
    c.RecordError(TError::IdentifierExpected);
    return;
  }
  const int k = c.LookupIdentifier(c.SymbolName);
  const TIdentifierEntry e = c.T.Identifiers[k];
  if (k != 0 && e.Kind == TObjectKind::Variable && e.ForallIndex > 0)
    c.RecordError(TError::ForallIndex);
  c.NextSymbol();
  if (k == 0) return;
  TItem x = ItemOf(e);
  if (e.Kind == TObjectKind::Variable)
    c.AppendCodeXY(e.Normal ? Op::LoadAddress : Op::LoadValue, e.Level, e.Address);
  else if (e.Kind != TObjectKind::Field)
    c.RecordError(TError::VariableIdentifierExpected);
  if (c.SelectorSymbols.Contains(c.CurrentSymbol))
    c.CompileSelector(fsys + TSymbolSet{SymComma, SymColon, SymRightParen}, x);
  if (!x.HasChannel) c.AppendCode(Op::CheckLocalTop);
  if (c.TypesIncompatible(x.TypeKind, formal.TypeKind, x.Ref, formal.Ref))
    c.RecordError(TError::ParameterType);
}

} // namespace

// expression = simple-expression [relop simple-expression]
//   =>  left; right; Equal | NotEqual | Less | LessEqual | Greater | GreaterEqual
void TCompiler::CompileExpression(const TSymbolSet &fsys, TItem &x) {
  CompileSimpleExpression(fsys + RelationalOperators, x);
  if (!RelationalOperators.Contains(CurrentSymbol)) return;
  const int op = CurrentSymbol;
  NextSymbol();
  TItem y;
  CompileSimpleExpression(fsys, y);

  Op code = Op::Equal;
  switch (op) {
  case SymEqual: code = Op::Equal; break;
  case SymNotEqual: code = Op::NotEqual; break;
  case SymLess: code = Op::Less; break;
  case SymLessEqual: code = Op::LessEqual; break;
  case SymGreater: code = Op::Greater; break;
  default: code = Op::GreaterEqual; break;
  }
  const bool mixedNumbers = (x.TypeKind == K::IntegerType && y.TypeKind == K::RealType) ||
                            (x.TypeKind == K::RealType && y.TypeKind == K::IntegerType);
  if (!Above(x.TypeKind, K::CharType) && (x.TypeKind == y.TypeKind || mixedNumbers)) {
    AppendCode(code);
  } else if (x.TypeKind == K::PointerType && y.TypeKind == K::PointerType) {
    if (op == SymEqual || op == SymNotEqual)
      AppendCode(code);
    else
      RecordError(TError::OperandTypes);
  } else {
    RecordError(TError::OperandTypes);
  }
  MakeBoolean(x);
}

// simple-expression = [+|-] term {(+ | - | OR) term}
//   =>  first term [Negate]; each further term, then Add | Subtract | Or
void TCompiler::CompileSimpleExpression(const TSymbolSet &fsys, TItem &x) {
  const TSymbolSet adding = {SymPlus, SymMinus, SymOr};
  if (CurrentSymbol == SymPlus || CurrentSymbol == SymMinus) {
    const int sign = CurrentSymbol;
    NextSymbol();
    CompileTerm(fsys + TSymbolSet{SymPlus, SymMinus}, x);
    if (Above(x.TypeKind, K::IntegerType))
      RecordError(TError::ArithmeticType);
    else if (sign == SymMinus)
      AppendCode(Op::Negate);
  } else {
    CompileTerm(fsys + adding, x);
  }
  while (adding.Contains(CurrentSymbol)) {
    const int op = CurrentSymbol;
    NextSymbol();
    TItem y;
    CompileTerm(fsys + adding, y);
    if (op == SymOr) {
      if (x.TypeKind == K::BooleanType && y.TypeKind == K::BooleanType) {
        AppendCode(Op::Or);
      } else {
        if (x.TypeKind != K::NoType && y.TypeKind != K::NoType) RecordError(TError::BooleanType);
        x.TypeKind = K::NoType;
      }
    } else {
      x.TypeKind = ResultType(x.TypeKind, y.TypeKind);
      if (IsArithmetic(x.TypeKind)) AppendCode(op == SymPlus ? Op::Add : Op::Subtract);
    }
  }
}

// term = factor {(* | / | DIV | MOD | AND) factor}
//   =>  first factor; each further factor, then Multiply | RealDivide | IntegerDivide |
//       Modulo | And
void TCompiler::CompileTerm(const TSymbolSet &fsys, TItem &x) {
  const TSymbolSet follow = fsys + MultiplyingOperators;
  CompileFactor(follow, x);
  while (MultiplyingOperators.Contains(CurrentSymbol)) {
    const int op = CurrentSymbol;
    NextSymbol();
    TItem y;
    CompileFactor(follow, y);
    switch (op) {
    case SymTimes:
      x.TypeKind = ResultType(x.TypeKind, y.TypeKind);
      if (IsArithmetic(x.TypeKind)) AppendCode(Op::Multiply);
      break;
    case SymSlash: // two integers divided with / give a real
      x.TypeKind = ResultType(x.TypeKind, y.TypeKind);
      if (x.TypeKind != K::NoType) x.TypeKind = K::RealType;
      AppendCode(Op::RealDivide);
      break;
    case SymDiv:
    case SymMod:
      if (x.TypeKind == K::IntegerType && y.TypeKind == K::IntegerType) {
        AppendCode(op == SymDiv ? Op::IntegerDivide : Op::Modulo);
      } else {
        if (x.TypeKind != K::NoType && y.TypeKind != K::NoType) RecordError(TError::IntegerOperand);
        x.TypeKind = K::NoType;
      }
      break;
    default: // AND
      if (x.TypeKind == K::BooleanType && y.TypeKind == K::BooleanType) {
        AppendCode(Op::And);
      } else {
        if (x.TypeKind != K::NoType && y.TypeKind != K::NoType) RecordError(TError::BooleanType);
        x.TypeKind = K::NoType;
      }
      break;
    }
  }
}

// factor = integer | character | real | ( expression ) | NOT factor | constant-name |
//          function-call | designator
//   =>  LoadConstant v | LoadReal k | expression | factor; Not | designator or call code
void TCompiler::CompileFactor(const TSymbolSet &fsys, TItem &x) {
  const TNestingGuard nesting(*this); // ( and NOT nest factors
  x.TypeKind = K::NoType;
  x.Ref = 0;
  TestSymbol(FactorBeginSymbols, fsys, TError::FactorExpected);
  while (FactorBeginSymbols.Contains(CurrentSymbol)) {
    switch (CurrentSymbol) {
    case SymIntegerConst:
    case SymCharConst:
      x.TypeKind = CurrentSymbol == SymIntegerConst ? K::IntegerType : K::CharType;
      x.Ref = 0;
      AppendCodeY(Op::LoadConstant, IntValue);
      NextSymbol();
      break;
    case SymRealConst: {
      x.TypeKind = K::RealType;
      x.Ref = 0;
      StoreReal(RealValue, true);
      NextSymbol();
      break;
    }
    case SymLeftParen:
      NextSymbol();
      CompileExpression(fsys + TSymbolSet{SymRightParen}, x);
      Expect(SymRightParen, TError::RightParenExpected);
      break;
    case SymNot:
      NextSymbol();
      CompileFactor(fsys, x);
      if (x.TypeKind == K::BooleanType)
        AppendCode(Op::Not);
      else if (x.TypeKind != K::NoType)
        RecordError(TError::BooleanType);
      break;
    default: // identifier
      CompileIdentifierFactor(*this, fsys, x);
      break;
    }
    // A factor followed by a symbol that cannot follow it; a factor that begins there is
    // compiled as well and replaces this one.
    TestSymbol(fsys, FactorBeginSymbols, TError::Syntax);
  }
}

// selector = { [ expression {, expression} ] | . field | ^ }
//   =>  per index: expression; Index a.  Field: LoadConstant offset; Add.  ^: LoadIndirectTop
void TCompiler::CompileSelector(const TSymbolSet &fsys, TItem &x) {
  if (x.TypeKind == K::ChannelType)
    RecordError(TError::ChannelError); // an array of channels is indexed, a channel not
  while (SelectorSymbols.Contains(CurrentSymbol)) {
    if (CurrentSymbol == SymLeftBracket) {
      do {
        NextSymbol();
        TItem y;
        CompileExpression(fsys + TSymbolSet{SymRightBracket, SymComma}, y);
        if (x.TypeKind != K::ArrayType) {
          RecordError(TError::NoArray);
        } else {
          const int a = x.Ref;
          const TArrayEntry &entry = T.ArrayAt(a);
          if (entry.IndexType != y.TypeKind)
            RecordError(TError::IndexType);
          else
            AppendCodeY(Op::Index, a);
          x = ElementOf(entry);
        }
      } while (CurrentSymbol == SymComma);
      Expect(SymRightBracket, TError::RightBracketExpected);
    } else if (CurrentSymbol == SymPeriod) {
      CompileFieldSelector(x);
    } else {
      CompilePointerSelector(x);
    }
  }
  TestSymbol(fsys, TSymbolSet{}, TError::Syntax);
}

// . field  =>  LoadConstant offset; Add
void TCompiler::CompileFieldSelector(TItem &x) {
  NextSymbol();
  if (CurrentSymbol != SymIdentifier) {
    RecordError(TError::IdentifierExpected);
    return;
  }
  if (x.TypeKind != K::RecordType) {
    RecordError(TError::NoRecord);
    return;
  }
  const int j = T.FindInChain(x.Ref, SymbolName); // the record's fields, last first
  if (j != 0) {
    const TIdentifierEntry &field = T.Identifiers[j];
    AppendCodeY(Op::LoadConstant, field.Address);
    AppendCode(Op::Add);
    x = ItemOf(field);
  } else {
    RecordError(TError::UndefinedIdentifier);
  }
  NextSymbol();
}

// ^  =>  LoadIndirectTop (the pointer's value, the target's address, replaces its address)
void TCompiler::CompilePointerSelector(TItem &x) {
  NextSymbol();
  if (x.TypeKind != K::PointerType) {
    RecordError(TError::NoPointer);
    return;
  }
  const TChannelEntry &target = T.ChannelAt(x.Ref);
  x.TypeKind = target.ElementType;
  x.Ref = target.ElementRef;
  x.Size = target.ElementSize;
  AppendCode(Op::LoadIndirectTop);
}

// The element type of a channel (or the target type of a pointer).
void TCompiler::ChannelElementItem(TItem &x) {
  const TChannelEntry &element = T.ChannelAt(x.Ref);
  x.TypeKind = element.ElementType;
  x.Ref = element.ElementRef;
  x.Size = element.ElementSize;
  x.HasChannel = false;
}

// Structured types fit only the same type entry; pointers fit when they point to the same
// type, and NIL (Ref 0) fits every pointer.
bool TCompiler::TypesIncompatible(TTypeKind k1, TTypeKind k2, int r1, int r2) const {
  if (k1 == k2 && r1 == r2) return false;
  if (k1 != K::PointerType || k2 != K::PointerType) return true;
  if (r1 == 0 || r2 == 0) return false;
  const TChannelEntry &a = T.ChannelAt(r1);
  const TChannelEntry &b = T.ChannelAt(r2);
  return a.ElementType != b.ElementType || a.ElementRef != b.ElementRef;
}

// The kind of an arithmetic result: REAL if either operand is, NoType after an error.
TTypeKind TCompiler::ResultType(TTypeKind a, TTypeKind b) {
  if (Above(a, K::IntegerType) || Above(b, K::IntegerType)) {
    RecordError(TError::ArithmeticType);
    return K::NoType;
  }
  if (a == K::NoType || b == K::NoType) return K::NoType;
  return a == K::RealType || b == K::RealType ? K::RealType : K::IntegerType;
}

// name ( expression )  =>  expression; [FloatTop 0]; StandardFunction n
// ABS and SQR of a real use the function number + 1; the real functions float an integer first.
void TCompiler::CompileStandardFunction(int n, int i, const TSymbolSet &fsys, TItem &x) {
  Expect(SymLeftParen, TError::LeftParenExpected);
  CompileExpression(fsys + TSymbolSet{SymRightParen}, x);
  const TTypeKind arg = x.TypeKind;
  const bool real = arg == K::RealType;
  const bool number = arg == K::RealType || arg == K::IntegerType;
  bool accepted = false;
  bool floatFirst = false;
  int code = n;
  using SF = TStandardFunction;
  switch (SF(n)) {
  case SF::Abs:
  case SF::Sqr: // the result has the argument's kind; a real takes the real form
    T.Identifiers[i].TypeKind = arg;
    accepted = number;
    if (real) code = n + 1;
    break;
  case SF::Odd:
  case SF::Chr: accepted = arg == K::IntegerType; break;
  case SF::Ord:
    accepted = arg == K::IntegerType || arg == K::BooleanType || arg == K::CharType;
    break;
  case SF::Succ:
  case SF::Pred: accepted = arg == K::CharType; break;
  default: // ROUND, TRUNC, SIN, COS, EXP, LN, SQRT, ARCTAN
    accepted = number;
    floatFirst = arg == K::IntegerType;
    break;
  }
  if (accepted) {
    if (floatFirst) AppendCodeY(Op::FloatTop, 0);
    AppendCodeY(Op::StandardFunction, code);
  } else if (arg != K::NoType) {
    RecordError(TError::ArgumentType);
  }
  x.TypeKind = T.Identifiers[i].TypeKind;
  Expect(SymRightParen, TError::RightParenExpected);
}

// name [( actual {, actual} )]
//   =>  MarkStack i; per actual: expression [LoadBlock size] (value) or
//       address [selectors] [CheckLocalTop] (VAR); [ForkMigrate cells]; Call psize-1;
//       [UpdateDisplay callee-level current-level]
void TCompiler::CompileCall(const TSymbolSet &fsys, int i) {
  AppendCodeY(Op::MarkStack, i);
  const TIdentifierEntry callee = T.Identifiers[i];
  const TBlockEntry &block = T.BlockAt(callee.Ref);
  const int last = block.LastParameter;
  int cp = i; // the formal parameters follow the callee's own entry

  // The parameter transfer belongs to the call that forms a FORK or FORALL body. Calls
  // nested in its actual parameters finish first but must not move the child yet: it still
  // has to evaluate the remaining parameters on its parent's processor.
  const bool forked = Context != nullptr && Context->ForkedCall;
  if (forked) Context->ForkedCall = false;

  if (CurrentSymbol == SymLeftParen) {
    do {
      NextSymbol();
      if (cp >= last) {
        RecordError(TError::ParameterCount); // too many actual parameters
      } else {
        ++cp;
        const TIdentifierEntry formal = T.Identifiers[cp];
        if (formal.Normal)
          CompileValueParameter(*this, fsys, formal);
        else
          CompileVarParameter(*this, fsys, formal);
      }
      TestSymbol(TSymbolSet{SymComma, SymRightParen}, fsys, TError::Syntax);
    } while (CurrentSymbol == SymComma);
    Expect(SymRightParen, TError::RightParenExpected);
  }
  if (cp < last) RecordError(TError::ParameterCount); // too few

  if (forked) AppendCodeY(Op::ForkMigrate, block.ParameterSize - 8);
  AppendCodeY(Op::Call, block.ParameterSize - 1);
  const int level = Context != nullptr ? Context->Level : 1;
  if (callee.Level < level) AppendCodeXY(Op::UpdateDisplay, callee.Level, level);
}

} // namespace concurro
