// Watching as a new user does, on the fixture's desktop (Xvfb and openbox),
// online, with a fresh profile: a video site on 127.0.0.1 serves three
// items under every standard channel, each a short FLV made here with
// ffmpeg, none of them fetched before. The user clicks the first row of the
// popular channel the program opens on: its play starts and its picture
// moves within 5 s of that, and the clip plays to its end; clicks it again ten times, each play going to its
// end; then plays it once more and steps to the next row with the control
// bar's next button. Every click is given once, after what it lands on has
// come to rest; one that is not taken fails the test.

#include "core/app/testing/EndToEnd.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;
using colour::cyan;
using colour::magenta;
using colour::warning_orange;

constexpr int clip_count = 3;
constexpr int clip_seconds = 3;

// Light text: a row's title not under the wash of the offline picture.
bool light(std::uint32_t p) { return colour::bright(p); }

// Where things are in the 1024 x 768 window.
constexpr int row_height = 124;
constexpr Screen::Point row_title{355, 42};   // of the first row
constexpr Screen::Size row_title_size{40, 12};
constexpr Screen::Point popular_channel{74, 161};   // under the open folder
constexpr Screen::Point last_channel_text{37, 323};   // "Top Rated", the folder's last channel
constexpr Screen::Size last_channel_text_size{60, 12};
constexpr Screen::Size open_tree_size{180, 380};
constexpr Screen::Point next_button{882, 730};   // the control bar's
// The failed-play warning's OK button, right of its centred line.
constexpr Screen::Point warning_ok{781, 383};
constexpr Screen::Point warning_ok_label{766, 374};
constexpr Screen::Size warning_ok_label_size{30, 18};
// The video window in the corner beside the feeds, above the control bar.
constexpr Screen::Point corner{830, 480};
constexpr Screen::Size corner_size{190, 170};

class WatchEndToEnd : public EndToEnd {
protected:
    WatchEndToEnd() : EndToEnd("watch") {}

    void prepare() override
    {
        ASSERT_TRUE(serve_thumbnail()) << "ffmpeg made the thumbnail";
        // Each clip sounds a tone of its own.
        for (int n = 1; n <= clip_count; ++n)
            ASSERT_FALSE(serve_clip("/media/vid" + std::to_string(n) + ".flv",
                                    {.seconds = clip_seconds, .tone_hz = 440 + 110 * n}).empty())
                << "ffmpeg made clip " << n;
    }
    // The program opens on the popular channel, its first row bright.
    void start_on_the_channel()
    {
        ASSERT_NE(start(), 0u);
        ASSERT_TRUE(site.wait_for_request("/feeds/base/standardfeeds/most_popular"));
        // Online, the rows are bright: nothing is fetched, yet every row plays.
        const bool listed = wait_until([&] { return pixel_is(row_thumbnail, colour::vivid) &&
                                                    at_rest(list, list_size); }, 30s);
        shot("0-channel");
        ASSERT_TRUE(listed) << "the channel's first row shows its thumbnail, not dimmed\n" << debug_log.tail();
    }

