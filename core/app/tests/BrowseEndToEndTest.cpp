// A new user moving through the feed list end to end, on an X server that
// xvfb-run starts for the run: a feed site on 127.0.0.1 serves a channel of
// ten clips and another that lists one of them too. The test drives the real
// program with X input (the wheel and the arrows over the list, a drag past
// either end, stars on rows scrolled into view, one video starred in two
// channels) and checks what each step leaves on the screen and in the feed
// database. A frame after each step is saved as artifacts/e2e-browse-<n>-<step>.png.

#include "core/app/testing/EndToEnd.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

const std::array<const char*, 10> viewed_titles{
    "Harbour seals at low tide", "Night train across the plain", "Bread in a clay oven", "A glassblower's morning",
    "Storm over the salt flats", "How to fold a paper crane", "The last ferry of the day", "Beekeeping in the city",
    "Kites over the dunes", "Restoring a 1950s radio"};
// Listed by both channels: row 5 of "Most Viewed", the first of "Most Popular".
constexpr int crane_row = 5;
const std::string crane = viewed_titles[crane_row];
const std::array<const char*, 3> popular_only{"Lighthouse keepers at work", "Snow on the tea terraces",
                                              "Street market at dawn"};
const std::array<const char*, 6> empty_channels{"recently_featured", "most_discussed", "most_recent",
                                                "most_responded", "top_favorites", "top_rated"};

// Where things are in the 1024 x 768 main window of a fresh profile.
constexpr Point favourites_node{68, 41};
constexpr Point viewed_node{73, 185};

// A row's title and text, grey on the row's near-black page.
bool is_text(std::uint32_t p) { return colour::lowest(p) > 90; }
// A star, chosen or not: light grey.
bool is_star(std::uint32_t p) { return colour::pale(p); }
// The plate behind a chosen star: a middle grey.
bool is_plate(std::uint32_t p)
{
    return colour::lowest(p) > 45 && colour::highest(p) < 115 && colour::spread(p) < 16;
}

// Rows are 124 px high: a one-line description's 112 and the margins. The
// first row's top is at the list's top; its title 13 px below, its star at
// the same height near the right edge, left of its "-".
constexpr int row_height = 124;
constexpr int first_row_top = 30;
constexpr int star_x = 774;
constexpr int star_width = 16;
// Rows below this are under the control bar.
constexpr int list_visible_bottom = 645;

class BrowseEndToEnd : public EndToEnd {
protected:
    BrowseEndToEnd() : EndToEnd("browse") {}

    void prepare() override
    {
        std::vector<std::string> viewed(viewed_titles.begin(), viewed_titles.end());
        site.serve(feeds_path + "most_viewed", feed(viewed));
        std::vector<std::string> popular{crane};
        popular.insert(popular.end(), popular_only.begin(), popular_only.end());
        site.serve(feeds_path + "most_popular", feed(popular));
        for (const char* channel : empty_channels) site.serve(feeds_path + channel, feed({}));
    }

