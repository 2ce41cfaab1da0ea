/*
 * Drives the RSS parser COM object through its four methods and checks what each returns. Each
 * test starts COM, registers the modules it needs into the fixture's temporary registry, then
 * creates a parser. It reads back channel titles or transformed strings whose '|'-separated parts
 * echo the arguments and settings the script saw. Registration must come before creation, because
 * creation goes through CoCreateInstance.
 */
#include "ParserTesting.h"

#include "feedparser/pellow/testing/FeedSite.h"
#include "platform/base/DebugLog.h"
#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/script/ActiveScript.h"
#include "platform/script/testing/ModuleTesting.h"

#include <gtest/gtest.h>

namespace {

// The parser with the probe script, whose functions show what they received.
class ParserBridgeTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override { CoUninitialize(); }

    // Registers the script host, the feldane module and the probe. The test without the script
    // host registers only the probe instead.
    void register_all() { ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, FELDANE_MODULE, PELLOW_PROBE_MODULE})); }

    plat::ComPtr<IRSSParser> create()
    {
        plat::ComPtr<IRSSParser> parser;
        // EXPECT rather than ASSERT, so a failed creation marks the test failed and returns an
        // empty pointer.
        EXPECT_EQ(CoCreateInstance(CLSID_RSSParser, nullptr, CLSCTX_ALL, IID_IRSSParser, parser.put_void()), S_OK);
        return parser;
    }

    // Owned by the fixture, so it lives exactly as long as each test.
    plat::TemporaryRegistry m_registry;
};

std::string parse_title(IRSSParser* parser, const char16_t* url, ULONG count, HRESULT expect = S_OK)
{
    plat::Bstr address(url);
    plat::ComPtr<IRSSChannel> channel;
    EXPECT_EQ(parser->ParseRSS(address.get(), count, channel.put()), expect);
    return channel ? read(channel.get(), &IRSSChannel::get_title) : "<null>";
}

}

