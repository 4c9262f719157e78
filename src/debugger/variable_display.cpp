// Naming and showing variables: the argument reader of WRITE and TRACE (process number, name
// looked up in the scopes on the process's display, index, field and pointer selectors) and
// the display of values of every type with its labels and indentation.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "debugger/debugger.h"
#include "machine/number_format.h"

namespace concurro {

namespace {

constexpr int DeepestIndentation = 60; // a value whose indentation would pass it is not shown
constexpr int MostFields = 19;         // fields a record display can show
constexpr int DisplayRealWidth = 23;   // 15 significant digits

// A location reached through a selector; only damaged tables could lead outside the store.
int32_t Within(int64_t location) {
  return int32_t(std::clamp<int64_t>(location, 0, StoreSize - 1));
}

// The cells of a value are read only inside the store; anything beyond reads as 0.
int32_t CellAt(const TMachine &m, int64_t location) {
  return TMachine::InStore(location) ? m.Store[size_t(location)] : 0;
}

std::string CharacterText(int32_t code) {
  return std::string(1, char(code));
}

std::string BooleanText(int32_t value) {
  return value == 0 ? "FALSE" : "TRUE";
}

// A field name right-aligned in 10 characters: its trailing blanks move to the front.
std::string RightAlignedName(const TName &name) {
  std::string text = NameText(name);
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return std::string(size_t(NameLength) - text.size(), ' ') + text;
}

} // namespace

// ---- the argument reader --------------------------------------------------------------------

// p name{selector}: the variable or constant, or nothing after an error (reported).
std::optional<TVariableArgument> TDebugger::ReadVariableArgument() {
  auto fail = [&](std::string_view message) -> std::optional<TVariableArgument> {
    if (!message.empty()) Console.WriteLine(message);
    Console.WriteLine();
    return std::nullopt;
  };

  const int number = Reader.ReadNumberArgument("Process:  ");
  if (number < 0) return fail("Invalid Process Number");
  if (!Machine.ProgramStarted) return fail("Must Run Program First");
  // Process 0 is the main program whatever its state; another must still be alive.
  if (number >= Machine.ProcessCount ||
      (number > 0 && Machine.Processes[size_t(number)].Status == ProcessTerminated)) {
    Console.WriteLine("Invalid Process Number");
    return fail("Type Status Command to Get List of Processes");
  }
  const TProcess &p = Machine.Processes[size_t(number)];

  Reader.SkipBlanks();
  while (Reader.EndOfLine) {
    if (Reader.InputEnded()) return fail({});
    Console.Write("Variable: ");
    Console.Flush();
    Reader.ReadLine();
    Reader.SkipBlanks();
  }
  TVariableArgument arg;
  arg.Name.fill(' ');
  for (int i = 0; i < TraceNameLength && Reader.Position + i <= Reader.LineLength; ++i)
    arg.Name[size_t(i)] = Reader.Line[size_t(Reader.Position + i)];

  if (!Reader.ReadWord()) return fail("Error in Variable Name");

  // The scopes on the process's display, innermost first; the standard identifiers are not
  // searched.
  int found = 0, level = 0;
  int top = DisplayCapacity - 1;
  while (top >= 1 && p.Display[size_t(top)] == -1)
    --top;
  for (int l = top; l >= 1 && found == 0; --l) {
    int block = 2;
    if (l > 1) {
      const int32_t owner = CellAt(Machine, int64_t(p.Display[size_t(l)]) + HeaderIdentifier);
      if (!Tables.IsIdentifier(owner)) continue;
      block = Tables.Identifiers[size_t(owner)].Ref;
    }
    if (!Tables.IsBlock(block)) continue;
    found = Tables.FindInChain(Tables.Blocks[size_t(block)].LastEntry, Reader.Word);
    level = l;
  }
  if (found == 0) return fail("Name Not Found");
  const TIdentifierEntry &e = Tables.Identifiers[size_t(found)];
  arg.Type = e.TypeKind;
  arg.Ref = e.Ref;
  if (e.Kind != TObjectKind::Constant && e.Kind != TObjectKind::Variable)
    return fail("Name Not Found");
  arg.IsVariable = e.Kind == TObjectKind::Variable;

  if (arg.IsVariable) {
    arg.Value = Within(int64_t(e.Address) + p.Display[size_t(level)]);
    if (!e.Normal)
      arg.Value = Within(CellAt(Machine, arg.Value)); // a VAR parameter holds the address
    if (StandardTypes.Contains(arg.Type)) {
      // A FORALL process reads its own copy of the loop's index: a cell of its base block
      // tagged with the variable's location, made for a body that starts at or before Pc.
      for (int32_t i = 0; i < p.ParamCount && i < BaseBlockSize; ++i) {
        const int64_t c = int64_t(p.StackBase) + i;
        if (!TMachine::InStore(c)) break;
        if (Machine.CellOwner[size_t(c)] == arg.Value &&
            std::nearbyint(Machine.RealStore[size_t(c)]) <= p.Pc) {
          arg.Value = int32_t(c);
          break;
        }
      }
    }
  } else {
    arg.Value = e.Address;
  }

  if (!ParseDebugSelectors(arg)) return fail({});
  Reader.SkipBlanks();
  if (!Reader.EndOfLine) return fail("Error in Variable Name");
  Console.WriteLine();
  return arg;
}

// {[index {, index}] | .field | ^}, each right after the name or the selector before it;
// false after an error (reported).
bool TDebugger::ParseDebugSelectors(TVariableArgument &arg) {
  auto fail = [&](std::string_view message) {
    Console.WriteLine(message);
    Console.WriteLine();
    return false;
  };
  while (!Reader.EndOfLine &&
         (Reader.CurrentChar == '[' || Reader.CurrentChar == '.' || Reader.CurrentChar == '^')) {
    if (Reader.CurrentChar == '[') {
      if (arg.Type != TTypeKind::ArrayType) return fail("INDEX OF NONARRAY TYPE");
      do {
        Reader.NextChar();
        // -1 is the reader's "no number"; an index of -1 that was read leaves it in Number.
        Reader.Number = 0;
        const int v = Reader.ReadNumberArgument("Process:  ");
        const bool noNumber = v == -1 && Reader.Number != -1;
        if (noNumber || arg.Type != TTypeKind::ArrayType || !Tables.IsArray(arg.Ref))
          return fail("Error in Array Index");
        const TArrayEntry &a = Tables.ArrayAt(arg.Ref);
        if (a.IndexType != TTypeKind::IntegerType) return fail("Only Integer Indices Allowed");
        if (v < a.Low) return fail("Index Too Low");
        if (v > a.High) return fail("Index Too High");
        arg.Value = Within(int64_t(arg.Value) + int64_t(v - a.Low) * a.ElementSize);
        arg.Type = a.ElementType;
        arg.Ref = a.ElementRef;
        Reader.SkipBlanks();
      } while (!Reader.EndOfLine && Reader.CurrentChar == ',');
      if (!Reader.EndOfLine && Reader.CurrentChar == ']') Reader.NextChar();
    } else if (Reader.CurrentChar == '.') {
      Reader.NextChar();
      if (arg.Type != TTypeKind::RecordType || !Reader.ReadWord())
        return fail("Error in Record Component");
      const int found = Tables.FindInChain(arg.Ref, Reader.Word);
      if (found == 0) return fail("Record Component Not Found");
      const TIdentifierEntry &field = Tables.Identifiers[size_t(found)];
      arg.Value = Within(int64_t(arg.Value) + field.Address);
      arg.Type = field.TypeKind;
      arg.Ref = field.Ref;
    } else {
      if (arg.Type != TTypeKind::PointerType) return fail("Nonpointer Variable Cannot Have ^");
      const int32_t target = CellAt(Machine, arg.Value);
      if (target == 0) return fail("Pointer is NIL");
      if (!TMachine::InStore(target)) return fail("Pointer Outside the Store");
      const TChannelEntry &c = Tables.ChannelAt(arg.Ref);
      arg.Type = c.ElementType;
      arg.Ref = c.ElementRef;
      arg.Value = target;
      Reader.NextChar();
    }
  }
  Console.WriteLine();
  return true;
}

// ---- WRITE ----------------------------------------------------------------------------------

// WRITE p name: the value of a variable or constant; an array asks which indexes to show.
void TDebugger::WriteCommand() {
  const std::optional<TVariableArgument> arg = ReadVariableArgument();
  if (!arg) return;
  if (!arg->IsVariable) {
    const int32_t value = arg->Value;
    switch (arg->Type) {
    case TTypeKind::RealType: {
      const bool known = value >= 1 && value < std::min(Tables.RealCount, RealCapacity + 1);
      const double r = known ? Tables.Reals[size_t(value)] : 0;
      Files.OutputLine(FormatExponent(r, DisplayRealWidth));
      break;
    }
    case TTypeKind::IntegerType: Files.OutputLine(std::to_string(value)); break;
    case TTypeKind::BooleanType: Files.OutputLine(BooleanText(value)); break;
    case TTypeKind::CharType: Files.OutputLine(CharacterText(value)); break;
    default: break; // NIL has no value to show
    }
    return;
  }
  if (arg->Type != TTypeKind::ArrayType || !Tables.IsArray(arg->Ref)) {
    DisplayValue(1, arg->Type, arg->Ref, arg->Value);
    return;
  }
  const TArrayEntry &a = Tables.ArrayAt(arg->Ref);
  Console.Write("Index Range: ");
  Console.Flush();
  Reader.ReadLine();
  int first = a.Low, last = a.High;
  if (Reader.ReadRange(first, last)) {
    Console.WriteLine("Error in Range");
    return;
  }
  if (first < a.Low || last > a.High) {
    Console.WriteLine("Array Bounds Exceeded");
    return;
  }
  for (int i = first; i <= last; ++i) {
    Files.Output(FormatInteger(i, 5) + "--> ");
    DisplayValue(10, a.ElementType, a.ElementRef, arg->Value + int64_t(i - a.Low) * a.ElementSize);
  }
}

// ---- the display ----------------------------------------------------------------------------

void TDebugger::WriteTooDeep() {
  Files.OutputLine();
  Files.OutputLine("Data Has Too Many Levels of Structure");
}

// The value of type (kind, ref) at location, indented to column n, ended by a line end.
void TDebugger::DisplayValue(int n, TTypeKind kind, int32_t ref, int64_t location) {
  if (n > DeepestIndentation) return WriteTooDeep();
  switch (kind) {
  case TTypeKind::RealType:
  case TTypeKind::IntegerType:
  case TTypeKind::BooleanType:
  case TTypeKind::CharType:
  case TTypeKind::SpinlockType: DisplayScalar(kind, location); break;
  case TTypeKind::ArrayType: DisplayArray(n, ref, location); break;
  case TTypeKind::RecordType: DisplayRecord(n, ref, location); break;
  case TTypeKind::ChannelType: DisplayChannel(n, ref, location); break;
  case TTypeKind::PointerType: DisplayPointer(n, ref, CellAt(Machine, location)); break;
  default: break;
  }
}

void TDebugger::DisplayScalar(TTypeKind kind, int64_t location) {
  const int32_t v = CellAt(Machine, location);
  switch (kind) {
  case TTypeKind::RealType:
    // A real never assigned still has integer part 0.
    Files.OutputLine(v == 0
                         ? std::string("0")
                         : FormatExponent(Machine.RealStore[size_t(location)], DisplayRealWidth));
    break;
  case TTypeKind::IntegerType: Files.OutputLine(std::to_string(v)); break;
  case TTypeKind::BooleanType: Files.OutputLine(BooleanText(v)); break;
  case TTypeKind::CharType: Files.OutputLine(CharacterText(v)); break;
  default: Files.OutputLine(v == 0 ? "UNLOCKED" : "LOCKED"); break;
  }
}

void TDebugger::DisplayArray(int n, int32_t ref, int64_t location) {
  Files.OutputLine("ARRAY");
  if (!Tables.IsArray(ref)) return;
  const TArrayEntry &a = Tables.ArrayAt(ref);
  for (int i = a.Low; i <= a.High; ++i) {
    Files.Output(std::string(size_t(n - 1), ' ') + FormatInteger(i, 5) + "-->");
    DisplayValue(n + 9, a.ElementType, a.ElementRef, location + int64_t(i - a.Low) * a.ElementSize);
  }
}

void TDebugger::DisplayRecord(int n, int32_t ref, int64_t location) {
  // The field chain runs from the last field to the first.
  std::array<int, MostFields> fields{};
  int count = 0;
  for (int j = ref; Tables.IsIdentifier(j) && j != 0; j = Tables.Identifiers[size_t(j)].Link) {
    if (count == MostFields) {
      Files.OutputLine("Record Has Too Many Components");
      Files.OutputLine();
      return;
    }
    fields[size_t(count++)] = j;
  }
  Files.OutputLine("  RECORD");
  for (int k = count - 1; k >= 0; --k) {
    const TIdentifierEntry &f = Tables.Identifiers[size_t(fields[size_t(k)])];
    Files.Output(std::string(size_t(n - 1), ' ') + RightAlignedName(f.Name) + ": ");
    DisplayValue(n + 12, f.TypeKind, f.Ref, location + f.Address);
  }
  Files.OutputLine();
}

// The cell holds the channel's number in the machine's channel table, 0 while it is unused.
void TDebugger::DisplayChannel(int n, int32_t ref, int64_t location) {
  const int32_t number = CellAt(Machine, location);
  if (!Machine.ChannelIsOpen(number)) {
    Files.OutputLine(" CHANNEL IS EMPTY");
    return;
  }
  const TChannel &c = Machine.Channels[size_t(number)];
  if (c.Count == 0) {
    Files.OutputLine("CHANNEL IS EMPTY");
    return;
  }
  Files.OutputLine("CHANNEL");
  const TChannelEntry &type = Tables.ChannelAt(ref);
  const TTypeKind kind = type.ElementType;
  int32_t m = c.Head;
  // The queue is followed in the order of receipt, never further than the pool is long.
  for (int shown = 0; m >= 1 && m <= MessagePoolSize && shown < MessagePoolSize; ++shown) {
    const bool arrived = Machine.MessageTime[size_t(m)] <= Machine.Clock + 10 || Machine.IsShared();
    Files.Output(std::string(size_t(n - 1), ' ') + (arrived ? "     >" : "   **>"));
    const int32_t value = Machine.MessageValue[size_t(m)];
    switch (kind) {
    case TTypeKind::RealType:
      Files.OutputLine(FormatExponent(Machine.MessageReal[size_t(m)], DisplayRealWidth));
      break;
    case TTypeKind::BooleanType: Files.OutputLine(BooleanText(value)); break;
    case TTypeKind::CharType: Files.OutputLine(CharacterText(value)); break;
    case TTypeKind::ArrayType:
    case TTypeKind::RecordType: DisplayValue(n + 7, kind, type.ElementRef, value); break;
    case TTypeKind::PointerType:
      // The message holds the pointer itself, not the location of a pointer cell.
      if (n + 7 > DeepestIndentation)
        WriteTooDeep();
      else
        DisplayPointer(n + 7, type.ElementRef, value);
      break;
    default: Files.OutputLine(std::to_string(value)); break;
    }
    m = Machine.MessageNext[size_t(m)];
  }
}

// A pointer whose value is target: NIL, or what it points to.
void TDebugger::DisplayPointer(int n, int32_t ref, int32_t target) {
  if (target == 0) {
    Files.OutputLine("NIL POINTER");
    return;
  }
  Files.OutputLine("POINTER");
  Files.Output(std::string(size_t(n), ' ') + "  TO^  ");
  if (!Tables.IsChannel(ref) || !TMachine::InStore(target)) {
    Files.OutputLine();
    return;
  }
  const TChannelEntry &c = Tables.ChannelAt(ref);
  DisplayValue(n + 8, c.ElementType, c.ElementRef, target);
}

} // namespace concurro
