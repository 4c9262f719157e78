// The compile-and-run session and the window's Compile command, shared by the terminal
// program and the workbench window.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/console.h"
#include "workbench/work_files.h"

namespace concurro {

enum class TCompileOutcome {
  NoText,        // the editor text was empty: "You must edit a program first!"
  NoErrors,      // compiled without errors; the debugger ran until EXIT
  CompileErrors, // the listing is in errorwks.txt
  Failed,        // the session failed (compiler abort, I/O error): Cause says why
};

struct TCompileResult {
  TCompileOutcome Outcome = TCompileOutcome::Failed;
  // errorwks.txt after the session; "No Errors" when it is empty and the session did not fail
  std::string Listing;
  // Failed only: why. For a compilation the compiler stopped (the text ended before the
  // program, or a table is full) CompilerStopped is set and Cause names the last line read or
  // the table; otherwise Cause is the failure outside the program: the work file and the
  // system's message.
  std::string Cause;
  bool CompilerStopped = false;
};

// The failure report: for a stopped compilation FailureMessage and the cause on the next line,
// otherwise the cause alone.
std::string FailureReport(const TCompileResult &result);

inline constexpr std::string_view NoTextMessage = "You must edit a program first!";
inline constexpr std::string_view FailureMessage =
    "Possible causes: Misstyped value, Lack of Memory, Program incomplete";
inline constexpr std::string_view ConsoleTitle = "CONCURRO DEBUGGER WINDOW";

struct TCompilerTables;
class TRunRecorder;
class TDebugger;

// What a session does beyond the debugger's commands: record every run into Recorder (the
// window's timeline), write the recorded runs to TraceFile (--trace, as TRACEFILE does),
// report UTILIZATION and PROFILE as comma-separated values (--csv), call RunStopped after
// every stop of a run, read INFILE's "inwks.txt" from InputFolder (empty: the work files'
// folder; the window sets it when the program's folder cannot be written). StoppedIn, when set,
// is called after RunStopped with the debugger, for what a host reads off it (how the run ended).
struct TSessionOptions {
  TRunRecorder *Recorder = nullptr;
  std::string TraceFile;
  bool Csv = false;
  std::function<void()> RunStopped;
  std::filesystem::path InputFolder;
  std::function<void(TDebugger &)> StoppedIn;
};

// One compile-and-run session: it owns the work files and the compile-time tables, and the
// debugger while it runs. Nothing of it survives but the work files on disk.
class TCompileSession {
public:
  // With memory, the work files are its entries ("tempwks.txt" must hold the source).
  TCompileSession(TConsole &console, const std::filesystem::path &dir, TSessionOptions options = {},
                  TMemoryWorkFiles *memory = nullptr);
  ~TCompileSession(); // closes whatever work file is still open

  // Sets the console title, opens the work files, compiles tempwks.txt, then either writes the
  // error listing or runs the debugger until EXIT, and closes the files. True when the program
  // had compile errors. Catches nothing: a compiler abort or an I/O error passes through.
  bool Run();
  // The same for a text compiled before without errors into tables (the work files must hold
  // that text): the debugger runs on them at once.
  void RunCompiled(const TCompilerTables &tables);

  // Batch runs look at the debugger before its command loop (options, limits) and after it
  // (how the last run ended). Empty for the interactive session.
  std::function<void(TDebugger &)> BeforeCommands;
  std::function<void(TDebugger &)> AfterCommands;

private:
  void Debug(const TCompilerTables &tables); // the debugger's command loop, until EXIT
  void Finish();                             // the console's last line; the files closed
  TConsole &Console;
  TWorkFiles Files;
  TSessionOptions Options;
  std::unique_ptr<TCompilerTables> Tables; // ~17 KB besides its code and line tables
};

// The Compile command: deletes the four work files in dir, writes the editor text to
// tempwks.txt (one line per editor line; LF and CRLF give the same lines), runs the session on
// the console and reads errorwks.txt back. Never throws.
TCompileResult CompileCommand(std::string_view editorText, TConsole &console,
                              const std::filesystem::path &dir);
// The same with the session's options (recording, trace file, CSV reports).
TCompileResult CompileCommandWith(std::string_view editorText, TConsole &console,
                                  const std::filesystem::path &dir, const TSessionOptions &options);

// The most bytes of program text the terminal's Compile command takes: far more than the
// compiler's 4000 source lines hold, yet a file without end (/dev/zero) is refused at once.
inline constexpr std::size_t ProgramTextCapacity = 4 * 1024 * 1024;

// Reads a program file whole for the Compile command run in dir. On failure the text is left
// empty and the message says why ("cannot read 'P.ccf': ..."): a directory, an unreadable file,
// a text beyond ProgramTextCapacity, memory running out, or a file that is one of the work files
// the session deletes or empties in dir (its only copy would be lost; an empty dir: a session
// elsewhere, nothing to refuse). Never a partial text.
std::string ReadProgramFile(const std::filesystem::path &file, const std::filesystem::path &dir,
                            std::string &text);

} // namespace concurro
