// Finding and reading the keyword file on the real file system: a scratch
// folder handed to the search as its current directory and PATH, so that
// neither of the process's own is changed. The rules themselves are tested
// over file systems in memory (search_rules_test.cc).

#include "disk/search_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/keyword_files.h"
#include "platform/platform.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as given. The stream is a temporary, so it is flushed and closed at the
// end of the statement, before load_keywords() looks for the file.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

/// The host's file system, as the host's search path sees it.
const disk::FileSystem& host_files() {
  return std::get<disk::PosixSearchPath>(platform::search_path()).files;
}

/// `text` with every "{}" replaced by `root`.
std::string with_root(std::string text, const fs::path& root) {
  for (std::size_t at = text.find("{}"); at != std::string::npos;
       at = text.find("{}", at)) {
    text.replace(at, 2, root.string());
  }
  return text;
}

/// A scratch tree root/{cwd,a,b}, removed afterwards; root/cwd is the
/// current directory of each search.
class SearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvek-search-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* dir : {"cwd", "a", "b"}) fs::create_directory(root_ / dir);
  }

  void TearDown() override { fs::remove_all(root_); }

  /// The keyword file found along `path` ("{}" stands for the scratch root),
  /// starting from root/cwd, and what was read from it.
  [[nodiscard]] SearchedKeywords search(const std::string& path) const {
    return search_keywords(disk::PosixSearchPath{
        host_files(), (root_ / "cwd").string(), with_root(path, root_)});
  }

  fs::path root_;
};

struct SearchCase {
  const char* name;
  std::function<void(const fs::path& root)> make;
  const char* path;   // PATH; "{}" stands for the scratch root
  const char* found;  // the path found, "{}" likewise; nullptr: none
  KeywordList expected;
};

TEST_F(SearchPathTest, Table) {
  const SearchCase cases[] = {
      {"nowhere", [](const fs::path&) {}, "{}/a:{}/b", nullptr, {}},
      {"current directory before PATH",
       [](const fs::path& r) {
         write_file(r / "cwd/tolvek.key", "CWD\n");
         write_file(r / "a/tolvek.key", "A\n");
       },
       "{}/a",
       "{}/cwd/tolvek.key",
       {"CWD"}},
      {"earlier PATH entry wins",
       [](const fs::path& r) {
         write_file(r / "a/tolvek.key", "A\n");
         write_file(r / "b/tolvek.key", "B\n");
       },
       "{}/a:{}/b",
       "{}/a/tolvek.key",
       {"A"}},
      {"missing directory holds nothing",
       [](const fs::path& r) { write_file(r / "b/tolvek.key", "B\n"); },
       "{}/missing:{}/b",
       "{}/b/tolvek.key",
       {"B"}},
      {"relative entry is relative to the current directory",
       [](const fs::path& r) { write_file(r / "a/tolvek.key", "A\n"); },
       "../a",
       "{}/cwd/../a/tolvek.key",
       {"A"}},
      {"name found whatever the case of its letters",
       [](const fs::path& r) { write_file(r / "a/TOLVEK.KEY", "UPPER\n"); },
       "{}/a",
       "{}/a/TOLVEK.KEY",
       {"UPPER"}},
      {"exact name preferred to other spellings",
       [](const fs::path& r) {
         write_file(r / "a/TOLVEK.KEY", "UPPER\n");
         write_file(r / "a/tolvek.key", "EXACT\n");
         write_file(r / "a/Tolvek.Key", "MIXED\n");
       },
       "{}/a",
       "{}/a/tolvek.key",
       {"EXACT"}},
      {"else the byte-wise smallest spelling",
       [](const fs::path& r) {
         write_file(r / "a/Tolvek.Key", "MIXED\n");
         write_file(r / "a/TOLVEK.KEY", "UPPER\n");
       },
       "{}/a",
       "{}/a/TOLVEK.KEY",
       {"UPPER"}},
      {"directory named tolvek.key shadows a later file",
       [](const fs::path& r) {
         fs::create_directory(r / "cwd/tolvek.key");
         write_file(r / "a/tolvek.key", "A\n");
       },
       "{}/a",
       "{}/cwd/tolvek.key",
       {}},
      {"dangling link found, gives nothing, ends the search",
       [](const fs::path& r) {
         fs::create_symlink(r / "nothing-here", r / "a/tolvek.key");
         write_file(r / "b/tolvek.key", "B\n");
       },
       "{}/a:{}/b",
       "{}/a/tolvek.key",
       {}},
      {"link to a regular file is read",
       [](const fs::path& r) {
         write_file(r / "b/real.txt", "LINKED\n");
         fs::create_symlink(r / "b/real.txt", r / "a/tolvek.key");
       },
       "{}/a",
       "{}/a/tolvek.key",
       {"LINKED"}},
      {"FIFO is never opened",
       [](const fs::path& r) {
         ASSERT_EQ(mkfifo((r / "a/tolvek.key").c_str(), 0600), 0);
         write_file(r / "b/tolvek.key", "B\n");
       },
       "{}/a:{}/b",
       "{}/a/tolvek.key",
       {}},
      {"link to a device is never opened",
       [](const fs::path& r) {
         fs::create_symlink("/dev/zero", r / "a/tolvek.key");
       },
       "{}/a",
       "{}/a/tolvek.key",
       {}},
      {"empty file gives no keywords",
       [](const fs::path& r) { write_file(r / "a/tolvek.key", ""); },
       "{}/a",
       "{}/a/tolvek.key",
       {}},
      {"CR LF file",
       [](const fs::path& r) {
         write_file(r / "a/tolvek.key", "GAME\r\n SHOOT\r\n");
       },
       "{}/a",
       "{}/a/tolvek.key",
       {"GAME", " SHOOT"}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* dir : {"cwd", "a", "b"}) {
      for (const auto& entry : fs::directory_iterator(root_ / dir)) {
        fs::remove_all(entry.path());
      }
    }
    c.make(root_);
    const SearchedKeywords found = search(c.path);
    EXPECT_EQ(found.path, c.found == nullptr ? std::nullopt
                                             : std::optional<std::string>(
                                                   with_root(c.found, root_)));
    EXPECT_EQ(found.keywords, c.expected);
    EXPECT_EQ(found.end, KeywordReadEnd::complete);
  }
}

