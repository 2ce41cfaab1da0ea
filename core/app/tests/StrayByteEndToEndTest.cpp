// A new user whose popular channel's feed carries one byte that is not valid
// UTF-8 (a Latin-1 "á" in the middle of a title, as a publisher's template
// writes it), end to end. The start's refresh stores all six items, the list
// shows six rows (the bad byte read as U+FFFD), and the debug log says where
// the byte stood. A frame is saved as artifacts/e2e-stray-byte-1-list.png.

#include "components/common/feeddb/CppSQLite3DB.h"
#include "core/app/testing/EndToEnd.h"

#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

// The third title holds the stray byte: 0xE1 starts a three-byte UTF-8 character, and "l" cannot go on with it.
const std::vector<feed_testing::FeedItem> popular_items{
    {"Lighthouse keepers at work", "http://www.example.com/watch?v=1", ""},
    {"Snow on the tea terraces", "http://www.example.com/watch?v=2", ""},
    {"Street market in M\xE1laga", "http://www.example.com/watch?v=3", ""},
    {"Harbour seals at low tide", "http://www.example.com/watch?v=4", ""},
    {"Bread in a clay oven", "http://www.example.com/watch?v=5", ""},
    {"Kites over the dunes", "http://www.example.com/watch?v=6", ""},
};
const std::string read_title = "Street market in M\xEF\xBF\xBDlaga";

// In the 1024 x 768 main window of a fresh profile: the site folder's name in the tree, and the list area.
constexpr Point site_folder_name{32, 131};
constexpr Size site_folder_name_size{85, 12};
constexpr Point list_origin{205, 30};
constexpr Size list_size{615, 660};

class StrayByteEndToEnd : public EndToEnd {
protected:
    StrayByteEndToEnd() : EndToEnd("stray-byte") {}

    int stored(const std::string& sql)
    {
        CppSQLite3DB db;
        db.open((profile.data_folder() + "/Rss.db").c_str());
        return db.execScalar(sql.c_str());
    }
};

TEST_F(StrayByteEndToEnd, EveryGoodItemOfTheFeedIsStoredAndShown)
{
    serve_on_every_channel(feed_testing::feed_xml({}));
    site.serve(feeds_path + "most_popular", feed_testing::feed_xml(popular_items));
    const Screen::WindowId w = start();
    ASSERT_NE(w, 0u) << "the main window shows; " << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count(site_folder_name, site_folder_name_size, colour::bright) > 20; }, 60s))
        << "the tree is drawn";

    // The start's refresh fetches the popular channel: all six items are stored, the bad byte read as U+FFFD.
    ASSERT_TRUE(wait_until([&] { return stored("select count(*) from rssitem") == 6; }, 60s)) << how_it_ended();
    EXPECT_EQ(stored("select count(*) from rssitem where rss_item_title = '" + read_title + "'"), 1);
    EXPECT_TRUE(debug_log.holds("not valid in UTF-8 read as U+FFFD, at byte offset")) << how_it_ended();

    // The list shows the six rows.
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("feed list: page 1 of 1 shows 6 rows"); }, 30s))
        << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return at_rest(list_origin, list_size); }, 20s));
    shot("1-list");

    screen.press(w, {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
