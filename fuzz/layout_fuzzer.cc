// Fuzz target: the conversion of an in-memory listing by the inferred
// layout (--layout=auto), with an optional keyword file in front of it (see
// split_input), checked against every invariant of
// tests/support/layout_invariants.h, among them that converting it on
// threads, cut into parts as small as a piece, gives the lines and reports
// of one thread. A broken invariant traps at once;
// replay the input with the layout tests to see which one it was.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "layout_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!tolvek::testing::check_auto_conversion_input(input).empty()) {
    __builtin_trap();
  }
  return 0;
}
