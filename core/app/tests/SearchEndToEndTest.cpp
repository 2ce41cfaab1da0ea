// The program end to end over searching, stored settings and a feed that
// writes its addresses relative to xml:base, on the fixture's desktop (Xvfb
// and openbox). A feed site on 127.0.0.1 serves the standard channels
// (the popular one with a 3 s clip and its thumbnail under relative
// addresses, the others empty) and answers the site's search. A user who
// stored a refresh interval of 5 minutes plays the popular item, opens the
// empty search folder (its hint, whose "Don't ask me next time." box is
// ticked), searches while the site cannot be reached, when it finds nothing
// and when it finds clips, reads the interval on the settings window, quits,
// and starts again with one channel older than 5 minutes, which is fetched.
// Frames: artifacts/e2e-search-<n>-<step>.png.

#include "core/app/testing/EndToEnd.h"
#include "platform/base/Utf.h"
#include "platform/fs/Files.h"

#include <X11/keysym.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

// 3 s of test picture with a tone, as FLV, and a still of it.
bool make_media(const std::string& folder)
{
    const std::string clip = "ffmpeg -nostdin -hide_banner -loglevel error -y"
                             " -f lavfi -i testsrc=size=320x240:rate=25:duration=3"
                             " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=3"
                             " -c:v flv -g 25 -c:a libmp3lame -ar 22050 -b:a 64k -f flv '" + folder + "/clip.flv'";
    const std::string still = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=120x90"
                              " -frames:v 1 '" + folder + "/thumb.jpg'";
    return std::system(clip.c_str()) == 0 && std::system(still.c_str()) == 0;
}

// Items whose addresses are relative: the channel's xml:base is itself
// relative to the feed's address ("/media/"), an item's is relative to the
// channel's ("clips/"), and the thumbnail climbs out of it again.
std::string relative_feed(const std::vector<std::string>& titles)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\"><channel xml:base=\"/media/\">"
                      "<title>Clips</title><link>/</link><description>Clips of the site</description>\n";
    for (std::size_t i = 0; i < titles.size(); ++i)
        xml += "<item xml:base=\"clips/\"><title>" + titles[i] + "</title><link>/watch?v=" + std::to_string(i) +
               "</link><description>A short clip.</description>"
               "<media:content url=\"clip.flv?v=" + std::to_string(i) + "\" type=\"video/x-flv\" duration=\"3\"/>"
               "<media:thumbnail url=\"../thumb.jpg\" width=\"120\" height=\"90\"/></item>\n";
    return xml + "</channel></rss>";
}

const std::string empty_feed = "<rss version=\"2.0\"><channel><title>Nothing</title></channel></rss>";

// Runs SQL on the feed database; false when it fails.
bool execute(const std::string& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    bool done = sqlite3_open(database.c_str(), &db) == SQLITE_OK;
    if (done) {
        sqlite3_busy_timeout(db, 5000);
        done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return done;
}

// The first column of the first row of a query, as text ("" when none).
std::string query_text(const std::string& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string text;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW &&
            sqlite3_column_text(query, 0))
            text = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return text;
}

// The feed database's time stamps: UTC as FILETIME, minutes ago.
std::string filetime_minutes_ago(int minutes)
{
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return std::to_string((now.count() - minutes * 60 + 11644473600LL) * 10000000LL);
}

// The screens' dark ink on a light field.
bool is_ink(std::uint32_t p) { return colour::highest(p) < 100; }
// The dark red plate of the tree's highlight bar.
bool is_chosen_plate(std::uint32_t p) { return colour::red(p) > 55 && colour::red(p) < 140 && colour::red(p) > colour::green(p) + 20 && colour::blue(p) < colour::green(p); }

// Where things are in the 1024 x 768 main window of a fresh profile.
constexpr Point search_folder{72, 89};
constexpr Point search_field{490, 12};
constexpr Point search_field_at{443, 5};
constexpr Size search_field_size{110, 14};
constexpr Point first_thumbnail{214, 39};
constexpr Point third_row_thumbnail{214, 39 + 2 * 118};
constexpr Size thumbnail_size{120, 90};
constexpr Point cancel_button{888, 722};
constexpr Point interval_digits{407, 661};
constexpr Size interval_digits_size{54, 12};
// The list area's one-line pages, centred in the client: a warning (40 high)
// has its OK button at the right of its line; the search hint (56 high) its
// "Don't ask me next time." box on a second line.
constexpr Point page{206, 354};
constexpr Size page_size{612, 60};
constexpr Point warning_ok{766, 374};
constexpr Size warning_ok_size{30, 18};
constexpr Point warning_text_end{390, 374};   // "No matched clips found!" ends before it
constexpr Size warning_text_end_size{300, 18};
constexpr Point hint_box{655, 391};
constexpr Size hint_box_size{13, 13};
constexpr Point hint_box_text{680, 390};
constexpr Size hint_box_text_size{110, 16};

class SearchEndToEnd : public EndToEnd {
protected:
    SearchEndToEnd() : EndToEnd("search") {}

