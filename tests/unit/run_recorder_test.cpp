// The run recorder and what is made of it: the intervals of every process, the messages, the
// busy processors, the trace event file, and the debugger's TRACEFILE and CSV reports.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "machine/run_timeline.h"
#include "machine_fixture.h"
#include "temp_dir.h"
#include "workbench/scripted_console.h"
#include "workbench/session.h"

namespace concurro {
namespace {

using testing_support::TMachineFixture;

// Compiles and runs a program to its end, with or without a recorder.
struct TRecordedRun : TMachineFixture {
  TRunRecorder Recorder;
  TRunRecording Recording;
  TRunTimeline Timeline;
  explicit TRecordedRun(size_t limit = TRunRecorder::DefaultLimit) : Recorder(limit) {}

  void Run(const std::string &source, bool record = true) {
    StartProgram(source, record ? &Recorder : nullptr);
    Machine->MachineStatus = StatusRunning;
    Machine->Execute();
    ASSERT_EQ(Machine->MachineStatus, StatusEnded) << Host.Console;
    Recording = Recorder.Snapshot();
    Timeline = BuildTimeline(Recording);
  }

  std::vector<TRunInterval> Of(int32_t process) const {
    std::vector<TRunInterval> list;
    for (const TRunInterval &i : Timeline.Intervals)
      if (i.Process == process) list.push_back(i);
    return list;
  }
};

// Two workers forked onto processors 1 and 2 of a shared-memory machine; the main program joins
// both. Lines: 11 and 12 the FORKs, 13 the JOINs, 14 the WRITELN.
const char *ForkJoin = R"(PROGRAM FJ;
ARCHITECTURE SHARED(3);
VAR A, B: INTEGER;
PROCEDURE WORK(VAR X: INTEGER; N: INTEGER);
VAR J: INTEGER;
BEGIN
  X := 0;
  FOR J := 1 TO N DO X := X + J
END;
BEGIN
  FORK (@ 1) WORK(A, 10);
  FORK (@ 2) WORK(B, 20);
  JOIN; JOIN;
  WRITELN(A, B)
END.
)";

// A pipeline of two stages on a line of three processors: the main program on 0 sends into the
// stage on 1, which passes the value to the stage on 2, which sends it back to 0 (two hops).
const char *Pipeline = R"(PROGRAM PIPE;
ARCHITECTURE LINE(3);
TYPE CH = CHANNEL OF INTEGER;
VAR C1, C2, C3: CH; R: INTEGER;
PROCEDURE STAGE(VAR CIN, COUT: CH);
VAR V: INTEGER;
BEGIN
  V := CIN;
  COUT := V + 1
END;
BEGIN
  FORK (@ 1 PORT C1) STAGE(C1, C2);
  FORK (@ 2 PORT C2) STAGE(C2, C3);
  C1 := 5;
  R := C3;
  WRITELN(R)
END.
)";

// What must hold of every recorded run: each process's intervals follow each other without gap
// or overlap; no processor runs two processes at once; the processors' running time is their
// busy time; the main program's last interval ends at the parallel execution time.
void ExpectConsistent(const TRecordedRun &r) {
  std::map<int32_t, double> lastEnd;
  std::map<int32_t, std::vector<std::pair<double, double>>> running;
  std::map<int32_t, double> busy;
  for (const TRunInterval &i : r.Timeline.Intervals) {
    EXPECT_LT(i.Start, i.End);
    if (lastEnd.count(i.Process)) {
      EXPECT_EQ(i.Start, lastEnd[i.Process]) << "P" << i.Process;
    }
    lastEnd[i.Process] = i.End;
    if (i.State == ProcessRunning) {
      running[i.Processor].push_back({i.Start, i.End});
      busy[i.Processor] += i.End - i.Start;
    }
  }
  for (auto &[processor, list] : running) {
    std::sort(list.begin(), list.end());
    for (size_t k = 1; k < list.size(); ++k)
      EXPECT_LE(list[k - 1].second, list[k].first) << "processor " << processor;
    EXPECT_EQ(busy[processor], r.Machine->Processors[size_t(processor)].BusyTime)
        << "processor " << processor;
  }
  EXPECT_EQ(lastEnd[0], r.Machine->Processes[0].Time);
  EXPECT_EQ(r.Recording.ParallelTime, r.Machine->Processes[0].Time);
  EXPECT_EQ(r.Recording.SequentialTime, r.Machine->SeqTime);
}

