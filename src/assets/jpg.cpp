#include "assets/jpg.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/grplib.h"
#include "base/asys.h"

namespace nevo {

namespace {

static_assert(std::endian::native == std::endian::little, "pixels are stored as little-endian words");

// Position in the 8x8 block of the k-th coefficient in stream order; the tail
// absorbs runs that overshoot the block in damaged data.
constexpr std::uint8_t zigzag[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63,
    63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

constexpr int fast_bits = 9;

// A Huffman table: codes up to fast_bits long come from one lookup; longer ones
// are found by comparing against the left-aligned end of each code length.
struct huffman {
  bool defined = false;
  std::uint16_t fast[1 << fast_bits] = {};  // (length << 8) | symbol; 0 = longer code
  std::uint32_t end16[18] = {};             // first 16-bit left-aligned code past length l
  std::int32_t delta[17] = {};              // code of length l + delta[l] = index into values
  std::uint8_t values[256] = {};
  int count = 0;
  // AC codes whose run/size symbol and coefficient bits together fit in fast_bits:
  // (coefficient << 8) | (run << 4) | total length; 0 = not short enough.
  std::int32_t fast_ac[1 << fast_bits] = {};
};

// Builds the canonical code from the 16 length counts; false for an oversubscribed table.
bool build(huffman& t, const std::uint8_t counts[16], const std::uint8_t* values, int total) {
  t = huffman{};
  std::memcpy(t.values, values, static_cast<std::size_t>(total));
  t.count = total;
  std::uint32_t code = 0;
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    t.delta[l] = k - static_cast<std::int32_t>(code);
    for (int i = 0; i < counts[l - 1]; ++i, ++k, ++code) {
      if (code >= (1u << l)) return false;
      if (l <= fast_bits) {
        const std::uint32_t first = code << (fast_bits - l), n = 1u << (fast_bits - l);
        for (std::uint32_t j = 0; j < n; ++j) t.fast[first + j] = static_cast<std::uint16_t>(l << 8 | values[k]);
      }
    }
    t.end16[l] = code << (16 - l);
    code <<= 1;
  }
  t.end16[17] = 0xFFFFFFFFu;
  for (std::uint32_t i = 0; i < (1u << fast_bits); ++i) {
    const int len = t.fast[i] >> 8, r = (t.fast[i] >> 4) & 15, size = t.fast[i] & 15;
    if (!t.fast[i] || !size || len + size > fast_bits) continue;
    int v = static_cast<int>((i >> (fast_bits - len - size)) & ((1u << size) - 1));
    if (v < (1 << (size - 1))) v -= (1 << size) - 1;
    t.fast_ac[i] = v * 256 + r * 16 + len + size;
  }
  t.defined = true;
  return true;
}

// Entropy-coded bits, most significant first. Stuffed zero bytes are dropped;
// at a marker (or the end of the data) the reader supplies zero bits.
struct bit_reader {
  const std::uint8_t* p = nullptr;
  const std::uint8_t* end = nullptr;
  std::uint64_t buf = 0;  // next bit is bit 63
  int n = 0;
  bool marker = false;

  void fill() {
    if (!marker && end - p >= 8) {  // eight bytes without 0xFF: take as many as fit at once
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t x = ~w;
      if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) == 0) {
        w = __builtin_bswap64(w);
        const int take = (64 - n) >> 3;
        buf |= (w >> (64 - 8 * take)) << (64 - n - 8 * take);
        p += take;
        n += 8 * take;
        return;
      }
    }
    while (n <= 56) {
      unsigned b = 0;
      if (!marker) {
        if (p < end && *p != 0xFF) {
          b = *p++;
        } else if (p + 1 < end && p[1] == 0x00) {
          b = 0xFF;
          p += 2;
        } else {
          marker = true;
        }
      }
      buf |= std::uint64_t{b} << (56 - n);
      n += 8;
    }
  }

