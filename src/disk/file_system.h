// The file system as the keyword search sees it: the few questions the search
// rules (disk/search_path.h) ask of a POSIX directory tree or of DOS drives.
// platform/ answers them from the real disk; the tests answer them from
// trees held in memory.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvek::disk {

/// A directory tree named the POSIX way: '/' between names, and the case of
/// every letter part of the name.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// The names of the entries of `directory` (a path as the search builds
  /// it, relative ones from the process's current directory), of every kind,
  /// in the order the directory gives them; "." and ".." may be among them.
  /// Nothing when it cannot be listed: missing, not a directory, no access.
  [[nodiscard]] virtual std::optional<std::vector<std::string>> list(
      const std::string& directory) const = 0;
};

/// DOS drives: the letters A to Z, each with a current directory of its own,
/// '\' (or '/') between names, and names found whatever the case of their
/// letters.
class DosDisk {
 public:
  virtual ~DosDisk() = default;

  /// The current directory of `drive` (A to Z) as DOS keeps it: without the
  /// drive and the leading '\' ("WORK\KEYS"), empty at the root. Nothing
  /// when the drive does not exist or its current directory cannot be had.
  [[nodiscard]] virtual std::optional<std::string> current_directory_of(
      char drive) const = 0;

  /// Whether the directory search finds an entry at `path` (a full path), of
  /// any kind: a file with any attributes, or a subdirectory. A drive that
  /// does not exist, or holds no medium, holds nothing.
  [[nodiscard]] virtual bool has_entry(const std::string& path) const = 0;
};

}  // namespace tolvek::disk