    // The clip's picture is in the video window and moves: the window has
    // drawn a picture since `drawn` such lines were logged, and two looks a
    // moment apart both hold the test bars, as large as the grown window
    // shows them (neither the rows sliding away under it, whose thumbnails
    // hold the bars too, nor a picture still growing), and differ.
    bool picture_moves(std::size_t drawn) { return picture_moves(drawn, video_window, video_window_size); }
    bool picture_moves(std::size_t drawn, Screen::Point at, Screen::Size size)
    {
        constexpr std::ptrdiff_t grown = 5000;   // cyan pixels: a bar of the test picture at its full size
        const auto shows_picture = [](const std::vector<std::uint32_t>& seen) {
            return std::count_if(seen.begin(), seen.end(), cyan) >= grown && std::any_of(seen.begin(), seen.end(), magenta);
        };
        if (debug_log.count("video window: draws the picture") <= drawn) return false;
        const auto first = pixels(at, size);
        if (!shows_picture(first)) return false;
        return wait_until([&] {
            const auto now = pixels(at, size);
            return shows_picture(now) && now != first;
        }, 1s);
    }
    // A row's click is taken once its play starts: first the rows part
    // around it, 40 px a frame, which a busy machine draws slowly (two to six
    // seconds at a load of 25 on two cores, where the play starts a tenth of
    // a second after the list hands the click over). The 5 s of a picture
    // that moves count from the play's start, not from the click.
    bool play_starts(std::size_t plays)
    {
        return wait_until([&] { return debug_log.count(play_started) > plays; }, 30s);
    }
    // Clicks a row once the list rests; its play starts and its picture moves within 5 s.
    void click_and_see_it_move(Screen::Point row, const std::string& name)
    {
        const std::size_t plays = debug_log.count(play_started);
        const std::size_t drawn = debug_log.count("video window: draws the picture");
        click_at_rest(row, list, list_size);
        ASSERT_TRUE(play_starts(plays)) << "the click starts a play\n" << debug_log.tail();
        const bool moving = wait_until([&] { return picture_moves(drawn); }, 5s);
        shot(name);
        ASSERT_TRUE(moving) << "the clip's picture moves within 5 s of its start\n" << debug_log.tail();
    }
    // Clicks the first row once it rests, sees its picture move within 5 s
    // of the play's start and the clip play to its end, and the list come
    // back (online by the row's thumbnail, which the site serves).
    void play_first_row(const std::string& name) { play_first_row(name, [&] { return row_listed(0); }); }
    void play_first_row(const std::string& name, const std::function<bool()>& listed_again)
    {
        SCOPED_TRACE(name);
        const std::size_t ends = debug_log.count("EVENT-playcomplete");
        ASSERT_NO_FATAL_FAILURE(click_and_see_it_move(row_text, name));
        ASSERT_TRUE(wait_until([&] { return debug_log.count("EVENT-playcomplete") > ends; }, 30s))
            << "the clip plays to its end\n" << debug_log.tail();
        ASSERT_TRUE(wait_until([&] { return listed_again() && at_rest({0, 0}, {1024, 768}); }, 30s))
            << "the list comes back and the window comes to rest";
    }
    bool row_listed(int row)
    {
        return pixel_is({row_thumbnail.x, row_thumbnail.y + row * row_height}, colour::vivid);
    }
    // A row's title is bright, not under the wash of the offline picture.
    bool title_bright(int row)
    {
        const auto seen = pixels({row_title.x, row_title.y + row * row_height}, row_title_size);
        return std::any_of(seen.begin(), seen.end(), light);
    }

    // The failed-play warning has been asked for since `asked` such lines
    // were logged, and stands centred and still: its icon's orange (the rows
    // sliding apart hold orange too, so the look alone is not enough).
    bool warning_shown(std::size_t asked)
    {
        if (debug_log.count(failed_page) <= asked) return false;
        const auto seen = pixels(warning_icon, warning_icon_size);
        return std::any_of(seen.begin(), seen.end(), warning_orange) && at_rest(warning_icon, {600, 20});
    }
    // The OK button's label is gone (the icon's place is no probe: the rows
    // that come back after OK draw their own red there).
    bool warning_gone() { return count(warning_ok_label, warning_ok_label_size, colour::bright) == 0; }
    // Back to the channel through the tree, whose site folder stands open
    // since the start. The tree tells of a click once its node has folded, a
    // while after the press: the channel's page shown after that report is
    // what the click did, not rows that were there before it.
    void open_channel_from_the_tree(const std::string& name)
    {
        EXPECT_TRUE(wait_until([&] {
            const auto seen = pixels(last_channel_text, last_channel_text_size);
            return std::any_of(seen.begin(), seen.end(), light);
        }, 20s)) << "the folder has opened to its last channel";
        const std::size_t clicks = debug_log.count("tree: a click on");
        click_at_rest(popular_channel, tree, open_tree_size);
        ASSERT_TRUE(wait_until([&] { return debug_log.count("tree: a click on") > clicks; }, 20s))
            << "the tree takes the click\n" << debug_log.tail();
        const auto page_after_click = [&] {
            const std::string recent = debug_log.tail(20000);
            const std::size_t page = recent.rfind("feed list: page");
            return page != std::string::npos && page > recent.rfind("tree: a click on");
        };
        const bool back = wait_until([&] { return page_after_click() &&
                                                  pixel_is(row_thumbnail, colour::vivid) &&
                                                  at_rest(list, list_size); }, 20s);
        shot(name);
        ASSERT_TRUE(back) << "the channel's rows show again\n" << debug_log.tail();
    }
    // The small window stands in the corner with the clip's picture.
    bool picture_in_the_corner()
    {
        const auto seen = pixels(corner, corner_size);
        return std::count_if(seen.begin(), seen.end(), cyan) >= 500 && std::any_of(seen.begin(), seen.end(), magenta) &&
               picture_rests(corner, corner_size);
    }

