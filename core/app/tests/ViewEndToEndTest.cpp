// The player's view end to end, on an X server that xvfb-run starts for the
// run, online, with a fresh profile: a video site on 127.0.0.1 serves items
// whose videos are FLV clips made here with ffmpeg. A user plays a row and
// makes the picture fill the window: the tree and the control bar step
// aside once the pointer has rested a while, come back when it moves, and
// the view ends by each way it can. A play that fails leaves the bar with
// nothing playing. With nothing playing, the rows' buttons at their right
// end take their clicks. Every click is given once, after what it lands on
// has come to rest; one that is not taken fails the test.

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
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using app_testing::FreshProfile;
using app_testing::ProgramUnderTest;
using app_testing::Screen;
using app_testing::wait_until;

int red(std::uint32_t p) { return int(p >> 16) & 0xFF; }
int green(std::uint32_t p) { return int(p >> 8) & 0xFF; }
int blue(std::uint32_t p) { return int(p) & 0xFF; }
bool cyan(std::uint32_t p) { return red(p) < 100 && green(p) > 180 && blue(p) > 180; }
bool magenta(std::uint32_t p) { return red(p) > 180 && green(p) < 100 && blue(p) > 180; }
bool vivid(std::optional<std::uint32_t> pixel)
{
    if (!pixel) return false;
    const int high = std::max({red(*pixel), green(*pixel), blue(*pixel)});
    return high > 220 && high - std::min({red(*pixel), green(*pixel), blue(*pixel)}) > 150;
}

// Where things are in the 1024 x 768 window.
constexpr Screen::Point row_thumbnail{278, 84};
constexpr Screen::Point row_text{500, 110};
constexpr Screen::Point list{200, 25};
constexpr Screen::Size list_size{625, 210};
constexpr Screen::Point tree{0, 25};
constexpr Screen::Size tree_size{175, 180};
constexpr Screen::Point second_row_thumbnail{278, 208}, second_row_text{500, 234};
constexpr Screen::Point video_window{254, 149};
constexpr Screen::Size video_window_size{518, 297};
constexpr Screen::Point picture_middle{512, 384};
// The control bar in the client's bottom right corner, its view button
// (full screen or small window, one place for both).
constexpr Screen::Point view_button{1001, 691};
constexpr Screen::Point view_button_box{993, 683};
constexpr Screen::Size view_button_size{17, 17};
// The bar's top strip, above its title: the bar's own background.
constexpr Screen::Point bar_top{670, 656};
constexpr Screen::Size bar_top_size{350, 24};
// Under the tree, left of where the picture stands in its own size; the
// picture filling the window covers it.
constexpr Screen::Point left_of_the_small_picture{40, 450};
constexpr Screen::Size left_size{150, 200};

// The bar's play and pause buttons share a place: the play triangle is
// inked across its middle, where the pause bars leave a gap. Its title
// stands left above the seek track.
constexpr Screen::Point play_pause{857, 729};
constexpr Screen::Point bar_title{702, 684};
constexpr Screen::Size bar_title_size{230, 14};
// The failed-play warning, centred: its icon.
constexpr Screen::Point warning_icon{220, 376};
constexpr Screen::Size warning_icon_size{14, 14};
bool orange(std::uint32_t p) { return red(p) > 180 && green(p) < 140 && blue(p) < 120; }
bool light(std::uint32_t p) { return red(p) > 150 && green(p) > 150 && blue(p) > 150; }

// The share of pixels that are the same in both looks of a place.
double same_share(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    if (a.empty() || a.size() != b.size()) return 0;
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
    return double(same) / double(a.size());
}

class ViewEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(app_testing::program_path(), nullptr) << "STRIMO_EXE names the program";
        ASSERT_TRUE(screen.open()) << "run under xvfb-run";
        ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE,
                                                           FILTERS_MODULE, QUANDREL_MODULE}));
        ASSERT_TRUE(feed_testing::set_feed_settings(site.host(), std::nullopt));
        const std::string thumbnail = app_testing::make_thumbnail(media / "thumb.jpg");
        ASSERT_FALSE(thumbnail.empty()) << "ffmpeg made the thumbnail";
        site.serve("/media/thumb.jpg", thumbnail, "image/jpeg");
    }
    void TearDown() override
    {
        if (HasFailure() && program && !program->wait(0ms)) shot("failed");
    }
    void serve_feeds(const std::vector<std::string>& paths)
    {
        std::vector<std::string> urls;
        for (const std::string& path : paths) urls.push_back(site.url(path));
        const std::string feed = app_testing::clips_feed(urls, site.url("/media/thumb.jpg"));
        for (const char* name : {"most_popular", "most_viewed", "recently_featured", "most_discussed", "most_recent",
                                 "most_responded", "top_favorites", "top_rated"})
            site.serve(std::string("/feeds/base/standardfeeds/") + name, feed);
    }
    void start_on_the_channel()
    {
        program.emplace(std::vector<std::string>{}, profile / "err.txt");
        const auto shown = [&] {
            const Screen::WindowId w = screen.main_window();
            return screen.viewable(w) && screen.size(w).width >= 1024;
        };
        ASSERT_TRUE(wait_until(shown, 120s)) << "the main window shows";
        ASSERT_TRUE(wait_until([&] { return vivid(screen.pixel(screen.main_window(), row_thumbnail)) &&
                                            at_rest(list, list_size); }, 60s))
            << "the channel's first row shows its thumbnail";
    }
    void shot(const std::string& name)
    {
        EXPECT_TRUE(screen.save(screen.main_window(), app_testing::artifact_path("e2e-view-" + name + ".png")));
    }
    bool at_rest(Screen::Point at, Screen::Size size) { return screen.at_rest(screen.main_window(), at, size); }
    void click_at_rest(Screen::Point at, Screen::Point rest, Screen::Size rest_size)
    {
        EXPECT_TRUE(wait_until([&] { return at_rest(rest, rest_size); }, 20s)) << "the place of the click comes to rest";
        screen.click(screen.main_window(), at);
    }
    std::vector<std::uint32_t> pixels(Screen::Point at, Screen::Size size)
    {
        return screen.pixels(screen.main_window(), at, size);
    }
    // A place's look once it has stood still for most of a second: a busy
    // machine draws few frames, and two looks a tenth of a second apart may
    // both catch a bar on its way up.
    std::vector<std::uint32_t> settled_look(Screen::Point at, Screen::Size size)
    {
        std::vector<std::uint32_t> look = pixels(at, size);
        wait_until([&] {
            std::this_thread::sleep_for(700ms);
            std::vector<std::uint32_t> now = pixels(at, size);
            const bool still = now == look;
            look = std::move(now);
            return still;
        }, 30s);
        return look;
    }
    int count(Screen::Point at, Screen::Size size, const Screen::PixelTest& test)
    {
        return screen.count(screen.main_window(), at, size, test);
    }
    bool light_at(Screen::Point at)
    {
        const auto p = screen.pixel(screen.main_window(), at);
        return p && light(*p);
    }
    bool play_offered() { return light_at(play_pause) && light_at({play_pause.x - 3, play_pause.y}); }
    bool pause_offered() { return !light_at(play_pause) && light_at({play_pause.x - 3, play_pause.y}); }
    bool titled() { return count(bar_title, bar_title_size, light) > 0; }

    feed_testing::FeedSite site;
    FreshProfile profile;
    plat::TempFolder media;
    app_testing::DebugLog debug_log{profile / "debug.log"};
    Screen screen;
    std::optional<ProgramUnderTest> program;   // last: killed before the site goes
};

