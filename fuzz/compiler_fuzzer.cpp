// The compiler on arbitrary bytes: the editor text becomes the source text as the Compile
// command writes it, and is compiled in memory, its error listing included.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>

#include "fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace concurro;
  static auto tables = std::make_unique<TCompilerTables>();
  *tables = TCompilerTables{};
  std::istringstream source(
      TWorkFiles::SourceText(std::string_view(reinterpret_cast<const char *>(data), size)));
  std::ostringstream errors;
  fuzzing::TFuzzConsole console({});
  TCompiler compiler(*tables, source, errors, console);
  try {
    compiler.CompileProgram();
    if (compiler.HasErrors()) compiler.ListErrors();
  } catch (const TCompileAbort &) {
  }
  return 0;
}
