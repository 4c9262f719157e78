// The debugger's displays over hand-made machine states that a short program cannot easily
// reach: channels holding messages still in transit on a multicomputer and messages of every
// element type, arrays nested beyond the indentation limit, and the profile graph's processor
// scale and busy marks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "temp_dir.h"
#include "workbench/scripted_console.h"

namespace concurro {
namespace {

namespace fs = std::filesystem;

// A main program with the variables a test declares, run up to its only instruction (Halt), so
// that WRITE can look at a machine state the test then arranges by hand.
class DebuggerDisplayTest : public testing::Test {
protected:
  void SetUp() override {
    TWorkFiles::WriteSourceFile(Dir, "PROGRAM T;\n");
    Tables->LineNumber = 1;
    Tables->LineCode[1] = 0;
    Tables->LineCode[2] = 1;
    Tables->Code[0] = TInstruction{uint8_t(Op::Halt), 0, 0};
    Tables->CodeCount = 1;
    Tables->ProgramName = MakeName("T");
    // Entry 1: the main program, whose block 2 holds the variables.
    Tables->IdentifierTop = 1;
    Tables->Identifiers[1].Name = MakeName("T");
    Tables->Identifiers[1].Kind = TObjectKind::Procedure;
    Tables->Identifiers[1].Ref = 2;
    Tables->BlockCount = 2;
    Tables->Blocks[1].LastEntry = 1;
    Tables->Blocks[2].VariableSize = 8;
  }

  // A variable of the main program; returns its store location.
  int Variable(const char *name, TTypeKind kind, int ref, int size = 1) {
    const int i = ++Tables->IdentifierTop;
    TIdentifierEntry &e = Tables->Identifiers[size_t(i)];
    e.Name = MakeName(name);
    e.Kind = TObjectKind::Variable;
    e.TypeKind = kind;
    e.Ref = int16_t(ref);
    e.Normal = true;
    e.Level = 1;
    e.Address = Tables->Blocks[2].VariableSize;
    e.Link = Tables->Blocks[2].LastEntry;
    Tables->Blocks[2].LastEntry = int16_t(i);
    Tables->Blocks[2].VariableSize += size;
    return e.Address;
  }
  int Channel(TTypeKind element, int elementRef = 0) {
    const int r = ++Tables->ChannelCount;
    Tables->Channels[size_t(r)] = TChannelEntry{element, int16_t(elementRef), 1};
    return r;
  }
  int Array(TTypeKind element, int elementRef, int low, int high, int elementSize) {
    const int r = ++Tables->ArrayCount;
    Tables->Arrays[size_t(r)] = TArrayEntry{
        TTypeKind::IntegerType, element,       false,       int16_t(elementRef),
        int16_t(low),           int16_t(high), elementSize, elementSize * (high - low + 1)};
    return r;
  }

  // Starts the debugger on the tables, lets `arrange` change the stopped machine, then feeds
  // the console input; the whole transcript.
  template <class F> std::string Session(const std::string &input, F arrange) {
    TScriptedConsole console(input);
    TWorkFiles files(Dir, console);
    files.Open();
    auto debugger = std::make_unique<TDebugger>(*Tables, files, console);
    debugger->Machine.RunInit();
    arrange(*debugger);
    debugger->Run();
    files.Close();
    return console.Transcript();
  }

  // Queues messages with the given arrival times and values on channel table entry 1, which
  // the channel variable at `location` names.
  using TMessages = std::vector<std::pair<double, int>>;
  static void Queue(TMachine &m, int location, const TMessages &messages) {
    m.Store[location] = 1;
    m.ChannelsOpen = std::max(m.ChannelsOpen, 1);
    TChannel &c = m.Channels[1];
    c = TChannel{};
    const int count = int(messages.size());
    // Message cells 1..count, each linked to the next.
    for (int i = 0; i < count; ++i) {
      const size_t cell = size_t(i + 1);
      m.MessageTime[cell] = messages[size_t(i)].first;
      m.MessageValue[cell] = messages[size_t(i)].second;
      m.MessageReal[cell] = messages[size_t(i)].second + 0.5;
      m.MessageNext[cell] = i + 1 < count ? i + 2 : 0;
    }
    c.Head = count > 0 ? 1 : 0;
    c.Count = count;
  }

