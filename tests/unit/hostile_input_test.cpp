// Input meant to hurt: lines without an end, program files that are work files or have no end,
// and nesting deep enough to run a small stack dry. Memory stays bounded and nothing is lost.
#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>

#include "compiler/compiler.h"
#include "machine/program_input.h"
#include "machine_fixture.h"
#include "temp_dir.h"
#include "workbench/scripted_console.h"
#include "workbench/session.h"

namespace concurro {
namespace {

namespace fs = std::filesystem;

// `length` copies of one character, then a line end, produced as read: the whole line never
// exists anywhere but in what the reader keeps of it.
class TLongLineBuffer : public std::streambuf {
public:
  TLongLineBuffer(char fill, std::size_t length) : Fill(fill), Left(length) {}

protected:
  int_type underflow() override {
    if (Ended) return traits_type::eof();
    if (Left == 0) {
      Chunk.assign(1, '\n');
      Ended = true;
    } else {
      Chunk.assign(std::min<std::size_t>(Left, 4096), Fill);
      Left -= Chunk.size();
    }
    setg(Chunk.data(), Chunk.data(), Chunk.data() + Chunk.size());
    return traits_type::to_int_type(Chunk[0]);
  }

private:
  char Fill;
  std::size_t Left;
  bool Ended = false;
  std::string Chunk;
};

TEST(BoundedLine, LineEndsAndTheEndOfInput) {
  std::istringstream in("one\ntwo\r\n\nlast\r");
  std::string line;
  for (const char *expected : {"one", "two", "", "last"}) {
    ASSERT_TRUE(ReadBoundedLine(in, line));
    EXPECT_EQ(line, expected);
  }
  EXPECT_FALSE(ReadBoundedLine(in, line));
  EXPECT_EQ(line, "");
}

TEST(BoundedLine, AnOverlongLineKeepsItsCapacityAndNoMore) {
  TLongLineBuffer buffer('x', 50u << 20); // 50 MiB without a line end but the last
  std::istream in(&buffer);
  std::string line;
  ASSERT_TRUE(ReadBoundedLine(in, line));
  EXPECT_EQ(line, std::string(InputLineCapacity, 'x'));
  EXPECT_LE(line.capacity(), 2 * InputLineCapacity);
  EXPECT_FALSE(ReadBoundedLine(in, line));
}

class ProgramFileTest : public testing::Test {
protected:
  void Put(const fs::path &name, const std::string &text) {
    std::ofstream(Dir / name, std::ios::binary) << text;
  }
  TTempDir Temp{"concurro-program-file"};
  fs::path Dir = Temp.Path;
};

TEST_F(ProgramFileTest, AWorkFileIsRefusedBeforeAnythingIsDeleted) {
  for (const char *name : {"errorwks.txt", "outwks.txt", "graphwks.txt"}) {
    SCOPED_TRACE(name);
    Put(name, "PROGRAM P; BEGIN END.\n");
    std::string text = "stale";
    const std::string failure = ReadProgramFile(Dir / name, Dir, text);
    EXPECT_EQ(failure, "cannot compile '" + (Dir / name).string() + "': it is the work file " +
                           name +
                           ", which the session empties; copy the program to another "
                           "name first");
    EXPECT_EQ(text, "");
    EXPECT_TRUE(fs::exists(Dir / name));
  }
  // The same file under another name is refused too; a program beside them is read whole.
  fs::create_directory(Dir / "sub");
  std::string text;
  EXPECT_NE(ReadProgramFile(Dir / "sub" / ".." / "outwks.txt", Dir, text), "");
  Put("P.ccf", "PROGRAM P; BEGIN END.\n");
  EXPECT_EQ(ReadProgramFile(Dir / "P.ccf", Dir, text), "");
  EXPECT_EQ(text, "PROGRAM P; BEGIN END.\n");
}

TEST_F(ProgramFileTest, ATextBeyondTheCapacityIsRefusedWhole) {
  Put("big.ccf", std::string(ProgramTextCapacity + 1, ' '));
  Put("full.ccf", std::string(ProgramTextCapacity, ' '));
  std::string text;
  EXPECT_EQ(ReadProgramFile(Dir / "big.ccf", Dir, text),
            "cannot read '" + (Dir / "big.ccf").string() + "': the program is larger than 4 MiB");
  EXPECT_EQ(text, "");
  EXPECT_EQ(ReadProgramFile(Dir / "full.ccf", Dir, text), "");
  EXPECT_EQ(text.size(), ProgramTextCapacity);
  EXPECT_EQ(ReadProgramFile("/dev/zero", Dir, text),
            "cannot read '/dev/zero': the program is larger than 4 MiB");
  EXPECT_EQ(ReadProgramFile(Dir, Dir, text),
            "cannot read '" + Dir.string() + "': it is a directory");
}

// Statements nested n deep: IF TRUE THEN IF TRUE THEN ... X := 1.
std::string NestedIfs(int n) {
  std::string text = "PROGRAM DEEP;\nVAR X: INTEGER;\nBEGIN\n";
  for (int i = 0; i < n; ++i)
    text += "IF TRUE THEN\n";
  return text + "X := 1\nEND.\n";
}

// The error listing and console text of a compilation on a thread with a stack of
// `stackBytes`.
std::string ListingOnSmallStack(const std::string &program, std::size_t stackBytes) {
  struct TJob {
    const std::string *Program;
    std::string Listing;
  } job{&program, {}};
  auto run = [](void *argument) -> void * {
    TJob &j = *static_cast<TJob *>(argument);
    auto tables = std::make_unique<TCompilerTables>();
    std::istringstream source(*j.Program);
    std::ostringstream errors;
    TScriptedConsole console("");
    TCompiler compiler(*tables, source, errors, console);
    try {
      compiler.CompileProgram();
      if (compiler.HasErrors()) compiler.ListErrors();
    } catch (const TCompileAbort &) {
    }
    j.Listing = errors.str() + console.Transcript();
    return nullptr;
  };
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return job.Listing;
}

// 990 levels stay under the nesting count, but not within a 128 KiB stack: the stack guard
// ends the compilation with the LEVELS message (on the console) instead of a crash.
TEST(NestingOnASmallStack, DeepNestingEndsWithTheLevelsMessageInsteadOfACrash) {
  const std::string levels = " COMPILER TABLE FOR LEVELS     IS TOO SMALL";
  EXPECT_NE(ListingOnSmallStack(NestedIfs(990), 128 * 1024).find(levels), std::string::npos);
  EXPECT_EQ(ListingOnSmallStack(NestedIfs(20), 256 * 1024), "");
  EXPECT_EQ(ListingOnSmallStack(NestedIfs(990), 64 * 1024 * 1024), "");
}

// Found by fuzzing: an infinite real turned into an integer was undefined; it gives 0, as NaN does.
TEST(FuzzFindings, InfiniteRealsBecomeTheIntegerZero) {
  testing_support::TMachineFixture f;
  TMachine &m = f.StartProgram(R"(PROGRAM INF;
VAR R: REAL;
BEGIN
  R := 1.0E100; R := R * R * R * R;
  WRITELN(TRUNC(R), ROUND(-R), TRUNC(R - R))
END.
)");
  m.Execute();
  EXPECT_EQ(f.Host.Output, "         0         0         0\n");
}

} // namespace
} // namespace concurro
