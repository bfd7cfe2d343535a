// Scanning a run of bytes for the few byte values the converter must stop at,
// sixteen bytes at a time where the processor offers SSE2.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

// TOLVEK_PORTABLE (the CMake option of that name) builds the portable path
// alone, so that the test suite can run it on any machine.
#if defined(__SSE2__) && !defined(TOLVEK_PORTABLE)
#define TOLVEK_SSE2 1
#include <emmintrin.h>
#else
#define TOLVEK_SSE2 0
#endif

// SSSE3 is not part of the x86-64 baseline: code that uses it is compiled
// for it alone and run only where the processor reports it.
#if TOLVEK_SSE2 && (defined(__x86_64__) || defined(__i386__)) && \
    defined(__GNUC__)
#define TOLVEK_X86_SSSE3_AVAILABLE 1
#else
#define TOLVEK_X86_SSSE3_AVAILABLE 0
#endif

// The same for AVX2.
#define TOLVEK_X86_AVX2_AVAILABLE TOLVEK_X86_SSSE3_AVAILABLE
#if TOLVEK_X86_AVX2_AVAILABLE
#include <immintrin.h>
#endif

namespace tolvek {

namespace detail {

#if TOLVEK_SSE2
/// 0xFF in each lane of `chunk` that holds a control byte, or a double
/// quote when `kQuoteToo`.
template <bool kQuoteToo>
__m128i stop_lanes(__m128i chunk) {
  const __m128i control =
      _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1F)), chunk);
  if constexpr (kQuoteToo) {
    return _mm_or_si128(control, _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')));
  }
  return control;
}
#endif

template <bool kQuoteToo>
bool is_stop_byte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value < 0x20 || (kQuoteToo && value == '"');
}

template <bool kQuoteToo>
const char* find_stop_byte(const char* begin, const char* end) {
  const char* p = begin;
#if TOLVEK_SSE2
  for (; end - p >= 16; p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(stop_lanes<kQuoteToo>(chunk)));
    if (mask != 0) return p + std::countr_zero(mask);
  }
#endif
  for (; p < end; ++p) {
    if (is_stop_byte<kQuoteToo>(*p)) return p;
  }
  return end;
}

template <bool kEqual>
const char* find_space_or_not(const char* begin, const char* end) {
  const char* p = begin;
#if TOLVEK_SSE2
  const __m128i space = _mm_set1_epi8(' ');
  for (; end - p >= 16; p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, space)));
    if constexpr (!kEqual) mask ^= 0xFFFFU;
    if (mask != 0) return p + std::countr_zero(mask);
  }
#endif
  for (; p < end; ++p) {
    if ((*p == ' ') == kEqual) return p;
  }
  return end;
}

}  // namespace detail

/// The first space (0x20) in [`begin`, `end`), or `end`.
inline const char* find_space(const char* begin, const char* end) {
  return detail::find_space_or_not<true>(begin, end);
}

/// The first byte other than a space in [`begin`, `end`), or `end`.
inline const char* find_non_space(const char* begin, const char* end) {
  return detail::find_space_or_not<false>(begin, end);
}

/// The first control byte (0x00-0x1F) in [`begin`, `end`), or `end`.
inline const char* find_control_byte(const char* begin, const char* end) {
  return detail::find_stop_byte<false>(begin, end);
}

/// The first control byte or double quote in [`begin`, `end`), or `end`.
/// Lines of a listing rarely hold either but for their CR LF, so one scan
/// finds the end of a plain line and shows that it needs no normalising.
inline const char* find_control_or_quote(const char* begin, const char* end) {
  return detail::find_stop_byte<true>(begin, end);
}

/// One bit per byte of the 16 bytes at `p` (bit i for p[i]), set where the
/// byte equals `byte`. All 16 bytes must be readable.
inline std::uint32_t equal_mask16(const char* p, char byte) {
#if TOLVEK_SSE2
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(byte))));
#else
  std::uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) {
    if (p[i] == byte) mask |= std::uint32_t{1} << i;
  }
  return mask;
