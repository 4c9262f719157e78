// The compile-and-run session and the Compile command around it.
#include "workbench/session.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>
#include <sstream>

#include "compiler/compiler.h"
#include "debugger/debugger.h"

namespace concurro {

// Each session builds fresh work files on dir. The input folder is handed on so that a later
// INFILE looks for inwks.txt there.
TCompileSession::TCompileSession(TConsole &console, const std::filesystem::path &dir,
                                 TSessionOptions options, TMemoryWorkFiles *memory)
    : Console(console), Files(dir, console, memory), Options(std::move(options)) {
  Files.SetInputFolder(Options.InputFolder);
}

TCompileSession::~TCompileSession() = default;

bool TCompileSession::Run() {
  Console.SetTitle(ConsoleTitle);
  Files.Open();
  // The tables are created anew on each Run and stay owned by the session until it is destroyed.
  Tables = std::make_unique<TCompilerTables>();
  TCompiler compiler(*Tables, Files.Source(), Files.ErrorFile(), Console);
  compiler.CompileProgram();
  bool hadErrors = compiler.HasErrors();
  if (hadErrors)
    compiler.ListErrors();
  else
    Debug(*Tables);
  // Finish runs only when nothing was thrown. Its Close can itself throw TWorkFileError when a
  // work file could not be written out.
  Finish();
  return hadErrors;
}

void TCompileSession::RunCompiled(const TCompilerTables &tables) {
  Console.SetTitle(ConsoleTitle);
  Files.Open();
  Debug(tables);
  Finish();
}

void TCompileSession::Debug(const TCompilerTables &tables) {
  // errorwks.txt is truncated before the debugger starts, so anything in it afterwards was written
  // during this run.
  Files.EmptyErrorFile();
  auto debugger = std::make_unique<TDebugger>(tables, Files, Console);
  debugger->ExternalRecorder = Options.Recorder;
  debugger->TraceFileName = Options.TraceFile;
  debugger->CsvReports = Options.Csv;
  debugger->RunStopped = Options.RunStopped;
  // With StoppedIn set, the stop callback is wrapped: the host's RunStopped runs first, then
  // StoppedIn gets the debugger. The raw pointer is held by the debugger's own callback, so it
  // never outlives the debugger.
  if (Options.StoppedIn)
    debugger->RunStopped = [this, stopped = debugger.get()] {
      if (Options.RunStopped) Options.RunStopped();
      Options.StoppedIn(*stopped);
    };
  if (BeforeCommands) BeforeCommands(*debugger);
  debugger->Run();
  // AfterCommands is skipped when the debugger's Run throws.
  if (AfterCommands) AfterCommands(*debugger);
}

void TCompileSession::Finish() {
  Console.WriteLine();
  Console.Flush();
  Files.Close();
}

namespace {

// A missing file gives an empty string, which the caller turns into "No Errors" unless the session
// failed.
std::string ReadErrorListing(const std::filesystem::path &dir) {
  std::ifstream file(dir / std::string(ErrorWorkFile), std::ios::binary);
  if (!file.is_open()) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

} // namespace

TCompileResult CompileCommand(std::string_view editorText, TConsole &console,
                              const std::filesystem::path &dir) {
  return CompileCommandWith(editorText, console, dir, {});
}

TCompileResult CompileCommandWith(std::string_view editorText, TConsole &console,
                                  const std::filesystem::path &dir,
                                  const TSessionOptions &options) {
  TCompileResult result;
  auto failed = [&result](std::string cause) {
    result.Outcome = TCompileOutcome::Failed;
    result.Cause = std::move(cause);
  };
  try {
    // The work files are deleted before the empty-text check, so even an empty editor leaves no
    // stale listing behind.
    TWorkFiles::DeleteWorkFiles(dir);
    if (editorText.empty()) {
      result.Outcome = TCompileOutcome::NoText;
      return result;
    }
    TWorkFiles::WriteSourceFile(dir, editorText);
    // The session's files are closed by its destructor before the handler runs, so the next
    // Compile can delete and recreate them whatever ended this one.
    TCompileSession session(console, dir, options);
    result.Outcome = session.Run() ? TCompileOutcome::CompileErrors : TCompileOutcome::NoErrors;
  } catch (const TCompileAbort &e) {
    failed(e.what());
    result.CompilerStopped = true;
  } catch (const std::bad_alloc &) {
    failed("out of memory");
  } catch (const std::exception &e) {
    failed(e.what());
  } catch (...) {
    failed("the session ended unexpectedly");
  }
  // The listing is read in its own try. A failure there leaves an empty listing instead of
  // escaping, which keeps the command from throwing.
  try {
    console.Flush();
    result.Listing = ReadErrorListing(dir);
  } catch (...) {
    result.Listing.clear();
  }
  if (result.Listing.empty() && result.Outcome != TCompileOutcome::Failed)
    result.Listing = "No Errors";
  return result;
}

std::string FailureReport(const TCompileResult &result) {
  if (result.CompilerStopped)
    return std::string(FailureMessage) + (result.Cause.empty() ? "" : "\n" + result.Cause);
  return result.Cause.empty() ? std::string(FailureMessage) : result.Cause;
}

std::string ReadProgramFile(const std::filesystem::path &file, const std::filesystem::path &dir,
                            std::string &text) {
  text.clear();
  const std::string cannot = "cannot read '" + file.string() + "': ";
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return cannot + "it is a directory";
  // tempwks.txt is not among them: it is written again from the text read here.
  for (std::string_view name : {ErrorWorkFile, OutputWorkFile, GraphWorkFile}) {
    // When the work file does not exist, equivalent reports false through ec and the loop goes on.
    // An empty dir skips the check entirely.
    if (!dir.empty() && std::filesystem::equivalent(file, dir / std::string(name), ec))
      return "cannot compile '" + file.string() + "': it is the work file " + std::string(name) +
             ", which the session empties; copy the program to another name first";
  }
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) return cannot + std::strerror(errno);
  try {
    char chunk[65536];
    // The last read hits end of file yet may still have filled part of the chunk, so gcount is
    // also tested. The next read then gets 0 bytes and the loop ends.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      // The size is checked before appending, so the text never exceeds the capacity. Exactly 64
      // chunks of 64 KiB fill 4 MiB; one byte more is refused.
      if (text.size() + std::size_t(in.gcount()) > ProgramTextCapacity) {
        text.clear();
        text.shrink_to_fit();
        return cannot + "the program is larger than " +
               std::to_string(ProgramTextCapacity / (1024 * 1024)) + " MiB";
      }
      text.append(chunk, std::size_t(in.gcount()));
    }
  } catch (const std::bad_alloc &) {
    text.clear();
    text.shrink_to_fit();
    return cannot + "out of memory";
  }
  // bad() separates a real read error from the eof and fail bits that ending the loop always sets.
  if (in.bad()) {
    text.clear();
    return cannot + "read error";
  }
  return {};
}

} // namespace concurro
