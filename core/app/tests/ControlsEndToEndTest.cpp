// The player's controls end to end, on the fixture's desktop (Xvfb and
// openbox): a feed site on 127.0.0.1 serves one item whose video is a 20 s
// FLV made here with ffmpeg. A user on a fresh profile makes the item a
// favourite (the list plays only fetched items), downloads it, plays it from
// My Favorites and uses the control bar and the space key. Every click is given once, after
// what it lands on has come to rest; one that is not taken fails the test.

#include "core/app/testing/EndToEnd.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;
using colour::accent;
using colour::colourful;
using colour::cyan;
using colour::magenta;
using colour::vivid;
bool of_the_picture(std::uint32_t p) { return cyan(p) || magenta(p); }

// Where things are in the 1024 x 768 window.
constexpr Screen::Point my_subscriptions{81, 113};
// The right part of My Favorites' row, where only the chosen node's outline is drawn.
constexpr Screen::Point my_favorites_outline{120, 30};
constexpr Screen::Size my_favorites_outline_size{50, 23};
constexpr Screen::Size thumbnail_line{60, 1};
// The control bar in the bottom right corner of the client.
constexpr Screen::Point bar{666, 650};
constexpr Screen::Size bar_size{360, 92};
// The mute button on the bottom frame, 85 px from the window's right edge,
// with the place where the crossed-out speaker's cross meets (the speaker
// with its waves leaves a gap there), and the volume slider above it.
constexpr Screen::Point mute_button{931, 755}, mute_cross{935, 755};   // the cross's 2 x 2 middle
constexpr Screen::Point volume_slider{918, 691};
constexpr Screen::Size volume_slider_size{23, 52};
// The bar's seek track, and the row through its middle.
constexpr Screen::Point seek_bar{bar.x + 36, bar.y + 56};
constexpr Screen::Size seek_bar_size{309, 7};
// The download pane's place, right of the centred picture.
constexpr Screen::Point pane_place{826, 30};
constexpr Screen::Size pane_place_size{198, 360};
// The right-hand part of the window, where the picture goes while the feeds show.
constexpr Screen::Point corner{800, 400};
constexpr Screen::Size corner_size{226, 343};

class ControlsEndToEnd : public EndToEnd {
protected:
    ControlsEndToEnd() : EndToEnd("controls") {}

