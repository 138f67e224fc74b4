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

}  // namespace kestle::util
