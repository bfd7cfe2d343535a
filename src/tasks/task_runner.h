// Running independent tasks side by side: the interface the converter is
// handed, so that it never starts a thread itself. The platform gives one
// that uses threads; the one here runs the tasks in turn.
#pragma once

#include <cstddef>
#include <functional>

namespace tolvek {

/// Runs batches of independent tasks, side by side where it can.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  /// How many tasks can run side by side; 1 when they run in turn.
  [[nodiscard]] virtual std::size_t width() const = 0;
  /// Calls `task(i, slot)` once for every i in [0, count), in any order and
  /// on any thread, and returns when all calls have returned. `slot`, below
  /// width(), names the thread: no two calls with the same slot run at
  /// once, so that a task may work in memory kept for its slot. `task` must
  /// not throw.
  virtual void run(
      std::size_t count,
      const std::function<void(std::size_t task, std::size_t slot)>& task) = 0;
};

/// Runs the tasks one after another on the calling thread, in order.
class TasksInTurn final : public TaskRunner {
 public:
  [[nodiscard]] std::size_t width() const override { return 1; }
  void run(std::size_t count,
           const std::function<void(std::size_t, std::size_t)>& task) override {
    for (std::size_t i = 0; i < count; ++i) task(i, 0);
  }
};

}  // namespace tolvek
