// How a listing's name appears in the source field and in messages.
#pragma once

#include <string>
#include <string_view>

namespace tolvek {

/// A listing's name as given (a path, `-`, a file chosen in the page) made
/// fit for a field and a message line: a double quote becomes an apostrophe
/// and each byte 0x00-0x1F a space, so the field needs no escaping and the
/// line stays one line.
inline std::string listing_label(std::string_view name) {
  std::string label(name);
  for (char& byte : label) {
    if (byte == '"') {
      byte = '\'';
    } else if (static_cast<unsigned char>(byte) < 0x20) {
      byte = ' ';
    }
  }
  return label;
}

}  // namespace tolvek
