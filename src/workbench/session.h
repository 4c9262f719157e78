// The compile-and-run session and the window's Compile command, shared by the terminal
// program and the workbench window.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "workbench/console.h"

namespace concurro {

enum class TCompileOutcome {
  NoText,        // the editor text was empty: "You must edit a program first!"
  NoErrors,      // compiled without errors; the debugger ran until EXIT
  CompileErrors, // the listing is in errorwks.txt
  Failed,        // the session failed (compiler abort, I/O error): "Possible causes: ..."
};

struct TCompileResult {
  TCompileOutcome Outcome = TCompileOutcome::Failed;
  std::string Listing; // errorwks.txt after the session, or "No Errors" when it is empty
};

inline constexpr std::string_view NoTextMessage = "You must edit a program first!";
inline constexpr std::string_view FailureMessage =
    "Possible causes: Misstyped value, Lack of Memory, Program incomplete";
inline constexpr std::string_view ConsoleTitle = "CONCURRO DEBUGGER WINDOW";

// The Compile command: deletes the four work files in dir, writes the editor text to
// tempwks.txt (one line per editor line; LF and CRLF give the same lines), runs the session on
// the console and reads errorwks.txt back. Never throws.
TCompileResult CompileCommand(std::string_view editorText, TConsole &console,
                              const std::filesystem::path &dir);

} // namespace concurro
