// Stand-in for the code pages (see shim/README): Latin-1, wrong above 0x7F.
#pragma once

#include <span>

namespace tolvek {

struct CodePage {
  int number;
};

inline const CodePage* find_code_page(int number) {
  static const CodePage pages[] = {{437}, {850}};
  for (const CodePage& page : pages) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

inline std::span<const int> known_code_pages() {
  static const int numbers[] = {437, 850};
  return numbers;
}

}  // namespace tolvek
