// A podcast's episode, sound alone, played as a new user plays it, on an X
// server that xvfb-run starts for the run, online, with a fresh profile: a
// video site on 127.0.0.1 lists one item under every standard channel, an
// FLV made here with ffmpeg that holds a swelling chord and no picture. The
// user clicks the row of the popular channel the program opens on: the video
// window shows the sound's visualisation, moving with the sound, standing
// still while the bar's pause holds the play, until the episode ends. Every
// click is given once, after what it lands on has come to rest.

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
#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;
using app_testing::FreshProfile;
using app_testing::ProgramUnderTest;
using app_testing::Screen;
using app_testing::wait_until;

int red(std::uint32_t p) { return int(p >> 16) & 0xFF; }
int green(std::uint32_t p) { return int(p >> 8) & 0xFF; }
int blue(std::uint32_t p) { return int(p) & 0xFF; }
// A thumbnail's pixel not under the wash that dims what cannot play.
bool vivid(std::uint32_t p)
{
    const int high = std::max({red(p), green(p), blue(p)});
    return high > 220 && high - std::min({red(p), green(p), blue(p)}) > 150;
}
// The visualisation's night-blue ground and its bright lines, neither of
// which the grey interface shows.
bool night(std::uint32_t p) { return red(p) < 30 && green(p) < 30 && blue(p) < 40 && blue(p) > red(p); }
bool line(std::uint32_t p) { return std::max({red(p), green(p), blue(p)}) > 200 && std::max({red(p), green(p), blue(p)}) - std::min({red(p), green(p), blue(p)}) > 120; }

// Where things are in the 1024 x 768 window.
constexpr Screen::Point row_thumbnail{278, 84};
constexpr Screen::Point row_text{500, 110};
constexpr Screen::Point list{200, 25};
constexpr Screen::Size list_size{625, 210};
// The middle of the centred video window's picture: the window stays the
// size its growth out of the row had reached when the play started, which a
// busy machine leaves smaller, but never smaller than this.
constexpr Screen::Point picture{412, 343};
constexpr Screen::Size picture_size{200, 80};
// The control bar's play and pause button (one place for both).
constexpr Screen::Point play_pause{857, 729};
constexpr Screen::Point bar_buttons{816, 714};
constexpr Screen::Size bar_buttons_size{84, 28};

constexpr int episode_seconds = 12;

class PodcastEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(app_testing::program_path(), nullptr) << "STRIMO_EXE names the program";
        ASSERT_TRUE(screen.open()) << "run under xvfb-run";
        ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE,
                                                           FILTERS_MODULE, QUANDREL_MODULE, EFFECTS_MODULE}));
        ASSERT_TRUE(feed_testing::set_feed_settings(site.host(), std::nullopt));
        const std::string thumbnail = app_testing::make_thumbnail(media / "thumb.jpg");
        ASSERT_FALSE(thumbnail.empty()) << "ffmpeg made the thumbnail";
        const std::string episode = app_testing::make_flv_clip(
            media / "episode.flv", {.seconds = episode_seconds, .sound_bitrate = "32k", .picture = false});
        ASSERT_FALSE(episode.empty()) << "ffmpeg made the episode";
        site.serve("/media/thumb.jpg", thumbnail, "image/jpeg");
        site.serve("/media/episode.flv", episode, "video/x-flv");
        const std::string feed = app_testing::one_clip_feed("An episode to listen to.", site.url("/media/episode.flv"),
                                                            site.url("/media/thumb.jpg"));
        for (const char* name : {"most_popular", "most_viewed", "recently_featured", "most_discussed", "most_recent",
                                 "most_responded", "top_favorites", "top_rated"})
            site.serve(std::string("/feeds/base/standardfeeds/") + name, feed);
    }
    void TearDown() override
    {
        if (HasFailure() && program && !program->wait(0ms)) shot("failed");
    }

    Screen::WindowId start()
    {
        program.emplace(std::vector<std::string>{}, profile / "err.txt");
        Screen::WindowId w = 0;
        const auto shown = [&] { return screen.viewable(w = screen.main_window()) && screen.size(w).width >= 1024; };
        return wait_until(shown, 120s) ? w : 0;
    }
    void shot(const std::string& name)
    {
        EXPECT_TRUE(screen.save(screen.main_window(), app_testing::artifact_path("e2e-podcast-" + name + ".png")));
    }
    bool at_rest(Screen::Point at, Screen::Size size) { return screen.at_rest(screen.main_window(), at, size); }
    std::vector<std::uint32_t> picture_pixels() { return screen.pixels(screen.main_window(), picture, picture_size); }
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

    feed_testing::FeedSite site;
    FreshProfile profile;
    plat::TempFolder media;
    app_testing::DebugLog debug_log{profile / "debug.log"};
    Screen screen;
    std::optional<ProgramUnderTest> program;   // last: killed before the site goes
};

TEST_F(PodcastEndToEnd, AnEpisodeOfSoundAloneShowsItsVisualisationMovingUntilItEnds)
{
    ASSERT_NE(start(), 0u);
    ASSERT_TRUE(wait_until([&] { return vivid(screen.pixel(screen.main_window(), row_thumbnail).value_or(0)) &&
                                        at_rest(list, list_size); }, 60s))
        << "the channel's row shows its thumbnail, not dimmed";
    shot("0-channel");
    ASSERT_TRUE(wait_until([&] { return at_rest(list, list_size); }, 20s));
    screen.click(screen.main_window(), row_text);
    const bool moving = wait_until([&] { return visualisation_moves(); }, 10s);
    shot("1-playing");
    ASSERT_TRUE(moving) << "the episode's visualisation moves in the video window\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return visualisation_moves(); }, 2s)) << "it moves on";
    shot("2-playing-on");

    EXPECT_TRUE(wait_until([&] { return at_rest(bar_buttons, bar_buttons_size); }, 20s));
    screen.click(screen.main_window(), play_pause);
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-pause"); }, 10s)) << debug_log.tail();
    const bool stands = wait_until([&] { return at_rest(picture, picture_size) && visualised(picture_pixels()); }, 10s);
    shot("3-paused");
    EXPECT_TRUE(stands) << "paused, the visualisation stands still";
    EXPECT_FALSE(wait_until([&] { return !at_rest(picture, picture_size); }, 3s)) << "and stays still";
    EXPECT_TRUE(wait_until([&] { return at_rest(bar_buttons, bar_buttons_size); }, 20s));
    screen.click(screen.main_window(), play_pause);
    EXPECT_TRUE(wait_until([&] { return visualisation_moves(); }, 10s)) << "played on, it moves again";

    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 30s))
        << "the episode plays to its end\n" << debug_log.tail();
    // Its end takes the picture away: the channel's row shows again.
    const bool back = wait_until([&] { return vivid(screen.pixel(screen.main_window(), row_thumbnail).value_or(0)) &&
                                              at_rest({0, 0}, {1024, 768}); }, 30s);
    shot("4-ended");
    EXPECT_TRUE(back) << "the list comes back and the window comes to rest";
    EXPECT_FALSE(visualised(picture_pixels())) << "no visualisation is left";

    screen.press(screen.main_window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << plat::read_file(profile / "err.txt").bytes;
}

}
