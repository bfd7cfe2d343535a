// The platform interface on POSIX hosts. Standard input already delivers raw
// bytes and a line ends with LF, so the mode switches have nothing to do.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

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

/// The words of the C library for the error number `error`.
std::string error_words(int error) { return std::strerror(error); }

/// Why a file of `mode` may not be opened as one of `kinds`: a directory
/// never, anything but a regular file only when `kinds` allows it. Empty
/// when it may.
std::string kind_error(mode_t mode, FileKinds kinds) {
  if (S_ISDIR(mode)) return error_words(EISDIR);
  if (kinds == FileKinds::regular && !S_ISREG(mode)) {
    return "Not a regular file";
  }
  return {};
}

class DescriptorSource final : public InputStream {
 public:
  /// `file_size`, when given, is the size of the regular file `fd` was
  /// opened on, read from its start.
  explicit DescriptorSource(int fd, bool owned,
                            std::optional<off_t> file_size = std::nullopt)
      : fd_(fd), owned_(owned), file_size_(file_size) {}
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;
  ~DescriptorSource() override {
    if (owned_) close(fd_);
  }

  ReadResult read(char* buffer, std::size_t capacity) override {
    if (at_end_) return {ReadResult::Status::end, 0};
    for (;;) {
      const ssize_t count = ::read(fd_, buffer, capacity);
      if (count > 0) {
        // A regular file that gave fewer bytes than asked for, and all it
        // held when it was opened, is at its end: a small listing costs
        // one read, not a second one that finds nothing.
        read_ += count;
        at_end_ = file_size_ && static_cast<std::size_t>(count) < capacity &&
                  read_ >= *file_size_;
        return {ReadResult::Status::data, static_cast<std::size_t>(count)};
      }
      if (count == 0) return {ReadResult::Status::end, 0};
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_, POLLIN)) {
        continue;
      }
      error_ = errno;
      return {ReadResult::Status::error, 0};
    }
  }

  std::size_t bytes_ahead() override {
    struct stat status {};
    if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    const off_t place = lseek(fd_, 0, SEEK_CUR);
    if (place < 0 || place >= status.st_size) return 0;
    place_ = place;
    return static_cast<std::size_t>(status.st_size - place);
  }

  bool read_ahead(std::size_t offset, char* buffer, std::size_t size) override {
    auto at = static_cast<off_t>(static_cast<std::size_t>(place_) + offset);
    while (size > 0) {
      const ssize_t count = pread(fd_, buffer, size, at);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return false;
      buffer += count;
      size -= static_cast<std::size_t>(count);
      at += count;
    }
    return true;
  }

  bool pass_over(std::size_t count) override {
    if (lseek(fd_, static_cast<off_t>(count), SEEK_CUR) < 0) return false;
    read_ += static_cast<off_t>(count);
    return true;
  }

  [[nodiscard]] std::string error_text() const override {
    return error_ == 0 ? std::string() : error_words(error_);
  }

 private:
  int fd_;
  bool owned_;
  std::optional<off_t> file_size_;
  off_t read_ = 0;  ///< bytes read() delivered
  bool at_end_ = false;
  int error_ = 0;
  off_t place_ = 0;  ///< the place bytes_ahead() found
};

