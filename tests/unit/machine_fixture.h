// A machine over hand-made compiler tables, with a host that keeps what the machine writes and
// feeds the program's input from a string, for the machine's unit tests.
#pragma once
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "compiler/compiler.h"
#include "machine/machine.h"

namespace concurro::testing_support {

class TRecordingHost : public TMachineHost {
public:
  std::string Output;  // program output and messages
  std::string Console; // console-only text
  bool ToFile = false;
  TProgramInput Input;
  std::istringstream ConsoleLines;

  void WriteOutput(std::string_view text) override { Output += text; }
  void WriteConsole(std::string_view text) override { Console += text; }
  bool OutputToFile() override { return ToFile; }
  TProgramInput &ProgramInput() override { return Input; }
  bool ReadConsoleLine(std::string &line) override {
    return bool(std::getline(ConsoleLines, line));
  }
};

struct TMachineFixture {
  std::unique_ptr<TCompilerTables> Tables = std::make_unique<TCompilerTables>();
  TRecordingHost Host;
  TMachineOptions Options;
  std::unique_ptr<TMachine> Machine;

  // Compiles a program into the tables (no compile error expected) and starts a run of it,
  // recorded by `recorder` when there is one.
  TMachine &StartProgram(const std::string &source, TRunRecorder *recorder = nullptr) {
    std::istringstream text(source);
    std::ostringstream errors;
    struct TQuietConsole : TConsole {
      bool ReadLine(std::string &) override { return false; }
      void Write(std::string_view) override {}
      void SetTitle(std::string_view) override {}
    } quiet;
    TCompiler compiler(*Tables, text, errors, quiet);
    compiler.CompileProgram();
    if (compiler.HasErrors()) {
      compiler.ListErrors();
      throw std::runtime_error("the test program does not compile:\n" + errors.str());
    }
    Machine = std::make_unique<TMachine>(*Tables, Host, Options);
    Machine->Recorder = recorder;
    Machine->RunInit();
    return *Machine;
  }

  // An architecture and a machine initialised for a run on it.
  TMachine &Start(uint8_t topology = TopologyShared, int32_t size = 512, int32_t highest = 511) {
    Tables->Topology = topology;
    Tables->TopologySize = size;
    Tables->HighestProcessor = highest;
    Machine = std::make_unique<TMachine>(*Tables, Host, Options);
    Machine->RunInit();
    return *Machine;
  }
};

} // namespace concurro::testing_support
