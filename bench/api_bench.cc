// api_bench: the C API of <tolvek/tolvek.h> timed on a listing held in
// memory, as an embedding program calls it.
//
//   api_bench ROUNDS LISTING [KEYWORDS]
//
// Reads LISTING (and the keyword file KEYWORDS) into memory once, then
// converts it ROUNDS times with tolvek_convert, the output handed to a write
// function that only counts its bytes, and prints one line per round: the
// seconds of the call and the bytes written.
#include <tolvek/tolvek.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_file(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "api_bench: cannot read %s\n", path);
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(file),
          std::istreambuf_iterator<char>()};
}

int count(void* context, const char* /*bytes*/, size_t size) {
  *static_cast<std::size_t*>(context) += size;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: api_bench ROUNDS LISTING [KEYWORDS]\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const std::string listing = read_file(argv[2]);
  const std::string keywords = argc == 4 ? read_file(argv[3]) : std::string();
  tolvek_options options;
  tolvek_options_init(&options);
  if (argc == 4) {
    options.keywords = keywords.data();
    options.keywords_size = keywords.size();
  }
  for (int round = 0; round < rounds; ++round) {
    std::size_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    const int status = tolvek_convert(listing.data(), listing.size(), &options,
                                      count, &written);
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    if (status != TOLVEK_OK) {
      std::fprintf(stderr, "api_bench: %s\n", tolvek_strerror(status));
      return 1;
    }
    std::printf("%.6f %zu\n", took.count(), written);
  }
  return 0;
}
