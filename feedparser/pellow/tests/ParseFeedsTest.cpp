/*
 * Tests the registered feed parser, a COM object, against feeds served by a local FeedSite. They
 * check the channel and item fields it fills, the results and script-error output it gives on bad
 * input, its threading rules, and how it handles hostile documents. Each test gets a fresh
 * fixture: COM initialized, modules registered, the feed host pointed at the site, a set of
 * standard paths served and a parser made. Table tests describe each feed as a FeedCase.
 * expect_fields serves every row first and then parses and checks each one separately, so one
 * failing row leaves the others reported. The helpers rss, atom, rdf and wide build the bodies.
 */
#include "FeedFixtures.h"
#include "ParserTesting.h"

#include "feedparser/pellow/testing/FeedSite.h"
#include "platform/base/DebugLog.h"
#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/script/ActiveScript.h"
#include "platform/script/testing/ModuleTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace {

// Declared here so expect_fields can take a span of it before the struct is defined further down.
struct FeedCase;

// The real parser script against feeds served on 127.0.0.1.
class ParseFeedsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs without COM or without the
        // registered modules.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_TRUE(m_modules.registered());
        // Generous: a loaded machine must not turn a fetch into a time-out.
        ASSERT_TRUE(feed_testing::set_feed_settings(m_server.host(), 60000));
        m_server.serve("/ordinary", ordinary_feed());
        m_server.serve("/empty", "<rss version=\"2.0\"><channel><title>Nothing yet</title></channel></rss>");
        m_server.serve("/many", generated_feed(200));
        m_server.serve("/entities", entities_feed());
        // The first 900 bytes of the ordinary feed, which the broken-input test treats as XML cut
        // off inside an item.
        m_server.serve("/broken", ordinary_feed().substr(0, 900));
        // The title is closed by a </b>, so the markup is invalid before the document ends.
        m_server.serve("/mismatched", "<rss version=\"2.0\"><channel><item><title>a</b></item></channel></rss>");
        // The same text with the last '>' dropped, so both the mismatch and a cut end appear in
        // one document.
        m_server.serve("/mismatched-cut", "<rss version=\"2.0\"><channel><item><title>a</b></item></channel></rss");
        // Valid markup served as text/html, but neither RSS nor Atom.
        m_server.serve("/html", "<html><head><title>a page</title></head><body></body></html>", "text/html");
        // Sends the start of a feed and then holds the connection; only the time-out test uses it,
        // and the FeedSite destructor lets it go at the end of the test.
        m_server.stall("/slow");
        // The paths RSSSearch and GetRelatedVideo request, each served the two-item ordinary feed.
        m_server.serve("/feeds/base/videos", ordinary_feed());
        m_server.serve("/feeds/base/videos/abc_123/related", ordinary_feed());
        ASSERT_EQ(CoCreateInstance(CLSID_RSSParser, nullptr, CLSCTX_ALL, IID_IRSSParser, m_parser.put_void()), S_OK);
    }
    void TearDown() override
    {
        // The parser is released while COM is still initialized, before CoUninitialize.
        m_parser.reset();
        CoUninitialize();
    }

    // Converts the UTF-8 address to a BSTR and passes count through unchanged; the channel is
    // filled only when the call succeeds.
    HRESULT parse(const std::string& url, ULONG count, plat::ComPtr<IRSSChannel>& channel)
    {
        plat::Bstr address = plat::Bstr::from_utf8(url);
        return m_parser->ParseRSS(address.get(), count, channel.put());
    }

    // Serves each case's feed and checks the field it names.
    void expect_fields(std::span<const FeedCase> cases);

    // Reads the item count first, sizes the vector to match, then fills each slot by index. A
    // count of zero gives an empty vector.
    static std::vector<plat::ComPtr<IRSSItem>> items_of(IRSSChannel* channel)
    {
        LONG size = 0;
        channel->GetRSSItemSize(&size);
        std::vector<plat::ComPtr<IRSSItem>> items(static_cast<std::size_t>(size));
        for (LONG i = 0; i < size; ++i)
            channel->GetRSSItem(i, items[static_cast<std::size_t>(i)].put());
        return items;
    }

    // Built in this order: modules registered, site started, parser slot; they are destroyed in
    // reverse, after TearDown has already released the parser.
    feed_testing::ParserModules m_modules;
    feed_testing::FeedSite m_server;
    plat::ComPtr<IRSSParser> m_parser;
};

}

TEST_F(ParseFeedsTest, AnOrdinaryFeedFillsTheChannelAndItsItems)
{
    plat::ComPtr<IRSSChannel> channel;
    // A cap of 50 is well above the feed's two items, so both are returned.
    ASSERT_EQ(parse(m_server.url("/ordinary"), 50, channel), S_OK);
    IRSSChannel* c = channel.get();
    EXPECT_EQ(read(c, &IRSSChannel::get_title), "Most Viewed");
    EXPECT_EQ(read(c, &IRSSChannel::get_link), "http://www.example.com/browse");
    EXPECT_EQ(read(c, &IRSSChannel::get_description), "Today's most viewed videos");
    EXPECT_EQ(read(c, &IRSSChannel::get_language), "en-us");
    EXPECT_EQ(read(c, &IRSSChannel::get_category_domain), "http://example.com/cat");
    EXPECT_EQ(read(c, &IRSSChannel::get_image_url), "http://img.example.com/logo.gif");
    // Every getter gives text, so numbers such as widths and times are compared as strings.
    EXPECT_EQ(read(c, &IRSSChannel::get_image_width), "100");
    EXPECT_EQ(read(c, &IRSSChannel::get_ttl), "60");

    auto items = items_of(c);
    ASSERT_EQ(items.size(), 2u);
    IRSSItem* first = items[0].get();
    // Pointers to member getters let one loop check every field; each expected value also names
    // the row in SCOPED_TRACE when it fails.
    const struct { HRESULT (IRSSItem::*get)(BSTR*); const char* expected; } fields[] = {
        {&IRSSItem::get_title, "First video"},
        {&IRSSItem::get_link, "http://www.example.com/watch?v=abc123"},
        {&IRSSItem::get_guid, "tag:example.com,2008:video:abc123"},
        {&IRSSItem::get_guid_isPermaLink, "false"},
        {&IRSSItem::get_pubDate, "Mon, 01 Dec 2008 10:00:00 GMT"},
        {&IRSSItem::get_author, "someone"},
        {&IRSSItem::get_category, "music"},
        {&IRSSItem::get_category_domain, "http://example.com/tags"},
        {&IRSSItem::get_comments, "http://www.example.com/comments?v=abc123"},
        {&IRSSItem::get_enclosure_url, "http://www.example.com/v/abc123.flv"},
        {&IRSSItem::get_enclosure_length, "1234"},
        {&IRSSItem::get_media_content_url, "http://www.example.com/v/abc123"},
        {&IRSSItem::get_media_content_type, "application/x-shockwave-flash"},
        {&IRSSItem::get_media_content_duration, "205"},
        {&IRSSItem::get_media_content_isDefault, "true"},
        {&IRSSItem::get_media_thumbnail_url, "http://img.example.com/vi/abc123/default.jpg"},
        {&IRSSItem::get_media_thumbnail_width, "130"},
        {&IRSSItem::get_media_thumbnail_time, "00:01:42"},
        {&IRSSItem::get_media_title, "First video"},
        {&IRSSItem::get_media_title_type, "plain"},
        {&IRSSItem::get_media_description, "A concert recording"},
        {&IRSSItem::get_media_keywords, "live, guitar"},
        {&IRSSItem::get_media_category, "Music"},
        {&IRSSItem::get_media_category_label, "Music"},
        {&IRSSItem::get_media_player, "http://www.example.com/watch?v=abc123"},
        {&IRSSItem::get_media_credit, "someone"},
        {&IRSSItem::get_media_credit_role, "uploader"},
        {&IRSSItem::get_media_rating_scheme, "urn:simple"},
        {&IRSSItem::get_media_restriction_relationship, "deny"},
        {&IRSSItem::get_original_description, "<b>Loud</b> guitars"},
    };
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        // The expected text labels any failure, since the loop index alone would not show which
        // field failed.
        SCOPED_TRACE(fields[i].expected);
        EXPECT_EQ(read(first, fields[i].get), fields[i].expected);
    }
    // What the item list shows: the thumbnail picture and the length after "Time:".
    const std::string shown = read(first, &IRSSItem::get_display_description);
    // Output is compared with find rather than equality, so other markup around the picture and
    // the time may change without failing the test.
    EXPECT_NE(shown.find("<img src=\"http://img.example.com/vi/abc123/default.jpg\""), std::string::npos) << shown;
    // The item's duration of 205 seconds is shown as 3:25, because 205 = 3 * 60 + 25.
    EXPECT_NE(shown.find("<span class=\"label\">Time:</span> <span class=\"time\">3:25</span>"), std::string::npos) << shown;
    // The plain description getter gives the same HTML as the display one.
    EXPECT_EQ(read(first, &IRSSItem::get_description), shown);

    IRSSItem* second = items[1].get();
    EXPECT_EQ(read(second, &IRSSItem::get_title), "Second video");
    // 3725 seconds is 1 * 3600 + 2 * 60 + 5, which the next check expects to be shown as 1:02:05,
    // with an hours field.
    EXPECT_EQ(read(second, &IRSSItem::get_media_content_duration), "3725") << "from yt:duration";
    EXPECT_NE(read(second, &IRSSItem::get_display_description).find("<span class=\"time\">1:02:05</span>"),
              std::string::npos);
}

TEST_F(ParseFeedsTest, FeedsOfEveryShapeGiveTheirItems)
{
    // Count rules traced by the rows: with 200 items, a count of 200 returns all 200, 50 returns
    // the first 50, and 0 means no limit, again 200. A feed with no items still succeeds with its
    // title and zero items.
    const struct { const char* path; ULONG count; const char* title; std::vector<std::string> items; std::size_t size; } cases[] = {
        {"/empty", 50, "Nothing yet", {}, 0},
        {"/many", 200, "Generated", {"Video 0", "Video 1"}, 200},
        {"/many", 50, "Generated", {"Video 0"}, 50},
        {"/many", 0, "Generated", {"Video 0"}, 200},
        {"/entities", 50, "Caf\xC3\xA9 & friends",
         {"Tom & Jerry <3 \xC3\xA9t\xC3\xA9", "<b>bold</b> & raw",
          "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98 \xF0\x9F\x8E\xAC"}, 3},
    };
    for (const auto& c : cases) {
        // Path and count together name the case, since "/many" appears three times.
        SCOPED_TRACE(std::string(c.path) + " count " + std::to_string(c.count));
        plat::ComPtr<IRSSChannel> channel;
        ASSERT_EQ(parse(m_server.url(c.path), c.count, channel), S_OK);
        EXPECT_EQ(read(channel.get(), &IRSSChannel::get_title), c.title);
        auto items = items_of(channel.get());
        EXPECT_EQ(items.size(), c.size);
        // Compares only as many titles as both the expected list and the result hold, so a short
        // result is reported by the size check rather than by reading past the end.
        for (std::size_t i = 0; i < c.items.size() && i < items.size(); ++i)
            EXPECT_EQ(read(items[i].get(), &IRSSItem::get_title), c.items[i]);
    }
}

