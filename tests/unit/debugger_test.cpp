// The debugger's command table, and the CODE listing over hand-made tables: operands of every
// width and sign, and line entries that point outside the code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "debugger/debugger.h"
#include "temp_dir.h"
#include "workbench/scripted_console.h"

namespace concurro {
namespace {

namespace fs = std::filesystem;

// Each word goes through MakeName before lookup, so a word longer than ten characters still finds
// its entry when its first ten match ("UTILIZATIONS" as "UTILIZATION"), while short prefixes such
// as "UTI" and "CON", and the empty word, find None.
TEST(DebuggerCommands, WordsAreComparedAsTenCharacters) {
  struct TCase {
    const char *Word;
    TCommand Command;
  } cases[] = {
      {"RUN", TCommand::Run},
      {"CONT", TCommand::Cont},
      {"CONTINUE", TCommand::Cont},
      {"UTILIZATION", TCommand::Utilization},
      {"UTILIZATIONS", TCommand::Utilization},
      {"UTIL", TCommand::Utilization},
      {"UTI", TCommand::None},
      {"CONGESTIONS", TCommand::Congestion},
      {"NOOUTFILE", TCommand::NoOutFile},
      {"NOGRFILE", TCommand::NoGrFile},
      {"EXITS", TCommand::None},
      {"CON", TCommand::None},
      {"", TCommand::None},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(FindCommand(MakeName(c.Word)), c.Command) << c.Word;
}

class DebuggerCodeTest : public testing::Test {
protected:
  // Three source lines, to match the LineNumber of 3 that each test sets.
  void SetUp() override { TWorkFiles::WriteSourceFile(Dir, "A\nB\nC\n"); }
  // One debugger run over scripted input; the work files are open only around it, and the returned
  // transcript ends once the input runs out.
  std::string Session(const std::string &input) {
    TScriptedConsole console(input);
    TWorkFiles files(Dir, console);
    files.Open();
    TDebugger debugger(*Tables, files, console);
    debugger.Run();
    files.Close();
    return console.Transcript();
  }
  // Appends at CodeCount and advances it; x and y are cut to 16 bits, so the tests keep them
  // within -32768 to 32767.
  void Emit(Op op, int x, int y) {
    Tables->Code[Tables->CodeCount++] = TInstruction{uint8_t(op), int16_t(x), int16_t(y)};
  }
  std::unique_ptr<TCompilerTables> Tables = std::make_unique<TCompilerTables>();
  TTempDir Temp{"concurro-debugger"};
  fs::path Dir = Temp.Path;
};

TEST_F(DebuggerCodeTest, OperandsKeepTheirColumns) {
  Tables->LineNumber = 3;
  Tables->LineCode[1] = 0;
  Emit(Op::LoadConstant, 0, -32768);
  Emit(Op::LoadAddress, 15, 32767);
  Tables->LineCode[2] = 2;
  Tables->LineCode[3] = 2;
  Emit(Op::SeqOn, -1, 0);
  Tables->LineCode[4] = 3;
  EXPECT_EQ(Session("CODE\n"), "Ready\n*"
                               "LINE NUMBER  OPCODE    X    Y  \n"
                               "      1        24     0-32768\n"
                               "                0    15 32767\n"
                               "      2    \n"
                               "      3       107    -1     0\n"
                               "\n"
                               "Ready\n*TERMINATE CONCURRO INTERPRETER\n");
}

// Each range is clipped to the listed code, 0 up to CodeCount: -5 to 7 gives instruction 0, 7 to 0
// gives nothing, and 0 to 30000 gives instruction 0 again.
TEST_F(DebuggerCodeTest, LineEntriesOutsideTheCodeShowNoForeignInstructions) {
  Tables->LineNumber = 3;
  Emit(Op::Halt, 0, 0);
  Tables->Code[1] = TInstruction{99, 9, 9}; // beyond CodeCount: never listed
  Tables->LineCode[1] = -5;
  Tables->LineCode[2] = 7;
  Tables->LineCode[3] = 0;
  Tables->LineCode[4] = 30000;
  EXPECT_EQ(Session("CODE\n"), "Ready\n*"
                               "LINE NUMBER  OPCODE    X    Y  \n"
                               "      1        31     0     0\n"
                               "      2    \n"
                               "      3        31     0     0\n"
                               "\n"
                               "Ready\n*TERMINATE CONCURRO INTERPRETER\n");
}

} // namespace
} // namespace concurro
