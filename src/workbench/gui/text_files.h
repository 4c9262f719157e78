// Text files as the window sees them: program files, saved output and the session's work files.
// Program files are read as UTF-8, or byte for byte (Latin-1) when they are not valid UTF-8, and
// written as UTF-8. The session's world is one byte per character, so the text handed to it and
// the console stream use Latin-1.
#pragma once
#include <QString>

class QByteArray;

namespace concurro::gui {

// UTF-8 when the bytes are valid UTF-8, else one character per byte.
QString DecodeText(const QByteArray &bytes);

// Loads a text file as editor lines: CRLF and CR become line ends, and the line end after the
// last line is dropped, so that saving the text again gives the same file.
bool ReadTextFile(const QString &path, QString &text, QString &error);

// Writes one file line per editor line, each ended by a line end; an empty text gives an empty
// file. The file is replaced atomically, so a failed write leaves the old file untouched.
bool WriteTextFile(const QString &path, const QString &text, QString &error);
// Writes the bytes as they are, replacing the file atomically as WriteTextFile does.
bool WriteBytesFile(const QString &path, const QByteArray &bytes, QString &error);

// The text for the session: characters beyond Latin-1 become '?' so that one character stays
// one byte (the compiler then reports them as illegal characters).
std::string ToSessionText(const QString &text);

} // namespace concurro::gui
