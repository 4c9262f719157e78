// The libedit console. The session writes its prompts ("*", "   Size:  ", a program's text
// before READ) as ordinary text; whatever stands after the last line end when a line is read
// becomes libedit's prompt, so that editing redraws it. SIGINT is caught only while a line is
// read, and the handler that was in force before (the running machine's, or none) comes back
// afterwards.
#include "app/edited_console.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <histedit.h>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

#include "debugger/debugger.h"
#include "machine/interrupt.h"
#include "machine/program_input.h"
#include "workbench/session_signals.h"

namespace concurro {

namespace {

constexpr int HistorySize = 1000;
// The longest text after the last line end that is drawn again as the prompt of a read.
constexpr size_t LongestPrompt = 200;

volatile std::sig_atomic_t Interrupted = 0;
// Characters of the line being read; beyond InputLineCapacity printable ones are dropped, so
// that a line without end costs no more memory than a program could read of it.
size_t CharactersThisLine = 0;

extern "C" void OnInterruptWhileReading(int) {
  Interrupted = 1;
}

// libedit's own reader takes a read cut off by a signal for a hiccup and reads again, so
// Ctrl+C would wait for a key; this one gives up the line as soon as the handler has run.
// Bytes become characters as in libedit's reader: a sequence the locale rejects is dropped.
extern "C" int ReadCharacter(EditLine *, wchar_t *character) {
  std::mbstate_t state{};
  for (;;) {
    if (Interrupted != 0) return -1;
    char byte = 0;
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    wchar_t wide = 0;
    const size_t used = std::mbrtowc(&wide, &byte, 1, &state);
    if (used == static_cast<size_t>(-2)) continue; // more bytes of the character follow
    if (used == static_cast<size_t>(-1)) {
      state = {};
      continue;
    }
    if (wide >= L' ' && ++CharactersThisLine > InputLineCapacity) continue;
    *character = wide;
    return 1;
  }
}

extern "C" char *PromptOf(EditLine *editor) {
  void *data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  return const_cast<char *>(static_cast<TEditedConsole *>(data)->PromptText());
}

// Tab: completes the command name the cursor stands in, when it is the line's first word
// of a command (not of a program's input).
extern "C" unsigned char CompleteCommandName(EditLine *editor, int) {
  if (MachineIsRunning()) return CC_REFRESH_BEEP; // a program's input has no commands
  const LineInfo *info = el_line(editor);
  const char *start = info->cursor;
  while (start > info->buffer && std::isalpha(static_cast<unsigned char>(start[-1])))
    --start;
  for (const char *c = info->buffer; c < start; ++c)
    if (*c != ' ') return CC_REFRESH_BEEP;
  const std::string prefix(start, info->cursor);
  const std::vector<std::string> names = CompleteCommand(prefix);
  if (names.empty()) return CC_REFRESH_BEEP;
  // The longest start all candidates share, in the case the user typed.
  std::string common = names.front();
  for (const std::string &name : names) {
    size_t n = 0;
    while (n < common.size() && n < name.size() && common[n] == name[n])
      ++n;
    common.resize(n);
  }
  const bool lower = !prefix.empty() && std::islower(static_cast<unsigned char>(prefix.back()));
  std::string rest = common.substr(prefix.size());
  if (lower)
    std::transform(rest.begin(), rest.end(), rest.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
  if (names.size() == 1) rest += ' ';
  if (!rest.empty()) {
    el_insertstr(editor, rest.c_str());
    return CC_REFRESH;
  }
  std::string list = "\n";
  for (const std::string &name : names)
    list += name + "  ";
  list += "\n";
  if (write(STDOUT_FILENO, list.data(), list.size()) < 0) return CC_REFRESH_BEEP;
  return CC_REDISPLAY;
}

} // namespace

std::filesystem::path HistoryFilePath() {
  // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
  const char *state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::filesystem::path(state) / "concurro" / "history";
  const char *home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local/state/concurro/history";
  return {};
}

std::vector<std::string> CompleteCommand(std::string_view prefix) {
  std::vector<std::string> names;
  for (std::string_view name : CommandNames()) {
    if (name.size() < prefix.size()) continue;
    bool match = true;
    for (size_t i = 0; i < prefix.size() && match; ++i)
      match = std::toupper(static_cast<unsigned char>(prefix[i])) == name[i];
    if (match) names.emplace_back(name);
  }
  return names;
}

TEditedConsole::TEditedConsole() : TTerminalConsole(std::cin, std::cout, true) {
  Editor = el_init("concurro", stdin, stdout, stderr);
  History = history_init();
  HistEvent event;
  history(History, &event, H_SETSIZE, HistorySize);
  history(History, &event, H_SETUNIQUE, 1);
  HistoryFile = HistoryFilePath();
  if (!HistoryFile.empty()) history(History, &event, H_LOAD, HistoryFile.c_str());
  el_set(Editor, EL_CLIENTDATA, static_cast<void *>(this));
  el_set(Editor, EL_PROMPT, PromptOf);
  el_set(Editor, EL_GETCFN, ReadCharacter);
  el_set(Editor, EL_EDITOR, "emacs");
  el_set(Editor, EL_HIST, history, History);
  // The wide form keeps the two names as given; the narrow one copies them and never frees
  // the copies.
  el_wset(Editor, EL_ADDFN, L"concurro-complete", L"Complete a command name", CompleteCommandName);
  el_set(Editor, EL_BIND, "^I", "concurro-complete", nullptr);
  el_set(Editor, EL_BIND, "^R", "em-inc-search-prev", nullptr);
  el_set(Editor, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
  // Home, End and Delete as the common terminals send them, whatever the terminal database says.
  for (const char *home : {"\\e[H", "\\eOH", "\\e[1~", "\\e[7~"})
    el_set(Editor, EL_BIND, home, "ed-move-to-beg", nullptr);
  for (const char *end : {"\\e[F", "\\eOF", "\\e[4~", "\\e[8~"})
    el_set(Editor, EL_BIND, end, "ed-move-to-end", nullptr);
  el_set(Editor, EL_BIND, "\\e[3~", "ed-delete-next-char", nullptr);
  el_source(Editor, nullptr); // the user's ~/.editrc, when there is one
}

TEditedConsole::~TEditedConsole() {
  SaveHistory();
  el_end(Editor);
  history_end(History);
}

void TEditedConsole::Write(std::string_view text) {
  TTerminalConsole::Write(text);
  // Only enough of the last line is kept to tell whether it is short enough to be a prompt.
  const size_t end = text.rfind('\n');
  if (end != std::string_view::npos) {
    LastLine.clear();
    text.remove_prefix(end + 1);
  }
  const size_t room = LastLine.size() > LongestPrompt ? 0 : LongestPrompt + 1 - LastLine.size();
  LastLine.append(text.substr(0, room));
}

bool TEditedConsole::ReadLine(std::string &line) {
  line.clear();
  // After SIGTERM or SIGHUP the session reads no more: it ends as at the end of the input.
  if (PendingTerminationSignal() != 0) return false;
  Prompt = LastLine;
  LastLine.clear();
  // A prompt that fills the terminal's line, or holds control characters, could not be drawn
  // again in place: the text stays as written and the line is edited after it.
  winsize size{};
  const size_t columns =
      ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  const bool plain = std::none_of(Prompt.begin(), Prompt.end(),
                                  [](unsigned char c) { return c < ' ' || c == 127; });
  if (Prompt.size() >= std::min(columns, LongestPrompt) || !plain) Prompt.clear();
  el_resize(Editor); // the window may have changed size since the last read
  // libedit draws the prompt from the start of the line, over the text already there.
  if (!Prompt.empty()) TTerminalConsole::Write("\r");
  Flush();
  for (;;) {
    struct sigaction action {
    }, previous{};
    action.sa_handler = OnInterruptWhileReading;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // the read is cut off, not resumed
    Interrupted = 0;
    CharactersThisLine = 0;
    sigaction(SIGINT, &action, &previous);
    int count = 0;
    errno = 0;
    const char *text = el_gets(Editor, &count);
    const bool interrupted = Interrupted != 0 || (text == nullptr && errno == EINTR);
    sigaction(SIGINT, &previous, nullptr);
    // A line finished as SIGTERM or SIGHUP came is not taken either.
    if (PendingTerminationSignal() != 0) {
      line.clear();
      return false;
    }
    if (text != nullptr && !interrupted) {
      line = text;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
      if (line.size() > InputLineCapacity) line.resize(InputLineCapacity); // a recalled line
      // The history holds commands; what a program reads is data, not worth recalling.
      if (!line.empty() && !MachineIsRunning()) {
        HistEvent event;
        const std::string entry = line.substr(0, line.find_last_not_of(' ') + 1);
        history(History, &event, H_ENTER, entry.c_str());
        SaveHistory();
      }
      return true;
    }
    TTerminalConsole::Write("\n");
    if (!interrupted) return false; // Ctrl+D: the end of the input
    if (MachineIsRunning()) {
      // The program waits in READ: the run stops, and the READ is given no line.
      InterruptRunningMachine();
      return false;
    }
    // At a prompt the line is dropped and the same prompt comes again.
    el_reset(Editor);
    Flush();
  }
}

void TEditedConsole::SaveHistory() {
  if (HistoryFile.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(HistoryFile.parent_path(), ec);
  HistEvent event;
  history(History, &event, H_SAVE, HistoryFile.c_str());
}

} // namespace concurro
