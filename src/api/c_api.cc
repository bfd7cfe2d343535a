// The C API of <tolvek/tolvek.h>: one call, one listing held in memory, one
// ConversionRun, the same run the command line and the page drive.
#include <tolvek/tolvek.h>

#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "encoding/code_pages.h"
#include "io/byte_stream.h"
#include "keywords/keyword_file.h"
#include "keywords/keyword_list.h"
#include "run/conversion_run.h"
#include "run/listing_layout.h"

#ifndef TOLVEK_VERSION
#error "the build defines TOLVEK_VERSION from the project() line"
#endif

namespace tolvek {

namespace {

/// Bytes held in memory, read as a listing or a keyword file.
class MemoryBytes final : public ByteSource {
 public:
  MemoryBytes(const char* data, std::size_t size) : data_(data), left_(size) {}

  ReadResult read(char* buffer, std::size_t capacity) override {
    if (left_ == 0) return {ReadResult::Status::end, 0};
    const std::size_t count = capacity < left_ ? capacity : left_;
    std::memcpy(buffer, data_, count);
    data_ += count;
    left_ -= count;
    return {ReadResult::Status::data, count};
  }

 private:
  const char* data_;
  std::size_t left_;
};

/// The caller's write function as a sink: a non-zero return ends it.
class CallbackSink final : public ByteSink {
 public:
  CallbackSink(tolvek_write_fn write, void* context)
      : write_(write), context_(context) {}

  bool write(const char* data, std::size_t size) override {
    return size == 0 || write_(context_, data, size) == 0;
  }

