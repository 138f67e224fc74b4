#pragma once
// Checking UTF-8 sixteen bytes at a time, for scanners that pass over every byte of a text
// anyway (the JSON reader's strings, util::is_utf8). Each block is judged from bit masks of its
// byte classes, without a branch per byte or per sequence, so that prose with a curly quote
// every few words reads as fast as plain ASCII.
// It judges exactly as util::next_char does: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF, no sequence cut short.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Utf8CheckWide is built: code compiled for AVX2 alone may use it, chosen at run time.
#define KESTLE_UTF8_WIDE 1
#endif

namespace kestle::util {

class Utf8Check {
 public:
  // Checks the bytes p[0..limit) (limit <= 16), which follow those checked so far. Sixteen bytes
  // must be readable at p whatever the limit; those from the limit on are not looked at.
  void add(const unsigned char* p, unsigned limit);
  // Whether the bytes checked so far are well-formed and end with a whole character.
  bool whole() const { return !broken_ && due_ == 0; }
  // Whether a byte out of place has been seen (the bytes can no longer be whole).
  bool broken() const { return broken_; }

 private:
  void check_narrow(const unsigned char* p, unsigned limit, std::uint32_t leads);

  bool broken_ = false;
  // Whether a byte above ASCII has been seen.
  bool mixed_ = false;
  // Bit k: byte k of the next block must be a continuation byte.
  std::uint32_t due_ = 0;
  // The lead byte before the next block's first byte when it is E0, ED, F0 or F4, whose second
  // byte has a narrower range than other continuation bytes; else 0.
  unsigned char narrow_lead_ = 0;
};

// Blocks are passed over as ASCII until the first byte that is not; from there on each is judged
// in full without asking: in prose with a curly quote or a dash every few words, a branch on
// whether a block is ASCII goes wrong too often, and the masks cost less than its misses.
[[gnu::always_inline]] inline void Utf8Check::add(const unsigned char* p, unsigned limit) {
  const std::uint32_t in = limit >= 16 ? 0xFFFFu : (1u << limit) - 1;
  if (!mixed_) {
#if defined(__SSE2__)
    const auto top =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
    std::uint32_t top = 0;
    for (unsigned k = 0; k < 16; ++k) top |= static_cast<std::uint32_t>(p[k] >> 7) << k;
#endif
    if ((top & in) == 0) return;
    mixed_ = true;
  }
  // Bit masks of the block, bit k for byte k: every byte with its top bit set, and among them
  // lead bytes of two, three and four byte sequences (C0 and up, E0 and up, F0 and up), lead
  // bytes that are never well-formed (C0, C1, F5 and up), and the four leads with a narrow
  // second byte.
  std::uint32_t high = 0;
  std::uint32_t lead = 0;
  std::uint32_t lead3 = 0;
  std::uint32_t lead4 = 0;
  std::uint32_t never = 0;
  std::uint32_t narrow = 0;
#if defined(__SSE2__)
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  high = static_cast<std::uint32_t>(_mm_movemask_epi8(b)) & in;
  auto mask = [&](__m128i m) { return static_cast<std::uint32_t>(_mm_movemask_epi8(m)) & high; };
  auto byte = [](int v) { return _mm_set1_epi8(static_cast<char>(v)); };
  // Compared as signed bytes: 0x80..0xFF are -128..-1, below every ASCII byte.
  lead = mask(_mm_cmpgt_epi8(b, byte(0xBF)));
  lead3 = mask(_mm_cmpgt_epi8(b, byte(0xDF)));
  lead4 = mask(_mm_cmpgt_epi8(b, byte(0xEF)));
  never = mask(_mm_or_si128(_mm_cmpgt_epi8(b, byte(0xF4)), _mm_cmpeq_epi8(_mm_and_si128(b, byte(0xFE)), byte(0xC0))));
  narrow = mask(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, byte(0xE0)), _mm_cmpeq_epi8(b, byte(0xED))),
                             _mm_or_si128(_mm_cmpeq_epi8(b, byte(0xF0)), _mm_cmpeq_epi8(b, byte(0xF4)))));
