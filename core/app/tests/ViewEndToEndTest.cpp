// The player's view end to end, on the fixture's desktop (Xvfb and openbox),
// online, with a fresh profile: a video site on 127.0.0.1 serves items
// whose videos are FLV clips made here with ffmpeg. A user plays a row and
// makes the picture fill the window: the tree and the control bar step
// aside once the pointer has rested a while, come back when it moves, and
// the view ends by each way it can. A play that fails leaves the bar with
// nothing playing. With nothing playing, the rows' buttons at their right
// end take their clicks. Every click is given once, after what it lands on
// has come to rest; one that is not taken fails the test.

#include "core/app/testing/EndToEnd.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;
using colour::cyan;
using colour::light;
using colour::magenta;
using colour::warning_orange;

// Where things are in the 1024 x 768 window.
constexpr Screen::Size tree_top_size{175, 180};
constexpr Screen::Point second_row_thumbnail{278, 208}, second_row_text{500, 234};
constexpr Screen::Point picture_middle{512, 384};
// The control bar in the client's bottom right corner, its view button
// (full screen or small window, one place for both).
constexpr Screen::Point view_button{1001, 691};
constexpr Screen::Point view_button_box{993, 683};
constexpr Screen::Size view_button_size{17, 17};
// The bar's top strip, above its title: the bar's own background.
constexpr Screen::Point bar_top{670, 656};
constexpr Screen::Size bar_top_size{350, 24};
// The title bar's left end (the program's name), and the status line's
// Settings button in the client's bottom right corner, under the bar.
constexpr Screen::Point title_bar{0, 0};
constexpr Screen::Size title_bar_size{175, 22};
constexpr Screen::Point status_settings{950, 750};
constexpr Screen::Size status_settings_size{60, 12};
// xvfb-run's screen (core/app/CMakeLists.txt), which full screen fills.
constexpr Screen::Size screen_size{1280, 1024};
// Under the tree, left of where the picture stands in its own size; the
// picture filling the window covers it.
constexpr Screen::Point left_of_the_small_picture{40, 450};
constexpr Screen::Size left_size{150, 200};

// The bar's play and pause buttons share a place (play_pause): the play
// triangle is inked across its middle, where the pause bars leave a gap.
// Its title stands left above the seek track.
constexpr Screen::Point bar_title{702, 684};
constexpr Screen::Size bar_title_size{230, 14};

// What the program says when the title bar and the tree step aside as the
// window comes to fill the screen, and when the bar steps aside at the
// pointer's rest.
constexpr const char* cleared_for_full_screen = "full screen: what lay over the picture steps aside";
constexpr const char* aside_at_rest = "auto-hide: the bar steps aside at the pointer's rest";

// The share of pixels that are the same in both looks of a place.
double same_share(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    if (a.empty() || a.size() != b.size()) return 0;
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
    return double(same) / double(a.size());
}

class ViewEndToEnd : public EndToEnd {
protected:
    ViewEndToEnd() : EndToEnd("view") {}