    static constexpr const char* failed_page = "feed view: warning page 16";
    // The program's line when a play starts, before the engine opens the clip.
    static constexpr const char* play_started = "play: http";
};

TEST_F(WatchEndToEnd, AnUnfetchedRowPlaysAtOnceAgainAndAgainAndNextPlaysTheFollowingOne)
{
    serve_clips({"/media/vid1.flv", "/media/vid2.flv", "/media/vid3.flv"});
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    ASSERT_NO_FATAL_FAILURE(play_first_row("1-playing"));
    for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(play_first_row("2-replay-" + std::to_string(i)));

    // Next, from the bar while the first row plays, plays the second row's clip.
    ASSERT_NO_FATAL_FAILURE(click_and_see_it_move(row_text, "3-first"));
    const std::size_t drawn_first = debug_log.count("video window: draws the picture");
    // The bar rises with the video: the click waits for its buttons to show and stand still.
    const Screen::Point bar_buttons{next_button.x - 62, next_button.y - 12};
    const Screen::Size bar_buttons_size{84, 24};
    ASSERT_TRUE(wait_until([&] {
        const auto seen = pixels(bar_buttons, bar_buttons_size);
        return std::count_if(seen.begin(), seen.end(), light) > 20 && at_rest(bar_buttons, bar_buttons_size);
    }, 20s)) << "the bar's buttons show";
    screen.click(window(), next_button);
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("play: " + site.url("/media/vid2.flv")); }, 10s))
        << "next plays the following row\n" << debug_log.tail();
    const std::size_t ends = debug_log.count("EVENT-playcomplete");
    ASSERT_TRUE(wait_until([&] { return picture_moves(drawn_first); }, 5s)) << "the next clip's picture moves\n"
                                                                           << debug_log.tail();
    shot("3-next");
    ASSERT_TRUE(wait_until([&] { return debug_log.count("EVENT-playcomplete") > ends; }, 30s))
        << "the next clip plays to its end\n" << debug_log.tail();

    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// Offline (the program in a network namespace of its own: no interface up,
