#include "encoding/code_pages.h"

#include <algorithm>
#include <cstddef>

#include "encoding/code_page_tables.h"

namespace tolvek {

namespace {

/// The UTF-8 form of `code_point`, which is below U+10000 and not a
/// surrogate (the generator of the tables makes sure of both).
constexpr Utf8Form encode(char32_t code_point) {
  const auto unit = [](char32_t bits) {
    return static_cast<char>(static_cast<unsigned char>(bits));
  };
  if (code_point < 0x80) return {{unit(code_point), 0, 0}, 1};
  if (code_point < 0x800) {
    return {
        {unit(0xC0 | (code_point >> 6)), unit(0x80 | (code_point & 0x3F)), 0},
        2};
  }
  return {
      {unit(0xE0 | (code_point >> 12)), unit(0x80 | ((code_point >> 6) & 0x3F)),
       unit(0x80 | (code_point & 0x3F))},
      3};
}

/// The forms of all 256 bytes of one page of the generated tables.
constexpr CodePage make_code_page(const code_page_data::CodePoints& points) {
  CodePage page{points.number, {}};
  for (std::size_t byte = 0; byte < 0x80; ++byte) {
    page.forms[byte] = encode(static_cast<char32_t>(byte));
  }
  for (std::size_t i = 0; i < points.high.size(); ++i) {
    page.forms[0x80 + i] = encode(points.high[i]);
  }
  return page;
}

constexpr auto kCodePages = [] {
  std::array<CodePage, code_page_data::kCodePages.size()> pages{};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pages[i] = make_code_page(code_page_data::kCodePages[i]);
  }
  return pages;
}();

constexpr auto kNumbers = [] {
  std::array<int, kCodePages.size()> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    numbers[i] = kCodePages[i].number;
  }
  return numbers;
}();
// The iterator forms: emscripten's libc++ has no std::ranges algorithms.
static_assert(std::is_sorted(kNumbers.begin(), kNumbers.end()) &&
              std::adjacent_find(kNumbers.begin(), kNumbers.end()) ==
                  kNumbers.end());

}  // namespace

const CodePage* find_code_page(int number) {
  // Its forms are those of ASCII, the one part in which they are right.
  static constexpr CodePage kUtf8 = [] {
    CodePage page{kUtf8CodePage, {}};
    for (std::size_t byte = 0; byte < page.forms.size(); ++byte) {
      page.forms[byte] =
          encode(static_cast<char32_t>(byte < 0x80 ? byte : '?'));
    }
    return page;
  }();
  if (number == kUtf8CodePage) return &kUtf8;
  for (const CodePage& page : kCodePages) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

std::span<const int> known_code_pages() { return kNumbers; }

}  // namespace tolvek
