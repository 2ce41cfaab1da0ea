#include "outside/ostrel/RangeFetch.h"

#include "outside/ostrel/SegmentFile.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/DebugLog.h"
#include "platform/net/WebTransfer.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace ostrel {
namespace {

struct Fetch {
    const FetchRequest& request;
    SegmentFile& file;
    const std::atomic<bool>& interrupt;
    const std::function<void(LONGLONG, LONGLONG)>& progress;
    long status = 0;              // of the last response header block
    LONGLONG range_first = -1;    // from Content-Range
    LONGLONG range_total = -1;
    LONGLONG length = -1;         // from Content-Length
    std::string etag;             // the response's validators
    std::string last_modified;
    std::string reason;
    bool started = false;         // body seen and checked
    LONGLONG run_start = 0;
    LONGLONG position = 0;
    FetchResult failure = FetchResult::Done;   // why a callback stopped the transfer
};

std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

// The validator of the content: ETag, else Last-Modified (weak tags cannot ask If-Range).
std::string validator_of(const Fetch& f)
{
    if (!f.etag.empty())
        return f.etag.starts_with("W/") ? std::string() : f.etag;
    return f.last_modified;
}

std::size_t on_header(char* data, std::size_t, std::size_t size, void* user) noexcept
{
    auto& f = *static_cast<Fetch*>(user);
    std::string_view line(data, size);
    if (line.starts_with("HTTP/")) {
        // Each response of a redirect chain starts afresh.
        f.status = 0;
        f.range_first = f.range_total = f.length = -1;
        f.etag.clear();
        f.last_modified.clear();
        std::sscanf(std::string(line).c_str(), "HTTP/%*s %ld", &f.status);
    } else if (plat::starts_with_nocase(line, "content-range:")) {
        long long first = -1, last = -1, total = -1;
        if (std::sscanf(std::string(line.substr(14)).c_str(), " bytes %lld-%lld/%lld", &first, &last, &total) == 3) {
            f.range_first = first;
            f.range_total = total;
        }
    } else if (plat::starts_with_nocase(line, "etag:")) {
        f.etag = trimmed(line.substr(5));
    } else if (plat::starts_with_nocase(line, "last-modified:")) {
        f.last_modified = trimmed(line.substr(14));
    } else if (plat::starts_with_nocase(line, "content-length:")) {
        long long length = -1;
        if (std::sscanf(std::string(line.substr(15)).c_str(), " %lld", &length) == 1)
            f.length = length;
    }
    return size;
}

// Checks the response before its first byte is stored; false stops the transfer.
bool begin_body(Fetch& f)
{
    f.started = true;
    const std::string validator = validator_of(f);
    if (f.status == 206) {
        if (f.range_first != f.request.first_byte || f.range_total < 0) {
            f.failure = FetchResult::HttpError;
            f.reason = "the server answered another range";
            plat::debug_log("ostrel: unexpected range answer from " + f.request.url);
            return false;
        }
        const std::string known = f.file.validator();
        if (!f.file.set_total(f.range_total) || (!known.empty() && !validator.empty() && known != validator)) {
            plat::debug_log("ostrel: the content changed, fetching it again: " + f.request.url);
            f.file.restart();
            f.failure = FetchResult::Changed;
            return false;
        }
        if (!validator.empty())
            f.file.set_validator(validator);
        f.run_start = f.position = f.request.first_byte;
        return true;
    }
    if (f.status == 200) {
        // The server sends the whole content (it ignores ranges, or the
        // validator no longer matches): what was kept is dropped, the new
        // content is stored from the start.
        if (f.file.downloaded() > 0 || f.file.total() >= 0)
            f.file.restart();
        if (f.length >= 0)
            f.file.set_total(f.length);
        if (!validator.empty())
            f.file.set_validator(validator);
        f.run_start = f.position = 0;
        return true;
    }
    // A server in trouble (5xx, a timeout, too many requests) may answer the
    // next attempt; any other refusal says the file is not there for us.
    const bool passing = f.status >= 500 || f.status == 408 || f.status == 429;
    f.failure = f.status == 416 ? FetchResult::RangeRefused
                : passing       ? FetchResult::NetworkError
                                : FetchResult::HttpError;
    f.reason = "the server answered HTTP " + std::to_string(f.status);
    plat::debug_log("ostrel: HTTP " + std::to_string(f.status) + " from " + f.request.url);
    return false;
}

std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) noexcept
{
    auto& f = *static_cast<Fetch*>(user);
    if (f.interrupt) {
        f.failure = FetchResult::Interrupted;
        return 0;
    }
    if (!f.started && !begin_body(f))
        return 0;
    if (int error = f.file.write(f.run_start, f.position, data, size)) {
        f.reason = std::strerror(error);
        plat::debug_log("ostrel: cannot write the download of " + f.request.url + ": " + f.reason);
        f.failure = FetchResult::WriteFailed;
        return 0;
    }
    f.position += static_cast<LONGLONG>(size);
    f.progress(f.run_start, f.position - f.run_start);
    return size;
}

// Failures that another attempt cannot mend: the address itself is refused
// (a scheme other than http and https, a malformed address, a redirect loop).
bool refused_for_good(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
        return true;
    default:
        return false;
    }
}

int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto& f = *static_cast<Fetch*>(user);
    if (f.interrupt) {
        f.failure = FetchResult::Interrupted;
        return 1;
    }
    return 0;
}

}

FetchResult fetch_range(const FetchRequest& request, SegmentFile& file, const std::atomic<bool>& interrupt,
                        const std::function<void(LONGLONG, LONGLONG)>& progress, std::string& reason)
{
    plat::EasyHandle easy = plat::open_web_transfer(request.url);
    if (!easy)
        return FetchResult::NetworkError;
    Fetch f{request, file, interrupt, progress};
    CURL* e = easy.get();
    // The whole content is asked for without a range: a server may refuse any
    // range of an empty file (416).
    std::string range;
    curl_slist* headers = nullptr;
    if (request.first_byte > 0 || request.last_byte >= 0) {
        range = std::to_string(request.first_byte) + "-";
        if (request.last_byte >= 0)
            range += std::to_string(request.last_byte);
        curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
        if (const std::string validator = file.validator(); !validator.empty())
            headers = curl_slist_append(headers, ("If-Range: " + validator).c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.stall_time.count()));
    // A transfer under about a kilobyte a second for the stall time is as
    // good as stalled: a byte now and then never ended it, and held its slot.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_time.count()));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &f);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &f);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_tick);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &f);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(e);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    reason = f.reason;
    if (f.failure != FetchResult::Done)
        return f.failure;
    if (interrupt)
        return FetchResult::Interrupted;
    if (code != CURLE_OK) {
        plat::debug_log(std::string("ostrel: ") + curl_easy_strerror(code) + ": " + request.url);
        reason = curl_easy_strerror(code);
        return refused_for_good(code) ? FetchResult::HttpError : FetchResult::NetworkError;
    }
    if (!f.started && !begin_body(f)) {   // a response without a body
        reason = f.reason;
        return f.failure;
    }
    if (file.total() < 0)
        file.finish_unknown_size(f.position);
    return FetchResult::Done;
}

}
