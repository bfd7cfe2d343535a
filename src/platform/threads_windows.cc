// Tasks on Windows: the MinGW-w64 toolchain the program is built with has no
// standard threads (its thread model is win32), so the tasks run in turn on
// the calling thread. The output is the same; only the speed differs.

#include <cstddef>
#include <memory>

#include "platform/platform.h"

namespace tolvek::platform {

std::size_t processor_count() { return 1; }

std::unique_ptr<TaskRunner> task_runner(std::size_t /*threads*/) {
  return std::make_unique<TasksInTurn>();
}

}  // namespace tolvek::platform
