#include "listing/record.h"

#include <algorithm>
#include <cstring>

namespace tolvek {

namespace {

char* put(char* out, std::string_view bytes) {
  // An empty view may have no storage at all.
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

/// Bytes of one fixed-size copy.
constexpr std::size_t kBlock = 64;
/// Names fit in 16 bytes (an 8.3 name takes 12); descriptions in two
/// blocks, as most lines of a listing are shorter than 128 bytes. Every
/// byte stored counts: a block more or less for each record is a few per
/// cent of the whole run.
constexpr std::size_t kNameBytes = 16;
constexpr std::size_t kTextBytes = 2 * kBlock;
/// Continuation lines are indented under the description: the text of one
/// fits in a block.
constexpr std::size_t kContinuationBytes = kBlock;
static_assert(kTextBytes <= kReadPadding);
static_assert(kTextBytes <= OutputBuffer::kSlack);

/// Copies `bytes` to `out` with fixed-size loads and stores and no call:
/// the first `kFirst` bytes (a multiple of 16) whatever the field's length,
/// so that a field that fits in them, as most do, costs no branch on its
/// length, then blocks of kBlock bytes. Reads up to kTextBytes bytes past
/// the end of `bytes` and writes as many past the end of the copy. Returns
/// the end of the copy.
template <std::size_t kFirst>
char* put_blocks(char* out, PaddedText bytes) {
  constexpr std::size_t kStep = std::min(kFirst, kBlock);
  static_assert(kFirst % kStep == 0 && kStep % 16 == 0);
  for (std::size_t i = 0; i < kFirst; i += kStep) {
    std::memcpy(out + i, bytes.data() + i, kStep);
  }
  for (std::size_t i = kFirst; i < bytes.size(); i += kBlock) {
    std::memcpy(out + i, bytes.data() + i, kBlock);
  }
  return out + bytes.size();
}

}  // namespace

Record::Record(OutputBuffer& output, std::string_view line_prefix)
    : output_(output), line_prefix_(line_prefix) {}

void Record::start(PaddedText name, PaddedText description,
                   std::int16_t description_column) {
  output_.drop_pending();
  const std::size_t size =
      line_prefix_.size() + name.size() + description.size() + 6;
  char* out = output_.room(size);
  out = put(out, line_prefix_);
  *out++ = '"';
  // Each copy may run past its field; what follows overwrites the rest.
  out = put_blocks<kNameBytes>(out, name);
  out = put_blocks<kTextBytes>(put(out, "\",\""), description);
  put(out, "\",");
  output_.add(size);
  text_begin_ = line_prefix_.size();
  description_column_ = description_column;
  pending_ = true;
  tagged_ = false;
}

void Record::resume(std::string_view text, std::int16_t description_column) {
  output_.drop_pending();
  const std::size_t size = line_prefix_.size() + text.size();
  put(put(output_.room(size), line_prefix_), text);
  output_.add(size);
  text_begin_ = line_prefix_.size();
  description_column_ = description_column;
  pending_ = true;
  tagged_ = false;
}

void Record::append_continuation(PaddedText text) {
  // "NAME","TEXT",  becomes  "NAME","TEXT MORE",
  output_.take_back(2);
  char* out = output_.room(text.size() + 3);
  *out++ = ' ';
  out = put_blocks<kContinuationBytes>(out, text);
  put(out, "\",");
  output_.add(text.size() + 3);
}

void Record::set_category(std::string_view category) {
  char* out = output_.room(category.size() + 2);
  *out++ = '"';
  // A keyword may hold a double quote; written as an apostrophe, as in the
  // other fields, it keeps the line three quoted fields.
  char* const category_begin = out;
  out = put(out, category);
  std::replace(category_begin, out, '"', '\'');
  *out = '"';
  output_.add(category.size() + 2);
  tagged_ = true;
}

void Record::finish() {
  static constexpr std::string_view kFallbackEnd = "\"?\"\n";
  char* const out = output_.room(kFallbackEnd.size());
  if (tagged_) {
    *out = '\n';
    output_.add(1);
  } else {
    put(out, kFallbackEnd);
    output_.add(kFallbackEnd.size());
  }
  output_.commit();
  text_begin_ = 0;
  description_column_ = -1;
  pending_ = false;
  tagged_ = false;
}

}  // namespace tolvek