#endif
}

/// One bit per byte of the 16 bytes at `p` (bit i for p[i]), set for each
/// ASCII digit 0-9. All 16 bytes must be readable.
inline std::uint32_t digit_mask16(const char* p) {
#if TOLVEK_SSE2
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bytes below '0' wrap around to 0xD0 and up, out of the range 0-9.
  const __m128i offset = _mm_sub_epi8(chunk, _mm_set1_epi8('0'));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset)));
#else
  std::uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) {
    const auto value = static_cast<unsigned char>(p[i]);
    if (value >= '0' && value <= '9') mask |= std::uint32_t{1} << i;
  }
  return mask;
#endif
}

/// How many bytes of [`begin`, `end`) equal `byte`: sixteen at a time, the
/// lanes' matches summed in bytes for up to 255 blocks before they are
/// added up.
inline std::size_t count_byte(const char* begin, const char* end, char byte) {
  std::size_t count = 0;
  const char* p = begin;
#if TOLVEK_SSE2
  const __m128i wanted = _mm_set1_epi8(byte);
  while (end - p >= 16) {
    const std::size_t blocks =
        std::min<std::size_t>(static_cast<std::size_t>(end - p) / 16, 255);
    __m128i sums = _mm_setzero_si128();
    for (std::size_t i = 0; i < blocks; ++i, p += 16) {
      const __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // A match is -1 in its lane.
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(chunk, wanted));
    }
    const __m128i totals = _mm_sad_epu8(sums, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(totals)) +
             static_cast<std::size_t>(
                 _mm_cvtsi128_si32(_mm_unpackhi_epi64(totals, totals)));
  }
#endif
  for (; p != end; ++p) count += *p == byte ? 1 : 0;
  return count;
}

/// The length of [`begin`, `begin` + `size`) without its trailing spaces.
/// Sixteen bytes ending at the end are tested at once, so that a line that
/// ends in a few spaces or none costs one load and no loop; nothing before
/// `begin` is read.
inline std::size_t trim_trailing_spaces(const char* begin, std::size_t size) {
  for (; size >= 16; size -= 16) {
    const auto spaces =
        static_cast<std::uint16_t>(equal_mask16(begin + size - 16, ' '));
    if (spaces != 0xFFFFU) {
      return size - static_cast<std::size_t>(std::countl_one(spaces));
    }
  }
  while (size > 0 && begin[size - 1] == ' ') --size;
  return size;
}

/// One bit per byte of the 64 bytes at `p` (bit i for p[i]), set for each
/// space (0x20). All 64 bytes must be readable.
inline std::uint64_t space_mask64(const char* p) {
  std::uint64_t mask = 0;
#if TOLVEK_SSE2
  const __m128i space = _mm_set1_epi8(' ');
  for (std::size_t part = 0; part < 4; ++part) {
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, space))))
            << (16 * part);
  }
#else
  for (std::size_t i = 0; i < 64; ++i) {
    if (p[i] == ' ') mask |= std::uint64_t{1} << i;
  }
#endif
  return mask;
}

/// One bit per byte of the 64 bytes at `p` (bit i for p[i]), set for each
/// control byte and double quote. All 64 bytes must be readable.
inline std::uint64_t control_or_quote_mask(const char* p) {
  std::uint64_t mask = 0;
#if TOLVEK_SSE2
  for (std::size_t part = 0; part < 4; ++part) {
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(
                _mm_movemask_epi8(detail::stop_lanes<true>(chunk))))
            << (16 * part);
  }
#else
  for (std::size_t i = 0; i < 64; ++i) {
    if (detail::is_stop_byte<true>(p[i])) mask |= std::uint64_t{1} << i;
  }
#endif
  return mask;
}

/// What the line reader needs to know of 64 bytes of a listing: bit i of
/// each mask for the byte at offset i.
struct LineBytes64 {
  std::uint64_t line_feeds = 0;      ///< LF
  std::uint64_t other_controls = 0;  ///< control bytes (0x00-0x1F) but LF
};