TEST_F(ParseFeedsTest, BrokenInputFailsWithAClearResult)
{
    // reason: what the script error block says; null: no block at all.
    const struct { const char* name; std::string url; HRESULT result; const char* reason; } cases[] = {
        {"XML cut inside an item", m_server.url("/broken"), SCRIPT_E_REPORTED, "the feed is not XML"},
        {"markup broken before the end", m_server.url("/mismatched"), SCRIPT_E_REPORTED, "the feed is not XML"},
        {"markup broken before the end, and the end cut", m_server.url("/mismatched-cut"), SCRIPT_E_REPORTED,
         "the feed is not XML"},
        {"neither RSS nor Atom", m_server.url("/html"), SCRIPT_E_REPORTED, "not an RSS or Atom feed"},
        {"a missing feed", m_server.url("/missing"), SCRIPT_E_REPORTED, "answered 404"},
        {"nobody listening", "http://127.0.0.1:1/feed", SCRIPT_E_REPORTED, "XMLHTTP"},
        {"a file address", "file:///etc/passwd", SCRIPT_E_REPORTED, "only http and https"},
        {"the temporary channel's address, which names no feed", "TempChannel", E_FAIL, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request count before this case, so the later check counts only this case's fetches.
        const std::size_t requests = m_server.requests().size();
        // Collects the debug output written during this parse, which is searched for the script
        // error block and its reason.
        plat::DebugCapture capture;
        plat::ComPtr<IRSSChannel> channel;
        EXPECT_EQ(parse(c.url, 50, channel), c.result);
        // On every failure the channel is left empty.
        EXPECT_FALSE(channel);
        // The block is present exactly when a reason is expected: a reason of null means no block
        // at all.
        EXPECT_EQ(capture.contains("Script Error"), c.reason != nullptr);
        if (c.reason) {
            EXPECT_TRUE(capture.contains(c.reason));
        }
        // rfind(prefix, 0) == 0 is a starts-with test. Addresses not on the site (port 1, a file
        // address, the temporary channel name) must cause no request to the site, while cases on
        // the site, such as the 404, do fetch.
        if (c.url.rfind(m_server.url("/"), 0) != 0) {
            EXPECT_EQ(m_server.requests().size(), requests) << "nothing was fetched";
        }
    }
    plat::ComPtr<IRSSChannel> channel;
    // The same parser, after eight failures in a row, still parses a good feed.
    EXPECT_EQ(parse(m_server.url("/ordinary"), 50, channel), S_OK) << "the parser is still usable";

    // A parser made while the settings ask for half a second gives a stalled feed up then.
    ASSERT_TRUE(feed_testing::set_feed_settings(std::nullopt, 500));
    ASSERT_EQ(CoCreateInstance(CLSID_RSSParser, nullptr, CLSCTX_ALL, IID_IRSSParser, m_parser.put_void()), S_OK);
    plat::DebugCapture capture;
    // The stalled path sends the start of a feed and then nothing, so the half-second time-out
    // ends the parse with a script-reported failure.
    EXPECT_EQ(parse(m_server.url("/slow"), 50, channel), SCRIPT_E_REPORTED);
    EXPECT_TRUE(capture.contains("Timeout"));
}

namespace {

const std::string media_rss = "http://search.yahoo.com/mrss/";

// namespaces is inserted inside the rss start tag after the media declaration, so rows can declare
// extra prefixes; the channel always has the title "Channel" and a link.
std::string rss(const std::string& items, const std::string& namespaces = {})
{
    return "<rss version=\"2.0\" xmlns:media=\"" + media_rss + "\" " + namespaces +
           "><channel><title>Channel</title><link>http://www.example.com/</link>" + items + "</channel></rss>";
}

// Declares Atom as the default namespace, the media prefix and the v prefix that atom_entry's
// duration uses; feed_parts comes before the entries.
std::string atom(const std::string& feed_parts, const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:media=\"" +
           media_rss + "\" xmlns:v=\"http://video.example.net/schemas/ext\">" + feed_parts + entries + "</feed>";
}

// One entry with three links (self, alternate, enclosure) and both published and updated dates;
// the rows expect the alternate link as the item's link, the enclosure link as its enclosure, and
// published as the date. Its duration of 95 seconds is shown as 1:35.
const std::string atom_entry =
    "<entry><id>tag:example.net,2008:video:a1</id><title>Atom video</title>"
    "<link rel=\"self\" href=\"http://example.net/feeds/a1\"/>"
    "<link rel=\"alternate\" type=\"text/html\" href=\"http://example.net/watch?v=a1\"/>"
    "<link rel=\"enclosure\" type=\"video/mp4\" length=\"999\" href=\"http://example.net/a1.mp4\"/>"
    "<published>2008-12-01T10:00:00Z</published><updated>2008-12-02T10:00:00Z</updated>"
    "<author><name>Someone</name><uri>http://example.net/someone</uri></author>"
    "<category scheme=\"http://example.net/cats\" term=\"Music\"/>"
    "<summary>Atom words</summary>"
    "<media:group><media:content url=\"http://example.net/v/a1\" type=\"video/mp4\"/>"
    "<media:thumbnail url=\"http://img.example.net/a1.jpg\"/><v:duration seconds=\"95\"/></media:group></entry>";

// A count of zero or less gives an empty string.
std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Equals compares the whole value; Contains and Lacks test whether expected appears anywhere in
// it.
enum class Match { Equals, Contains, Lacks };

// A feed as served, and the field of its first item (or of its channel) that it shows.
struct FeedCase {
    // Shown in SCOPED_TRACE to name a failing row.
    const char* name;
    std::string body;
    // Sent as the Content-Type header, so it can carry a charset parameter; the relative-address
    // test ignores it and serves every row as text/xml.
    const char* content_type;
    HRESULT (IRSSItem::*item_field)(BSTR*);
    // When set, this is read instead of item_field; each row sets exactly one of the two.
    HRESULT (IRSSChannel::*channel_field)(BSTR*);
    Match match;
    std::string expected;
};

}

// All rows are served before any is parsed, under "/case<i>", so row i always reads its own body.
void ParseFeedsTest::expect_fields(std::span<const FeedCase> cases)
{
    for (std::size_t i = 0; i < cases.size(); ++i)
        m_server.serve("/case" + std::to_string(i), cases[i].body, cases[i].content_type);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        plat::DebugCapture capture;
        plat::ComPtr<IRSSChannel> channel;
        const HRESULT hr = parse(m_server.url("/case" + std::to_string(i)), 50, channel);
        // A refused row must not hide the rows after it.
        EXPECT_EQ(hr, S_OK) << (capture.lines().empty() ? "" : capture.lines().back());
        // The continue skips reading fields from an empty channel and moves on to the next row.
        if (FAILED(hr))
            continue;
        std::string value;
        if (c.channel_field) {
            value = read(channel.get(), c.channel_field);
        } else {
            auto items = items_of(channel.get());
            // A feed without items is a failure of its own; continue avoids indexing into the
            // empty vector.
            EXPECT_FALSE(items.empty());
            if (items.empty())
                continue;
            // Only the first item is read, so every item-field row puts its test element in its
            // first item.
            value = read(items[0].get(), c.item_field);
        }
        switch (c.match) {
        case Match::Equals: EXPECT_EQ(value, c.expected); break;
        case Match::Contains: EXPECT_NE(value.find(c.expected), std::string::npos) << value; break;
        case Match::Lacks: EXPECT_EQ(value.find(c.expected), std::string::npos) << value; break;
        }
    }
}

