// Ten-character names, bounds-checked access to the compile-time tables and their chain walk.
#include "base/tables.h"

namespace concurro {

TName MakeName(std::string_view text) {
  TName name = BlankName;
  // Copies at most NameLength characters, so longer text is cut and shorter text keeps the blank
  // padding: "abc" becomes "ABC" followed by seven blanks.
  for (size_t i = 0; i < text.size() && i < name.size(); ++i) {
    char ch = text[i];
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    name[i] = ch;
  }
  return name;
}

std::string NameText(const TName &name) {
  return std::string(name.begin(), name.end());
}

const TBlockEntry &TCompilerTables::BlockAt(int ref) const {
  // One shared, never-written empty entry is what every out-of-range reference gets.
  static const TBlockEntry none{};
  return IsBlock(ref) ? Blocks[size_t(ref)] : none;
}

const TArrayEntry &TCompilerTables::ArrayAt(int ref) const {
  static const TArrayEntry none{};
  return IsArray(ref) ? Arrays[size_t(ref)] : none;
}

const TChannelEntry &TCompilerTables::ChannelAt(int ref) const {
  static const TChannelEntry none{};
  return IsChannel(ref) ? Channels[size_t(ref)] : none;
}

int TCompilerTables::FindInChain(int head, const TName &name) const {
  int j = head;
  // Entry 0 is never compared, so 0 can serve as the not-found result.
  while (j > 0 && IsIdentifier(j)) {
    const TIdentifierEntry &e = Identifiers[size_t(j)];
    if (e.Name == name) return j;
    // Forcing each step to a smaller index means a damaged chain cannot loop forever.
    j = e.Link < j ? e.Link : 0;
  }
  return 0;
}

} // namespace concurro
