// A recorded run turned into what the pictures draw: for every process the intervals it spent
// running, ready, blocked, delayed or spinning; every message from send to receipt; the number
// of busy processors over time. Also the recorded run as a Chrome trace event file (which
// Perfetto and chrome://tracing open), with one track per processor.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/recorder.h"

namespace concurro {

struct TRunInterval {
  double Start = 0;
  double End = 0;
  int32_t Process = 0;
  int32_t Processor = 0;
  uint8_t State = 0;      // a TProcessStatus: Running, Ready, Blocked, Delayed or Spinning
  int32_t Line = 0;       // running: the source line where the interval began
  int32_t Procedure = -1; // running: the procedure's identifier, -1 the main program
};

struct TRunMessage {
  int32_t Id = 0;
  int32_t Channel = 0;
  int32_t Sender = 0;
  int32_t Receiver = -1; // -1 while nobody has taken it
  int32_t FromProcessor = 0;
  int32_t ToProcessor = 0;
  int32_t ReceiverProcessor = -1;
  double SendTime = 0;
  double ArrivalTime = 0;
  double ReceiveTime = -1;
};

struct TRunProcessInfo {
  int32_t Number = 0;
  int32_t Parent = -1;
  double Created = 0;
  double Ended = -1; // -1 while it has not ended
};

struct TBusyStep {
  double Time = 0;
  int32_t Busy = 0; // processors running a process from Time on
};

struct TRunTimeline {
  std::vector<TRunInterval> Intervals; // per process in time order; processes in number order
  std::vector<TRunMessage> Messages;   // in order of sending
  std::vector<TRunProcessInfo> Processes;
  std::vector<TBusyStep> Busy;
  double StartTime = 0;   // the first recorded time (later than 0 when old events were dropped)
  double EndTime = 0;     // the last time the run reached
  int32_t Processors = 0; // processors 0..Processors-1 appear in the run
  int32_t ContextSwitches = 0; // a processor taken by a different process than it ran last
};

TRunTimeline BuildTimeline(const TRunRecording &run);

const char *StateName(uint8_t state); // "running", "ready", ...

// The recorded run in the Chrome trace event format: times in simulated units as microseconds.
std::string ChromeTraceJson(const TRunRecording &run);

// The recorded run as the pictures draw it, in one compact JSON object (the browser page's
// timeline and charts read it): the run's figures, each processor's percent utilization since
// the start as UTILIZATION gives it, the names of the procedures the intervals name, and the
// processes, intervals, messages and busy steps as arrays of numbers in the order of the
// fields of TRunProcessInfo, TRunInterval, TRunMessage and TBusyStep.
std::string TimelineJson(const TRunRecording &run);

} // namespace concurro