// Each fixture is served as written, and the first item (or the channel) read back.
TEST_F(ParseFeedsTest, FeedsAsSitesServeThemGiveTheirFields)
{
    // Opens an item and a media:group; the rows that use it close the group and the item
    // themselves.
    const std::string item_with_group = "<item><title>Grouped</title><media:group>";
    // RSS 2.0 and Atom 1.0 as video sites write them. A duration element carrying a seconds
    // attribute is read under namespaces other than media's. Atom's alternate link, id, published
    // or updated, author, category, enclosure, summary and media:group map to the RSS fields.
    // Times with an offset are converted to GMT, for example 12:30 at +02:00 becomes 10:30. A
    // declared or served charset is converted to UTF-8. A thumbnail becomes a picture only for
    // http or https. Of 60 words in a description, the row keeps 44 and ends with a closing mark.
    const FeedCase cases[] = {
        {"RSS 2.0 title", rss("<item><title>Plain</title></item>"), "application/rss+xml", &IRSSItem::get_title,
         nullptr, Match::Equals, "Plain"},
        {"RSS 2.0 item category, not media:category",
         rss("<item><media:category>Film</media:category><category>Music</category></item>"), "text/xml",
         &IRSSItem::get_category, nullptr, Match::Equals, "Music"},
        {"the site's extension under an address of its own",
         rss(item_with_group + "<yt:duration seconds=\"75\"/></media:group></item>",
             "xmlns:yt=\"http://gdata.example.org/schemas/2007\""),
         "text/xml", &IRSSItem::get_media_content_duration, nullptr, Match::Equals, "75"},
        {"the site's extension under another prefix and address",
         rss(item_with_group + "<ext:duration seconds=\"3725\"/></media:group></item>",
             "xmlns:ext=\"urn:example:video\""),
         "text/xml", &IRSSItem::get_display_description, nullptr, Match::Contains,
         "<span class=\"time\">1:02:05</span>"},
        {"Atom title", atom("", atom_entry), "application/atom+xml", &IRSSItem::get_title, nullptr, Match::Equals,
         "Atom video"},
        {"Atom alternate link", atom("", atom_entry), "application/atom+xml", &IRSSItem::get_link, nullptr,
         Match::Equals, "http://example.net/watch?v=a1"},
        {"Atom id as guid", atom("", atom_entry), "application/atom+xml", &IRSSItem::get_guid, nullptr, Match::Equals,
         "tag:example.net,2008:video:a1"},
        {"Atom published as an RSS date", atom("", atom_entry), "application/atom+xml", &IRSSItem::get_pubDate,
         nullptr, Match::Equals, "Mon, 01 Dec 2008 10:00:00 GMT"},
        {"Atom updated when nothing was published, with its offset",
         atom("", "<entry><title>t</title><updated>2008-12-01T12:30:00+02:00</updated></entry>"),
         "application/atom+xml", &IRSSItem::get_pubDate, nullptr, Match::Equals, "Mon, 01 Dec 2008 10:30:00 GMT"},
        {"Atom author", atom("", atom_entry), "application/atom+xml", &IRSSItem::get_author, nullptr, Match::Equals,
         "Someone"},
        {"Atom category", atom("", atom_entry), "application/atom+xml", &IRSSItem::get_category, nullptr,
         Match::Equals, "Music"},
        {"Atom enclosure", atom("", atom_entry), "application/atom+xml", &IRSSItem::get_enclosure_url, nullptr,
         Match::Equals, "http://example.net/a1.mp4"},
        {"Atom summary", atom("", atom_entry), "application/atom+xml", &IRSSItem::get_original_description, nullptr,
         Match::Equals, "Atom words"},
        {"Atom media:group", atom("", atom_entry), "application/atom+xml", &IRSSItem::get_media_content_url, nullptr,
         Match::Equals, "http://example.net/v/a1"},
        {"Atom extension duration", atom("", atom_entry), "application/atom+xml", &IRSSItem::get_display_description,
         nullptr, Match::Contains, "<span class=\"time\">1:35</span>"},
        {"Atom feed title", atom("<title>Atom channel</title><link href=\"http://example.net/\"/>", atom_entry),
         "application/atom+xml", nullptr, &IRSSChannel::get_title, Match::Equals, "Atom channel"},
        {"Atom feed link", atom("<title>Atom channel</title><link href=\"http://example.net/\"/>", atom_entry),
         "application/atom+xml", nullptr, &IRSSChannel::get_link, Match::Equals, "http://example.net/"},
        {"ISO-8859-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                                    rss("<item><title>Caf\xE9 cr\xE8me</title></item>"),
         "application/rss+xml", &IRSSItem::get_title, nullptr, Match::Equals, "Caf\xC3\xA9 cr\xC3\xA8me"},
        {"ISO-8859-1 named by the server", rss("<item><title>Caf\xE9</title></item>"),
         "application/rss+xml; charset=ISO-8859-1", &IRSSItem::get_title, nullptr, Match::Equals, "Caf\xC3\xA9"},
        {"several media:content: the default one",
         rss(item_with_group + "<media:content url=\"http://m.example.com/small\"/>"
             "<media:content url=\"http://m.example.com/best\" isDefault=\"true\"/></media:group></item>"),
         "text/xml", &IRSSItem::get_media_content_url, nullptr, Match::Equals, "http://m.example.com/best"},
        {"several media:content, none default: the first",
         rss("<item><media:content url=\"http://m.example.com/one\" isDefault=\"false\"/>"
             "<media:content url=\"http://m.example.com/two\"/></item>"),
         "text/xml", &IRSSItem::get_media_content_url, nullptr, Match::Equals, "http://m.example.com/one"},
        {"a javascript: thumbnail", rss("<item><media:thumbnail url=\"javascript:alert(1)\"/></item>"), "text/xml",
         &IRSSItem::get_display_description, nullptr, Match::Lacks, "<img"},
        {"a javascript: thumbnail in capitals",
         rss("<item><media:thumbnail url=\"JavaScript:alert(1)\"/></item>"), "text/xml",
         &IRSSItem::get_display_description, nullptr, Match::Lacks, "<img"},
        {"a file: thumbnail", rss("<item><media:thumbnail url=\"file:///etc/passwd\"/></item>"), "text/xml",
         &IRSSItem::get_display_description, nullptr, Match::Lacks, "<img"},
        {"a data: thumbnail", rss("<item><media:thumbnail url=\"data:image/png;base64,AAAA\"/></item>"),
         "text/xml", &IRSSItem::get_display_description, nullptr, Match::Lacks, "<img"},
        {"an https thumbnail", rss("<item><media:thumbnail url=\"https://img.example.com/a.jpg\"/></item>"),
         "text/xml", &IRSSItem::get_display_description, nullptr, Match::Contains,
         "<img src=\"https://img.example.com/a.jpg\""},
        {"the list's row: the picture in a cell left of the words",
         rss("<item><title>t</title><media:thumbnail url=\"http://i.example.com/t.jpg\"/></item>"), "text/xml",
         &IRSSItem::get_display_description, nullptr, Match::Contains,
         "<img src=\"http://i.example.com/t.jpg\" width=\"130\" height=\"90\"/></td><td class=\"words\""},
        {"the list's row: the title in the skin's bright text", rss("<item><title>Bright</title></item>"), "text/xml",
         &IRSSItem::get_display_description, nullptr, Match::Contains,
         "<p class=\"title\" style=\"color:#ffffff;"},
        {"the list's row: a long text cut at a blank to about three lines",
         rss("<item><title>t</title><description>" + repeated("word ", 60) + "</description></item>"), "text/xml",
         &IRSSItem::get_display_description, nullptr, Match::Contains,
         "<p class=\"text\" style=\"margin:0 0 5px 0\">" + repeated("word ", 43) + "word\xE2\x80\xA6</p>"},
        {"the list's row: no length, no \"Time:\" label left bare", rss("<item><title>t</title></item>"),
         "text/xml", &IRSSItem::get_display_description, nullptr, Match::Lacks, "Time:"},
    };
    // Every row is parsed and checked even after an earlier one fails.
    expect_fields(cases);
}

TEST_F(ParseFeedsTest, SearchAndRelatedVideosAskTheFeedHost)
{
    // The keyword is already percent-encoded and reaches the request unchanged; the site name here
    // only picks the kind of request.
    plat::Bstr keyword(u"a+b%C3%A9"), site(u"YouTube");
    plat::ComPtr<IRSSChannel> channel;
    // The count of 50 appears as max-results in the target checked next.
    ASSERT_EQ(m_parser->RSSSearch(keyword.get(), site.get(), 50, channel.put()), S_OK);
    // back() is the most recent request, the one this search made; the full target pins the path,
    // the query order and the fixed parameters.
    EXPECT_EQ(m_server.requests().back(), "/feeds/base/videos?q=a+b%C3%A9&max-results=50&alt=rss&client=ytapi-youtube-search");
    EXPECT_EQ(items_of(channel.get()).size(), 2u);

    plat::Bstr watch(u"http://www.example.com/watch?v=abc_123&feature=related");
    // The video id comes from the v parameter; the feature parameter after it is dropped from the
    // related-videos path.
    ASSERT_EQ(m_parser->GetRelatedVideo(watch.get(), channel.put()), S_OK);
    EXPECT_EQ(m_server.requests().back(), "/feeds/base/videos/abc_123/related?alt=rss&client=ytapi-youtube-browse");
    plat::Bstr no_video(u"http://www.example.com/about");
    // An address with no video id gives a script-reported failure rather than a request.
    EXPECT_EQ(m_parser->GetRelatedVideo(no_video.get(), channel.put()), SCRIPT_E_REPORTED);

    // TransformURL takes the id from a v parameter anywhere in the query or from a /v/ path. hd
    // adds the fmt parameter shown in the second row. An address with neither id form comes back
    // unchanged, even with hd set.
    const struct { const char16_t* url; VARIANT_BOOL hd; const char* expected; } transforms[] = {
        {u"http://www.example.com/watch?v=abc_123", VARIANT_FALSE, "http://www.example.com/get_video?video_id=abc_123"},
        {u"http://www.example.com/watch?feature=x&v=abc", VARIANT_TRUE, "http://www.example.com/get_video?video_id=abc&fmt=22"},
        {u"http://www.example.com/v/xyz", VARIANT_FALSE, "http://www.example.com/get_video?video_id=xyz"},
        {u"http://www.example.com/about", VARIANT_TRUE, "http://www.example.com/about"},
    };
    for (const auto& t : transforms) {
        plat::Bstr url(t.url), result;
        ASSERT_EQ(m_parser->TransformURL(url.get(), t.hd, result.out()), S_OK);
        EXPECT_EQ(result.utf8(), t.expected);
    }
}

TEST_F(ParseFeedsTest, ParsersOnTwoThreadsWorkSideBySide)
{
    // Each thread initializes COM itself and makes its own parser, three parses each. good counts
    // only the parses that succeed with the expected item count, so any failure shows up as less
    // than 3.
    auto work = [this](const char* path, std::size_t expected, int& good) {
        // If initialization fails, the thread returns with its count at 0, which fails the
        // expectation below.
        if (FAILED(CoInitialize(nullptr)))
            return;
        {
            plat::ComPtr<IRSSParser> parser;
            if (SUCCEEDED(CoCreateInstance(CLSID_RSSParser, nullptr, CLSCTX_ALL, IID_IRSSParser, parser.put_void()))) {
                for (int i = 0; i < 3; ++i) {
                    plat::Bstr url = plat::Bstr::from_utf8(m_server.url(path));
                    plat::ComPtr<IRSSChannel> channel;
                    if (SUCCEEDED(parser->ParseRSS(url.get(), 50, channel.put())) && items_of(channel.get()).size() == expected)
                        ++good;
                }
            }
        }
        CoUninitialize();
    };
    int first = 0, second = 0;
    // std::ref is needed because std::thread copies its arguments; without it the lambda would
    // count into a copy. The ordinary feed has 2 items and the entities feed 3.
    std::thread a(work, "/ordinary", 2, std::ref(first));
    std::thread b(work, "/entities", 3, std::ref(second));
    // Both threads are joined before the counts are read, so the reads do not race the increments.
    a.join();
    b.join();
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 3);
}

// A parser's script engine belongs to the thread that made the parser: a call
// from another thread fails with a clear result and leaves the parser whole.
TEST_F(ParseFeedsTest, AParserCalledFromAnotherThreadRefusesAndStaysUsable)
{
    HRESULT elsewhere = S_OK;
    // Starts true, so if the thread skips the call after failing CoInitialize, this expectation
    // fails as well.
    bool channel_given = true;
    std::thread other([&] {
        if (FAILED(CoInitialize(nullptr)))
            return;
        plat::ComPtr<IRSSChannel> channel;
        // Calls the fixture's parser, which the test thread made, from this other thread.
        elsewhere = parse(m_server.url("/ordinary"), 50, channel);
        channel_given = channel != nullptr;
        // The channel is released before CoUninitialize on this thread.
        channel.reset();
        CoUninitialize();
    });
    other.join();
    // The refusal is the COM wrong-thread result, with no channel given.
    EXPECT_EQ(elsewhere, RPC_E_WRONG_THREAD);
    EXPECT_FALSE(channel_given);
    plat::ComPtr<IRSSChannel> channel;
    // Back on the thread that made it, the same parser still parses normally.
    ASSERT_EQ(parse(m_server.url("/ordinary"), 50, channel), S_OK);
    EXPECT_EQ(items_of(channel.get()).size(), 2u);
}

