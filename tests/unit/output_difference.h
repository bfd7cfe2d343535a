// A short account of where two large outputs part, so that a failing
// comparison of megabytes of CSV names the first differing line instead of
// printing both texts whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvek::testing {

/// Empty when `actual` equals `expected`; otherwise the byte offset and line
/// number of the first difference and both lines there, each cut to 200
/// bytes.
inline std::string describe_difference(std::string_view actual,
                                       std::string_view expected) {
  if (actual == expected) return {};
  const auto parted = std::mismatch(actual.begin(), actual.end(),
                                    expected.begin(), expected.end());
  const auto offset = static_cast<std::size_t>(parted.first - actual.begin());
  const std::size_t line_start =
      offset == 0 ? 0 : actual.substr(0, offset).rfind('\n') + 1;
  const std::size_t line_number =
      static_cast<std::size_t>(
          std::count(actual.begin(), actual.begin() + line_start, '\n')) +
      1;
  const auto line_at = [line_start](std::string_view text) {
    if (line_start >= text.size()) return std::string("<end of output>");
    std::string_view line = text.substr(line_start);
    line = line.substr(0, std::min(line.find('\n'), std::size_t{200}));
    return std::string(line);
  };
  return "outputs differ at byte " + std::to_string(offset) + " (line " +
         std::to_string(line_number) + ", " + std::to_string(actual.size()) +
         " bytes written, " + std::to_string(expected.size()) +
         " expected)\n  written:  " + line_at(actual) +
         "\n  expected: " + line_at(expected);
}

}  // namespace tolvek::testing
