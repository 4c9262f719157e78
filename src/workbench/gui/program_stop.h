// Stop in the window interrupts the running program as Ctrl+C does on the terminal: it raises
// SIGINT in this process, which the machine takes while a program runs. The handler installed
// here keeps such a SIGINT from ending the workbench when no program runs, while a SIGINT from
// outside still ends it as usual.
#pragma once

namespace concurro::gui {

void InstallStopHandler();
void StopRunningProgram();

} // namespace concurro::gui
