// Output in UTF-8: a sink that converts the bytes of a DOS code page on
// their way to the real output.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "encoding/code_pages.h"
#include "io/byte_stream.h"

namespace tolvek {

/// The UTF-8 byte order mark, written first under --bom (straight to the
/// real sink).
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

/// A sink that converts every byte written to it from `page` to UTF-8 and
/// passes the result on to `output`. Same failure rule as any ByteSink.
/// For the UTF-8 page (kUtf8CodePage) the bytes are UTF-8 already: valid
/// sequences pass through unchanged and each invalid one (a stray
/// continuation byte, an overlong form, a surrogate, a code point past
/// U+10FFFF, a sequence cut short) becomes U+FFFD. Each write is checked
/// on its own: the output is handed over in whole lines, so no sequence of
/// the listing is ever split between two writes.
class Utf8Sink final : public ByteSink {
 public:
  /// Converts for `output`, which must outlive the sink, as must `page`.
  Utf8Sink(ByteSink& output, const CodePage& page);

  /// Converts all `size` bytes and passes them all on to the output before
  /// it returns (nothing is held back between calls). Returns false when the
  /// output refused bytes, now or on an earlier call; nothing more is passed
  /// on after that.
  bool write(const char* data, std::size_t size) override;

 private:
  ByteSink& output_;
  const CodePage& page_;
  std::vector<char> buffer_;  // the converted bytes of one chunk
  bool check_only_;           // the bytes are UTF-8 already
  bool failed_ = false;
};

}  // namespace tolvek