    // Each title plays a clip of its own address, the same in every channel that lists it.
    std::string feed(const std::vector<std::string>& titles) const
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                          "xmlns:media=\"http://search.yahoo.com/mrss/\"><channel><title>Videos</title>"
                          "<link>http://www.example.com/</link><description>Today's clips</description>\n";
        for (const std::string& title : titles) {
            const std::string id = std::to_string(std::hash<std::string>{}(title) % 100000);
            xml += "<item><title>" + title + "</title><link>http://www.example.com/watch?v=" + id +
                   "</link><description>A clip to watch.</description><media:group>"
                   "<media:content url=\"" + site.url("/media/clip.flv?v=" + id) +
                   "\" type=\"video/x-flv\" duration=\"8\"/></media:group></item>\n";
        }
        return xml + "</channel></rss>";
    }

    // The list shows the same pixels for most of a second: a scroll's last
    // steps move a few pixels each, and a busy machine draws them far apart.
    bool still(Point at, Size size)
    {
        if (!at_rest(at, size)) return false;
        const auto before = screen.pixels(window(), at, size);
        std::this_thread::sleep_for(500ms);
        return screen.pixels(window(), at, size) == before;
    }
    bool list_settled() { return still(list_area, list_area_size); }
    // How wide the title of the row whose top is at y shows.
    int title_width(int top) { return screen.columns(window(), {213, top + 11}, {400, 14}, is_text); }
    int top_title_width() { return title_width(first_row_top); }
    // The heights of the stars in view, top to bottom.
    std::vector<int> stars()
    {
        const int top = first_row_top, height = list_visible_bottom - first_row_top;
        const auto all = screen.pixels(window(), {star_x, top}, {star_width, height});
        std::vector<int> found;
        int start = -1;
        for (int y = 0; y <= height; ++y) {
            const bool lit = y < height && std::any_of(all.begin() + y * star_width, all.begin() + (y + 1) * star_width,
                                                       is_star);
            if (lit && start < 0) start = y;
            if (!lit && start >= 0) {
                // A star is about 12 px high: a sliver cut by the list's edge is no star.
                if (y - start >= 8) found.push_back(top + (start + y) / 2);
                start = -1;
            }
        }
        return found;
    }
    int stars_at_top() { return first_row_top + 13; }
    // A warning page's line, centred in the list area: its icon and the inked columns of its text.
    bool warning_shown() { return count({215, 350}, {25, 60}, colour::warning_red) > 20; }
    int warning_text_width() { return screen.columns(window(), {240, 350}, {510, 60}, is_text); }
    // A chosen star stands on a grey plate.
    bool starred(int y) { return count({star_x, y - 6}, {star_width, 12}, is_plate) > 60; }
    // Clicks once the place has stood still (a scroll's last steps are slow).
    void click_when_still(Point at, Point rest, Size rest_size)
    {
        EXPECT_TRUE(wait_until([&] { return still(rest, rest_size); }, 20s)) << "the place of the click comes to rest";
        screen.click(window(), at);
    }
};

