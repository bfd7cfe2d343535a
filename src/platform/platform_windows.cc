// The platform interface on Windows. The console keeps the DOS ways this
// program was made for: drive letters with a current directory each, a
// ';'-separated PATH, hidden and system files, binary and text modes of the
// standard handles and CR LF line ends, so they are used here as they are.
// The keyword search runs the DOS rules (disk/search_path.cc) over the drives
// as this file sees them.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The C runtime's descriptors and directories, after <windows.h>.
#include <direct.h>
#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "disk/search_path.h"
#include "platform/platform.h"
#include "scan/text_bytes.h"

namespace tolvek::platform {

namespace {

/// Most bytes asked of one read or handed to one write: well below the limits
/// of every kind of handle, consoles included.
constexpr std::size_t kLargestTransfer = std::size_t{32} * 1024;

/// The words Windows has for the error code `error`, without the full stop
/// and line end it puts after them.
std::string error_words(DWORD error) {
  std::array<char, 512> buffer{};
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
  while (length > 0 &&
         (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' ||
          buffer[length - 1] == ' ' || buffer[length - 1] == '.')) {
    --length;
  }
  if (length == 0) return "error " + std::to_string(error);
  return {buffer.data(), length};
}

/// Standard input through descriptor 0 of the C runtime, the descriptor whose
/// mode the two switches set: in binary mode its bytes arrive untranslated,
/// CRs and 0x1A included.
class StandardInput final : public InputStream {
 public:
  ReadResult read(char* buffer, std::size_t capacity) override {
    const auto wanted = static_cast<unsigned>(
        capacity < kLargestTransfer ? capacity : kLargestTransfer);
    for (;;) {
      const int count = _read(0, buffer, wanted);
      if (count > 0) {
        return {ReadResult::Status::data, static_cast<std::size_t>(count)};
      }
      // A pipe whose writer has gone reads as the end.
      if (count == 0) return {ReadResult::Status::end, 0};
      // An empty pipe in no-wait mode has simply nothing yet.
      if (_doserrno == ERROR_NO_DATA) {
        Sleep(1);
        continue;
      }
      error_ = _doserrno;
      return {ReadResult::Status::error, 0};
    }
  }

  [[nodiscard]] std::string error_text() const override {
    return error_ == 0 ? std::string() : error_words(error_);
  }

 private:
  DWORD error_ = 0;
};

/// Standard output or standard error as a text stream: every LF goes out as
/// CR LF, every other byte as it is. The translation is done here rather than
/// by the C runtime's text mode, so that the bytes written are exactly these
/// and a refusal of the handle is seen at once.
class StandardOutput final : public OutputStream {
 public:
  /// `handle_id` is STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
  explicit StandardOutput(DWORD handle_id) : handle_id_(handle_id) {}

  bool write(const char* data, std::size_t size) override {
    if (failed_) return false;
    std::size_t used = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (used + 2 > staging_.size()) {
        if (!send(used)) return false;
        used = 0;
      }
      if (data[i] == '\n') staging_[used++] = '\r';
      staging_[used++] = data[i];
    }
    return send(used);
  }

  [[nodiscard]] bool reader_gone() const override {
    // The pipe's reading end closed, while writing or before.
    return failed_ && (error_ == ERROR_BROKEN_PIPE || error_ == ERROR_NO_DATA ||
                       error_ == ERROR_PIPE_NOT_CONNECTED);
  }

  [[nodiscard]] std::string error_text() const override {
    return failed_ ? error_words(error_) : std::string();
  }

  [[nodiscard]] bool regular_file() const override {
    return GetFileType(GetStdHandle(handle_id_)) == FILE_TYPE_DISK;
  }

 private:
  /// Writes the first `size` staged bytes; false, for good, when the handle
  /// takes none of them (closed, full, or the reading end gone).
  bool send(std::size_t size) {
    const HANDLE handle = GetStdHandle(handle_id_);
    const char* next = staging_.data();
    while (size > 0) {
      DWORD written = 0;
      if (WriteFile(handle, next, static_cast<DWORD>(size), &written,
                    nullptr) == FALSE) {
        error_ = GetLastError();
        failed_ = true;
        return false;
      }
      if (written == 0) {
        error_ = ERROR_DISK_FULL;
        failed_ = true;
        return false;
      }
      next += written;
      size -= written;
    }
    return true;
  }

  DWORD handle_id_;
  std::array<char, kLargestTransfer> staging_;
  bool failed_ = false;
  DWORD error_ = 0;
};

/// An open file read as raw bytes, closed with the source.
class FileSource final : public InputStream {
 public:
  explicit FileSource(HANDLE file) : file_(file) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override { CloseHandle(file_); }

