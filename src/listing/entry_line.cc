#include "listing/entry_line.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "scan/byte_scan.h"
#include "scan/text_bytes.h"

namespace tolvek {

namespace {

/// How many leading spaces put a line under the description at `column`: the
/// column itself for narrow columns, five less from column 10 on.
int required_indent(int column) { return column < 10 ? column : column - 5; }

bool starts_with_spaces(std::string_view line, std::size_t count) {
  if (line.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_space(byte_at(line, i))) return false;
  }
  return true;
}

/// A file name with an extension: the first full stop close to the first
/// non-space byte, and a space within the four bytes after it. Always
/// inlined into is_entry_line, which runs once per line.
[[gnu::always_inline]] inline Extension extension_of(std::string_view line) {
  const auto start = static_cast<std::size_t>(
      find_non_space(line.data(), line.data() + line.size()) - line.data());
  // Only a full stop among the ten bytes from the first non-space one counts.
  if (line.size() - start >= 16) {
    // The usual case, in bit masks of sixteen bytes, without a loop whose
    // length would vary with the name.
    const char* const window = line.data() + start;
    const std::uint32_t dots = equal_mask16(window, '.') & 0x3FFU;
    if (dots == 0) return Extension::none;
    const std::uint32_t spaces = equal_mask16(window, ' ');
    return ((spaces >> (std::countr_zero(dots) + 1)) & 0xFU) != 0
               ? Extension::spaced
               : Extension::unspaced;
  }
  const std::size_t reach = std::min(line.size(), start + 10);
  std::size_t dot = start;
  while (dot < reach && line[dot] != '.') ++dot;
  if (dot == reach) return Extension::none;
  for (std::size_t i = dot + 1; i <= dot + 4; ++i) {
    if (is_space(byte_at(line, i))) return Extension::spaced;
  }
  return Extension::unspaced;
}

}  // namespace

Extension find_extension(std::string_view line) { return extension_of(line); }

bool is_entry_line(std::string_view line, std::int16_t description_column,
                   bool record_pending) {
  const int first = byte_at(line, 0);
  // Comment and escape-sequence lines.
  if (first == '*' || first == 0x1B) return false;
  // A marker byte and a space: bullets, rules, and every doubly indented line.
  if (!is_letter_or_digit(first) && is_space(byte_at(line, 1))) return false;
  if (line.size() == 1 && !is_letter_or_digit(first)) return false;

  if (description_column >= 0 && record_pending &&
      starts_with_spaces(line, static_cast<std::size_t>(
                                   required_indent(description_column)))) {
    return false;
  }

  switch (extension_of(line)) {
    case Extension::spaced:
      return true;
    case Extension::unspaced:
      return false;
    case Extension::none:
      break;
  }

  // A name without an extension, followed by a size.
  if (line.size() < 14) return false;
  if (starts_with_header_prefix(line)) return false;
  std::size_t word_end = 0;
  while (word_end < 14 && !is_space(byte_at(line, word_end))) ++word_end;
  while (is_space(byte_at(line, word_end))) ++word_end;
  return is_digit(byte_at(line, word_end));
}

}  // namespace tolvek
