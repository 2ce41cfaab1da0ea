// A podcast's episode, sound alone, played as a new user plays it, on the
// fixture's desktop (Xvfb and openbox), online, with a fresh profile: a
// video site on 127.0.0.1 lists one item under every standard channel, an
// FLV made here with ffmpeg that holds a swelling chord and no picture. The
// user clicks the row of the popular channel the program opens on: the video
// window shows the sound's visualisation, moving with the sound, standing
// still while the bar's pause holds the play, until the episode ends. Every
// click is given once, after what it lands on has come to rest.

#include "core/app/testing/EndToEnd.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;
// The visualisation's night-blue ground and its bright lines, neither of
// which the grey interface shows.
bool night(std::uint32_t p) { return colour::red(p) < 30 && colour::green(p) < 30 && colour::blue(p) < 40 && colour::blue(p) > colour::red(p); }
bool line(std::uint32_t p) { return colour::highest(p) > 200 && colour::spread(p) > 120; }

// Where things are in the 1024 x 768 window.
// The middle of the centred video window's picture: the window stays the
// size its growth out of the row had reached when the play started, which a
// busy machine leaves smaller, but never smaller than this.
constexpr Screen::Point picture{412, 343};
constexpr Screen::Size picture_size{200, 80};

constexpr int episode_seconds = 12;

class PodcastEndToEnd : public EndToEnd {
protected:
    PodcastEndToEnd() : EndToEnd("podcast") {}

    void prepare() override
    {
        const std::string episode = serve_one_clip("An episode to listen to.",
                                                   {.seconds = episode_seconds, .sound_bitrate = "32k", .picture = false},
                                                   "/media/episode.flv");
        ASSERT_FALSE(episode.empty()) << "ffmpeg made the episode and the thumbnail";
    }

    std::vector<std::uint32_t> picture_pixels() { return pixels(picture, picture_size); }
    static bool visualised(const std::vector<std::uint32_t>& seen)
    {
        return std::count_if(seen.begin(), seen.end(), night) > int(seen.size()) / 2 &&
               std::count_if(seen.begin(), seen.end(), line) > 50;
    }
    // The visualisation fills the picture and moves: two looks a moment
    // apart both show it and differ.
    bool visualisation_moves()
    {
        const auto first = picture_pixels();
        if (!visualised(first)) return false;
        return wait_until([&] {
            const auto now = picture_pixels();
            return visualised(now) && now != first;
        }, 1s);
    }
};

TEST_F(PodcastEndToEnd, AnEpisodeOfSoundAloneShowsItsVisualisationMovingUntilItEnds)
{
    ASSERT_NE(start(), 0u);
    ASSERT_TRUE(wait_until([&] { return pixel_is(row_thumbnail, colour::vivid) &&
                                        at_rest(list, list_size); }, 60s))
        << "the channel's row shows its thumbnail, not dimmed";
    shot("0-channel");
    ASSERT_TRUE(wait_until([&] { return at_rest(list, list_size); }, 20s));
    screen.click(window(), row_text);
    const bool moving = wait_until([&] { return visualisation_moves(); }, 10s);
    shot("1-playing");
    ASSERT_TRUE(moving) << "the episode's visualisation moves in the video window\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return visualisation_moves(); }, 2s)) << "it moves on";
    shot("2-playing-on");

    EXPECT_TRUE(wait_until([&] { return at_rest(bar_buttons, bar_buttons_size); }, 20s));
    screen.click(window(), play_pause);
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-pause"); }, 10s)) << debug_log.tail();
    const bool stands = wait_until([&] { return at_rest(picture, picture_size) && visualised(picture_pixels()); }, 10s);
    shot("3-paused");
    EXPECT_TRUE(stands) << "paused, the visualisation stands still";
    EXPECT_FALSE(wait_until([&] { return !at_rest(picture, picture_size); }, 3s)) << "and stays still";
    EXPECT_TRUE(wait_until([&] { return at_rest(bar_buttons, bar_buttons_size); }, 20s));
    screen.click(window(), play_pause);
    EXPECT_TRUE(wait_until([&] { return visualisation_moves(); }, 10s)) << "played on, it moves again";

    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 30s))
        << "the episode plays to its end\n" << debug_log.tail();
    // Ended, it draws no more: left, the visualisation read the sound and had
    // the window composed on every cycle for nothing.
    EXPECT_TRUE(wait_until([&] { return debug_log.holds("video layer: visualisation left"); }, 10s))
        << debug_log.tail();
    // Its end takes the picture away: the channel's row shows again.
    const bool back = wait_until([&] { return pixel_is(row_thumbnail, colour::vivid) &&
                                              at_rest({0, 0}, {1024, 768}); }, 30s);
    shot("4-ended");
    EXPECT_TRUE(back) << "the list comes back and the window comes to rest";
    EXPECT_FALSE(visualised(picture_pixels())) << "no visualisation is left";

    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// Files opened with the program, as a file manager opens them (the path on