namespace {

// Namespace declaration strings that rows pass to rss() as extra root attributes so the prefixed
// elements are in scope.
const std::string dc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
const std::string itunes = "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"";

enum class Unit { Utf16, Utf32 };
enum class ByteOrder { Big, Little };
enum class Mark { None, Written };

// Text of characters of the Basic Multilingual Plane in UTF-16 or UTF-32.
std::string wide(const std::string& utf8, Unit unit, ByteOrder order, Mark mark)
{
    // The unit size: 2 bytes for UTF-16 and 4 for UTF-32.
    const std::size_t size = unit == Unit::Utf16 ? 2 : 4;
    std::string bytes;
    // Prepends U+FEFF as the byte-order mark when one is asked for, then writes each UTF-16 code
    // unit of the text as size bytes.
    for (const char16_t c : (mark == Mark::Written ? u"\uFEFF" : u"") + plat::utf8_to_utf16(utf8))
        for (std::size_t i = 0; i < size; ++i) {
            // Big-endian writes the highest byte first: for the unit 0x1234 in UTF-16 big-endian,
            // i = 0 gives shift 8 and byte 0x12, and i = 1 gives shift 0 and byte 0x34.
            const std::size_t shift = 8 * (order == ByteOrder::Big ? size - 1 - i : i);
            // A char16_t holds only 16 bits, so in UTF-32 the shifts of 16 and 24 write zero
            // bytes: 0x1234 little-endian gives 34 12 00 00. This is why only Basic Multilingual
            // Plane text is supported, because surrogate halves would be written as separate
            // units.
            bytes += static_cast<char>(shift < 16 ? (c >> shift) & 0xFF : 0);
        }
    return bytes;
}

std::string rdf(const std::string& items)
{
    // RSS 1.0 layout: the channel and the items are siblings under rdf:RDF, and the channel
    // carries a dc:creator that one row reads as the editor.
    return "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\" " +
           dc + "><channel rdf:about=\"http://r.example.com/\"><title>RDF channel</title>"
           "<link>http://r.example.com/</link><dc:creator>Editor</dc:creator></channel>" + items + "</rdf:RDF>";
}

}