// The picture fills the window by the bar's view button. With the pointer
// resting on it, the tree and the bar step aside after 5 s (not before), and
// a move of the pointer brings them back. Escape, the bar's button, a double
// click on the picture and Tab each end the view: the picture goes back to
// its own size, the tree and the bar stand, the button offers full screen.
TEST_F(ViewEndToEnd, FullScreenLetsTheTreeAndTheBarStepAsideUntilThePointerMoves)
{
    const std::string clip = app_testing::make_flv_clip(media / "long.flv", {.seconds = 90, .video_bitrate = "60k",
                                                                             .sound_bitrate = "32k"});
    ASSERT_FALSE(clip.empty()) << "ffmpeg made the clip";
    site.serve("/media/long.flv", clip, "video/x-flv");
    serve_feeds({"/media/long.flv"});
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return count(video_window, video_window_size, cyan) > 0 &&
                                        count(video_window, video_window_size, magenta) > 0; }, 20s))
        << "the click on the row plays the clip\n" << debug_log.tail();
    // How the tree, the top of the bar and its view button look in the small view.
    const auto tree_look = settled_look(tree, tree_size);
    const auto bar_look = settled_look(bar_top, bar_top_size);
    const auto full_screen_offered = settled_look(view_button_box, view_button_size);
    shot("1-playing");
    const auto tree_stands = [&] { return same_share(tree_look, pixels(tree, tree_size)) > 0.9; };
    const auto bar_stands = [&] { return same_share(bar_look, pixels(bar_top, bar_top_size)) > 0.9; };
    // Slid away whole: hardly a pixel of either is left.
    const auto both_gone = [&] { return same_share(tree_look, pixels(tree, tree_size)) < 0.1 &&
                                        same_share(bar_look, pixels(bar_top, bar_top_size)) < 0.1; };
    const auto fills = [&] { return count(left_of_the_small_picture, left_size, cyan) +
                                    count(left_of_the_small_picture, left_size, magenta) > 0; };

    const struct {
        const char* name;
        std::function<void()> leave;
    } ways[] = {
        {"escape", [&] { screen.press(screen.main_window(), {XK_Escape}); }},
        {"button", [&] {
             screen.move(screen.main_window(), picture_middle);
             std::this_thread::sleep_for(600ms);   // not a double click with the click that entered
             screen.click(screen.main_window(), view_button);
         }},
        {"double-click", [&] {
             screen.click(screen.main_window(), picture_middle);
             screen.click(screen.main_window(), picture_middle);
         }},
        {"tab", [&] { screen.press(screen.main_window(), {XK_Tab}); }},
    };
    bool first = true;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(wait_until([&] { return tree_stands() && bar_stands(); }, 10s)) << "the tree and the bar stand";
        click_at_rest(view_button, view_button_box, view_button_size);
        ASSERT_TRUE(wait_until(fills, 10s)) << "the picture fills the window\n" << debug_log.tail();
        EXPECT_TRUE(wait_until([&] { return same_share(full_screen_offered, pixels(view_button_box, view_button_size)) < 0.9; },
                               5s)) << "in full screen the button offers the small window";
        if (first) {
            first = false;
            // The pointer comes to rest on the picture.
            screen.move(screen.main_window(), picture_middle);
            const auto rested = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(3s);
            shot("2-full-screen");
            EXPECT_TRUE(tree_stands() && bar_stands()) << "3 s after the pointer came to rest the tree and the bar still stand";
            ASSERT_TRUE(wait_until(both_gone, 20s)) << "the tree and the bar step aside\n" << debug_log.tail();
            EXPECT_GE(std::chrono::steady_clock::now() - rested, 4500ms) << "not before 5 s";
            shot("3-aside");
            screen.move(screen.main_window(), {picture_middle.x + 40, picture_middle.y + 40});
            ASSERT_TRUE(wait_until([&] { return tree_stands() && bar_stands(); }, 5s))
                << "a move of the pointer brings them back";
            shot("4-back");
            screen.move(screen.main_window(), picture_middle);
        }
        way.leave();
        EXPECT_TRUE(wait_until([&] { return !fills() && tree_stands() && bar_stands() &&
                                            same_share(full_screen_offered, pixels(view_button_box, view_button_size)) > 0.9; },
                               10s)) << "the view ends: the picture is small again, the button offers full screen\n"
                                     << debug_log.tail();
        shot(std::string("5-left-by-") + way.name);
        // A hand clicks the button again only later: two clicks on one place
        // within the double-click time are a double click, not two clicks.
        screen.move(screen.main_window(), picture_middle);
        std::this_thread::sleep_for(600ms);
    }
    screen.press(screen.main_window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << plat::read_file(profile / "err.txt").bytes;
}

// A clip plays to its end, then a clip that cannot play is asked for: once
// the failed-play warning shows, the bar has nothing of either clip left:
// play is offered and no title stands.
TEST_F(ViewEndToEnd, AFailedPlayLeavesTheBarWithNothingPlaying)
{
    const std::string clip = app_testing::make_flv_clip(media / "good.flv", {.seconds = 3});
    ASSERT_FALSE(clip.empty()) << "ffmpeg made the clip";
    site.serve("/media/good.flv", clip, "video/x-flv");
    site.serve("/media/broken.flv", std::string(300000, 'x'), "video/x-flv");
    serve_feeds({"/media/good.flv", "/media/broken.flv"});
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return count(video_window, video_window_size, cyan) > 0 && pause_offered() && titled(); },
                           20s)) << "the first row plays, titled, pause offered\n" << debug_log.tail();
    shot("6-playing");
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 30s))
        << "the clip plays to its end\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return vivid(screen.pixel(screen.main_window(), second_row_thumbnail)) &&
                                        at_rest({0, 0}, {1024, 768}); }, 30s))
        << "the list comes back and the window comes to rest";
    click_at_rest(second_row_text, list, list_size);
    const bool warned = wait_until([&] {
        return count(warning_icon, warning_icon_size, orange) > 0 && at_rest(warning_icon, {600, 20});
    }, 30s);
    ASSERT_TRUE(wait_until([&] { return at_rest(bar_title, bar_title_size); }, 10s));
    shot("7-failed");
    ASSERT_TRUE(warned) << "the failed-play warning shows\n" << debug_log.tail();
    EXPECT_TRUE(play_offered()) << "play is offered, not pause";
    EXPECT_FALSE(titled()) << "no clip's title stands on the bar";
    screen.press(screen.main_window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << plat::read_file(profile / "err.txt").bytes;
}

}