  unsigned get(int s) {  // 1 <= s <= 16
    if (n < s) fill();
    const unsigned v = static_cast<unsigned>(buf >> (64 - s));
    buf <<= s;
    n -= s;
    return v;
  }

  int decode(const huffman& t) {
    if (n < 16) fill();
    const unsigned f = t.fast[buf >> (64 - fast_bits)];
    if (f) {
      const int len = static_cast<int>(f >> 8);
      buf <<= len;
      n -= len;
      return static_cast<int>(f & 0xFF);
    }
    const std::uint32_t c16 = static_cast<std::uint32_t>(buf >> 48);
    int l = fast_bits + 1;
    while (c16 >= t.end16[l]) ++l;
    if (l > 16) {  // no such code: damaged data
      buf <<= 16;
      n -= 16;
      return 0;
    }
    const std::int32_t i = static_cast<std::int32_t>(c16 >> (16 - l)) + t.delta[l];
    buf <<= l;
    n -= l;
    return i >= 0 && i < t.count ? t.values[i] : 0;
  }

  // A coefficient of s bits in JPEG's sign convention.
  int extend(int s) {
    const int v = static_cast<int>(get(s));
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
  }

  // Restart: drop the buffered bits and step over the next RSTn marker.
  void restart() {
    buf = 0;
    n = 0;
    marker = false;
    while (p + 1 < end && !(p[0] == 0xFF && p[1] >= 0xD0 && p[1] <= 0xD7)) ++p;
    if (p + 1 < end) p += 2;
    else marker = true;
  }
};

struct component {
  int id = 0;
  int h = 1, v = 1;
  int tq = 0;
  int td = 0, ta = 0;
  int pred = 0;
};