TEST(RunRecorderTest, ForkJoinOnTwoProcessors) {
  TRecordedRun r;
  r.Run(ForkJoin);
  ExpectConsistent(r);
  const auto main = r.Of(0), first = r.Of(1), second = r.Of(2);
  // The main program runs each FORK, waits while the child evaluates its parameters on
  // processor 0, and waits in each JOIN until the child it joins has ended.
  const std::vector<uint8_t> mainStates = {ProcessRunning, ProcessBlocked, ProcessRunning,
                                           ProcessBlocked, ProcessRunning, ProcessBlocked,
                                           ProcessRunning, ProcessBlocked, ProcessRunning};
  ASSERT_EQ(main.size(), mainStates.size());
  for (size_t k = 0; k < main.size(); ++k) {
    EXPECT_EQ(main[k].State, mainStates[k]) << k;
    EXPECT_EQ(main[k].Processor, 0);
  }
  EXPECT_EQ(main[2].Line, 11); // back from the first FORK
  EXPECT_EQ(main[4].Line, 12);
  EXPECT_EQ(main[6].Line, 13); // on to the second JOIN
  EXPECT_EQ(main[8].Line, 14); // after it, the WRITELN
  // Each child: its parameters on processor 0 while the parent waits, then its body on its own
  // processor (migration costs nothing in shared memory) until it ends.
  for (const auto &[child, processor, wait] : {std::tuple{first, 1, 1}, std::tuple{second, 2, 3}}) {
    ASSERT_EQ(child.size(), 2u);
    EXPECT_EQ(child[0].Processor, 0);
    EXPECT_EQ(child[0].Start, main[size_t(wait)].Start);
    EXPECT_EQ(child[0].End, main[size_t(wait)].End);
    EXPECT_EQ(child[1].Processor, processor);
    EXPECT_EQ(child[1].Start, child[0].End);
    EXPECT_EQ(child[1].State, ProcessRunning);
  }
  const auto &info = r.Timeline.Processes;
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[1].Parent, 0);
  EXPECT_EQ(info[1].Ended, first[1].End);
  EXPECT_EQ(info[2].Ended, second[1].End);
  // The first JOIN waits for the first child's end, the second for the second's.
  EXPECT_EQ(main[5].Start, main[4].End);
  EXPECT_EQ(main[6].Start, info[1].Ended);
  EXPECT_EQ(main[8].Start, info[2].Ended);
  EXPECT_EQ(r.Machine->ProcessorsUsed, 3);
  // Busy processors: three while both children and the main program run.
  int most = 0;
  for (const TBusyStep &b : r.Timeline.Busy)
    most = std::max(most, int(b.Busy));
  EXPECT_EQ(most, 3);
  EXPECT_EQ(r.Timeline.Busy.back().Busy, 0);
  EXPECT_EQ(r.Timeline.Busy.back().Time, r.Timeline.EndTime);
}

