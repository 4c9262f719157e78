// A folder in which no new file can be made, for the tests of a program kept in such a folder.
#pragma once
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include "workbench/gui/work_folder.h"

namespace concurro::gui {

// "read-only" under parent without write permission, or, for the super-user (whom that
// permission does not stop), /proc, where nobody can create a file. Empty when neither refuses.
// The caller gives "read-only" its write permission back before removing parent.
inline QString UnwritableFolder(const QString &parent) {
  const QString folder = QDir(parent).filePath(QStringLiteral("read-only"));
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  if (!FolderWritable(folder)) return folder;
  if (!FolderWritable(QStringLiteral("/proc"))) return QStringLiteral("/proc");
  return {};
}

inline void MakeWritableAgain(const QString &parent) {
  QFile::setPermissions(QDir(parent).filePath(QStringLiteral("read-only")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// For a test's scope: an unwritable folder under parent (Folder; empty when there is none) and
// the user's data folder pointed at a new temporary folder (Data); both undone at its end.
class TUnwritableFolderScope {
public:
  explicit TUnwritableFolderScope(const QString &parent)
      : Folder(UnwritableFolder(parent)), Parent(parent), OldData(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", Data.path().toUtf8());
  }
  ~TUnwritableFolderScope() {
    qputenv("XDG_DATA_HOME", OldData);
    MakeWritableAgain(Parent);
  }
  TUnwritableFolderScope(const TUnwritableFolderScope &) = delete;
  TUnwritableFolderScope &operator=(const TUnwritableFolderScope &) = delete;

  const QString Folder;
  QTemporaryDir Data;

private:
  QString Parent;
  QByteArray OldData;
};

} // namespace concurro::gui
