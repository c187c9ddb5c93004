// The one quoting rule shared by the service, which builds command texts,
// and the interpreter, which reads them.
#include "dos/command_quoting.h"

namespace cuedeck::dos {

std::string quote_argument(std::string_view cp437_name) {
  std::string out;
  out.reserve(cp437_name.size() + 2);
  out += '"';
  for (char c : cp437_name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::size_t read_quoted_part(std::string_view text, std::size_t pos, std::string& out) {
  ++pos;  // the opening quote
  while (pos < text.size()) {
    if (text[pos] == '"') {
      if (pos + 1 < text.size() && text[pos + 1] == '"') {
        out += '"';
        pos += 2;
        continue;
      }
      return pos + 1;
    }
    out += text[pos++];
  }
  return pos;
}

}  // namespace cuedeck::dos