TEST(RunRecorderTest, PipelineMessagesFromSendToReceipt) {
  TRecordedRun r;
  r.Run(Pipeline);
  EXPECT_EQ(r.Host.Output, "         7\n");
  ExpectConsistent(r);
  const auto &m = r.Timeline.Messages;
  ASSERT_EQ(m.size(), 3u);
  struct TExpect {
    int32_t Sender, Receiver, From, To, Hops;
  };
  const TExpect expected[] = {{0, 1, 0, 1, 1}, {1, 2, 1, 2, 1}, {2, 0, 2, 0, 2}};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(m[k].Sender, expected[k].Sender);
    EXPECT_EQ(m[k].Receiver, expected[k].Receiver);
    EXPECT_EQ(m[k].FromProcessor, expected[k].From);
    EXPECT_EQ(m[k].ToProcessor, expected[k].To);
    EXPECT_EQ(m[k].ReceiverProcessor, expected[k].To);
    // The delay of one cell on a line is the basic delay, 10, per hop.
    EXPECT_EQ(m[k].ArrivalTime - m[k].SendTime, 10 * expected[k].Hops);
    EXPECT_GE(m[k].ReceiveTime, m[k].ArrivalTime);
    // The receiver waited blocked for the message and became ready when it arrived.
    const auto list = r.Of(m[k].Receiver);
    const auto waited = std::find_if(list.begin(), list.end(), [&](const TRunInterval &i) {
      return i.State == ProcessBlocked && i.End == m[k].ArrivalTime;
    });
    EXPECT_NE(waited, list.end());
  }
  EXPECT_LT(m[0].ReceiveTime, m[1].SendTime);
  EXPECT_LT(m[1].ReceiveTime, m[2].SendTime);
  EXPECT_NE(m[0].Channel, m[1].Channel);
}

TEST(RunRecorderTest, RecordingChangesNoResultAndCostsNoEventsWhenOff) {
  for (const char *program : {ForkJoin, Pipeline}) {
    TRecordedRun on, off;
    on.Run(program);
    off.Run(program, false);
    EXPECT_EQ(on.Host.Output, off.Host.Output);
    EXPECT_EQ(on.Machine->Processes[0].Time, off.Machine->Processes[0].Time);
    EXPECT_EQ(on.Machine->SeqTime, off.Machine->SeqTime);
    EXPECT_EQ(on.Machine->InstructionCount, off.Machine->InstructionCount);
    EXPECT_GT(on.Recorder.Size(), 0u);
    EXPECT_EQ(off.Recorder.Size(), 0u);
  }
}

// Three FORALL bodies on processor 1 of a shared-memory machine, each a loop long enough to be
// preempted. The intervals follow from the scheduler's rules by hand: a body is 16 units of
// work plus one a loop turn (the short run shows 16 + 40 = 56 without preemption); a process
// that holds a processor for a time slice of 50 busy units gives way to a ready one at the next
// step of the clock (steps of 10), and the one that takes over pays 5 for the switch, while a
// process that finds the processor free pays nothing. With 100 turns (116 units each):
//   P1 16..70 (54 of work; its slice is up at 66, the clock's next step is 70)
//   P2 70..120, P3 120..170, P1 170..220, P2 220..270, P3 270..320 (5 + 45 each)
//   P1 320..342 (5 + the 17 it still has: 54 + 45 + 17 = 116), ends
//   P2 342..368, P3 368..394 (the processor is free, no switch: 45 + 45 + 26 = 116), and the
//   main program runs from 394 to its end at 400.
// Before its body, each child spends 2 units on the parent's processor 0 passing its index
// (14..16, 25..27, 36..38), while the parent waits; a process is ready on processor 1 from then.
const char *ForallPreempted = R"(PROGRAM FP;
ARCHITECTURE SHARED(2);
VAR I: INTEGER;
PROCEDURE WORK;
VAR J: INTEGER;
BEGIN
  FOR J := 1 TO TURNS DO
END;
BEGIN
  FORALL I := 1 TO 3 DO (@ 1) WORK;
  WRITELN(I)
END.
)";

