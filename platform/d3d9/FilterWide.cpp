// The two passes of linear filtering at AVX2 width (four or eight pixels a
// step), the same sums as Raster.cpp's SSE2 passes; this file alone is built
// for AVX2 and only runs where the processor has it.

#include "FilterWide.h"

#include <immintrin.h>

namespace plat::raster {

int filter_row_wide(const std::uint32_t* texels, const int* near, const std::uint32_t* weights, int count,
                    std::int16_t* out)
{
    const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi32(32768);
    // Per lane the weights of its first pixel, then of its second (the lanes hold pixels 0, 2 and 1, 3).
    const __m256i first = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), second = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        auto pair = [&](int n) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + near[i + n]));
        };
        // Lane 0: the pairs of pixels 0 and 1; lane 1: of pixels 2 and 3.
        __m256i pairs = _mm256_setr_m128i(_mm_unpacklo_epi64(pair(0), pair(1)), _mm_unpacklo_epi64(pair(2), pair(3)));
        __m256i w = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i)));
        auto mix = [&](__m256i words, __m256i which) {   // left's four channels, then right's
            __m256i across = _mm256_unpacklo_epi16(words, _mm256_unpackhi_epi64(words, words));
            return _mm256_sub_epi32(_mm256_madd_epi16(across, _mm256_permutevar8x32_epi32(w, which)), bias);
        };
        __m256i sums = _mm256_packs_epi32(mix(_mm256_unpacklo_epi8(pairs, zero), first),
                                          mix(_mm256_unpackhi_epi8(pairs, zero), second));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), sums);
    }
    return i;
}

int mix_rows_wide(const std::int16_t* top, const std::int16_t* bottom, int wy, int count, std::uint32_t* out)
{
    const __m256i weights = _mm256_set1_epi32(int(std::uint32_t(wy) << 16 | std::uint32_t(256 - wy)));
    const __m256i round = _mm256_set1_epi32(32768 * 257);
    auto lanes = [&](__m256i pairs) {
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs, weights), round), 16);
    };
    auto four = [&](int at) {   // pixels at .. at + 3, as 16-bit channels in order
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 4 * at));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 4 * at));
        return _mm256_packs_epi32(lanes(_mm256_unpacklo_epi16(a, b)), lanes(_mm256_unpackhi_epi16(a, b)));
    };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // Packing works per lane: the quarters come out as pixels 0-1, 4-5, 2-3, 6-7.
        __m256i bytes = _mm256_packus_epi16(four(i), four(i + 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(bytes, 0xd8));
    }
    return i;
}

}
