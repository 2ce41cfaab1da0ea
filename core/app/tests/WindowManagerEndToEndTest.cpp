// The main window on a desktop as users have it: a window manager (openbox)
// and, where the case asks, a system tray (trayer). A user on a fresh profile
// closes the window (it ends, or with "to tray" set hides in the tray, whose
// icon brings it back), maximises and restores it by the title bar's
// buttons, and opens the volume pop-up over the speaker, which closes when
// the pointer goes.

#include "core/app/testing/EndToEnd.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

// The 1024 x 768 window's title bar buttons, 16 x 16 each, counted from its
// right edge (the restore button takes the maximise button's place).
constexpr int close_from_right = 7 + 16, maximise_from_right = 26 + 16;
constexpr int title_button_top = 4;
// The mute button on the bottom frame and the volume slider that pops up above it.
constexpr Point mute_button{931, 755};
constexpr Point volume_slider{918, 691};
constexpr Size volume_slider_size{23, 52};
constexpr Point middle_of_the_list{500, 300};

class WindowManagerEndToEnd : public EndToEnd {
protected:
    WindowManagerEndToEnd() : EndToEnd("windowmanager", Ready::Nothing) {}

    // A fresh start; the main window once it shows with its title bar drawn
    // at rest, the pointer away from it (where an earlier case left it, the
    // new window's buttons could light up).
    Screen::WindowId start_drawn()
    {
        const Screen::WindowId w = start();
        if (!w) return 0;
        screen.move(w, middle_of_the_list);
        return wait_until([&] { return screen.at_rest(w, {0, 0}, {1024, 25}); }, 20s) ? w : 0;
    }
    Point from_right(Screen::WindowId w, int offset) { return {screen.size(w).width - offset + 8, title_button_top + 8}; }
    // What the 16 x 16 title button shows now.
    std::vector<std::uint32_t> button(Screen::WindowId w, int offset)
    {
        return screen.pixels(w, {screen.size(w).width - offset, title_button_top}, {16, 16});
    }
    // The volume slider's white thumb shows.
    bool volume_shown()
    {
        return count(volume_slider, volume_slider_size, [](std::uint32_t p) { return colour::lowest(p) > 230; }) > 10;
    }
};

// A fresh profile has "to tray" off: the close button ends the program.
TEST_F(WindowManagerEndToEnd, CloseWithToTrayOffEndsTheProgram)
{
    ASSERT_TRUE(start_tray()) << "the tray takes icons";
    const Screen::WindowId w = start_drawn();
    ASSERT_NE(w, 0u) << how_it_ended();
    screen.click(w, from_right(w, close_from_right));
    EXPECT_EQ(program->wait(30s), 0) << "the close button ends the program\n" << how_it_ended();
}

// With "to tray" on, close hides the window and its icon shows in the tray;
// a click on the icon brings the window back, its close button drawn at rest.
TEST_F(WindowManagerEndToEnd, CloseWithToTrayOnHidesInTheTrayAndTheIconsClickRestores)
{
    FreshProfile::set_value(u"ToTray", 1);
    ASSERT_TRUE(start_tray()) << "the tray takes icons";
    const Screen::WindowId w = start_drawn();
    ASSERT_NE(w, 0u) << how_it_ended();
    const auto close_at_rest = button(w, close_from_right);
    screen.click(w, from_right(w, close_from_right));
    ASSERT_TRUE(wait_until([&] { return !screen.viewable(w); }, 20s)) << "the close button hides the window";
    EXPECT_NE(screen.state(w), Screen::WindowState::Iconic) << "hidden in the tray, not minimised";
    Screen::WindowId icon = 0;
    ASSERT_TRUE(wait_until([&] { return (icon = screen.shown_window_of_class("strimo-tray")) != 0; }, 20s))
        << "the icon shows in the tray";
    ASSERT_EQ(program->wait(0ms), std::nullopt) << "the program runs on\n" << how_it_ended();

    screen.click(icon, {4, 4});
    ASSERT_TRUE(wait_until([&] { return screen.viewable(w) && screen.state(w) == Screen::WindowState::Normal; }, 20s))
        << "the icon's click brings the window back\n" << how_it_ended();
    // The pointer is still on the icon, away from the window.
    EXPECT_TRUE(wait_until([&] { return button(w, close_from_right) == close_at_rest; }, 10s))
        << "the close button is drawn at rest, not highlighted";
    shot("restored");
}

// The title bar's maximise and restore buttons each take their first click,
// and each change leaves the buttons drawn at rest once the pointer has gone.
TEST_F(WindowManagerEndToEnd, MaximiseAndRestoreTakeTheirFirstClick)
{
    const Screen::WindowId w = start_drawn();
    ASSERT_NE(w, 0u) << how_it_ended();
    const auto maximise_at_rest = button(w, maximise_from_right);
    const Size normal = screen.size(w);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        screen.click(w, from_right(w, maximise_from_right));
        ASSERT_TRUE(wait_until([&] { return screen.viewable(w) && screen.size(w).width == 1280; }, 20s))
            << "the first click maximises";
        EXPECT_TRUE(wait_until([&] { return screen.at_rest(w, {0, 0}, {1280, 25}); }, 20s));
        shot("maximised-" + std::to_string(round));
        screen.click(w, from_right(w, maximise_from_right));
        ASSERT_TRUE(wait_until([&] { return screen.viewable(w) && screen.size(w).width == normal.width; }, 20s))
            << "the first click on restore restores\n" << how_it_ended();
        screen.move(w, middle_of_the_list);
        EXPECT_TRUE(wait_until([&] { return button(w, maximise_from_right) == maximise_at_rest; }, 10s))
            << "the maximise button is drawn at rest";
    }
}

// The volume pop-up closes when the pointer leaves it, also after a click on
// the speaker (mute) or in the slider.
TEST_F(WindowManagerEndToEnd, TheVolumePopUpClosesWhenThePointerGoes)
{
    const Screen::WindowId w = start_drawn();
    ASSERT_NE(w, 0u) << how_it_ended();
    const struct {
        const char* name;
        Point click;
    } cases[] = {
        {"speaker", mute_button},
        {"slider", {volume_slider.x + 11, volume_slider.y + 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("after a click on the ") + c.name);
        screen.move(w, mute_button);
        ASSERT_TRUE(wait_until([&] { return volume_shown(); }, 10s)) << "over the speaker the slider pops up";
        screen.click(w, c.click);
        screen.move(w, middle_of_the_list);
        EXPECT_TRUE(wait_until([&] { return !volume_shown() && at_rest(volume_slider, volume_slider_size); }, 10s))
            << "the slider closes when the pointer has gone";
        shot(std::string("volume-after-") + c.name);
    }
}

}
