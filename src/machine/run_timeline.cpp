// From a recorded run to its intervals, messages and busy-processor steps, and to the Chrome
// trace event file.
#include "machine/run_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "machine/machine.h"

namespace concurro {

// These names are used as the category of each interval in the Chrome trace.
const char *StateName(uint8_t state) {
  switch (state) {
  case ProcessReady: return "ready";
  case ProcessRunning: return "running";
  case ProcessBlocked: return "blocked";
  case ProcessDelayed: return "delayed";
  case ProcessTerminated: return "ended";
  case ProcessSpinning: return "spinning";
  default: return "unknown";
  }
}

// One pass over the events in recorded order keeps a single open interval per process, and the
// next State event of that process closes it. Closed intervals are gathered per process and then
// concatenated. Intervals therefore come out grouped by process number and in time order within
// each process.
TRunTimeline BuildTimeline(const TRunRecording &run) {
  TRunTimeline t;
  struct TOpen {
    bool Known = false;
    TRunInterval Interval;
  };
  std::vector<TOpen> open;
  std::vector<std::vector<TRunInterval>> perProcess;
  std::vector<int32_t> lastOnProcessor;
  std::unordered_map<int32_t, size_t> messageAt;
  // The tables grow so that the indices of this event are valid. Each new process slot is numbered
  // by its index. The processor count becomes the highest processor seen plus one, and
  // lastOnProcessor starts at -1 for every new processor.
  auto need = [&](int32_t process, int32_t processor) {
    if (process >= 0 && size_t(process) >= open.size()) {
      open.resize(size_t(process) + 1);
      perProcess.resize(size_t(process) + 1);
      const size_t old = t.Processes.size();
      t.Processes.resize(size_t(process) + 1);
      for (size_t i = old; i < t.Processes.size(); ++i)
        t.Processes[i].Number = int32_t(i);
    }
    if (processor >= 0 && processor >= t.Processors) {
      t.Processors = processor + 1;
      lastOnProcessor.resize(size_t(t.Processors), -1);
    }
  };
  // End is never placed before Start, and an interval of zero length is not kept.
  auto close = [&](TOpen &o, double at) {
    if (!o.Known) return;
    o.Interval.End = std::max(at, o.Interval.Start);
    if (o.Interval.End > o.Interval.Start)
      perProcess[size_t(o.Interval.Process)].push_back(o.Interval);
    o.Known = false;
  };

  double end = 0;
  bool first = true;
  for (const TRunEvent &e : run.Events) {
    // The start time is the time of the first event, even when that event has no process.
    if (first) t.StartTime = e.Time, first = false;
    // Arrive events do not move the end time.
    if (e.Kind != TRunEventKind::Arrive) end = std::max(end, e.Time);
    // An event with a negative process adds only to the start and end times.
    if (e.Process < 0) continue;
    need(e.Process, e.Processor);
    switch (e.Kind) {
    case TRunEventKind::Create: {
      TRunProcessInfo &info = t.Processes[size_t(e.Process)];
      info.Parent = e.A;
      info.Created = e.Time;
      break;
    }
    case TRunEventKind::State: {
      TOpen &o = open[size_t(e.Process)];
      close(o, e.Time);
      // Ending a process closes its last interval and opens no new one.
      if (e.Status == ProcessTerminated) {
        t.Processes[size_t(e.Process)].Ended = e.Time;
        break;
      }
      o.Known = true;
      o.Interval = TRunInterval{e.Time, e.Time, e.Process, e.Processor, e.Status, 0, -1};
      if (e.Status == ProcessRunning) {
        o.Interval.Line = run.Program.LineOf(e.A);
        o.Interval.Procedure = e.B;
        int32_t &last = lastOnProcessor[size_t(e.Processor)];
        // A context switch is counted when a processor starts running a different process from the
        // one it ran last. The first process on a processor does not count, and neither does
        // resuming the same process.
        if (last != -1 && last != e.Process) ++t.ContextSwitches;
        last = e.Process;
      }
      break;
    }
    case TRunEventKind::Send: {
      TRunMessage m;
      m.Id = e.B;
      m.Channel = e.A;
      m.Sender = e.Process;
      m.FromProcessor = e.Processor;
      m.ToProcessor = e.C;
      m.SendTime = m.ArrivalTime = e.Time;
      // The id maps to the message's index, so the later Arrive and Receive events can find it. A
      // second Send with the same id takes over the id.
      messageAt[e.B] = t.Messages.size();
      t.Messages.push_back(m);
      break;
    }
    case TRunEventKind::Arrive:
      // Arrive and Receive events whose Send is not in the recording (for example because it was
      // dropped) are ignored.
      if (auto it = messageAt.find(e.B); it != messageAt.end())
        t.Messages[it->second].ArrivalTime = e.Time;
      break;
    case TRunEventKind::Receive:
      if (auto it = messageAt.find(e.B); it != messageAt.end()) {
        TRunMessage &m = t.Messages[it->second];
        m.Receiver = e.Process;
        m.ReceiverProcessor = e.Processor;
        m.ReceiveTime = e.Time;
      }
      break;
    case TRunEventKind::Stop: break;
    }
  }
  t.EndTime = end;
  // Intervals still open at the end of the recording are closed at the end time.
  for (TOpen &o : open)
    close(o, end);
  for (auto &list : perProcess)
    t.Intervals.insert(t.Intervals.end(), list.begin(), list.end());

  // Busy processors: a processor is busy while one of its processes runs.
  struct TEdge {
    double Time;
    int32_t Processor;
    int Change;
  };
  std::vector<TEdge> edges;
  for (const TRunInterval &i : t.Intervals)
    if (i.State == ProcessRunning) {
      edges.push_back({i.Start, i.Processor, +1});
      edges.push_back({i.End, i.Processor, -1});
    }
  // At equal times, ends sort before starts. So when one process stops and another starts on the
  // same processor at the same moment, the processor is never counted twice.
  std::sort(edges.begin(), edges.end(), [](const TEdge &a, const TEdge &b) {
    return a.Time < b.Time || (a.Time == b.Time && a.Change < b.Change);
  });
  std::vector<int32_t> running(size_t(std::max(t.Processors, 0)), 0);
  int32_t busy = 0;
  t.Busy.push_back({t.StartTime, 0});
  for (size_t k = 0; k < edges.size();) {
    const double at = edges[k].Time;
    for (; k < edges.size() && edges[k].Time == at; ++k) {
      // A processor counts as busy while at least one running interval covers it, so a processor
      // is counted once however many such intervals cover it.
      int32_t &n = running[size_t(edges[k].Processor)];
      if (edges[k].Change > 0 && n++ == 0) ++busy;
      if (edges[k].Change < 0 && --n == 0) --busy;
    }
    // Edges at the same time make a single step, and a step that would not change the count is not
    // added. Example: on processor 0, P0 runs over [0,5) and P1 over [5,9), with start time 0. The
    // {0,0} step becomes {0,1}, nothing is added at 5, and {9,0} follows.
    if (t.Busy.back().Time == at)
      t.Busy.back().Busy = busy;
    else if (t.Busy.back().Busy != busy)
      t.Busy.push_back({at, busy});
  }
  return t;
}

// ---- the Chrome trace event file ------------------------------------------------------------

namespace {

std::string Number(double v) {
  char text[40];
  // Up to 15 significant digits, with no trailing zeros, so whole times print as integers.
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

std::string Quoted(const std::string &s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

} // namespace

std::string ChromeTraceJson(const TRunRecording &run) {
  const TRunTimeline t = BuildTimeline(run);
  // The times are the simulated times written as they are. displayTimeUnit sets only how the
  // viewer shows them.
  std::string out =
      "{\"displayTimeUnit\":\"ns\",\"otherData\":{\"program\":" + Quoted(run.Program.ProgramName) +
      ",\"truncated\":" + (run.Truncated ? "true" : "false") +
      ",\"sequentialTime\":" + Number(run.SequentialTime) +
      ",\"parallelTime\":" + Number(run.ParallelTime) + "},\"traceEvents\":[\n";
  bool firstEvent = true;
  auto event = [&](const std::string &body) {
    if (!firstEvent) out += ",\n";
    firstEvent = false;
    out += "{" + body + "}";
  };
  // The whole machine is trace process 0, and each processor is a thread whose tid is its number.
  // The sort index keeps the processors in numeric order.
  const std::string pid = "\"pid\":0";
  event("\"name\":\"process_name\",\"ph\":\"M\"," + pid +
        ",\"tid\":0,\"args\":{\"name\":" + Quoted(run.Program.ProgramName + " processors") + "}");
  for (int32_t r = 0; r < t.Processors; ++r) {
    const std::string tid = ",\"tid\":" + std::to_string(r);
    event("\"name\":\"thread_name\",\"ph\":\"M\"," + pid + tid +
          ",\"args\":{\"name\":\"Processor " + std::to_string(r) + "\"}");
    event("\"name\":\"thread_sort_index\",\"ph\":\"M\"," + pid + tid +
          ",\"args\":{\"sort_index\":" + std::to_string(r) + "}");
  }
  for (const TRunInterval &i : t.Intervals) {
    // Only running and spinning intervals become complete ("X") events; ready, blocked and delayed
    // time leaves gaps.
    if (i.State != ProcessRunning && i.State != ProcessSpinning) continue;
    const bool running = i.State == ProcessRunning;
    const std::string procedure = run.Program.ProcedureOf(i.Procedure);
    std::string name = "P";
    name += std::to_string(i.Process) + ' ';
    name += running ? procedure : std::string("spinning");
    std::string args = "\"process\":" + std::to_string(i.Process);
    if (running)
      args += ",\"procedure\":" + Quoted(procedure) + ",\"line\":" + std::to_string(i.Line);
    event("\"name\":" + Quoted(name) + ",\"cat\":\"" + StateName(i.State) + "\",\"ph\":\"X\"," +
          pid + ",\"tid\":" + std::to_string(i.Processor) + ",\"ts\":" + Number(i.Start) +
          ",\"dur\":" + Number(i.End - i.Start) + ",\"args\":{" + args + "}");
  }
  for (const TRunMessage &m : t.Messages) {
    // Only received messages are written. Each one becomes a flow start on the sending processor
    // and a flow end on the receiving one, and "bp":"e" binds the end to the slice that encloses
    // it.
    if (m.Receiver < 0) continue;
    const std::string common =
        "\"name\":\"message\",\"cat\":\"message\",\"id\":" + std::to_string(m.Id) + "," + pid;
    event(common + ",\"ph\":\"s\",\"tid\":" + std::to_string(m.FromProcessor) +
          ",\"ts\":" + Number(m.SendTime) + ",\"args\":{\"channel\":" + std::to_string(m.Channel) +
          ",\"sender\":" + std::to_string(m.Sender) + ",\"arrival\":" + Number(m.ArrivalTime) +
          "}");
    event(common + ",\"ph\":\"f\",\"bp\":\"e\",\"tid\":" + std::to_string(m.ReceiverProcessor) +
          ",\"ts\":" + Number(m.ReceiveTime) +
          ",\"args\":{\"receiver\":" + std::to_string(m.Receiver) + "}");
  }
  // Each busy step becomes a counter ("C") sample on thread 0.
  for (const TBusyStep &b : t.Busy)
    event("\"name\":\"busy processors\",\"ph\":\"C\"," + pid + ",\"tid\":0,\"ts\":" +
          Number(b.Time) + ",\"args\":{\"busy\":" + std::to_string(b.Busy) + "}");
  out += "\n]}\n";
  return out;
}

// ---- the compact form the browser page draws -------------------------------------------------

std::string TimelineJson(const TRunRecording &run) {
  const TRunTimeline t = BuildTimeline(run);
  std::string out;
  // The reserve is a size estimate per row; appending beyond it still works.
  out.reserve(128 + t.Intervals.size() * 48 + t.Messages.size() * 64 + t.Busy.size() * 16);
  // Each list is written as a field that begins with a comma, so it must follow an earlier field.
  // Its rows are arrays of numbers whose meaning is given by position.
  auto list = [&out](const char *name, size_t count, auto item) {
    out += ",\"";
    out += name;
    out += "\":[";
    for (size_t k = 0; k < count; ++k) {
      if (k) out += ',';
      out += '[';
      item(k);
      out += ']';
    }
    out += ']';
  };
  auto numbers = [&out](std::initializer_list<double> values) {
    bool first = true;
    for (const double v : values) {
      if (!first) out += ',';
      first = false;
      out += Number(v);
    }
  };
  out += "{\"program\":" + Quoted(run.Program.ProgramName) +
         ",\"truncated\":" + (run.Truncated ? "true" : "false") +
         ",\"dropped\":" + Number(double(run.Dropped)) + ",\"start\":" + Number(t.StartTime) +
         ",\"end\":" + Number(t.EndTime) + ",\"processors\":" + std::to_string(t.Processors) +
         ",\"contextSwitches\":" + std::to_string(t.ContextSwitches) +
         ",\"sequentialTime\":" + Number(run.SequentialTime) +
         ",\"parallelTime\":" + Number(run.ParallelTime) + ",\"clock\":" + Number(run.Clock) +
         ",\"processorsUsed\":" + std::to_string(run.ProcessorsUsed);
  // Busy time over the clock, truncated; 100 before the clock has moved.
  const size_t shown = std::min(run.BusyTime.size(), size_t(std::max(t.Processors, 1)));
  out += ",\"utilization\":[";
  // Example: a busy time of 3.5 on a clock of 5 gives trunc(70) = 70. At most as many processors
  // are written as the timeline has, and at least one.
  for (size_t r = 0; r < shown; ++r) {
    if (r) out += ',';
    out += run.Clock > 0
               ? Number(std::clamp(std::trunc(run.BusyTime[r] / run.Clock * 100), -1e9, 1e9))
               : "100";
  }
  out += "],";
  out += "\"procedures\":{";
  // Only procedures that actually ran appear. After sorting and removing duplicates each id is
  // written once, and an id with no name (such as -1) gets the program name.
  std::vector<int32_t> named;
  for (const TRunInterval &i : t.Intervals)
    if (i.State == ProcessRunning) named.push_back(i.Procedure);
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  for (size_t k = 0; k < named.size(); ++k)
    out += (k ? ",\"" : "\"") + std::to_string(named[k]) +
           "\":" + Quoted(run.Program.ProcedureOf(named[k]));
  out += '}';
  list("processes", t.Processes.size(), [&](size_t k) {
    const TRunProcessInfo &p = t.Processes[k];
    // Each row gives the number, parent, creation time and end time. A process with no Create or
    // ending event keeps whatever defaults TRunProcessInfo has.
    numbers({double(p.Number), double(p.Parent), p.Created, p.Ended});
  });
  list("intervals", t.Intervals.size(), [&](size_t k) {
    const TRunInterval &i = t.Intervals[k];
    numbers({i.Start, i.End, double(i.Process), double(i.Processor), double(i.State),
             double(i.Line), double(i.Procedure)});
  });
  list("messages", t.Messages.size(), [&](size_t k) {
    const TRunMessage &m = t.Messages[k];
    // A message that was never received keeps its default receiver fields.
    numbers({double(m.Id), double(m.Channel), double(m.Sender), double(m.Receiver),
             double(m.FromProcessor), double(m.ToProcessor), double(m.ReceiverProcessor),
             m.SendTime, m.ArrivalTime, m.ReceiveTime});
  });
  // Each busy row is the time and the number of busy processors from that time on.
  list("busy", t.Busy.size(), [&](size_t k) { numbers({t.Busy[k].Time, double(t.Busy[k].Busy)}); });
  out += "}\n";
  return out;
}

} // namespace concurro
