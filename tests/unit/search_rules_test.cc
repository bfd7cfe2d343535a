// The rules for finding the keyword file, POSIX and DOS, run over file
// systems held in memory (fake_file_systems.h): the current directory, then
// each PATH entry, and which spelling or path is found.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "disk/search_path.h"
#include "fake_file_systems.h"

namespace tolvek {
namespace {

using disk::DosSearchPath;
using disk::find_on_search_path;
using disk::PosixSearchPath;
using testing::FakeDosDisk;
using testing::FakeTree;

constexpr const char* kName = "tolvek.key";

// ---------------------------------------------------------------------------
// POSIX. The tree's own current directory is /w/cwd; most cases hand that
// same directory to the search by name, some leave it empty (the process's
// own), as the program does.

struct PosixCase {
  const char* name;
  std::vector<std::string> entries;  // a trailing '/' makes a directory
  const char* current_directory;
  std::optional<std::string> path;  // PATH; nothing: not set
  std::optional<std::string> expected;
};

TEST(PosixSearchRules, WhatIsFound) {
  const PosixCase cases[] = {
      {"nowhere", {"/w/a/", "/w/b/"}, "/w/cwd", "/w/a:/w/b", std::nullopt},
      {"current directory before PATH",
       {"/w/cwd/tolvek.key", "/w/a/tolvek.key"},
       "/w/cwd",
       "/w/a",
       "/w/cwd/tolvek.key"},
      {"earlier PATH entry wins",
       {"/w/a/tolvek.key", "/w/b/tolvek.key"},
       "/w/cwd",
       "/w/a:/w/b",
       "/w/a/tolvek.key"},
      {"missing directory holds nothing",
       {"/w/b/tolvek.key"},
       "/w/cwd",
       "/w/missing:/w/b",
       "/w/b/tolvek.key"},
      {"file as an entry holds nothing",
       {"/w/a", "/w/b/tolvek.key"},
       "/w/cwd",
       "/w/a:/w/b",
       "/w/b/tolvek.key"},
      {"directory not on the path is not searched",
       {"/w/b/tolvek.key"},
       "/w/cwd",
       "/w/a",
       std::nullopt},
      {"PATH unset: current directory only",
       {"/w/cwd/tolvek.key"},
       "/w/cwd",
       std::nullopt,
       "/w/cwd/tolvek.key"},
      {"PATH unset is not the root",
       {"/tolvek.key"},
       "/w/cwd",
       std::nullopt,
       std::nullopt},
      {"empty PATH has no entry", {"/tolvek.key"}, "/w/cwd", "", std::nullopt},
      {"empty entry is the root",
       {"/tolvek.key", "/w/a/tolvek.key"},
       "/w/cwd",
       "/w/b::/w/a",
       "/tolvek.key"},
      {"leading colon is the root",
       {"/tolvek.key", "/w/a/tolvek.key"},
       "/w/cwd",
       ":/w/a",
       "/tolvek.key"},
      {"colon at the very end adds nothing",
       {"/tolvek.key"},
       "/w/cwd",
       "/w/b:",
       std::nullopt},
      {"relative entry starts from the current directory",
       {"/w/a/tolvek.key"},
       "/w/cwd",
       "../a",
       "/w/cwd/../a/tolvek.key"},
      {"relative entry below the current directory",
       {"/w/cwd/sub/tolvek.key"},
       "/w/cwd",
       "sub",
       "/w/cwd/sub/tolvek.key"},
      {"trailing slash is not doubled",
       {"/w/a/tolvek.key"},
       "/w/cwd",
       "/w/a/",
       "/w/a/tolvek.key"},
      {"spaces are part of the entry",
       {"/w/a/tolvek.key"},
       "/w/cwd",
       " /w/a:/w/a ",
       std::nullopt},
      {"found whatever the case of its letters",
       {"/w/a/TOLVEK.KEY"},
       "/w/cwd",
       "/w/a",
       "/w/a/TOLVEK.KEY"},
      {"exact spelling preferred",
       {"/w/a/TOLVEK.KEY", "/w/a/tolvek.key", "/w/a/Tolvek.Key"},
       "/w/cwd",
       "/w/a",
       "/w/a/tolvek.key"},
      {"else the byte-wise smallest spelling",
       {"/w/a/tolvek.KEY", "/w/a/Tolvek.Key", "/w/a/TOLVEK.KEY"},
       "/w/cwd",
       "/w/a",
       "/w/a/TOLVEK.KEY"},
      {"names that only look alike",
       {"/w/a/tolvek.key.bak", "/w/a/tolvek.ke", "/w/a/ tolvek.key",
        "/w/a/tolvek_key"},
       "/w/cwd",
       "/w/a",
       std::nullopt},
      {"directory of that name counts and ends the search",
       {"/w/cwd/tolvek.key/", "/w/a/tolvek.key"},
       "/w/cwd",
       "/w/a",
       "/w/cwd/tolvek.key"},
      {"own current directory: the name alone",
       {"/w/cwd/tolvek.key"},
       "",
       "/w/a",
       "tolvek.key"},
      {"own current directory: the spelling found",
       {"/w/cwd/TOLVEK.KEY"},
       "",
       std::nullopt,
       "TOLVEK.KEY"},
      {"own current directory: relative entry as written",
       {"/w/a/tolvek.key"},
       "",
       "../a",
       "../a/tolvek.key"},
  };
  for (const PosixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeTree tree(c.entries, "/w/cwd");
    EXPECT_EQ(find_on_search_path(
                  PosixSearchPath{tree, c.current_directory, c.path}, kName),
              c.expected);
  }
}

TEST(PosixSearchRules, DirectoriesListed) {
  struct Case {
    const char* name;
    const char* current_directory;
    const char* path;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"named current directory",
       "/w/cwd",
       "/a::b:./c/:",
       {"/w/cwd", "/a", "/", "/w/cwd/b", "/w/cwd/./c/"}},
      {"current directory ending in a slash", "/w/", "b:", {"/w/", "/w/b"}},
      {"own current directory", "", "b:/x:", {".", "b", "/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeTree tree({}, "/w/cwd");
    EXPECT_EQ(find_on_search_path(
                  PosixSearchPath{tree, c.current_directory, c.path}, kName),
              std::nullopt);
    EXPECT_EQ(tree.listed, c.listed);
  }
}

// ---------------------------------------------------------------------------
// DOS. Unless a case says otherwise, the current drive is D: and its current
// directory D:\WORK.

struct DosCase {
  const char* name;
  std::vector<std::string> entries;
  std::vector<std::pair<char, std::string>> current_directories;
  std::optional<char> current_drive;
  std::optional<std::string> network_directory;
  std::optional<std::string> path;  // PATH; nothing: not set
  std::optional<std::string> expected;
};

const std::vector<std::pair<char, std::string>> kInWork = {{'D', "WORK"}};

TEST(DosSearchRules, WhatIsFound) {
  const DosCase cases[] = {
      {"current directory before PATH",
       {R"(D:\WORK\tolvek.key)", R"(D:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(D:\KEYS)",
       R"(D:\WORK\TOLVEK.KEY)"},
      {"current directory at the root",
       {R"(D:\tolvek.key)"},
       {{'D', ""}},
       'D',
       std::nullopt,
       std::nullopt,
       R"(D:\TOLVEK.KEY)"},
      {"first PATH entry that holds one",
       {R"(D:\A\tolvek.key)", R"(D:\B\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(D:\NONE;D:\A;D:\B)",
       R"(D:\A\TOLVEK.KEY)"},
      {"entry names its drive",
       {R"(D:\KEYS\tolvek.key)", R"(E:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(E:\KEYS)",
       R"(E:\KEYS\TOLVEK.KEY)"},
      {"drive letter in lower case",
       {R"(D:\KEYS\tolvek.key)", R"(E:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(e:\keys)",
       R"(E:\KEYS\TOLVEK.KEY)"},
      {"name found whatever its case",
       {R"(E:\Keys\Tolvek.Key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(E:\KEYS)",
       R"(E:\KEYS\TOLVEK.KEY)"},
      {"drive alone is its root, not its current directory",
       {R"(E:\tolvek.key)", R"(E:\SUB\tolvek.key)"},
       {{'D', "WORK"}, {'E', "SUB"}},
       'D',
       std::nullopt,
       "E:",
       R"(E:\TOLVEK.KEY)"},
      {"relative entry from the current directory of its drive",
       {R"(E:\SUB\KEYS\tolvek.key)", R"(E:\KEYS\tolvek.key)",
        R"(D:\WORK\KEYS\tolvek.key)"},
       {{'D', "WORK"}, {'E', "SUB"}},
       'D',
       std::nullopt,
       "E:KEYS",
       R"(E:\SUB\KEYS\TOLVEK.KEY)"},
      {"relative entry on the current drive",
       {R"(D:\WORK\KEYS\tolvek.key)", R"(D:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       "KEYS",
       R"(D:\WORK\KEYS\TOLVEK.KEY)"},
      {"relative entry going up",
       {R"(D:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(..\KEYS)",
       R"(D:\WORK\..\KEYS\TOLVEK.KEY)"},
      {"entry from the root of the current drive",
       {R"(D:\KEYS\tolvek.key)", R"(D:\WORK\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(\KEYS)",
       R"(D:\KEYS\TOLVEK.KEY)"},
      {"empty entry is the root of the current drive",
       {R"(D:\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(;E:\NONE)",
       R"(D:\TOLVEK.KEY)"},
      {"empty entry between two",
       {R"(D:\tolvek.key)", R"(E:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(E:\NONE;;E:\KEYS)",
       R"(D:\TOLVEK.KEY)"},
      {"semicolon at the very end adds nothing",
       {R"(D:\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(E:\NONE;)",
       std::nullopt},
      {"forward slashes kept",
       {R"(E:\KEYS\SUB\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       "E:/KEYS/SUB/",
       "E:/KEYS/SUB/TOLVEK.KEY"},
      {"spaces and quotes are part of the entry",
       {R"(D:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"( D:\KEYS;D:\KEYS ;"D:\KEYS")",
       std::nullopt},
      {"drive that does not exist holds nothing",
       {R"(E:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(Q:\KEYS;Q:;Q:KEYS;E:\KEYS)",
       R"(E:\KEYS\TOLVEK.KEY)"},
      {"no drive letter before the colon: skipped, not relative",
       {R"(D:\WORK\1:\KEYS\tolvek.key)", R"(E:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(1:\KEYS;E:\KEYS)",
       R"(E:\KEYS\TOLVEK.KEY)"},
      {"subdirectory of that name counts and ends the search",
       {R"(D:\WORK\TOLVEK.KEY\)", R"(D:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       R"(D:\KEYS)",
       R"(D:\WORK\TOLVEK.KEY)"},
      {"no PATH: only the current directory",
       {R"(D:\tolvek.key)", R"(E:\KEYS\tolvek.key)"},
       kInWork,
       'D',
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"network current directory searched as it is",
       {R"(\\SERVER\SHARE\WORK\tolvek.key)"},
       {},
       std::nullopt,
       R"(\\server\share\work)",
       std::nullopt,
       R"(\\SERVER\SHARE\WORK\TOLVEK.KEY)"},
      {"network current directory: entries without a drive lead nowhere",
       {R"(\\SERVER\SHARE\WORK\KEYS\tolvek.key)", R"(D:\tolvek.key)",
        R"(D:\KEYS\tolvek.key)", R"(E:\KEYS\tolvek.key)"},
       kInWork,
       std::nullopt,
       R"(\\SERVER\SHARE\WORK)",
       R"(KEYS;;\KEYS;E:\KEYS)",
       R"(E:\KEYS\TOLVEK.KEY)"},
      {"network current directory that cannot be had",
       {R"(E:\KEYS\tolvek.key)"},
       {},
       std::nullopt,
       std::nullopt,
       R"(E:\KEYS)",
       R"(E:\KEYS\TOLVEK.KEY)"},
  };
  for (const DosCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeDosDisk disk(c.entries, c.current_directories);
    EXPECT_EQ(find_on_search_path(DosSearchPath{disk, c.current_drive,
                                                c.network_directory, c.path},
                                  kName),
              c.expected);
  }
}

TEST(DosSearchRules, PathsLookedAt) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, std::string>> current_directories;
    std::optional<char> current_drive;
    std::optional<std::string> network_directory;
    const char* path;
    std::vector<std::string> looked_at;
  };
  const Case cases[] = {
      {"every form of entry",
       {{'D', "WORK"}, {'E', R"(SUB\DIR)"}},
       'D',
       std::nullopt,
       R"(E:;E:KEYS;KEYS;\KEYS;;e:/x/;Q:KEYS;Q:\KEYS;1:\KEYS;D:\KEYS\)",
       {R"(D:\WORK\TOLVEK.KEY)", R"(E:\TOLVEK.KEY)",
        R"(E:\SUB\DIR\KEYS\TOLVEK.KEY)", R"(D:\WORK\KEYS\TOLVEK.KEY)",
        R"(D:\KEYS\TOLVEK.KEY)", R"(D:\TOLVEK.KEY)", "E:/X/TOLVEK.KEY",
        R"(Q:\KEYS\TOLVEK.KEY)", R"(D:\KEYS\TOLVEK.KEY)"}},
      {"current directory at the root",
       {{'D', ""}},
       'D',
       std::nullopt,
       "KEYS",
       {R"(D:\TOLVEK.KEY)", R"(D:\KEYS\TOLVEK.KEY)"}},
      {"network current directory",
       {{'D', "WORK"}},
       std::nullopt,
       R"(\\SERVER\SHARE\)",
       R"(KEYS;D:KEYS;\KEYS)",
       {R"(\\SERVER\SHARE\TOLVEK.KEY)", R"(D:\WORK\KEYS\TOLVEK.KEY)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeDosDisk disk({}, c.current_directories);
    EXPECT_EQ(find_on_search_path(DosSearchPath{disk, c.current_drive,
                                                c.network_directory, c.path},
                                  kName),
              std::nullopt);
    EXPECT_EQ(disk.looked_at, c.looked_at);
  }
}

TEST(DosSearchRules, PathsLongerThanTheFileFunctionsTakeAreSkipped) {
  // "D:\" + directory + "\TOLVEK.KEY": 245 characters of directory make the
  // 259 the file functions take, 246 one too many.
  const std::string fits(245, 'F');
  const std::string too_long(246, 'L');
  const std::string fitting_path = "D:\\" + fits + "\\TOLVEK.KEY";
  ASSERT_EQ(fitting_path.size(), 259U);

  const FakeDosDisk in_fitting({}, {{'D', fits}});
  find_on_search_path(
      DosSearchPath{in_fitting, 'D', std::nullopt,
                    "\\" + too_long + ";\\" + fits + ";" + too_long},
      kName);
  EXPECT_EQ(in_fitting.looked_at,
            (std::vector<std::string>{fitting_path, fitting_path}));

  const FakeDosDisk in_too_long({}, {{'D', too_long}});
  find_on_search_path(DosSearchPath{in_too_long, 'D', std::nullopt, "KEYS"},
                      kName);
  EXPECT_TRUE(in_too_long.looked_at.empty());

  const FakeDosDisk on_a_long_share({}, {});
  find_on_search_path(
      DosSearchPath{on_a_long_share, std::nullopt,
                    "\\\\S\\" + std::string(245, 'S'), std::nullopt},
      kName);
  EXPECT_TRUE(on_a_long_share.looked_at.empty());
}

// ---------------------------------------------------------------------------
// Both families.

TEST(SearchRules, NamesWithWildcardsAreNeverLookedFor) {
  // Each file system holds every name asked for, so that only the refusal
  // can keep it from being found.
  const std::vector<std::string> posix_names = {"", "*", "tolvek.*",
                                                "tolvek.ke?"};
  for (const std::string& name : posix_names) {
    SCOPED_TRACE(name);
    const FakeTree tree({"/w/cwd/" + name});
    EXPECT_EQ(
        find_on_search_path(PosixSearchPath{tree, "/w/cwd", "/w/cwd"}, name),
        std::nullopt);
    EXPECT_TRUE(tree.listed.empty());
  }
  std::vector<std::string> dos_names = posix_names;
  for (const char* name : {"tolvek<key", "tolvek>key", "tolvek\"key"}) {
    dos_names.emplace_back(name);
  }
  for (const std::string& name : dos_names) {
    SCOPED_TRACE(name);
    const FakeDosDisk disk({R"(D:\WORK\)" + name}, kInWork);
    EXPECT_EQ(find_on_search_path(
                  DosSearchPath{disk, 'D', std::nullopt, R"(D:\WORK)"}, name),
              std::nullopt);
    EXPECT_TRUE(disk.looked_at.empty());
  }
}

}  // namespace
}  // namespace tolvek
