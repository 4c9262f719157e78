// The choice of the work files' folder.
#include "workbench/gui/work_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace concurro::gui {

// Returns false at once for a missing path or a plain file. Otherwise it creates a uniquely named
// probe inside dir, and the result is whether that creation succeeded.
bool FolderWritable(const QString &dir) {
  if (!QFileInfo(dir).isDir()) return false;
  QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".concurro-probe-XXXXXX")));
  return probe.open(); // removed when the probe goes
}

QString UserWorkFolder(const QString &programFolder) {
  // The path is made absolute and cleaned before hashing, so "a/./b" and "a/b/" give the same 12
  // hex characters of the SHA-1.
  const QString absolute = QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath());
  const QByteArray hash =
      QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
  // The folder's own name, kept to the characters every file system takes, makes the work folder
  // easy to recognise.
  QString name;
  // Only ASCII letters, digits, '-', '_' and '.' are kept, so a folder named "Übung 3" gives
  // "bung3".
  for (const QChar c : QFileInfo(absolute).fileName())
    if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.'))
      name += c;
  // An empty or dot-led name gets "folder" in front, so ".hidden" becomes "folder.hidden" and the
  // work folder is never a hidden name.
  if (name.isEmpty() || name.startsWith(u'.')) name.prepend(QStringLiteral("folder"));
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QDir(data).filePath(QStringLiteral("work/%1-%2").arg(name, QString::fromLatin1(hash)));
}

TWorkFolder ChooseWorkFolder(const QString &programFolder) {
  if (FolderWritable(programFolder)) return {programFolder, false, {}};
  const QString own = UserWorkFolder(programFolder);
  // The folder is probed again after mkpath because mkpath also succeeds on a folder that already
  // exists but cannot be written.
  if (QDir().mkpath(own) && FolderWritable(own)) return {own, true, {}};
  return {{},
          true,
          QStringLiteral("The program's folder %1 cannot be written, and neither can the work "
                         "folder %2, so the work files have nowhere to go. The program was not "
                         "compiled; its text is unchanged. Save it in a folder you can write "
                         "to, then compile again.")
              .arg(QDir::toNativeSeparators(programFolder), QDir::toNativeSeparators(own))};
}

} // namespace concurro::gui
