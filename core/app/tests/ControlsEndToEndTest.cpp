// The player's controls end to end, on an X server that xvfb-run starts for
// the run: a feed site on 127.0.0.1 serves one item whose video is a 20 s
// FLV made here with ffmpeg. A user on a fresh profile makes the item a
// favourite (the list plays only fetched items), downloads it, plays it from
// My Favorites and uses the control bar. Every click is given once, after
// what it lands on has come to rest; one that is not taken fails the test.

#include "core/app/testing/DebugLog.h"
#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "core/app/testing/SiteMedia.h"
#include "feedparser/pellow/testing/FeedSite.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/script/testing/ModuleTesting.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using app_testing::FreshProfile;
using app_testing::ProgramUnderTest;
using app_testing::Screen;
using app_testing::favourites_clicked;
using app_testing::wait_until;

int red(std::uint32_t p) { return int(p >> 16) & 0xFF; }
int green(std::uint32_t p) { return int(p >> 8) & 0xFF; }
int blue(std::uint32_t p) { return int(p) & 0xFF; }
// Two bars of the test picture, which the interface never shows.
bool cyan(std::uint32_t p) { return red(p) < 100 && green(p) > 180 && blue(p) > 180; }
bool magenta(std::uint32_t p) { return red(p) > 180 && green(p) < 100 && blue(p) > 180; }
bool of_the_picture(std::uint32_t p) { return cyan(p) || magenta(p); }
// A pixel of a thumbnail, dimmed or not: not of the grey interface.
bool colourful(std::uint32_t p) { return std::max({red(p), green(p), blue(p)}) - std::min({red(p), green(p), blue(p)}) > 60; }
bool accent(std::uint32_t p) { return red(p) > 140 && red(p) > green(p) + 50 && green(p) > blue(p) && blue(p) < 100; }
// A vivid pixel: the thumbnail not under the wash that dims what cannot play.
bool vivid(std::uint32_t p)
{
    const int high = std::max({red(p), green(p), blue(p)});
    return high > 220 && high - std::min({red(p), green(p), blue(p)}) > 150;
}

// Where things are in the 1024 x 768 window.
constexpr Screen::Point my_favorites{68, 41}, my_subscriptions{81, 113};
constexpr Screen::Point tree{0, 25};
// The right part of My Favorites' row, where only the chosen node's outline is drawn.
constexpr Screen::Point my_favorites_outline{120, 30};
constexpr Screen::Size my_favorites_outline_size{50, 23};
constexpr Screen::Size tree_size{180, 200};
constexpr Screen::Point favourite_star{781, 43};   // of the list's first row
constexpr Screen::Point row_thumbnail{278, 84}, row_text{500, 110};
constexpr Screen::Size thumbnail_line{60, 1};
constexpr Screen::Point list{200, 25};
constexpr Screen::Size list_size{625, 210};
constexpr Screen::Point download_pane{925, 150};
// The centred video window, and the control bar in the bottom right corner
// of the client, with its play and pause buttons (one place for both).
constexpr Screen::Point video_window{254, 149};
constexpr Screen::Size video_window_size{518, 297};
constexpr Screen::Point bar{666, 650};
constexpr Screen::Size bar_size{360, 92};
constexpr Screen::Point play_pause{857, 729};
constexpr Screen::Point bar_buttons{bar.x + 150, bar.y + 64};
constexpr Screen::Size bar_buttons_size{84, 28};
// The mute button on the bottom frame, 85 px from the window's right edge,
// with the place where the crossed-out speaker's cross meets (the speaker
// with its waves leaves a gap there), and the volume slider above it.
constexpr Screen::Point mute_button{931, 755}, mute_cross{935, 755};   // the cross's 2 x 2 middle
constexpr Screen::Point volume_slider{918, 691};
constexpr Screen::Size volume_slider_size{23, 52};
// The bar's seek track, and the row through its middle.
constexpr Screen::Point seek_bar{bar.x + 36, bar.y + 56};
constexpr Screen::Size seek_bar_size{309, 7};
// The right-hand part of the window, where the picture goes while the feeds show.
constexpr Screen::Point corner{800, 400};
constexpr Screen::Size corner_size{226, 343};

class ControlsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(app_testing::program_path(), nullptr) << "STRIMO_EXE names the program";
        ASSERT_TRUE(screen.open()) << "run under xvfb-run";
        ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE,
                                                           FILTERS_MODULE, QUANDREL_MODULE}));
        ASSERT_TRUE(feed_testing::set_feed_settings(site.host(), std::nullopt));
    }

    Screen::WindowId start()
    {
        program.emplace(std::vector<std::string>{}, profile / "err.txt");
        Screen::WindowId w = 0;
        const auto shown = [&] { return screen.viewable(w = screen.main_window()) && screen.size(w).width >= 1024; };
        return wait_until(shown, 120s) ? w : 0;
    }
    void TearDown() override
    {
        if (HasFailure() && program && !program->wait(0ms)) shot("failed");
    }

    void shot(const std::string& name)
    {
        EXPECT_TRUE(screen.save(screen.main_window(), app_testing::artifact_path("e2e-controls-" + name + ".png")));
    }
    int count(Screen::Point at, Screen::Size size, const Screen::PixelTest& test)
    {
        return screen.count(screen.main_window(), at, size, test);
    }
    bool at_rest(Screen::Point at, Screen::Size size) { return screen.at_rest(screen.main_window(), at, size); }
    // The download folder holds the whole clip.
    bool downloaded(const std::string& clip)
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(profile.data_folder() + "/MyDownload", ignored))
            if (entry.is_regular_file() && entry.file_size() == clip.size())
                return plat::read_file(entry.path().string()).bytes == clip;
        return false;
    }
    // The mean row of the volume slider's white thumb, or -1 when none shows.
    int volume_thumb_row()
    {
        const auto seen = screen.pixels(screen.main_window(), volume_slider, volume_slider_size);
        int rows = 0, sum = 0;
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (red(seen[i]) > 230 && green(seen[i]) > 230 && blue(seen[i]) > 230) ++rows, sum += int(i) / volume_slider_size.width;
        return rows > 10 ? sum / rows : -1;
    }
    // The mute button's cross: where its arms meet, the speaker with waves
    // leaves a gap between its two waves.
    bool crossed()
    {
        return count(mute_cross, {2, 2}, [](std::uint32_t p) { return red(p) + green(p) + blue(p) < 300; }) >= 3;
    }
    // How far along the seek track its thumb (the accent pill) starts, as a
    // share of the track; -1 when it shows none.
    double seek_thumb_share()
    {
        const auto row = screen.pixels(screen.main_window(), {seek_bar.x, seek_bar.y + 3}, {seek_bar_size.width, 1});
        for (std::size_t x = 0; x < row.size(); ++x)
            if (red(row[x]) > 150 && red(row[x]) - blue(row[x]) > 70 && green(row[x]) < 160)
                return double(x) / seek_bar_size.width;
        return -1;
    }
    bool light_at(Screen::Point at)
    {
        const auto p = screen.pixel(screen.main_window(), at);
        return p && red(*p) > 150 && green(*p) > 150 && blue(*p) > 150;
    }
    // The play and pause buttons share a place: the play triangle is inked
    // across its middle, where the pause bars leave a gap.
    bool pause_offered() { return !light_at(play_pause) && light_at({play_pause.x - 3, play_pause.y}); }
    bool play_offered() { return light_at(play_pause) && light_at({play_pause.x - 3, play_pause.y}); }
    // The picture's colour bars stand still in the corner: the window has
    // arrived (the picture inside moves, its bars do not).
    bool picture_rests_in_the_corner()
    {
        const auto box = [&] {
            const auto seen = screen.pixels(screen.main_window(), corner, corner_size);
            int left = corner_size.width, top = corner_size.height, right = -1, bottom = -1;
            for (std::size_t i = 0; i < seen.size(); ++i) {
                if (!of_the_picture(seen[i])) continue;
                const int x = int(i) % corner_size.width, y = int(i) / corner_size.width;
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
            return std::array{left, top, right, bottom};
        };
        const auto first = box();
        std::this_thread::sleep_for(100ms);
        return first[2] >= 0 && box() == first;
    }
    void click_at_rest(Screen::Point at, Screen::Point rest, Screen::Size rest_size)
    {
        EXPECT_TRUE(wait_until([&] { return at_rest(rest, rest_size); }, 20s)) << "the place of the click comes to rest";
        screen.click(screen.main_window(), at);
    }

    // A fresh start on the popular channel, its item made a favourite,
    // fetched and downloaded, played from My Favorites until its picture
    // shows centred.
    void play_the_favourite()
    {
        // 20 s: long enough to be playing still when the picture has gone to the corner.
        const std::string clip =
            app_testing::make_flv_clip(media / "clip.flv", {.seconds = 20, .video_bitrate = "120k", .sound_bitrate = "32k"});
        ASSERT_FALSE(clip.empty()) << "ffmpeg made the clip";
        const std::string thumbnail = app_testing::make_thumbnail(media / "thumb.jpg");
        ASSERT_FALSE(thumbnail.empty());
        site.serve("/media/clip.flv", clip, "video/x-flv");
        site.serve("/media/thumb.jpg", thumbnail, "image/jpeg");
        const std::string feed =
            app_testing::one_clip_feed("Twenty seconds of test picture.", site.url("/media/clip.flv"),
                                       site.url("/media/thumb.jpg"));
        for (const char* name : {"most_popular", "most_viewed", "recently_featured", "most_discussed", "most_recent",
                                 "most_responded", "top_favorites", "top_rated"})
            site.serve(std::string("/feeds/base/standardfeeds/") + name, feed);

        ASSERT_NE(start(), 0u);
        ASSERT_TRUE(wait_until([&] { return count(row_thumbnail, thumbnail_line, colourful) > 0 && at_rest(list, list_size); },
                               60s)) << "the channel's row shows its thumbnail";
        click_at_rest(favourite_star, list, list_size);
        ASSERT_TRUE(wait_until([&] { return profile.items_where("mark_favorite = 1") > 0; }, 10s))
            << "the click on the star makes the item a favourite";
        ASSERT_TRUE(wait_until([&] { return profile.items_where("status = 1280") > 0; }, 60s))
            << "the favourite's video is fetched";
        // The channel's row is bright as well once fetched: the favourites are
        // open when their node is chosen (outlined in the accent).
        click_at_rest(my_favorites, tree, tree_size);
        // The node reports its click when its fold ends, which a busy machine
        // draws late; until the favourites' page shows, the rows are the
        // channel's, which look the same.
        ASSERT_TRUE(wait_until([&] { return debug_log.holds_after(favourites_clicked, "feed list: page 1 of 1"); }, 20s))
            << "the favourites' page shows\n" << debug_log.tail();
        ASSERT_TRUE(wait_until([&] { return count(my_favorites_outline, my_favorites_outline_size, accent) > 20 &&
                                            count(row_thumbnail, thumbnail_line, vivid) > 0 && at_rest(list, list_size); },
                               10s)) << "the favourites list the item, bright";
        // Downloaded whole, the clip plays from the disk to its end.
        EXPECT_TRUE(wait_until([&] { return at_rest(list, list_size); }, 20s));
        screen.drag(screen.main_window(), row_thumbnail, download_pane);
        ASSERT_TRUE(wait_until([&] { return downloaded(clip); }, 30s)) << "the clip is downloaded\n" << debug_log.tail();
        click_at_rest(row_text, list, list_size);
        ASSERT_TRUE(wait_until([&] { return count(video_window, video_window_size, cyan) > 0 &&
                                            count(video_window, video_window_size, magenta) > 0; }, 20s))
            << "the click on the row plays the clip\n" << debug_log.tail();
    }

    feed_testing::FeedSite site;
    FreshProfile profile;
    plat::TempFolder media;
    app_testing::DebugLog debug_log{profile / "debug.log"};
    Screen screen;
    std::optional<ProgramUnderTest> program;   // last: killed before the site goes
};

