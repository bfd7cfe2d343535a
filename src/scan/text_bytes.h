// Byte classes and small byte tests shared by the line-handling stages.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvek {

/// Byte `i` of `text` as 0-255, or -1 when `i` lies beyond its end, so that a
/// test of a place past the end of a line matches no byte value.
inline int byte_at(std::string_view text, std::size_t i) {
  return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
}

/// A space is the byte 0x20 alone; tabs and other control bytes are not.
inline bool is_space(int byte) { return byte == ' '; }

/// The ASCII digits 0-9; bytes 0x80-0xFF are never digits.
inline bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

/// Digits and the letters A-Z and a-z, nothing else; -1 (past the end of a
/// line) is neither. Written as arithmetic rather than a chain of
/// comparisons, so that it costs no branch: clearing bit 0x20 maps a-z onto
/// A-Z and moves every other byte out of that range.
inline bool is_letter_or_digit(int byte) {
  const auto value = static_cast<unsigned>(byte);
  return static_cast<bool>(static_cast<unsigned>(value - '0' < 10U) |
                           static_cast<unsigned>((value & ~0x20U) - 'A' < 26U));
}

/// The byte with a-z turned to A-Z; every other byte unchanged.
inline char to_upper_ascii(char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - ('a' - 'A'))
                                      : byte;
}

/// Whether `text` begins with `prefix`, the letters compared without regard
/// to case and every other byte exactly; a shorter `text` never does.
inline bool starts_with_ignoring_case(std::string_view text,
                                      std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (to_upper_ascii(text[i]) != to_upper_ascii(prefix[i])) return false;
  }
  return true;
}

/// Whether `text` begins with one of the two header prefixes, "date: " or
/// "DwnLds:", in any letter case.
inline bool starts_with_header_prefix(std::string_view text) {
  return starts_with_ignoring_case(text, "date: ") ||
         starts_with_ignoring_case(text, "DwnLds:");
}

}  // namespace tolvek
