#include "run/listing_sinks.h"

namespace tolvek {

bool LinePrefixSink::write(const char* data, std::size_t size) {
  block_.clear();
  const std::string_view bytes(data, size);
  std::size_t start = 0;
  while (start < bytes.size()) {
    if (at_line_start_) block_ += prefix_;
    const std::size_t end = bytes.find('\n', start);
    const std::size_t stop =
        end == std::string_view::npos ? bytes.size() : end + 1;
    block_ += bytes.substr(start, stop - start);
    at_line_start_ = end != std::string_view::npos;
    start = stop;
  }
  return output_.write(block_.data(), block_.size());
}

ListingSinks::ListingSinks(ByteSink& output, const CodePage* utf8_page,
                           std::string_view field)
    : lines_(&output) {
  if (utf8_page == nullptr) {
    line_prefix_ = field;
    return;
  }
  ByteSink* converted = &output;
  if (!field.empty()) converted = &prefixed_.emplace(output, field);
  lines_ = &utf8_.emplace(*converted, *utf8_page);
}

}  // namespace tolvek