#else
  for (unsigned k = 0; k < limit; ++k) {
    const unsigned c = p[k];
    const std::uint32_t bit = 1u << k;
    if (c < 0x80) continue;
    high |= bit;
    if (c >= 0xC0) lead |= bit;
    if (c >= 0xE0) lead3 |= bit;
    if (c >= 0xF0) lead4 |= bit;
    if (c == 0xC0 || c == 0xC1 || c > 0xF4) never |= bit;
    if (c == 0xE0 || c == 0xED || c == 0xF0 || c == 0xF4) narrow |= bit;
  }
#endif
  // Where continuation bytes must be: one, two or three after each lead, and what the last
  // block left due. Exactly there and nowhere else: a lead or an ASCII byte where one is due
  // cuts a sequence short, one where none is due is stray.
  const std::uint32_t cont = high & ~lead;
  const std::uint32_t required = (lead << 1) | (lead3 << 2) | (lead4 << 3) | due_;
  if ((((required ^ cont) | never) & in) != 0) broken_ = true;
  // What is due from the limit on: the next block's first bytes, or a sequence cut short where
  // the scanner stops.
  due_ = required >> limit;
  if ((narrow | narrow_lead_) != 0) check_narrow(p, limit, narrow);
}

// E0 80..9F and F0 80..8F are overlong, ED A0..BF a surrogate, F4 90..BF past U+10FFFF. A
// second byte that is no continuation byte at all is found out by add.
inline void Utf8Check::check_narrow(const unsigned char* p, unsigned limit, std::uint32_t leads) {
  auto out_of_range = [](unsigned lead, unsigned second) {
    switch (lead) {
      case 0xE0:
        return second >= 0x80 && second < 0xA0;
      case 0xED:
        return second >= 0xA0 && second <= 0xBF;
      case 0xF0:
        return second >= 0x80 && second < 0x90;
      default:  // F4
        return second >= 0x90 && second <= 0xBF;
    }
  };
  if (narrow_lead_ != 0 && limit > 0 && out_of_range(narrow_lead_, p[0])) broken_ = true;
  narrow_lead_ = 0;
  for (; leads != 0; leads &= leads - 1) {
    const auto k = static_cast<unsigned>(__builtin_ctz(leads));
    if (k + 1 < limit) {
      if (out_of_range(p[k], p[k + 1])) broken_ = true;
    } else if (k + 1 == 16) {
      narrow_lead_ = p[k];
    }
  }
}

#if defined(KESTLE_UTF8_WIDE)
// Whether this processor runs AVX2 code (and its system keeps the wide registers).
inline bool cpu_has_avx2() {
  __builtin_cpu_init();  // may be asked before the library's own initialisers have run
  return __builtin_cpu_supports("avx2") != 0;
}

// The same judgment thirty-two bytes at a time, for code compiled for AVX2 (every member is
// inlined into it). Each byte is judged by the byte before it and by itself, with table lookups
// on their halves that give the faults the pair may show (and-ed together), and by the lead two
// or three bytes back when it must be a third or fourth byte: without a branch or a mask per
// class, so that a block of prose costs little more than one of ASCII.
class Utf8CheckWide {
 public:
  [[gnu::target("avx2"), gnu::always_inline]] Utf8CheckWide()
      : prev_(_mm256_setzero_si256()), error_(_mm256_setzero_si256()) {}
  // Checks a whole block that follows those checked so far.
  [[gnu::target("avx2"), gnu::always_inline]] void add(__m256i block);
  // Checks the block's bytes before `limit` (< 32) as the last of the bytes: a sequence still
  // due at the limit is cut short.
  [[gnu::target("avx2"), gnu::always_inline]] void add_last(__m256i block, unsigned limit);
  // Whether the bytes checked so far are well-formed and end with a whole character.
  [[gnu::target("avx2"), gnu::always_inline]] bool whole() const;

 private:
  __m256i prev_;   // the last block checked, or ASCII
  __m256i error_;  // nonzero once a fault has been seen
  bool mixed_ = false;
};

