#pragma once

// The units the filters' media times share: the graph's clock counts
// 100-nanosecond steps, and a stream that names no frame rate runs at 25.

#include "platform/dshow/DShowTypes.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace filters {

inline constexpr AVRational media_time_base{1, 10000000};
inline constexpr REFERENCE_TIME default_frame_time = 400000;

}
