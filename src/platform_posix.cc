// The platform interface on POSIX hosts. Standard input already delivers raw
// bytes and a line ends with LF, so the mode switches have nothing to do.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"

namespace tolvek::platform {

namespace {

/// Waits until `fd` is ready for `events`; false when it never will be.
bool wait_for(int fd, short events) {
  pollfd request{fd, events, 0};
  for (;;) {
    if (poll(&request, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd, bool owned) : fd_(fd), owned_(owned) {}
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;
  ~DescriptorSource() override {
    if (owned_) close(fd_);
  }

  ReadResult read(char* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t count = ::read(fd_, buffer, capacity);
      if (count > 0) {
        return {ReadResult::Status::data, static_cast<std::size_t>(count)};
      }
      if (count == 0) return {ReadResult::Status::end, 0};
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_, POLLIN)) {
        continue;
      }
      return {ReadResult::Status::error, 0};
    }
  }

 private:
  int fd_;
  bool owned_;
};

class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}

  bool write(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t count = ::write(fd_, data, size);
      if (count > 0) {
        data += count;
        size -= static_cast<std::size_t>(count);
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
          wait_for(fd_, POLLOUT)) {
        continue;
      }
      return false;
    }
    return true;
  }

 private:
  int fd_;
};

/// Occupies a closed standard handle with /dev/null opened the wrong way
/// round, so that using it fails as before but no later open can land on it.
void occupy_if_closed(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int opened = open("/dev/null", flags | O_CLOEXEC);
  if (opened >= 0 && opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

}  // namespace

void prepare_process() {
  signal(SIGPIPE, SIG_IGN);
  occupy_if_closed(STDIN_FILENO, O_WRONLY);
  occupy_if_closed(STDOUT_FILENO, O_RDONLY);
  occupy_if_closed(STDERR_FILENO, O_RDONLY);
}

void set_standard_input_raw() {}
void set_standard_input_text() {}

ByteSource& standard_input() {
  static DescriptorSource source(STDIN_FILENO, false);
  return source;
}

ByteSink& standard_output() {
  static DescriptorSink sink(STDOUT_FILENO);
  return sink;
}

std::optional<std::string> find_on_search_path(std::string_view /*name*/) {
  return std::nullopt;
}

std::unique_ptr<ByteSource> open_regular_file(const std::string& /*path*/) {
  return nullptr;
}

}  // namespace tolvek::platform
