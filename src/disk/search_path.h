// Where the keyword file is looked for: the current directory, then each entry
// of PATH, by the rules of POSIX or by those of DOS. The rules only build
// paths and choose among names; what is on the disk, what the current
// directories are and what PATH says is handed to them, so that both
// families run, and are tested, on any host.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "disk/file_system.h"

namespace tolvek::disk {

/// A search the POSIX way: the current directory, then each ':'-separated
/// entry of PATH.
struct PosixSearchPath {
  const FileSystem& files;
  /// The current directory, where the search starts and where relative
  /// entries of PATH start from; empty for the process's own, so that what
  /// is found there is named relatively ("tolvek.key", "../keys/tolvek.key").
  std::string current_directory;
  /// The value of PATH; nothing when it is not set.
  std::optional<std::string> path;
};

/// A search the DOS way: the current directory of the current drive, then
/// each ';'-separated entry of PATH.
struct DosSearchPath {
  const DosDisk& disk;
  /// The current drive, A to Z; nothing when the current directory is a
  /// network path without a drive letter.
  std::optional<char> current_drive;
  /// That network path, as the system gives it ("\\SERVER\SHARE\DIR"); looked
  /// at only when there is no current drive, and nothing when it could not
  /// be had.
  std::optional<std::string> network_directory;
  /// The value of PATH; nothing when it is not set.
  std::optional<std::string> path;
};

/// The search path of a host, by the rules of its family.
using SearchPath = std::variant<PosixSearchPath, DosSearchPath>;

/// The longest path of the file that a DOS search looks at, in characters:
/// what the Windows file functions take (MAX_PATH with its NUL).
inline constexpr std::size_t kLongestDosPath = 259;

/// The path of `name` in the first directory on the search path that holds
/// an entry of that name, of any kind, whatever the case of its letters: the
/// exact spelling when it is there, else the byte-wise smallest one. Nothing
/// when no directory holds one, or when `name` is empty or has a wildcard
/// ('*' or '?').
std::optional<std::string> find_on_search_path(const PosixSearchPath& where,
                                               std::string_view name);

/// The path of `name` in the first directory on the search path that holds
/// an entry of that name, of any kind: the full path, every letter in upper
/// case, as it was looked for. Nothing when no directory holds one, or when
/// `name` is empty or has a wildcard ('*', '?', '<', '>' or '"').
std::optional<std::string> find_on_search_path(const DosSearchPath& where,
                                               std::string_view name);

/// `name` on the search path `where`, by the rules of its family.
std::optional<std::string> find_on_search_path(const SearchPath& where,
                                               std::string_view name);

}  // namespace tolvek::disk
