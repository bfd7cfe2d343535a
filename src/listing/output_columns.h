// The source column a run can add to the records, named after its listing.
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

/// The source field of the listing `name` with its comma, `"LABEL",`, as it
/// stands in front of each of the listing's lines.
inline std::string source_field(std::string_view name) {
  std::string field = "\"";
  field += listing_label(name);
  field += "\",";
  return field;
}

}  // namespace tolvek
