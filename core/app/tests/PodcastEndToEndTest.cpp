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
    // Its end takes the picture away: the channel's row shows again.
    const bool back = wait_until([&] { return pixel_is(row_thumbnail, colour::vivid) &&
                                              at_rest({0, 0}, {1024, 768}); }, 30s);
    shot("4-ended");
    EXPECT_TRUE(back) << "the list comes back and the window comes to rest";
    EXPECT_FALSE(visualised(picture_pixels())) << "no visualisation is left";

    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
