// The main window on a desktop as users have it, on an X server that
// xvfb-run starts for the run: a window manager (openbox) and, where the case
// asks, an X system tray (trayer). A user on a fresh profile closes the
// window (it ends, or with "to tray" set hides in the tray, whose icon brings
// it back), maximises and restores it by the title bar's buttons, and opens
// the volume pop-up over the speaker, which closes when the pointer goes.

#include "core/app/testing/DebugLog.h"
#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

// Last: Xlib's macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using app_testing::FreshProfile;
using app_testing::ProgramUnderTest;
using app_testing::Screen;
using app_testing::wait_until;

// Near white in each of red, green and blue: the volume slider's thumb.
bool near_white(std::uint32_t p) { return (p >> 16 & 0xFF) > 230 && (p >> 8 & 0xFF) > 230 && (p & 0xFF) > 230; }

// The 1024 x 768 window's title bar buttons, 16 x 16 each, counted from its
// right edge (the restore button takes the maximise button's place).
constexpr int close_from_right = 7 + 16, maximise_from_right = 26 + 16;
constexpr int title_button_top = 4;
// The mute button on the bottom frame and the volume slider that pops up above it.
constexpr Screen::Point mute_button{931, 755};
constexpr Screen::Point volume_slider{918, 691};
constexpr Screen::Size volume_slider_size{23, 52};
constexpr Screen::Point middle_of_the_list{500, 300};

// The desktop's programs, on the test's X server, until the object goes.
class Desktop {
public:
    // Starts openbox, and trayer as the tray when asked; waits until each owns its selection.
    Desktop(Display* display, bool tray) : m_display(display)
    {
        start({"openbox", "--sm-disable"}, "WM_S0");
        if (tray)
            start({"trayer", "--edge", "bottom", "--align", "left", "--widthtype", "request", "--height", "24",
                   "--SetDockType", "true"},
                  "_NET_SYSTEM_TRAY_S0");
    }
    ~Desktop()
    {
        for (pid_t pid : m_pids) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool up() const { return m_up; }

private:
    void start(std::vector<std::string> args, const char* selection)
    {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            m_up = false;
            return;
        }
        m_pids.push_back(pid);
        const Atom owned = XInternAtom(m_display, selection, False);
        m_up = m_up && wait_until([&] { return XGetSelectionOwner(m_display, owned) != 0; }, 20s);
    }

    Display* m_display;
    std::vector<pid_t> m_pids;
    bool m_up = true;
};

class WindowManagerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(app_testing::program_path(), nullptr) << "STRIMO_EXE names the program";
        ASSERT_TRUE(screen.open()) << "run under xvfb-run";
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override
    {
        if (HasFailure() && program && !program->wait(0ms)) shot("failed");
        program.reset();
        desktop.reset();
        if (display) XCloseDisplay(display);
    }

    void start_desktop(bool tray)
    {
        desktop.emplace(display, tray);
        ASSERT_TRUE(desktop->up()) << "openbox" << (tray ? " and trayer" : "") << " run";
    }
    // A fresh start; the main window once it shows, drawn.
    Screen::WindowId start()
    {
        program.emplace(std::vector<std::string>{}, profile / "err.txt");
        Screen::WindowId w = 0;
        const bool shown = wait_until([&] { return shown_at_size(w = main_window(), 1024); }, 120s) &&
                           wait_until([&] { return screen.at_rest(w, {0, 0}, {1024, 25}); }, 20s);
        return shown ? w : 0;
    }

    // The largest window titled "Strimo" wherever it lies in the tree: a
    // window manager puts the program's window inside a frame of its own.
    Screen::WindowId main_window() { return largest_named(DefaultRootWindow(display), "Strimo").first; }
    std::pair<Window, long> largest_named(Window parent, const char* name)
    {
        std::pair<Window, long> best{0, -1};
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, parent, &root, &up, &children, &count)) return best;
        for (unsigned i = 0; i < count; ++i) {
            char* title = nullptr;
            XWindowAttributes a{};
            if (XFetchName(display, children[i], &title) && title && std::strcmp(title, name) == 0 &&
                XGetWindowAttributes(display, children[i], &a)) {
                const long area = a.map_state == IsViewable ? long(a.width) * a.height : 0;
                if (area > best.second) best = {children[i], area};
            }
            XFree(title);
            const auto inside = largest_named(children[i], name);
            if (inside.second > best.second) best = inside;
        }
        XFree(children);
        return best;
    }
    // The program's shown icon in the system tray: a window of its class inside the tray's.
    Window tray_icon(Window parent = 0)
    {
        if (!parent) parent = DefaultRootWindow(display);
        Window root = 0, up = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(display, children[i], &hint)) {
                if (hint.res_name && std::strcmp(hint.res_name, "strimo-tray") == 0 && parent != root &&
                    screen.viewable(children[i]))
                    found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            if (!found) found = tray_icon(children[i]);
        }
        XFree(children);
        return found;
    }
    bool shown_at_size(Screen::WindowId w, int width) { return screen.viewable(w) && screen.size(w).width >= width; }
    // What the window manager says of the window: WM_STATE's first word
    // (1 normal, 3 iconic; 0 withdrawn, or no such window).
    long wm_state(Window w)
    {
        const Atom state = XInternAtom(display, "WM_STATE", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        long value = 0;
        if (XGetWindowProperty(display, w, state, 0, 2, False, state, &type, &format, &items, &left, &data) ==
                Success && data && items > 0)
            value = reinterpret_cast<long*>(data)[0];
        XFree(data);
        return value;
    }
    Screen::Point from_right(Screen::WindowId w, int offset)
    {
        return {screen.size(w).width - offset + 8, title_button_top + 8};
    }
    // The 16 x 16 button at rest: what it shows once the pointer is elsewhere and it stopped changing.
    std::vector<std::uint32_t> button_pixels(Screen::WindowId w, int offset)
    {
        return screen.pixels(w, {screen.size(w).width - offset, title_button_top}, {16, 16});
    }
    void shot(const std::string& name)
    {
        EXPECT_TRUE(screen.save(main_window(), app_testing::artifact_path("e2e-desktop-" + name + ".png")));
    }
    std::string how_it_ended() { return debug_log.tail() + "\n" + plat::read_file(profile / "err.txt").bytes; }
    // The volume slider's white thumb shows.
    bool volume_shown(Screen::WindowId w)
    {
        return screen.count(w, volume_slider, volume_slider_size, near_white) > 10;
    }

    Display* display = XOpenDisplay(nullptr);
    FreshProfile profile;
    // A tray on the session bus would take the icon: this desktop's tray is the X one.
    plat::ScopedEnvironment no_session_bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
    app_testing::DebugLog debug_log{profile / "debug.log"};
    Screen screen;
    std::optional<Desktop> desktop;
    std::optional<ProgramUnderTest> program;   // last: killed before the desktop goes
};

