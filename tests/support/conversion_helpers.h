// Shorthands for running the converter inside a test.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keywords/keyword_list.h"
#include "listing/conversion_driver.h"

namespace tolvek::testing {

/// The CSV that a whole conversion of `listing` writes, read in chunks of
/// `chunk` bytes.
std::string convert(std::string_view listing, const KeywordList& keywords = {},
                    std::size_t chunk = std::size_t{1} << 16);

/// The same, with the listing's options.
std::string convert(std::string_view listing, const KeywordList& keywords,
                    const ListingOptions& options, std::size_t chunk,
                    ListingResult* result = nullptr);

/// The bytes of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

/// The regular files of `folder` and its subfolders but the notes beside
/// them (*.md), in name order; none when the folder does not exist.
std::vector<std::filesystem::path> files_below(
    const std::filesystem::path& folder);

/// `text` with every `\\xHH` turned into that byte, so that tables of lines
/// can show control bytes and CP437 bytes readably.
std::string bytes(std::string_view text);

}  // namespace tolvek::testing