namespace utf8_wide {
// The faults a pair of bytes can show, one bit each; a pair is wrong when all three lookups
// (the first byte's halves, the second's high half) share a bit.
inline constexpr char kTooShort = 1 << 0;                     // a lead or ASCII where a continuation was due
inline constexpr char kTooLong = 1 << 1;                      // a continuation after ASCII
inline constexpr char kOverlong3 = 1 << 2;                    // E0 80..9F
inline constexpr char kTooLarge = 1 << 3;                     // F4 90..BF, F5 and up
inline constexpr char kSurrogate = 1 << 4;                    // ED A0..BF
inline constexpr char kOverlong2 = 1 << 5;                    // C0, C1
inline constexpr char kTooLarge1000 = 1 << 6;                 // F5 and up with 80..8F
inline constexpr char kOverlong4 = 1 << 6;                    // F0 80..8F
inline constexpr char kTwoConts = static_cast<char>(1 << 7);  // a continuation after a continuation
inline constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i table(char a0, char a1, char a2, char a3, char a4, char a5,
                                                                 char a6, char a7, char a8, char a9, char a10, char a11,
                                                                 char a12, char a13, char a14, char a15) {
  return _mm256_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a0, a1, a2, a3, a4, a5,
                          a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
}

// Each byte of `block` replaced by the one n places before it, the first n from `prev`.
template <int n>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i before(__m256i block, __m256i prev) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(prev, block, 0x21), 16 - n);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i high_half(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// A lead byte whose sequence would run past the block: in the last three places, a lead of more
// bytes than remain.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i incomplete(__m256i block) {
  const __m256i most = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                        static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  return _mm256_subs_epu8(block, most);
}
}  // namespace utf8_wide

// Blocks of ASCII are passed over until the first that is not, as in Utf8Check; an ASCII byte
// before the first block judges the same as any other.
[[gnu::target("avx2"), gnu::always_inline]] inline void Utf8CheckWide::add(__m256i block) {
  using namespace utf8_wide;
  if (!mixed_) {
    if (_mm256_movemask_epi8(block) == 0) return;
    mixed_ = true;
  }
  const __m256i prev1 = before<1>(block, prev_);
  const __m256i first_high = _mm256_shuffle_epi8(
      table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // ASCII
            kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // continuations
            kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,          // C_, D_, E_
            kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),                             // F_
      high_half(prev1));
  constexpr char kFar = kCarry | kTooLarge | kTooLarge1000;
  const __m256i first_low = _mm256_shuffle_epi8(
      table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
            kFar, kFar, kFar, kFar, kFar, kFar, kFar, kFar, kFar | kSurrogate, kFar, kFar),
      _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
  constexpr char kCont = kTooLong | kOverlong2 | kTwoConts;
  const __m256i second_high = _mm256_shuffle_epi8(
      table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  // ASCII
            kCont | kOverlong3 | kTooLarge1000 | kOverlong4,                                         // 80..8F
            kCont | kOverlong3 | kTooLarge,                                                          // 90..9F
            kCont | kSurrogate | kTooLarge, kCont | kSurrogate | kTooLarge,                          // A0..BF
            kTooShort, kTooShort, kTooShort, kTooShort),                                             // leads
      high_half(block));
  const __m256i pairs = _mm256_and_si256(_mm256_and_si256(first_high, first_low), second_high);
  // Third and fourth bytes: two after a lead of three or more, three after a lead of four.
  const __m256i third = _mm256_subs_epu8(before<2>(block, prev_), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(before<3>(block, prev_), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i due = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  error_ = _mm256_or_si256(error_, _mm256_xor_si256(due, pairs));
  prev_ = block;
}

// The bytes from the limit on become ASCII: one right after a sequence cut short is found out
// as such, and none after it is judged.
[[gnu::target("avx2"), gnu::always_inline]] inline void Utf8CheckWide::add_last(__m256i block, unsigned limit) {
  alignas(32) static constexpr unsigned char kKeep[64] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  add(_mm256_and_si256(block, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeep + 32 - limit))));
}

[[gnu::target("avx2"), gnu::always_inline]] inline bool Utf8CheckWide::whole() const {
  return _mm256_testz_si256(_mm256_or_si256(error_, utf8_wide::incomplete(prev_)), _mm256_set1_epi8(-1)) != 0;
}
#endif

}  // namespace kestle::util
