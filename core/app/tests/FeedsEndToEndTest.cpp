// The program end to end over feeds, on the fixture's desktop (Xvfb and
// openbox): a feed site on 127.0.0.1 serves the standard channels, their
// thumbnails and a short clip to a user who never ran the program. The test
// drives the real program with X input as that user would (open a channel,
// have it prefetched, page forward, play an item, drag it to the download
// pane, change a setting and apply it, quit) and checks what each step leaves
// on the screen (pixels at known places), in the feed database, the registry,
// the download folder and the site's request log. A frame after each step is
// saved as artifacts/e2e-feeds-<n>-<step>.png.

#include "core/app/testing/EndToEnd.h"
#include "platform/fs/Files.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

constexpr int item_count = 30;   // a page of 25 and one of 5
constexpr int thumbnail_count = 8;
const std::string big_channel = "most_viewed";   // "Most Viewed", fetched second after a start

const std::array<const char*, item_count> titles{
    "Harbour seals at low tide", "Night train across the plain", "Bread in a clay oven", "A glassblower's morning",
    "Storm over the salt flats", "Restoring a 1950s radio", "The last ferry of the day", "Beekeeping in the city",
    "Kites over the dunes", "How a pipe organ breathes", "Lighthouse keeper's log", "Snow on the tea terraces",
    "Street market at dawn", "Building a dry stone wall", "Fireflies in the orchard", "Tuning a grand piano",
    "Reindeer crossing the river", "Paper lanterns by hand", "A day on the fishing boat", "Cliff swallows nesting",
    "The clockmaker's bench", "Monsoon in the hill town", "Sourdough from scratch", "Hot air balloons at sunrise",
    "Sheep shearing season", "Cathedral bells rung by hand", "The tide pool at noon", "Weaving on a backstrap loom",
    "Northern lights time-lapse", "Canal boats in winter"};
const std::string first_of_page_two = titles[25];

// The other standard channels, each four items from the end of the titles, but one that has none.
const std::array<const char*, 6> other_channels{"most_popular", "recently_featured", "most_discussed", "most_recent",
                                                "most_responded", "top_favorites"};
const std::string empty_channel = "top_rated";

// Where things are in the 1024 x 768 main window of a fresh profile.
constexpr Point channel_node{73, 185};
constexpr Point empty_channel_node{66, 329};
constexpr Point channel_prefetch_icon{15, 185};
constexpr Point next_page_arrow{703, 755};
constexpr Point page_one_button{341, 755};
constexpr Point page_two_button{359, 755};
constexpr Point first_thumbnail{278, 84};   // a press there starts a drag
constexpr Point first_row_text{520, 110};   // beside the thumbnail, under the text: a click there plays
// Where the list area's one-line pages show: centred in the client, 612 wide, up to 56 high.
constexpr Point warning_page{206, 354};
constexpr Size warning_page_size{612, 60};

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The clip every item plays: a zoom into the Mandelbrot set with a tone, as
// FLV (H.264 and AAC); the thumbnails are frames of it in shifted hues.
bool make_media(const std::string& folder)
{
    return run("ffmpeg -loglevel error -y -f lavfi -i mandelbrot=s=320x240:rate=25 -f lavfi -i "
               "sine=frequency=330:sample_rate=44100 -t 8 -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 300k "
               "-c:a aac -b:a 64k -f flv '" + folder + "/clip.flv'") &&
           run("ffmpeg -loglevel error -y -i '" + folder + "/clip.flv' -vf 'fps=1,scale=130:90,hue=h=45*n' -frames:v " +
               std::to_string(thumbnail_count) + " '" + folder + "/thumb%d.jpg'");
}

// A tooltip's text, blue on its light plate.
bool is_tip_text(std::uint32_t p) { return colour::blue(p) > 200 && colour::red(p) < 60 && colour::green(p) < 60; }
// The strong colours of the clip and its thumbnails.
bool is_vivid(std::uint32_t p) { return colour::spread(p) > 90; }

class FeedsEndToEnd : public EndToEnd {
protected:
    FeedsEndToEnd() : EndToEnd("feeds") {}

    void prepare() override
    {
        ASSERT_TRUE(make_media(media.path()));
        clip = plat::read_file(media / "clip.flv").bytes;
        site.serve("/media/clip.flv", clip, "video/x-flv");
        for (int i = 1; i <= thumbnail_count; ++i)
            site.serve("/thumbs/" + std::to_string(i) + ".jpg", plat::read_file(media / ("thumb" + std::to_string(i) + ".jpg")).bytes,
                       "image/jpeg");
        site.serve(feeds_path + big_channel, feed(0, item_count, 0));
        for (std::size_t i = 0; i < other_channels.size(); ++i)
            site.serve(feeds_path + other_channels[i], feed(item_count - 4 - int(i) * 4, 4, 100 * int(i + 1)));
        site.serve(feeds_path + empty_channel, feed(0, 0, 0));
    }

