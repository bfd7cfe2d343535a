// Tasks side by side on POSIX hosts: a pool of threads that lives as long as
// the runner, so that a batch of tasks costs a wake-up, not a thread start.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace tolvek::platform {

namespace {

/// How long a thread that is out of work looks for more before it sleeps:
/// the batches of a conversion follow one another within a millisecond, and
/// waking a sleeping thread costs about as much as a task on a busy host.
constexpr std::chrono::microseconds kSpin{200};

/// Calls `ready` until it returns true or kSpin has passed; returns its
/// last answer.
template <typename Ready>
bool spin_until(const Ready& ready) {
  const auto deadline = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return ready();
    std::this_thread::yield();
  }
}

/// `threads` - 1 threads of its own, and the caller's thread, take the tasks
/// of a batch one at a time until none are left.
class ThreadPool final : public TaskRunner {
 public:
  explicit ThreadPool(std::size_t threads) : width_(threads) {
    helpers_.reserve(threads - 1);
    for (std::size_t i = 1; i < threads; ++i) {
      helpers_.emplace_back([this, i] { serve(i); });
    }
  }
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool() override {
    {
      const std::scoped_lock lock(mutex_);
      closing_ = true;
      closing_flag_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  [[nodiscard]] std::size_t width() const override { return width_; }

  void run(std::size_t count,
           const std::function<void(std::size_t, std::size_t)>& task) override {
    std::unique_lock lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    unfinished_ = count;
    remaining_.store(count, std::memory_order_relaxed);
    batch_.fetch_add(1, std::memory_order_release);
    wake_.notify_all();
    work(lock, 0);
    if (unfinished_ != 0) {
      lock.unlock();
      spin_until(
          [this] { return remaining_.load(std::memory_order_acquire) == 0; });
      lock.lock();
      done_.wait(lock, [this] { return unfinished_ == 0; });
    }
    task_ = nullptr;
  }

 private:
  /// Takes tasks of the current batch until none are left, on the thread of
  /// `slot`; `lock` is held between tasks, not during them.
  void work(std::unique_lock<std::mutex>& lock, std::size_t slot) {
    while (next_ < count_) {
      const std::size_t index = next_++;
      const std::function<void(std::size_t, std::size_t)>& task = *task_;
      lock.unlock();
      task(index, slot);
      lock.lock();
      if (--unfinished_ == 0) {
        remaining_.store(0, std::memory_order_release);
        done_.notify_all();
      }
    }
  }

  void serve(std::size_t slot) {
    std::unique_lock lock(mutex_);
    std::size_t seen = 0;
    for (;;) {
      lock.unlock();
      spin_until([&] {
        return batch_.load(std::memory_order_acquire) != seen ||
               closing_flag_.load(std::memory_order_acquire);
      });
      lock.lock();
      wake_.wait(lock, [&] { return closing_ || batch_ != seen; });
      if (closing_) return;
      seen = batch_;
      work(lock, slot);
    }
  }

  std::size_t width_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable wake_;  ///< a new batch, or the end
  std::condition_variable done_;  ///< the last task of a batch returned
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
  return std::max(1U, std::thread::hardware_concurrency());
}

std::unique_ptr<TaskRunner> task_runner(std::size_t threads) {
  if (threads <= 1) return std::make_unique<TasksInTurn>();
  return std::make_unique<ThreadPool>(threads);
}

}  // namespace tolvek::platform
