// Signals that would end a terminal session and lose its work files. SIGTERM and SIGHUP end
// the session as the end of the console input does (a running program is stopped, the console
// reads no further line, EXIT closes the work files); SIGPIPE and SIGXFSZ are ignored, so a
// closed pipe or a full file size limit comes back as a write error that is reported.
#pragma once

namespace concurro {

// Installs the handling above for the rest of the process.
void InstallSessionSignalHandling();

// The SIGTERM or SIGHUP that has asked the session to end, or 0.
int PendingTerminationSignal();

// After the session has ended: a pending SIGTERM or SIGHUP takes its default action now, so the
// process ends as that signal says. Returns when none is pending.
void FinishPendingTermination();

} // namespace concurro
