// The entry points of the browser workbench: the Compile command on a console whose lines come
// from JavaScript, with the work files in the module's in-memory file system. The session runs
// on the page's worker thread and blocks it while it waits for a console line (the host waits
// on shared memory, so the page stays free); a running program offers the host a poll now and
// then, through which a Stop arrives and the output written so far reaches the page. Every run
// is recorded, and at every stop the page gets the recorded run as the timeline draws it.
// Everything crosses as bytes: the host object (Module.concurroHost, see core.js) decides how
// to show them.
#include <emscripten.h>

#include <string>
#include <string_view>

#include "machine/interrupt.h"
#include "machine/recorder.h"
#include "machine/run_timeline.h"
#include "workbench/batch.h"
#include "workbench/session.h"

namespace {

// ---- the host's side (core.js) -----------------------------------------------------------
// clang-format off
EM_JS(int, HostLineLength, (), { return Module.concurroHost.lineLength(); });
EM_JS(void, HostTakeLine, (char *to), { HEAPU8.set(Module.concurroHost.takeLine(), to); });
EM_JS(void, HostWrite, (const char *text, int length), {
  Module.concurroHost.write(HEAPU8.slice(text, text + length));
});
EM_JS(void, HostSetTitle, (const char *text, int length), {
  Module.concurroHost.setTitle(HEAPU8.slice(text, text + length));
});
// At every stop: the recorded run (the timeline's JSON) and the run's record (the batch JSON).
EM_JS(void, HostRunStopped, (const char *run, int runLength, const char *record, int recordLength), {
  Module.concurroHost.runStopped(HEAPU8.slice(run, run + runLength),
                                 HEAPU8.slice(record, record + recordLength));
});
// What the host asks for at a poll: PollStop and/or PollFlush.
EM_JS(int, HostPoll, (), { return Module.concurroHost.poll(); });
// clang-format on

constexpr int PollStop = 1;
constexpr int PollFlush = 2;

// Text is collected and handed over in pieces: at a line read, a flush, a poll that asks for
// it, or when it grows large.
class TWebConsole : public concurro::TConsole {
public:
  bool ReadLine(std::string &line) override {
    Flush();
    const int length = HostLineLength(); // waits for the user when no line has come yet
    if (length < 0) {                    // the end of the input
      line.clear();
      return false;
    }
    line.assign(std::size_t(length), '\0');
    HostTakeLine(line.data());
    return true;
  }
  void Write(std::string_view text) override {
    Pending.append(text);
    if (Pending.size() >= 1 << 16) Flush();
  }
  void SetTitle(std::string_view title) override { HostSetTitle(title.data(), int(title.size())); }
  void Flush() override {
    if (Pending.empty()) return;
    HostWrite(Pending.data(), int(Pending.size()));
    Pending.clear();
  }

private:
  std::string Pending;
};

TWebConsole Console;
concurro::TCompileResult LastResult;
// A quarter of the native window's bound: 16 MiB of events in the module's memory.
concurro::TRunRecorder Recorder(concurro::TRunRecorder::DefaultLimit / 4);

// How the last run ended, for the record after the session.
concurro::TBatchResult LastRun;

void RunStopped(concurro::TDebugger &debugger) {
  Console.Flush(); // the stop report first, then the pictures of the run
  const std::string run = concurro::TimelineJson(Recorder.Snapshot());
  LastRun = {};
  LastRun.Compile = concurro::TBatchCompile::Ok;
  concurro::ReadRunEnd(debugger, LastRun);
  const std::string record = concurro::FormatBatchJson(LastRun);
  HostRunStopped(run.data(), int(run.size()), record.data(), int(record.size()));
}

void Poll() {
  const int wanted = HostPoll();
  if (wanted & PollFlush) Console.Flush();
  if (wanted & PollStop) concurro::InterruptRunningMachine();
}

} // namespace

extern "C" {

// The Compile command on `dir` (the work files' folder): the outcome as TCompileOutcome's
// number. concurro_listing gives the error listing afterwards.
EMSCRIPTEN_KEEPALIVE int concurro_compile(const char *text, int length, const char *dir) {
  concurro::SetInterruptPoll(Poll);
  concurro::TSessionOptions options;
  options.Recorder = &Recorder;
  options.StoppedIn = RunStopped;
  LastRun = {};
  LastResult = concurro::CompileCommandWith(std::string_view(text, std::size_t(length)), Console,
                                            dir, options);
  Console.Flush();
  return int(LastResult.Outcome);
}

// The outcome of the last Compile command as the batch record (JSON): how it compiled, the
// errors of the listing, why it failed, and how its last run ended.
EMSCRIPTEN_KEEPALIVE const char *concurro_record() {
  static std::string record;
  concurro::TBatchResult r = LastRun;
  switch (LastResult.Outcome) {
  case concurro::TCompileOutcome::NoErrors: r.Compile = concurro::TBatchCompile::Ok; break;
  case concurro::TCompileOutcome::CompileErrors: r.Compile = concurro::TBatchCompile::Errors; break;
  case concurro::TCompileOutcome::NoText:
    r.Compile = concurro::TBatchCompile::Failed;
    r.Failure = concurro::NoTextMessage;
    break;
  case concurro::TCompileOutcome::Failed:
    r.Compile = concurro::TBatchCompile::Failed;
    r.Failure = concurro::FailureReport(LastResult);
    break;
  }
  if (r.Compile != concurro::TBatchCompile::Ok)
    r.Errors = concurro::ParseErrorListing(LastResult.Listing);
  record = concurro::FormatBatchJson(r);
  return record.c_str();
}

EMSCRIPTEN_KEEPALIVE const char *concurro_listing() {
  return LastResult.Listing.c_str();
}
EMSCRIPTEN_KEEPALIVE int concurro_listing_length() {
  return int(LastResult.Listing.size());
}

} // extern "C"
