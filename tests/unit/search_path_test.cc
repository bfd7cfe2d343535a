// Finding the keyword file: the current directory, then each PATH entry.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app/keyword_files.h"
#include "platform/platform.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

/// A scratch tree root/{cwd,a,b} with the process moved into root/cwd and
/// PATH under control; everything is put back afterwards.
class SearchPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolvek-search-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* dir : {"cwd", "a", "b"}) fs::create_directory(root_ / dir);
    saved_cwd_ = fs::current_path();
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    fs::current_path(root_ / "cwd");
  }

  void TearDown() override {
    fs::current_path(saved_cwd_);
    if (saved_path_) {
      setenv("PATH", saved_path_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    fs::remove_all(root_);
  }

  /// Sets PATH to `value` with every "{}" replaced by the scratch root.
  void set_path(std::string value) {
    for (std::size_t at = value.find("{}"); at != std::string::npos;
         at = value.find("{}", at)) {
      value.replace(at, 2, root_.string());
    }
    setenv("PATH", value.c_str(), 1);
  }

  fs::path root_;

 private:
  fs::path saved_cwd_;
  std::optional<std::string> saved_path_;
};

struct SearchCase {
  const char* name;
  std::function<void(const fs::path& root)> make;
  const char* path;  // "{}" stands for the scratch root; nullptr: unset
  KeywordList expected;
};

TEST_F(SearchPathTest, Table) {
  const SearchCase cases[] = {
      {"nowhere", [](const fs::path&) {}, "{}/a:{}/b", {}},
      {"current directory before PATH",
       [](const fs::path& r) {
         write_file(r / "cwd/tolvek.key", "CWD\n");
         write_file(r / "a/tolvek.key", "A\n");
       },
       "{}/a",
       {"CWD"}},
      {"earlier PATH entry wins",
       [](const fs::path& r) {
         write_file(r / "a/tolvek.key", "A\n");
         write_file(r / "b/tolvek.key", "B\n");
       },
       "{}/a:{}/b",
       {"A"}},
      {"missing directory holds nothing",
       [](const fs::path& r) { write_file(r / "b/tolvek.key", "B\n"); },
       "{}/missing:{}/b",
       {"B"}},
      {"file in a directory not on the path is not found",
       [](const fs::path& r) { write_file(r / "b/tolvek.key", "B\n"); },
       "{}/a",
       {}},
      {"PATH unset: current directory only",
       [](const fs::path& r) { write_file(r / "cwd/tolvek.key", "CWD\n"); },
       nullptr,
       {"CWD"}},
      {"name found whatever the case of its letters",
       [](const fs::path& r) { write_file(r / "a/TOLVEK.KEY", "UPPER\n"); },
       "{}/a",
       {"UPPER"}},
      {"exact name preferred to other spellings",
       [](const fs::path& r) {
         write_file(r / "a/TOLVEK.KEY", "UPPER\n");
         write_file(r / "a/tolvek.key", "EXACT\n");
         write_file(r / "a/Tolvek.Key", "MIXED\n");
       },
       "{}/a",
       {"EXACT"}},
      {"else the byte-wise smallest spelling",
       [](const fs::path& r) {
         write_file(r / "a/Tolvek.Key", "MIXED\n");
         write_file(r / "a/TOLVEK.KEY", "UPPER\n");
       },
       "{}/a",
       {"UPPER"}},
      {"relative entry is relative to the current directory",
       [](const fs::path& r) { write_file(r / "a/tolvek.key", "A\n"); },
       "../a",
       {"A"}},
      {"entry with a trailing slash",
       [](const fs::path& r) { write_file(r / "a/tolvek.key", "A\n"); },
       "{}/a/",
       {"A"}},
      {"colon at the end adds no entry",
       [](const fs::path& r) { write_file(r / "a/tolvek.key", "A\n"); },
       "{}/b:{}/a:",
       {"A"}},
      {"spaces in an entry are part of it",
       [](const fs::path& r) { write_file(r / "a/tolvek.key", "A\n"); },
       " {}/a",
       {}},
      {"directory named tolvek.key shadows a later file",
       [](const fs::path& r) {
         fs::create_directory(r / "cwd/tolvek.key");
         write_file(r / "a/tolvek.key", "A\n");
       },
       "{}/a",
       {}},
      {"dangling link found, gives nothing, ends the search",
       [](const fs::path& r) {
         fs::create_symlink(r / "nothing-here", r / "a/tolvek.key");
         write_file(r / "b/tolvek.key", "B\n");
       },
       "{}/a:{}/b",
       {}},
      {"link to a regular file is read",
       [](const fs::path& r) {
         write_file(r / "b/real.txt", "LINKED\n");
         fs::create_symlink(r / "b/real.txt", r / "a/tolvek.key");
       },
       "{}/a",
       {"LINKED"}},
      {"FIFO is never opened",
       [](const fs::path& r) {
         ASSERT_EQ(mkfifo((r / "a/tolvek.key").c_str(), 0600), 0);
         write_file(r / "b/tolvek.key", "B\n");
       },
       "{}/a:{}/b",
       {}},
      {"link to a device is never opened",
       [](const fs::path& r) {
         fs::create_symlink("/dev/zero", r / "a/tolvek.key");
       },
       "{}/a",
       {}},
      {"empty file gives no keywords",
       [](const fs::path& r) { write_file(r / "a/tolvek.key", ""); },
       "{}/a",
       {}},
      {"CR LF file",
       [](const fs::path& r) {
         write_file(r / "a/tolvek.key", "GAME\r\n SHOOT\r\n");
       },
       "{}/a",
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
    if (c.path == nullptr) {
      unsetenv("PATH");
    } else {
      set_path(c.path);
    }
    EXPECT_EQ(load_keywords(), c.expected);
  }
}

TEST_F(SearchPathTest, UnreadableFileEndsTheSearch) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  write_file(root_ / "a/tolvek.key", "A\n");
  fs::permissions(root_ / "a/tolvek.key", fs::perms::none);
  write_file(root_ / "b/tolvek.key", "B\n");
  set_path("{}/a:{}/b");
  EXPECT_EQ(load_keywords(), KeywordList{});
}

TEST_F(SearchPathTest, EmptyEntryMeansTheRootDirectory) {
  const fs::path in_root = "/tolvek.key";
  if (geteuid() != 0 || fs::exists(fs::symlink_status(in_root))) {
    GTEST_SKIP() << "needs a root directory free to write tolvek.key into";
  }
  write_file(in_root, "ROOT\n");
  write_file(root_ / "a/tolvek.key", "A\n");
  set_path("{}/b::{}/a");
  const KeywordList found = load_keywords();
  set_path(":{}/a");
  const KeywordList leading = load_keywords();
  fs::remove(in_root);
  EXPECT_EQ(found, KeywordList{"ROOT"});
  EXPECT_EQ(leading, KeywordList{"ROOT"});
}

TEST(FindOnSearchPath, NamesWithWildcardsAreNeverFound) {
  for (const char* name : {"", "*", "tolvek.*", "tolvek.ke?"}) {
    EXPECT_EQ(platform::find_on_search_path(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace tolvek
