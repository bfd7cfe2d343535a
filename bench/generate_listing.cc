// Writes a synthetic file listing to standard output, for benchmarks.
//
//   generate_listing SEED SIZE [--separator]
//
// SIZE is a byte count, optionally with a K, M or G suffix (binary); the
// listing ends at the first line end at or after it. The same SEED and SIZE
// give the same bytes on every host. --separator adds "DwnLds: ... |" headers
// and a bar before each description.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "listing_generator.h"

int main(int argc, char** argv) {
  std::uint64_t seed = 0;
  std::uint64_t size = 0;
  tolvek::bench::ListingOptions options;
  const bool separator =
      argc == 4 && std::string_view(argv[3]) == "--separator";
  if ((argc != 3 && !separator) || !tolvek::bench::parse_size(argv[1], seed) ||
      !tolvek::bench::parse_size(argv[2], size)) {
    std::fputs("usage: generate_listing SEED SIZE[K|M|G] [--separator]\n",
               stderr);
    return 2;
  }
  options.separator_headers = separator;

  tolvek::bench::ListingGenerator generator(seed, options);
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::string block;
  block.reserve(kBlock + 4096);
  std::uint64_t written = 0;
  while (written < size) {
    block.clear();
    while (block.size() < kBlock && written + block.size() < size) {
      generator.next_line(block);
    }
    if (std::fwrite(block.data(), 1, block.size(), stdout) != block.size()) {
      return 1;
    }
    written += block.size();
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
