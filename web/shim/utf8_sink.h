// Stand-in for the UTF-8 sink (see shim/README).
#pragma once

#include <string>
#include <string_view>

#include "byte_stream.h"
#include "code_pages.h"

namespace tolvek {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

class Utf8Sink final : public ByteSink {
 public:
  // Keeps a reference, so the output must outlive this sink. The page is ignored.
  Utf8Sink(ByteSink& output, const CodePage& /*page*/) : output_(output) {}
  bool write(const char* data, std::size_t size) override {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(data[i]);
      if (byte < 0x80) {
        out += static_cast<char>(byte);
      } else {
        // Two bytes cover 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9, its top two bits in the first byte
        // and the low six in the second.
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
      }
    }
    return output_.write(out.data(), out.size());
  }
 private:
  ByteSink& output_;
};

}  // namespace tolvek
