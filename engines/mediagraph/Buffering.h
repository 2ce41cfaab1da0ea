#pragma once
// The rules a graph fed by a stream still arriving follows: when to pause
// for data and when to play on (one decision per position tick), how many
// bytes a refill waits for, and where the download is asked to go on from.

#include "platform/base/Types.h"

#include <optional>

namespace mediagraph {

// The position thread's period while a stream feeds the graph.
inline constexpr DWORD BUFFERING_TICK_MS = 500;
// The read-ahead of a refill: never less, never more.
inline constexpr LONGLONG READ_AHEAD_MIN = 0x20000;
inline constexpr LONGLONG READ_AHEAD_MAX = 0x80000;
// The size told for a stream whose size is not known yet.
inline constexpr LONGLONG UNKNOWN_STREAM_SIZE = 0x2000000;

class BufferingWatch {
public:
    enum class Action { None, PauseForData, Resume };

    // One tick of a stream the user has not paused. `paused`: the graph is
    // paused; `data_needed`: a refill is still pending. Times in milliseconds,
    // the duration 0 while unknown.
    Action tick(LONGLONG position_ms, LONGLONG duration_ms, bool paused, bool data_needed);
    void reset() { *this = BufferingWatch(); }

private:
    LONGLONG m_last_ms = 0;
    int m_countdown = 0;   // ticks left; a stall seen at 1 pauses
};

// Where the download goes on from when a read finds neither its segment nor
// the one before it arrived. A seek ahead moves it to the read. A splitter
// seeking reads about there: it skips ahead over tags, then walks back tag by
// tag to the key frame before the target. Each read moved the download, each
// move a new request to the server, a dozen or more for one seek. Now a read
// inside the run asked for, or just past its end, waits for the transfer
// bringing it; one just before it goes back as far again as the run is long
// (four segments at least), so a walk back over n segments moves it about
// log2 n times, and the transfer starts at most as far again before the key
// frame.
class DownloadMoves {
public:
    // The segment the download goes on from for a read in `segment`; none
    // when it is on its way there already.
    std::optional<LONGLONG> missing(LONGLONG segment);
    void reset() { *this = DownloadMoves(); }

private:
    LONGLONG m_from = -1;   // the run last asked for, in segments; none below 0
    LONGLONG m_to = -1;
};

// Bytes to wait for from `position`: the store's size for `buffer_time_s` of
// play when the duration (seconds) is over one second, else `last`; kept
// within READ_AHEAD_MIN..READ_AHEAD_MAX and never past `total`.
LONGLONG read_ahead_size(LONGLONG total, LONG buffer_time_s, LONGLONG duration_s, LONGLONG last, LONGLONG position);

}