TEST_F(SearchPathTest, UnreadableFileEndsTheSearch) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  write_file(root_ / "a/tolvek.key", "A\n");
  fs::permissions(root_ / "a/tolvek.key", fs::perms::none);
  write_file(root_ / "b/tolvek.key", "B\n");
  const SearchedKeywords found = search("{}/a:{}/b");
  EXPECT_EQ(found.path, (root_ / "a/tolvek.key").string());
  EXPECT_EQ(found.keywords, KeywordList{});
}

TEST_F(SearchPathTest, EmptyEntryMeansTheRootDirectory) {
  const fs::path in_root = "/tolvek.key";
  if (geteuid() != 0 || fs::exists(fs::symlink_status(in_root))) {
    GTEST_SKIP() << "needs a root directory free to write tolvek.key into";
  }
  write_file(in_root, "ROOT\n");
  write_file(root_ / "a/tolvek.key", "A\n");
  const KeywordList found = search("{}/b::{}/a").keywords;
  const KeywordList leading = search(":{}/a").keywords;
  fs::remove(in_root);
  EXPECT_EQ(found, KeywordList{"ROOT"});
  EXPECT_EQ(leading, KeywordList{"ROOT"});
}

TEST_F(SearchPathTest, ListsEntriesOfEveryKind) {
  write_file(root_ / "a/file", "");
  fs::create_directory(root_ / "a/directory");
  fs::create_symlink(root_ / "nothing-here", root_ / "a/dangling");
  ASSERT_EQ(mkfifo((root_ / "a/fifo").c_str(), 0600), 0);
  std::optional<std::vector<std::string>> names =
      host_files().list((root_ / "a").string());
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".", "..", "dangling",
                                              "directory", "fifo", "file"}));
  EXPECT_EQ(host_files().list((root_ / "missing").string()), std::nullopt);
  EXPECT_EQ(host_files().list((root_ / "a/file").string()), std::nullopt);
}

TEST(HostSearchPath, StartsInTheProcessCurrentDirectoryWithItsPath) {
  const disk::SearchPath host = platform::search_path();
  ASSERT_TRUE(std::holds_alternative<disk::PosixSearchPath>(host));
  const auto& posix = std::get<disk::PosixSearchPath>(host);
  // Empty: what is found in the current directory is named relatively.
  EXPECT_EQ(posix.current_directory, "");
  const char* const path = std::getenv("PATH");
  EXPECT_EQ(posix.path,
            path == nullptr ? std::nullopt : std::optional<std::string>(path));
}

}  // namespace
}  // namespace tolvek