// A fresh profile has "to tray" off: the close button ends the program.
TEST_F(WindowManagerEndToEnd, CloseWithToTrayOffEndsTheProgram)
{
    start_desktop(true);
    const Screen::WindowId w = start();
    ASSERT_NE(w, 0u) << how_it_ended();
    screen.click(w, from_right(w, close_from_right));
    EXPECT_EQ(program->wait(30s), 0) << "the close button ends the program\n" << how_it_ended();
}

// With "to tray" on, close hides the window and its icon shows in the tray;
// a click on the icon brings the window back, its close button drawn at rest.
TEST_F(WindowManagerEndToEnd, CloseWithToTrayOnHidesInTheTrayAndTheIconsClickRestores)
{
    FreshProfile::set_value(u"ToTray", 1);
    start_desktop(true);
    const Screen::WindowId w = start();
    ASSERT_NE(w, 0u) << how_it_ended();
    const auto close_at_rest = button_pixels(w, close_from_right);
    shot("1-started");
    screen.click(w, from_right(w, close_from_right));
    ASSERT_TRUE(wait_until([&] { return !screen.viewable(w); }, 20s)) << "the close button hides the window";
    EXPECT_NE(wm_state(w), 3) << "hidden in the tray, not minimised";
    Window icon = 0;
    ASSERT_TRUE(wait_until([&] { return (icon = tray_icon()) != 0; }, 20s)) << "the icon shows in the tray";
    ASSERT_EQ(program->wait(0ms), std::nullopt) << "the program runs on\n" << how_it_ended();

    screen.click(icon, {4, 4});
    ASSERT_TRUE(wait_until([&] { return shown_at_size(w, 1024) && wm_state(w) == 1; }, 20s))
        << "the icon's click brings the window back\n" << how_it_ended();
    // The pointer is still on the icon, away from the window.
    EXPECT_TRUE(wait_until([&] { return button_pixels(w, close_from_right) == close_at_rest; }, 10s))
        << "the close button is drawn at rest, not highlighted";
    shot("2-restored");
}

// The title bar's maximise and restore buttons each take their first click,
// and each change leaves the buttons drawn at rest once the pointer has gone.
TEST_F(WindowManagerEndToEnd, MaximiseAndRestoreTakeTheirFirstClick)
{
    start_desktop(true);
    const Screen::WindowId w = start();
    ASSERT_NE(w, 0u) << how_it_ended();
    const auto maximise_at_rest = button_pixels(w, maximise_from_right);
    const Screen::Size normal = screen.size(w);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        screen.click(w, from_right(w, maximise_from_right));
        ASSERT_TRUE(wait_until([&] { return shown_at_size(w, 1280); }, 20s)) << "the first click maximises";
        EXPECT_TRUE(wait_until([&] { return screen.at_rest(w, {0, 0}, {1280, 25}); }, 20s));
        shot("maximised-" + std::to_string(round));
        screen.click(w, from_right(w, maximise_from_right));
        ASSERT_TRUE(wait_until([&] { return screen.viewable(w) && screen.size(w).width == normal.width; }, 20s))
            << "the first click on restore restores\n" << how_it_ended();
        screen.move(w, middle_of_the_list);
        EXPECT_TRUE(wait_until([&] { return button_pixels(w, maximise_from_right) == maximise_at_rest; }, 10s))
            << "the maximise button is drawn at rest";
    }
}

// The volume pop-up closes when the pointer leaves it, also after a click on
// the speaker (mute) or in the slider.
TEST_F(WindowManagerEndToEnd, TheVolumePopUpClosesWhenThePointerGoes)
{
    start_desktop(true);
    const Screen::WindowId w = start();
    ASSERT_NE(w, 0u) << how_it_ended();
    struct Case {
        const char* name;
        Screen::Point click;
    } cases[] = {
        {"a click on the speaker", mute_button},
        {"a click in the slider", {volume_slider.x + 11, volume_slider.y + 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.move(w, mute_button);
        ASSERT_TRUE(wait_until([&] { return volume_shown(w); }, 10s)) << "over the speaker the slider pops up";
        screen.click(w, c.click);
        screen.move(w, middle_of_the_list);
        EXPECT_TRUE(wait_until([&] { return !volume_shown(w) && screen.at_rest(w, volume_slider, volume_slider_size); },
                               10s))
            << "the slider closes when the pointer has gone";
        shot(std::string("volume-after-") + (c.click.x == mute_button.x ? "speaker" : "slider"));
    }
}

}