    void prepare() override
    {
        ASSERT_TRUE(serve_thumbnail()) << "ffmpeg made the thumbnail";
    }
    void start_on_the_channel()
    {
        ASSERT_NE(start(), 0u) << "the main window shows; " << how_it_ended();
        ASSERT_TRUE(wait_until([&] { return pixel_is(row_thumbnail, colour::vivid) && at_rest(list, list_size); }, 60s))
            << "the channel's first row shows its thumbnail";
        m_start_size = screen.size(window());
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
    bool light_at(Screen::Point at) { return pixel_is(at, light); }
    bool play_offered() { return light_at(play_pause) && light_at({play_pause.x - 3, play_pause.y}); }
    bool pause_offered() { return !light_at(play_pause) && light_at({play_pause.x - 3, play_pause.y}); }
    bool titled() { return count(bar_title, bar_title_size, light) > 0; }
    // A place of the bar, which stands in the bottom right corner of the
    // window: where it is in the window as it is now, against its size at
    // the start.
    Screen::Point in_corner(Screen::Point at)
    {
        const Screen::Size now = screen.size(window());
        return {at.x + now.width - m_start_size.width, at.y + now.height - m_start_size.height};
    }
    bool sized(Screen::Size size)
    {
        const Screen::Size now = screen.size(window());
        return now.width == size.width && now.height == size.height;
    }

    Screen::Size m_start_size{};   // the window's as the program started
};

// The picture fills the window by the bar's view button. The title bar and
// the tree step aside at once; with the pointer resting on the picture the
// bar steps aside after 5 s (not before), and the status line with it, so
// nothing lies over the picture; a move of the pointer brings them back. Escape, the bar's button, a double
// click on the picture and Tab each end the view: the picture goes back to
// its own size, the tree and the bar stand, the button offers full screen.
TEST_F(ViewEndToEnd, FullScreenLetsTheTreeAndTheBarStepAsideUntilThePointerMoves)
{
    ASSERT_FALSE(serve_clip("/media/long.flv", {.seconds = 90, .video_bitrate = "60k", .sound_bitrate = "32k"}).empty())
        << "ffmpeg made the clip";
    serve_clips({"/media/long.flv"});
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return count(video_window, video_window_size, cyan) > 0 &&
                                        count(video_window, video_window_size, magenta) > 0; }, 20s))
        << "the click on the row plays the clip\n" << debug_log.tail();
    // How the tree, the top of the bar and its view button look in the small view.
    const auto tree_look = settled_look(tree, tree_top_size);
    const auto bar_look = settled_look(bar_top, bar_top_size);
    const auto full_screen_offered = settled_look(view_button_box, view_button_size);
    const auto title_look = settled_look(title_bar, title_bar_size);
    const auto view_button_look = [&] { return pixels(in_corner(view_button_box), view_button_size); };
    shot("1-playing");
    const auto tree_stands = [&] { return same_share(tree_look, pixels(tree, tree_top_size)) > 0.9; };
    const auto bar_stands = [&] { return same_share(bar_look, pixels(in_corner(bar_top), bar_top_size)) > 0.9; };
    const auto tree_gone = [&] { return same_share(tree_look, pixels(tree, tree_top_size)) < 0.1; };
    const auto title_gone = [&] { return same_share(title_look, pixels(title_bar, title_bar_size)) < 0.1; };
    // The Settings button's light face, or the black beside a 4:3 picture
    // on the screen once the status line went.
    const auto status_line_stands = [&] {
        return count(in_corner(status_settings), status_settings_size, colour::light) > 50;
    };
    // Slid away whole: hardly a pixel of either is left.
    const auto both_gone = [&] { return same_share(tree_look, pixels(tree, tree_top_size)) < 0.1 &&
                                        same_share(bar_look, pixels(in_corner(bar_top), bar_top_size)) < 0.1; };
    const auto fills = [&] { return count(left_of_the_small_picture, left_size, cyan) +
                                    count(left_of_the_small_picture, left_size, magenta) > 0; };

    const struct {
        const char* name;
        std::function<void()> leave;
    } ways[] = {
        {"escape", [&] { screen.press(window(), {XK_Escape}); }},
        {"button", [&] {
             screen.move(window(), picture_middle);
             std::this_thread::sleep_for(600ms);   // not a double click with the click that entered
             // The move brings the bar back from aside: a hand clicks its
             // button once it is there, which on a busy machine is seconds on.
             EXPECT_TRUE(wait_until([&] { return bar_stands() && at_rest(in_corner(view_button_box), view_button_size); },
                                    40s)) << "the move brings the bar back";
             screen.click(window(), in_corner(view_button));
         }},
        {"double-click", [&] {
             screen.click(window(), picture_middle);
             screen.click(window(), picture_middle);
         }},
        {"tab", [&] { screen.press(window(), {XK_Tab}); }},
    };
    bool first = true;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Full screen sent the tree aside: it slides back. The slides step a
        // frame at a time, and a busy machine draws about one a second in
        // full screen: the waits on them give it half a minute.
        ASSERT_TRUE(wait_until([&] { return tree_stands() && bar_stands(); }, 40s)) << "the tree and the bar stand";
        click_at_rest(view_button, view_button_box, view_button_size);
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(wait_until(fills, 30s)) << "the picture fills the window\n" << debug_log.tail();
        EXPECT_TRUE(wait_until([&] { return sized(screen_size); }, 10s)) << "the window fills the screen";
        EXPECT_TRUE(wait_until([&] { return same_share(full_screen_offered, view_button_look()) < 0.9; },
                               5s)) << "in full screen the button offers the small window";
        if (first) {
            first = false;
            // The title bar and the tree step aside at once: the user asked
            // for the picture. The bar waits for the pointer's rest: the
            // pointer stays where it clicked, over the picture now; 5 s on
            // (not before) the bar steps aside, and the status line with it.
            EXPECT_TRUE(wait_until([&] { return tree_gone() && title_gone(); }, 30s))
                << "the title bar and the tree step aside\n" << debug_log.tail();
            shot("2-full-screen");
            ASSERT_TRUE(wait_until(both_gone, 40s)) << "the tree and the bar step aside\n" << debug_log.tail();
            EXPECT_GE(std::chrono::steady_clock::now() - asked, 4500ms) << "the bar not before 5 s";
            EXPECT_TRUE(debug_log.holds_after(cleared_for_full_screen, aside_at_rest))
                << "the title bar and the tree stepped aside at once, before the pointer's rest\n" << debug_log.tail();
            EXPECT_TRUE(wait_until([&] { return !status_line_stands() && title_gone(); }, 30s))
                << "the status line and the title bar step aside too\n" << debug_log.tail();
            shot("3-aside");
            // The picture over the screen: it reaches past where the window
            // ended before, and nothing of the tree stands over it.
            EXPECT_TRUE(sized(screen_size)) << "the window still fills the screen";
            const Screen::Point past_the_window{m_start_size.width + 10, 40};
            const Screen::Size past_size{screen_size.width - past_the_window.x, screen_size.height - 100};
            EXPECT_GT(count(past_the_window, past_size, cyan) + count(past_the_window, past_size, magenta), 1000)
                << "the picture reaches the screen's right edge";
            screen.move(window(), {picture_middle.x + 40, picture_middle.y + 40});
            // A busy machine draws few frames: the slides take longer than
            // the rest then, which counts from when all of them stand.
            ASSERT_TRUE(wait_until([&] { return tree_stands() && bar_stands() && status_line_stands(); }, 40s))
                << "a move of the pointer brings them back, all together\n" << debug_log.tail();
            shot("4-back");
            screen.move(window(), picture_middle);
        }
        way.leave();
        EXPECT_TRUE(wait_until([&] { return sized(m_start_size) && !fills() && tree_stands() && bar_stands() &&
                                            same_share(full_screen_offered, view_button_look()) > 0.9; },
                               40s)) << "the view ends: the window and the picture are their size again, the button offers full screen\n"
                                     << debug_log.tail();
        shot(std::string("5-left-by-") + way.name);
        // A hand clicks the button again only later: two clicks on one place
        // within the double-click time are a double click, not two clicks.
        screen.move(window(), picture_middle);
        std::this_thread::sleep_for(600ms);
    }
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// A clip plays to its end, then a clip that cannot play is asked for: once
// the failed-play warning shows, the bar has nothing of either clip left:
// play is offered and no title stands.
TEST_F(ViewEndToEnd, AFailedPlayLeavesTheBarWithNothingPlaying)
{
    ASSERT_FALSE(serve_clip("/media/good.flv", {.seconds = 3}).empty()) << "ffmpeg made the clip";
    site.serve("/media/broken.flv", std::string(300000, 'x'), "video/x-flv");
    serve_clips({"/media/good.flv", "/media/broken.flv"});
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return count(video_window, video_window_size, cyan) > 0 && pause_offered() && titled(); },
                           20s)) << "the first row plays, titled, pause offered\n" << debug_log.tail();
    shot("6-playing");
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 30s))
        << "the clip plays to its end\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return pixel_is(second_row_thumbnail, colour::vivid) &&
                                        at_rest({0, 0}, {1024, 768}); }, 30s))
        << "the list comes back and the window comes to rest";
    click_at_rest(second_row_text, list, list_size);
    const bool warned = wait_until([&] {
        return count(warning_icon, warning_icon_size, warning_orange) > 0 && at_rest(warning_icon, {600, 20});
    }, 30s);
    ASSERT_TRUE(wait_until([&] { return at_rest(bar_title, bar_title_size); }, 10s));
    shot("7-failed");
    ASSERT_TRUE(warned) << "the failed-play warning shows\n" << debug_log.tail();
    EXPECT_TRUE(play_offered()) << "play is offered, not pause";
    EXPECT_FALSE(titled()) << "no clip's title stands on the bar";
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
