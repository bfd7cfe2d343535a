#include "keywords/keyword_prefilter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "scan/byte_scan.h"
#include "scan/text_bytes.h"

#if TOLVEK_X86_SSSE3_AVAILABLE
#include <immintrin.h>
#endif

namespace tolvek {

bool KeywordPrefilter::available() {
#if TOLVEK_X86_SSSE3_AVAILABLE
  return static_cast<bool>(__builtin_cpu_supports("ssse3"));
#else
  return false;
#endif
}

bool KeywordPrefilter::wide_available() {
#if TOLVEK_X86_SSSE3_AVAILABLE
  return static_cast<bool>(__builtin_cpu_supports("avx2"));
#else
  return false;
#endif
}

#if TOLVEK_X86_SSSE3_AVAILABLE
namespace {

/// Whether `keyword` occurs at the start of `text` upper-cased.
bool occurs_at(const char* text, std::string_view keyword) {
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    if (to_upper_ascii(text[i]) != keyword[i]) return false;
  }
  return true;
}

/// The eight bytes of `word` with a-z turned to A-Z, all at once: the high
/// bit of each byte of `letters` is set where the byte is a lower-case
/// ASCII letter, and clearing bit 0x20 there upper-cases it.
std::uint64_t to_upper_ascii_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x80 * kOnes;
  const std::uint64_t low7 = word & ~kHigh;
  const std::uint64_t at_least_a = low7 + (0x80 - 'a') * kOnes;
  const std::uint64_t above_z = low7 + (0x80 - 'z' - 1) * kOnes;
  const std::uint64_t letters = at_least_a & ~above_z & ~word & kHigh;
  return word ^ (letters >> 2);
}

}  // namespace

bool KeywordPrefilter::build(const KeywordList& keywords, bool wide) {
  count_ = 0;
  if (!available()) return false;
  wide_ = wide && wide_available();
  std::array<Keyword, kMaxKeywords> taken{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    const std::string_view keyword = keywords[i];
    if (std::any_of(keyword.begin(), keyword.end(),
                    [](char b) { return b >= 'a' && b <= 'z'; })) {
      continue;  // never occurs in an upper-cased text
    }
    if (keyword.empty()) continue;  // the index answers for it
    if (count == kMaxKeywords) return false;
    taken[count++] = {keyword, i};
  }
  if (count == 0) return false;
  const std::array<std::uint8_t, kMaxKeywords> bucket_of =
      choose_buckets(taken, count);
  // The keywords of each bucket side by side, in list order.
  std::array<std::uint8_t, kMaxKeywords> order{};
  std::iota(order.begin(), order.end(), std::uint8_t{0});
  std::stable_sort(order.begin(), order.begin() + count,
                   [&bucket_of](std::uint8_t a, std::uint8_t b) {
                     return bucket_of[a] < bucket_of[b];
                   });
  bucket_start_.fill(0);
  for (std::size_t k = 0; k < count; ++k) ++bucket_start_[bucket_of[k] + 1];
  for (std::size_t bucket = 0; bucket < kBuckets; ++bucket)
    bucket_start_[bucket + 1] += bucket_start_[bucket];
  short_buckets_ = 0;
  for (auto& table : low_) table.fill(0);
  for (auto& table : high_) table.fill(0);
  for (std::size_t k = 0; k < count; ++k) {
    const auto bucket = static_cast<std::uint8_t>(1U << bucket_of[k]);
    const std::string_view keyword = taken[k].bytes;
    if (keyword.size() < kFingerprint) short_buckets_ |= bucket;
    const std::size_t head = std::min<std::size_t>(keyword.size(), 8);
    std::memcpy(&taken[k].head, keyword.data(), head);
    taken[k].head_mask =
        head == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * head)) - 1;
    for (std::size_t place = 0; place < kFingerprint; ++place) {
      if (place >= keyword.size()) {
        // A short keyword lets any byte follow it.
        for (std::size_t nibble = 0; nibble < 16; ++nibble) {
          low_[place][nibble] |= bucket;
          high_[place][nibble] |= bucket;
        }
        continue;
      }
      const auto byte = static_cast<unsigned char>(keyword[place]);
      // The text is not upper-cased: a letter A-Z is met in both cases.
      const bool letter = byte >= 'A' && byte <= 'Z';
      low_[place][byte & 0x0FU] |= bucket;
      high_[place][byte >> 4U] |= bucket;
      if (letter) high_[place][(byte | 0x20U) >> 4U] |= bucket;
    }
  }
  for (std::size_t k = 0; k < count; ++k) keywords_[k] = taken[order[k]];
  count_ = count;
  earliest_ = taken[0].index;
  return true;
}