TEST_F(BrowseEndToEnd, ScrollStarAndOneFavouritePerVideo)
{
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count({32, 131}, {85, 12}, colour::bright) > 20; }, 60s)) << "the tree is drawn";
    ASSERT_TRUE(wait_until([&] { return profile.number("select count(*) from rssitem") == 14; }, 60s)) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 30s));
    shot("1-start");
    // The tree shows the list the start opened: "Most Popular", its folder open.
    EXPECT_TRUE(wait_until([&] { return count({37, 179}, {72, 12}, colour::bright) > 20; }, 20s)) << "the folder is open";
    EXPECT_GT(count({5, popular_node.y - 8}, {166, 16}, colour::accent), 20) << "the channel's node is chosen";

    // "Most Viewed": ten rows, five in view with their stars.
    click_when_still(viewed_node, {0, 25}, {180, 380});
    ASSERT_TRUE(wait_until([&] { return stars().size() == 5 && list_settled(); }, 20s)) << how_it_ended();
    std::vector<int> widths;   // of the titles of rows 0 to 4, as they show unscrolled
    for (int row = 0; row < 5; ++row) widths.push_back(title_width(first_row_top + row * row_height));
    ASSERT_EQ(std::set<int>(widths.begin(), widths.end()).size(), widths.size()) << "the titles tell the rows apart";
    shot("2-channel");

    // The wheel over the list, never clicked: one notch, one row.
    screen.move(window(), {600, 400});
    screen.click(window(), {600, 400}, 5);
    EXPECT_TRUE(wait_until([&] { return list_settled() && top_title_width() == widths[1]; }, 10s))
        << "a wheel notch down shows row 1 at the top";
    // The arrows too, the pointer over the list.
    screen.press(window(), {XK_Down});
    EXPECT_TRUE(wait_until([&] { return list_settled() && top_title_width() == widths[2]; }, 10s))
        << "Down shows row 2 at the top";
    screen.press(window(), {XK_Up});
    EXPECT_TRUE(wait_until([&] { return list_settled() && top_title_width() == widths[1]; }, 10s))
        << "Up shows row 1 at the top again";
    shot("3-wheel-and-keys");

    // Down to the end and past it: the list stops with its last row at the
    // bottom, every row in view with its star where the row is.
    for (int i = 0; i < 12; ++i) screen.press(window(), {XK_Down});
    ASSERT_TRUE(wait_until([&] { return list_settled(); }, 20s));
    ASSERT_TRUE(wait_until([&] { return list_settled(); }, 20s));
    const std::vector<int> at_end = stars();
    shot("4-end");
    EXPECT_GE(at_end.size(), 4u) << "each row in view shows its star";
    for (std::size_t i = 1; i < at_end.size(); ++i) EXPECT_EQ(at_end[i] - at_end[i - 1], row_height) << i;
    EXPECT_NE((at_end.front() - first_row_top) % row_height, (stars_at_top() - first_row_top) % row_height)
        << "the last row ends at the list's bottom, not a row's height from the top";

    // A drag up past the end springs back to it when let go.
    screen.drag(window(), {600, 500}, {600, 380});
    EXPECT_TRUE(wait_until([&] { return list_settled() && stars() == at_end; }, 20s)) << "back at the end";
    shot("5-sprung-back-to-the-end");

    // At the top, a drag down springs back to it too.
    for (int i = 0; i < 12; ++i) screen.press(window(), {XK_Up});
    ASSERT_TRUE(wait_until([&] { return list_settled() && top_title_width() == widths[0]; }, 20s));
    screen.drag(window(), {600, 300}, {600, 420});
    EXPECT_TRUE(wait_until([&] { return list_settled() && top_title_width() == widths[0] && stars().size() == 5; }, 20s))
        << "back at the top";
    shot("6-sprung-back-to-the-top");

    // The crane, row 5, the first in view at the end: starred here, it is one favourite with the
    // row "Most Popular" keeps of the same video.
    for (int i = 0; i < 12; ++i) screen.press(window(), {XK_Down});
    ASSERT_TRUE(wait_until([&] { return list_settled() && stars() == at_end; }, 20s));
    const int crane_star = at_end[at_end.size() - (viewed_titles.size() - crane_row)];
    screen.click(window(), {star_x + star_width / 2, crane_star});
    const std::string crane_rows = "select count(*) from rssitem where mark_favorite = 1 and rss_item_title = '" +
                                   crane + "'";
    ASSERT_TRUE(wait_until([&] { return profile.number(crane_rows) == 2; }, 10s)) << "both rows of the video are marked";
    EXPECT_TRUE(wait_until([&] { return starred(crane_star); }, 10s));
    shot("7-starred");

    click_when_still(popular_node, {0, 25}, {180, 380});
    ASSERT_TRUE(wait_until([&] { return stars().size() == 4 && list_settled(); }, 20s)) << how_it_ended();
    EXPECT_TRUE(starred(first_row_top + 13)) << "the crane is starred in \"Most Popular\" as well";
    EXPECT_FALSE(starred(first_row_top + row_height + 13));
    shot("8-starred-in-the-other-channel");

    click_when_still(favourites_node, {0, 25}, {180, 380});
    EXPECT_TRUE(wait_until([&] { return stars().size() == 1 && list_settled(); }, 20s))
        << "My Favorites lists the video once";
    shot("9-one-favourite");

    // Un-starred in the other channel, it is no favourite anywhere.
    // The site's folder has no list of its own: it says so, as an empty channel does.
    click_when_still(youtube_folder, {0, 25}, {180, 200});
    ASSERT_TRUE(wait_until([&] { return count({37, 179}, {72, 12}, colour::bright) > 20; }, 20s)) << "the folder opens";
    EXPECT_TRUE(wait_until([&] { return warning_shown() && still(list_area, list_area_size); }, 20s))
        << "a warning, not an empty page";
    EXPECT_GT(warning_text_width(), 100) << "the warning has its text";
    shot("10-the-site-folder");
    click_when_still(popular_node, {0, 25}, {180, 380});
    ASSERT_TRUE(wait_until([&] { return stars().size() == 4 && list_settled() && starred(first_row_top + 13); }, 20s));
    screen.click(window(), {star_x + star_width / 2, first_row_top + 13});
    EXPECT_TRUE(wait_until([&] { return profile.number(crane_rows) == 0; }, 10s)) << "no row of the video is marked";

    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