// Dequantised coefficients are kept within 16 bits; real data never comes near.
inline std::int32_t clamp16(std::int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// Decodes one block into natural order; returns false when it has only a DC term.
bool decode_block(bit_reader& br, const huffman& dc, const huffman& ac, int& pred, const std::uint16_t* q,
                  std::int32_t* blk) {
  const int t = br.decode(dc);
  const int diff = t > 0 && t <= 16 ? br.extend(t) : 0;
  pred = static_cast<std::int16_t>(static_cast<std::uint16_t>(pred + diff));  // damaged data wraps
  blk[0] = clamp16(pred * q[0]);
  bool ac_terms = false;
  for (int k = 1; k < 64;) {
    if (br.n < 16) br.fill();
    if (const std::int32_t fa = ac.fast_ac[br.buf >> (64 - fast_bits)]) {
      const int len = fa & 15;
      br.buf <<= len;
      br.n -= len;
      k += (fa >> 4) & 15;
      if (k > 63) break;
      blk[zigzag[k]] = clamp16((fa >> 8) * q[k]);
      ac_terms = true;
      ++k;
      continue;
    }
    const int rs = br.decode(ac);
    const int r = rs >> 4, s = rs & 15;
    if (s == 0) {
      if (r != 15) break;
      k += 16;
      continue;
    }
    k += r;
    if (k > 63) break;
    blk[zigzag[k]] = clamp16(br.extend(s) * q[k]);
    ac_terms = true;
    ++k;
  }
  return ac_terms;
}

// Integer inverse DCT: the Loeffler-Ligtenberg-Moschytz factorisation with
// 13-bit constants and two extra bits kept between the column and row passes,
// so results match the common "islow" integer IDCT exactly. Arithmetic runs on
// unsigned lanes (damaged data may overflow, which must wrap, not trap);
// shifts reinterpret the lanes as signed.
typedef std::uint32_t u32x4 __attribute__((vector_size(16)));
typedef std::int32_t i32x4 __attribute__((vector_size(16)));

constexpr int const_bits = 13, pass1_bits = 2;
constexpr std::uint32_t c0_298631336 = 2446, c0_390180644 = 3196, c0_541196100 = 4433, c0_765366865 = 6270,
                        c0_899976223 = 7373, c1_175875602 = 9633, c1_501321110 = 12299, c1_847759065 = 15137,
                        c1_961570560 = 16069, c2_053119869 = 16819, c2_562915447 = 20995, c3_072711026 = 25172;

// Vectors never cross a function boundary by value (their calling convention
// differs between targets); the helpers below work through pointers.

// One 1-D pass over four lanes: in[0..7] are the eight inputs of each lane;
// out[0..7] the eight results before descaling.
inline void idct_1d(const u32x4 in[8], u32x4 out[8]) {
  u32x4 z2 = in[2], z3 = in[6];
  u32x4 z1 = (z2 + z3) * c0_541196100;
  const u32x4 t2 = z1 - z3 * c1_847759065;
  const u32x4 t3 = z1 + z2 * c0_765366865;
  z2 = in[0];
  z3 = in[4];
  const u32x4 t0 = (z2 + z3) << const_bits;
  const u32x4 t1 = (z2 - z3) << const_bits;
  const u32x4 t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;

  u32x4 o0 = in[7], o1 = in[5], o2 = in[3], o3 = in[1];
  z1 = o0 + o3;
  z2 = o1 + o2;
  z3 = o0 + o2;
  u32x4 z4 = o1 + o3;
  const u32x4 z5 = (z3 + z4) * c1_175875602;
  o0 = o0 * c0_298631336;
  o1 = o1 * c2_053119869;
  o2 = o2 * c3_072711026;
  o3 = o3 * c1_501321110;
  z1 = -(z1 * c0_899976223);
  z2 = -(z2 * c2_562915447);
  z3 = z5 - z3 * c1_961570560;
  z4 = z5 - z4 * c0_390180644;
  o0 += z1 + z3;
  o1 += z2 + z4;
  o2 += z2 + z3;
  o3 += z1 + z4;

  out[0] = t10 + o3;
  out[7] = t10 - o3;
  out[1] = t11 + o2;
  out[6] = t11 - o2;
  out[2] = t12 + o1;
  out[5] = t12 - o1;
  out[3] = t13 + o0;
  out[4] = t13 - o0;
}

inline std::uint8_t clamp_byte(std::int32_t v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Inverse DCT of a block (natural order) into 8x8 samples at `out` with row stride `stride`.
// Transposes the 4 x 4 lanes of v[0..3] in place.
inline void transpose4(u32x4* v) {
  const u32x4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
  const u32x4 t1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
  const u32x4 t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
  const u32x4 t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
  v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  v[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  v[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

typedef std::uint8_t u8x4 __attribute__((vector_size(4)));

// Inverse DCT of a block (natural order) into 8x8 samples at `out` with row stride `stride`.
void idct_block(const std::int32_t* blk, std::uint8_t* out, std::size_t stride) {
  alignas(16) std::uint32_t ws[64];  // transposed: ws[c * 8 + r] is column c, row r
  for (int g = 0; g < 2; ++g) {  // columns 4g .. 4g+3
    u32x4 in[8], res[8];
    for (int r = 0; r < 8; ++r) std::memcpy(&in[r], blk + r * 8 + 4 * g, 16);
    const u32x4 any_ac = in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7];
    if (!(any_ac[0] | any_ac[1] | any_ac[2] | any_ac[3])) {
      const u32x4 dc = in[0] << pass1_bits;
      for (int r = 0; r < 8; ++r) res[r] = dc;
    } else {
      idct_1d(in, res);
      for (int r = 0; r < 8; ++r)
        res[r] = (u32x4)((i32x4)(res[r] + (1u << (const_bits - pass1_bits - 1))) >> (const_bits - pass1_bits));
    }
    transpose4(res);
    transpose4(res + 4);
    for (int l = 0; l < 4; ++l) {
      std::memcpy(ws + (4 * g + l) * 8, &res[l], 16);
      std::memcpy(ws + (4 * g + l) * 8 + 4, &res[4 + l], 16);
    }
  }
  constexpr int shift = const_bits + pass1_bits + 3;
  for (int g = 0; g < 2; ++g) {  // rows 4g .. 4g+3
    u32x4 in[8], res[8];
    for (int k = 0; k < 8; ++k) std::memcpy(&in[k], ws + k * 8 + 4 * g, 16);
    idct_1d(in, res);
    for (int c = 0; c < 8; ++c) {
      i32x4 v = ((i32x4)(res[c] + (1u << (shift - 1))) >> shift) + 128;
      v &= (v > 0);                       // comparisons give all-ones lanes
      v = (v & ~(v > 255)) | (255 & (v > 255));
      res[c] = (u32x4)v;
    }
    transpose4(res);
    transpose4(res + 4);
    for (int l = 0; l < 4; ++l) {
      const u8x4 left = __builtin_convertvector(res[l], u8x4), right = __builtin_convertvector(res[4 + l], u8x4);
      std::memcpy(out + (4 * g + l) * stride, &left, 4);
      std::memcpy(out + (4 * g + l) * stride + 4, &right, 4);
    }
  }
}

void fill_dc(std::int32_t dc, std::uint8_t* out, std::size_t stride) {
  const std::uint8_t v = clamp_byte(((dc * 4 + 16) >> 5) + 128);
  for (int r = 0; r < 8; ++r) std::memset(out + r * stride, v, 8);
}

// YCbCr to RGBA with the JFIF equations in 16-bit fixed point, rounded:
// R = Y + (91881 Cr + 2^15) >> 16, G = Y + (-22554 Cb - 46802 Cr + 2^15) >> 16,
// B = Y + (116130 Cb + 2^15) >> 16. Each constant is written as a multiple of
// 2^16 plus a 16-bit remainder (91881 = 65536 + 26345, -46802 = -65536 + 18734,
// 116130 = 131072 - 14942): the results are identical and the products fit
// 16 x 16 -> 32-bit multiplies, which vectorise well.
constexpr std::int32_t one_half = 1 << 15;

#if defined(__SSE2__)
// Eight pixels at a time with SSE2 (both builds have it), the same arithmetic
// as the loop below: each rounded product term comes from one multiply-add of
// 16-bit pairs into 32 bits, (C, 1) x (k, 2^14) or (Cb, Cr) x (kb, kr), plus
// the rest of the 2^15, shifted down; the sums stay within 16 bits and the
// final pack saturates to 0..255 as clamp_byte does. Returns the pixels done.
template <int h_step>
std::size_t convert_row_sse2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out,
                             std::size_t width) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), bias = _mm_set1_epi16(128);
  const __m128i k_r = _mm_set1_epi32(26345 | 16384 << 16), k_b = _mm_set1_epi32((-14942 & 0xFFFF) | 16384 << 16);
  const __m128i k_g = _mm_set1_epi32((-22554 & 0xFFFF) | 18734 << 16);
  const __m128i quarter = _mm_set1_epi32(1 << 14), half = _mm_set1_epi32(one_half);
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  // (lo, hi) x k summed in pairs, plus add, shifted down 16: eight 32-bit results packed to 16 bits.
  auto term = [](__m128i lo, __m128i hi, __m128i k, __m128i add) {
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(lo, hi), k), add), 16);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(lo, hi), k), add), 16);
    return _mm_packs_epi32(a, b);
  };
  // Eight chroma samples as 16-bit values less 128; with h_step 2 four, each twice.
  auto chroma = [&](const std::uint8_t* c) {
    __m128i v;
    if constexpr (h_step == 1) {
      v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    } else {
      std::int32_t four;
      std::memcpy(&four, c, 4);
      v = _mm_cvtsi32_si128(four);
      v = _mm_unpacklo_epi8(v, v);
    }
    return _mm_sub_epi16(_mm_unpacklo_epi8(v, zero), bias);
  };
  std::size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i Y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero);
    const __m128i Cb = chroma(cb + x / h_step), Cr = chroma(cr + x / h_step);
    const __m128i r = _mm_add_epi16(_mm_add_epi16(Y, Cr), term(Cr, one, k_r, quarter));
    const __m128i g = _mm_add_epi16(_mm_sub_epi16(Y, Cr), term(Cb, Cr, k_g, half));
    const __m128i b = _mm_add_epi16(_mm_add_epi16(Y, _mm_add_epi16(Cb, Cb)), term(Cb, one, k_b, quarter));
    const __m128i rg = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_packus_epi16(g, g));
    const __m128i ba = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 16), _mm_unpackhi_epi16(rg, ba));
  }
  return x;
}
#else
template <int h_step>
std::size_t convert_row_sse2(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*,
                             std::size_t) {
  return 0;
}
#endif