// the site out of reach), a channel lists its downloaded clips first and
// they play from the disk; the rows that would need the site show the
// offline picture and a click on them plays nothing.
TEST_F(WatchEndToEnd, OfflineTheDownloadedRowsPlayAndTheOthersShowTheOfflinePicture)
{
    serve_clips({"/media/vid1.flv", "/media/vid2.flv", "/media/vid3.flv"});
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    // Online, the second row and then the first play to their ends: both
    // clips are whole on the disk, the second's play task dropped by the
    // first's play.
    const Screen::Point second_row{row_text.x, row_text.y + row_height};
    for (const Screen::Point row : {second_row, row_text}) {
        const std::size_t ends = debug_log.count("EVENT-playcomplete");
        click_at_rest(row, list, list_size);
        ASSERT_TRUE(wait_until([&] { return debug_log.count("EVENT-playcomplete") > ends; }, 30s))
            << "the clip plays to its end online\n" << debug_log.tail();
        ASSERT_TRUE(wait_until([&] { return row_listed(0) && at_rest({0, 0}, {1024, 768}); }, 30s));
    }
    ASSERT_TRUE(wait_until([&] {
        return profile.items_where("status <> 0 AND rss_item_title = 'Clip 1'") > 0 &&
               profile.items_where("status <> 0 AND rss_item_title = 'Clip 2'") > 0;
    }, 30s)) << "the played clips are marked downloaded";
    EXPECT_EQ(profile.items_where("status <> 0 AND rss_item_title = 'Clip 3'"), 0);
    screen.press(window(), {XK_Alt_L, XK_x});
    ASSERT_EQ(program->wait(60s), 0) << how_it_ended();

    const std::size_t requests = site.requests().size();
    ASSERT_NE(start({}, Network::None), 0u);
    // The downloaded clips' rows come first and play; the third is washed
    // by the offline picture. Offline the site's thumbnails stay away.
    const auto offline_rows = [&] { return title_bright(0) && title_bright(1) && !title_bright(2); };
    const bool listed = wait_until([&] {
        return debug_log.holds("feed list: page 1 of 1 shows 3 rows") && offline_rows() && at_rest(list, list_size);
    }, 60s);
    shot("6-offline");
    ASSERT_TRUE(listed) << "offline, the downloaded rows lead and the third shows the offline picture\n"
                        << debug_log.tail();
    // The clip whose play task went plays from the disk.
    const std::string played_clip = "play: " + site.url("/media/vid2.flv");
    const std::size_t clip_plays = debug_log.count(played_clip);
    const std::size_t ends = debug_log.count("EVENT-playcomplete");
    ASSERT_NO_FATAL_FAILURE(click_and_see_it_move(second_row, "7-offline-playing"));
    EXPECT_GT(debug_log.count(played_clip), clip_plays) << "the second row's clip played\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return debug_log.count("EVENT-playcomplete") > ends; }, 30s))
        << "it plays to its end\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return offline_rows() && at_rest({0, 0}, {1024, 768}); }, 30s))
        << "the list comes back and the window comes to rest";

    // A row that needs the site plays nothing: the controller turns its
    // click away, and the list stays.
    constexpr const char* turned_away = "controller: row 2 is not playable here";
    const std::size_t plays = debug_log.count("play: ");
    const std::size_t refusals = debug_log.count(turned_away);
    click_at_rest({row_text.x, row_text.y + 2 * row_height}, list, list_size);
    ASSERT_TRUE(wait_until([&] { return debug_log.count(turned_away) > refusals; }, 20s))
        << "the click on the third row reaches the controller\n" << debug_log.tail();
    EXPECT_EQ(debug_log.count("play: "), plays) << "a row offline plays nothing\n" << debug_log.tail();
    shot("8-offline-not-played");
    EXPECT_TRUE(offline_rows()) << "the list stays as it was";
    EXPECT_EQ(site.requests().size(), requests) << "offline, nothing reached the site";

    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// A file named on the command line plays at the start, with its picture in
// the video window, not its sound alone behind the feed list.
TEST_F(WatchEndToEnd, AFileGivenOnTheCommandLinePlaysWithItsPicture)
{
    serve_clips({"/media/vid1.flv"});
    ASSERT_NE(start({media / "vid3.flv"}), 0u);
    // In the centre, or in the corner once the channel the program opens on
    // has come: the whole window is looked at (the one row's thumbnail holds
    // fewer bars than the picture, even in the corner).
    const bool moving = wait_until([&] { return picture_moves(0, {0, 0}, {1024, 768}); }, 30s);
    shot("9-command-line");
    ASSERT_TRUE(moving) << "the file's picture moves in the video window\n" << debug_log.tail();
    EXPECT_TRUE(debug_log.holds("play: " + media / "vid3.flv")) << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 30s))
        << "the file plays to its end\n" << debug_log.tail();
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// A clip the engine cannot read and one the site no longer has: each ends
// its loading mark with the failed-play warning, whose OK leaves the view
// and brings back the list the play left.
TEST_F(WatchEndToEnd, AClipThatCannotPlayShowsTheWarningAndOkLeavesIt)
{
    site.serve("/media/broken.flv", std::string(300000, 'x'), "video/x-flv");
    serve_clips({"/media/broken.flv", "/media/gone.flv"});
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    const struct {
        const char* name;
        Screen::Point row;
    } cases[] = {{"broken", row_text}, {"gone", {row_text.x, row_text.y + row_height}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t asked = debug_log.count(failed_page);
        click_at_rest(c.row, list, list_size);
        const bool warned = wait_until([&] { return warning_shown(asked); }, 30s);
        shot(std::string("4-failed-") + c.name);
        ASSERT_TRUE(warned) << "the failed-play warning shows\n" << debug_log.tail();
        screen.click(window(), warning_ok);
        ASSERT_TRUE(wait_until([&] { return warning_gone(); }, 10s)) << "OK takes the warning away";
        const bool listed = wait_until([&] { return row_listed(0) && at_rest(list, list_size); }, 20s);
        shot(std::string("5-ok-") + c.name);
        ASSERT_TRUE(listed) << "OK brings back the list the play left\n" << debug_log.tail();
        ASSERT_NO_FATAL_FAILURE(open_channel_from_the_tree(std::string("5-left-") + c.name));
    }
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// A clip that cannot play, clicked while the video window stands in the
// corner beside the feeds, says so too: the window comes to the centre as the warning,
// which the list area shows instead of the rows, and whose OK leaves the
// view; back on the channel, the next row clicked plays to its end.
TEST_F(WatchEndToEnd, AClipThatCannotPlayBesideTheFeedsShowsTheWarningToo)
{
    ASSERT_FALSE(serve_clip("/media/long.flv", {.seconds = 40, .tone_hz = 330}).empty()) << "ffmpeg made the long clip";
    site.serve("/media/broken.flv", std::string(300000, 'x'), "video/x-flv");
    serve_clips({"/media/long.flv", "/media/broken.flv", "/media/vid1.flv"});
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    const Screen::Point broken_row{row_text.x, row_text.y + row_height};
    const Screen::Point short_row{row_text.x, row_text.y + 2 * row_height};

    ASSERT_NO_FATAL_FAILURE(click_and_see_it_move(row_text, "10-long"));
    // The channel again (the tree's click stops the clip): the feeds come
    // back and the window stands in the corner beside them.
    ASSERT_NO_FATAL_FAILURE(open_channel_from_the_tree("10-corner-feeds"));
    const bool cornered = wait_until([&] { return picture_in_the_corner(); }, 20s);
    shot("10-corner");
    ASSERT_TRUE(cornered) << "the video window stands in the corner beside the feeds\n" << debug_log.tail();

    const std::size_t asked = debug_log.count(failed_page);
    click_at_rest(broken_row, list, list_size);
    const bool warned = wait_until([&] { return warning_shown(asked); }, 30s);
    shot("11-corner-failed");
    ASSERT_TRUE(warned) << "the failed-play warning shows, though the window stood in the corner\n"
                        << debug_log.tail();
    screen.click(window(), warning_ok);
    const bool left = wait_until([&] {
        const auto seen = pixels(corner, corner_size);
        return warning_gone() && at_rest({0, 0}, {1024, 768}) && std::none_of(seen.begin(), seen.end(), cyan);
    }, 20s);
    shot("12-corner-ok");
    ASSERT_TRUE(left) << "OK takes the warning away, and no empty window stays in the corner\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return row_listed(0) && at_rest(list, list_size); }, 20s))
        << "OK brings back the list the play left\n" << debug_log.tail();
    ASSERT_NO_FATAL_FAILURE(open_channel_from_the_tree("12-corner-feeds"));

    const std::size_t ends = debug_log.count("EVENT-playcomplete");
    ASSERT_NO_FATAL_FAILURE(click_and_see_it_move(short_row, "13-corner-next"));
    ASSERT_TRUE(wait_until([&] { return debug_log.count("EVENT-playcomplete") > ends; }, 30s))
        << "it plays to its end\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return row_listed(0) && at_rest({0, 0}, {1024, 768}); }, 30s))
        << "the list comes back and the window comes to rest";

    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
