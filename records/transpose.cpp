#include "records/transpose.h"

#include <cstddef>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PELLIX_AVX_INTERLEAVE 1
#elif defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "link/status.h"  // MAX_CHANNELS

namespace {

#ifdef PELLIX_AVX_INTERLEAVE
// Eight records of eight channels per step, one 8x8 transpose in 256-bit
// registers. The program is built for any x86-64, so this is chosen at run
// time where the processor has them. Returns how many records were done (a
// multiple of 8).
__attribute__((target("avx"))) int InterleaveEightAvx(const char* const* columns, int n,
                                                      float* values) {
  int k = 0;
  for (; k + 8 <= n; k += 8, values += 8 * MAX_CHANNELS) {
    const size_t at = size_t(k) * 4;
    __m256 r0 = _mm256_loadu_ps(reinterpret_cast<const float*>(columns[0] + at));
    __m256 r1 = _mm256_loadu_ps(reinterpret_cast<const float*>(columns[1] + at));
    __m256 r2 = _mm256_loadu_ps(reinterpret_cast<const float*>(columns[2] + at));
    __m256 r3 = _mm256_loadu_ps(reinterpret_cast<const float*>(columns[3] + at));
    __m256 r4 = _mm256_loadu_ps(reinterpret_cast<const float*>(columns[4] + at));
    __m256 r5 = _mm256_loadu_ps(reinterpret_cast<const float*>(columns[5] + at));
    __m256 r6 = _mm256_loadu_ps(reinterpret_cast<const float*>(columns[6] + at));
    __m256 r7 = _mm256_loadu_ps(reinterpret_cast<const float*>(columns[7] + at));
    __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    __m256 t4 = _mm256_unpacklo_ps(r4, r5), t5 = _mm256_unpackhi_ps(r4, r5);
    __m256 t6 = _mm256_unpacklo_ps(r6, r7), t7 = _mm256_unpackhi_ps(r6, r7);
    __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    _mm256_storeu_ps(values + 0 * MAX_CHANNELS, _mm256_permute2f128_ps(u0, u4, 0x20));
    _mm256_storeu_ps(values + 1 * MAX_CHANNELS, _mm256_permute2f128_ps(u1, u5, 0x20));
    _mm256_storeu_ps(values + 2 * MAX_CHANNELS, _mm256_permute2f128_ps(u2, u6, 0x20));
    _mm256_storeu_ps(values + 3 * MAX_CHANNELS, _mm256_permute2f128_ps(u3, u7, 0x20));
    _mm256_storeu_ps(values + 4 * MAX_CHANNELS, _mm256_permute2f128_ps(u0, u4, 0x31));
    _mm256_storeu_ps(values + 5 * MAX_CHANNELS, _mm256_permute2f128_ps(u1, u5, 0x31));
    _mm256_storeu_ps(values + 6 * MAX_CHANNELS, _mm256_permute2f128_ps(u2, u6, 0x31));
    _mm256_storeu_ps(values + 7 * MAX_CHANNELS, _mm256_permute2f128_ps(u3, u7, 0x31));
  }
  return k;
}
#endif

// Writes n records of 8 values into values, taking channel c of record k
// from columns[c] + 4k for the channels in use and zero for the others. The
// fixed count lets the compiler unroll the common case of 8 channels.
template <int FIXED>
void Interleave(const char* const* columns, int n, float* values, int channels = FIXED) {
  const int used = FIXED > 0 ? FIXED : channels;
  int k = 0;
#ifdef PELLIX_AVX_INTERLEAVE
  static const bool avx = __builtin_cpu_supports("avx");
  if (used == MAX_CHANNELS && avx) {
    k = InterleaveEightAvx(columns, n, values);
    values += size_t(k) * MAX_CHANNELS;
  }
#endif
#ifdef __SSE2__
  if (used == MAX_CHANNELS) {
    // Four records at a time: two 4x4 transposes per step.
    for (; k + 4 <= n; k += 4, values += 4 * MAX_CHANNELS) {
      __m128 a[MAX_CHANNELS];
      for (int c = 0; c < MAX_CHANNELS; ++c)
        a[c] = _mm_loadu_ps(reinterpret_cast<const float*>(columns[c] + size_t(k) * 4));
      _MM_TRANSPOSE4_PS(a[0], a[1], a[2], a[3]);
      _MM_TRANSPOSE4_PS(a[4], a[5], a[6], a[7]);
      for (int i = 0; i < 4; ++i) {
        _mm_storeu_ps(values + i * MAX_CHANNELS, a[i]);
        _mm_storeu_ps(values + i * MAX_CHANNELS + 4, a[4 + i]);
      }
    }
  }
#endif
  for (; k < n; ++k, values += MAX_CHANNELS) {
    for (int c = 0; c < used; ++c) std::memcpy(values + c, columns[c] + size_t(k) * 4, 4);
    for (int c = used; c < MAX_CHANNELS; ++c) values[c] = 0.0f;
  }
}

}  // namespace

void InterleaveColumns(const char* const* columns, int channels, int n, float* values) {
  if (channels == MAX_CHANNELS) {
    Interleave<MAX_CHANNELS>(columns, n, values);
  } else {
    Interleave<0>(columns, n, values, channels);
  }
}
