// File systems held in memory, for running the search rules of
// disk/search_path.h without a disk: a POSIX tree and DOS drives. Each
// remembers the paths it was asked about, in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/file_system.h"

namespace tolvek::testing {

/// The names of `path` between its `separator`s, with "." and empty names
/// left out and each ".." taking away the name before it.
inline std::vector<std::string> path_names(std::string_view path,
                                           char separator) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::size_t end = std::min(path.find(separator), path.size());
    const std::string_view name = path.substr(0, end);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.emplace_back(name);
    }
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return names;
}

/// A POSIX directory tree: '/' between names, case part of the name, and a
/// current directory that relative paths start from.
class FakeTree final : public disk::FileSystem {
 public:
  /// A tree holding `entries` (see `add`), with `current` as its current
  /// directory.
  explicit FakeTree(const std::vector<std::string>& entries,
                    std::string current = "/")
      : current_(std::move(current)) {
    directories_["/"];
    for (const std::string& entry : entries) add(entry);
  }

  /// Adds the entry at `path`, and every directory above it: a directory
  /// when `path` ends in '/', else a file (of any other kind).
  void add(std::string_view path) {
    const std::vector<std::string> names = path_names(path, '/');
    std::string directory = "/";
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::vector<std::string>& listed = directories_[directory];
      if (std::find(listed.begin(), listed.end(), names[i]) == listed.end()) {
        listed.push_back(names[i]);
      }
      directory += (directory.size() > 1 ? "/" : "") + names[i];
      if (i + 1 < names.size() || path.back() == '/') directories_[directory];
    }
  }

  [[nodiscard]] std::optional<std::vector<std::string>> list(
      const std::string& directory) const override {
    listed.push_back(directory);
    const auto found = directories_.find(absolute(directory));
    if (found == directories_.end()) return std::nullopt;
    std::vector<std::string> names{".", ".."};
    names.insert(names.end(), found->second.begin(), found->second.end());
    return names;
  }

  /// The directories listed so far, as the search named them.
  mutable std::vector<std::string> listed;

 private:
  /// `path` from the root, with no "." or ".." left.
  [[nodiscard]] std::string absolute(std::string_view path) const {
    const std::string full = path.starts_with('/')
                                 ? std::string(path)
                                 : current_ + "/" + std::string(path);
    std::string result;
    for (const std::string& name : path_names(full, '/')) result += "/" + name;
    return result.empty() ? "/" : result;
  }

  std::string current_;
  /// Each directory from the root, with the names in it in the order added.
  std::map<std::string, std::vector<std::string>> directories_;
};

/// DOS drives: a current directory per drive, '\' or '/' between names, and
/// names found whatever the case of their letters. A network path
/// ("\\SERVER\SHARE\DIR") is a place of its own, without a drive.
class FakeDosDisk final : public disk::DosDisk {
 public:
  /// Drives holding `entries` (see `add`), with `current_directories`, the
  /// drive and its current directory as `current_directory_of` gives it.
  FakeDosDisk(
      const std::vector<std::string>& entries,
      const std::vector<std::pair<char, std::string>>& current_directories) {
    for (const auto& [drive, directory] : current_directories) {
      current_[drive] = directory;
    }
    for (const std::string& entry : entries) add(entry);
  }

  /// Adds the entry at `path`, a full path in any case ("D:\Keys\tolvek.key")
  /// and of any kind; its drive exists from then on, at its root unless it
  /// has a current directory already.
  void add(const std::string& path) {
    const std::string full = key(path);
    if (full.size() >= 2 && full[1] == ':') current_.try_emplace(full[0], "");
    entries_.insert(full);
  }

  [[nodiscard]] std::optional<std::string> current_directory_of(
      char drive) const override {
    const auto found = current_.find(drive);
    if (found == current_.end()) return std::nullopt;
    return found->second;
  }

  [[nodiscard]] bool has_entry(const std::string& path) const override {
    looked_at.push_back(path);
    return entries_.contains(key(path));
  }

  /// The paths looked at so far, as the search gave them.
  mutable std::vector<std::string> looked_at;

 private:
  /// `path` as Windows compares it: in upper case, with '\' alone between
  /// names and no "." or ".." left.
  static std::string key(std::string_view path) {
    std::string text(path);
    for (char& byte : text) {
      if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
      if (byte == '/') byte = '\\';
    }
    std::string result;
    std::string_view rest = text;
    if (rest.size() >= 2 && rest[1] == ':') {
      result = rest.substr(0, 2);
      rest.remove_prefix(2);
    } else if (rest.starts_with("\\\\")) {
      result = "\\";
    }
    for (const std::string& name : path_names(rest, '\\')) {
      result += "\\" + name;
    }
    return result;
  }

  std::map<char, std::string> current_;
  std::set<std::string> entries_;
};

}  // namespace tolvek::testing
