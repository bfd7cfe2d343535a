// The C API of <tolvek/tolvek.h> against the program itself: the same bytes
// and counts for every fixture, example and real listing in both layouts
// under each set of options, the option errors, a record too large for
// memory, and a write function that stops.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tolvek/tolvek.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file),
          std::istreambuf_iterator<char>()};
}

/// A shell word for `text`, quoted for sh.
std::string quoted(const std::string& text) {
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

/// What `command` writes on standard output.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 65536> block{};
  std::size_t count = 0;
  while ((count = std::fread(block.data(), 1, block.size(), pipe)) > 0) {
    output.append(block.data(), count);
  }
  pclose(pipe);
  return output;
}

int append(void* context, const char* bytes, size_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
  return 0;
}

struct Converted {
  int status;
  std::string output;
  tolvek_counts counts;
};

Converted convert(const std::string& listing, const tolvek_options& options) {
  Converted result{};
  result.status =
      tolvek_convert_counted(listing.data(), listing.size(), &options, append,
                             &result.output, &result.counts);
  return result;
}

/// Every listing the program is tested on: the fixtures (of both layouts),
/// the examples and the real listings, when they are there.
std::vector<fs::path> listings() {
  std::vector<fs::path> found;
  for (const char* folder : {TOLVEK_FIXTURES_DIR, TOLVEK_FIXTURES_DIR "/layout",
                             TOLVEK_EXAMPLES_DIR, TOLVEK_SHARED_LISTINGS}) {
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const fs::path& path = entry.path();
      const std::string extension = path.extension().string();
      if (!entry.is_regular_file() || extension == ".csv" ||
          extension == ".py" || extension == ".md" || extension == ".key") {
        continue;
      }
      found.push_back(path);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

/// Every column, in an order of its own.
const std::string kEveryColumn =
    "line,category,size,date,downloads,index,name,description,source";

/// One set of options, as the program's arguments and as the API's fields.
struct OptionCase {
  const char* name;
  std::string arguments;
  bool keywords;  ///< examples/tolvek.key
  int utf8;
  int code_page;
  int bom;
  int header;
  bool source;  ///< the listing's path as the source name
  const char* columns = nullptr;
};

const std::vector<OptionCase>& option_cases() {
  static const std::vector<OptionCase> cases = {
      {"plain", "--no-keywords", false, 0, 437, 0, 0, false},
      {"keywords", "", true, 0, 437, 0, 0, false},
      {"utf8_header", "--utf8 --header", true, 1, 437, 0, 1, false},
      {"source_header", "--source --header", true, 0, 437, 0, 1, true},
      {"utf8_source", "--utf8 --source", false, 1, 437, 0, 0, true},
      {"code_page_850_bom", "--code-page=850 --bom", true, 1, 850, 1, 0, false},
      {"code_page_utf8", "--code-page=utf-8 --header", false, 1, 65001, 0, 1,
       false},
      {"every_column", "--header --source --columns=" + kEveryColumn, true, 0,
       437, 0, 1, true, kEveryColumn.c_str()},
      {"extra_columns_utf8", "--utf8 --source --columns=size,date,name", false,
       1, 437, 0, 0, true, "size,date,name"},
  };
  return cases;
}

TEST(CApiTest, SameBytesAndCountsAsTheProgram) {
  const fs::path keyword_path = fs::path(TOLVEK_EXAMPLES_DIR) / "tolvek.key";
  const std::string keywords = read_file(keyword_path);
  const std::vector<fs::path> all = listings();
  ASSERT_GT(all.size(), 10U);
  for (const char* layout : {"classic", "auto"}) {
    for (const OptionCase& c : option_cases()) {
      for (const fs::path& path : all) {
        SCOPED_TRACE(std::string(layout) + " " + c.name + " " + path.string());
        const std::string name = path.string();
        std::string arguments =
            c.arguments + " --stats --layout=" + std::string(layout);
        if (c.keywords) arguments += " --keywords " + quoted(keyword_path);
        const std::string expected =
            run(std::string(TOLVEK_PROGRAM) + " " + arguments + " " +
                quoted(name) + " 2>/dev/null");
        const std::string stats =
            run(std::string(TOLVEK_PROGRAM) + " " + arguments + " " +
                quoted(name) + " 2>&1 >/dev/null");

        tolvek_options options;
        tolvek_options_init(&options);
        options.layout = layout;
        if (c.keywords) {
          options.keywords = keywords.data();
          options.keywords_size = keywords.size();
        }
        options.utf8 = c.utf8;
        options.code_page = c.code_page;
        options.bom = c.bom;
        options.header = c.header;
        options.columns = c.columns;
        if (c.source) options.source = name.c_str();
        const Converted got = convert(read_file(path), options);
        ASSERT_EQ(got.status, TOLVEK_OK);
        ASSERT_EQ(got.output, expected);

        const tolvek_counts& n = got.counts;
        const std::string line =
            name + ": " + std::to_string(n.lines) +
            " lines: " + std::to_string(n.entries) + " entries, " +
            std::to_string(n.joined) + " joined, " + std::to_string(n.blank) +
            " blank, " + std::to_string(n.dropped) + " dropped\n";
        ASSERT_NE(stats.find(line), std::string::npos) << stats;
      }
    }
  }
}

TEST(CApiTest, DefaultsAreTheProgramRunWithoutOptions) {
  const std::string listing =
      read_file(fs::path(TOLVEK_EXAMPLES_DIR) / "sample.bbs");
  std::string output;
  ASSERT_EQ(
      tolvek_convert(listing.data(), listing.size(), nullptr, append, &output),
      TOLVEK_OK);
  EXPECT_EQ(output, read_file(fs::path(TOLVEK_EXAMPLES_DIR) / "sample.csv"));

  output.clear();
  EXPECT_EQ(tolvek_convert(nullptr, 0, nullptr, append, &output), TOLVEK_OK);
  EXPECT_EQ(output, "");
}

TEST(CApiTest, SourceColumnFromTheColumnList) {
  const std::string listing = "A.ZIP 1 first\n";
  struct Case {
    const char* name;
    const char* columns;
    const char* source;
    const char* output;
  };
  const std::vector<Case> cases = {
      {"source name alone", nullptr, "L\"1",
       "\"L'1\",\"A.ZIP\",\"first\","
       "\"?\"\n"},
      {"source from columns, no name", "source,name,description,category",
       nullptr, "\"-\",\"A.ZIP\",\"first\",\"?\"\n"},
      {"source from columns, named", "source,name,description,category", "X",
       "\"X\",\"A.ZIP\",\"first\",\"?\"\n"},
      {"a name puts source in front of columns without it",
       "name,description,category", "X", "\"X\",\"A.ZIP\",\"first\",\"?\"\n"},
      {"where the columns place it", "name,source,category", "X",
       "\"A.ZIP\",\"X\",\"?\"\n"},
      {"empty columns", "", nullptr, "\"A.ZIP\",\"first\",\"?\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tolvek_options options;
    tolvek_options_init(&options);
    options.columns = c.columns;
    options.source = c.source;
    const Converted got = convert(listing, options);
    EXPECT_EQ(got.status, TOLVEK_OK);
    EXPECT_EQ(got.output, c.output);
  }
}

TEST(CApiTest, BadOptionsAreErrorsWithNothingWritten) {
  const std::string listing = "A.ZIP 1 first\n";
  struct Case {
    const char* name;
    const char* layout;
    const char* columns;
    int code_page;
    int status;
  };
  const std::vector<Case> cases = {
      {"unknown layout", "grid", nullptr, 437, TOLVEK_ERROR_LAYOUT},
      {"layout in capitals", "CLASSIC", nullptr, 437, TOLVEK_ERROR_LAYOUT},
      {"empty layout", "", nullptr, 437, TOLVEK_ERROR_LAYOUT},
      {"unknown column", nullptr, "name,title", 437, TOLVEK_ERROR_COLUMNS},
      {"column twice", nullptr, "name,name", 437, TOLVEK_ERROR_COLUMNS},
      {"empty item", nullptr, "name,,category", 437, TOLVEK_ERROR_COLUMNS},
      {"trailing comma", nullptr, "name,description,category,", 437,
       TOLVEK_ERROR_COLUMNS},
      {"column in capitals", nullptr, "NAME,size", 437, TOLVEK_ERROR_COLUMNS},
      {"abbreviated column", nullptr, "name,desc", 437, TOLVEK_ERROR_COLUMNS},
      {"unknown code page", nullptr, nullptr, 999, TOLVEK_ERROR_CODE_PAGE},
      {"code page 0", nullptr, nullptr, 0, TOLVEK_ERROR_CODE_PAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tolvek_options options;
    tolvek_options_init(&options);
    options.layout = c.layout;
    options.columns = c.columns;
    options.code_page = c.code_page;
    options.header = 1;
    const Converted got = convert(listing, options);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.output, "");
  }

  std::string output;
  EXPECT_EQ(tolvek_convert(nullptr, 1, nullptr, append, &output),
            TOLVEK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(
      tolvek_convert(listing.data(), listing.size(), nullptr, nullptr, nullptr),
      TOLVEK_ERROR_INVALID_ARGUMENT);
}

TEST(CApiTest, EveryCodeHasAMessage) {
  for (int code = TOLVEK_OK; code <= TOLVEK_ERROR_STOPPED; ++code) {
    const std::string message = tolvek_strerror(code);
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message, tolvek_strerror(-1)) << code;
  }
  EXPECT_STREQ(tolvek_version(), TOLVEK_VERSION);
}

/// Takes `allowed` writes, then stops.
struct Stopper {
  int allowed = 0;
  int calls = 0;
  std::string output;
};

int stop_after(void* context, const char* bytes, size_t size) {
  auto& stopper = *static_cast<Stopper*>(context);
  ++stopper.calls;
  if (stopper.calls > stopper.allowed) return 1;
  stopper.output.append(bytes, size);
  return 0;
}

TEST(CApiTest, AWriteFunctionThatStopsEndsTheConversion) {
  // Large enough for several writes of the output buffer.
  std::string listing;
  for (int i = 0; i < 20000; ++i) {
    listing += "FILE" + std::to_string(i) + ".ZIP  1234  01-02-93  a file\n";
    listing += "                            and more of it\n";
  }
  tolvek_options options;
  tolvek_options_init(&options);
  options.header = 1;
  const Converted whole = convert(listing, options);
  ASSERT_EQ(whole.status, TOLVEK_OK);
  for (const int allowed : {0, 1, 3}) {
    SCOPED_TRACE(allowed);
    Stopper stopper;
    stopper.allowed = allowed;
    tolvek_counts counts{};
    EXPECT_EQ(tolvek_convert_counted(listing.data(), listing.size(), &options,
                                     stop_after, &stopper, &counts),
              TOLVEK_ERROR_STOPPED);
    EXPECT_EQ(stopper.calls, allowed + 1);  // never called after a stop
    EXPECT_EQ(whole.output.compare(0, stopper.output.size(), stopper.output),
              0);
    EXPECT_LT(stopper.output.size(), whole.output.size());
    EXPECT_LT(counts.lines, whole.counts.lines);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVEK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOLVEK_SANITIZED 1
#endif
#endif

#ifndef TOLVEK_SANITIZED
/// The bytes of address space in use by this process, from /proc.
std::size_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
#endif

TEST(CApiTest, ARecordTooLargeForMemoryIsACode) {
#ifdef TOLVEK_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
#else
  if (!fs::exists("/proc/self/statm")) GTEST_SKIP() << "no /proc/self/statm";
  // In a child with an address space 48 MiB larger than what it holds:
  // a first entry, then one whose continuation lines join to 64 MiB.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::string listing = "B.ZIP  1  kept\n";
    listing += "A.ZIP  1  first\n";
    const std::string more = "           more words for the record\n";
    while (listing.size() < (std::size_t{64} << 20)) listing += more;
    std::string output;
    output.reserve(1 << 16);
    const rlimit limit{address_space_in_use() + (std::size_t{48} << 20),
                       RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
    const int status = tolvek_convert(listing.data(), listing.size(), nullptr,
                                      append, &output);
    _exit(status == TOLVEK_ERROR_OUT_OF_MEMORY &&
                  output == "\"B.ZIP\",\"kept\",\"?\"\n"
              ? 0
              : 1 + status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(CApiTest, ThreadsConvertDifferentListingsAtOnce) {
  std::vector<std::string> inputs;
  std::vector<std::string> alone;
  const std::string keywords =
      read_file(fs::path(TOLVEK_EXAMPLES_DIR) / "tolvek.key");
  tolvek_options options;
  tolvek_options_init(&options);
  options.keywords = keywords.data();
  options.keywords_size = keywords.size();
  options.utf8 = 1;
  for (const fs::path& path : listings()) {
    inputs.push_back(read_file(path));
    alone.push_back(convert(inputs.back(), options).output);
  }
  std::vector<std::string> together(inputs.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < inputs.size(); ++t) {
    threads.emplace_back(
        [&, t] { together[t] = convert(inputs[t], options).output; });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(together, alone);
}

}  // namespace