// Converts one output row; chroma samples repeat h_step times horizontally.
template <int h_step>
void convert_row(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out,
                 std::size_t width) {
  for (std::size_t x = convert_row_sse2<h_step>(y, cb, cr, out, width); x < width; ++x) {
    const std::int32_t Y = y[x];
    const std::int16_t Cb = static_cast<std::int16_t>(cb[x / h_step] - 128);
    const std::int16_t Cr = static_cast<std::int16_t>(cr[x / h_step] - 128);
    const std::int32_t r = Y + Cr + ((Cr * 26345 + one_half) >> 16);
    const std::int32_t g = Y - Cr + ((Cb * -22554 + Cr * 18734 + one_half) >> 16);
    const std::int32_t b = Y + 2 * Cb + ((Cb * -14942 + one_half) >> 16);
    const std::uint32_t px = std::uint32_t{clamp_byte(r)} | std::uint32_t{clamp_byte(g)} << 8 |
                             std::uint32_t{clamp_byte(b)} << 16 | 0xFF000000u;  // bytes R, G, B, A
    std::memcpy(out + 4 * x, &px, 4);
  }
}

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }

struct decoder {
  std::span<const std::uint8_t> d;
  std::size_t pos = 0;
  huffman dc[4], ac[4];
  std::uint16_t quant[16][64] = {};
  bool quant_defined[16] = {};
  component comp[3];
  bool frame = false;
  int width = 0, height = 0;
  unsigned restart_interval = 0;

