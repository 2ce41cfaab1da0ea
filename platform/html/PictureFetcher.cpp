/*
 * Loads the pictures a page names, one at a time, on a worker thread. fetch queues an address
 * under m_lock and wakes the worker. run takes the oldest address, loads it with the lock
 * released, appends the result to m_done and calls m_arrived. take swaps the finished results out
 * under the same lock. load reads a local file or an http/https transfer into a Download, checks
 * the byte and pixel caps, records cap refusals in the shared RefusedPictures, and only then
 * decodes.
 */
#include "platform/html/PictureFetcher.h"

#include "platform/base/AsciiCase.h"
#include "platform/base/DebugLog.h"
#include "platform/net/CrackedUrl.h"
#include "platform/net/WebTransfer.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace plat::html {
namespace {

// What a transfer or file read has gathered so far; too_large tells a cap refusal apart from other
// failures, and stop lets the progress callback end the transfer.
struct Download {
    std::vector<std::byte> bytes;
    bool too_large{false};
    std::stop_token stop;
};

// libcurl write callback: returning 0 instead of n makes curl abort with a write error. The cap is
// checked before appending, so bytes never exceed max_picture_bytes; with 4 MiB as the cap and
// 4,194,000 bytes held, a 500-byte chunk is refused.
size_t collect(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* d = static_cast<Download*>(user);
    const size_t n = size * count;
    if (d->bytes.size() + n > max_picture_bytes) {
        d->too_large = true;
        return 0;
    }
    const auto* from = reinterpret_cast<const std::byte*>(data);
    d->bytes.insert(d->bytes.end(), from, from + n);
    return n;
}

// A nonzero return aborts the transfer, so a stop request ends a download in progress.
int keep_going(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    return static_cast<Download*>(user)->stop.stop_requested() ? 1 : 0;
}

bool fetch_web(const std::string& url, Download& d, std::string& error)
{
    EasyHandle easy = open_web_transfer(url);
    if (!easy) {
        error = "no transfer handle";
        return false;
    }
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, keep_going);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &d);
    // Without this, libcurl never calls keep_going.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // An HTTP error status fails the transfer, so an error page is never handed to the decoder.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    // A server that stops sending gives the picture up rather than holding the queue.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 20L);
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return true;
    // A write abort from collect would otherwise be reported as curl's generic write error.
    error = d.too_large ? "larger than the picture cap" : curl_easy_strerror(rc);
    return false;
}

bool read_local(const std::string& path, Download& d, std::string& error)
{
    // The deleter closes the file on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "cannot open";
        return false;
    }
    std::byte chunk[65536];
    while (const size_t n = std::fread(chunk, 1, sizeof chunk, file.get())) {
        if (d.bytes.size() + n > max_picture_bytes) {
            d.too_large = true;
            error = "larger than the picture cap";
            return false;
        }
        d.bytes.insert(d.bytes.end(), chunk, chunk + n);
    }
    return true;
}

bool is_web(std::string_view src)
{
    return starts_with_nocase(src, "http://") || starts_with_nocase(src, "https://");
}

}  // namespace

std::string local_picture_path(std::string_view src)
{
    // A leading slash is used as a path as it stands, without URL parsing.
    if (src.starts_with('/')) return std::string(src);
    if (!starts_with_nocase(src, "file:///")) return {};
    const std::optional<CrackedUrl> url = crack_url(src);
    // Only a file address with an empty host names a local file; any other gives an empty path,
    // which load does not read.
    if (!url || url->scheme_name != "file" || !url->host.empty()) return {};
    return url->path;
}

bool RefusedPictures::holds(const std::string& src) const
{
    std::scoped_lock hold(m_lock);
    return m_sources.count(src) != 0;
}

void RefusedPictures::add(const std::string& src)
{
    std::scoped_lock hold(m_lock);
    m_sources.insert(src);
}

void RefusedPictures::forget()
{
    std::scoped_lock hold(m_lock);
    m_sources.clear();
}

PictureFetcher::PictureFetcher(std::function<void()> arrived, std::shared_ptr<RefusedPictures> refused)
    : m_arrived(std::move(arrived)), m_refused(std::move(refused)), m_worker([this](std::stop_token stop) { run(stop); })
{
}

PictureFetcher::~PictureFetcher()
{
    // The stop request also ends the stop-aware wait in run; m_worker, the last member, is joined
    // first as it is destroyed.
    m_worker.request_stop();
    m_wake.notify_all();
}

void PictureFetcher::fetch(std::string src)
{
    {
        std::scoped_lock hold(m_lock);
        m_queue.push_back(std::move(src));
    }
    m_wake.notify_all();
}

std::vector<FetchedPicture> PictureFetcher::take()
{
    std::vector<FetchedPicture> done;
    std::scoped_lock hold(m_lock);
    done.swap(m_done);
    return done;
}

void PictureFetcher::run(std::stop_token stop)
{
    for (;;) {
        std::string src;
        {
            std::unique_lock hold(m_lock);
            // Returns false only when stop is requested while the queue is empty.
            if (!m_wake.wait(hold, stop, [this] { return !m_queue.empty(); })) return;
            src = std::move(m_queue.front());
            m_queue.pop_front();
        }
        FetchedPicture picture = load(src, stop);
        // A result finished during shutdown is dropped, so m_arrived is not called while the owner
        // is being destroyed.
        if (stop.stop_requested()) return;
        if (!picture.ok) debug_log("picture not shown: " + src + ": " + picture.error);
        {
            std::scoped_lock hold(m_lock);
            m_done.push_back(std::move(picture));
        }
        m_arrived();
    }
}

FetchedPicture PictureFetcher::load(const std::string& src, std::stop_token stop) const
{
    FetchedPicture picture;
    picture.src = src;
    // A source refused for a cap before is answered without any transfer.
    if (m_refused && m_refused->holds(src)) {
        picture.error = "refused before for the picture cap";
        return picture;
    }
    Download d;
    d.stop = stop;
    const std::string path = local_picture_path(src);
    bool got = false;
    if (!path.empty())
        got = read_local(path, d, picture.error);
    else if (is_web(src))
        got = fetch_web(src, d, picture.error);
    else
        picture.error = "not a picture address this view fetches";
    DecodedImage header;
    // Only the header is read before the pixel check, so an oversized picture is never fully
    // decoded; 2048 by 2048 passes, 2049 by 2048 is refused.
    if (got && read_image_bytes_header(d.bytes, header, picture.error) &&
        long(header.width) * header.height > max_picture_pixels) {
        d.too_large = true;
        picture.error = "more pixels than the picture cap";
    }
    // Only cap refusals are remembered; a network or decode failure is tried again next time.
    if (d.too_large && m_refused) m_refused->add(src);
    // A header that fails to read leaves an error, so the picture is returned undecoded.
    if (!got || d.too_large || !picture.error.empty()) return picture;
    picture.ok = decode_image_bytes(d.bytes, picture.image, picture.error);
    return picture;
}

}