    // The mean row of the volume slider's white thumb, or -1 when none shows.
    int volume_thumb_row()
    {
        const auto seen = pixels(volume_slider, volume_slider_size);
        int rows = 0, sum = 0;
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (colour::lowest(seen[i]) > 230) ++rows, sum += int(i) / volume_slider_size.width;
        return rows > 10 ? sum / rows : -1;
    }
    // The mute button's cross: where its arms meet, the speaker with waves
    // leaves a gap between its two waves.
    bool crossed()
    {
        return count(mute_cross, {2, 2}, [](std::uint32_t p) { return colour::red(p) + colour::green(p) + colour::blue(p) < 300; }) >= 3;
    }
    // How far along the seek track its thumb (the accent pill) starts, as a
    // share of the track; -1 when it shows none.
    double seek_thumb_share()
    {
        const auto row = pixels({seek_bar.x, seek_bar.y + 3}, {seek_bar_size.width, 1});
        for (std::size_t x = 0; x < row.size(); ++x)
            if (accent_pill(row[x])) return double(x) / seek_bar_size.width;
        return -1;
    }
    // The middle of the seek track's thumb across the window; -1 when it shows none.
    int seek_thumb_middle()
    {
        const auto row = pixels({seek_bar.x, seek_bar.y + 3}, {seek_bar_size.width, 1});
        int first = -1, last = -1;
        for (std::size_t x = 0; x < row.size(); ++x)
            if (accent_pill(row[x])) {
                if (first < 0) first = int(x);
                last = int(x);
            }
        return first < 0 ? -1 : seek_bar.x + (first + last) / 2;
    }
    static bool accent_pill(std::uint32_t p)
    {
        return colour::red(p) > 150 && colour::red(p) - colour::blue(p) > 70 && colour::green(p) < 160;
    }
    bool light_at(Screen::Point at) { return pixel_is(at, colour::light); }
    // The play and pause buttons share a place: the play triangle is inked
    // across its middle, where the pause bars leave a gap.
    bool pause_offered() { return !light_at(play_pause) && light_at({play_pause.x - 3, play_pause.y}); }
    bool play_offered() { return light_at(play_pause) && light_at({play_pause.x - 3, play_pause.y}); }
    // A fresh start on the popular channel, its item made a favourite,
    // fetched and downloaded, played from My Favorites until its picture
    // shows centred.
    void play_the_favourite()
    {
        // 20 s: long enough to be playing still when the picture has gone to the corner.
        const std::string clip = serve_one_clip("Twenty seconds of test picture.",
                                                {.seconds = 20, .video_bitrate = "120k", .sound_bitrate = "32k"});
        ASSERT_FALSE(clip.empty()) << "ffmpeg made the clip and the thumbnail";

        ASSERT_NE(start(), 0u);
        ASSERT_TRUE(wait_until([&] { return count(row_thumbnail, thumbnail_line, colourful) > 0 && at_rest(list, list_size); },
                               60s)) << "the channel's row shows its thumbnail";
        ASSERT_NO_FATAL_FAILURE(star_the_first_row_and_open_the_favourites());
        // The channel's row is bright as well once fetched: the favourites are
        // open when their node is chosen (outlined in the accent).
        ASSERT_TRUE(wait_until([&] { return count(my_favorites_outline, my_favorites_outline_size, accent) > 20 &&
                                            count(row_thumbnail, thumbnail_line, vivid) > 0 && at_rest(list, list_size); },
                               10s)) << "the favourites list the item, bright";
        // Downloaded whole, the clip plays from the disk to its end.
        EXPECT_TRUE(wait_until([&] { return at_rest(list, list_size); }, 20s));
        screen.drag(window(), row_thumbnail, download_pane);
        ASSERT_TRUE(wait_until([&] { return downloaded(clip); }, 30s)) << "the clip is downloaded\n" << debug_log.tail();
        click_at_rest(row_text, list, list_size);
        ASSERT_TRUE(wait_until([&] { return count(video_window, video_window_size, cyan) > 0 &&
                                            count(video_window, video_window_size, magenta) > 0; }, 20s))
            << "the click on the row plays the clip\n" << debug_log.tail();
        // The pane goes while the picture is centred, and with it the picture of the row that flew into it (the
        // flight stood still, its picture left beside the video).
        EXPECT_TRUE(wait_until([&] { return count(pane_place, pane_place_size, colour::lit) == 0; }, 10s))
            << "nothing of the pane stays beside the picture";
    }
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
    ASSERT_TRUE(wait_until([&] { return picture_rests(corner, corner_size); }, 20s));
    shot("2-corner");
    EXPECT_EQ(count(bar, bar_size, of_the_picture), 0) << "no part of the picture lies over the bar";
    EXPECT_TRUE(pause_offered()) << "the clip plays on in the corner";
    click_at_rest(play_pause, bar_buttons, bar_buttons_size);
    EXPECT_TRUE(wait_until([&] { return debug_log.count("EVENT-pause") > 0 && play_offered(); }, 10s))
        << "the bar's pause button pauses\n" << debug_log.tail();
    shot("3-paused");
    // Paused, the picture stands still.
    EXPECT_TRUE(wait_until([&] { return at_rest(corner, corner_size); }, 10s)) << "the picture stands still";
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// The seek track's thumb dragged along and held, the clip paused in the
// corner: the time beside the track reads where the thumb stands, as the
// thumb moves, not the time before the drag until the button goes up.
TEST_F(ControlsEndToEnd, TheTimeFollowsTheSeekThumbWhileItIsDragged)
{
    play_the_favourite();
    if (HasFatalFailure()) return;
    click_at_rest(my_subscriptions, tree, tree_size);
    ASSERT_TRUE(wait_until([&] { return count(corner, corner_size, cyan) > 0 && picture_rests(corner, corner_size); }, 20s))
        << "the picture goes to the corner\n" << debug_log.tail();
    click_at_rest(play_pause, bar_buttons, bar_buttons_size);
    ASSERT_TRUE(wait_until([&] { return play_offered(); }, 10s)) << "paused\n" << debug_log.tail();
    const Screen::Point time{bar.x + 34, bar.y + 68};
    const Screen::Size time_size{46, 16};
    ASSERT_TRUE(wait_until([&] { return at_rest(time, time_size); }, 10s)) << "paused, the time stands still";
    const auto before = pixels(time, time_size);
    const int thumb_x = seek_thumb_middle();
    ASSERT_GE(thumb_x, 0) << "the seek track shows its thumb";
    // Far from where the clip paused (a loaded machine pauses it later), and
    // left of the volume slider, which stands over the track's end.
    const int to = thumb_x - seek_bar.x > seek_bar_size.width * 45 / 100 ? seek_bar_size.width / 4 : seek_bar_size.width * 6 / 10;
    screen.hold_and_move(window(), {thumb_x, seek_bar.y + 3}, {seek_bar.x + to, seek_bar.y + 3});
    // The thumb has come under the held button (a busy program takes the
    // moves late) and stands still there: so does the time.
    EXPECT_TRUE(wait_until([&] { return std::abs(seek_thumb_middle() - (seek_bar.x + to)) <= 4 && at_rest(time, time_size); }, 10s))
        << "the thumb follows the pointer";
    const auto held = pixels(time, time_size);
    shot("time-while-dragged");
    const std::size_t seeks = debug_log.count("play: seek to");
    screen.let_go();
    // Let go, the clip seeks where the thumb stands and the time reads it:
    // the time read while the button was held already.
    ASSERT_TRUE(wait_until([&] { return debug_log.count("play: seek to") > seeks; }, 10s)) << debug_log.tail();
    EXPECT_TRUE(wait_until([&] { return at_rest(time, time_size); }, 10s));
    shot("time-let-go");
    EXPECT_NE(held, before) << "the time moved with the thumb";
    EXPECT_EQ(pixels(time, time_size), held) << "while the button was held the time read where the thumb stood";
    // Let go, it stands on the whole second there: up to a second's width (15 px) away.
    EXPECT_NEAR(seek_thumb_middle(), seek_bar.x + to, 16) << "the thumb stays where it was let go";
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// Before any play the bar holds no clip: a drag along its seek bar seeks
// nothing and its time stays 00:00. It read the dragged second of the last
// length (01:07) beside a total of 00:00, and kept it.
TEST_F(ControlsEndToEnd, BeforeAnyPlayADragAlongTheSeekBarLeavesItsTime)
{
    ASSERT_FALSE(serve_one_clip("A clip not played.", {.seconds = 4}).empty()) << "ffmpeg made the clip";
    ASSERT_NE(start(), 0u);
    ASSERT_TRUE(wait_until([&] { return count(row_thumbnail, thumbnail_line, colourful) > 0 && at_rest(list, list_size); },
                           60s)) << "the channel's row shows its thumbnail";
    const Screen::Point time{bar.x + 34, bar.y + 68};
    const Screen::Size time_size{46, 16};
    ASSERT_TRUE(wait_until([&] { return at_rest(bar, bar_size); }, 10s));
    const auto before = pixels(time, time_size);
    for (const double to : {0.6, 0.25}) {
        screen.drag(window(), {seek_bar.x + 10, seek_bar.y + 3}, {seek_bar.x + int(to * seek_bar_size.width), seek_bar.y + 3});
        EXPECT_TRUE(wait_until([&] { return at_rest(bar, bar_size); }, 10s));
    }
    shot("9-seek-bar-dragged-with-no-clip");
    EXPECT_EQ(pixels(time, time_size), before) << "the time still reads 00:00";
    EXPECT_FALSE(debug_log.holds("play: seek to")) << debug_log.tail();
    quit();
}

// Space pauses and resumes the clip while no text field has the focus; typed
// into the search box it is a space of the words searched for, and the clip
// plays on (it paused, then resumed, with each space typed).
TEST_F(ControlsEndToEnd, SpacePlaysAndPausesButTypedIntoTheSearchBoxItIsASpace)
{
    play_the_favourite();
    if (HasFatalFailure()) return;
    screen.press(window(), {XK_space});
    EXPECT_TRUE(wait_until([&] { return debug_log.count("EVENT-pause") == 1 && play_offered(); }, 10s))
        << "space pauses\n" << debug_log.tail();
    screen.press(window(), {XK_space});
    EXPECT_TRUE(wait_until([&] { return pause_offered(); }, 10s)) << "space plays on\n" << debug_log.tail();
    shot("8-space");

    const Screen::Point search_box{490, 12};
    click_at_rest(search_box, {420, 0}, {200, 25});
    ASSERT_TRUE(wait_until([&] { return count({430, 0}, {156, 25}, accent) > 50; }, 20s))
        << "the search box takes the focus\n" << debug_log.tail();
    type("a b c");
    screen.press(window(), {XK_Return});
    const auto searched = [&] {
        const auto asked = site.requests();
        return std::any_of(asked.begin(), asked.end(), [](const std::string& r) { return r.find("q=a+b+c&") != std::string::npos; });
    };
    EXPECT_TRUE(wait_until(searched, 20s))
        << "the words typed are searched for, spaces and all\n" << debug_log.tail();
    shot("9-typed");
    EXPECT_EQ(debug_log.count("EVENT-pause"), 1u) << "a space typed into the box paused the clip\n" << debug_log.tail();
    EXPECT_TRUE(pause_offered()) << "the clip plays on";
}

// The mute button shows the sound's state; over it the volume slider shows
// the level and a press on it sets another; muted, the level drops to 0,
// and raised from there with the slider the speaker is no longer muted.
TEST_F(ControlsEndToEnd, MuteAndVolumeFromTheBar)
{
    play_the_favourite();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(crossed()) << "the sound plays: the speaker with its waves, no cross";
    screen.move(window(), mute_button);
    int loud = -1;
    EXPECT_TRUE(wait_until([&] { return (loud = volume_thumb_row()) >= 0; }, 10s))
        << "over the mute button the volume slider shows its level";
    shot("4-volume");
    // A press three quarters down the slider sets a quarter of the range.
    screen.click(window(), {volume_slider.x + 11, volume_slider.y + 41});
    int soft = -1;
    EXPECT_TRUE(wait_until([&] { return (soft = volume_thumb_row()) > loud + 15; }, 10s))
        << "the press lowers the level: the thumb went from row " << loud << " to " << soft;
    shot("5-volume-set");
    click_at_rest(mute_button, {mute_button.x - 10, mute_button.y - 10}, {20, 20});
    EXPECT_TRUE(wait_until([&] { return crossed(); }, 10s)) << "muted: the speaker is crossed out\n" << debug_log.tail();
    shot("6-muted");
    // Muted, a press high on the slider raises the level from silence: the sound is heard again.
    screen.move(window(), mute_button);
    EXPECT_TRUE(wait_until([&] { return volume_thumb_row() >= 0; }, 10s)) << "the slider shows again";
    screen.click(window(), {volume_slider.x + 11, volume_slider.y + 10});
    EXPECT_TRUE(wait_until([&] { return !crossed(); }, 10s)) << "the speaker shows its waves again\n" << debug_log.tail();
    shot("6b-raised");
    // A click 60 % along the seek track (left of the volume slider, which
    // stands over the track's end) seeks there: the thumb jumps and stays
    // with the play, where the next second does not undo it.
    click_at_rest({seek_bar.x + seek_bar_size.width * 6 / 10, seek_bar.y + 3}, seek_bar, seek_bar_size);
    EXPECT_TRUE(wait_until([&] { return seek_thumb_share() > 0.5; }, 5s)) << "the thumb jumps to the click";
    std::this_thread::sleep_for(2s);   // two positions from the player
    EXPECT_GT(seek_thumb_share(), 0.5) << "the thumb stays where the play is\n" << debug_log.tail();
    shot("7-sought");
    // Alt+X ends the program promptly while the clip plays on.
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(10s), 0) << "Alt+X ends the program within 10 s\n"
                                     << how_it_ended();
}

}
