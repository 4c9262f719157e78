// The concurro session on a terminal, driven through a pseudo-terminal as a user types: Ctrl+C
// at the prompt drops the line, Ctrl+C in a console READ stops the run, Ctrl+D ends the session,
// the history comes back in the next session, Tab completes a command, and the title the
// terminal had is given back.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "../unit/temp_dir.h"

namespace concurro {
namespace {

constexpr char ProgramText[] = "PROGRAM R;\n"
                               "VAR A: INTEGER;\n"
                               "BEGIN\n"
                               "  WRITE('NUMBER? ');\n"
                               "  READ(A);\n"
                               "  WRITELN(A * 2)\n"
                               "END.\n";

// One concurro session on a pseudo-terminal.
class TTerminalSession {
public:
  TTerminalSession(const std::filesystem::path &dir, const std::filesystem::path &state) {
    Pid = forkpty(&Master, nullptr, nullptr, nullptr);
    if (Pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      setenv("XDG_STATE_HOME", state.c_str(), 1);
      unsetenv("EDITRC");
      setenv("HOME", dir.c_str(), 1); // no ~/.editrc of the user's
      execl(CONCURRO_BINARY, "concurro", "r.ccf", static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~TTerminalSession() {
    if (Pid > 0 && !Ended) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Master >= 0) close(Master);
  }
  bool Started() const { return Pid > 0; }

  // Waits until `text` has come since the last wait (all output is kept in Output). False when
  // it does not come within a generous time: the session hangs or never writes it.
  bool WaitFor(const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const size_t found = Output.find(text, Seen);
      if (found != std::string::npos) {
        Seen = found + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{Master, POLLIN, 0};
      if (poll(&p, 1, int(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(Master, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false; // the session has ended (EIO on the master)
      Output.append(buffer, size_t(n));
    }
  }
  // Types once the line editor reads: libedit draws the prompt before it switches the terminal
  // out of canonical mode, and a Ctrl+D typed in canonical mode would be the terminal's own
  // end of file instead of a key. The pseudo-terminal's modes are read on the master side.
  void Type(const std::string &keys) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    termios modes{};
    while (tcgetattr(Master, &modes) == 0 && (modes.c_lflag & ICANON) != 0 &&
           std::chrono::steady_clock::now() < deadline)
      usleep(1000);
    ASSERT_EQ(modes.c_lflag & ICANON, 0u) << "the line editor never took the terminal";
    ASSERT_EQ(write(Master, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  // Reads what is left and the exit status; a session that has not ended by then is killed
  // and gives -1.
  int Finish() {
    while (WaitFor("\x01never\x01")) {
    }
    int status = 0;
    for (int tries = 0; waitpid(Pid, &status, WNOHANG) == 0; ++tries) {
      if (tries == 5000) {
        kill(Pid, SIGKILL);
        waitpid(Pid, &status, 0);
        break;
      }
      usleep(1000);
    }
    Ended = true;
    Status = status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Signal(int signal) { kill(Pid, signal); }

  std::string Output;
  int Status = 0; // as waitpid gave it, after Finish

private:
  int Master = -1;
  pid_t Pid = -1;
  bool Ended = false;
  size_t Seen = 0;
};

class LineEditorTest : public testing::Test {
protected:
  void SetUp() override { std::ofstream(Temp.Path / "r.ccf", std::ios::binary) << ProgramText; }
  std::string History() {
    std::ifstream in(Temp.Path / "state" / "concurro" / "history", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  TTempDir Temp{"concurro-pty"};
};

TEST_F(LineEditorTest, InterruptsAndEndOfInputInOneSession) {
  TTerminalSession session(Temp.Path, Temp.Path / "state");
  ASSERT_TRUE(session.Started());
  // libedit draws the prompt itself, after a carriage return over the session's own "*".
  ASSERT_TRUE(session.WaitFor("Ready\r\n*\r*"));
  session.Type("FOO");
  ASSERT_TRUE(session.WaitFor("FOO"));
  session.Type("\x03"); // the line is dropped and the prompt comes again
  ASSERT_TRUE(session.WaitFor("\r\n*"));
  session.Type("RUN\r");
  ASSERT_TRUE(session.WaitFor("\rNUMBER? ")); // the program waits in READ
  session.Type("2");
  ASSERT_TRUE(session.WaitFor("2"));
  session.Type("\x03"); // the READ is abandoned: the stop report, then the prompt
  ASSERT_TRUE(session.WaitFor("Break At 5"));
  ASSERT_TRUE(session.WaitFor("Ready\r\n*\r*"));
  session.Type("WRITE 0 A\r"); // nothing was read
  ASSERT_TRUE(session.WaitFor("\r\n0\r\nReady\r\n*\r*"));
  session.Type("\x04"); // Ctrl+D is EXIT
  ASSERT_TRUE(session.WaitFor("TERMINATE CONCURRO INTERPRETER"));
  EXPECT_EQ(session.Finish(), 0);
  EXPECT_EQ(session.Output.find("INVALID COMMAND"), std::string::npos) << session.Output;
  // The title the terminal had is pushed before the session's is set, and popped at the end.
  EXPECT_EQ(session.Output.rfind("\x1b[22;0t\x1b]0;", 0), 0u) << session.Output;
  EXPECT_TRUE(session.Output.ends_with("\x1b[23;0t")) << session.Output;
  // The commands are kept; the dropped line and the program's input are not.
  const std::string history = History();
  EXPECT_NE(history.find("RUN\n"), std::string::npos) << history;
  EXPECT_EQ(history.find("FOO"), std::string::npos) << history;
  EXPECT_EQ(history.find("2\n"), std::string::npos) << history;
}

TEST_F(LineEditorTest, HistoryFromTheLastSessionAndCompletion) {
  std::filesystem::create_directories(Temp.Path / "state" / "concurro");
  std::ofstream(Temp.Path / "state" / "concurro" / "history") << "_HiStOrY_V2_\nRUN\nDISPLAY\n";
  TTerminalSession session(Temp.Path, Temp.Path / "state");
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitFor("Ready\r\n*\r*"));
  session.Type("\x1b[A\x1b[A\r"); // Up twice: RUN
  ASSERT_TRUE(session.WaitFor("\rNUMBER? "));
  session.Type("7\r");
  ASSERT_TRUE(session.WaitFor("14\r\n"));
  ASSERT_TRUE(session.WaitFor("Ready\r\n*\r*"));
  session.Type("tim\t\r"); // Tab completes TIME
  ASSERT_TRUE(session.WaitFor("Since Start of Program:"));
  ASSERT_TRUE(session.WaitFor("Ready\r\n*\r*"));
  // Editing keys: Home, End, Ctrl+A, Ctrl+E, Ctrl+U and Ctrl+W, each making TIME out of a typo.
  for (const char *keys : {"IM\x1b[HT\x1b[FE\r",
                           "IM\x01T\x05"
                           "E\r",
                           "LIST\x15TIME\r", "LIST CODE\x17\x17TIME\r"}) {
    SCOPED_TRACE(keys);
    session.Type(keys);
    ASSERT_TRUE(session.WaitFor("Since Start of Program:"));
    ASSERT_TRUE(session.WaitFor("Ready\r\n*\r*"));
  }
  session.Type("\x04");
  EXPECT_EQ(session.Finish(), 0);
  EXPECT_EQ(session.Output.find("INVALID COMMAND"), std::string::npos) << session.Output;
  EXPECT_NE(History().find("time\n"), std::string::npos) << History();
}

// SIGTERM while the editor waits for a line ends the session as the end of the input does
// (EXIT closes the work files), and the process then ends by that signal.
TEST_F(LineEditorTest, TerminationSignalAtThePromptEndsTheSession) {
  TTerminalSession session(Temp.Path, Temp.Path / "state");
  ASSERT_TRUE(session.Started());
  ASSERT_TRUE(session.WaitFor("Ready\r\n*\r*"));
  session.Type("LIS"); // waits until the editor holds the terminal
  ASSERT_TRUE(session.WaitFor("LIS"));
  session.Signal(SIGTERM);
  ASSERT_TRUE(session.WaitFor("TERMINATE CONCURRO INTERPRETER"));
  session.Finish();
  EXPECT_TRUE(WIFSIGNALED(session.Status) && WTERMSIG(session.Status) == SIGTERM) << session.Output;
  EXPECT_EQ(session.Output.find("INVALID COMMAND"), std::string::npos) << session.Output;
}

} // namespace
} // namespace concurro
