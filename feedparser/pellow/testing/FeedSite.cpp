/*
 * A test web site that answers requests from a map of path to canned reply, together with helpers
 * that build RSS text, register the parser modules and write the parser's feed settings to the
 * registry. The server's threads run answer(), while the test thread calls serve, stall,
 * serve_late, release, requests and wait_for_request; all of them share the reply map, the request
 * log and the released flag under m_lock. m_changed wakes both kinds of waiter: tests waiting for
 * a request, and handlers holding a reply until release(). Once release() has run, every held or
 * late reply goes out at once, for the rest of the site's life.
 */
#include "feedparser/pellow/testing/FeedSite.h"

#include "components/common/regutil/ProgramKey.h"
#include "platform/base/Utf.h"
#include "platform/registry/Registry.h"

#include <chrono>

namespace feed_testing {

namespace {

// Upper bound for wait_for_request, so a request that never comes fails the test instead of
// hanging it.
constexpr auto patience = std::chrono::seconds(60);

// Replaces &, < and " with their entities, which is enough for both element text and double-quoted
// attribute values; every other byte, including bytes that are not valid in the charset, passes
// through unchanged.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Also used by the stalling reply as the only part of a body it sends, so a stalled client has
// received the start of a valid feed when the transfer stops.
const char* const feed_start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\">\n"
                               "<channel><title>Test feed</title><link>http://www.example.com/</link>"
                               "<description>for tests</description>\n";

}

std::string feed_xml(const std::vector<FeedItem>& items)
{
    std::string xml = feed_start;
    for (const auto& item : items) {
        xml += "<item><title>" + escaped(item.title) + "</title><link>" + escaped(item.link) + "</link>";
        // An empty media_url leaves out the media:content element entirely; the media type is
        // always the fixed one written here.
        if (!item.media_url.empty())
            xml += "<media:content url=\"" + escaped(item.media_url) + "\" type=\"video/x-flv\"/>";
        xml += "</item>\n";
    }
    // The channel and root are closed after the last item; with no items the result is a channel
    // holding only its title, link and description.
    return xml + "</channel></rss>";
}

std::vector<FeedItem> numbered_items(int n)
{
    std::vector<FeedItem> items;
    for (int i = 0; i < n; ++i) {
        const std::string name = std::to_string(i);
        // For i = 3: title "Video 3", link ending in "watch?v=3", media address ending in "/3".
        items.push_back({"Video " + name, "http://www.example.com/watch?v=" + name, "http://media.example.com/" + name});
    }
    return items;
}

FeedSite::FeedSite()
{
    // The pattern matches every path, so unknown paths also reach answer(), which gives them 404.
    m_server.server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    });
    m_server.start();
}

FeedSite::~FeedSite()
{
    // Wakes every handler blocked on m_released; m_server is the last member and is destroyed
    // first, right after this body, so its handler threads can finish before the map and the lock
    // go.
    release();
}

void FeedSite::release()
{
    std::scoped_lock hold(m_lock);
    // Never reset, so late and stalled paths served after a release answer at once.
    m_released = true;
    m_changed.notify_all();
}

void FeedSite::answer(const httplib::Request& request, httplib::Response& response)
{
    Reply reply;
    {
        std::scoped_lock hold(m_lock);
        // Every target is logged, including those that get a 404, and the wake-up lets
        // wait_for_request check the log again.
        m_requests.push_back(request.target);
        m_changed.notify_all();
        // Looked up by path alone, so "/x?a=1" and "/x" get the same reply.
        const auto found = m_replies.find(request.path);
        if (found == m_replies.end()) {
            response.status = 404;
            return;
        }
        // A copy, so the reply stays intact if serve() replaces the entry while this handler
        // waits.
        reply = found->second;
    }
    if (reply.late) {
        // Taken after the first lock is released, and wait() releases it again while blocked, so
        // other requests and serve() calls go on while this one is held.
        std::unique_lock hold(m_lock);
        m_changed.wait(hold, [this] { return m_released; });
    }
    if (!reply.stalls) {
        response.set_content(reply.body, reply.content_type);
        return;
    }
    // First call, at offset 0: sends feed_start. The next call blocks until release and then
    // returns false, which ends the transfer with the body incomplete.
    response.set_chunked_content_provider(reply.content_type, [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0)
            return sink.write(feed_start, std::char_traits<char>::length(feed_start));
        std::unique_lock hold(m_lock);
        m_changed.wait(hold, [this] { return m_released; });
        return false;
    });
}

void FeedSite::serve(const std::string& path, const std::string& body, const std::string& content_type)
{
    std::scoped_lock hold(m_lock);
    // Replaces any earlier reply for the same path; late stays at its default of false.
    m_replies[path] = Reply{body, content_type, false};
}

void FeedSite::serve_late(const std::string& path, const std::string& body)
{
    std::scoped_lock hold(m_lock);
    m_replies[path] = Reply{body, "application/rss+xml", false, true};
}

void FeedSite::stall(const std::string& path)
{
    std::scoped_lock hold(m_lock);
    // The body stays empty because the chunked provider sends feed_start instead.
    m_replies[path] = Reply{{}, "application/rss+xml", true};
}

std::vector<std::string> FeedSite::requests() const
{
    std::scoped_lock hold(m_lock);
    // Returns a copy taken under the lock, so callers read it without racing the handlers.
    return m_requests;
}

bool FeedSite::wait_for_request(const std::string& path)
{
    std::unique_lock hold(m_lock);
    // Compares the part of each target before '?': "/feeds/x?q=1" matches "/feeds/x". With no '?',
    // find gives npos and substr keeps the whole target. The result is false once patience runs
    // out without a match.
    return m_changed.wait_for(hold, patience, [&] {
        for (const std::string& target : m_requests)
            if (target.substr(0, target.find('?')) == path)
                return true;
        return false;
    });
}

ParserModules::ParserModules()
    : m_registered(plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, FELDANE_MODULE, PELLOW_MODULE}))
{
}

bool set_feed_settings(const std::optional<std::string>& host, std::optional<DWORD> timeout_ms)
{
    HKEY key = nullptr;
    // Opens the key if it exists and makes it if not; this is the only step whose failure gives
    // false.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, ProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    if (host) {
        const std::u16string text = plat::utf8_to_utf16(*host);
        // The size is in bytes and includes the terminating null: "ab" gives (2 + 1) * 2 = 6
        // bytes.
        RegSetValueExW(key, u"FeedHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    if (timeout_ms)
        RegSetValueExW(key, u"FeedTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*timeout_ms), sizeof(DWORD));
    RegCloseKey(key);
    return true;
}

}
