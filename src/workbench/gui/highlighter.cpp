// The colouring follows the scanner's rules: words are letters, digits and "_" after a letter
// or "%", compared without case; comments run from "(*" to "*)" across lines; strings are
// quoted with "'" and a doubled quote stands for one; ".." is never part of a number.
#include "workbench/gui/highlighter.h"

#include <QSet>

namespace concurro::gui {

namespace {

// Block state meaning the line ends inside a comment that "*)" has not closed yet; any other line
// ends with 0. Qt gives the first line a previous state of -1, so it never starts inside a
// comment.
constexpr int InComment = 1;

// Built once on first use. The words are upper case because each word is upper-cased before the
// lookup.
const QSet<QString> &Keywords() {
  static const QSet<QString> words = {
      "AND",  "ARRAY", "BEGIN", "CASE",   "CHANNEL", "CONST",     "DIV",      "DO",     "DOWNTO",
      "ELSE", "END",   "FOR",   "FORALL", "FORK",    "FUNCTION",  "GROUPING", "IF",     "JOIN",
      "MOD",  "NOT",   "OF",    "OR",     "PORT",    "PROCEDURE", "PROGRAM",  "RECORD", "REPEAT",
      "THEN", "TO",    "TYPE",  "UNTIL",  "VAR",     "WHILE",     "WITH"};
  return words;
}

// Standard identifiers and the words of the ARCHITECTURE clause. These are no keywords, but a
// reader wants to see them apart from the program's own names.
const QSet<QString> &StandardNames() {
  static const QSet<QString> words = {
      "FALSE",       "TRUE",      "NIL",      "CHAR",    "BOOLEAN", "INTEGER",      "REAL",
      "SPINLOCK",    "ABS",       "SQR",      "ODD",     "CHR",     "ORD",          "SUCC",
      "PRED",        "ROUND",     "TRUNC",    "SIN",     "COS",     "EXP",          "LN",
      "SQRT",        "ARCTAN",    "EOF",      "EOLN",    "%SELF",   "CLOCK",        "SEQTIME",
      "%MYID",       "READ",      "READLN",   "WRITE",   "WRITELN", "NEW",          "DISPOSE",
      "LOCK",        "UNLOCK",    "DURATION", "%SEQOFF", "%SEQON",  "ARCHITECTURE", "SHARED",
      "FULLCONNECT", "HYPERCUBE", "LINE",     "MESH2",   "MESH3",   "RING",         "TORUS"};
  return words;
}

// Only the ASCII letters count, so an accented Latin-1 letter ends a word and is left uncoloured.
bool IsLetter(QChar c) {
  return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
         (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}
bool IsDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Builds a format with only a foreground colour and, optionally, italics, so the editor's font and
// background are kept.
QTextCharFormat Colour(const QColor &colour, bool italic = false) {
  QTextCharFormat format;
  format.setForeground(colour);
  format.setFontItalic(italic);
  return format;
}

} // namespace

TConcurroHighlighter::TConcurroHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document), KeywordFormat(Colour(QColor(0, 40, 160))),
      StandardFormat(Colour(QColor(0, 120, 130))),
      CommentFormat(Colour(QColor(110, 110, 110), true)), StringFormat(Colour(QColor(160, 30, 30))),
      NumberFormat(Colour(QColor(140, 40, 150))) {}

// Scans the line once from left to right and colours each token as it ends. Only the comment state
// crosses lines: a comment opened with "(*" colours the following lines until "*)", while strings
// and numbers end at the end of the line.
void TConcurroHighlighter::highlightBlock(const QString &text) {
  const qsizetype length = text.size();
  qsizetype i = 0;
  bool inComment = previousBlockState() == InComment;
  while (i < length) {
    if (inComment) {
      // Looks for the close from the current position, so "*)" earlier on a line that opened a
      // comment does not count.
      const qsizetype close = text.indexOf(QStringLiteral("*)"), i);
      const qsizetype end = close < 0 ? length : close + 2;
      setFormat(static_cast<int>(i), static_cast<int>(end - i), CommentFormat);
      i = end;
      // With no "*)" the rest of the line was coloured and the comment stays open for the next
      // line.
      inComment = close < 0;
      continue;
    }
    const QChar c = text[i];
    // "(*" needs both characters on this line; a lone "(" falls through to the last branch.
    if (c == QLatin1Char('(') && i + 1 < length && text[i + 1] == QLatin1Char('*')) {
      setFormat(static_cast<int>(i), 2, CommentFormat);
      i += 2;
      inComment = true;
    } else if (IsLetter(c) || c == QLatin1Char('%')) {
      qsizetype end = i + 1;
      while (end < length &&
             (IsLetter(text[end]) || IsDigit(text[end]) || text[end] == QLatin1Char('_')))
        ++end;
      // Compared in upper case, e.g. "begin" and "Begin" both become "BEGIN" and are coloured as
      // keywords.
      const QString word = text.mid(i, end - i).toUpper();
      if (Keywords().contains(word))
        setFormat(static_cast<int>(i), static_cast<int>(end - i), KeywordFormat);
      else if (StandardNames().contains(word))
        setFormat(static_cast<int>(i), static_cast<int>(end - i), StandardFormat);
      i = end;
    } else if (IsDigit(c) || (c == QLatin1Char('.') && i + 1 < length && IsDigit(text[i + 1]) &&
                              (i == 0 || text[i - 1] != QLatin1Char('.')))) {
      // A number starts at a digit, or at "." followed by a digit when the dot does not follow
      // another dot. In "1..5" the "1" is a number, both dots are skipped, and "5" starts its own
      // number rather than ".5".
      qsizetype end = i;
      while (end < length && IsDigit(text[end]))
        ++end;
      // The dot joins the number only when no second dot follows: "3.14" is one number, while
      // "1..5" keeps "1" alone so the range dots stay plain.
      if (end < length && text[end] == QLatin1Char('.') &&
          !(end + 1 < length && text[end + 1] == QLatin1Char('.'))) {
        ++end;
        while (end < length && IsDigit(text[end]))
          ++end;
      }
      // Only an upper-case "E" starts an exponent; "1e5" colours "1" and leaves "e5" to the word
      // branch.
      if (end < length && text[end] == QLatin1Char('E')) {
        qsizetype exponent = end + 1;
        if (exponent < length &&
            (text[exponent] == QLatin1Char('+') || text[exponent] == QLatin1Char('-')))
          ++exponent;
        // With digits after the sign they are all taken, e.g. "2E-3" is one number of four
        // characters.
        if (exponent < length && IsDigit(text[exponent])) {
          end = exponent;
          while (end < length && IsDigit(text[end]))
            ++end;
        } else {
          ++end; // "1E" alone is still a real
        }
      }
      setFormat(static_cast<int>(i), static_cast<int>(end - i), NumberFormat);
      i = end;
    } else if (c == QLatin1Char('\'')) {
      // Two quotes in a row are skipped as one character, so 'it''s' is a single string; a string
      // without its closing quote is coloured to the end of the line.
      qsizetype end = i + 1;
      while (end < length) {
        if (text[end] == QLatin1Char('\'')) {
          if (end + 1 < length && text[end + 1] == QLatin1Char('\'')) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      setFormat(static_cast<int>(i), static_cast<int>(end - i), StringFormat);
      i = end;
    } else {
      // Any other character (blanks, operators, punctuation) keeps the editor's own format.
      ++i;
    }
  }
  // Qt compares this state with the old one and colours the next line again when it changed, which
  // is how opening or closing a comment recolours the lines below it.
  setCurrentBlockState(inComment ? InComment : 0);
}

} // namespace concurro::gui