// its command line): a ".wmv" shows its moving test picture, a ".wma" its
// visualisation moving, each to its end. An ".flv" of sound alone plays the
// same way through another reader: a black window for both sound files
// would be the visualisation's fault, for the ".wma" alone the reader's.
class WindowsMediaEndToEnd : public PodcastEndToEnd, public ::testing::WithParamInterface<const char*> {
protected:
    // The test picture's cyan bars show in the centred video window, and its
    // second counter changes.
    bool test_picture_moves()
    {
        const auto bars = [](const std::vector<std::uint32_t>& seen) {
            return std::count_if(seen.begin(), seen.end(), colour::cyan) > 2000;
        };
        const auto first = pixels(video_window, video_window_size);
        if (!bars(first)) return false;
        return wait_until([&] {
            const auto now = pixels(video_window, video_window_size);
            return bars(now) && now != first;
        }, 2s);
    }
};

TEST_P(WindowsMediaEndToEnd, AFileOpenedWithTheProgramPlaysToItsEnd)
{
    const std::string kind = GetParam();
    const bool picture = kind == "wmv";
    const std::string file = media / ("Evening." + kind);
    const std::string made = kind == "flv"
                                 ? make_flv_clip(file, {.seconds = 6, .picture = false})
                                 : make_windows_media_clip(file, {.seconds = 6, .sound_bitrate = "64k", .picture = picture});
    ASSERT_FALSE(made.empty()) << "ffmpeg made " << file;
    ASSERT_NE(start({file}), 0u);
    const bool moving = wait_until([&] { return picture ? test_picture_moves() : visualisation_moves(); }, 20s);
    shot("5-windows-media-" + kind);
    ASSERT_TRUE(moving) << "the " << kind << " file shows " << (picture ? "its picture" : "its visualisation")
                        << " moving\n" << debug_log.tail();
    EXPECT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 30s))
        << "it plays to its end\n" << debug_log.tail();
    if (!picture) {
        EXPECT_TRUE(wait_until([&] { return debug_log.holds("video layer: visualisation left"); }, 10s))
            << "its end leaves the visualisation\n" << debug_log.tail();
    }
    quit();
}

// Two files opened together, as a file manager hands over a selection: the
// first plays to its end. Joined into one quoted path they named no file, and
// the play failed with its warning.
TEST_F(PodcastEndToEnd, OfTwoFilesOpenedTogetherTheFirstPlays)
{
    const std::string first = media / "Morning.flv", second = media / "Noon.flv";
    for (const auto& file : {first, second})
        ASSERT_FALSE(make_flv_clip(file, {.seconds = 4, .picture = false}).empty()) << "ffmpeg made " << file;
    ASSERT_NE(start({first, second}), 0u);
    const bool moving = wait_until([&] { return visualisation_moves(); }, 20s);
    shot("6-two-files");
    ASSERT_TRUE(moving) << "the first file's visualisation moves\n" << debug_log.tail();
    EXPECT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 30s))
        << "it plays to its end\n" << debug_log.tail();
    EXPECT_TRUE(debug_log.holds("Morning.flv")) << debug_log.text();
    EXPECT_FALSE(debug_log.holds("Noon.flv")) << "the second is left out";
    quit();
}

INSTANTIATE_TEST_SUITE_P(Files, WindowsMediaEndToEnd, ::testing::Values("wmv", "wma", "flv"),
                         [](const auto& info) { return std::string(info.param); });

}
