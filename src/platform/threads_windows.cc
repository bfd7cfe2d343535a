// Tasks side by side on Windows: a pool of threads that lives as long as the
// runner, as on POSIX hosts. The MinGW-w64 toolchain the program is built
// with has no standard threads (its thread model is win32), so the pool is
// made of the system's own threads, lock and condition variables.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace tolvek::platform {

namespace {

/// How long a thread that is out of work looks for more before it sleeps
/// (see threads_posix.cc).
constexpr std::chrono::microseconds kSpin{200};

template <typename Ready>
bool spin_until(const Ready& ready) {
  const auto deadline = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return ready();
    SwitchToThread();
  }
}

/// `threads` - 1 threads of its own, and the caller's thread, take the tasks
/// of a batch one at a time until none are left.
class ThreadPool final : public TaskRunner {
 public:
  explicit ThreadPool(std::size_t threads) : width_(threads) {
    InitializeSRWLock(&lock_);
    InitializeConditionVariable(&wake_);
    InitializeConditionVariable(&done_);
    helpers_.reserve(threads - 1);
    for (std::size_t i = 1; i < threads; ++i) {
      helpers_.push_back({this, i, nullptr});
    }
    for (Helper& helper : helpers_) {
      helper.handle = CreateThread(nullptr, 0, &ThreadPool::serve_thread,
                                   &helper, 0, nullptr);
    }
  }
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool() override {
    AcquireSRWLockExclusive(&lock_);
    closing_ = true;
    closing_flag_.store(true, std::memory_order_release);
    ReleaseSRWLockExclusive(&lock_);
    WakeAllConditionVariable(&wake_);
    for (Helper& helper : helpers_) {
      if (helper.handle == nullptr) continue;
      WaitForSingleObject(helper.handle, INFINITE);
      CloseHandle(helper.handle);
    }
  }

  [[nodiscard]] std::size_t width() const override { return width_; }

  void run(std::size_t count,
           const std::function<void(std::size_t, std::size_t)>& task) override {
    AcquireSRWLockExclusive(&lock_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    unfinished_ = count;
    remaining_.store(count, std::memory_order_relaxed);
    batch_.fetch_add(1, std::memory_order_release);
    WakeAllConditionVariable(&wake_);
    work(0);
    if (unfinished_ != 0) {
      ReleaseSRWLockExclusive(&lock_);
      spin_until(
          [this] { return remaining_.load(std::memory_order_acquire) == 0; });
      AcquireSRWLockExclusive(&lock_);
      while (unfinished_ != 0) {
        SleepConditionVariableSRW(&done_, &lock_, INFINITE, 0);
      }
    }
    task_ = nullptr;
    ReleaseSRWLockExclusive(&lock_);
  }

 private:
  struct Helper {
    ThreadPool* pool;
    std::size_t slot;
    HANDLE handle;
  };

  static DWORD WINAPI serve_thread(LPVOID parameter) {
    const Helper& helper = *static_cast<const Helper*>(parameter);
    helper.pool->serve(helper.slot);
    return 0;
  }

  /// Takes tasks of the current batch until none are left, on the thread of
  /// `slot`; the lock is held between tasks, not during them.
  void work(std::size_t slot) {
    while (next_ < count_) {
      const std::size_t index = next_++;
      const std::function<void(std::size_t, std::size_t)>& task = *task_;
      ReleaseSRWLockExclusive(&lock_);
      task(index, slot);
      AcquireSRWLockExclusive(&lock_);
      if (--unfinished_ == 0) {
        remaining_.store(0, std::memory_order_release);
        WakeAllConditionVariable(&done_);
      }
    }
  }

  void serve(std::size_t slot) {
    std::size_t seen = 0;
    for (;;) {
      spin_until([&] {
        return batch_.load(std::memory_order_acquire) != seen ||
               closing_flag_.load(std::memory_order_acquire);
      });
      AcquireSRWLockExclusive(&lock_);
      while (!closing_ && batch_.load(std::memory_order_relaxed) == seen) {
        SleepConditionVariableSRW(&wake_, &lock_, INFINITE, 0);
      }
      if (closing_) {
        ReleaseSRWLockExclusive(&lock_);
        return;
      }
      seen = batch_.load(std::memory_order_relaxed);
      work(slot);
      ReleaseSRWLockExclusive(&lock_);
    }
  }

  std::size_t width_;
  std::vector<Helper> helpers_;
  SRWLOCK lock_;
  CONDITION_VARIABLE wake_;  ///< a new batch, or the end
  CONDITION_VARIABLE done_;  ///< the last task of a batch returned
  const std::function<void(std::size_t, std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t unfinished_ = 0;
  /// The number of the current batch, and copies of unfinished_ (0 or
  /// not) and closing_, that can be looked at without the lock, while
  /// spinning.
  std::atomic<std::size_t> remaining_{0};
  std::atomic<std::size_t> batch_{0};
  std::atomic<bool> closing_flag_{false};
  bool closing_ = false;
};

}  // namespace

std::size_t processor_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<std::size_t>(1, info.dwNumberOfProcessors);
}

std::unique_ptr<TaskRunner> task_runner(std::size_t threads) {
  if (threads <= 1) return std::make_unique<TasksInTurn>();
  return std::make_unique<ThreadPool>(threads);
}

}  // namespace tolvek::platform
