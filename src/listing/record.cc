#include "listing/record.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tolvek {

namespace {

char* put(char* out, std::string_view bytes) {
  // An empty view may have no storage at all.
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

/// Bytes of one fixed-size copy.
constexpr std::size_t kBlock = 64;
/// Names fit in one block; descriptions and continuations in two, as most
/// lines of a listing are shorter than 128 bytes.
constexpr std::size_t kNameBlocks = 1;
constexpr std::size_t kTextBlocks = 2;
static_assert(kTextBlocks * kBlock <= Record::kReadPadding);

/// Copies `bytes` to `out` with fixed-size loads and stores and no call:
/// `kFirst` copies of kBlock bytes whatever the field's length, so that a
/// field that fits in them, as most do, costs no branch on its length, then
/// more blocks. Reads up to kFirst * kBlock bytes past the end of `bytes`
/// and writes as many past the end of the copy. Returns the end of the copy.
template <std::size_t kFirst>
char* put_blocks(char* out, std::string_view bytes) {
  for (std::size_t i = 0; i < kFirst * kBlock; i += kBlock) {
    std::memcpy(out + i, bytes.data() + i, kBlock);
  }
  for (std::size_t i = kFirst * kBlock; i < bytes.size(); i += kBlock) {
    std::memcpy(out + i, bytes.data() + i, kBlock);
  }
  return out + bytes.size();
}

}  // namespace

Record::Record(ByteSink& sink, std::string_view line_prefix,
               std::size_t capacity)
    : sink_(sink),
      line_prefix_(line_prefix),
      buffer_(allocate(std::max<std::size_t>(capacity, 1) + kWriteSlack)),
      capacity_(std::max<std::size_t>(capacity, 1)) {}

void Record::start(std::string_view name, std::string_view description,
                   std::int16_t description_column, bool padded) {
  end_ = committed_;
  char* out = room(line_prefix_.size() + name.size() + description.size() + 6);
  out = put(out, line_prefix_);
  record_begin_ = end_ + line_prefix_.size();
  *out++ = '"';
  if (padded) {
    // Each copy may run past its field; what follows overwrites the rest.
    out = put_blocks<kNameBlocks>(out, name);
    out = put_blocks<kTextBlocks>(put(out, "\",\""), description);
  } else {
    out = put(out, name);
    out = put(out, "\",\"");
    out = put(out, description);
  }
  put(out, "\",");
  end_ += line_prefix_.size() + name.size() + description.size() + 6;
  description_column_ = description_column;
  pending_ = true;
  tagged_ = false;
}

void Record::append_continuation(std::string_view text, bool padded) {
  // "NAME","TEXT",  becomes  "NAME","TEXT MORE",
  end_ -= 2;
  char* out = room(text.size() + 3);
  *out++ = ' ';
  out = padded ? put_blocks<kTextBlocks>(out, text) : put(out, text);
  put(out, "\",");
  end_ += text.size() + 3;
}

void Record::set_category(std::string_view category) {
  char* out = room(category.size() + 2);
  *out++ = '"';
  // A keyword may hold a double quote; written as an apostrophe, as in the
  // other fields, it keeps the line three quoted fields.
  char* const category_begin = out;
  out = put(out, category);
  std::replace(category_begin, out, '"', '\'');
  *out = '"';
  end_ += category.size() + 2;
  tagged_ = true;
}

void Record::finish() {
  static constexpr std::string_view kFallbackEnd = "\"?\"\n";
  char* const out = room(kFallbackEnd.size());
  if (tagged_) {
    *out = '\n';
    end_ += 1;
  } else {
    put(out, kFallbackEnd);
    end_ += kFallbackEnd.size();
  }
  committed_ = end_;
  record_begin_ = end_;
  description_column_ = -1;
  pending_ = false;
  tagged_ = false;
}

bool Record::flush_output() {
  write(buffer_.get(), committed_);
  std::memmove(buffer_.get(), buffer_.get() + committed_, end_ - committed_);
  record_begin_ -= committed_;
  end_ -= committed_;
  committed_ = 0;
  return !failed_;
}

void Record::make_room(std::size_t size) {
  flush_output();
  if (capacity_ - end_ >= size) return;
  // A record longer than the buffer: the buffer grows to hold it whole.
  const std::size_t needed = end_ + size;
  const std::size_t capacity = std::max(needed, 2 * capacity_);
  std::unique_ptr<char, FreeBytes> grown(allocate(capacity + kWriteSlack));
  std::memcpy(grown.get(), buffer_.get(), end_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

void Record::FreeBytes::operator()(char* bytes) const { std::free(bytes); }

char* Record::allocate(std::size_t size) {
  void* const bytes = std::calloc(size, 1);
  if (bytes == nullptr) throw std::bad_alloc();
  return static_cast<char*>(bytes);
}

void Record::write(const char* bytes, std::size_t size) {
  if (!failed_ && size > 0) failed_ = !sink_.write(bytes, size);
}

}  // namespace tolvek