  // Body of the segment at pos (after its marker): returns its length-counted bytes.
  bool segment(std::span<const std::uint8_t>& body) {
    if (d.size() - pos < 2) return false;
    const std::size_t len = be16(&d[pos]);
    if (len < 2 || d.size() - pos < len) return false;
    body = d.subspan(pos + 2, len - 2);
    pos += len;
    return true;
  }

  bool read_dqt(std::span<const std::uint8_t> b) {
    std::size_t i = 0;
    while (i < b.size()) {
      const unsigned pq = b[i] >> 4, tq = b[i] & 15;
      if (pq != 0 || b.size() - i < 65) return false;  // 16-bit tables are not baseline
      for (int k = 0; k < 64; ++k) quant[tq][k] = b[i + 1 + k];
      quant_defined[tq] = true;
      i += 65;
    }
    return true;
  }

  bool read_dht(std::span<const std::uint8_t> b) {
    std::size_t i = 0;
    while (i < b.size()) {
      if (b.size() - i < 17) return false;
      const unsigned tc = b[i] >> 4, th = b[i] & 15;
      if (tc > 1 || th > 3) return false;
      int total = 0;
      for (int k = 0; k < 16; ++k) total += b[i + 1 + k];
      if (total > 256 || b.size() - i - 17 < static_cast<std::size_t>(total)) return false;
      if (!build(tc == 0 ? dc[th] : ac[th], &b[i + 1], &b[i + 17], total)) return false;
      i += 17 + static_cast<std::size_t>(total);
    }
    return true;
  }

