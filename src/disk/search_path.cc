#include "disk/search_path.h"

#include <utility>
#include <vector>

#include "scan/text_bytes.h"

namespace tolvek::disk {

namespace {

// ---------------------------------------------------------------------------
// POSIX: ':' between entries, '/' between names.

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ignoring_case(a, b);
}

/// The one of `names` that a DOS directory search would take for `name`:
/// `name` itself when it is there, else the byte-wise smallest name equal to
/// it up to the case of its letters; nothing when there is none.
std::optional<std::string> best_spelling(const std::vector<std::string>& names,
                                         std::string_view name) {
  const std::string* best = nullptr;
  for (const std::string& candidate : names) {
    if (!equals_ignoring_case(candidate, name)) continue;
    if (candidate == name) return candidate;
    if (best == nullptr || candidate < *best) best = &candidate;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

/// `name` in `directory`, joined by '/' where none stands yet; `name` alone
/// when `directory` is empty (the process's current directory).
std::string joined(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += name;
  return path;
}

/// The path of `name` in `directory` (empty: the process's current
/// directory), when the directory holds it in some spelling.
std::optional<std::string> find_in(const FileSystem& files,
                                   const std::string& directory,
                                   std::string_view name) {
  const std::optional<std::vector<std::string>> names =
      files.list(directory.empty() ? "." : directory);
  if (!names) return std::nullopt;
  const std::optional<std::string> entry = best_spelling(*names, name);
  if (!entry) return std::nullopt;
  return joined(directory, *entry);
}

/// The directory that the PATH entry `entry` names: the root when it is
/// empty, else the entry as written, from `current_directory` when relative.
std::string entry_directory(std::string_view current_directory,
                            std::string_view entry) {
  if (entry.empty()) return "/";
  if (entry.front() == '/') return std::string(entry);
  return joined(current_directory, entry);
}

// ---------------------------------------------------------------------------
// DOS: ';' between entries, a drive letter in front, '\' between names.

bool is_dos_separator(char byte) { return byte == '\\' || byte == '/'; }

/// `directory_path` and `name` joined by '\' where no separator stands yet,
/// every letter in upper case; nothing when the path would be longer than
/// the file functions take.
std::optional<std::string> dos_file_path(std::string directory_path,
                                         std::string_view name) {
  std::string path = std::move(directory_path);
  if (path.empty() || !is_dos_separator(path.back())) path.push_back('\\');
  path += name;
  if (path.size() > kLongestDosPath) return std::nullopt;
  for (char& byte : path) byte = to_upper_ascii(byte);
  return path;
}

/// The path of `name` in `directory` on `drive`: the drive, then, unless
/// `directory` begins with a separator, the current directory of that drive,
/// then `directory` and `name`, joined by '\' where no separator stands yet,
/// every letter in upper case. Nothing when `drive` is no drive letter, the
/// drive does not exist, or the path would be too long.
std::optional<std::string> dos_candidate_path(const DosDisk& disk, char drive,
                                              std::string_view directory,
                                              std::string_view name) {
  drive = to_upper_ascii(drive);
  if (drive < 'A' || drive > 'Z') return std::nullopt;
  std::string path{drive, ':'};
  if (directory.empty() || !is_dos_separator(directory.front())) {
    const std::optional<std::string> current = disk.current_directory_of(drive);
    if (!current) return std::nullopt;
    path.push_back('\\');
    path += *current;
    if (!current->empty()) path.push_back('\\');
  }
  path += directory;
  return dos_file_path(std::move(path), name);
}

/// The path of `name` in the current directory: that of the current drive,
/// or the network path that stands for it; nothing without either, or when
/// the path cannot be built.
std::optional<std::string> dos_current_path(const DosSearchPath& where,
                                            std::string_view name) {
  if (where.current_drive) {
    return dos_candidate_path(where.disk, *where.current_drive, "", name);
  }
  if (where.network_directory) {
    return dos_file_path(*where.network_directory, name);
  }
  return std::nullopt;
}

/// `path` when the disk holds an entry there.
std::optional<std::string> held(const DosDisk& disk,
                                std::optional<std::string> path) {
  if (!path || !disk.has_entry(*path)) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> find_on_search_path(const PosixSearchPath& where,
                                               std::string_view name) {
  if (name.empty() || name.find_first_of("*?") != std::string_view::npos) {
    return std::nullopt;
  }
  if (std::optional<std::string> found =
          find_in(where.files, where.current_directory, name)) {
    return found;
  }
  if (!where.path) return std::nullopt;
  // Entries are separated by ':', taken exactly as written; an empty entry
  // is the root directory, a relative one starts from the current
  // directory, and a ':' at the very end adds no entry.
  std::string_view rest = *where.path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (std::optional<std::string> found =
            find_in(where.files,
                    entry_directory(where.current_directory, entry), name)) {
      return found;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::string> find_on_search_path(const DosSearchPath& where,
                                               std::string_view name) {
  // '<', '>' and '"' are wildcards to the directory search of Windows too.
  if (name.empty() || name.find_first_of("*?<>\"") != std::string_view::npos) {
    return std::nullopt;
  }
  if (std::optional<std::string> found =
          held(where.disk, dos_current_path(where, name))) {
    return found;
  }
  if (!where.path) return std::nullopt;
  const std::optional<char> drive = where.current_drive;
  // Entries are separated by ';' and taken exactly as written. "X:" at the
  // start names the drive; an empty directory, or a drive alone, is the root
  // of that drive; a ';' at the very end adds no entry.
  std::string_view rest = *where.path;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view entry = rest.substr(0, semicolon);
    const bool names_drive = entry.size() >= 2 && entry[1] == ':';
    std::string_view directory = names_drive ? entry.substr(2) : entry;
    if (directory.empty()) directory = "\\";
    // Without a current drive, an entry that names none leads nowhere.
    if (names_drive || drive) {
      if (std::optional<std::string> found = held(
              where.disk,
              dos_candidate_path(where.disk, names_drive ? entry[0] : *drive,
                                 directory, name))) {
        return found;
      }
    }
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

std::optional<std::string> find_on_search_path(const SearchPath& where,
                                               std::string_view name) {
  return std::visit(
      [name](const auto& search) { return find_on_search_path(search, name); },
      where);
}

}  // namespace tolvek::disk