std::array<std::uint8_t, KeywordPrefilter::kMaxKeywords>
KeywordPrefilter::choose_buckets(const std::array<Keyword, kMaxKeywords>& taken,
                                 std::size_t count) {
  // A bucket whose keywords differ in their fingerprints lets through every
  // mix of their bytes ("ETH" and "ANY" let through "ATI"), so keywords
  // with the same fingerprint share a bucket first; when more than
  // kBuckets fingerprints are left, the two groups whose fingerprints
  // agree in the most places are merged, and so on.
  const auto fingerprint = [](std::string_view keyword) {
    return keyword.substr(0, kFingerprint);
  };
  const auto agreement = [&fingerprint](std::string_view a,
                                        std::string_view b) {
    const std::string_view x = fingerprint(a);
    const std::string_view y = fingerprint(b);
    std::size_t same = x.size() == y.size() ? 1 : 0;
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
      same += x[i] == y[i] ? 1 : 0;
    return same;
  };
  // Each keyword's group, named by its first keyword.
  std::array<std::uint8_t, kMaxKeywords> group{};
  std::size_t groups = 0;
  for (std::size_t k = 0; k < count; ++k) {
    group[k] = static_cast<std::uint8_t>(k);
    for (std::size_t j = 0; j < k; ++j) {
      if (fingerprint(taken[j].bytes) == fingerprint(taken[k].bytes)) {
        group[k] = group[j];
        break;
      }
    }
    if (group[k] == k) ++groups;
  }
  while (groups > kBuckets) {
    std::size_t best_a = 0;
    std::size_t best_b = 0;
    std::size_t best_same = 0;
    bool found = false;
    for (std::size_t a = 0; a < count; ++a) {
      if (group[a] != a) continue;
      for (std::size_t b = a + 1; b < count; ++b) {
        if (group[b] != b) continue;
        const std::size_t same = agreement(taken[a].bytes, taken[b].bytes);
        if (!found || same > best_same) {
          best_a = a;
          best_b = b;
          best_same = same;
          found = true;
        }
      }
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (group[k] == best_b) group[k] = static_cast<std::uint8_t>(best_a);
    }
    --groups;
  }
  // Buckets in the order of the groups' first keywords.
  std::array<std::uint8_t, kMaxKeywords> bucket_of{};
  std::array<std::uint8_t, kMaxKeywords> bucket_of_group{};
  std::uint8_t next = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (group[k] == k) bucket_of_group[k] = next++;
    bucket_of[k] = bucket_of_group[group[k]];
  }
  return bucket_of;
}

void KeywordPrefilter::verify(PaddedText text, std::size_t at, unsigned buckets,
                              std::size_t& best) const {
  static_assert(8 <= kReadPadding);
  const std::size_t room = text.size() - at;
  // The eight bytes at `at`, upper-cased.
  std::uint64_t upper = 0;
  std::memcpy(&upper, text.data() + at, 8);
  upper = to_upper_ascii_word(upper);
  while (buckets != 0) {
    const auto bucket = static_cast<std::size_t>(std::countr_zero(buckets));
    buckets &= buckets - 1;
    for (std::size_t k = bucket_start_[bucket]; k < bucket_start_[bucket + 1];
         ++k) {
      const Keyword& keyword = keywords_[k];
      // A bucket's keywords are in list order: none after this one can win.
      if (keyword.index >= best) break;
      if (keyword.bytes.size() > room) continue;
      // The first eight bytes in one comparison, the rest (rarely needed)
      // byte by byte.
      if ((upper & keyword.head_mask) == keyword.head &&
          (keyword.bytes.size() <= 8 ||
           occurs_at(text.data() + at + 8, keyword.bytes.substr(8)))) {
        best = keyword.index;
      }
    }
  }
}

