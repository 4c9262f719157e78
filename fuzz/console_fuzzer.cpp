// Console lines against a parallel program stopped at a breakpoint: every command, with any
// arguments, and the answers to its prompts. The fuzzed lines follow "BREAK 16" and "RUN".
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_session.h"

namespace {

constexpr const char *Program = R"(PROGRAM CONSOLE;
ARCHITECTURE HYPERCUBE(2);
CONST N = 3; HALF = 0.5;
TYPE LINK = ^NODE; NODE = RECORD V: INTEGER; R: REAL; NEXT: LINK END;
  ROW = ARRAY [0..1] OF NODE;
VAR I, K: INTEGER; R: REAL; L: SPINLOCK; P: LINK; B: BOOLEAN; CH: CHAR;
  A: ARRAY [-1..N] OF INTEGER;
  M: ARRAY [1..2] OF ROW;
  C: CHANNEL OF INTEGER;
  S: ARRAY [0..3] OF CHANNEL OF REAL;
PROCEDURE WORK(VAR X: INTEGER; Y: INTEGER);
VAR T: INTEGER;
BEGIN
  T := Y * 2;
  LOCK(L); X := X + T; UNLOCK(L)
END;
BEGIN
  NEW(P); P^.NEXT := P; P^.V := 7; R := HALF; B := TRUE; CH := 'Q';
  FORALL I := 0 TO N DO (@ I PORT S[I])
    VAR T: INTEGER;
    BEGIN
      T := I; C := T; S[I] := T / 2;
      WORK(A[I], T)
    END;
  FOR I := 0 TO N DO BEGIN K := C; R := R + S[I] END;
  FORK (@ 1) M[1][0].V := K;
  JOIN;
  READ(K);
  WRITELN(K, R:8:3, M[1][0].V)
END.
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Compiled once: the compiler has a harness of its own.
  static const auto tables = concurro::fuzzing::CompileOnce(Program);
  std::string lines = "BREAK 16\nRUN\n";
  lines.append(reinterpret_cast<const char *>(data), size);
  concurro::fuzzing::RunDebuggerInMemory(*tables, Program, lines, "12 34\n5.5\n");
  return 0;
}
