// A SIMD prefilter for a few keywords: finds the places where a keyword may
// start from nibble tables of its first three bytes, 16 or 32 text bytes
// at a time, and checks each such place exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "keywords/keyword_list.h"
#include "scan/padded_text.h"

namespace tolvek {

/// Finds the earliest keyword, in list order, that occurs in an upper-cased
/// text, for lists of at most kMaxKeywords non-empty keywords that can
/// occur (keywords with a lower-case letter never do; empty ones are left to
/// the caller). Each keyword goes to one of eight
/// buckets, those with the same first three bytes to the same one; per text
/// byte a lookup of its low and high nibble tells which
/// buckets have a keyword whose first, second and third byte it can be
/// (both letter cases taken, so that the text is never upper-cased), and
/// only the places where all three agree are compared exactly. Where the
/// processor lacks SSSE3, and in the portable build, it takes no list: the
/// keyword index's table searches every text there.
class KeywordPrefilter {
 public:
  /// Most keywords the prefilter takes.
  static constexpr std::size_t kMaxKeywords = 16;
  /// Returned when no keyword occurs.
  static constexpr std::size_t kNoKeyword = SIZE_MAX;

  /// Whether this processor runs the prefilter (it needs SSSE3, and the
  /// build must not be the portable one).
  static bool available();
  /// Whether it also runs the kernel that reads 32 bytes at a time (AVX2).
  static bool wide_available();

  /// An unusable prefilter.
  KeywordPrefilter() = default;

  /// Takes the non-empty keywords of `keywords` that can occur in an
  /// upper-cased text; `keywords` must outlive the prefilter. Returns false,
  /// and stays unusable, when there are none or more than kMaxKeywords, or
  /// when the processor lacks SSSE3. With `wide`, where the processor has
  /// AVX2, the text is read 32 bytes at a time rather than 16.
  bool build(const KeywordList& keywords, bool wide = true);

  /// Whether `build` succeeded.
  [[nodiscard]] bool usable() const { return count_ > 0; }

  /// Position in the list of the first keyword that occurs in `text`
  /// upper-cased (a-z to A-Z only), or kNoKeyword. Only when usable. The
  /// text is read 64 bytes at a time, past its end.
  [[nodiscard]] std::size_t first_match(PaddedText text) const {
    return first_match(text, 0);
  }
  /// Position in the list of the first keyword that starts in `text` at or
  /// after `split`; when none does, of the first that starts before it, or
  /// kNoKeyword. Only when usable. In one pass: the text is read once.
  [[nodiscard]] std::size_t first_match(PaddedText text,
                                        std::size_t split) const;

 private:
  /// Fingerprint bytes per keyword.
  static constexpr std::size_t kFingerprint = 3;
  static constexpr std::size_t kBuckets = 8;

  struct Keyword {
    std::string_view bytes;
    std::size_t index = 0;  ///< position in the keyword list
    /// Its first eight bytes (fewer when shorter) as a little-endian word,
    /// and the mask of the bytes it has, for a check in one comparison.
    std::uint64_t head = 0;
    std::uint64_t head_mask = 0;
  };

  /// Checks the keywords of the buckets in `buckets` at `text[at]`, lowering
  /// `best` to the earliest one that occurs there; reads eight bytes from
  /// `text[at]` whatever the text's length.
  void verify(PaddedText text, std::size_t at, unsigned buckets,
              std::size_t& best) const;
  /// Checks the 64 `places` from `text[at]` (a bit each, the buckets of
  /// each in `buckets`) that lie before the end of the text, lowering
  /// `before` for those before `split` and `best` for the others.
  [[gnu::always_inline]] inline void check_places(
      PaddedText text, std::size_t at, std::uint64_t places,
      const std::uint8_t* buckets, std::size_t split, std::size_t& before,
      std::size_t& best) const;
  /// `first_match` 16 bytes at a time (SSSE3) and 32 at a time (AVX2).
  [[nodiscard]] std::size_t scan16(PaddedText text, std::size_t split) const;
  [[nodiscard]] std::size_t scan32(PaddedText text, std::size_t split) const;

  /// The bucket of each of the `count` keywords of `taken`, so that as few
  /// places as may be pass for a keyword that is not there.
  static std::array<std::uint8_t, kMaxKeywords> choose_buckets(
      const std::array<Keyword, kMaxKeywords>& taken, std::size_t count);

  /// The keywords bucket by bucket, each bucket's in list order.
  std::array<Keyword, kMaxKeywords> keywords_{};
  /// Where each bucket's keywords start in keywords_, and where the last
  /// ends.
  std::array<std::uint8_t, kBuckets + 1> bucket_start_{};
  std::size_t count_ = 0;
  bool wide_ = false;
  /// The buckets that hold a keyword shorter than the fingerprint.
  unsigned short_buckets_ = 0;
  /// The smallest list position taken: once found, nothing can beat it.
  std::size_t earliest_ = kNoKeyword;
  /// Per fingerprint byte, the buckets each low and each high nibble allows.
  alignas(16) std::array<std::array<std::uint8_t, 16>, kFingerprint> low_{};
  alignas(16) std::array<std::array<std::uint8_t, 16>, kFingerprint> high_{};
};

}  // namespace tolvek
