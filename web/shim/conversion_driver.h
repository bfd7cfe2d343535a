// Stand-in for the per-listing entry point (see shim/README).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "../../src/conversion_driver.h"
#include "keyword_index.h"

namespace tolvek {

struct ListingCounts {
  std::uint64_t lines = 0;
  std::uint64_t entries = 0;
  std::uint64_t joined = 0;
  std::uint64_t blank = 0;
  std::uint64_t dropped = 0;
};

class DroppedLineObserver {
 public:
  virtual ~DroppedLineObserver() = default;
  virtual void dropped(std::uint64_t physical_line, std::string_view text) = 0;
};

struct ListingOptions {
  // Only viewed, so the caller's text must outlive the conversion.
  std::string_view line_prefix;
  DroppedLineObserver* dropped = nullptr;
};

struct ListingResult {
  ListingCounts counts;
  bool read_failed = false;
  bool write_failed = false;
};

namespace shim {
// Puts the prefix before each output line, however the lines are cut into writes. With prefix
// "P,", writing "ab" and then "c\nd" passes on "P,abc\nP,d".
class PrefixSink final : public ByteSink {
 public:
  PrefixSink(ByteSink& out, std::string_view prefix) : out_(out), prefix_(prefix) {}
  bool write(const char* data, std::size_t size) override {
    while (size > 0) {
      // Written only once a line has a first byte, so a final newline leaves no stray prefix
      // behind it.
      if (at_start_ && !out_.write(prefix_.data(), prefix_.size())) return false;
      const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
      const std::size_t count = lf ? static_cast<std::size_t>(lf - data) + 1 : size;
      if (!out_.write(data, count)) return false;
      // Carried over to the next write: a piece without a newline leaves the line open, and its
      // continuation gets no second prefix.
      at_start_ = lf != nullptr;
      data += count;
      size -= count;
    }
    return true;
  }
 private:
  ByteSink& out_;
  std::string_view prefix_;
  bool at_start_ = true;
};
}  // namespace shim

inline ListingResult convert_listing(ByteSource& input, ByteSink& output,
                                     const KeywordIndex& index,
                                     const ListingOptions& options = {}) {
  shim::PrefixSink sink(output, options.line_prefix);
  // Passing the keyword list instead of the index selects the core header's overload, not this
  // function again.
  convert_listing(input, sink, index.keywords());
  return {};
}

}  // namespace tolvek
