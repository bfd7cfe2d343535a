#include "listing/other_lines.h"

#include "scan/byte_scan.h"
#include "scan/text_bytes.h"

namespace tolvek {

namespace {

/// The CP437 up-and-right corners that, followed by '>', mark continuation
/// text in some listings.
bool is_box_corner(int byte) {
  return byte == 0xC0 || byte == 0xC8 || byte == 0xD3 || byte == 0xD4;
}

}  // namespace

OtherLine handle_other_line(const CurrentLine& line,
                            std::int16_t description_column) {
  const std::string_view text = line.text.view();
  std::size_t position = line.read_position;
  OtherLine result;

  if (is_box_corner(byte_at(text, position)) &&
      byte_at(text, position + 1) == '>') {
    position += 2;
  }

  if (starts_with_header_prefix(text.substr(position))) {
    const std::size_t bar = text.find('|', position);
    if (bar == std::string_view::npos) {
      position = text.size();
    } else {
      position = bar + 1;
      result.opens_separator_mode = true;
    }
  }

  result.joins = description_column >= 0 &&
                 text.size() > static_cast<std::size_t>(description_column) &&
                 is_space(byte_at(text, position));
  if (result.joins) {
    const char* const start =
        find_non_space(text.data() + position, text.data() + text.size());
    result.continuation =
        line.text.substr(static_cast<std::size_t>(start - text.data()));
  }
  return result;
}

}  // namespace tolvek