    void prepare() override
    {
        ASSERT_TRUE(make_media(media.path()));
        site.serve("/media/clips/clip.flv", plat::read_file(media / "clip.flv").bytes, "video/x-flv");
        site.serve("/media/thumb.jpg", plat::read_file(media / "thumb.jpg").bytes, "image/jpeg");
        site.serve(feeds_path + "most_popular", relative_feed({"Harbour at dawn"}));
        for (const char* name : standard_channels)
            if (std::string(name) != "most_popular") site.serve(feeds_path + name, empty_feed);
        // The user keeps the feeds fresher than the settings window would let them type.
        FreshProfile::set_value(u"RetrieveRSSTime", 5);
    }

    // The page the list area shows once it rests.
    enum class Page { None, Hint, NothingFound, OtherWarning };
    Page shown_page()
    {
        if (!at_rest(page, page_size) || count(page, page_size, colour::bright) < 50) return Page::None;
        if (count(warning_ok, warning_ok_size, colour::bright) > 10)
            return count(warning_text_end, warning_text_end_size, colour::bright) == 0 ? Page::NothingFound : Page::OtherWarning;
        return count(hint_box_text, hint_box_text_size, colour::bright) > 30 ? Page::Hint : Page::None;
    }
    bool page_shown(Page expected)
    {
        return wait_until([&] { return shown_page() == expected; }, 20s);
    }
    // A click on the search box, then its frame in the accent: keys the
    // window manager delivers before the box has the focus go elsewhere.
    void focus_search_box()
    {
        click_at_rest(search_field, {420, 0}, {200, 25});
        ASSERT_TRUE(wait_until([&] { return count({430, 0}, {156, 25}, colour::accent) > 50; }, 20s))
            << "the search box takes the focus; " << how_it_ended();
    }
    // The tree's highlight bar lies on the row at y (a node's row is 24 high).
    bool chosen(int y) { return count({5, y - 8}, {166, 16}, is_chosen_plate) > 1000; }

    std::string database() const { return profile.data_folder() + "/Rss.db"; }
    // The standard channels' feeds asked for from request `from` on, in order.
    std::vector<std::string> feeds_asked(std::size_t from)
    {
        std::vector<std::string> asked;
        const auto all = site.requests();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].rfind(feeds_path, 0) == 0) asked.push_back(all[i]);
        return asked;
    }
};