TEST(RunRecorderTest, ForallWithPreemptionHasTheIntervalsTheRulesGive) {
  auto program = [](int turns) {
    std::string text = ForallPreempted;
    text.replace(text.find("TURNS"), 5, std::to_string(turns));
    return text;
  };
  struct TExpected {
    int32_t Process, Processor;
    uint8_t State;
    double Start, End;
    int32_t Line; // running only: 10 the FORALL statement, 7 the loop
  };
  const TExpected shortRun[] = {
      {1, 1, ProcessRunning, 16, 72, 10},   {2, 1, ProcessReady, 27, 72, 0},
      {2, 1, ProcessRunning, 72, 128, 10},  {3, 1, ProcessReady, 38, 128, 0},
      {3, 1, ProcessRunning, 128, 184, 10},
  };
  const TExpected preempted[] = {
      {0, 0, ProcessRunning, 0, 14, 9},     {0, 0, ProcessBlocked, 14, 16, 0},
      {0, 0, ProcessRunning, 16, 25, 10},   {0, 0, ProcessBlocked, 25, 27, 0},
      {0, 0, ProcessRunning, 27, 36, 10},   {0, 0, ProcessBlocked, 36, 38, 0},
      {0, 0, ProcessRunning, 38, 41, 10},   {0, 0, ProcessBlocked, 41, 394, 0},
      {0, 0, ProcessRunning, 394, 400, 11}, {1, 0, ProcessRunning, 14, 16, 10},
      {1, 1, ProcessRunning, 16, 70, 10},   {1, 1, ProcessReady, 70, 170, 0},
      {1, 1, ProcessRunning, 170, 220, 7},  {1, 1, ProcessReady, 220, 320, 0},
      {1, 1, ProcessRunning, 320, 342, 7},  {2, 0, ProcessRunning, 25, 27, 10},
      {2, 1, ProcessReady, 27, 70, 0},      {2, 1, ProcessRunning, 70, 120, 10},
      {2, 1, ProcessReady, 120, 220, 0},    {2, 1, ProcessRunning, 220, 270, 7},
      {2, 1, ProcessReady, 270, 342, 0},    {2, 1, ProcessRunning, 342, 368, 7},
      {3, 0, ProcessRunning, 36, 38, 10},   {3, 1, ProcessReady, 38, 120, 0},
      {3, 1, ProcessRunning, 120, 170, 10}, {3, 1, ProcessReady, 170, 270, 0},
      {3, 1, ProcessRunning, 270, 320, 7},  {3, 1, ProcessReady, 320, 368, 0},
      {3, 1, ProcessRunning, 368, 394, 7},
  };
  const struct {
    int Turns;
    const TExpected *First, *Last;
    double ParallelTime;
  } cases[] = {{40, std::begin(shortRun), std::end(shortRun), 190},
               {100, std::begin(preempted), std::end(preempted), 400}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Turns << " turns");
    TRecordedRun r;
    r.Run(program(c.Turns));
    ExpectConsistent(r);
    EXPECT_EQ(r.Recording.ParallelTime, c.ParallelTime);
    std::vector<TRunInterval> seen;
    for (const TRunInterval &i : r.Timeline.Intervals)
      if (c.Turns == 100 || i.Processor == 1) seen.push_back(i);
    ASSERT_EQ(seen.size(), size_t(c.Last - c.First));
    for (size_t k = 0; k < seen.size(); ++k) {
      const TExpected &e = c.First[k];
      const TRunInterval &i = seen[k];
      SCOPED_TRACE(testing::Message()
                   << "interval " << k << ": P" << i.Process << " " << i.Start << ".." << i.End);
      EXPECT_EQ(i.Process, e.Process);
      EXPECT_EQ(i.Processor, e.Processor);
      EXPECT_EQ(i.State, e.State);
      EXPECT_EQ(i.Start, e.Start);
      EXPECT_EQ(i.End, e.End);
      if (e.State == ProcessRunning) {
        EXPECT_EQ(i.Line, e.Line);
      }
    }
  }
}

