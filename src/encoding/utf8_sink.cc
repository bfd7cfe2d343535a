#include "encoding/utf8_sink.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tolvek {

namespace {

/// Input bytes converted per write to the output, a chunk: each becomes at
/// most three bytes, so a chunk of plain ASCII goes on as one 128 KiB write.
constexpr std::size_t kChunkSize = std::size_t{128} * 1024;
/// Room behind the converted chunk: the last form copied is four bytes
/// wide, one more than it may be long.
constexpr std::size_t kSlack = 16;
constexpr std::size_t kBufferSize = 3 * kChunkSize + kSlack;

/// The bytes looked at together by the ASCII test.
constexpr std::size_t kBlockSize = 16;

/// True when none of the 16 bytes at `p` has its top bit set, i.e. all are
/// ASCII and so their own UTF-8 form. Two 64-bit loads and one test, on any
/// processor; compilers turn the copies into plain unaligned loads.
bool is_ascii_block(const char* p) {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, p, sizeof low);
  std::memcpy(&high, p + sizeof low, sizeof high);
  return ((low | high) & 0x8080808080808080U) == 0;
}

/// Puts the UTF-8 form of `byte` at `out`, writing four bytes whatever its
/// length, and returns the end of the form.
char* put_form(char* out, const Utf8Form* forms, char byte) {
  static_assert(sizeof(Utf8Form) == 4 && offsetof(Utf8Form, size) == 3);
  std::uint32_t form = 0;
  std::memcpy(&form, &forms[static_cast<unsigned char>(byte)], sizeof form);
  std::memcpy(out, &form, sizeof form);
  // The size is the last of the four bytes in memory, taken from the
  // register rather than loaded a second time.
  const std::uint32_t size =
      std::endian::native == std::endian::little ? form >> 24 : form & 0xFF;
  return out + size;
}

/// Converts [`p`, `end`) into `out`, which has room for three bytes per
/// input byte and `kSlack` more, and returns the end of what it wrote.
/// Runs of ASCII are copied sixteen bytes at a time; a block that holds any
/// other byte goes through the table byte by byte, without a branch per
/// byte.
char* convert(const char* p, const char* end, char* out,
              const Utf8Form* forms) {
  for (; static_cast<std::size_t>(end - p) >= kBlockSize; p += kBlockSize) {
    if (is_ascii_block(p)) {
      std::memcpy(out, p, kBlockSize);
      out += kBlockSize;
      continue;
    }
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      out = put_form(out, forms, p[i]);
    }
  }
  for (; p != end; ++p) out = put_form(out, forms, *p);
  return out;
}

/// The UTF-8 replacement character U+FFFD.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// What the bytes at the start of a text are as UTF-8.
struct Sequence {
  std::size_t size;  ///< bytes taken: the sequence, or its invalid part
  bool valid;
};

/// The sequence at the start of [`p`, `end`), which is not empty. An invalid
/// one takes the lead byte and the continuation bytes that could still have
/// begun a valid sequence (its longest valid start, at least one byte), as
/// browsers decode: each such part becomes one U+FFFD. The allowed range of
/// the second byte keeps out overlong forms, surrogates and code points past
/// U+10FFFF.
Sequence sequence_at(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {1, true};
  std::size_t size = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < size; ++i) {
    if (p + i == end || p[i] < low || p[i] > high) return {i, false};
    low = 0x80;
    high = 0xBF;
  }
  return {size, true};
}

/// Copies the UTF-8 text [`p`, `end`) to `out`, which has room for three
/// bytes per input byte, with U+FFFD for each invalid part; returns the end
/// of what it wrote. Runs of ASCII go sixteen bytes at a time.
char* check(const char* p, const char* end, char* out) {
  while (p != end) {
    if (static_cast<std::size_t>(end - p) >= kBlockSize && is_ascii_block(p)) {
      std::memcpy(out, p, kBlockSize);
      out += kBlockSize;
      p += kBlockSize;
      continue;
    }
    const Sequence sequence =
        sequence_at(reinterpret_cast<const unsigned char*>(p),
                    reinterpret_cast<const unsigned char*>(end));
    if (sequence.valid) {
      std::memcpy(out, p, sequence.size);
      out += sequence.size;
    } else {
      std::memcpy(out, kReplacement.data(), kReplacement.size());
      out += kReplacement.size();
    }
    p += sequence.size;
  }
  return out;
}

}  // namespace

Utf8Sink::Utf8Sink(ByteSink& output, const CodePage& page)
    : output_(output),
      page_(page),
      buffer_(kBufferSize),
      check_only_(page.number == kUtf8CodePage) {}

bool Utf8Sink::write(const char* data, std::size_t size) {
  if (failed_) return false;
  const char* const end = data + size;
  while (data != end) {
    const char* chunk_end =
        data + std::min(static_cast<std::size_t>(end - data), kChunkSize);
    if (check_only_ && chunk_end != end) {
      // A chunk never ends inside a sequence: one that may go on past the
      // cut goes whole to the next chunk.
      for (std::size_t back = 1; back <= 3; ++back) {
        const auto byte = static_cast<unsigned char>(*(chunk_end - back));
        if ((byte & 0xC0) != 0x80) {
          if (byte >= 0xC0) chunk_end -= back;
          break;
        }
      }
    }
    char* const converted_end =
        check_only_
            ? check(data, chunk_end, buffer_.data())
            : convert(data, chunk_end, buffer_.data(), page_.forms.data());
    if (!output_.write(buffer_.data(), static_cast<std::size_t>(
                                           converted_end - buffer_.data()))) {
      failed_ = true;
      return false;
    }
    data = chunk_end;
  }
  return true;
}

}  // namespace tolvek
