// STACK n[:m]: the integer parts of store cells n..m.
#include <algorithm>
#include <string>

#include "debugger/debugger.h"
#include "machine/number_format.h"

namespace concurro {

void TDebugger::StackCommand() {
  int first = -1, last = -1;
  if (Reader.ReadRange(first, last) || first < 0) {
    Console.WriteLine("Error in Range");
    return;
  }
  last = std::min(last, StoreSize - 1);
  Files.OutputLine("STACK ADDRESS   VALUE");
  // A cell holding a real shows the real marker.
  for (int a = first; a <= last; ++a)
    Files.OutputLine(FormatInteger(a, 8) + FormatInteger(Machine.Store[size_t(a)], 11));
  Files.OutputLine();
}

} // namespace concurro