// The storage alone, with limits below, at and far above the size of the chunks events are
// kept in, read while it is written: what a reader sees is always the newest events in order,
// never more than the limit, and the dropped count makes up the rest.
TEST(RunRecorderTest, KeepsTheNewestEventsInOrderAcrossItsChunks) {
  const TCompilerTables tables;
  for (size_t limit : {size_t(12), size_t(5000), size_t(70000), size_t(300000)}) {
    TRunRecorder recorder(limit);
    for (int pass = 0; pass < 2; ++pass) { // a second run starts afresh, reusing memory
      recorder.Start(tables, 1);
      const int32_t total = pass == 0 ? 400000 : 1000;
      for (int32_t i = 0; i < total; ++i) {
        recorder.Record({double(i), i, 0, 0, 0, -1, TRunEventKind::State, 0});
        if (i % 99999 == 0) {
          const TRunRecording seen = recorder.Snapshot();
          ASSERT_LE(seen.Events.size(), limit);
          if (!seen.Events.empty()) {
            EXPECT_EQ(seen.Events.front().Process, int32_t(seen.Dropped)) << limit;
          }
        }
      }
      recorder.Publish();
      const TRunRecording r = recorder.Snapshot();
      SCOPED_TRACE(testing::Message() << "limit " << limit << ", run " << pass);
      ASSERT_FALSE(r.Events.empty());
      EXPECT_LE(r.Events.size(), limit);
      EXPECT_EQ(r.Dropped + r.Events.size(), size_t(total));
      EXPECT_EQ(r.Truncated, r.Dropped > 0);
      EXPECT_EQ(r.Events.back().Process, total - 1);
      for (size_t k = 1; k < r.Events.size(); ++k)
        ASSERT_EQ(r.Events[k].Process, r.Events[k - 1].Process + 1) << k;
      EXPECT_EQ(recorder.Size(), r.Events.size());
    }
  }
}

TEST(RunRecorderTest, OldestEventsAreDroppedPastTheLimit) {
  TRecordedRun whole, bounded(12);
  whole.Run(Pipeline);
  bounded.Run(Pipeline);
  EXPECT_FALSE(whole.Recording.Truncated);
  ASSERT_TRUE(bounded.Recording.Truncated);
  EXPECT_LE(bounded.Recording.Events.size(), 12u);
  EXPECT_EQ(bounded.Recording.Dropped + bounded.Recording.Events.size(),
            whole.Recording.Events.size());
  // What is kept is the newest part, unchanged.
  const TRunEvent &a = bounded.Recording.Events.back(), &b = whole.Recording.Events.back();
  EXPECT_EQ(a.Time, b.Time);
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_GT(bounded.Timeline.StartTime, 0);
  EXPECT_EQ(bounded.Timeline.EndTime, whole.Timeline.EndTime);
}

// The checks a trace viewer's loader makes: the file parses, every event has the fields its
// phase requires, slices on one track never overlap, every flow joins a send to its receipt.
void ExpectValidTrace(const std::string &text, size_t messages) {
  const nlohmann::json trace = nlohmann::json::parse(text); // throws when it does not parse
  ASSERT_TRUE(trace.contains("traceEvents"));
  std::map<int, std::vector<std::pair<double, double>>> slices;
  std::map<long, std::pair<double, double>> flows; // id -> (start ts, finish ts)
  size_t counters = 0;
  for (const auto &e : trace["traceEvents"]) {
    ASSERT_TRUE(e.contains("ph") && e.contains("name") && e.contains("pid")) << e;
    const std::string ph = e["ph"];
    if (ph != "M") {
      ASSERT_TRUE(e["ts"].is_number()) << e;
    }
    if (ph == "X") {
      ASSERT_TRUE(e["dur"].is_number() && e["tid"].is_number_integer()) << e;
      EXPECT_GT(e["dur"].get<double>(), 0) << e;
      slices[e["tid"]].push_back({e["ts"], e["ts"].get<double>() + e["dur"].get<double>()});
    } else if (ph == "s" || ph == "f") {
      ASSERT_TRUE(e.contains("id") && e["tid"].is_number_integer()) << e;
      auto &f = flows.try_emplace(e["id"].get<long>(), -1.0, -1.0).first->second;
      (ph == "s" ? f.first : f.second) = e["ts"];
      if (ph == "f") {
        EXPECT_EQ(e["bp"], "e");
      }
    } else if (ph == "C") {
      ASSERT_TRUE(e["args"].is_object()) << e;
      ++counters;
    } else {
      ASSERT_EQ(ph, "M") << e;
      ASSERT_TRUE(e["args"].contains("name") || e["args"].contains("sort_index")) << e;
    }
  }
  for (auto &[tid, list] : slices) {
    std::sort(list.begin(), list.end());
    for (size_t k = 1; k < list.size(); ++k)
      EXPECT_LE(list[k - 1].second, list[k].first) << "track " << tid;
  }
  EXPECT_EQ(flows.size(), messages);
  for (const auto &[id, f] : flows) {
    EXPECT_GE(f.first, 0) << id;
    EXPECT_GE(f.second, f.first) << id;
  }
  EXPECT_GT(counters, 0u);
}