class DescriptorSink final : public OutputStream {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}

  bool write(const char* data, std::size_t size) override {
    if (error_ != 0) return false;
    while (size > 0) {
      const ssize_t count = ::write(fd_, data, size);
      if (count > 0) {
        taken_ += static_cast<std::uint64_t>(count);
        data += count;
        size -= static_cast<std::size_t>(count);
        continue;
      }
      if (!may_go_on(count)) return false;
    }
    return true;
  }

  // Many blocks go in one writev(2) call, up to a megabyte at a time: into
  // a file each call costs a lock of the file and an update of its times,
  // while calls of several megabytes sometimes made the page cache take
  // the bytes at a quarter of its speed (the kernel's larger blocks of
  // memory for them, presumably).
  bool write_blocks(std::span<const std::string_view> blocks) override {
    if (error_ != 0) return false;
    std::array<iovec, kBlocksPerCall> vector{};
    std::size_t next = 0;
    std::size_t done = 0;  // bytes of blocks[next] written already
    while (next < blocks.size()) {
      std::size_t used = 0;
      std::size_t bytes = 0;
      for (std::size_t i = next;
           i < blocks.size() && used < vector.size() && bytes < kBytesPerCall;
           ++i) {
        const std::size_t skip = i == next ? done : 0;
        const std::size_t size =
            std::min(blocks[i].size() - skip, kBytesPerCall - bytes);
        bytes += size;
        // writev takes an iovec, whose base is not const, and only reads it.
        vector[used++] = {const_cast<char*>(blocks[i].data()) + skip, size};
      }
      const ssize_t count =
          ::writev(fd_, vector.data(), static_cast<int>(used));
      if (count < 0 || (count == 0 && bytes > 0)) {
        if (!may_go_on(count)) return false;
        continue;
      }
      // Past the blocks written whole, into the one written in part.
      auto left = static_cast<std::size_t>(count);
      taken_ += left;
      while (next < blocks.size() && left >= blocks[next].size() - done) {
        left -= blocks[next].size() - done;
        done = 0;
        ++next;
      }
      done += left;
    }
    return true;
  }

  [[nodiscard]] bool reader_gone() const override { return error_ == EPIPE; }

  [[nodiscard]] std::string error_text() const override {
    return error_ == 0 ? std::string() : error_words(error_);
  }

  [[nodiscard]] bool regular_file() const override {
    struct stat status {};
    return fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
  }

  [[nodiscard]] std::optional<std::uint64_t> bytes_taken() const override {
    return taken_;
  }

 private:
  static constexpr std::size_t kBlocksPerCall = 256;
  static constexpr std::size_t kBytesPerCall = std::size_t{1} << 20;

  /// After a write that took nothing (`count` 0 or -1): whether to try
  /// again, having waited where the descriptor asked for it. When not, the
  /// error is kept and the sink refuses bytes for good.
  bool may_go_on(ssize_t count) {
    if (count < 0 && errno == EINTR) return true;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        wait_for(fd_, POLLOUT)) {
      return true;
    }
    // A write that takes nothing without an error: the device is full.
    error_ = count < 0 ? errno : ENOSPC;
    return false;
  }

  int fd_;
  int error_ = 0;
  std::uint64_t taken_ = 0;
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

/// Closes a directory opened by opendir(3).
struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

/// The host's directory tree, listed with readdir(3).
class HostFileSystem final : public disk::FileSystem {
 public:
  [[nodiscard]] std::optional<std::vector<std::string>> list(
      const std::string& directory) const override {
    const std::unique_ptr<DIR, DirectoryCloser> listing(
        opendir(directory.c_str()));
    if (!listing) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing.get())) {
      names.emplace_back(entry->d_name);
    }
    return names;
  }
};

}  // namespace

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  // Past the file size limit a write fails with EFBIG, like a full disk,
  // instead of the signal ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  occupy_if_closed(STDIN_FILENO, O_WRONLY);
  occupy_if_closed(STDOUT_FILENO, O_RDONLY);
  occupy_if_closed(STDERR_FILENO, O_RDONLY);
}

void set_standard_input_raw() {}
void set_standard_input_text() {}

InputStream& standard_input() {
  static DescriptorSource source(STDIN_FILENO, false);
  return source;
}

OutputStream& standard_output() {
  static DescriptorSink sink(STDOUT_FILENO);
  return sink;
}

OutputStream& standard_error() {
  static DescriptorSink sink(STDERR_FILENO);
  return sink;
}

disk::SearchPath search_path() {
  static const HostFileSystem files;
  const char* const path = std::getenv("PATH");
  return disk::PosixSearchPath{
      files,
      {},
      path == nullptr ? std::nullopt : std::optional<std::string>(path)};
}

std::unique_ptr<ByteSource> open_regular_file(const std::string& path) {
  return open_file(path, FileKinds::regular).file;
}

OpenedFile open_file(const std::string& path, FileKinds kinds) {
  // A regular file is checked before it is opened, so that opening a FIFO
  // cannot block; any other kind is opened as it is, as the user asked, and
  // checked on what was opened.
  struct stat status {};
  if (kinds == FileKinds::regular) {
    if (stat(path.c_str(), &status) != 0) return {nullptr, error_words(errno)};
    std::string error = kind_error(status.st_mode, kinds);
    if (!error.empty()) return {nullptr, std::move(error)};
  }
  const int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC |
                    (kinds == FileKinds::regular ? O_NONBLOCK : 0);
  const int fd = open(path.c_str(), flags);
  if (fd < 0) return {nullptr, error_words(errno)};
  const std::string error = fstat(fd, &status) != 0
                                ? error_words(errno)
                                : kind_error(status.st_mode, kinds);
  if (!error.empty()) {
    close(fd);
    return {nullptr, error};
  }
  if ((flags & O_NONBLOCK) != 0) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  // A size of 0 says nothing: files of /proc, such as /proc/cpuinfo, have
  // it and still hold bytes.
  const bool sized = S_ISREG(status.st_mode) && status.st_size > 0;
  return {std::make_unique<DescriptorSource>(
              fd, true,
              sized ? std::optional<off_t>(status.st_size) : std::nullopt),
          {}};
}

}  // namespace tolvek::platform
