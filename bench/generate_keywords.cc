// Writes a keyword file of COUNT keywords to standard output, one per line
// with CR LF line ends, for benchmarks.
//
//   generate_keywords SEED COUNT
//
// The keywords are upper-cased words and two-word phrases of the vocabulary
// that generate_listing draws on; most are rare in its listings. COUNT is at
// most 10000 (a keyword file holds at most 1000).

#include <cstdio>
#include <string>

#include "listing_generator.h"

int main(int argc, char** argv) {
  std::uint64_t seed = 0;
  std::uint64_t count = 0;
  if (argc != 3 || !tolvek::bench::parse_size(argv[1], seed) ||
      !tolvek::bench::parse_size(argv[2], count) || count > 10000) {
    std::fputs("usage: generate_keywords SEED COUNT\n", stderr);
    return 2;
  }
  std::string file;
  for (const std::string& keyword :
       tolvek::bench::generate_keywords(seed, count)) {
    file.append(keyword);
    file.append("\r\n");
  }
  if (std::fwrite(file.data(), 1, file.size(), stdout) != file.size()) return 1;
  return std::fflush(stdout) == 0 ? 0 : 1;
}