TEST(RunRecorderTest, TraceEventFileOfAPipeline) {
  TRecordedRun r;
  r.Run(Pipeline);
  const std::string json = ChromeTraceJson(r.Recording);
  ExpectValidTrace(json, 3);
  const nlohmann::json trace = nlohmann::json::parse(json);
  // A slice is named by process and procedure and carries the line where it began.
  bool stage = false;
  for (const auto &e : trace["traceEvents"])
    if (e["ph"] == "X" && e["name"] == "P1 STAGE") {
      stage = true;
      EXPECT_EQ(e["tid"], 1);
      EXPECT_EQ(e["args"]["procedure"], "STAGE");
    }
  EXPECT_TRUE(stage);
}

TEST(RunRecorderTest, CompactTimelineOfAPipelineHoldsWhatTheTimelineHolds) {
  TRecordedRun r;
  r.Run(Pipeline);
  const nlohmann::json j = nlohmann::json::parse(TimelineJson(r.Recording));
  EXPECT_EQ(j["program"], "PIPE");
  EXPECT_EQ(j["processors"], r.Timeline.Processors);
  EXPECT_EQ(j["end"], r.Timeline.EndTime);
  EXPECT_EQ(j["parallelTime"], r.Machine->Processes[0].Time);
  ASSERT_EQ(j["intervals"].size(), r.Timeline.Intervals.size());
  for (size_t k = 0; k < r.Timeline.Intervals.size(); ++k) {
    const TRunInterval &i = r.Timeline.Intervals[k];
    EXPECT_EQ(j["intervals"][k], nlohmann::json({i.Start, i.End, i.Process, i.Processor, i.State,
                                                 i.Line, i.Procedure}));
  }
  ASSERT_EQ(j["messages"].size(), r.Timeline.Messages.size());
  ASSERT_FALSE(r.Timeline.Messages.empty());
  const TRunMessage &m = r.Timeline.Messages.back();
  EXPECT_EQ(j["messages"].back(),
            nlohmann::json({m.Id, m.Channel, m.Sender, m.Receiver, m.FromProcessor, m.ToProcessor,
                            m.ReceiverProcessor, m.SendTime, m.ArrivalTime, m.ReceiveTime}));
  EXPECT_EQ(j["busy"].size(), r.Timeline.Busy.size());
  EXPECT_EQ(j["processes"].size(), r.Timeline.Processes.size());
  // Utilization as UTILIZATION truncates it, one figure per processor of the run.
  ASSERT_EQ(j["utilization"].size(), 3u);
  for (size_t p = 0; p < 3; ++p)
    EXPECT_EQ(j["utilization"][p],
              std::trunc(r.Machine->Processors[p].BusyTime / r.Machine->Clock * 100));
  // Running intervals name their procedure.
  EXPECT_EQ(j["procedures"]["-1"], "PIPE");
  bool stage = false;
  for (const auto &[id, name] : j["procedures"].items())
    stage = stage || name == "STAGE";
  EXPECT_TRUE(stage);
}