namespace {

/// The nibble tables of the three fingerprint bytes.
struct NibbleTables {
  __m128i low0, high0, low1, high1, low2, high2;
};

/// The tables of the low and high nibbles of each fingerprint byte, loaded.
__attribute__((target("ssse3"), always_inline)) inline NibbleTables load_tables(
    const std::array<std::array<std::uint8_t, 16>, 3>& low,
    const std::array<std::array<std::uint8_t, 16>, 3>& high) {
  const auto load = [](const std::array<std::uint8_t, 16>& table) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table.data()));
  };
  return {load(low[0]),  load(high[0]), load(low[1]),
          load(high[1]), load(low[2]),  load(high[2])};
}

/// The buckets that the low and high nibble of each of `bytes` allow.
__attribute__((target("ssse3"), always_inline)) inline __m128i lookup(
    __m128i bytes, __m128i low, __m128i high) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i lo = _mm_and_si128(bytes, nibble);
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
  return _mm_and_si128(_mm_shuffle_epi8(low, lo), _mm_shuffle_epi8(high, hi));
}

/// Per place of the 16 bytes at `p`, the buckets whose keywords may start
/// there; p[0] to p[17] must be readable. Written out for each fingerprint
/// byte, so that it needs no unrolling by the compiler.
__attribute__((target("ssse3"), always_inline)) inline __m128i candidates(
    const char* p, const NibbleTables& t) {
  const auto* const at = reinterpret_cast<const __m128i*>(p);
  const __m128i first = lookup(_mm_loadu_si128(at), t.low0, t.high0);
  const __m128i second =
      lookup(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), t.low1,
             t.high1);
  const __m128i third =
      lookup(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), t.low2,
             t.high2);
  return _mm_and_si128(first, _mm_and_si128(second, third));
}

/// The places of `found` that name a bucket, as a 16-bit mask.
__attribute__((target("ssse3"), always_inline)) inline unsigned places_of(
    __m128i found) {
  return static_cast<unsigned>(
             _mm_movemask_epi8(_mm_cmpeq_epi8(found, _mm_setzero_si128()))) ^
         0xFFFFU;
}

}  // namespace

void KeywordPrefilter::check_places(PaddedText text, std::size_t at,
                                    std::uint64_t places,
                                    const std::uint8_t* buckets,
                                    std::size_t split, std::size_t& before,
                                    std::size_t& best) const {
  static_assert(64 + kFingerprint - 2 <= kReadPadding);
  // The places before the end of the text: a shift rather than a test of
  // whether the text ends in this step, which varies from record to record.
  places &=
      ~std::uint64_t{0} >> (64 - std::min<std::size_t>(text.size() - at, 64));
  while (places != 0) {
    const auto i = static_cast<std::size_t>(std::countr_zero(places));
    places &= places - 1;
    verify(text, at + i, buckets[i], at + i < split ? before : best);
  }
}

// Both kernels read 64 places a step, whatever the length: the bytes past
// the text are read, and the places past it are masked off. A fingerprint
// that runs past the end meets bytes that mean nothing; the exact check,
// which never compares past the end, settles it. A step reads the 64 + 2
// bytes from its first place, which lies before the end. The earliest
// keyword that starts before `split` and the earliest that starts from it
// on are kept apart.
__attribute__((target("ssse3"))) std::size_t KeywordPrefilter::scan16(
    PaddedText text, std::size_t split) const {
  const NibbleTables tables = load_tables(low_, high_);
  std::size_t before = kNoKeyword;
  std::size_t best = kNoKeyword;
  alignas(16) std::array<std::uint8_t, 64> buckets;
  for (std::size_t at = 0; at < text.size() && best != earliest_; at += 64) {
    const char* const p = text.data() + at;
    const __m128i found0 = candidates(p, tables);
    const __m128i found1 = candidates(p + 16, tables);
    const __m128i found2 = candidates(p + 32, tables);
    const __m128i found3 = candidates(p + 48, tables);
    auto* const out = reinterpret_cast<__m128i*>(buckets.data());
    _mm_store_si128(out, found0);
    _mm_store_si128(out + 1, found1);
    _mm_store_si128(out + 2, found2);
    _mm_store_si128(out + 3, found3);
    check_places(text, at,
                 static_cast<std::uint64_t>(places_of(found0)) |
                     static_cast<std::uint64_t>(places_of(found1)) << 16U |
                     static_cast<std::uint64_t>(places_of(found2)) << 32U |
                     static_cast<std::uint64_t>(places_of(found3)) << 48U,
                 buckets.data(), split, before, best);
  }
  return best != kNoKeyword ? best : before;
}

