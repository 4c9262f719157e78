// concurro PROGRAM.ccf: the Compile command on a terminal. The work files live in the current
// directory, the terminal (or a pipe) is the console, and the error listing, or "No Errors",
// is printed when the session has ended. concurro run and concurro check are the batch uses.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "app/batch_command.h"
#include "app/edited_console.h"
#include "workbench/session.h"
#include "workbench/session_signals.h"
#include "workbench/terminal_console.h"

namespace {

constexpr std::string_view Usage =
    "Usage: concurro [OPTION] PROGRAM.ccf\n"
    "       concurro run [OPTION]... PROGRAM.ccf...   (see concurro run --help)\n"
    "       concurro check PROGRAM.ccf...\n"
    "Compile a Concurro program and, when it has no errors, open the debugger on it.\n"
    "Commands are read from standard input; the end of input acts as EXIT.\n"
    "The work files (tempwks.txt, errorwks.txt, outwks.txt, graphwks.txt and the\n"
    "input file inwks.txt) are in the current directory.\n"
    "\n"
    "  --trace FILE  write every run, when it stops, to FILE as a trace event file\n"
    "             (Perfetto, chrome://tracing); TRACEFILE in the debugger does the same\n"
    "  --csv      UTILIZATION and PROFILE report comma-separated values\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 no compile errors, 1 compile errors, 2 the session failed or\n"
    "the program could not be read.\n";

constexpr int StatusFailed = 2;

int Fail(std::string_view message) {
  std::cerr << "concurro: " << message << '\n';
  return StatusFailed;
}

// A standard stream closed by the caller gets /dev/null, read-only: a work file opened later
// must not take its number, and writing to it fails and is reported like any write error.
void KeepStandardStreamsApart() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);
}

} // namespace

int main(int argc, char **argv) {
  using namespace concurro;
  KeepStandardStreamsApart();
  if (argc > 1 && std::string_view(argv[1]) == "run") return RunSubcommand(argc - 1, argv + 1);
  if (argc > 1 && std::string_view(argv[1]) == "check") return CheckSubcommand(argc - 1, argv + 1);
  std::string programFile;
  TSessionOptions options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg == "--help") {
      std::cout << Usage;
      return 0;
    }
    if (!optionsEnded && arg == "--version") {
      std::cout << "concurro " << CONCURRO_VERSION << '\n';
      return 0;
    }
    if (!optionsEnded && arg == "--trace") {
      if (i + 1 >= argc) return Fail("--trace needs a file name");
      std::filesystem::path trace = argv[++i];
      std::error_code traceError;
      options.TraceFile = std::filesystem::absolute(trace, traceError).string();
      continue;
    }
    if (!optionsEnded && arg == "--csv") {
      options.Csv = true;
      continue;
    }
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      Fail("unknown option '" + std::string(arg) + "'");
      std::cerr << Usage;
      return StatusFailed;
    }
    if (!programFile.empty()) {
      Fail("only one program file can be compiled at a time");
      std::cerr << Usage;
      return StatusFailed;
    }
    programFile = std::string(arg);
  }
  if (programFile.empty()) {
    std::cerr << Usage;
    return StatusFailed;
  }

  std::error_code ec;
  std::filesystem::path dir = std::filesystem::current_path(ec);
  if (ec) return Fail("cannot use the current directory: " + ec.message());

  std::string text;
  if (std::string failure = ReadProgramFile(programFile, dir, text); !failure.empty())
    return Fail(failure);
  if (text.empty()) {
    std::cerr << NoTextMessage << '\n';
    return StatusFailed;
  }

  InstallSessionSignalHandling();
  // Typing at a terminal gets line editing; a pipe or a file is read as it comes.
  std::unique_ptr<TTerminalConsole> console;
  if (isatty(STDIN_FILENO) == 1 && StandardOutputIsTerminal())
    console = std::make_unique<TEditedConsole>();
  else
    console = std::make_unique<TTerminalConsole>(std::cin, std::cout, StandardOutputIsTerminal());
  TCompileResult result = CompileCommandWith(text, *console, dir, options);
  text.clear();
  text.shrink_to_fit();
  std::cout.flush();
  FinishPendingTermination(); // SIGTERM or SIGHUP: the work files are closed, the process ends
  std::cout << result.Listing;
  if (!result.Listing.empty() && result.Listing.back() != '\n') std::cout << '\n';
  std::cout.flush();
  if (!std::cout) {
    Fail("cannot write the session's transcript to standard output");
    return StatusFailed;
  }
  switch (result.Outcome) {
  case TCompileOutcome::NoErrors: return 0;
  case TCompileOutcome::CompileErrors: return 1;
  case TCompileOutcome::NoText: std::cerr << NoTextMessage << '\n'; return StatusFailed;
  case TCompileOutcome::Failed: break;
  }
  if (result.CompilerStopped)
    std::cerr << FailureReport(result) << '\n';
  else
    Fail(result.Cause.empty() ? std::string(FailureMessage) : result.Cause);
  return StatusFailed;
}