TEST_F(ParserBridgeTest, ScriptResultsOfTheWrongKindFailWithANullChannel)
{
    register_all();
    auto parser = create();
    // Each url expects its HRESULT and no channel. An exception thrown in the script surfaces as
    // SCRIPT_E_REPORTED.
    const struct { const char16_t* url; HRESULT hr; } cases[] = {
        {u"number", E_FAIL}, {u"string", E_FAIL}, {u"nothing", E_FAIL}, {u"null", E_FAIL},
        {u"item", E_NOINTERFACE}, {u"throw", SCRIPT_E_REPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::utf16_to_utf8(c.url));
        EXPECT_EQ(parse_title(parser.get(), c.url, 1, c.hr), "<null>");
    }
    plat::Bstr object(u"object"), result(u"left alone");
    BSTR out = result.get();
    // On failure the out BSTR is overwritten with null rather than left holding its prior value.
    EXPECT_EQ(parser->TransformURL(object.get(), VARIANT_FALSE, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ParserBridgeTest, ArgumentsReachTheScriptInParameterOrder)
{
    register_all();
    // Stored before create; the host and time-out then show up in TransformURL's result.
    ASSERT_TRUE(feed_testing::set_feed_settings(std::string("feeds.example.test:8080"), 1234));
    auto parser = create();
    EXPECT_EQ(parse_title(parser.get(), u"http://a/feed", 50), "http://a/feed|50|number");

    plat::Bstr keyword(u"a+b%C3%A9"), site(u"Vazir EZO");
    plat::ComPtr<IRSSChannel> channel;
    ASSERT_EQ(parser->RSSSearch(keyword.get(), site.get(), 25, channel.put()), S_OK);
    EXPECT_EQ(read(channel.get(), &IRSSChannel::get_title), "a+b%C3%A9|Vazir EZO|25");

    const struct { VARIANT_BOOL hd; const char* expected; } transforms[] = {
        {VARIANT_TRUE, "u|-1|feeds.example.test:8080|1234"}, {VARIANT_FALSE, "u|0|feeds.example.test:8080|1234"}};
    for (const auto& t : transforms) {
        plat::Bstr url(u"u"), result;
        ASSERT_EQ(parser->TransformURL(url.get(), t.hd, result.out()), S_OK);
        EXPECT_EQ(result.utf8(), t.expected);
    }

    plat::Bstr video(u"http://www.example.com/watch?v=x");
    ASSERT_EQ(parser->GetRelatedVideo(video.get(), channel.put()), S_OK);
    EXPECT_EQ(read(channel.get(), &IRSSChannel::get_title), "related to http://www.example.com/watch?v=x");
}

// A stored time-out is the script's as stored; only 0, no time-out at all, is the default.
TEST_F(ParserBridgeTest, AFetchTimeOutIsUsedAsStoredButZero)
{
    register_all();
    // Only 0 is replaced, by 30000. Every other value, up to 0xFFFFFFFF printed unsigned, passes
    // through unchanged.
    const struct { DWORD stored; const char* expected; } cases[] = {
        {0, "u|0|h:1|30000"}, {1, "u|0|h:1|1"}, {99, "u|0|h:1|99"},
        {600001, "u|0|h:1|600001"}, {0xFFFFFFFF, "u|0|h:1|4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(feed_testing::set_feed_settings(std::string("h:1"), c.stored));
        // A fresh parser after each setting, so each case reads the value just stored.
        auto parser = create();
        plat::Bstr url(u"u"), result;
        ASSERT_EQ(parser->TransformURL(url.get(), VARIANT_FALSE, result.out()), S_OK);
        EXPECT_EQ(result.utf8(), c.expected);
    }
}

TEST_F(ParserBridgeTest, MissingOutPointersFailEveryMethod)
{
    register_all();
    auto parser = create();
    plat::Bstr url(u"u"), site(u"Vazir EZO");
    // A null out pointer gives E_FAIL, not E_POINTER.
    EXPECT_EQ(parser->ParseRSS(url.get(), 1, nullptr), E_FAIL);
    EXPECT_EQ(parser->RSSSearch(url.get(), site.get(), 1, nullptr), E_FAIL);
    EXPECT_EQ(parser->TransformURL(url.get(), VARIANT_FALSE, nullptr), E_FAIL);
    EXPECT_EQ(parser->GetRelatedVideo(url.get(), nullptr), E_FAIL);
}

TEST_F(ParserBridgeTest, WithoutTheScriptHostEveryMethodFails)
{
    ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {PELLOW_PROBE_MODULE}));
    auto parser = create();
    // Creation succeeds without the script host; each call fails instead.
    ASSERT_TRUE(parser) << "the parser object is made all the same";
    plat::Bstr url(u"u"), site(u"Vazir EZO"), result;
    plat::ComPtr<IRSSChannel> channel;
    EXPECT_EQ(parser->ParseRSS(url.get(), 1, channel.put()), E_FAIL);
    EXPECT_EQ(parser->RSSSearch(url.get(), site.get(), 1, channel.put()), E_FAIL);
    EXPECT_EQ(parser->TransformURL(url.get(), VARIANT_FALSE, result.out()), E_FAIL);
    EXPECT_EQ(parser->GetRelatedVideo(url.get(), channel.put()), E_FAIL);
    EXPECT_FALSE(channel);
}

TEST_F(ParserBridgeTest, DebugModeFollowsFeldane)
{
    register_all();
    const struct { std::optional<std::string> value; bool debug; } cases[] = {
        {"true", true}, {"True", true}, {"false", false}, {"yes", false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        plat::ScopedEnvironment feldane("FELDANE", c.value ? c.value->c_str() : nullptr);
        // Made before create, so the message logged while the parser is being made is captured.
        plat::DebugCapture capture;
        auto parser = create();
        EXPECT_EQ(capture.contains("script debug: session started for Pellow"), c.debug);
        EXPECT_EQ(parse_title(parser.get(), u"u", 2), "u|2|number") << "the script runs either way";
    }
}