// The debugger's TRACEFILE and NOTRACEFILE, and UTILIZATION and PROFILE as CSV.
class TraceFileCommandTest : public testing::Test {
protected:
  std::string Session(const std::string &program, const std::string &commands,
                      TSessionOptions options = {}) {
    TScriptedConsole console(commands);
    CompileCommandWith(program, console, Dir, options);
    return console.Transcript();
  }
  std::string Get(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  TTempDir Temp{"concurro-trace"};
  std::filesystem::path Dir = Temp.Path;
};

TEST_F(TraceFileCommandTest, TraceFileIsWrittenAtEveryStopUntilNoTraceFile) {
  Session(Pipeline, "TRACEFILE Pipe.json\nRUN\nNOTRACEFILE\nRUN\nEXIT\n");
  ASSERT_TRUE(std::filesystem::exists(Dir / "Pipe.json")); // the name keeps its case
  ExpectValidTrace(Get(Dir / "Pipe.json"), 3);

  // A stop at a breakpoint writes what was recorded so far; the file is rewritten at the end.
  std::filesystem::remove(Dir / "Pipe.json");
  Session(Pipeline, "TRACEFILE Pipe.json\nBREAK 15\nRUN\nCONT\nEXIT\n");
  ExpectValidTrace(Get(Dir / "Pipe.json"), 3);

  std::filesystem::remove(Dir / "Pipe.json");
  Session(Pipeline, "TRACEFILE Pipe.json\nNOTRACEFILE\nRUN\nEXIT\n");
  EXPECT_FALSE(std::filesystem::exists(Dir / "Pipe.json"));

  const std::string missing = Session(Pipeline, "TRACEFILE\nEXIT\n");
  EXPECT_NE(missing.find("File Name Missing"), std::string::npos);

  TSessionOptions options;
  options.TraceFile = (Dir / "option.json").string();
  Session(ForkJoin, "RUN\nEXIT\n", options);
  ExpectValidTrace(Get(Dir / "option.json"), 0);
}

TEST_F(TraceFileCommandTest, UtilizationAndProfileAsCsv) {
  struct TCase {
    const char *Commands;
    bool Csv;
    const char *Expected;
  };
  const TCase cases[] = {
      {"RUN\nUTILIZATION CSV 0:1\nEXIT\n", false, "processor,since_start,since_last_break\n0,"},
      {"RUN\nUTILIZATION 0:1\nEXIT\n", true, "processor,since_start,since_last_break\n0,"},
      {"RUN\nUTILIZATION 0:1\nEXIT\n", false, "PROCESSOR    SINCE START    SINCE LAST BREAK\n"},
      {"RUN\nUTILIZATION CVS\nEXIT\n", false, "Error in Processor Range\n"},
      {"PROFILE CSV 0:2 20\nRUN\nEXIT\n", false, "time,processor_0,processor_1,processor_2\n0,"},
      {"PROFILE 0:2 20\nRUN\nEXIT\n", true, "time,processor_0,processor_1,processor_2\n0,"},
  };
  for (const TCase &c : cases) {
    TSessionOptions options;
    options.Csv = c.Csv;
    const std::string transcript = Session(ForkJoin, c.Commands, options);
    EXPECT_NE(transcript.find(c.Expected), std::string::npos) << c.Commands << transcript;
  }
  // Each CSV row of the utilization has a processor and two percentages.
  const std::string t = Session(ForkJoin, "RUN\nUTILIZATION CSV 0:2\nEXIT\n");
  const size_t at = t.find("processor,since_start");
  std::istringstream rows(t.substr(at));
  std::string row;
  std::getline(rows, row);
  for (int p = 0; p <= 2; ++p) {
    std::getline(rows, row);
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 2) << row;
    EXPECT_EQ(row.substr(0, 2), std::to_string(p) + ",");
  }
}

} // namespace
} // namespace concurro
