#include "encoding/utf8_sink.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace

Utf8Sink::Utf8Sink(ByteSink& output, const CodePage& page)
    : output_(output), page_(page), buffer_(kBufferSize) {}

bool Utf8Sink::write(const char* data, std::size_t size) {
  if (failed_) return false;
  const char* const end = data + size;
  while (data != end) {
    const char* const chunk_end =
        data + std::min(static_cast<std::size_t>(end - data), kChunkSize);
    char* const converted_end =
        convert(data, chunk_end, buffer_.data(), page_.forms.data());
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
