// The platform interface on Windows. The console keeps the DOS ways this
// program was made for: drive letters with a current directory each, a
// ';'-separated PATH, hidden and system files, binary and text modes of the
// standard handles and CR LF line ends, so they are used here as they are.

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

#include "platform/platform.h"
#include "scan/text_bytes.h"

namespace tolvek::platform {

namespace {

/// Most bytes asked of one read or handed to one write: well below the limits
/// of every kind of handle, consoles included.
constexpr std::size_t kLargestTransfer = std::size_t{32} * 1024;

/// Longest candidate path the file functions take (MAX_PATH with its NUL).
constexpr std::size_t kLongestPath = MAX_PATH - 1;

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

/// The current directory of `drive` (A to Z) as DOS gives it: without the
/// drive and the leading '\', empty at the root. Nothing when the drive does
/// not exist, or when its current directory is too long to lead to any
/// candidate path.
std::optional<std::string> current_directory_of(char drive) {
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

/// `directory_path` and `name` joined by '\\' where no separator stands yet,
/// every letter in upper case; nothing when the path would be longer than
/// the file functions allow.
std::optional<std::string> with_file_name(std::string directory_path,
                                          std::string_view name) {
  std::string path = std::move(directory_path);
  if (path.back() != '\\' && path.back() != '/') path.push_back('\\');
  path += name;
  if (path.size() > kLongestPath) return std::nullopt;
  for (char& byte : path) byte = to_upper_ascii(byte);
  return path;
}

/// The candidate path of `name` in `directory` on `drive`: the drive, then,
/// unless `directory` begins with a separator, the current directory of that
/// drive, then `directory` and `name`, joined by '\' where no separator
/// stands yet, and every letter in upper case. Nothing when the drive does
/// not exist or the path would be longer than the file functions allow.
std::optional<std::string> candidate_path(char drive,
                                          std::string_view directory,
                                          std::string_view name) {
  drive = to_upper_ascii(drive);
  if (drive < 'A' || drive > 'Z') return std::nullopt;
  std::string path{drive, ':'};
  if (directory.empty() ||
      (directory.front() != '\\' && directory.front() != '/')) {
    const std::optional<std::string> current = current_directory_of(drive);
    if (!current) return std::nullopt;
    path.push_back('\\');
    path += *current;
    if (!current->empty()) path.push_back('\\');
  }
  path += directory;
  return with_file_name(std::move(path), name);
}

/// Whether the directory search finds an entry at `path` of any kind:
/// ordinary, read-only, hidden, system or archive file, or subdirectory.
/// Windows lists no volume labels; a drive that does not exist, or holds no
/// medium, holds nothing.
bool holds_entry(const std::string& path) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

/// `name` in `directory` on `drive`, when the directory holds it.
std::optional<std::string> find_in(char drive, std::string_view directory,
                                   std::string_view name) {
  std::optional<std::string> path = candidate_path(drive, directory, name);
  if (!path || !holds_entry(*path)) return std::nullopt;
  return path;
}

/// The current directory, for a process whose current directory has no
/// drive letter: its path as Windows gives it, with `name` and upper-cased.
std::optional<std::string> find_in_driveless_current_directory(
    std::string_view name) {
  std::array<char, MAX_PATH + 1> buffer{};
  const DWORD length =
      GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  std::optional<std::string> path =
      with_file_name(std::string(buffer.data(), length), name);
  if (!path || !holds_entry(*path)) return std::nullopt;
  return path;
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

std::optional<std::string> find_on_search_path(std::string_view name) {
  // '<', '>' and '"' are wildcards to the directory search of Windows too.
  if (name.empty() || name.find_first_of("*?<>\"") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<char> drive = current_drive();
  if (!drive) {
    if (std::optional<std::string> found =
            find_in_driveless_current_directory(name)) {
      return found;
    }
  } else if (std::optional<std::string> found = find_in(*drive, "", name)) {
    return found;
  }
  const std::optional<std::string> search_path = search_path_value();
  if (!search_path) return std::nullopt;
  // Entries are separated by ';' and taken exactly as written. "X:" at the
  // start names the drive; an empty directory, or a drive alone, is the root
  // of that drive; a ';' at the very end adds no entry.
  std::string_view rest = *search_path;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view entry = rest.substr(0, semicolon);
    const bool names_drive = entry.size() >= 2 && entry[1] == ':';
    std::string_view directory = names_drive ? entry.substr(2) : entry;
    if (directory.empty()) directory = "\\";
    // Without a current drive, an entry that names none leads nowhere.
    if (names_drive || drive) {
      if (std::optional<std::string> found =
              find_in(names_drive ? entry[0] : *drive, directory, name)) {
        return found;
      }
    }
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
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
