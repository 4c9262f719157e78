// Ten-character names of the compile-time tables.
#include "base/tables.h"

namespace concurro {

TName MakeName(std::string_view text) {
  TName name = BlankName;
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

} // namespace concurro
