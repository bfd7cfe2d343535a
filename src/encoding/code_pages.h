// The DOS code pages a listing can be written in, each as a table of the
// UTF-8 form of its 256 byte values.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace tolvek {

/// The UTF-8 form of one byte value: `bytes[0 .. size)`, at most three
/// bytes, with the size stored in the last of the four so that an entry can
/// be copied whole (four bytes) and the output advanced by `size` only.
struct Utf8Form {
  std::array<char, 3> bytes;
  unsigned char size;
};

/// One DOS code page: the UTF-8 form of each of its 256 byte values.
struct CodePage {
  /// The number of the code page (437, 850, ...).
  int number;
  /// The UTF-8 form of byte value `b` at index `b`; bytes 0x00-0x7F are
  /// their own form.
  std::array<Utf8Form, 256> forms;

  /// The UTF-8 form of `byte`: one to three bytes, never empty.
  [[nodiscard]] std::string_view utf8(unsigned char byte) const {
    const Utf8Form& form = forms[byte];
    return {form.bytes.data(), form.size};
  }
};

/// The code page numbered `number` (437, 850, ...), or nullptr when it is
/// not known.
const CodePage* find_code_page(int number);

/// The numbers of every known code page, ascending.
std::span<const int> known_code_pages();

}  // namespace tolvek
