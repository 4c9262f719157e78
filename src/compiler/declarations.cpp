// Declarations: entering and finding names (scopes, WITH records, records' field chains),
// constants and constant expressions, types (arrays, records, channels, pointers with
// forward placeholders), formal parameters, and the CONST, TYPE, VAR, PROCEDURE and FUNCTION
// sections of a block. Data addresses and record offsets are handed out here.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "compiler/compiler.h"

namespace concurro {

namespace {

// Sizes and addresses saturate here, far above anything the store holds, so that absurd
// declarations (already marked with error 49) cannot overflow the arithmetic.
constexpr int64_t SizeCeiling = int64_t(1) << 30;

int32_t ClampSize(int64_t size) {
  return int32_t(std::clamp<int64_t>(size, 0, SizeCeiling));
}

// sign × value with 32-bit wrap-around (a constant expression may have reached -2^31).
int32_t Signed(int32_t sign, int32_t value) {
  return sign < 0 ? int32_t(0u - uint32_t(value)) : value;
}

bool IsPlaceholder(const TIdentifierEntry &e) {
  return e.Kind == TObjectKind::TypeIdentifier && e.TypeKind == TTypeKind::ForwardType;
}

// An activation record is addressed by 16-bit operands; one that grows past MaxTypeSize
// cannot be reached and is refused (once, where it crosses the limit).
void CheckDataAddress(TCompiler &c, int32_t before) {
  if (before <= MaxTypeSize && c.Context->DataAddress > MaxTypeSize)
    c.RecordError(TError::StoreOverflow);
}

// Gives the entries first..last (one declaration group) the group's type and their places:
// consecutive offsets from `next`, each advancing it by `step` (the type's size, or 1 for a
// VAR parameter).
void FillGroup(TCompiler &c, int first, int last, const TItem &type, bool normal, int32_t &next,
               int32_t step) {
  for (int k = first; k <= last; ++k) {
    TIdentifierEntry &e = c.T.Identifiers[size_t(k)];
    e.TypeKind = type.TypeKind;
    e.Ref = int16_t(type.Ref);
    e.HasChannel = type.HasChannel;
    e.Size = type.Size;
    e.Level = uint8_t(c.Context->Level);
    e.Normal = normal;
    e.Address = next;
    next = ClampSize(int64_t(next) + step);
  }
}

// Enters the names of one group: name {, name}.
void EnterNameList(TCompiler &c, TObjectKind kind) {
  c.EnterDeclaredName(kind);
  while (c.CurrentSymbol == SymComma) {
    c.NextSymbol();
    c.EnterDeclaredName(kind);
  }
}

TItem ParseArrayType(TCompiler &c, const TSymbolSet &stop);
TItem ParseRecordType(TCompiler &c, const TSymbolSet &stop);
int ParseChannelType(TCompiler &c, const TSymbolSet &stop);
bool ParseFieldList(TCompiler &c, const TSymbolSet &stop, bool &oversized);

// low .. high ( , dimension | ] OF type )  =>  one array-table entry per dimension
TItem ParseArrayType(TCompiler &c, const TSymbolSet &stop) {
  TConstant low = c.ParseConstant(TSymbolSet{SymRightBracket, SymColon, SymOf} + stop);
  if (low.TypeKind == TTypeKind::RealType) {
    c.RecordError(TError::IndexBound);
    low = {TTypeKind::IntegerType, 0};
  }
  c.Expect(SymColon, TError::RangeExpected);
  TConstant high = c.ParseConstant(TSymbolSet{SymRightBracket, SymComma, SymOf} + stop);
  if (high.TypeKind != low.TypeKind) {
    c.RecordError(TError::IndexBound);
    high.Value = low.Value;
  }
  c.EnterArray(low.TypeKind, low.Value, high.Value);
  const int r = c.T.ArrayCount;

  TItem element;
  if (c.CurrentSymbol == SymComma) {
    c.NextSymbol();
    element = ParseArrayType(c, stop);
    element.TypeKind = TTypeKind::ArrayType;
  } else {
    c.Expect(SymRightBracket, TError::RightBracketExpected);
    c.Expect(SymOf, TError::OfExpected);
    element = c.ParseType(stop, false);
  }

  TArrayEntry &entry = c.T.Arrays[size_t(r)];
  entry.ElementType = element.TypeKind;
  entry.ElementRef = int16_t(element.Ref);
  entry.ElementSize = element.Size;
  entry.HasChannel = element.HasChannel;
  // An empty range (already marked with error 27) counts as no cells.
  const int64_t count = std::max<int64_t>(int64_t(entry.High) - entry.Low + 1, 0);
  entry.Size = ClampSize(count * element.Size);
  if (entry.Size > MaxTypeSize && element.Size <= MaxTypeSize) c.RecordError(TError::StoreOverflow);
  return {TTypeKind::ArrayType, r, entry.Size, element.HasChannel};
}

// CHANNEL OF type  =>  a channel-table entry describing the element type
int ParseChannelType(TCompiler &c, const TSymbolSet &stop) {
  c.NewChannelEntry();
  const int r = c.T.ChannelCount; // reserved before the element, which may take entries too
  const TItem element = c.ParseType(stop, false);
  if (element.HasChannel) c.RecordError(TError::ChannelError);
  TChannelEntry &entry = c.T.Channels[size_t(r)];
  entry.ElementType = element.TypeKind;
  entry.ElementRef = int16_t(element.Ref);
  entry.ElementSize = element.Size;
  return r;
}

// RECORD field list END  =>  fields chained from the last one, offsets from 0
TItem ParseRecordType(TCompiler &c, const TSymbolSet &stop) {
  TBlockContext &ctx = *c.Context;
  const int32_t savedOffset = ctx.FieldOffset;
  const int32_t savedHead = ctx.FieldChainHead;
  ctx.FieldOffset = 0;
  ctx.FieldChainHead = 0;
  bool oversized = false;
  const bool hasChannel = ParseFieldList(c, stop, oversized);
  c.Expect(SymEnd, TError::EndExpected);
  TItem type{TTypeKind::RecordType, ctx.FieldChainHead, ctx.FieldOffset, hasChannel};
  if (type.Size > MaxTypeSize && !oversized) c.RecordError(TError::StoreOverflow);
  ctx.FieldOffset = savedOffset;
  ctx.FieldChainHead = savedHead;
  return type;
}

// name {, name} : type { ; name {, name} : type }  =>  fields with offsets; result: HasChannel
bool ParseFieldList(TCompiler &c, const TSymbolSet &stop, bool &oversized) {
  bool hasChannel = false;
  while (c.CurrentSymbol == SymIdentifier) {
    const int t0 = c.T.IdentifierTop;
    EnterNameList(c, TObjectKind::Field);
    c.Expect(SymColon, TError::ColonExpected);
    // An anonymous record type enters its own fields while it is parsed: the group ends here.
    const int t1 = c.T.IdentifierTop;
    const TItem type =
        c.ParseType(TSymbolSet{SymComma, SymSemicolon, SymIdentifier, SymEnd} + stop, false);
    if (type.HasChannel) hasChannel = true;
    if (type.Size > MaxTypeSize) oversized = true;
    FillGroup(c, t0 + 1, t1, type, true, c.Context->FieldOffset, type.Size);
    if (c.CurrentSymbol != SymEnd) {
      c.Expect(SymSemicolon, TError::SemicolonExpected);
      c.TestSymbol(TSymbolSet{SymIdentifier, SymEnd, SymSemicolon}, stop, TError::Syntax);
    }
  }
  return hasChannel;
}

} // namespace

// A name is searched in the current scope only (or, for a field, in the record being parsed),
// so an inner declaration hides an outer one. A type declaration that meets a forward
// placeholder of its name takes that entry over. A name declared twice is marked with error 1
// and still gets an entry of its own, outside every chain: the first declaration stays what
// lookups find, and the rest of the declaration fills an entry nobody reaches.
int TCompiler::EnterIdentifier(const TName &name, TObjectKind kind) {
  if (T.IdentifierTop >= IdentifierCapacity - 1) TableOverflow(TableIdentifier);
  const bool isField = kind == TObjectKind::Field;
  const int block = Display[size_t(Context->Level)];
  const int head = isField ? Context->FieldChainHead : T.Blocks[size_t(block)].LastEntry;

  const int found = T.FindInChain(head, name);
  bool linked = true;
  if (found != 0) {
    if (kind == TObjectKind::TypeIdentifier && IsPlaceholder(T.Identifiers[size_t(found)]))
      return found;
    RecordError(TError::MultipleDefinition);
    linked = false;
  }

  const int index = ++T.IdentifierTop;
  TIdentifierEntry &e = T.Identifiers[size_t(index)];
  e = TIdentifierEntry{};
  e.Name = name;
  e.Link = int16_t(head);
  e.Kind = kind;
  e.TypeKind = TTypeKind::NoType;
  e.Level = uint8_t(Context->Level);
  if (linked) {
    if (isField)
      Context->FieldChainHead = index;
    else
      T.Blocks[size_t(block)].LastEntry = int16_t(index);
  }
  return index;
}

// Fields of the open WITH records first, innermost first; then the scopes from the current
// level down to the standard scope.
TFound TCompiler::FindIdentifier(const TName &name) const {
  for (int i = std::min(Context->WithDepth, WithCapacity); i >= 1; --i) {
    const int j = T.FindInChain(WithTable[size_t(i)], name);
    if (j != 0 && T.Identifiers[size_t(j)].Kind == TObjectKind::Field) return {j, i};
  }
  for (int l = std::min(Context->Level, DisplayCapacity - 1); l >= 0; --l) {
    const int block = Display[size_t(l)];
    if (!T.IsBlock(block)) continue;
    const int j = T.FindInChain(T.Blocks[size_t(block)].LastEntry, name);
    if (j != 0) return {j, 0};
  }
  return {};
}

// As FindIdentifier, recording error 0 for a missing name. A field of an open WITH record
// leaves its address on the stack:  LoadValue level, WITH slot; LoadConstant offset; Add.
int TCompiler::LookupIdentifier(const TName &name) {
  const TFound found = FindIdentifier(name);
  if (found.WithLevel != 0) {
    AppendCodeXY(Op::LoadValue, Context->Level, Context->DataAddress + found.WithLevel - 1);
    AppendCodeY(Op::LoadConstant, T.Identifiers[size_t(found.Entry)].Address);
    AppendCode(Op::Add);
  } else if (found.Entry == 0) {
    RecordError(TError::UndefinedIdentifier);
  }
  return found.Entry;
}

// identifier  =>  a new entry of the given kind
void TCompiler::EnterDeclaredName(TObjectKind kind) {
  if (CurrentSymbol == SymIdentifier) {
    EnterIdentifier(SymbolName, kind);
    NextSymbol();
  } else {
    RecordError(TError::IdentifierExpected);
  }
}

// char | operand { (+|-|*) operand }, operand = [+|-] (constant name | integer | real)
//   =>  no code; reals go to the real table. An operator follows only an integer operand, and
// every operand after one must be an integer (error 25). Integer expressions follow the usual
// precedence: * before + and -, operators of equal rank from the left, each operand with its
// own sign, all in 32-bit wrap-around: 10 - 3 - 2 is 5, -2 * 3 + 10 is 4.
TConstant TCompiler::ParseConstant(const TSymbolSet &stop) {
  const TNestingGuard nesting(*this);
  // The integer operands in order and the operator before each (none before the first).
  std::vector<int32_t> operands;
  std::vector<int> operators;
  TConstant first;
  bool badOperand = false; // an operand after an operator that is not an integer
  for (;;) {
    TConstant c;
    TestSymbol(ConstantBeginSymbols, stop, TError::ConstantExpected);
    if (ConstantBeginSymbols.Contains(CurrentSymbol)) {
      if (CurrentSymbol == SymCharConst) {
        c = {TTypeKind::CharType, IntValue};
        NextSymbol();
      } else {
        int32_t sign = 1;
        if (CurrentSymbol == SymPlus || CurrentSymbol == SymMinus) {
          if (CurrentSymbol == SymMinus) sign = -1;
          NextSymbol();
        }
        if (CurrentSymbol == SymIdentifier) {
          const int i = LookupIdentifier(SymbolName);
          if (i != 0) {
            const TIdentifierEntry &e = T.Identifiers[size_t(i)];
            if (e.Kind != TObjectKind::Constant) {
              RecordError(TError::ConstantIdentifierExpected);
            } else if (e.TypeKind == TTypeKind::RealType) {
              // Every use of a real constant name takes a real-table entry of its own.
              const double value =
                  e.Address >= 1 && e.Address <= RealCapacity ? T.Reals[size_t(e.Address)] : 0.0;
              c = {TTypeKind::RealType, StoreReal(sign * value)};
            } else {
              c = {e.TypeKind, Signed(sign, e.Address)};
            }
          }
          NextSymbol();
        } else if (CurrentSymbol == SymIntegerConst) {
          c = {TTypeKind::IntegerType, Signed(sign, IntValue)};
          NextSymbol();
        } else if (CurrentSymbol == SymRealConst) {
          c = {TTypeKind::RealType, StoreReal(sign * RealValue)};
          NextSymbol();
        } else {
          SkipTo(stop, TError::ConstantExpected);
        }
      }
    }
    if (operands.empty() && operators.empty()) {
      first = c;
    } else if (c.TypeKind != TTypeKind::IntegerType) {
      badOperand = true;
      operators.pop_back();
      break;
    }
    if (c.TypeKind != TTypeKind::IntegerType) break;
    operands.push_back(c.Value);
    if (CurrentSymbol != SymPlus && CurrentSymbol != SymMinus && CurrentSymbol != SymTimes) break;
    operators.push_back(CurrentSymbol);
    NextSymbol();
  }
  TestSymbol(stop, {}, TError::Syntax);
  if (badOperand) RecordError(TError::ConstantIdentifierExpected);
  if (first.TypeKind == TTypeKind::IntegerType) {
    // Sum of products, computed without signed overflow.
    uint32_t sum = 0, product = uint32_t(operands[0]);
    int sumOperator = SymPlus;
    for (size_t k = 0; k < operators.size(); ++k) {
      const uint32_t v = uint32_t(operands[k + 1]);
      if (operators[k] == SymTimes) {
        product *= v;
      } else {
        sum = sumOperator == SymPlus ? sum + product : sum - product;
        sumOperator = operators[k];
        product = v;
      }
    }
    sum = sumOperator == SymPlus ? sum + product : sum - product;
    first.Value = int32_t(sum);
  }
  return first;
}

// type name | ARRAY [ dimensions ] OF type | CHANNEL OF type | RECORD fields END | ^ type
//   =>  the type's kind, reference, size and HasChannel; no code
TItem TCompiler::ParseType(const TSymbolSet &stop, bool forwardAllowed) {
  TItem type;
  TestSymbol(TypeBeginSymbols, stop, TError::IdentifierOrArrayExpected);
  if (TypeBeginSymbols.Contains(CurrentSymbol)) {
    switch (CurrentSymbol) {
    case SymIdentifier: {
      const int i = LookupIdentifier(SymbolName);
      if (i != 0) {
        const TIdentifierEntry &e = T.Identifiers[size_t(i)];
        if (e.Kind != TObjectKind::TypeIdentifier) {
          RecordError(TError::TypeIdentifierExpected);
        } else if (e.TypeKind == TTypeKind::NoType || e.TypeKind == TTypeKind::ForwardType) {
          // A type still being declared, or a forward placeholder used other than behind "^".
          RecordError(TError::UndefinedType);
        } else {
          type = {e.TypeKind, e.Ref, e.Address, e.HasChannel};
        }
      }
      NextSymbol();
      break;
    }
    case SymArray:
      NextSymbol();
      Expect(SymLeftBracket, TError::LeftBracketExpected);
      type = ParseArrayType(*this, stop);
      break;
    case SymChannel:
      NextSymbol();
      Expect(SymOf, TError::OfExpected);
      type = {TTypeKind::ChannelType, ParseChannelType(*this, stop), 1, true};
      break;
    case SymRecord:
      NextSymbol();
      if (CurrentSymbol != SymIdentifier) RecordError(TError::IdentifierExpected);
      type = ParseRecordType(*this, stop);
      break;
    case SymCaret: {
      NextSymbol();
      NewChannelEntry();
      const int r = T.ChannelCount;
      type = {TTypeKind::PointerType, r, 1, false};
      // (No WITH is open in declarations: only the scopes are searched.)
      const int known = CurrentSymbol == SymIdentifier ? FindIdentifier(SymbolName).Entry : 0;
      if (CurrentSymbol == SymIdentifier && forwardAllowed && known == 0) {
        // A name declared later in this TYPE section: a placeholder stands for it meanwhile.
        const int placeholder = EnterIdentifier(SymbolName, TObjectKind::TypeIdentifier);
        T.Identifiers[size_t(placeholder)].TypeKind = TTypeKind::ForwardType;
        T.Channels[size_t(r)] = {TTypeKind::ForwardType, int16_t(placeholder), 0};
        NextSymbol();
      } else if (known != 0 && IsPlaceholder(T.Identifiers[size_t(known)])) {
        // Completed together with the pointer that made the placeholder.
        T.Channels[size_t(r)] = {TTypeKind::ForwardType, int16_t(known), 0};
        NextSymbol();
      } else {
        const TItem target = ParseType(stop, false);
        T.Channels[size_t(r)] = {target.TypeKind, int16_t(target.Ref), target.Size};
      }
      break;
    }
    default: break;
    }
  }
  TestSymbol(stop, {}, TError::Syntax);
  return type;
}

// ( [VAR] name {, name} : type name { ; [VAR] name {, name} : type name } )
//   =>  parameters from data address 8: a value parameter takes its type's size, a VAR
//       parameter one cell (the address of the actual variable)
void TCompiler::ParseParameterList() {
  TBlockContext &ctx = *Context;
  NextSymbol();
  TItem type;
  TestSymbol(TSymbolSet{SymVar, SymIdentifier}, TSymbolSet{SymRightParen} + ctx.Follow,
             TError::IdentifierOrVarExpected);
  while (CurrentSymbol == SymVar || CurrentSymbol == SymIdentifier) {
    const bool isVar = CurrentSymbol == SymVar;
    if (isVar) NextSymbol();
    const int t0 = T.IdentifierTop;
    EnterNameList(*this, TObjectKind::Variable);
    const int t1 = T.IdentifierTop;
    if (CurrentSymbol == SymColon) {
      NextSymbol();
      if (CurrentSymbol != SymIdentifier) {
        RecordError(TError::IdentifierExpected);
      } else {
        const int x = LookupIdentifier(SymbolName);
        NextSymbol();
        if (x != 0) {
          const TIdentifierEntry &e = T.Identifiers[size_t(x)];
          if (e.Kind != TObjectKind::TypeIdentifier) {
            RecordError(TError::TypeIdentifierExpected);
          } else {
            type = {e.TypeKind, e.Ref, e.Address, e.HasChannel};
            if (!isVar && type.HasChannel)
              RecordError(TError::ParameterType); // a channel cannot be copied
          }
        }
      }
      TestSymbol(TSymbolSet{SymSemicolon, SymRightParen},
                 TSymbolSet{SymComma, SymIdentifier} + ctx.Follow, TError::SemicolonExpected);
    } else {
      RecordError(TError::RightParenExpected);
    }
    const int32_t before = ctx.DataAddress;
    FillGroup(*this, t0 + 1, t1, type, !isVar, ctx.DataAddress, isVar ? 1 : type.Size);
    CheckDataAddress(*this, before);
    if (CurrentSymbol != SymRightParen) {
      Expect(SymSemicolon, TError::SemicolonExpected);
      TestSymbol(TSymbolSet{SymVar, SymIdentifier}, TSymbolSet{SymRightParen} + ctx.Follow,
                 TError::Syntax);
    }
  }
  if (CurrentSymbol == SymRightParen) {
    NextSymbol();
    TestSymbol(TSymbolSet{SymSemicolon, SymColon}, ctx.Follow, TError::Syntax);
  } else {
    RecordError(TError::RightParenExpected);
  }
}

// CONST name = constant ; { name = constant ; }  =>  no code
void TCompiler::ConstantDeclaration() {
  NextSymbol();
  TestSymbol(TSymbolSet{SymIdentifier}, BlockBeginSymbols, TError::IdentifierExpected);
  while (CurrentSymbol == SymIdentifier) {
    const int e = EnterIdentifier(SymbolName, TObjectKind::Constant);
    NextSymbol();
    Expect(SymEqual, TError::EqualExpected);
    const TConstant c =
        ParseConstant(TSymbolSet{SymComma, SymSemicolon, SymIdentifier} + Context->Follow);
    TIdentifierEntry &entry = T.Identifiers[size_t(e)];
    entry.TypeKind = c.TypeKind;
    entry.Ref = 0;
    entry.Address = c.Value;
    ExpectSemicolon();
  }
}

// TYPE name = type ; { name = type ; }  =>  no code; pointers to names declared later in the
// section are completed when the name is declared, and error 69 marks those never declared
void TCompiler::TypeDeclaration() {
  NextSymbol();
  TestSymbol(TSymbolSet{SymIdentifier}, BlockBeginSymbols, TError::IdentifierExpected);
  const int c0 = T.ChannelCount;
  while (CurrentSymbol == SymIdentifier) {
    const int e = EnterIdentifier(SymbolName, TObjectKind::TypeIdentifier);
    NextSymbol();
    Expect(SymEqual, TError::EqualExpected);
    const TItem type =
        ParseType(TSymbolSet{SymComma, SymSemicolon, SymIdentifier} + Context->Follow, true);
    TIdentifierEntry &entry = T.Identifiers[size_t(e)];
    if (entry.TypeKind == TTypeKind::ForwardType) {
      for (int ch = 1; ch <= T.ChannelCount; ++ch) {
        TChannelEntry &channel = T.Channels[size_t(ch)];
        if (channel.ElementType == TTypeKind::ForwardType && channel.ElementRef == e)
          channel = {type.TypeKind, int16_t(type.Ref), type.Size};
      }
    }
    entry.TypeKind = type.TypeKind;
    entry.Ref = int16_t(type.Ref);
    entry.HasChannel = type.HasChannel;
    entry.Address = type.Size;
    ExpectSemicolon();
  }
  for (int ch = c0 + 1; ch <= T.ChannelCount; ++ch)
    if (T.Channels[size_t(ch)].ElementType == TTypeKind::ForwardType)
      RecordError(TError::UndefinedForward);
}

// VAR name {, name} : type ; { name {, name} : type ; }  =>  no code; consecutive data
// addresses in the order written
void TCompiler::VariableDeclaration() {
  TBlockContext &ctx = *Context;
  NextSymbol();
  while (CurrentSymbol == SymIdentifier) {
    const int t0 = T.IdentifierTop;
    EnterNameList(*this, TObjectKind::Variable);
    Expect(SymColon, TError::ColonExpected);
    // An anonymous record type enters its own fields while it is parsed: the group ends here.
    const int t1 = T.IdentifierTop;
    const TItem type =
        ParseType(TSymbolSet{SymComma, SymSemicolon, SymIdentifier} + ctx.Follow, false);
    const int32_t before = ctx.DataAddress;
    FillGroup(*this, t0 + 1, t1, type, true, ctx.DataAddress, type.Size);
    CheckDataAddress(*this, before);
    ExpectSemicolon();
  }
}

// (PROCEDURE | FUNCTION) name [parameters] [: type name] ; block ;
//   =>  the block's code, then ReturnProcedure or ReturnFunction
void TCompiler::ProcedureDeclaration() {
  const bool isFunction = CurrentSymbol == SymFunction;
  NextSymbol();
  TName name = BlankName;
  if (CurrentSymbol == SymIdentifier)
    name = SymbolName;
  else
    RecordError(TError::IdentifierExpected);
  const int e = EnterIdentifier(name, isFunction ? TObjectKind::Function : TObjectKind::Procedure);
  T.Identifiers[size_t(e)].Normal = true;
  NextSymbol();
  CompileBlock(Context->Follow + TSymbolSet{SymSemicolon}, isFunction, Context->Level + 1);
  AppendCode(isFunction ? Op::ReturnFunction : Op::ReturnProcedure);
  Expect(SymSemicolon, TError::SemicolonExpected);
}

} // namespace concurro
