#include "engines/mediagraph/Buffering.h"

#include <algorithm>
#include <limits>

namespace mediagraph {

namespace {

constexpr LONGLONG stall_ms = 450;        // less progress than this in a tick is a stall
constexpr LONGLONG edge_ms = 2000;        // no pause this near the start or the end
constexpr LONGLONG play_out_ms = 5000;    // this near the end the rest plays without waiting
constexpr int countdown_on_stall = 4;
constexpr int countdown_on_resume = 8;
constexpr LONGLONG first_step_back = 4;   // segments: 128 KiB, a few seconds of a small clip
constexpr LONGLONG near_segments = 2;     // a read this near a run asked for is about it (a key frame's tag may span a segment)

}

BufferingWatch::Action BufferingWatch::tick(LONGLONG position_ms, LONGLONG duration_ms, bool paused, bool data_needed)
{
    Action action = Action::None;
    const LONGLONG remaining = duration_ms - position_ms;
    if (!paused) {
        const bool stall = position_ms >= m_last_ms && position_ms - m_last_ms < stall_ms;
        if (stall && position_ms > edge_ms && remaining > edge_ms) {
            if (m_countdown == 0) m_countdown = countdown_on_stall;
            else if (m_countdown == 1) action = Action::PauseForData;
        }
    } else if (!data_needed || remaining < play_out_ms) {
        action = Action::Resume;
        m_countdown = countdown_on_resume;
    }
    m_last_ms = position_ms;
    if (m_countdown > 0) --m_countdown;
    return action;
}

std::optional<LONGLONG> DownloadMoves::missing(LONGLONG segment)
{
    if (m_from >= 0 && segment >= m_from && segment <= m_to + near_segments) {
        m_to = std::max(m_to, segment);
        return std::nullopt;
    }
    if (m_from > 0 && segment < m_from && segment >= m_from - near_segments) {
        m_from = std::max<LONGLONG>(m_from - std::max(m_to - m_from + 1, first_step_back), 0);
        return m_from;
    }
    m_from = m_to = segment;
    return segment;
}

LONGLONG read_ahead_size(LONGLONG total, LONG buffer_time_s, LONGLONG duration_s, LONGLONG last, LONGLONG position)
{
    // A product past 64 bits, over any duration a medium has (at most 2^63
    // units of 100 ns), is far above the largest read-ahead.
    const bool past_64_bits = buffer_time_s > 0 && total > std::numeric_limits<LONGLONG>::max() / buffer_time_s;
    LONGLONG size = duration_s <= 1 ? last : past_64_bits ? READ_AHEAD_MAX : total * buffer_time_s / duration_s;
    size = std::clamp(size, READ_AHEAD_MIN, READ_AHEAD_MAX);
    return std::clamp<LONGLONG>(total - position, 0, size);
}

}