// Feeds as people publish them: the element each row maps, and the text it gives.
TEST_F(ParseFeedsTest, FeedsAsPeoplePublishThemGiveTheirFields)
{
    // Older and namespaced dialects (RSS 0.90 to 1.0, Atom 0.3, Atom without its namespace) and
    // the dc, dcterms and podcast extensions as fallbacks. Priority rules: the plain author over
    // dc:creator, the server's charset over the declared one, and a byte-order mark over the
    // server's charset. Legacy, multibyte, UTF-16 and UTF-32 encodings, with and without a mark.
    // HTML entity names XML lacks are read, and unknown ones kept. Bare '&' and an upper-case &#X
    // are kept as written. Base64 Atom text is decoded, XHTML content gives its div's content, and
    // a guid that is no permalink gives an empty link.
    const FeedCase cases[] = {
        {"RSS with its root in a namespace",
         "<rss xmlns=\"http://backend.userland.com/rss2\" version=\"2.0\"><channel><title>c</title>"
         "<item><title>Namespaced</title></item></channel></rss>",
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "Namespaced"},
        {"RSS 0.91 link", "<rss version=\"0.91\"><channel><title>c</title><link>http://o.example.com/</link>"
                          "<item><title>Old</title><link>http://o.example.com/1</link></item></channel></rss>",
         "text/xml", &IRSSItem::get_link, nullptr, Match::Equals, "http://o.example.com/1"},
        {"RSS 1.0 item title", rdf("<item rdf:about=\"http://r.example.com/1\"><title>RDF item</title>"
                                   "<link>http://r.example.com/1</link></item>"),
         "application/rdf+xml", &IRSSItem::get_title, nullptr, Match::Equals, "RDF item"},
        {"RSS 1.0 channel title", rdf("<item><title>x</title></item>"), "application/rdf+xml", nullptr,
         &IRSSChannel::get_title, Match::Equals, "RDF channel"},
        {"RSS 1.0 channel editor from dc:creator", rdf("<item><title>x</title></item>"), "application/rdf+xml",
         nullptr, &IRSSChannel::get_managingEditor, Match::Equals, "Editor"},
        {"Atom 0.3 title and issued date",
         "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><title>c</title><entry><title>Old Atom</title>"
         "<link rel=\"alternate\" href=\"http://a.example.com/1\"/><issued>2008-12-01T10:00:00Z</issued></entry></feed>",
         "application/atom+xml", &IRSSItem::get_pubDate, nullptr, Match::Equals, "Mon, 01 Dec 2008 10:00:00 GMT"},
        {"Atom without its namespace", "<feed><title>c</title><entry><title>Bare</title>"
                                       "<link href=\"http://b.example.com/1\"/></entry></feed>",
         "text/xml", &IRSSItem::get_link, nullptr, Match::Equals, "http://b.example.com/1"},
        {"dc:creator as the author", rss("<item><title>t</title><dc:creator>Writer</dc:creator></item>", dc),
         "text/xml", &IRSSItem::get_author, nullptr, Match::Equals, "Writer"},
        {"dc:date as the date", rss("<item><title>t</title><dc:date>2008-12-01T12:00:00+02:00</dc:date></item>", dc),
         "text/xml", &IRSSItem::get_pubDate, nullptr, Match::Equals, "Mon, 01 Dec 2008 10:00:00 GMT"},
        {"dc:subject as the category", rss("<item><title>t</title><dc:subject>Music</dc:subject></item>", dc),
         "text/xml", &IRSSItem::get_category, nullptr, Match::Equals, "Music"},
        {"a plain author over dc:creator",
         rss("<item><dc:creator>Second</dc:creator><author>First</author></item>", dc), "text/xml",
         &IRSSItem::get_author, nullptr, Match::Equals, "First"},
        {"itunes:summary as the description",
         rss("<item><title>t</title><itunes:summary>Spoken words</itunes:summary></item>", itunes), "text/xml",
         &IRSSItem::get_original_description, nullptr, Match::Equals, "Spoken words"},
        {"itunes:author as the author", rss("<item><itunes:author>Host</itunes:author></item>", itunes),
         "text/xml", &IRSSItem::get_author, nullptr, Match::Equals, "Host"},
        {"itunes:duration as the duration", rss("<item><itunes:duration>1:02:05</itunes:duration></item>", itunes),
         "text/xml", &IRSSItem::get_media_content_duration, nullptr, Match::Equals, "3725"},
        {"Media RSS without its trailing slash",
         "<rss version=\"2.0\" xmlns:m=\"http://search.yahoo.com/mrss\"><channel><item>"
         "<m:content url=\"http://m.example.com/v\"/></item></channel></rss>",
         "text/xml", &IRSSItem::get_media_content_url, nullptr, Match::Equals, "http://m.example.com/v"},
        {"media:category outside media:group",
         rss("<item><media:category scheme=\"urn:x\">Film</media:category><media:group>"
             "<media:thumbnail url=\"http://i.example.com/t.jpg\"/></media:group></item>"),
         "text/xml", &IRSSItem::get_media_category, nullptr, Match::Equals, "Film"},
        {"media:thumbnail inside media:group",
         rss("<item><media:category>Film</media:category><media:group>"
             "<media:thumbnail url=\"http://i.example.com/t.jpg\"/></media:group></item>"),
         "text/xml", &IRSSItem::get_media_thumbnail_url, nullptr, Match::Equals, "http://i.example.com/t.jpg"},
        {"a permalink guid as the missing link", rss("<item><title>t</title><guid>http://g.example.com/1</guid></item>"),
         "text/xml", &IRSSItem::get_link, nullptr, Match::Equals, "http://g.example.com/1"},
        {"HTML named entities in a title", rss("<item><title>Caf&eacute;&nbsp;&hellip; &bogus;</title></item>"),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "Caf\xC3\xA9\xC2\xA0\xE2\x80\xA6 &bogus;"},
        {"entity-escaped HTML unescaped once", rss("<item><description>&amp;lt;b&amp;gt; &lt;i&gt;</description></item>"),
         "text/xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "&lt;b&gt; <i>"},
        {"markup written into a description stays markup",
         rss("<item><description>Loud <b>guitars</b> &amp; <i>drums</i> &lt;3</description></item>"), "text/xml",
         &IRSSItem::get_original_description, nullptr, Match::Equals, "Loud <b>guitars</b> &amp; <i>drums</i> &lt;3"},
        {"the view of a description with markup escapes its text once",
         rss("<item><description>Loud <b>guitars</b> &amp; <i>drums</i> &lt;3</description></item>"), "text/xml",
         &IRSSItem::get_display_description, nullptr, Match::Contains,
         "<p class=\"text\" style=\"margin:0 0 5px 0\">Loud guitars &amp; drums &lt;3</p>"},
        {"XHTML content in an Atom entry stays markup",
         atom("", "<entry><title>t</title><content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
                  "<p>Hi</p></div></content></entry>"),
         "application/atom+xml", &IRSSItem::get_original_description, nullptr, Match::Contains, "<p>Hi</p>"},
        {"Latin-1 declared, Windows-1252 used",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + rss("<item><title>\x93Hi\x94 \x96 \x80</title></item>"),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals,
         "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\x93 \xE2\x82\xAC"},
        {"EUC-KR", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>" + rss("<item><title>\xC7\xD1\xB1\xB9</title></item>"),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "\xED\x95\x9C\xEA\xB5\xAD"},
        {"Shift_JIS named by the server", rss("<item><title>\x93\xFA\x96\x7B</title></item>"),
         "text/xml; charset=Shift_JIS", &IRSSItem::get_title, nullptr, Match::Equals, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"the last closing tag without its >",
         rss("<item><title>Kept</title></item>").substr(0, rss("<item><title>Kept</title></item>").size() - 1),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "Kept"},
        {"the channel and the root never closed",
         "<rss version=\"2.0\"><channel><title>c</title><item><title>Kept too</title></item>\n", "text/xml",
         &IRSSItem::get_title, nullptr, Match::Equals, "Kept too"},
        {"HTML 4's rarer names", rss("<item><title>&Yuml;&OElig;&thetasym;&loz;&spades;&euro;&zwj;</title></item>"),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals,
         "\xC5\xB8\xC5\x92\xCF\x91\xE2\x97\x8A\xE2\x99\xA0\xE2\x82\xAC\xE2\x80\x8D"},
        {"an HTML entity in an attribute",
         rss("<item><title>t</title><category domain=\"Caf&eacute;\">c</category></item>"), "text/xml",
         &IRSSItem::get_category_domain, nullptr, Match::Equals, "Caf\xC3\xA9"},
        {"RSS 0.91 under its DOCTYPE, with HTML entities",
         "<?xml version=\"1.0\"?><!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
         "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\"><rss version=\"0.91\"><channel><title>c</title>"
         "<item><title>Cr&egrave;me&nbsp;br&ucirc;l&eacute;e</title></item></channel></rss>",
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals,
         "Cr\xC3\xA8me\xC2\xA0""br\xC3\xBBl\xC3\xA9""e"},
        {"RSS 0.92 enclosure",
         "<rss version=\"0.92\"><channel><title>c</title><item><description>Only words</description>"
         "<enclosure url=\"http://o.example.com/a.mp3\" length=\"5\" type=\"audio/mpeg\"/></item></channel></rss>",
         "text/xml", &IRSSItem::get_enclosure_url, nullptr, Match::Equals, "http://o.example.com/a.mp3"},
        {"RSS 1.0 item date from dc:date",
         rdf("<item><title>x</title><dc:date>2008-12-01T10:00:00Z</dc:date></item>"), "application/rdf+xml",
         &IRSSItem::get_pubDate, nullptr, Match::Equals, "Mon, 01 Dec 2008 10:00:00 GMT"},
        {"RSS 0.90 item link",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns=\"http://my.netscape.com/rdf/simple/0.9/\"><channel><title>c</title></channel>"
         "<item><title>Oldest</title><link>http://n.example.com/1</link></item></rdf:RDF>",
         "text/xml", &IRSSItem::get_link, nullptr, Match::Equals, "http://n.example.com/1"},
        {"Atom 0.3 escaped content unescaped once",
         "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><title>c</title><entry><title>t</title>"
         "<content type=\"text/html\" mode=\"escaped\">&lt;b&gt;Hi&lt;/b&gt; &amp;amp;</content></entry></feed>",
         "application/atom+xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "<b>Hi</b> &amp;"},
        {"Atom without its namespace: the author",
         "<feed><title>c</title><entry><title>t</title><author><name>Bare author</name></author></entry></feed>",
         "text/xml", &IRSSItem::get_author, nullptr, Match::Equals, "Bare author"},
        {"media:content inside media:group without the trailing slash",
         "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss\"><channel><item><media:group>"
         "<media:content url=\"http://m.example.com/g\"/></media:group></item></channel></rss>",
         "text/xml", &IRSSItem::get_media_content_url, nullptr, Match::Equals, "http://m.example.com/g"},
        {"media:thumbnail outside media:group", rss("<item><media:thumbnail url=\"http://i.example.com/o.jpg\"/></item>"),
         "text/xml", &IRSSItem::get_media_thumbnail_url, nullptr, Match::Equals, "http://i.example.com/o.jpg"},
        {"media:category inside media:group",
         rss("<item><media:group><media:category label=\"Films\">Film</media:category></media:group></item>"),
         "text/xml", &IRSSItem::get_media_category_label, nullptr, Match::Equals, "Films"},
        {"a guid marked a permalink as the missing link",
         rss("<item><title>t</title><guid isPermaLink=\"true\">http://g.example.com/3</guid></item>"), "text/xml",
         &IRSSItem::get_link, nullptr, Match::Equals, "http://g.example.com/3"},
        {"GB2312 declared", "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + rss("<item><title>\xD6\xD0\xCE\xC4</title></item>"),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"Big5 named by the server", rss("<item><title>\xA4\xA4\xA4\xE5</title></item>"), "text/xml; charset=Big5",
         &IRSSItem::get_title, nullptr, Match::Equals, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"the server's charset over the declaration",
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + rss("<item><title>\xF6\xD6</title></item>"),
         "text/xml; charset=KOI8-R", &IRSSItem::get_title, nullptr, Match::Equals, "\xD0\x96\xD0\xB6"},
        {"a byte-order mark over the server's charset",
         "\xEF\xBB\xBF" + rss("<item><title>\xD0\x96\xD0\xB6</title></item>"), "text/xml; charset=KOI8-R",
         &IRSSItem::get_title, nullptr, Match::Equals, "\xD0\x96\xD0\xB6"},
        {"UTF-8 when nothing names a charset", rss("<item><title>\xD0\x96\xD0\xB6</title></item>"), "text/xml",
         &IRSSItem::get_title, nullptr, Match::Equals, "\xD0\x96\xD0\xB6"},
        {"UTF-16 little-endian with its mark",
         wide(rss("<item><title>\xD0\x96\xC3\xA9</title></item>"), Unit::Utf16, ByteOrder::Little, Mark::Written),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "\xD0\x96\xC3\xA9"},
        {"UTF-16 big-endian without a mark",
         wide("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + rss("<item><title>\xD0\x96\xC3\xA9</title></item>"),
              Unit::Utf16, ByteOrder::Big, Mark::None),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "\xD0\x96\xC3\xA9"},
        {"UTF-32 little-endian with its mark",
         wide(rss("<item><title>\xD0\x96\xC3\xA9</title></item>"), Unit::Utf32, ByteOrder::Little, Mark::Written),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "\xD0\x96\xC3\xA9"},
        {"UTF-32 big-endian with its mark",
         wide(rss("<item><title>\xD0\x96\xC3\xA9</title></item>"), Unit::Utf32, ByteOrder::Big, Mark::Written),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "\xD0\x96\xC3\xA9"},
        {"UTF-32 big-endian without a mark",
         wide("<?xml version=\"1.0\" encoding=\"UTF-32\"?>" + rss("<item><title>\xD0\x96\xC3\xA9</title></item>"),
              Unit::Utf32, ByteOrder::Big, Mark::None),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "\xD0\x96\xC3\xA9"},
        {"UTF-16 named by the server, without a mark",
         wide(rss("<item><title>\xD0\x96\xC3\xA9</title></item>"), Unit::Utf16, ByteOrder::Little, Mark::None),
         "text/xml; charset=UTF-16LE", &IRSSItem::get_title, nullptr, Match::Equals, "\xD0\x96\xC3\xA9"},
        {"a bare & in a link", rss("<item><title>t</title><link>http://v.example.com/watch?v=1&feature=rss</link></item>"),
         "text/xml", &IRSSItem::get_link, nullptr, Match::Equals, "http://v.example.com/watch?v=1&feature=rss"},
        {"a bare & in a title, and an upper-case &#X, which XML does not allow",
         rss("<item><title>Tom & Jerry &#X42; &#x43;</title></item>"), "text/xml", &IRSSItem::get_title, nullptr,
         Match::Equals, "Tom & Jerry &#X42; C"},
        {"dc:subject as the channel's category", rss("<dc:subject>Music</dc:subject><item><title>t</title></item>", dc),
         "text/xml", nullptr, &IRSSChannel::get_category, Match::Equals, "Music"},
        {"itunes:category as the channel's category",
         rss("<itunes:category text=\"Arts\"/><item><title>t</title></item>", itunes), "text/xml", nullptr,
         &IRSSChannel::get_category, Match::Equals, "Arts"},
        {"itunes:image as the channel's picture",
         rss("<itunes:image href=\"http://i.example.com/show.jpg\"/><item><title>t</title></item>", itunes),
         "text/xml", nullptr, &IRSSChannel::get_image_url, Match::Equals, "http://i.example.com/show.jpg"},
        {"dc:creator as an Atom feed's editor",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" " + dc + "><title>c</title><dc:creator>Desk</dc:creator></feed>",
         "application/atom+xml", nullptr, &IRSSChannel::get_managingEditor, Match::Equals, "Desk"},
        {"dc:date as an Atom feed's date",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" " + dc +
             "><title>c</title><dc:date>2008-12-01T10:00:00Z</dc:date></feed>",
         "application/atom+xml", nullptr, &IRSSChannel::get_pubDate, Match::Equals, "Mon, 01 Dec 2008 10:00:00 GMT"},
        {"dc:rights as an Atom feed's copyright",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" " + dc + "><title>c</title><dc:rights>Ours</dc:rights></feed>",
         "application/atom+xml", nullptr, &IRSSChannel::get_copyright, Match::Equals, "Ours"},
        {"an Atom feed's xml:lang as its language",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"de\"><title>c</title></feed>",
         "application/atom+xml", nullptr, &IRSSChannel::get_language, Match::Equals, "de"},
        {"RSS 1.0's image beside its channel",
         rdf("<image rdf:about=\"http://r.example.com/i.gif\"><url>http://r.example.com/i.gif</url></image>"),
         "application/rdf+xml", nullptr, &IRSSChannel::get_image_url, Match::Equals, "http://r.example.com/i.gif"},
        {"an Atom 0.3 title in Base64",
         "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><title>c</title><entry>"
         "<title mode=\"base64\">Q2Fmw6kgc29uZ3M=</title></entry></feed>",
         "application/atom+xml", &IRSSItem::get_title, nullptr, Match::Equals, "Caf\xC3\xA9 songs"},
        {"Atom content of a binary type, in Base64",
         atom("", "<entry><title>t</title><content type=\"application/octet-stream\">PGI+SGk8L2I+</content></entry>"),
         "application/atom+xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "<b>Hi</b>"},
        {"an Atom summary marked ;base64",
         atom("", "<entry><title>t</title><summary type=\"text/html;base64\">PGk+c288L2k+</summary></entry>"),
         "application/atom+xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "<i>so</i>"},
        {"an Atom feed's subtitle in Base64",
         atom("<title>c</title><subtitle type=\"application/octet-stream\">V29yZHM=</subtitle>", ""),
         "application/atom+xml", nullptr, &IRSSChannel::get_description, Match::Equals, "Words"},
        {"XHTML content in an Atom entry is the content of its div",
         atom("", "<entry><title>t</title><content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">"
                  "<p>Hi</p></div></content></entry>"),
         "application/atom+xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "<p>Hi</p>"},
        {"an Atom entry's source title",
         atom("", "<entry><title>t</title><source><title>Origin</title><link href=\"http://o.example.net/\"/>"
                  "</source></entry>"),
         "application/atom+xml", &IRSSItem::get_source, nullptr, Match::Equals, "Origin"},
        {"an Atom entry's source address",
         atom("", "<entry><title>t</title><source><title>Origin</title><link href=\"http://o.example.net/\"/>"
                  "</source></entry>"),
         "application/atom+xml", &IRSSItem::get_source_url, nullptr, Match::Equals, "http://o.example.net/"},
        {"a guid that is no permalink stays out of the link",
         rss("<item><title>t</title><guid isPermaLink=\"false\">http://g.example.com/2</guid></item>"), "text/xml",
         &IRSSItem::get_link, nullptr, Match::Equals, ""},
    };
    // Rows are checked one by one, so one unsupported dialect does not hide the others.
    expect_fields(cases);
}

namespace {

// Opens an Atom 0.3 feed with a channel title; rows add one entry and the closing </feed>.
const std::string atom03 = "<feed version=\"0.3\" xmlns=\"http://purl.org/atom/ns#\"><title>c</title>";
const std::string content_ns = "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"";
const std::string dcterms = "xmlns:dcterms=\"http://purl.org/dc/terms/\"";

// An Atom 1.0 feed with one entry whose title is written as given.
std::string atom_titled(const std::string& title) { return atom("", "<entry>" + title + "</entry>"); }

}

// Publishers' feeds carry the odd byte that is not valid in their charset:
// the feed keeps every item, the byte read as U+FFFD, in whichever charset it
// is written.
TEST_F(ParseFeedsTest, AFeedWithAStrayByteKeepsEveryItem)
{
    // stray is appended to the third item's title; seen is the text the title must end with, with
    // U+FFFD in place of the invalid byte. The second row cuts a multibyte character short at the
    // end of the title.
    const struct { const char* name; std::string stray; const char* content_type; std::string seen; } cases[] = {
        {"UTF-8", "\xFF", "application/rss+xml", "\xEF\xBF\xBD"},
        {"UTF-8 named by the server, a character cut short", "caf\xC3", "text/xml; charset=utf-8",
         "caf\xEF\xBF\xBD"},
        {"Shift_JIS named by the server", "\x93\xFA\xFF", "text/xml; charset=Shift_JIS", "\xE6\x97\xA5\xEF\xBF\xBD"},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].name);
        // Six numbered items, so bad bytes in item 2 have good items on both sides.
        auto items = feed_testing::numbered_items(6);
        items[2].title += " " + cases[c].stray;
        // feed_xml escapes only &, < and ", so the stray bytes reach the body unchanged; each case
        // gets its own path so the cases do not overwrite each other.
        m_server.serve("/stray" + std::to_string(c), feed_testing::feed_xml(items), cases[c].content_type);
        plat::DebugCapture capture;
        plat::ComPtr<IRSSChannel> channel;
        // A count of 0 asks for every item, so any item dropped shows in the size check.
        ASSERT_EQ(parse(m_server.url("/stray" + std::to_string(c)), 0, channel), S_OK)
            << (capture.lines().empty() ? "" : capture.lines().back());
        const auto parsed = items_of(channel.get());
        // All six items survive, not just those before the bad byte.
        ASSERT_EQ(parsed.size(), 6u);
        EXPECT_EQ(read(parsed[1].get(), &IRSSItem::get_title), "Video 1");
        // The title keeps its text and gets the replacement character only where the invalid byte
        // was.
        EXPECT_EQ(read(parsed[2].get(), &IRSSItem::get_title), "Video 2 " + cases[c].seen);
        EXPECT_EQ(read(parsed[5].get(), &IRSSItem::get_title), "Video 5");
        // The parser logs each replacement; only the fixed prefix of the message is checked.
        EXPECT_TRUE(capture.contains("read as U+FFFD, at byte offset"));
    }
}

// A field that holds plain text shows text the feed marks as HTML as a reader
// sees it; text typed plain (and every RSS title) stays exactly as written,
// and the item's description stays HTML.
TEST_F(ParseFeedsTest, TextMarkedAsHtmlReadsAsAReaderSeesIt)
{
    // Atom text typed html or xhtml, and Atom 0.3 escaped text, give plain text in titles,
    // subtitles, rights and source titles. Tags are dropped, references read once, whitespace
    // folded, and block tags leave a single blank. Text typed text, or untyped, keeps its
    // XML-decoded value exactly. An RSS item title is never treated as HTML, though an RSS channel
    // description is. Example: "Tom &amp;amp; &lt;b&gt;Jerry" decodes as XML to "Tom &amp;
    // <b>Jerry" and stays that way. An Atom summary typed html stays HTML in the original
    // description.
    const FeedCase cases[] = {
        {"an Atom title typed html: its tags dropped",
         atom_titled("<title type=\"html\">Example &lt;b&gt;Atom&lt;/b&gt;</title>"), "application/atom+xml",
         &IRSSItem::get_title, nullptr, Match::Equals, "Example Atom"},
        {"an Atom title typed html: escaped character references read once",
         atom_titled("<title type=\"html\">It&amp;#8217;s &amp;#38; &amp;amp;#38; Caf&amp;#xE9;</title>"),
         "application/atom+xml", &IRSSItem::get_title, nullptr, Match::Equals,
         "It\xE2\x80\x99s & &#38; Caf\xC3\xA9"},
        {"an Atom title typed html: HTML's names read",
         atom_titled("<title type=\"html\">Cr&amp;egrave;me&amp;hellip; &amp;bogus;</title>"), "application/atom+xml",
         &IRSSItem::get_title, nullptr, Match::Equals, "Cr\xC3\xA8me\xE2\x80\xA6 &bogus;"},
        {"an Atom title typed html: white space folded, block tags a blank apart",
         atom_titled("<title type=\"html\">  One&lt;br/&gt;two\n\t &lt;em&gt;th&lt;/em&gt;ree  </title>"),
         "application/atom+xml", &IRSSItem::get_title, nullptr, Match::Equals, "One two three"},
        {"an Atom title typed xhtml: the text of its div",
         atom_titled("<title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">One <b>two</b>"
                     "<p>three</p>  &amp;lt; four</div></title>"),
         "application/atom+xml", &IRSSItem::get_title, nullptr, Match::Equals, "One two three &lt; four"},
        {"an Atom 0.3 title escaped as HTML",
         atom03 + "<entry><title mode=\"escaped\" type=\"text/html\">&lt;i&gt;Old&lt;/i&gt; &amp;amp; new</title>"
                  "</entry></feed>",
         "application/atom+xml", &IRSSItem::get_title, nullptr, Match::Equals, "Old & new"},
        {"an Atom 0.3 title escaped, no type named",
         atom03 + "<entry><title mode=\"escaped\">It&amp;#8217;s</title></entry></feed>", "application/atom+xml",
         &IRSSItem::get_title, nullptr, Match::Equals, "It\xE2\x80\x99s"},
        {"an Atom title typed text stays as written",
         atom_titled("<title type=\"text\">Tom &amp;amp; &lt;b&gt;  Jerry</title>"), "application/atom+xml",
         &IRSSItem::get_title, nullptr, Match::Equals, "Tom &amp; <b>  Jerry"},
        {"an Atom title without a type stays as written", atom_titled("<title>a &lt;b&gt; &amp;#38;</title>"),
         "application/atom+xml", &IRSSItem::get_title, nullptr, Match::Equals, "a <b> &#38;"},
        {"an Atom feed's title typed html", atom("<title type=\"html\">News &amp;amp; &lt;i&gt;views&lt;/i&gt;</title>", ""),
         "application/atom+xml", nullptr, &IRSSChannel::get_title, Match::Equals, "News & views"},
        {"an Atom subtitle typed html as the channel's description",
         atom("<title>c</title><subtitle type=\"html\">&lt;p&gt;Daily &amp;amp; weekly&lt;/p&gt;</subtitle>", ""),
         "application/atom+xml", nullptr, &IRSSChannel::get_description, Match::Equals, "Daily & weekly"},
        {"Atom rights typed html as the channel's copyright",
         atom("<title>c</title><rights type=\"html\">&amp;copy; 2008 &lt;b&gt;Us&lt;/b&gt;</rights>", ""),
         "application/atom+xml", nullptr, &IRSSChannel::get_copyright, Match::Equals, "\xC2\xA9 2008 Us"},
        {"an Atom source title typed html",
         atom("", "<entry><title>t</title><source><title type=\"html\">&lt;b&gt;Origin&lt;/b&gt; &amp;amp; co"
                  "</title></source></entry>"),
         "application/atom+xml", &IRSSItem::get_source, nullptr, Match::Equals, "Origin & co"},
        {"an RSS channel description escaped as HTML",
         "<rss version=\"2.0\"><channel><title>c</title><description>&lt;p&gt;Feed &amp;amp; "
         "friends&lt;/p&gt;</description></channel></rss>",
         "text/xml", nullptr, &IRSSChannel::get_description, Match::Equals, "Feed & friends"},
        {"an RSS channel description written as markup",
         "<rss version=\"2.0\"><channel><title>c</title><description><p>One</p><p>two</p></description>"
         "</channel></rss>",
         "text/xml", nullptr, &IRSSChannel::get_description, Match::Equals, "One two"},
        {"an RSS title stays as written", rss("<item><title>Tom &amp;amp; &lt;b&gt;Jerry</title></item>"),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "Tom &amp; <b>Jerry"},
        {"an Atom summary typed html stays HTML",
         atom("", "<entry><title>t</title><summary type=\"html\">&lt;b&gt;Hi&lt;/b&gt; &amp;amp;#38;</summary></entry>"),
         "application/atom+xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "<b>Hi</b> &amp;#38;"},
    };
    // Each row is served under its own path before any is parsed.
    expect_fields(cases);
}

// Where an item or a channel lacks a plain element, the elements publishers
// write in its place give the field; the plain element keeps priority.
// The row's text, its picture and the dates at the edges of what each rule
// takes: blanks of every kind folded, a "<" no ">" closes kept, only a web
// address without blanks, quotes or angle brackets as the picture (any
// case of its scheme), dates with or without seconds, fractions and offsets,
// a day past the month's end carried over, and what is no such date kept.
TEST_F(ParseFeedsTest, RowTextPicturesAndDatesKeepTheirRulesAtTheirEdges)
{
    // Shadows the namespace-level dc with the same text, so the dated lambda captures a local.
    const std::string dc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
    // The three builders wrap one description, thumbnail address or dc:date into a one-item RSS
    // feed.
    const auto described = [](const std::string& description) {
        return rss("<item><title>t</title><description>" + description + "</description></item>");
    };
    const auto pictured = [](const std::string& url) {
        return rss("<item><title>t</title><media:thumbnail url=\"" + url + "\"/></item>");
    };
    const auto dated = [&dc](const std::string& date) {
        return rss("<item><title>t</title><dc:date>" + date + "</dc:date></item>", dc);
    };
    // The paragraph the list row puts the description text in; the description rows expect their
    // folded text inside it.
    const auto text = [](const std::string& shown) { return "<p class=\"text\" style=\"margin:0 0 5px 0\">" + shown + "</p>"; };
    // Dates are converted to GMT: 10:00:00.123 at -0530 drops the fraction and adds 5:30 to give
    // 15:30:00. 23:59:59 at -00:01 adds one minute, crossing into the next day and year at
    // 00:00:59. Day 30 of month 2 in a year whose month 2 has 29 days carries over to day 1 of
    // month 3. A fraction without seconds, or an offset with one digit missing, is kept as
    // written. Picture addresses must be http or https, in any case, with no blanks or quotes.
    const FeedCase cases[] = {
        {"no-break, em and ideographic spaces, tabs and breaks fold to one blank",
         described("a\xC2\xA0\xC2\xA0" "b\xE2\x80\x83" "c\td\r\ne\xE3\x80\x80" "f  g"), "text/xml",
         &IRSSItem::get_description, nullptr, Match::Contains, text("a b c d e f g")},
        {"letters beyond ASCII stay as they are", described("caf\xC3\xA9 \xC2\xA9 na\xC3\xAFve"), "text/xml",
         &IRSSItem::get_description, nullptr, Match::Contains, text("caf\xC3\xA9 \xC2\xA9 na\xC3\xAFve")},
        {"a tag runs to the first '>' after its '<'", described("a &lt; b &lt; c &gt; d &lt;b&gt;e&lt;/b&gt;"),
         "text/xml", &IRSSItem::get_description, nullptr, Match::Contains, text("a d e")},
        {"a '<' that no '>' follows stays", described("only &lt; open"), "text/xml", &IRSSItem::get_description,
         nullptr, Match::Contains, text("only &lt; open")},
        {"XML's references read once, other names and no character kept",
         described("&amp;amp; &amp;#233; &amp;eacute; &amp;zz; &amp;#0;"), "text/xml", &IRSSItem::get_description,
         nullptr, Match::Contains, text("&amp; \xC3\xA9 &amp;eacute; &amp;zz; &amp;#0;")},
        {"a picture address in capitals", pictured("HTTP://IMG.EXAMPLE.COM/X.JPG"), "text/xml",
         &IRSSItem::get_description, nullptr, Match::Contains, "<img src=\"HTTP://IMG.EXAMPLE.COM/X.JPG\""},
        {"a picture address with escapes and brackets", pictured("https://x.example/%20[a]{b}|c.jpg"), "text/xml",
         &IRSSItem::get_description, nullptr, Match::Contains, "<img src=\"https://x.example/%20[a]{b}|c.jpg\""},
        {"a picture address beyond ASCII", pictured("http://x.example/\xC3\xA9.jpg"), "text/xml",
         &IRSSItem::get_description, nullptr, Match::Contains, "<img src=\"http://x.example/\xC3\xA9.jpg\""},
        {"no picture for a blank in the address", pictured("http://x.example/a b.jpg"), "text/xml",
         &IRSSItem::get_description, nullptr, Match::Lacks, "<img"},
        {"no picture for a quote in the address", pictured("http://x.example/it&apos;s.jpg"), "text/xml",
         &IRSSItem::get_description, nullptr, Match::Lacks, "<img"},
        {"no picture for a scheme alone", pictured("https://"), "text/xml", &IRSSItem::get_description, nullptr,
         Match::Lacks, "<img"},
        {"no picture for another scheme", pictured("ftp://x.example/y.jpg"), "text/xml", &IRSSItem::get_description,
         nullptr, Match::Lacks, "<img"},
        {"a date with a fraction and an offset without its colon", dated("2008-12-01T10:00:00.123-0530"), "text/xml",
         &IRSSItem::get_pubDate, nullptr, Match::Equals, "Mon, 01 Dec 2008 15:30:00 GMT"},
        {"a date without seconds", dated("2008-12-01T10:00Z"), "text/xml", &IRSSItem::get_pubDate, nullptr,
         Match::Equals, "Mon, 01 Dec 2008 10:00:00 GMT"},
        {"a date before 1970 and across a day", dated("1969-12-31T23:59:59-00:01"), "text/xml",
         &IRSSItem::get_pubDate, nullptr, Match::Equals, "Thu, 01 Jan 1970 00:00:59 GMT"},
        {"a day past the month's end carried over", dated("2008-02-30T10:00:00Z"), "text/xml",
         &IRSSItem::get_pubDate, nullptr, Match::Equals, "Sat, 01 Mar 2008 10:00:00 GMT"},
        {"a leap day", dated("2000-02-29T23:00:00-01:00"), "text/xml", &IRSSItem::get_pubDate, nullptr,
         Match::Equals, "Wed, 01 Mar 2000 00:00:00 GMT"},
        {"a fraction without its seconds is no such date", dated("2008-12-01T10:00.5Z"), "text/xml",
         &IRSSItem::get_pubDate, nullptr, Match::Equals, "2008-12-01T10:00.5Z"},
        {"an offset cut short is no such date", dated("2008-12-01T10:00:00+01:0"), "text/xml",
         &IRSSItem::get_pubDate, nullptr, Match::Equals, "2008-12-01T10:00:00+01:0"},
    };
    // Picture and date rows read the description and the date through the same first-item path as
    // the other tables.
    expect_fields(cases);
}

TEST_F(ParseFeedsTest, ElementsThatStandInForMissingOnesGiveTheirFields)
{
    // A channel opened with no title of its own, so dc:title or media:title is the only title it
    // has.
    const std::string no_title_channel = "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\" " + dc +
                                         "><channel>";
    // Priority as the rows set it: description over content:encoded, dc:title over media:title,
    // the plain title over media:title even when media:title comes first, dcterms:modified over
    // created, and the plain image over the podcast image. content:encoded CDATA keeps its markup,
    // while entity-escaped content is unescaped once. Alternative elements also fill Atom entries
    // and channel fields. A created time at +01:00 gives 09:00 GMT.
    const FeedCase cases[] = {
        {"content:encoded as the text",
         rss("<item><title>t</title><content:encoded><![CDATA[<p>Full <b>text</b></p>]]></content:encoded></item>",
             content_ns),
         "text/xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "<p>Full <b>text</b></p>"},
        {"content:encoded in the row's text",
         rss("<item><title>t</title><content:encoded>&lt;p&gt;Shown words&lt;/p&gt;</content:encoded></item>",
             content_ns),
         "text/xml", &IRSSItem::get_display_description, nullptr, Match::Contains,
         "<p class=\"text\" style=\"margin:0 0 5px 0\">Shown words</p>"},
        {"an XHTML body as the text",
         rss("<item><title>t</title><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>Body</p></body></item>"),
         "text/xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "<p>Body</p>"},
        {"dc:description as the text", rss("<item><title>t</title><dc:description>Dublin words</dc:description></item>", dc),
         "text/xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "Dublin words"},
        {"fullitem as the text", rss("<item><title>t</title><fullitem>&lt;b&gt;All&lt;/b&gt;</fullitem></item>"),
         "text/xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "<b>All</b>"},
        {"content:encoded in an Atom entry without summary or content",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" " + content_ns + "><title>c</title><entry><title>t</title>"
         "<content:encoded>&lt;i&gt;Atom text&lt;/i&gt;</content:encoded></entry></feed>",
         "application/atom+xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "<i>Atom text</i>"},
        {"a description over content:encoded",
         rss("<item><description>Short</description><content:encoded>Long</content:encoded></item>", content_ns),
         "text/xml", &IRSSItem::get_original_description, nullptr, Match::Equals, "Short"},
        {"dc:title as the title", rss("<item><dc:title>Dublin title</dc:title></item>", dc), "text/xml",
         &IRSSItem::get_title, nullptr, Match::Equals, "Dublin title"},
        {"media:title as the title", rss("<item><media:title>Media title</media:title></item>"), "text/xml",
         &IRSSItem::get_title, nullptr, Match::Equals, "Media title"},
        {"dc:title over media:title",
         rss("<item><media:title>Second</media:title><dc:title>First</dc:title></item>", dc), "text/xml",
         &IRSSItem::get_title, nullptr, Match::Equals, "First"},
        {"the plain title over media:title",
         rss("<item><media:group><media:title>Media</media:title></media:group><title>Plain</title></item>"),
         "text/xml", &IRSSItem::get_title, nullptr, Match::Equals, "Plain"},
        {"media:title in an Atom entry",
         atom("", "<entry><media:group><media:title>Grouped</media:title></media:group></entry>"),
         "application/atom+xml", &IRSSItem::get_title, nullptr, Match::Equals, "Grouped"},
        {"dc:title as the channel's title",
         no_title_channel + "<dc:title>Dublin channel</dc:title><item><title>t</title></item></channel></rss>",
         "text/xml", nullptr, &IRSSChannel::get_title, Match::Equals, "Dublin channel"},
        {"media:title as the channel's title",
         no_title_channel + "<media:title>Media channel</media:title><item><title>t</title></item></channel></rss>",
         "text/xml", nullptr, &IRSSChannel::get_title, Match::Equals, "Media channel"},
        {"dcterms:modified as the date",
         rss("<item><title>t</title><dcterms:modified>2008-12-01T10:00:00Z</dcterms:modified></item>", dcterms),
         "text/xml", &IRSSItem::get_pubDate, nullptr, Match::Equals, "Mon, 01 Dec 2008 10:00:00 GMT"},
        {"dcterms:issued as the date",
         rss("<item><title>t</title><dcterms:issued>2008-12-02T10:00:00Z</dcterms:issued></item>", dcterms),
         "text/xml", &IRSSItem::get_pubDate, nullptr, Match::Equals, "Tue, 02 Dec 2008 10:00:00 GMT"},
        {"dcterms:created as the date",
         rss("<item><title>t</title><dcterms:created>2008-12-03T10:00:00+01:00</dcterms:created></item>", dcterms),
         "text/xml", &IRSSItem::get_pubDate, nullptr, Match::Equals, "Wed, 03 Dec 2008 09:00:00 GMT"},
        {"dcterms:modified over dcterms:created",
         rss("<item><dcterms:created>2008-12-03T10:00:00Z</dcterms:created>"
             "<dcterms:modified>2008-12-04T10:00:00Z</dcterms:modified></item>", dcterms),
         "text/xml", &IRSSItem::get_pubDate, nullptr, Match::Equals, "Thu, 04 Dec 2008 10:00:00 GMT"},
        {"Atom 0.3 created as the date",
         atom03 + "<entry><title>t</title><created>2008-12-05T10:00:00Z</created></entry></feed>",
         "application/atom+xml", &IRSSItem::get_pubDate, nullptr, Match::Equals, "Fri, 05 Dec 2008 10:00:00 GMT"},
        {"dcterms:modified as the channel's date",
         rss("<dcterms:modified>2008-12-01T10:00:00Z</dcterms:modified><item><title>t</title></item>", dcterms),
         "text/xml", nullptr, &IRSSChannel::get_pubDate, Match::Equals, "Mon, 01 Dec 2008 10:00:00 GMT"},
        {"itunes:image by url as the channel's picture",
         rss("<itunes:image url=\"http://i.example.com/by-url.jpg\"/><item><title>t</title></item>", itunes),
         "text/xml", nullptr, &IRSSChannel::get_image_url, Match::Equals, "http://i.example.com/by-url.jpg"},
        {"itunes:link to the picture as the channel's picture",
         rss("<itunes:link rel=\"image\" type=\"image/jpeg\" href=\"http://i.example.com/linked.jpg\">[image]"
             "</itunes:link><item><title>t</title></item>", itunes),
         "text/xml", nullptr, &IRSSChannel::get_image_url, Match::Equals, "http://i.example.com/linked.jpg"},
        {"the plain image over itunes:image",
         rss("<image><url>http://i.example.com/plain.gif</url></image><itunes:image url=\"http://i.example.com/i.jpg\"/>"
             "<item><title>t</title></item>", itunes),
         "text/xml", nullptr, &IRSSChannel::get_image_url, Match::Equals, "http://i.example.com/plain.gif"},
        {"itunes:category as the item's category",
         rss("<item><title>t</title><itunes:category text=\"Comedy\"/></item>", itunes), "text/xml",
         &IRSSItem::get_category, nullptr, Match::Equals, "Comedy"},
        {"itunes:keywords as the item's category",
         rss("<item><title>t</title><itunes:keywords>talk, news</itunes:keywords></item>", itunes), "text/xml",
         &IRSSItem::get_category, nullptr, Match::Equals, "talk, news"},
    };
    // Every fallback row is parsed even when an earlier one fails.
    expect_fields(cases);
}

// Feeds made to hurt: each ends quickly (refused, or read without what it asked
// for) and nothing but the feed itself is fetched.
TEST_F(ParseFeedsTest, HostileFeedsEndQuicklyAndFetchNothingElse)
{
    // Level 0 expands to two characters; levels 1 to 9 start as placeholders of ten '&' each.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string(10, '&') + "\">";
    for (int i = 1; i < 10; ++i) {
        std::string refs;
        for (int j = 0; j < 10; ++j)
            refs += "&l" + std::to_string(i - 1) + ";";
        // Each round replaces the first run of ten '&' left, which is level i's placeholder. The
        // references written contain single '&' only, so later finds skip them. Level i then holds
        // ten references to level i - 1, so level 9 expands to 10^9 copies of level 0, about 2 *
        // 10^9 characters.
        laughs.replace(laughs.find(std::string(10, '&')), 10, refs);
    }
    // The title references the top level, so any full expansion ends up in the first item's title.
    laughs += "]>" + rss("<item><title>&l9;</title></item>");
    std::string nested = "<rss version=\"2.0\"><channel><item><title>deep</title>";
    // 10,000 <d> elements left open inside the item, so nesting depth is tested without closing
    // tags.
    for (int i = 0; i < 10000; ++i)
        nested += "<d>";
    nested += "</item></channel></rss>";
    std::string many_elements;
    // 300,000 copies of an 8-byte element, about 2.4 MB of markup inside one XHTML content.
    for (int i = 0; i < 300000; ++i)
        many_elements += "<b>x</b>";
    // An address on this same site, so any fetch of an external entity or DTD shows up in the
    // request log.
    const std::string outside = m_server.url("/outside");
    // The external DTD at the outside address redefines nbsp; if the DTD were loaded, the title
    // would contain the outside text. 30u << 20 is 31,457,280 bytes of title.
    const struct { const char* name; std::string body; } cases[] = {
        {"entity expansion", laughs},
        {"an external entity", "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"" + outside +
                                   "\"><!ENTITY f SYSTEM \"file:///etc/passwd\">]>" +
                                   rss("<item><title>&x;&f;</title></item>")},
        {"an external DTD", "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"" + outside + "\">" +
                                rss("<item><title>&nbsp;t</title></item>")},
        {"a parameter entity", "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY % p SYSTEM \"" + outside +
                                   "\"> %p;]>" + rss("<item><title>t</title></item>")},
        {"10,000 nested elements", nested},
        {"30 MB of text", rss("<item><title>" + std::string(30u << 20, 'x') + "</title></item>")},
        {"300,000 XHTML elements in a content",
         atom("", "<entry><title>t</title><content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">" +
                  many_elements + "</div></content></entry>")},
    };
    // Served with real content, so a fetch of it would both be logged and succeed with text the
    // checks can find.
    m_server.serve("/outside", "<!ENTITY nbsp \"stolen\">", "text/plain");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        m_server.serve("/hostile" + std::to_string(i), cases[i].body);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        plat::ComPtr<IRSSChannel> channel;
        const HRESULT hr = parse(m_server.url("/hostile" + std::to_string(i)), 50, channel);
        // A row passes either by refusing with a script-reported failure or by succeeding with a
        // short title free of outside text.
        if (SUCCEEDED(hr)) {
            const auto items = items_of(channel.get());
            const std::string title = items.empty() ? "" : read(items[0].get(), &IRSSItem::get_title);
            // At 1000 bytes, any expansion or the 30 MB title kept whole fails this check.
            EXPECT_LT(title.size(), 1000u) << "nothing expanded beyond what the feed holds";
            // Looks for text from the local file the file entity names.
            EXPECT_EQ(title.find("root:"), std::string::npos);
            EXPECT_EQ(title.find("stolen"), std::string::npos);
        } else {
            EXPECT_EQ(hr, SCRIPT_E_REPORTED);
        }
    }
    // The outside address must never have been requested by any case, whatever each parse
    // returned.
    for (const std::string& target : m_server.requests())
        EXPECT_NE(target, "/outside");
}

namespace {

// An RSS channel with the attributes given (an xml:base), holding the items.
std::string rss_based(const std::string& channel_attributes, const std::string& items)
{
    // Puts the given attributes on the channel element so an xml:base can sit there; unlike rss(),
    // the channel has no link.
    return "<rss version=\"2.0\" xmlns:media=\"" + media_rss + "\"><channel " + channel_attributes +
           "><title>Channel</title>" + items + "</channel></rss>";
}

}

// Addresses written relative to the nearest xml:base, and without one to the
// feed's own address ("{feed}/" is the folder it is served from), are read as
// the absolute addresses they name; absolute ones stay as written, byte for byte.
TEST_F(ParseFeedsTest, RelativeAddressesAreReadAgainstXmlBaseAndTheFeedsAddress)
{
    // A base with several path segments, a parameter and a query, for the resolution rows.
    const std::string rfc_base = "xml:base=\"http://a.example.com/b/c/d;p?q\"";
    // Resolution traced: "../g?y#s" against /b/c/d;p drops d;p to give /b/c/, goes up one level to
    // /b/, then adds g with the query and fragment. "../../../g" climbs past the root and stops at
    // /g. "?y" keeps the whole path and replaces only the query. "//g..." keeps the base's http. A
    // relative base is itself resolved against the feed's address first. Absolute addresses, and a
    // mailto, stay byte for byte, apart from XML decoding. The content types here are unused.
    const FeedCase cases[] = {
        {"no xml:base: an item's link against the feed's address", rss("<item><link>watch?v=1</link></item>"), "",
         &IRSSItem::get_link, nullptr, Match::Equals, "{feed}/watch?v=1"},
        {"no xml:base: an enclosure from the site's root", rss("<item><enclosure url=\"/media/a.mp3\"/></item>"), "",
         &IRSSItem::get_enclosure_url, nullptr, Match::Equals, "{site}/media/a.mp3"},
        {"no xml:base: a thumbnail a folder up",
         rss("<item><media:group><media:thumbnail url=\"../thumbs/1.jpg\"/></media:group></item>"), "",
         &IRSSItem::get_media_thumbnail_url, nullptr, Match::Equals, "{site}/thumbs/1.jpg"},
        {"no xml:base: the list's picture of a relative thumbnail",
         rss("<item><title>t</title><media:thumbnail url=\"t.jpg\"/></item>"), "", &IRSSItem::get_display_description,
         nullptr, Match::Contains, "<img src=\"{feed}/t.jpg\""},
        {"nested xml:base: the item's within the channel's",
         rss_based("xml:base=\"http://cdn.example.com/videos/\"",
                   "<item xml:base=\"2008/\"><media:content url=\"clip.flv\"/></item>"),
         "", &IRSSItem::get_media_content_url, nullptr, Match::Equals, "http://cdn.example.com/videos/2008/clip.flv"},
        {"nested xml:base: the nearest absolute one wins",
         rss_based("xml:base=\"http://a.example.com/\"",
                   "<item><media:group xml:base=\"http://b.example.com/g/\"><media:content url=\"c.flv\"/>"
                   "</media:group></item>"),
         "", &IRSSItem::get_media_content_url, nullptr, Match::Equals, "http://b.example.com/g/c.flv"},
        {"a base that is itself relative, read against the feed's address",
         rss_based("xml:base=\"media/\"", "<item><media:content url=\"clip.flv\"/></item>"), "",
         &IRSSItem::get_media_content_url, nullptr, Match::Equals, "{feed}/media/clip.flv"},
        {"xml:base on the element itself", rss("<item><enclosure xml:base=\"http://e.example.com/x/\" url=\"a.mp3\"/></item>"),
         "", &IRSSItem::get_enclosure_url, nullptr, Match::Equals, "http://e.example.com/x/a.mp3"},
        {"dot segments, a query and a fragment", rss_based(rfc_base, "<item><link>../g?y#s</link></item>"), "",
         &IRSSItem::get_link, nullptr, Match::Equals, "http://a.example.com/b/g?y#s"},
        {"only a query keeps the base's path", rss_based(rfc_base, "<item><link>?y</link></item>"), "",
         &IRSSItem::get_link, nullptr, Match::Equals, "http://a.example.com/b/c/d;p?y"},
        {"climbing above the root stops there", rss_based(rfc_base, "<item><link>../../../g</link></item>"), "",
         &IRSSItem::get_link, nullptr, Match::Equals, "http://a.example.com/g"},
        {"a network-path reference takes the base's scheme", rss_based(rfc_base, "<item><link>//g.example.com/x</link></item>"),
         "", &IRSSItem::get_link, nullptr, Match::Equals, "http://g.example.com/x"},
        {"an absolute address stays byte for byte",
         rss_based(rfc_base, "<item><link>HTTP://Example.COM/a/./../b?x=1&amp;y=%7e</link></item>"), "",
         &IRSSItem::get_link, nullptr, Match::Equals, "HTTP://Example.COM/a/./../b?x=1&y=%7e"},
        {"another scheme stays", rss_based(rfc_base, "<item><comments>mailto:desk@example.com</comments></item>"), "",
         &IRSSItem::get_comments, nullptr, Match::Equals, "mailto:desk@example.com"},
        {"links and pictures in a description's HTML",
         rss_based("xml:base=\"http://p.example.com/pics/\"",
                   "<item><description>&lt;img src=\"1.jpg\"&gt; &lt;a href='#top'&gt;up&lt;/a&gt;</description></item>"),
         "", &IRSSItem::get_original_description, nullptr, Match::Equals,
         "<img src=\"http://p.example.com/pics/1.jpg\"> <a href='#top'>up</a>"},
        {"the channel's link and picture",
         rss_based("", "<link>/</link><image><url>logo.gif</url></image><item><title>t</title></item>"), "", nullptr,
         &IRSSChannel::get_image_url, Match::Equals, "{feed}/logo.gif"},
        {"an Atom entry's link under the feed's xml:base",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"http://at.example.com/blog/\"><title>c</title>"
         "<entry><title>t</title><link href=\"posts/1\"/></entry></feed>",
         "", &IRSSItem::get_link, nullptr, Match::Equals, "http://at.example.com/blog/posts/1"},
        {"an Atom enclosure against the feed's address",
         atom("<title>c</title>", "<entry><title>t</title><link rel=\"enclosure\" href=\"../media/e.mp3\"/></entry>"), "",
         &IRSSItem::get_enclosure_url, nullptr, Match::Equals, "{site}/media/e.mp3"},
        {"an Atom feed's logo", atom("<title>c</title><logo>img/logo.png</logo>", ""), "", nullptr,
         &IRSSChannel::get_image_url, Match::Equals, "{feed}/img/logo.png"},
    };
    // The site's root address; with a feed served at /feeds/relativeN.xml, the folder it is served
    // from is this plus "/feeds".
    const std::string site = m_server.url("");
    // Replaces every {feed} and {site} mark: "{feed}/watch?v=1" becomes the root plus
    // "/feeds/watch?v=1". Neither value contains a mark, so searching again from the start ends.
    auto placed = [&](std::string text) {
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{feed}", site + "/feeds"}, {"{site}", site}})
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, mark.size(), value);
        return text;
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const FeedCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // Served under /feeds so that an address relative to the feed resolves into that folder
        // and not to the root.
        const std::string path = "/feeds/relative" + std::to_string(i) + ".xml";
        // Every row is served as text/xml; the row's content_type is not used here.
        m_server.serve(path, c.body, "text/xml");
        plat::ComPtr<IRSSChannel> channel;
        ASSERT_EQ(parse(m_server.url(path), 50, channel), S_OK);
        std::string value;
        if (c.channel_field) {
            value = read(channel.get(), c.channel_field);
        } else {
            auto items = items_of(channel.get());
            // Unlike expect_fields, an itemless row stops this test at once.
            ASSERT_FALSE(items.empty());
            value = read(items[0].get(), c.item_field);
        }
        // Only Equals compares whole values; every other match kind is checked as Contains, after
        // the marks in expected are replaced.
        if (c.match == Match::Equals)
            EXPECT_EQ(value, placed(c.expected));
        else
            EXPECT_NE(value.find(placed(c.expected)), std::string::npos) << value;
    }
}