  bool read_sof0(std::span<const std::uint8_t> b) {
    if (b.size() < 6 + 9 || b[0] != 8) return false;
    height = static_cast<int>(be16(&b[1]));
    width = static_cast<int>(be16(&b[3]));
    if (b[5] != 3 || !image_size_ok(width, height)) return false;  // height 0 (set later by DNL) is refused
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t* p = &b[6 + 3 * c];
      comp[c].id = p[0];
      comp[c].h = p[1] >> 4;
      comp[c].v = p[1] & 15;
      comp[c].tq = p[2] & 15;
      if (comp[c].id != c + 1 || p[2] > 15) return false;
    }
    // Luma 1x1, 2x1, 1x2 or 2x2; both chroma components 1x1.
    if (comp[0].h < 1 || comp[0].h > 2 || comp[0].v < 1 || comp[0].v > 2) return false;
    for (int c = 1; c < 3; ++c)
      if (comp[c].h != 1 || comp[c].v != 1) return false;
    frame = true;
    return true;
  }

  bool read_sos(std::span<const std::uint8_t> b) {
    if (!frame || b.size() < 1 + 6 + 3 || b[0] != 3) return false;
    for (int c = 0; c < 3; ++c) {
      if (b[1 + 2 * c] != c + 1) return false;
      comp[c].td = b[2 + 2 * c] >> 4;
      comp[c].ta = b[2 + 2 * c] & 15;
      if (comp[c].td > 3 || comp[c].ta > 3 || !dc[comp[c].td].defined || !ac[comp[c].ta].defined ||
          !quant_defined[comp[c].tq])
        return false;
    }
    return true;
  }

  std::vector<std::uint8_t> scan();
  std::vector<std::uint8_t> run();
};

std::vector<std::uint8_t> decoder::scan() {
  const int H = comp[0].h, V = comp[0].v;
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  const std::size_t mcu_w = 8 * static_cast<std::size_t>(H), mcu_h = 8 * static_cast<std::size_t>(V);
  const std::size_t mcus_x = (w + mcu_w - 1) / mcu_w, mcus_y = (h + mcu_h - 1) / mcu_h;
  // Every block takes at least two bits (a DC code and an end-of-block code).
  const std::uint64_t blocks = std::uint64_t{mcus_x} * mcus_y * static_cast<std::uint64_t>(H * V + 2);
  if (blocks > std::uint64_t{d.size() - pos} * 4) return {};

  std::vector<std::uint8_t> out, luma, chroma;
  try {
    out.resize(w * h * 4);
    luma.resize(mcus_x * mcu_w * mcu_h);
    chroma.resize(mcus_x * 8 * 8 * 2);
  } catch (const std::bad_alloc&) {
    return {};
  }
  const std::size_t ls = mcus_x * mcu_w, cs = mcus_x * 8;
  std::uint8_t* cb_plane = chroma.data();
  std::uint8_t* cr_plane = chroma.data() + cs * 8;

  bit_reader br;
  br.p = d.data() + pos;
  br.end = d.data() + d.size();
  for (auto& c : comp) c.pred = 0;
  alignas(16) std::int32_t blk[64];
  unsigned todo = restart_interval;

  std::memset(blk, 0, sizeof blk);
  auto block = [&](component& c, std::uint8_t* dst, std::size_t stride) {
    if (decode_block(br, dc[c.td], ac[c.ta], c.pred, quant[c.tq], blk)) {
      idct_block(blk, dst, stride);
      std::memset(blk, 0, sizeof blk);
    } else {
      fill_dc(blk[0], dst, stride);
      blk[0] = 0;
    }
  };

  for (std::size_t my = 0; my < mcus_y; ++my) {
    for (std::size_t mx = 0; mx < mcus_x; ++mx) {
      if (restart_interval) {
        if (todo == 0) {
          br.restart();
          for (auto& c : comp) c.pred = 0;
          todo = restart_interval;
        }
        --todo;
      }
      for (int v = 0; v < V; ++v)
        for (int hh = 0; hh < H; ++hh)
          block(comp[0], luma.data() + (8 * static_cast<std::size_t>(v)) * ls + mx * mcu_w + 8 * static_cast<std::size_t>(hh), ls);
      block(comp[1], cb_plane + mx * 8, cs);
      block(comp[2], cr_plane + mx * 8, cs);
    }
    const std::size_t rows = std::min(mcu_h, h - my * mcu_h);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* yrow = luma.data() + r * ls;
      const std::size_t cr_row = (r / static_cast<std::size_t>(V)) * cs;
      std::uint8_t* o = out.data() + (my * mcu_h + r) * w * 4;
      if (H == 1) convert_row<1>(yrow, cb_plane + cr_row, cr_plane + cr_row, o, w);
      else convert_row<2>(yrow, cb_plane + cr_row, cr_plane + cr_row, o, w);
    }
  }
  return out;
}