/// Classifies the 64 bytes at `p` and turns every double quote among them
/// into an apostrophe, in place: normalisation turns each one into an
/// apostrophe wherever it lies in a line, so a whole block can be done at
/// once. All 64 bytes must be readable and writable.
inline LineBytes64 classify_line_bytes64(char* p) {
  LineBytes64 bytes;
#if TOLVEK_SSE2
  // An apostrophe is a double quote plus 5.
  static_assert('\'' - '"' == 5);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i to_apostrophe = _mm_set1_epi8('\'' - '"');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const __m128i line_feed = _mm_set1_epi8('\n');
  for (std::size_t part = 0; part < 4; ++part) {
    auto* const at = reinterpret_cast<__m128i*>(p + 16 * part);
    const __m128i chunk = _mm_loadu_si128(at);
    _mm_storeu_si128(
        at, _mm_add_epi8(chunk, _mm_and_si128(_mm_cmpeq_epi8(chunk, quote),
                                              to_apostrophe)));
    const __m128i lf = _mm_cmpeq_epi8(chunk, line_feed);
    const __m128i control =
        _mm_cmpeq_epi8(_mm_min_epu8(chunk, last_control), chunk);
    const unsigned shift = 16 * part;
    bytes.line_feeds |=
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lf)))
        << shift;
    bytes.other_controls |=
        static_cast<std::uint64_t>(static_cast<unsigned>(
            _mm_movemask_epi8(_mm_andnot_si128(lf, control))))
        << shift;
  }
#else
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == '"') p[i] = '\'';
    if (p[i] == '\n') {
      bytes.line_feeds |= bit;
    } else if (detail::is_stop_byte<false>(p[i])) {
      bytes.other_controls |= bit;
    }
  }
#endif
  return bytes;
}

#if TOLVEK_X86_AVX2_AVAILABLE
/// classify_line_bytes64 with AVX2, for a caller compiled for it.
__attribute__((target("avx2"), always_inline)) inline LineBytes64
classify_line_bytes64_avx2(char* p) {
  LineBytes64 bytes;
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i to_apostrophe = _mm256_set1_epi8('\'' - '"');
  const __m256i last_control = _mm256_set1_epi8(0x1F);
  const __m256i line_feed = _mm256_set1_epi8('\n');
  for (std::size_t part = 0; part < 2; ++part) {
    auto* const at = reinterpret_cast<__m256i*>(p + 32 * part);
    const __m256i chunk = _mm256_loadu_si256(at);
    _mm256_storeu_si256(
        at,
        _mm256_add_epi8(chunk, _mm256_and_si256(_mm256_cmpeq_epi8(chunk, quote),
                                                to_apostrophe)));
    const __m256i lf = _mm256_cmpeq_epi8(chunk, line_feed);
    const __m256i control =
        _mm256_cmpeq_epi8(_mm256_min_epu8(chunk, last_control), chunk);
    const unsigned shift = 32 * part;
    bytes.line_feeds |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                            _mm256_movemask_epi8(lf)))
                        << shift;
    bytes.other_controls |=
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_andnot_si256(lf, control))))
        << shift;
  }
  return bytes;
}

/// classify_line_bytes64 with AVX-512 (byte compares into mask registers),
/// for a caller compiled for it.
__attribute__((target("avx512bw"), always_inline)) inline LineBytes64
classify_line_bytes64_avx512(char* p) {
  const __m512i chunk = _mm512_loadu_si512(p);
  const __mmask64 quotes = _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('"'));
  _mm512_mask_storeu_epi8(p, quotes, _mm512_set1_epi8('\''));
  const __mmask64 lf = _mm512_cmpeq_epi8_mask(chunk, _mm512_set1_epi8('\n'));
  const __mmask64 control =
      _mm512_cmple_epu8_mask(chunk, _mm512_set1_epi8(0x1F));
  LineBytes64 bytes;
  bytes.line_feeds = lf;
  bytes.other_controls = control & ~lf;
  return bytes;
}
#endif

}  // namespace tolvek
