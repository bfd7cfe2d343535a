// tolvek: file listings in, CSV out. Without arguments a plain filter from
// standard input to standard output; with arguments the command line of
// command_line.h.

#include <new>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc <= 1) {
    try {
      return tolvek::run_without_arguments();
    } catch (...) {
      // Out of memory outside the conversion loop (a keyword list, or its
      // index, too large to hold): the run ends quietly like any other
      // failure.
      return 0;
    }
  }
  try {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return tolvek::run_with_arguments(arguments);
  } catch (const std::bad_alloc&) {
    static constexpr std::string_view kMessage = "tolvek: out of memory\n";
    tolvek::platform::standard_error().write(kMessage.data(), kMessage.size());
    return 1;
  }
}
