// The program's start on a user's desktop: a window manager (openbox) runs
// on the display, with or without a system tray (trayer). A fresh start
// shows the main window normal (mapped, not iconic, not hidden), in front
// (the window manager's active window) and drawn, and Alt+X ends it. The
// drawn window is saved as artifacts/e2e-desktop-<tray>-start.png.

#include "core/app/testing/EndToEnd.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

struct Desk {
    const char* name;
    bool tray;
};
void PrintTo(const Desk& desk, std::ostream* out) { *out << desk.name; }

class DesktopStart : public EndToEnd, public ::testing::WithParamInterface<Desk> {
protected:
    DesktopStart() : EndToEnd("desktop") {}
};

// Where the tree's site folder shows its name in a fresh profile's 1024 x 768 window.
constexpr Point site_folder_name{32, 131};
constexpr Size site_folder_name_size{85, 12};

TEST_P(DesktopStart, AFreshStartShowsTheWindowNormalAndInFront)
{
    serve_on_every_channel(feed_testing::feed_xml({}));
    if (GetParam().tray) {
        ASSERT_TRUE(start_tray()) << "the tray takes icons";
    }
    const Screen::WindowId w = start();
    ASSERT_NE(w, 0u) << "the main window shows; " << how_it_ended();
    // Drawn and come to rest: the start is over, whatever it asked of the window manager.
    const bool drawn = wait_until([&] {
        return count(site_folder_name, site_folder_name_size, colour::bright) > 20 && at_rest({0, 0}, {1024, 768});
    }, 60s);
    shot(std::string(GetParam().name) + "-start");
    ASSERT_TRUE(drawn) << "the tree is drawn; " << how_it_ended();
    EXPECT_TRUE(screen.viewable(w)) << "the window stays mapped";
    EXPECT_EQ(screen.state(w), Screen::WindowState::Normal) << "not iconic";
    const auto states = screen.desktop_states(w);
    EXPECT_EQ(std::count(states.begin(), states.end(), "_NET_WM_STATE_HIDDEN"), 0) << "not hidden";
    EXPECT_EQ(screen.active_window(), w) << "in front";
    screen.press(w, {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

INSTANTIATE_TEST_SUITE_P(OnOpenbox, DesktopStart, ::testing::Values(Desk{"no-tray", false}, Desk{"trayer", true}),
                         [](const ::testing::TestParamInfo<Desk>& desk) {
                             return desk.param.tray ? std::string("WithATray") : std::string("WithoutATray");
                         });

}