    // Items first .. first + n - 1 of the titles, each playing the clip under an address of its own.
    std::string feed(int first, int n, int id_base) const
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                          "xmlns:media=\"http://search.yahoo.com/mrss/\"><channel><title>Videos</title>"
                          "<link>http://www.example.com/</link><description>Today's most watched</description>\n";
        for (int i = first; i < first + n; ++i) {
            const std::string id = std::to_string(id_base + i);
            xml += "<item><title>" + std::string(titles[std::size_t(i)]) +
                   "</title><link>http://www.example.com/watch?v=" + id +
                   "</link><description>Among today's most watched clips.</description><media:group>"
                   "<media:content url=\"" + site.url("/media/clip.flv?v=" + id) +
                   "\" type=\"video/x-flv\" duration=\"8\"/><media:thumbnail url=\"" +
                   site.url("/thumbs/" + std::to_string(i % thumbnail_count + 1) + ".jpg") +
                   "\" width=\"130\" height=\"90\"/></media:group></item>\n";
        }
        return xml + "</channel></rss>";
    }

    bool page_two_shown()
    {
        return count(page_two_button, {6, 6}, colour::accent) == 36 && count(page_one_button, {6, 6}, colour::accent) == 0;
    }

    // The download folder's file of the title, once it holds the whole clip.
    bool downloaded(const std::string& title) { return EndToEnd::downloaded(clip, title); }

    std::string clip;
};

