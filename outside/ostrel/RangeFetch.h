#pragma once
// One HTTP GET of a run of segments into a SegmentFile, with libcurl.

#include "platform/base/Types.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace ostrel {

class SegmentFile;

enum class FetchResult {
    Done,           // the run arrived whole
    Interrupted,    // the caller's flag stopped it
    Changed,        // the content changed (another size or validator): the file was emptied
    RangeRefused,   // 416: the range asked for is not in the content
    HttpError,      // refused: the server (a 4xx status, or no content) or the address itself
    WriteFailed,    // the file cannot take the bytes (full disk, ...): no use trying again
    NetworkError,   // worth another attempt: the network failed, or the server (5xx, 408, 429)
};

struct FetchRequest {
    std::string url;
    LONGLONG first_byte;
    LONGLONG last_byte;   // inclusive; -1: to the end
    std::chrono::seconds stall_time;
};

// Asks for the whole content, without a range, when the request starts at 0
// and runs to the end; a resume sends the file's validator as If-Range, so a
// changed source answers with the whole new content, which replaces the old.
// progress(run_start, bytes since run_start) after every write, on the calling
// thread. reason: why a failure happened, for the user.
FetchResult fetch_range(const FetchRequest& request, SegmentFile& file, const std::atomic<bool>& interrupt,
                        const std::function<void(LONGLONG, LONGLONG)>& progress, std::string& reason);

}
