// PNG row unfiltering. Sub, Average and Paeth depend on the pixel to the left, so they run pixel
// by pixel; for the common four- and eight-byte pixels the bytes of one pixel are done together.
#include "engine/png_filters.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ruvex {

namespace {

inline uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

void unfilterSub(uint8_t* row, size_t stride, size_t bpp) {
  for (size_t i = bpp; i < stride; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
}

void unfilterUp(uint8_t* row, const uint8_t* prev, size_t stride) {
  for (size_t i = 0; i < stride; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
}

void unfilterAverage(uint8_t* row, const uint8_t* prev, size_t stride, size_t bpp) {
  const size_t lead = bpp < stride ? bpp : stride;
  for (size_t i = 0; i < lead; ++i) row[i] = static_cast<uint8_t>(row[i] + (prev[i] >> 1));
  for (size_t i = bpp; i < stride; ++i)
    row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + prev[i]) >> 1));
}

void unfilterPaethScalar(uint8_t* row, const uint8_t* prev, size_t stride, size_t bpp) {
  const size_t lead = bpp < stride ? bpp : stride;
  for (size_t i = 0; i < lead; ++i) row[i] = static_cast<uint8_t>(row[i] + prev[i]);
  for (size_t i = bpp; i < stride; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
  }
}

#if defined(__SSE2__)

// Loads n (4 or 8) bytes into the low lanes as 16-bit values.
template <size_t N>
inline __m128i load16(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (N == 4) {
    int v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
  } else {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  }
}

template <size_t N>
inline void store8(uint8_t* p, __m128i v16) {
  const __m128i packed = _mm_packus_epi16(v16, v16);
  if constexpr (N == 4) {
    const int v = _mm_cvtsi128_si32(packed);
    std::memcpy(p, &v, 4);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
  }
}

inline __m128i abs16(__m128i v) {
  const __m128i neg = _mm_sub_epi16(_mm_setzero_si128(), v);
  return _mm_max_epi16(v, neg);
}

// Paeth on pixels of N bytes, N lanes at a time, with the same choice rule as the scalar form.
template <size_t N>
void unfilterPaethWide(uint8_t* row, const uint8_t* prev, size_t stride) {
  const __m128i mask = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  size_t i = 0;
  for (; i + N <= stride; i += N) {
    const __m128i b = load16<N>(prev + i);
    const __m128i x = load16<N>(row + i);
    const __m128i pa = abs16(_mm_sub_epi16(b, c));
    const __m128i pb = abs16(_mm_sub_epi16(a, c));
    const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    // take a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i notB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bc = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
    const __m128i pred = _mm_or_si128(_mm_and_si128(notA, bc), _mm_andnot_si128(notA, a));
    const __m128i out = _mm_and_si128(_mm_add_epi16(x, pred), mask);
    store8<N>(row + i, out);
    a = out;
    c = b;
  }
  // A trailing partial pixel cannot occur for these widths; keep the scalar rule just in case.
  for (; i < stride; ++i) {
    const int ai = i >= N ? row[i - N] : 0;
    const int ci = i >= N ? prev[i - N] : 0;
    row[i] = static_cast<uint8_t>(row[i] + paeth(ai, prev[i], ci));
  }
}

template <size_t N>
void unfilterAverageWide(uint8_t* row, const uint8_t* prev, size_t stride) {
  const __m128i mask = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128();
  size_t i = 0;
  for (; i + N <= stride; i += N) {
    const __m128i b = load16<N>(prev + i);
    const __m128i x = load16<N>(row + i);
    const __m128i out = _mm_and_si128(_mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), mask);
    store8<N>(row + i, out);
    a = out;
  }
  for (; i < stride; ++i) {
    const int ai = i >= N ? row[i - N] : 0;
    row[i] = static_cast<uint8_t>(row[i] + ((ai + prev[i]) >> 1));
  }
}

#endif

}  // namespace

bool unfilterRow(uint8_t type, uint8_t* row, const uint8_t* prev, size_t stride, size_t bpp) {
  switch (type) {
    case 0:
      return true;
    case 1:
      unfilterSub(row, stride, bpp);
      return true;
    case 2:
      unfilterUp(row, prev, stride);
      return true;
    case 3:
#if defined(__SSE2__)
      if (bpp == 4) return unfilterAverageWide<4>(row, prev, stride), true;
      if (bpp == 8) return unfilterAverageWide<8>(row, prev, stride), true;
#endif
      unfilterAverage(row, prev, stride, bpp);
      return true;
    case 4:
#if defined(__SSE2__)
      if (bpp == 4) return unfilterPaethWide<4>(row, prev, stride), true;
      if (bpp == 8) return unfilterPaethWide<8>(row, prev, stride), true;
#endif
      unfilterPaethScalar(row, prev, stride, bpp);
      return true;
    default:
      return false;
  }
}

}  // namespace ruvex
