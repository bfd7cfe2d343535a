#include "conversion_helpers.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "keywords/keyword_index.h"
#include "memory_streams.h"

namespace tolvek::testing {

std::string convert(std::string_view listing, const KeywordList& keywords,
                    std::size_t chunk) {
  return convert(listing, keywords, {}, chunk);
}

std::string convert(std::string_view listing, const KeywordList& keywords,
                    const ListingOptions& options, std::size_t chunk,
                    ListingResult* result) {
  const KeywordIndex index(keywords);
  MemorySource source{std::string(listing), chunk};
  MemorySink sink;
  const ListingResult outcome = convert_listing(source, sink, index, options);
  if (result != nullptr) *result = outcome;
  return sink.bytes();
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> files_below(
    const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string bytes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow the x, so a tail such as \x4 is copied as it stands. The two
    // are read as a hexadecimal number, \x1A giving the byte 26, and std::stoi throws when they do
    // not start one.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out.push_back(static_cast<char>(
          std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace tolvek::testing