TEST_F(SearchEndToEnd, PlayRelativeAddressesSearchKeepTheStoredIntervalAndRestart)
{
    // The popular channel the program opens on: its item's thumbnail and clip
    // are found under their relative addresses.
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(site.wait_for_request(feeds_path + "most_popular"));
    ASSERT_TRUE(wait_until([&] { return count(first_thumbnail, thumbnail_size, colour::colourful) > 2000; }, 30s))
        << "the row shows the thumbnail found through xml:base; " << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 30s));
    shot("1-start");
    click_at_rest(favourite_star, list, list_size);
    ASSERT_TRUE(wait_until([&] { return profile.items_where("mark_favorite = 1") == 1; }, 10s)) << "the star marks it";
    ASSERT_TRUE(wait_until([&] { return profile.items_where("status = 1280") == 1; }, 60s))
        << "its clip is fetched from the address xml:base names; " << how_it_ended();
    const std::string clip = site.url("/media/clips/clip.flv?v=0");
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("play: " + clip); }, 20s))
        << "the click on the row plays it; " << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return count(video_window, video_window_size, colour::colourful) > 5000; }, 20s))
        << "the video window shows the clip; " << how_it_ended();
    shot("2-playing");
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 30s))
        << "the clip plays to its end; " << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count(first_thumbnail, thumbnail_size, colour::colourful) > 2000 &&
                                        at_rest({0, 0}, {1024, 768}); }, 30s)) << "the list is back";

    // The empty search folder says how to fill it; the user asks not to be told again.
    click_at_rest(search_folder, tree, tree_size);
    ASSERT_TRUE(page_shown(Page::Hint)) << "the search hint shows; " << how_it_ended();
    EXPECT_TRUE(chosen(search_folder.y));
    ASSERT_EQ(count(hint_box, hint_box_size, colour::accent), 0);
    shot("3-hint");
    screen.click(window(), {hint_box.x + 6, hint_box.y + 6});
    ASSERT_TRUE(wait_until([&] { return count(hint_box, hint_box_size, colour::accent) > 20; }, 10s)) << "the box is ticked";

    // Typed into the search box, the words read; with the site out of reach
    // the search says the site cannot be reached (not that nothing matched),
    // and the debug log says why.
    FreshProfile::set_text(u"FeedHost", u"127.0.0.1:1");
    ASSERT_NO_FATAL_FAILURE(focus_search_box());
    type("zzz");
    // Three letters in dark ink, not only the caret.
    ASSERT_TRUE(wait_until([&] { return screen.columns(window(), search_field_at, search_field_size, is_ink) > 12; }, 10s))
        << "the typed words read on the box";
    shot("4-typed");
    screen.press(window(), {XK_Return});
    ASSERT_TRUE(page_shown(Page::OtherWarning)) << "the search says the site cannot be reached; " << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return debug_log.holds("search: \"zzz\" found nothing"); }, 10s))
        << how_it_ended();
    const std::string log_now = debug_log.text();
    EXPECT_NE(log_now.find("Couldn't connect to server"), std::string::npos) << "the log says why; " << how_it_ended();
    EXPECT_TRUE(chosen(search_folder.y));
    const auto unreachable = pixels(page, page_size);
    shot("5-unreachable");

    // The site answers, with nothing: "No matched clips found!" takes the favourites' place.
    FreshProfile::set_text(u"FeedHost", plat::utf8_to_utf16(site.host()));
    site.serve("/feeds/base/videos", empty_feed);
    const auto favourites_shown = [&] {
        return count(first_thumbnail, thumbnail_size, colour::colourful) > 2000 && chosen(my_favorites.y) &&
               !chosen(search_folder.y) && at_rest(tree, tree_size);
    };
    click_at_rest(my_favorites, tree, tree_size);
    ASSERT_TRUE(wait_until(favourites_shown, 20s)) << "the favourite's row; " << how_it_ended();
    ASSERT_NO_FATAL_FAILURE(focus_search_box());
    screen.press(window(), {XK_Return});
    ASSERT_TRUE(page_shown(Page::NothingFound)) << "the search finds nothing; " << how_it_ended();
    EXPECT_NE(pixels(page, page_size), unreachable);
    EXPECT_LT(count(first_thumbnail, thumbnail_size, colour::colourful), 100) << "no row left over";
    shot("6-nothing-found");

    // A search that finds clips shows them and selects its folder, as a click
    // would: the bar leaves the node chosen before.
    site.serve("/feeds/base/videos", relative_feed({"Harbour seals", "Harbour lights", "Harbour cranes"}));
    click_at_rest(my_favorites, tree, tree_size);
    ASSERT_TRUE(wait_until(favourites_shown, 20s)) << "the favourite's row; " << how_it_ended();
    ASSERT_NO_FATAL_FAILURE(focus_search_box());
    for (int i = 0; i < 3; ++i) screen.press(window(), {XK_BackSpace});
    type("harbour");
    screen.press(window(), {XK_Return});
    ASSERT_TRUE(wait_until([&] { return count(third_row_thumbnail, thumbnail_size, colour::colourful) > 2000; }, 20s))
        << "the three rows show; " << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return chosen(search_folder.y) && !chosen(my_favorites.y) && at_rest(tree, tree_size); },
                           10s)) << "the search folder is chosen";
    EXPECT_EQ(shown_page(), Page::None) << "no page over the rows";
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 20s));
    shot("7-found");

    // The settings window shows the stored interval as stored.
    screen.click(window(), settings_button);
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 600}, {1024, 168}) && count({27, 640}, {132, 14}, colour::accent) > 200; },
                           20s)) << "the settings window slides in; " << how_it_ended();
    click_at_rest(feeds_tab, {0, 600}, {1024, 168});
    ASSERT_TRUE(wait_until([&] { return count({27, 660}, {132, 14}, colour::accent) > 200 && at_rest({0, 600}, {1024, 168}); },
                           10s)) << "the click opens the feeds page; " << how_it_ended();
    const int digits = screen.columns(window(), interval_digits, interval_digits_size, is_ink);
    EXPECT_TRUE(digits >= 3 && digits <= 8) << "one digit, \"5\", not \"60\": " << digits << " columns";
    shot("8-interval");
    screen.click(window(), cancel_button);
    ASSERT_TRUE(wait_until([&] { return count({27, 640}, {132, 40}, colour::accent) == 0; }, 20s)) << "it closes";

    screen.press(window(), {XK_Alt_L, XK_x});
    ASSERT_EQ(program->wait(60s), 0) << how_it_ended();
    EXPECT_EQ(FreshProfile::value(u"ShowSearchTips"), 0u) << "the ticked box is kept";

    // Every channel was fetched 4 minutes ago but the last, 6 minutes ago:
    // with the stored 5-minute interval the start fetches that one only.
    const std::string last = query_text(database(), "SELECT id FROM rsschannel WHERE feed_url LIKE 'http%' "
                                                    "ORDER BY id DESC LIMIT 1");
    ASSERT_FALSE(last.empty());
    const std::string last_feed = query_text(database(), "SELECT feed_url FROM rsschannel WHERE id = " + last);
    ASSERT_TRUE(execute(database(), "UPDATE rsschannel SET last_update_time = " + filetime_minutes_ago(4) + ";"
                                    "UPDATE rsschannel SET last_update_time = " + filetime_minutes_ago(6) +
                                    " WHERE id = " + last + ";"));
    const std::string last_path = last_feed.substr(last_feed.find(feeds_path));
    const std::size_t before = site.requests().size();
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return !feeds_asked(before).empty(); }, 60s))
        << "a channel older than the interval is fetched; " << how_it_ended();
    EXPECT_EQ(feeds_asked(before), std::vector<std::string>{last_path}) << "and only that one";

    // The search folder no longer asks: it is empty, and says so.
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 30s));
    click_at_rest(search_folder, tree, tree_size);
    ASSERT_TRUE(page_shown(Page::NothingFound)) << how_it_ended();
    shot("9-restarted");
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
