// A new user whose popular channel's feed carries one byte that is not valid
// UTF-8 (a Latin-1 "á" in the middle of a title, as a publisher's template
// writes it), end to end, on an X server that xvfb-run starts for the run.
// The start's refresh stores all six items, the list shows six rows (the bad
// byte read as U+FFFD), and the debug log says where the byte stood. A frame
// is saved as artifacts/e2e-stray-byte-1-list.png.

#include "components/common/feeddb/CppSQLite3DB.h"
#include "core/app/testing/DebugLog.h"
#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "feedparser/pellow/testing/FeedSite.h"
#include "platform/script/testing/ModuleTesting.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app_testing::FreshProfile;
using app_testing::ProgramUnderTest;
using app_testing::Screen;
using app_testing::wait_until;
using Point = Screen::Point;
using Size = Screen::Size;

const std::string feeds_path = "/feeds/base/standardfeeds/";
const char* const site_channels[] = {"most_popular", "most_viewed", "recently_featured", "most_discussed",
                                     "most_recent", "most_responded", "top_favorites", "top_rated"};
// The third title holds the stray byte: 0xE1 starts a three-byte UTF-8 character, and "c" cannot go on with it.
const std::vector<feed_testing::FeedItem> popular_items{
    {"Lighthouse keepers at work", "http://www.example.com/watch?v=1", ""},
    {"Snow on the tea terraces", "http://www.example.com/watch?v=2", ""},
    {"Street market in M\xE1laga", "http://www.example.com/watch?v=3", ""},
    {"Harbour seals at low tide", "http://www.example.com/watch?v=4", ""},
    {"Bread in a clay oven", "http://www.example.com/watch?v=5", ""},
    {"Kites over the dunes", "http://www.example.com/watch?v=6", ""},
};
const std::string read_title = "Street market in M\xEF\xBF\xBDlaga";

// The list area of the 1024 x 768 main window of a fresh profile.
constexpr Point list_origin{205, 30};
constexpr Size list_size{615, 660};

int red(std::uint32_t p) { return int(p >> 16 & 0xFF); }
int green(std::uint32_t p) { return int(p >> 8 & 0xFF); }
int blue(std::uint32_t p) { return int(p & 0xFF); }
bool is_bright(std::uint32_t p) { return red(p) > 180 && green(p) > 180 && blue(p) > 180; }

class StrayByteEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(app_testing::program_path(), nullptr) << "STRIMO_EXE names the program";
        ASSERT_TRUE(screen.open()) << "run under xvfb-run";
        ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE,
                                                           FILTERS_MODULE, QUANDREL_MODULE}));
        ASSERT_TRUE(feed_testing::set_feed_settings(site.host(), std::nullopt));
        for (const char* channel : site_channels)
            site.serve(feeds_path + channel,
                       feed_testing::feed_xml(std::string(channel) == "most_popular"
                                                  ? popular_items : std::vector<feed_testing::FeedItem>{}),
                       "application/rss+xml");
    }

    void TearDown() override
    {
        if (HasFailure() && program && !program->wait(0ms))
            screen.save(window(), app_testing::artifact_path("e2e-stray-byte-failed.png"));
    }

    bool start()
    {
        program.emplace(std::vector<std::string>{}, profile / "err.txt");
        return wait_until([&] {
            const Screen::WindowId w = screen.main_window();
            return screen.viewable(w) && screen.size(w).width >= 1024;
        }, 120s);
    }
    Screen::WindowId window() { return screen.main_window(); }
    int count(const std::string& sql)
    {
        CppSQLite3DB db;
        db.open((profile.data_folder() + "/Rss.db").c_str());
        return db.execScalar(sql.c_str());
    }
    std::string how_it_ended() { return app_testing::how_it_ended(program, profile / "err.txt", debug_log); }

    feed_testing::FeedSite site;
    FreshProfile profile;
    app_testing::DebugLog debug_log{profile / "debug.log"};
    Screen screen;
    std::optional<ProgramUnderTest> program;   // last: killed before the site goes
};

TEST_F(StrayByteEndToEnd, EveryGoodItemOfTheFeedIsStoredAndShown)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(wait_until([&] {
        const auto tree = screen.pixels(window(), {32, 131}, {85, 12});
        return std::count_if(tree.begin(), tree.end(), is_bright) > 20;
    }, 60s)) << "the tree is drawn";

    // The start's refresh fetches the popular channel: all six items are stored, the bad byte read as U+FFFD.
    ASSERT_TRUE(wait_until([&] { return count("select count(*) from rssitem") == 6; }, 60s)) << how_it_ended();
    EXPECT_EQ(count("select count(*) from rssitem where rss_item_title = '" + read_title + "'"), 1);
    EXPECT_TRUE(debug_log.holds("not valid in UTF-8 read as U+FFFD, at byte offset")) << how_it_ended();

    // The list shows the six rows.
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("feed list: page 1 of 1 shows 6 rows"); }, 30s))
        << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return screen.at_rest(window(), list_origin, list_size); }, 20s));
    EXPECT_TRUE(screen.save(window(), app_testing::artifact_path("e2e-stray-byte-1-list.png")));

    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
