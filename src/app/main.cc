// tolvek: file listings in, CSV out. Without arguments a plain filter from
// standard input to standard output; with arguments the command line of
// command_line.h.

#include <new>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  try {
    if (argc <= 1) return tolvek::run_without_arguments();
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return tolvek::run_with_arguments(arguments);
  } catch (const std::bad_alloc&) {
    // The last resort: the run reports memory running out for a keyword
    // list, an index or a listing itself, so this is a few bytes more for a
    // name or a message. The plain filter still ends quietly.
    if (argc <= 1) return 0;
    static constexpr std::string_view kMessage = "tolvek: out of memory\n";
    tolvek::platform::standard_error().write(kMessage.data(), kMessage.size());
    return 1;
  }
}
