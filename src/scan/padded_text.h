// A run of bytes that may be read past its end, so that the kernels can read
// it in whole blocks without testing where it ends.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tolvek {

/// Bytes after a PaddedText that may always be read (their values mean
/// nothing): the widest read past the end of a text, the record's copy of
/// a description in two 64-byte blocks (the 64-bit space mask of entry
/// parsing needs 64, the keyword prefilter 65, tagging's comma mask 16).
inline constexpr std::size_t kReadPadding = 128;

namespace detail {
/// What an empty PaddedText views: nothing, with padding behind it.
inline constexpr std::array<char, kReadPadding> kNoBytes{};
}  // namespace detail

/// A view of bytes behind which kReadPadding more bytes may be read. Only
/// the owner of the bytes can vouch for that, by constructing one; every
/// part of it is padded too, since what follows a part is either more of
/// the view or its padding.
class PaddedText {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  /// An empty text, padded like any other.
  constexpr PaddedText()
      : bytes_(std::string_view(detail::kNoBytes.data(), kReadPadding)
                   .substr(0, 0)) {}

  /// `bytes`, behind which the caller guarantees kReadPadding readable
  /// bytes.
  constexpr explicit PaddedText(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] constexpr const char* data() const { return bytes_.data(); }
  [[nodiscard]] constexpr std::size_t size() const { return bytes_.size(); }
  [[nodiscard]] constexpr bool empty() const { return bytes_.empty(); }
  [[nodiscard]] constexpr char operator[](std::size_t i) const {
    return bytes_[i];
  }
  /// The bytes, without the guarantee.
  [[nodiscard]] constexpr std::string_view view() const { return bytes_; }

  /// The `count` bytes from `pos` (fewer at the end), padded as this text
  /// is; `pos` must not be past the end.
  [[nodiscard]] constexpr PaddedText substr(std::size_t pos,
                                            std::size_t count = npos) const {
    return PaddedText(bytes_.substr(pos, count));
  }

 private:
  std::string_view bytes_;
};

}  // namespace tolvek