TEST_F(FeedsEndToEnd, ChannelPagePlayDownloadSettingsAndQuit)
{
    const std::string in_channel = " and channel_id = (select id from rsschannel where rss_channel_title = 'Most Viewed')";

    // A fresh profile: the standard folders in the tree, the channels fetched into a new feed database.
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count({32, 131}, {85, 12}, colour::bright) > 20; }, 60s)) << "the tree is drawn";
    ASSERT_TRUE(site.wait_for_request(feeds_path + big_channel));
    ASSERT_TRUE(wait_until([&] { return profile.number("select count(*) from rssitem where 1" + in_channel) == item_count; }, 60s))
        << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 30s));
    shot("1-start");

    // Folders that hold nothing yet say so on a page in the list's place: no
    // favourites, no recent clips, no search results, and the hint of the
    // user's channels.
    const struct { const char* shot; Point node; } empty_folders[] = {
        {"1a-no-favourites", {68, 41}},
        {"1b-no-recent", {74, 65}},
        {"1c-no-search-results", {72, 89}},
        {"1d-channel-hint", {81, 113}},
    };
    // Each page must differ from what the place showed before its click, the
    // start's list rows included, or a slow first page would pass on them.
    std::vector<std::uint32_t> shown_before = pixels(warning_page, warning_page_size);
    for (const auto& folder : empty_folders) {
        SCOPED_TRACE(folder.shot);
        click_at_rest(folder.node, {0, 25}, {180, 200});
        ASSERT_TRUE(wait_until([&] {
            return count(warning_page, warning_page_size, colour::bright) > 50 && at_rest(warning_page, warning_page_size) &&
                   pixels(warning_page, warning_page_size) != shown_before;
        }, 20s)) << "the click shows the folder's page; " << how_it_ended();
        shown_before = pixels(warning_page, warning_page_size);
        shot(folder.shot);
    }

    // Open "YouTube Video", then its "Most Viewed" channel: two pages, the first 25 rows.
    click_at_rest(youtube_folder, {0, 25}, {180, 200});
    ASSERT_TRUE(wait_until([&] { return count({37, 179}, {72, 12}, colour::bright) > 20; }, 20s)) << "the folder opens";
    // A channel the site serves empty says so too.
    // The site's folder says the same, so its page is told from the channel's by the log.
    click_at_rest(empty_channel_node, {0, 25}, {180, 380});
    ASSERT_TRUE(wait_until([&] {
        return debug_log.holds_after("tree: a click on \"Top Rated\"", "feed view: warning page") &&
               count(warning_page, warning_page_size, colour::bright) > 50 && at_rest(warning_page, warning_page_size);
    }, 20s)) << "the click shows the empty channel's page; " << how_it_ended();
    shot("1e-no-clips");
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 25}, {180, 380}); }, 20s));
    screen.click(window(), channel_node);
    ASSERT_TRUE(wait_until([&] { return count({5, 177}, {166, 20}, colour::accent) > 20; }, 20s)) << "the node is chosen";
    ASSERT_TRUE(wait_until([&] { return count(page_one_button, {6, 6}, colour::accent) == 36; }, 20s))
        << "page 1 of 2 shows; " << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count({205, 30}, {615, 190}, colour::lit) > 5000; }, 20s))
        << "the first row shows; " << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return at_rest({200, 25}, {625, 720}); }, 20s));
    shot("2-channel");

    // Prefetch makes every item of the channel playable: its video and thumbnail are fetched ahead.
    screen.click(window(), channel_prefetch_icon);
    ASSERT_TRUE(wait_until([&] { return profile.number("select count(*) from rsschannel where can_prefetch = 1") == 1; }, 20s));
    ASSERT_TRUE(wait_until([&] {
        return profile.number("select count(*) from rssitem where status = 1280 and local_thumb_file_path != ''" +
                     in_channel) == item_count;
    }, 60s)) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count({214, 39}, {130, 90}, is_vivid) > 5000; }, 20s))
        << "the first row shows its thumbnail in full colour; " << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return at_rest({200, 25}, {625, 720}); }, 20s)) << how_it_ended();
    shot("3-prefetched");

    // The next-page arrow; Page Down posts the same command.
    screen.click(window(), next_page_arrow);
    EXPECT_TRUE(wait_until([&] { return page_two_shown(); }, 10s)) << "the arrow opens page 2";
    screen.press(window(), {XK_Next});
    ASSERT_TRUE(wait_until([&] { return page_two_shown(); }, 10s)) << "Page Down opens page 2; " << how_it_ended();
    // Page Down on the last page loads it again: the frame waits for its rows to come back and rest.
    ASSERT_TRUE(wait_until([&] { return count({214, 39}, {130, 90}, is_vivid) > 5000 && at_rest({200, 25}, {625, 720}); },
                           20s)) << "page 2's first row shows its thumbnail; " << how_it_ended();
    shot("4-page");

    // A click on the row (not its thumbnail, where a press starts a drag) plays it: stored as read, its title on the control bar, its picture in the video window.
    const std::string played = "select count(*) from rssitem where mark_read = 1 and rss_item_title = '" +
                               first_of_page_two + "'" + in_channel;
    click_at_rest(first_row_text, {200, 25}, {625, 300});
    ASSERT_TRUE(wait_until([&] { return profile.number(played) == 1; }, 10s)) << "the click plays the row; " << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return count({0, 684}, {1024, 14}, colour::bright) > 30; }, 20s)) << "the title shows";
    EXPECT_TRUE(wait_until([&] { return count({360, 230}, {360, 300}, is_vivid) > 5000; }, 15s))
        << "the video window shows the clip";
    shot("5-play");

    // When the clip ends the channel comes back on the page the user left (it
    // used to come back on its first page); from it the played row goes onto
    // the download pane and the clip lands in the download folder.
    ASSERT_TRUE(wait_until([&] {
        return debug_log.holds("EVENT-playcomplete") && page_two_shown() && count({214, 39}, {130, 90}, is_vivid) > 5000;
    }, 60s)) << "the list is back on page 2; " << how_it_ended();
    // Outside the full-video mode the control bar stays shown over the feed view, the played title on it.
    EXPECT_TRUE(wait_until([&] { return count({830, 684}, {190, 14}, colour::bright) > 30; }, 10s))
        << "the control bar stays over the feed view after the video";
    ASSERT_TRUE(wait_until([&] { return at_rest({200, 25}, {625, 300}); }, 20s));
    screen.drag(window(), first_thumbnail, download_pane);
    ASSERT_TRUE(wait_until([&] { return downloaded(first_of_page_two); }, 30s)) << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return count({830, 85}, {190, 230}, is_vivid) > 1000; }, 10s))
        << "the download pane shows the row";
    // Once its fly-in landed the list rests on its one row: its title at the pane's top, not pushed down by the
    // hold (the flying picture passes the thumbnail's place, never the title's).
    EXPECT_TRUE(wait_until([&] { return count({899, 50}, {110, 14}, colour::bright) > 30; }, 10s))
        << "the download row rests at the pane's top";
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 20s));
    shot("6-download");

    // Settings: the feeds page's item count, entered and applied, is stored.
    screen.click(window(), settings_button);
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 600}, {1024, 168}) && count({27, 640}, {132, 14}, colour::accent) > 200; },
                           20s)) << "the settings window slides in on its first tab";
    // The feeds page is known by its field (the tab's highlight also shows
    // under a pointer that merely hovers it).
    click_at_rest(feeds_tab, {0, 600}, {1024, 168});
    ASSERT_TRUE(wait_until([&] { return count({405, 638}, {56, 14}, colour::bright) > 300; }, 10s))
        << "the click opens the feeds tab and its field shows";
    ASSERT_TRUE(wait_until([&] { return count({27, 660}, {132, 14}, colour::accent) > 200; }, 20s));
    click_at_rest(item_number_field, {0, 600}, {1024, 168});
    screen.press(window(), {XK_End});
    for (int i = 0; i < 3; ++i)
        screen.press(window(), {XK_BackSpace});
    for (Screen::Key digit : {XK_1, XK_2, XK_0})
        screen.press(window(), {digit});
    // The field's caret blinks: its typed digits rest over a tenth of a second.
    ASSERT_TRUE(wait_until([&] { return screen.at_rest(window(), {400, 637}, {70, 18}, 100ms); }, 10s));
    shot("7-settings");
    screen.click(window(), apply_button);
    ASSERT_TRUE(wait_until([&] { return FreshProfile::value(u"RSSItemNumber") == 120u; }, 20s)) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count({27, 640}, {132, 40}, colour::accent) == 0; }, 20s))
        << "the settings window closes";
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 20s));
    shot("8-applied");
    // The pointer rests where the settings window's buttons were: their tooltip went with the window.
    EXPECT_EQ(count({apply_button.x - 150, apply_button.y - 30}, {200, 46}, is_tip_text), 0)
        << "no tooltip is left over the control bar";

    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
