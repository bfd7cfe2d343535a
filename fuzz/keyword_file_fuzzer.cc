// Fuzz target: reading a keyword file from memory, checked against the
// invariants of tests/support/invariants.h (keyword length and bytes, the
// same list however the file is read, the plain cutting rule). A broken
// invariant traps at once; replay the input with the fuzz regression test to
// see which one it was.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!tolvek::testing::check_keyword_file(input).empty()) {
    __builtin_trap();
  }
  return 0;
}
