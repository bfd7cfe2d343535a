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

/// A file name with an extension: the first full stop close to the first
/// non-space byte, and a space within the four bytes after it. Always
/// inlined into is_entry_line, which runs once per line.
/// `start` is the index of the line's first byte other than a space (its
/// size when there is none); `spaces_at(window)` gives the spaces of the 16
/// bytes at `window`, a place in the line with 16 bytes of the line from
/// there.
template <typename SpacesAt>
[[gnu::always_inline]] inline Extension extension_of(
    std::string_view line, std::size_t start, const SpacesAt& spaces_at) {
  // Only a full stop among the ten bytes from the first non-space one counts.
  if (line.size() - start >= 16) {
    // The usual case, in bit masks of sixteen bytes, without a loop whose
    // length would vary with the name.
    const char* const window = line.data() + start;
    const std::uint32_t dots = equal_mask16(window, '.') & 0x3FFU;
    if (dots == 0) return Extension::none;
    const std::uint32_t spaces = spaces_at(window);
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

/// The index of the first byte of `line` other than a space, or its size.
std::size_t leading_spaces(std::string_view line) {
  return static_cast<std::size_t>(
      find_non_space(line.data(), line.data() + line.size()) - line.data());
}

/// The spaces of the 16 bytes at a place, found there.
std::uint32_t spaces_in_place(const char* window) {
  return equal_mask16(window, ' ');
}

/// The entry test, given where the line's spaces are (see extension_of).
/// `kPadded` when 46 bytes from the line's first byte may be read, however
/// short the line.
template <bool kPadded, typename SpacesAt>
[[gnu::always_inline]] inline bool entry_line(std::string_view line,
                                              const SpacesAt& spaces_at,
                                              std::int16_t description_column,
                                              bool record_pending) {
  const int first = byte_at(line, 0);
  // Comment and escape-sequence lines.
  if (first == '*' || first == 0x1B) return false;
  // A marker byte and a space: bullets, rules, and every doubly indented line.
  if (!is_letter_or_digit(first) && is_space(byte_at(line, 1))) return false;
  if (line.size() == 1 && !is_letter_or_digit(first)) return false;

  // A line that gets here starts with one space at most: two leading
  // spaces are a marker byte and a space, and a lone space is a line of
  // one byte. That one count serves both the indent and the name.
  const std::size_t leading = first == ' ' ? 1 : 0;
  if (description_column >= 0 && record_pending) {
    const auto indent =
        static_cast<std::size_t>(required_indent(description_column));
    if (leading >= indent) return false;
  }

  switch (extension_of(line, leading, spaces_at)) {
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
  // The name is the word in the first 14 bytes, and the size the first word
  // after the spaces that follow it. In masks, where both windows can be
  // read: loops whose length varies with the name would cost a mispredicted
  // branch on many lines. Past the end of a short line the masks may hold
  // anything, but the first byte they stop at then lies past the end too,
  // and is no digit.
  if (kPadded || line.size() >= 30) {
    const auto word_end = static_cast<std::size_t>(
        std::countr_zero((spaces_at(line.data()) & 0x3FFFU) | 0x4000U));
    std::uint32_t after = ~spaces_at(line.data() + word_end) & 0xFFFFU;
    if constexpr (kPadded) {
      // 32 bytes, for the lines that put a marker before a deep indent.
      after |= (~spaces_at(line.data() + word_end + 16) & 0xFFFFU) << 16;
    }
    if (after != 0) {
      return is_digit(byte_at(
          line, word_end + static_cast<std::size_t>(std::countr_zero(after))));
    }
  }
  std::size_t word_end = 0;
  while (word_end < 14 && !is_space(byte_at(line, word_end))) ++word_end;
  while (is_space(byte_at(line, word_end))) ++word_end;
  return is_digit(byte_at(line, word_end));
}

}  // namespace

Extension find_extension(std::string_view line) {
  return extension_of(line, leading_spaces(line), spaces_in_place);
}

bool is_entry_line(std::string_view line, std::int16_t description_column,
                   bool record_pending) {
  return entry_line<false>(line, spaces_in_place, description_column,
                           record_pending);
}

bool is_entry_line(PaddedText line, std::uint64_t spaces,
                   std::int16_t description_column, bool record_pending) {
  const std::string_view text = line.view();
  // The spaces of a window within the first 64 bytes come from the mask.
  const auto spaces_at = [&](const char* window) {
    const auto offset = static_cast<std::size_t>(window - text.data());
    return offset + 16 <= 64
               ? static_cast<std::uint32_t>((spaces >> offset) & 0xFFFFU)
               : spaces_in_place(window);
  };
  return entry_line<true>(text, spaces_at, description_column, record_pending);
}

}  // namespace tolvek