namespace {

/// The nibble tables of the three fingerprint bytes, in both halves of a
/// 32-byte register (a shuffle looks up within each half).
struct WideNibbleTables {
  __m256i low0, high0, low1, high1, low2, high2;
};

/// A 16-byte table in both halves of a 32-byte register.
__attribute__((target("avx2"), always_inline)) inline __m256i load_wide(
    const std::array<std::uint8_t, 16>& table) {
  return _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(table.data())));
}

__attribute__((target("avx2"), always_inline)) inline WideNibbleTables
load_wide_tables(const std::array<std::array<std::uint8_t, 16>, 3>& low,
                 const std::array<std::array<std::uint8_t, 16>, 3>& high) {
  return {load_wide(low[0]),  load_wide(high[0]), load_wide(low[1]),
          load_wide(high[1]), load_wide(low[2]),  load_wide(high[2])};
}

__attribute__((target("avx2"), always_inline)) inline __m256i lookup(
    __m256i bytes, __m256i low, __m256i high) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_and_si256(bytes, nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
  return _mm256_and_si256(_mm256_shuffle_epi8(low, lo),
                          _mm256_shuffle_epi8(high, hi));
}

/// Per place of the 32 bytes at `p`, the buckets whose keywords may start
/// there; p[0] to p[33] must be readable.
__attribute__((target("avx2"), always_inline)) inline __m256i candidates(
    const char* p, const WideNibbleTables& t) {
  const auto* const at = reinterpret_cast<const __m256i*>(p);
  const __m256i first = lookup(_mm256_loadu_si256(at), t.low0, t.high0);
  const __m256i second =
      lookup(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)),
             t.low1, t.high1);
  const __m256i third =
      lookup(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2)),
             t.low2, t.high2);
  return _mm256_and_si256(first, _mm256_and_si256(second, third));
}

/// The places of `found` that name a bucket, as a 32-bit mask.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t places_of(
    __m256i found) {
  return static_cast<std::uint32_t>(
      ~_mm256_movemask_epi8(_mm256_cmpeq_epi8(found, _mm256_setzero_si256())));
}

}  // namespace

__attribute__((target("avx2"))) std::size_t KeywordPrefilter::scan32(
    PaddedText text, std::size_t split) const {
  const WideNibbleTables tables = load_wide_tables(low_, high_);
  std::size_t before = kNoKeyword;
  std::size_t best = kNoKeyword;
  alignas(32) std::array<std::uint8_t, 64> buckets;
  for (std::size_t at = 0; at < text.size() && best != earliest_; at += 64) {
    const char* const p = text.data() + at;
    const __m256i found0 = candidates(p, tables);
    const __m256i found1 = candidates(p + 32, tables);
    auto* const out = reinterpret_cast<__m256i*>(buckets.data());
    _mm256_store_si256(out, found0);
    _mm256_store_si256(out + 1, found1);
    check_places(text, at, places_of(found0) | places_of(found1) << 32U,
                 buckets.data(), split, before, best);
  }
  return best != kNoKeyword ? best : before;
}

std::size_t KeywordPrefilter::first_match(PaddedText text,
                                          std::size_t split) const {
  return wide_ ? scan32(text, split) : scan16(text, split);
}
#else
// Without SSSE3 no list is taken, so that nothing is ever searched here:
// the keyword index searches every text with its table.
bool KeywordPrefilter::build(const KeywordList& /*keywords*/, bool /*wide*/) {
  count_ = 0;
  return false;
}

std::size_t KeywordPrefilter::first_match(PaddedText /*text*/,
                                          std::size_t /*split*/) const {
  return kNoKeyword;
}
#endif

}  // namespace tolvek
