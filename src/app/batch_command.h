// The batch subcommands of `concurro`: run (compile and run many programs, one record each)
// and check (compile errors in the form editors read).
#pragma once

namespace concurro {

// argv[0] is the subcommand's name. They return the process's exit status.
int RunSubcommand(int argc, char **argv);
int CheckSubcommand(int argc, char **argv);

} // namespace concurro
