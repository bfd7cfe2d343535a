#include "other_lines.h"

#include "byte_scan.h"
#include "text_bytes.h"

namespace tolvek {

namespace {

/// The CP437 up-and-right corners that, followed by '>', mark continuation
/// text in some listings.
bool is_box_corner(int byte) {
  return byte == 0xC0 || byte == 0xC8 || byte == 0xD3 || byte == 0xD4;
}

}  // namespace

void handle_other_line(ConversionState& state) {
  const std::string_view line = state.line;
  std::size_t position = state.read_position;

  if (is_box_corner(byte_at(line, position)) &&
      byte_at(line, position + 1) == '>') {
    position += 2;
  }

  if (starts_with_header_prefix(line.substr(position))) {
    const std::size_t bar = line.find('|', position);
    if (bar == std::string_view::npos) {
      position = line.size();
    } else {
      position = bar + 1;
      state.separator_mode = true;
    }
  }

  const bool continues =
      state.description_column >= 0 &&
      line.size() > static_cast<std::size_t>(state.description_column) &&
      is_space(byte_at(line, position));
  if (continues) {
    position = static_cast<std::size_t>(
        find_non_space(line.data() + position, line.data() + line.size()) -
        line.data());
    // "NAME","TEXT",  becomes  "NAME","TEXT MORE",
    std::string& record = state.record;
    record.resize(record.size() - 2);
    record.push_back(' ');
    record.append(line.substr(position));
    record.append("\",");
  }
  state.read_position = position;
}

}  // namespace tolvek