std::vector<std::uint8_t> decoder::run() {
  // SOI, then JFIF APP0 (version 1, no thumbnail) or an APP1 segment.
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8 || d[2] != 0xFF) return {};
  pos = 4;
  std::span<const std::uint8_t> body;
  if (d[3] == 0xE0) {
    if (!segment(body) || body.size() < 14 || std::memcmp(body.data(), "JFIF", 5) != 0 || body[5] != 1 ||
        body[12] != 0 || body[13] != 0)
      return {};
  } else if (d[3] == 0xE1) {
    if (!segment(body)) return {};
  } else {
    return {};
  }
  while (pos < d.size()) {
    if (d[pos] != 0xFF) {  // stray byte between segments
      ++pos;
      continue;
    }
    while (pos < d.size() && d[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= d.size()) break;
    const std::uint8_t m = d[pos++];
    if (m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7) || m == 0x01 || m == 0x00) continue;
    if (!segment(body)) return {};
    switch (m) {
      case 0xC0:
        if (!read_sof0(body)) return {};
        break;
      case 0xC4:
        if (!read_dht(body)) return {};
        break;
      case 0xDB:
        if (!read_dqt(body)) return {};
        break;
      case 0xDD:
        if (body.size() < 2) return {};
        restart_interval = be16(body.data());
        break;
      case 0xDA:
        if (!read_sos(body)) return {};
        return scan();
      case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
      case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        return {};  // extended, progressive, lossless, hierarchical or arithmetic-coded
      default:
        break;  // APPn, COM and the rest
    }
  }
  return {};
}

}  // namespace

bool jpg_probe_mem(std::span<const std::uint8_t> data) {
  return data.size() > 12 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF &&
         (data[3] == 0xE0 || data[3] == 0xE1);
}

bool jpg_probe(const std::string& file) {
  std::uint8_t head[13];
  std::ifstream in;
  return open_regular_file(in, file) && in.read(reinterpret_cast<char*>(head), 13) && jpg_probe_mem(head);
}

std::vector<std::uint8_t> jpg_decode(std::span<const std::uint8_t> data, int& width, int& height) {
  std::unique_ptr<decoder> dec;
  try {
    dec = std::make_unique<decoder>();  // about 10 KiB of tables
  } catch (const std::bad_alloc&) {
    return {};
  }
  dec->d = data;
  std::vector<std::uint8_t> px = dec->run();
  if (!px.empty()) {
    width = dec->width;
    height = dec->height;
  }
  return px;
}

std::vector<std::uint8_t> jpg_load(const std::string& file, int& width, int& height) {
  std::vector<std::uint8_t> bytes;
  if (!read_image_file(file, bytes)) return {};
  return jpg_decode(bytes, width, height);
}

std::vector<std::uint8_t> jpg_ldimg(const std::string& file, bool, bool, rgba32, int& width, int& height) {
  return jpg_load(file, width, height);
}

std::vector<std::uint8_t> jpg_ldimg_mem(std::span<const std::uint8_t> data, bool, bool, rgba32, int& width,
                                        int& height) {
  return jpg_decode(data, width, height);
}

}  // namespace nevo