// While the feeds show, the picture waits in the corner, playing on: the bar
// beside it stays whole and takes its clicks.
TEST_F(ControlsEndToEnd, TheBarBesideTheCornerPictureTakesItsClicks)
{
    play_the_favourite();
    if (HasFatalFailure()) return;
    shot("1-playing");
    click_at_rest(my_subscriptions, tree, tree_size);
    ASSERT_TRUE(wait_until([&] { return count(corner, corner_size, cyan) > 0 && count(corner, corner_size, magenta) > 0 &&
                                        count(video_window, video_window_size, of_the_picture) == 0; }, 20s))
        << "the picture goes to the corner\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return picture_rests_in_the_corner(); }, 20s));
    shot("2-corner");
    EXPECT_EQ(count(bar, bar_size, of_the_picture), 0) << "no part of the picture lies over the bar";
    EXPECT_TRUE(pause_offered()) << "the clip plays on in the corner";
    click_at_rest(play_pause, bar_buttons, bar_buttons_size);
    EXPECT_TRUE(wait_until([&] { return debug_log.count("EVENT-pause") > 0 && play_offered(); }, 10s))
        << "the bar's pause button pauses\n" << debug_log.tail();
    shot("3-paused");
    // Paused, the picture stands still.
    EXPECT_TRUE(wait_until([&] { return at_rest(corner, corner_size); }, 10s)) << "the picture stands still";
    screen.press(screen.main_window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << plat::read_file(profile / "err.txt").bytes;
}

// The mute button shows the sound's state; over it the volume slider shows
// the level and a press on it sets another; muted, the level drops to 0.
TEST_F(ControlsEndToEnd, MuteAndVolumeFromTheBar)
{
    play_the_favourite();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(crossed()) << "the sound plays: the speaker with its waves, no cross";
    screen.move(screen.main_window(), mute_button);
    int loud = -1;
    EXPECT_TRUE(wait_until([&] { return (loud = volume_thumb_row()) >= 0; }, 10s))
        << "over the mute button the volume slider shows its level";
    shot("4-volume");
    // A press three quarters down the slider sets a quarter of the range.
    screen.click(screen.main_window(), {volume_slider.x + 11, volume_slider.y + 41});
    int soft = -1;
    EXPECT_TRUE(wait_until([&] { return (soft = volume_thumb_row()) > loud + 15; }, 10s))
        << "the press lowers the level: the thumb went from row " << loud << " to " << soft;
    shot("5-volume-set");
    click_at_rest(mute_button, {mute_button.x - 10, mute_button.y - 10}, {20, 20});
    EXPECT_TRUE(wait_until([&] { return crossed(); }, 10s)) << "muted: the speaker is crossed out\n" << debug_log.tail();
    shot("6-muted");
    // A click 60 % along the seek track (left of the volume slider, which
    // stands over the track's end) seeks there: the thumb jumps and stays
    // with the play, where the next second does not undo it.
    click_at_rest({seek_bar.x + seek_bar_size.width * 6 / 10, seek_bar.y + 3}, seek_bar, seek_bar_size);
    EXPECT_TRUE(wait_until([&] { return seek_thumb_share() > 0.5; }, 5s)) << "the thumb jumps to the click";
    std::this_thread::sleep_for(2s);   // two positions from the player
    EXPECT_GT(seek_thumb_share(), 0.5) << "the thumb stays where the play is\n" << debug_log.tail();
    shot("7-sought");
    // Alt+X ends the program promptly while the clip plays on.
    screen.press(screen.main_window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(10s), 0) << "Alt+X ends the program within 10 s\n"
                                     << plat::read_file(profile / "err.txt").bytes;
}

}