  ReadResult read(char* buffer, std::size_t capacity) override {
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(
        capacity < kLargestTransfer ? capacity : kLargestTransfer);
    if (ReadFile(file_, buffer, wanted, &count, nullptr) == FALSE) {
      // A pipe whose writer has gone reads as the end.
      if (GetLastError() == ERROR_BROKEN_PIPE) {
        return {ReadResult::Status::end, 0};
      }
      error_ = GetLastError();
      return {ReadResult::Status::error, 0};
    }
    if (count == 0) return {ReadResult::Status::end, 0};
    return {ReadResult::Status::data, count};
  }

  [[nodiscard]] std::string error_text() const override {
    return error_ == 0 ? std::string() : error_words(error_);
  }

 private:
  HANDLE file_;
  DWORD error_ = 0;
};

/// The drive letter of the current directory, or nothing when the current
/// directory lies on a network share reached without one.
std::optional<char> current_drive() {
  const int drive = _getdrive();
  if (drive < 1 || drive > 26) return std::nullopt;
  return static_cast<char>('A' + drive - 1);
}

/// The current directory as Windows gives it; nothing when it cannot be had
/// or is too long to lead to any path the file functions take.
std::optional<std::string> current_directory() {
  std::array<char, MAX_PATH + 1> buffer{};
  const DWORD length =
      GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), length);
}

/// The value of PATH, looked up as Windows looks up every variable, without
/// regard to the case of its name (Windows itself calls it "Path"); nothing
/// when it is not set or empty.
std::optional<std::string> search_path_value() {
  const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  const DWORD length = GetEnvironmentVariableA("PATH", value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return value;
}

/// The drives of this machine, through the C runtime's current directories
/// and the directory search of Windows.
class HostDrives final : public disk::DosDisk {
 public:
  [[nodiscard]] std::optional<std::string> current_directory_of(
      char drive) const override {
    // Nothing either when the current directory is too long to lead to any
    // path the file functions take.
    std::array<char, MAX_PATH + 1> buffer{};
    if (_getdcwd(drive - 'A' + 1, buffer.data(),
                 static_cast<int>(buffer.size())) == nullptr) {
      return std::nullopt;
    }
    const std::string_view directory = buffer.data();
    if (directory.size() < 3 || to_upper_ascii(directory[0]) != drive ||
        directory[1] != ':' || directory[2] != '\\') {
      return std::nullopt;
    }
    return std::string(directory.substr(3));
  }

  [[nodiscard]] bool has_entry(const std::string& path) const override {
    // The search finds ordinary, read-only, hidden, system and archive files
    // and subdirectories alike; Windows lists no volume labels.
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA(path.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
  }
};

}  // namespace

void prepare_process() {
  // A search of a drive without a medium must fail quietly, without asking
  // anyone to insert a disk.
  SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS |
               SEM_NOOPENFILEERRORBOX);
}

void set_standard_input_raw() { _setmode(_fileno(stdin), _O_BINARY); }
void set_standard_input_text() { _setmode(_fileno(stdin), _O_TEXT); }

InputStream& standard_input() {
  static StandardInput source;
  return source;
}

OutputStream& standard_output() {
  static StandardOutput sink(STD_OUTPUT_HANDLE);
  return sink;
}

OutputStream& standard_error() {
  static StandardOutput sink(STD_ERROR_HANDLE);
  return sink;
}

disk::SearchPath search_path() {
  static const HostDrives drives;
  disk::DosSearchPath where{drives, current_drive(), std::nullopt,
                            search_path_value()};
  if (!where.current_drive) where.network_directory = current_directory();
  return where;
}

std::unique_ptr<ByteSource> open_regular_file(const std::string& path) {
  return open_file(path, FileKinds::regular).file;
}

OpenedFile open_file(const std::string& path, FileKinds kinds) {
  // A directory is named as such, rather than by the "Access is denied" of
  // opening it; then the file is opened and checked on what was opened. A
  // regular file is a file on disk: a device such as CON or a serial port
  // could wait for input or deliver bytes without end.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {nullptr, "Is a directory"};
  }
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return {nullptr, error_words(GetLastError())};
  BY_HANDLE_FILE_INFORMATION information;
  const bool disk_file =
      GetFileType(file) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(file, &information) != FALSE &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (kinds == FileKinds::regular && !disk_file) {
    CloseHandle(file);
    return {nullptr, "Not a regular file"};
  }
  return {std::make_unique<FileSource>(file), {}};
}

}  // namespace tolvek::platform