 private:
  tolvek_write_fn write_;
  void* context_;
};

/// Every column name of a column list, whether this build writes it or not.
constexpr std::array<std::string_view, 9> kColumnNames = {
    "source", "line",      "name", "description", "category",
    "size",   "downloads", "date", "index"};

/// The column lists this build writes: the usual three, with or without
/// the source column in front.
constexpr std::string_view kUsualColumns = "name,description,category";
constexpr std::string_view kSourceColumns = "source,name,description,category";

/// Whether `list` is a well-formed column list: known names, comma
/// separated, none twice.
bool valid_column_list(std::string_view list) {
  std::array<bool, kColumnNames.size()> seen{};
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    std::size_t k = 0;
    while (k < kColumnNames.size() && kColumnNames[k] != name) ++k;
    if (k == kColumnNames.size() || seen[k]) return false;
    seen[k] = true;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

/// The layout and the columns the options ask for, checked against what
/// this build converts: either layout, and the usual columns with or
/// without the source column. Sets `layout` and `source_column`; returns
/// TOLVEK_OK or the error. The one place where other column lists are to
/// be connected.
int check_layout_and_columns(const tolvek_options& options,
                             ListingLayout& layout, bool& source_column) {
  const std::string_view name =
      options.layout != nullptr ? options.layout : "classic";
  if (name == "classic") {
    layout = ListingLayout::classic;
  } else if (name == "auto") {
    layout = ListingLayout::automatic;
  } else {
    return TOLVEK_ERROR_LAYOUT;
  }
  const std::string_view columns =
      options.columns != nullptr ? options.columns : "";
  if (columns.empty()) {
    source_column = options.source != nullptr;
    return TOLVEK_OK;
  }
  if (!valid_column_list(columns)) return TOLVEK_ERROR_COLUMNS;
  if (columns != kUsualColumns && columns != kSourceColumns) {
    return TOLVEK_ERROR_UNSUPPORTED;
  }
  source_column = columns == kSourceColumns;
  return TOLVEK_OK;
}

int convert(const char* listing, std::size_t size,
            const tolvek_options& options, tolvek_write_fn write, void* context,
            tolvek_counts* counts) {
  ListingLayout layout = ListingLayout::classic;
  bool source_column = false;
  if (const int status =
          check_layout_and_columns(options, layout, source_column);
      status != TOLVEK_OK) {
    return status;
  }
  const CodePage* const page = find_code_page(options.code_page);
  if (page == nullptr) return TOLVEK_ERROR_CODE_PAGE;
  const bool utf8 = options.utf8 != 0 || options.bom != 0;

  KeywordList keywords;
  if (options.keywords != nullptr) {
    MemoryBytes file(options.keywords, options.keywords_size);
    KeywordReadEnd end = KeywordReadEnd::complete;
    keywords = read_keywords(file, end);
    // As with a named keyword file: a part of the list would give other
    // categories.
    if (end == KeywordReadEnd::out_of_memory) {
      return TOLVEK_ERROR_OUT_OF_MEMORY;
    }
  }

  CallbackSink output(write, context);
  ConversionRun run(output, keywords,
                    {.utf8_page = utf8 ? page : nullptr,
                     .header = options.header != 0,
                     .source_column = source_column,
                     .byte_order_mark = options.bom != 0,
                     .layout = layout});
  switch (run.begin()) {
    case RunStart::started:
      break;
    case RunStart::out_of_memory:
      return TOLVEK_ERROR_OUT_OF_MEMORY;
    case RunStart::write_failed:
      return TOLVEK_ERROR_STOPPED;
  }
  MemoryBytes input(listing, size);
  const ListingResult result =
      run.convert(options.source != nullptr ? options.source : "-", input);
  if (counts != nullptr) {
    *counts = {.lines = result.counts.lines,
               .entries = result.counts.entries,
               .joined = result.counts.joined,
               .blank = result.counts.blank,
               .dropped = result.counts.dropped};
  }
  if (result.write_failed) return TOLVEK_ERROR_STOPPED;
  if (result.out_of_memory) return TOLVEK_ERROR_OUT_OF_MEMORY;
  return TOLVEK_OK;
}

}  // namespace

}  // namespace tolvek

extern "C" {

void tolvek_options_init(tolvek_options* o) {
  if (o == nullptr) return;
  *o = tolvek_options{};
  o->layout = "classic";
  o->code_page = 437;
}

int tolvek_convert_counted(const char* listing, size_t size,
                           const tolvek_options* o, tolvek_write_fn write,
                           void* ctx, tolvek_counts* counts) {
  if (counts != nullptr) *counts = tolvek_counts{};
  if ((listing == nullptr && size != 0) || write == nullptr) {
    return TOLVEK_ERROR_INVALID_ARGUMENT;
  }
  tolvek_options defaults;
  if (o == nullptr) {
    tolvek_options_init(&defaults);
    o = &defaults;
  }
  try {
    return tolvek::convert(listing, size, *o, write, ctx, counts);
  } catch (const std::bad_alloc&) {
    // The keyword list or the run's own few bytes; the run catches the rest.
    return TOLVEK_ERROR_OUT_OF_MEMORY;
  }
}

int tolvek_convert(const char* listing, size_t size, const tolvek_options* o,
                   tolvek_write_fn write, void* ctx) {
  return tolvek_convert_counted(listing, size, o, write, ctx, nullptr);
}

const char* tolvek_strerror(int code) {
  switch (code) {
    case TOLVEK_OK:
      return "success";
    case TOLVEK_ERROR_INVALID_ARGUMENT:
      return "invalid argument: a null listing, options or write function";
    case TOLVEK_ERROR_CODE_PAGE:
      return "unknown code page (known: 437, 737, 775, 850, 852, 855, 858, "
             "860, 861, 862, 863, 865, 866, 65001)";
    case TOLVEK_ERROR_LAYOUT:
      return "unknown layout (known: classic, auto)";
    case TOLVEK_ERROR_COLUMNS:
      return "bad column list (comma-separated, each once, from source, "
             "line, name, description, category, size, date, downloads, "
             "index)";
    case TOLVEK_ERROR_UNSUPPORTED:
      return "column list not available in this build (only "
             "name,description,category, with an optional source column "
             "first)";
    case TOLVEK_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case TOLVEK_ERROR_STOPPED:
      return "stopped by the write function";
    default:
      return "unknown error code";
  }
}

const char* tolvek_version(void) { return TOLVEK_VERSION; }

}  // extern "C"
