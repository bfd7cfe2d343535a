// The floor for any converter of this kind: a loop that reads a listing in
// 256 KiB blocks, finds each line end with memchr and writes the line back
// between double quotes, parsing nothing. `bench/README.md` compares its time
// with `wc -l` and with tolvek's.
//
//   line_copy_floor < LISTING > /dev/null

#include <unistd.h>

#include <cstring>
#include <vector>

int main() {
  constexpr std::size_t kBlock = std::size_t{256} * 1024;
  std::vector<char> input(kBlock);
  std::vector<char> output(2 * kBlock + 16);
  std::size_t kept = 0;  // bytes of an unfinished line at the buffer's start
  std::size_t used = 0;
  for (;;) {
    const ssize_t count = read(0, input.data() + kept, kBlock - kept);
    if (count <= 0) break;
    const char* line = input.data();
    const char* const end = input.data() + kept + count;
    while (const void* lf =
               std::memchr(line, '\n', static_cast<std::size_t>(end - line))) {
      const auto size =
          static_cast<std::size_t>(static_cast<const char*>(lf) - line);
      if (used + size + 3 > output.size()) {
        if (write(1, output.data(), used) < 0) return 0;
        used = 0;
      }
      output[used] = '"';
      std::memcpy(&output[used + 1], line, size);
      output[used + size + 1] = '"';
      output[used + size + 2] = '\n';
      used += size + 3;
      line = static_cast<const char*>(lf) + 1;
    }
    kept = static_cast<std::size_t>(end - line);
    if (kept == kBlock) kept = 0;  // a line longer than a block: dropped
    std::memmove(input.data(), line, kept);
  }
  if (used > 0 && write(1, output.data(), used) < 0) return 0;
  return 0;
}
