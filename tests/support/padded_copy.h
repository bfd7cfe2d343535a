// A copy of some bytes with padding behind it, for the stages that read
// their text past its end.
#pragma once

#include <string>
#include <string_view>

#include "scan/padded_text.h"

namespace tolvek::testing {

/// `bytes` copied into a buffer with kReadPadding bytes of `filler` behind
/// them. A test picks a filler that would change the answer if it counted,
/// so that a stage that takes the padding for its text is caught.
class PaddedCopy {
 public:
  explicit PaddedCopy(std::string_view bytes, char filler = ' ')
      : storage_(std::string(bytes) + std::string(kReadPadding, filler)),
        size_(bytes.size()) {}

  /// The copy, padded; valid as long as this object lives and is not
  /// changed.
  [[nodiscard]] PaddedText text() const {
    return PaddedText(std::string_view(storage_).substr(0, size_));
  }
  /// The first `size` bytes of the copy, padded.
  [[nodiscard]] PaddedText prefix(std::size_t size) const {
    return text().substr(0, size);
  }
  /// The copy's bytes, to be changed in place.
  [[nodiscard]] char* data() { return storage_.data(); }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  std::string storage_;
  std::size_t size_;
};

}  // namespace tolvek::testing