  std::unique_ptr<TCompilerTables> Tables = std::make_unique<TCompilerTables>();
  TTempDir Temp{"concurro-display"};
  fs::path Dir = Temp.Path;
};

const std::string Prompt = "Ready\n*";
const std::string Exit = Prompt + "TERMINATE CONCURRO INTERPRETER\n";

TEST_F(DebuggerDisplayTest, MessagesStillInTransitAreMarkedOnAMulticomputerOnly) {
  Tables->Topology = TopologyLine;
  Tables->TopologySize = 4;
  Tables->HighestProcessor = 3;
  const int c = Variable("C", TTypeKind::ChannelType, Channel(TTypeKind::IntegerType));
  // Arrived (at most 10 units after the clock) and still on its way.
  auto arrange = [&](TDebugger &d) {
    d.Machine.Clock = 100;
    Queue(d.Machine, c, {{110, 5}, {111, -6}});
  };
  EXPECT_EQ(Session("WRITE 0 C\nEXIT\n", arrange),
            Prompt + "\n\nCHANNEL\n     >5\n   **>-6\n" + Exit);

  Tables->Topology = TopologyShared;
  EXPECT_EQ(Session("WRITE 0 C\nEXIT\n", arrange),
            Prompt + "\n\nCHANNEL\n     >5\n     >-6\n" + Exit);
}

TEST_F(DebuggerDisplayTest, ChannelStatesAndMessagesOfEveryElementType) {
  const int realChannel = Variable("R", TTypeKind::ChannelType, Channel(TTypeKind::RealType));
  const int boolChannel = Variable("B", TTypeKind::ChannelType, Channel(TTypeKind::BooleanType));
  const int charChannel = Variable("H", TTypeKind::ChannelType, Channel(TTypeKind::CharType));
  const int pair = Array(TTypeKind::IntegerType, 0, 1, 2, 1);
  const int arrayChannel =
      Variable("A", TTypeKind::ChannelType, Channel(TTypeKind::ArrayType, pair));
  const int pointerChannel =
      Variable("P", TTypeKind::ChannelType,
               Channel(TTypeKind::PointerType, Channel(TTypeKind::IntegerType)));
  const int opened = Variable("O", TTypeKind::ChannelType, Channel(TTypeKind::IntegerType));
  const int unused = Variable("U", TTypeKind::ChannelType, Channel(TTypeKind::IntegerType));
  const int copy = 500; // where a message's array copy lies
  struct TCase {
    const char *Input;
    int Location;
    TMessages Messages; // owned by the case: a braced list's array would not outlive the table
    std::string Shown;
  } cases[] = {
      {"WRITE 0 R\n", realChannel, {{0, 2}}, "CHANNEL\n     > 2.50000000000000E+0000\n"},
      {"WRITE 0 B\n", boolChannel, {{0, 0}, {0, 7}}, "CHANNEL\n     >FALSE\n     >TRUE\n"},
      {"WRITE 0 H\n", charChannel, {{0, 'x'}}, "CHANNEL\n     >x\n"},
      {"WRITE 0 A\n",
       arrayChannel,
       {{0, copy}},
       "CHANNEL\n     >ARRAY\n" + std::string(7, ' ') + "    1-->3\n" + std::string(7, ' ') +
           "    2-->4\n"},
      {"WRITE 0 P\n",
       pointerChannel,
       {{0, copy}, {0, 0}},
       "CHANNEL\n     >POINTER\n" + std::string(8, ' ') + "  TO^  3\n     >NIL POINTER\n"},
      {"WRITE 0 O\n", opened, {}, "CHANNEL IS EMPTY\n"},
  };
  for (const TCase &k : cases) {
    auto arrange = [&](TDebugger &d) {
      Queue(d.Machine, k.Location, k.Messages);
      d.Machine.Store[copy] = 3;
      d.Machine.Store[copy + 1] = 4;
    };
    EXPECT_EQ(Session(std::string(k.Input) + "EXIT\n", arrange), Prompt + "\n\n" + k.Shown + Exit)
        << k.Input;
  }
  // A channel the program never used holds 0 and is shown with a leading blank.
  EXPECT_EQ(Session("WRITE 0 U\nEXIT\n", [&](TDebugger &d) { d.Machine.Store[unused] = 0; }),
            Prompt + "\n\n CHANNEL IS EMPTY\n" + Exit);
}

TEST_F(DebuggerDisplayTest, NestedArraysStopAtTheIndentationLimit) {
  // V: ARRAY [1..1] OF ARRAY [1..1] OF ... (eight levels) OF INTEGER.
  int ref = 0;
  TTypeKind element = TTypeKind::IntegerType;
  for (int level = 0; level < 8; ++level) {
    ref = Array(element, ref, 1, 1, 1);
    element = TTypeKind::ArrayType;
  }
  Variable("V", TTypeKind::ArrayType, ref);
  std::string expected = Prompt + "\n\nIndex Range:     1--> ARRAY\n";
  // The nested index lines begin at columns 10, 19, 28, 37, 46 and 55; the next level would
  // begin at 64.
  for (int column = 10; column <= 55; column += 9) {
    expected += std::string(size_t(column - 1), ' ') + "    1-->";
    expected += column < 55 ? "ARRAY\n" : "\nData Has Too Many Levels of Structure\n";
  }
  EXPECT_EQ(Session("WRITE 0 V\n\nEXIT\n", [](TDebugger &) {}), expected + Exit);
}

TEST_F(DebuggerDisplayTest, ProfileScaleLabelsTheProcessorColumns) {
  struct TCase {
    int First, Last;
    std::string Scale;
  } cases[] = {
      {0, 12, "0 1 2 3 4 5" + std::string(8, ' ') + " 10" + std::string(7, ' ')},
      {3, 20,
       "3 4 5" + std::string(8, ' ') + " 10" + std::string(7, ' ') + " 15" + std::string(7, ' ') +
           " 20" + std::string(7, ' ')},
      {12, 20, std::string(5, ' ') + " 15" + std::string(7, ' ') + " 20" + std::string(7, ' ')},
      {0, 3, "0 1 2 3  "},
      {5, 6, "5 6      "},
      {7, 7, "7    "},
      {10, 10, std::string(9, ' ')},
  };
  for (const TCase &k : cases) {
    std::string line;
    for (int p = k.First; p <= k.Last; ++p)
      line += p == 0 ? ". " : "  ";
    const std::string t = Session("EXIT\n", [&](TDebugger &d) {
      d.ProfileOn = true;
      d.ProfileFirst = k.First;
      d.ProfileLast = k.Last;
      d.ProfileStep = 10;
      d.NextProfileTime = 30;
      d.Machine.Clock = 30;
      d.CheckFetch(d.Machine, d.Machine.Processes[0], 0);
    });
    EXPECT_EQ(t, "TIME: 20\n" + k.Scale + "\n" + line + "\n" + Exit) << k.First << ":" << k.Last;
  }
}

TEST_F(DebuggerDisplayTest, ProfileMarksBusyFractionsAndStartsTheNextInterval) {
  const std::string t = Session("EXIT\n", [](TDebugger &d) {
    const double busy[] = {2.4, 2.5, 4.9, 5, 7.4, 7.5, 20};
    for (int p = 0; p < 7; ++p) {
      d.Machine.Processor(p).State = ProcessorHasProcesses;
      d.Machine.Processor(p).ProfileBusy = busy[p];
    }
    d.ProfileOn = true;
    d.ProfileFirst = 0;
    d.ProfileLast = 7; // processor 7 never used
    d.ProfileStep = 10;
    d.NextProfileTime = 10;
    d.ProfileLineCount = 5; // no header is due
    d.Machine.Clock = 25;
    d.CheckFetch(d.Machine, d.Machine.Processes[0], 0);
    d.CheckFetch(d.Machine, d.Machine.Processes[0], 0); // the clock has passed two intervals
    d.CheckFetch(d.Machine, d.Machine.Processes[0], 0); // not yet due
    EXPECT_EQ(d.NextProfileTime, 30);
    EXPECT_EQ(d.ProfileLineCount, 7);
  });
  EXPECT_EQ(t, ". - - + + * *   \n. . . . . . .   \n" + Exit);
}

TEST_F(DebuggerDisplayTest, ProfileGraphGoesToTheGraphFileUnderGrfile) {
  const std::string t = Session("EXIT\n", [](TDebugger &d) {
    d.Files.SetGrFile(true);
    d.ProfileOn = true;
    d.ProfileFirst = 0;
    d.ProfileLast = 1;
    d.ProfileStep = 10;
    d.NextProfileTime = 10;
    d.Machine.Clock = 10;
    d.CheckFetch(d.Machine, d.Machine.Processes[0], 0);
  });
  EXPECT_EQ(t, Exit);
  std::ifstream graph(Dir / "graphwks.txt");
  std::stringstream text;
  text << graph.rdbuf();
  EXPECT_EQ(text.str(), "TIME: 0\n0 1      \n.   \n");
}

} // namespace
} // namespace concurro
