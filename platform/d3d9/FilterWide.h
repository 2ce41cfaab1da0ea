#pragma once

// Linear filtering's two passes at AVX2 width, for processors that have it.
// Each does the first pixels of the row, a whole number of steps, and
// returns how many: the SSE2 passes in Raster.cpp do the rest.

#include <cstdint>

namespace plat::raster {

// Per column n, texels near[n] and near[n] + 1 mixed by weights[n] (right << 16 | left, of 256), less 32768.
int filter_row_wide(const std::uint32_t* texels, const int* near, const std::uint32_t* weights, int count,
                    std::int16_t* out);

// Two filtered rows mixed down by (256 - wy, wy) into pixels.
int mix_rows_wide(const std::int16_t* top, const std::int16_t* bottom, int wy, int count, std::uint32_t* out);

}
