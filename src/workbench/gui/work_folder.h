// Where the window's sessions keep their work files: the program's folder when it can be
// written, as always; otherwise a folder of the user's own kept for that program folder, so that
// a program opened from a read-only place (a CD, a shared course folder) still compiles.
#pragma once
#include <QString>

namespace concurro::gui {

// True when a file can be created in dir (tried with a probe file that is removed again), which
// also holds for the super-user in a folder whose mode forbids writing.
bool FolderWritable(const QString &dir);

// The user's work folder for a program folder: <data folder>/work/<name>-<hash>, where the data
// folder is the application's per-user data location ($XDG_DATA_HOME/concurro-workbench on
// Linux) and the hash of the folder's absolute path keeps it the same from one run to the next.
QString UserWorkFolder(const QString &programFolder);

struct TWorkFolder {
  QString Path; // where the session's work files go; empty when nowhere can be written
  bool ElsewhereThanProgram = false; // the program's folder cannot be written
  QString Error;                     // when Path is empty: why, in a sentence for a message box
};

// The folder for a session started from programFolder.
TWorkFolder ChooseWorkFolder(const QString &programFolder);

} // namespace concurro::gui
