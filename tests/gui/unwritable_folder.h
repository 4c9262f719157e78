// A folder in which no new file can be made, for the tests of a program kept in such a folder.
#pragma once
#include <QDir>
#include <QFile>
#include <QString>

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

} // namespace concurro::gui
