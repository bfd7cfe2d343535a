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

/// The number of UTF-8 among code pages (Windows' name for it), for listings
/// written in UTF-8 already.
inline constexpr int kUtf8CodePage = 65001;

/// The code page numbered `number` (437, 850, ...), or nullptr when it is
/// not known. kUtf8CodePage gives a page whose bytes are UTF-8 already: its
/// table is not used, and the UTF-8 sink checks the bytes instead (see
/// utf8_sink.h).
const CodePage* find_code_page(int number);

/// The numbers of every known DOS code page, ascending (kUtf8CodePage, not
/// a table of bytes, is not among them).
std::span<const int> known_code_pages();

}  // namespace tolvek
