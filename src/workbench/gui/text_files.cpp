// Loading and saving the window's text files.
#include "workbench/gui/text_files.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace concurro::gui {

// Any invalid UTF-8 sequence makes the whole file Latin-1, so one file never mixes the two
// decodings. The decoder is stateless, so hasError reflects only these bytes.
QString DecodeText(const QByteArray &bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes);
}

bool ReadTextFile(const QString &path, QString &text, QString &error) {
  QFile file(path);
  // On failure the caller's text is left as it was and only error is set; the same holds for the
  // read error below.
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString());
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    error = QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString());
    return false;
  }
  QString decoded = DecodeText(bytes);
  // CRLF must become LF before lone CR does, or each CRLF would give two line ends; for example
  // "a\r\nb\r" becomes "a\nb\n", then "a\nb" once the final line end is chopped.
  decoded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  decoded.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (decoded.endsWith(QLatin1Char('\n'))) decoded.chop(1);
  text = decoded;
  return true;
}

bool WriteTextFile(const QString &path, const QString &text, QString &error) {
  QByteArray bytes = text.toUtf8();
  // Only a non-empty text gets the closing line end, so an empty editor saves an empty file and
  // "a\nb" saves as "a\nb\n", which reads back as "a\nb".
  if (!bytes.isEmpty()) bytes.append('\n');
  return WriteBytesFile(path, bytes, error);
}

bool WriteBytesFile(const QString &path, const QByteArray &bytes, QString &error) {
  QSaveFile file(path);
  // A short write counts as failure as well; QSaveFile replaces the target only on commit, and it
  // writes nothing if the file was never committed.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    error = QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

std::string ToSessionText(const QString &text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace concurro::gui
