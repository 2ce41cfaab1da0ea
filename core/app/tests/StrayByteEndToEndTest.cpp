// A new user whose popular channel's feed carries one byte that is not valid
// UTF-8 (a Latin-1 "á" in the middle of a title, as a publisher's template
// writes it), end to end, on the fixture's desktop (Xvfb and openbox).
// The start's refresh stores all six items, the list shows six rows (the bad
// byte read as U+FFFD), and the debug log says where the byte stood. A frame
// is saved as artifacts/e2e-stray-byte-1-list.png.

#include "core/app/testing/EndToEnd.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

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

class StrayByteEndToEnd : public EndToEnd {
protected:
    StrayByteEndToEnd() : EndToEnd("stray-byte") {}

    void prepare() override
    {
        for (const char* channel : standard_channels)
            site.serve(feeds_path + channel,
                       feed_testing::feed_xml(std::string(channel) == "most_popular"
                                                  ? popular_items : std::vector<feed_testing::FeedItem>{}),
                       "application/rss+xml");
    }
};

TEST_F(StrayByteEndToEnd, EveryGoodItemOfTheFeedIsStoredAndShown)
{
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count({32, 131}, {85, 12}, colour::bright) > 20; }, 60s)) << "the tree is drawn";

    // The start's refresh fetches the popular channel: all six items are stored, the bad byte read as U+FFFD.
    ASSERT_TRUE(wait_until([&] { return profile.number("select count(*) from rssitem") == 6; }, 60s)) << how_it_ended();
    EXPECT_EQ(profile.number("select count(*) from rssitem where rss_item_title = '" + read_title + "'"), 1);
    EXPECT_TRUE(debug_log.holds("not valid in UTF-8 read as U+FFFD, at byte offset")) << how_it_ended();

    // The list shows the six rows.
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("feed list: page 1 of 1 shows 6 rows"); }, 30s))
        << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return at_rest(list_area, list_area_size); }, 20s));
    shot("1-list");
    quit();
}

}
