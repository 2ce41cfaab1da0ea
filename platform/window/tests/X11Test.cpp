// The window layer on a real X server (run under xvfb-run): the UI thread's
// wait in X11 is woken by posts and timers, and the clipboard is the X selection.

#include "Recorder.h"

#include "platform/base/DebugLog.h"
#include "platform/sync/Thread.h"
#include "platform/window/Clipboard.h"
#include "platform/window/Dialog.h"
#include "platform/window/PresentWindow.h"
#include "platform/window/Tray.h"
#include "platform/fs/testing/ScopedEnvironment.h"
#include "platform/fs/testing/TempFolder.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>

// SDL's desktop integration keeps a D-Bus connection for the process, and
// fontconfig its configuration (the menu's font).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

namespace {

class X11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display: run under xvfb-run";
        unsetenv("SDL_VIDEODRIVER");
        register_class(u"X11Test", recording_proc, 0);
        m_hwnd = CreateWindowExW(0, u"X11Test", u"x11", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    }
    void TearDown() override
    {
        if (m_hwnd) DestroyWindow(m_hwnd);
    }

    HWND m_hwnd = nullptr;
};

// Puts the text on the clipboard through the window layer.
void copy(HWND owner, const std::u16string& text)
{
    ASSERT_TRUE(OpenClipboard(owner));
    HGLOBAL block = GlobalAlloc(GHND, (text.size() + 1) * sizeof(char16_t));
    std::memcpy(GlobalLock(block), text.c_str(), text.size() * sizeof(char16_t));
    EmptyClipboard();
    ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
    CloseClipboard();
}

// The X connection and window behind the fixture's window.
SDL_SysWMinfo x11_info()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(sdl_window_titled("x11"), &info));
    return info;
}

// Receives and dispatches until a message of this number has been dispatched.
void pump_until(UINT message)
{
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        DispatchMessageW(&m);
        if (m.message == message) return;
    }
}

// The window the window manager says is active, 0 for none.
Window active_window(Display* display, Atom active)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format, &items,
                           &left, &data) == Success && data && items == 1)
        found = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return found;
}

// A window manager on the test's display while the object lives: openbox, as
// a new user's desktop has, with a home of its own.
class Openbox {
public:
    Openbox()
    {
        const std::string home_entry = "HOME=" + m_home.path();
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_", 4) != 0) env.push_back(*e);
        env.push_back(const_cast<char*>(home_entry.c_str()));
        env.push_back(nullptr);
        char* args[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
        if (posix_spawnp(&m_pid, "openbox", nullptr, nullptr, args, env.data()) != 0) m_pid = 0;
    }
    ~Openbox()
    {
        if (!m_pid) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    // It took the display (owns WM_S0) within ten seconds.
    bool manages(Display* display) const
    {
        const Atom owner = XInternAtom(display, "WM_S0", False);
        for (int i = 0; m_pid && i < 1000; ++i) {
            if (XGetSelectionOwner(display, owner) != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    plat::TempFolder m_home;
    pid_t m_pid = 0;
};

}

TEST_F(X11, PostsFromAnotherThreadWakeTheWaitInX)
{
    plat::Thread poster;
    poster.start([hwnd = m_hwnd] {
        for (int i = 0; i < 50; ++i) PostMessageW(hwnd, WM_USER + 1, i, 0);
        PostMessageW(hwnd, WM_USER + 2, 0, 0);
        return DWORD{0};
    });
    received().clear();
    pump_until(WM_USER + 2);
    poster.join();
    int next = 0;
    for (const Received& m : received())
        if (m.message == WM_USER + 1) {
            EXPECT_EQ(m.wParam, static_cast<WPARAM>(next++));
        }
    EXPECT_EQ(next, 50);
}

// Frames presented from another thread while the UI thread waits in X with
// nothing else to do (no input, no timer): the last one reaches the X window
// without a later frame or event to carry it, as a scene that goes idle after
// a change needs. Another X connection reads the window, as a user's eyes would.
TEST_F(X11, TheLastFramePresentedReachesTheXWindowOfAnIdleProgram)
{
    const Window xwindow = x11_info().info.x11.window;
    constexpr std::uint32_t last = 0xff12ab34u;
    std::atomic<bool> last_seen{false};
    plat::Thread composer;
    composer.start([&, hwnd = m_hwnd] {
        std::vector<std::uint32_t> pixels(200 * 100);
        constexpr std::uint32_t frames = 40;
        for (std::uint32_t i = 1; i <= frames; ++i) {
            std::fill(pixels.begin(), pixels.end(), i == frames ? last : 0xff000000u | i << 17 | i << 2);
            plat::present_frame(hwnd, plat::FrameView{pixels.data(), 200, 100, 200}, RECT{0, 0, 200, 100},
                                RECT{0, 0, 200, 100});
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        }
        Display* eyes = XOpenDisplay(nullptr);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (eyes && !last_seen && std::chrono::steady_clock::now() < limit) {
            if (XImage* image = XGetImage(eyes, xwindow, 100, 50, 1, 1, AllPlanes, ZPixmap)) {
                last_seen = (XGetPixel(image, 0, 0) & 0xffffffu) == (last & 0xffffffu);
                XDestroyImage(image);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (eyes) XCloseDisplay(eyes);
        PostMessageW(hwnd, WM_USER + 5, 0, 0);   // only now: the wait must have shown the frame on its own
        return DWORD{0};
    });
    pump_until(WM_USER + 5);
    composer.join();
    EXPECT_TRUE(last_seen) << "the window shows the last frame presented";
}

TEST_F(X11, TimerEndsTheWaitInX)
{
    SetTimer(m_hwnd, 3, 20, nullptr);
    received().clear();
    pump_until(WM_TIMER);
    EXPECT_EQ(received().back(), (Received{WM_TIMER, 3, 0}));
    KillTimer(m_hwnd, 3);
}

TEST_F(X11, ResizeFromOutsideBecomesSizingAndOneWmSize)
{
    // As a window manager resizes: the X server changes the window, SDL hears of it.
    const SDL_SysWMinfo info = x11_info();
    received().clear();
    XResizeWindow(info.info.x11.display, info.info.x11.window, 260, 140);
    XFlush(info.info.x11.display);
    RECT client{};
    MSG m;
    while (client.right != 260 && GetMessageW(&m, nullptr, 0, 0) > 0) {   // a resize posts WM_PAINT
        DispatchMessageW(&m);
        GetClientRect(m_hwnd, &client);
    }
    EXPECT_EQ(client.bottom, 140);
    pump_until(WM_PAINT);
    const auto count = [](const Received& wanted) { return std::count(received().begin(), received().end(), wanted); };
    EXPECT_EQ(count({WM_SIZE, SIZE_RESTORED, MAKELPARAM(260, 140)}), 1);
    EXPECT_EQ(count({WM_EXITSIZEMOVE, 0, 0}), 1);
    EXPECT_TRUE(std::any_of(received().begin(), received().end(), [](const Received& r) { return r.message == WM_SIZING; }));
}

// A double click counts from the X server's times of the presses, not from when
// the UI thread gets to read them: a thread busy longer than the double-click
// time between the two (a heavy frame on a loaded machine) still gets its
// double click, and two presses made far apart are two clicks however close
// together they are read.
TEST_F(X11, DoubleClickCountsFromWhenThePressesWereMade)
{
    register_class(u"X11Clicks", recording_proc, CS_DBLCLKS);
    HWND hwnd = CreateWindowExW(0, u"X11Clicks", u"clicks", WS_POPUP | WS_VISIBLE, 300, 10, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(sdl_window_titled("clicks"), &info));
    Display* display = info.info.x11.display;
    const Window xwindow = info.info.x11.window;
    // As the server reports a click: press and release at the server's time.
    const auto click = [&](Time time) {
        for (const int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.xbutton = {type, 0, True, display, xwindow, DefaultRootWindow(display), 0, time, 40, 30, 340, 40,
                         0, Button1, True};
            XSendEvent(display, xwindow, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XFlush(display);
    };
    // Reads until that many releases were received, for up to five seconds.
    const auto read_clicks = [](std::ptrdiff_t count) {
        const auto releases = [] {
            return std::count_if(received().begin(), received().end(), [](const Received& r) { return r.message == WM_LBUTTONUP; });
        };
        for (int i = 0; i < 1000 && releases() < count; ++i) {
            drain();
            SDL_Delay(5);
        }
    };

    received().clear();
    click(10000);
    read_clicks(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));   // the UI thread busy with something else
    click(10150);
    read_clicks(2);
    const auto presses = [] {
        std::vector<UINT> messages;
        for (const Received& r : received())
            if (r.message == WM_LBUTTONDOWN || r.message == WM_LBUTTONDBLCLK) messages.push_back(r.message);
        return messages;
    };
    EXPECT_EQ(presses(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}))
        << "presses 150 ms apart, read 700 ms apart, are a double click";

    received().clear();
    click(20000);
    click(20700);
    read_clicks(2);
    EXPECT_EQ(presses(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDOWN}))
        << "presses 700 ms apart, read together, are two clicks";
    DestroyWindow(hwnd);
}

TEST_F(X11, ClipboardIsTheXSelection)
{
    const std::u16string text = u"Grüße, 中文 and 😀";
    copy(m_hwnd, text);

    std::unique_ptr<char, decltype(&SDL_free)> seen(SDL_GetClipboardText(), &SDL_free);
    EXPECT_STREQ(seen.get(), "Gr\xC3\xBC\xC3\x9F" "e, \xE4\xB8\xAD\xE6\x96\x87 and \xF0\x9F\x98\x80");
    ASSERT_TRUE(OpenClipboard(m_hwnd));
    HGLOBAL back = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(back))), text);
    CloseClipboard();
}

// Another program asks for the clipboard and closes its window before the
// answer: the answer names a window that is gone, and the server refuses it.
// That is the other program's end, not this one's.
TEST_F(X11, AWindowAnotherClientDestroyedIsNoReasonToEnd)
{
    copy(m_hwnd, u"kept");
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    plat::DebugCapture log;
    const Window requestor = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(other, XInternAtom(other, "CLIPBOARD", False), XInternAtom(other, "UTF8_STRING", False),
                      XInternAtom(other, "PASTE_HERE", False), requestor, CurrentTime);
    XDestroyWindow(other, requestor);
    XSync(other, False);
    XCloseDisplay(other);

    SetTimer(m_hwnd, 4, 10, nullptr);   // keeps the pump turning while the answer goes out
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!log.contains("BadWindow") && std::chrono::steady_clock::now() < limit) pump_until(WM_TIMER);
    KillTimer(m_hwnd, 4);
    EXPECT_TRUE(log.contains("BadWindow"));
    PostMessageW(m_hwnd, WM_USER + 3, 0, 0);
    pump_until(WM_USER + 3);
    std::unique_ptr<char, decltype(&SDL_free)> still(SDL_GetClipboardText(), &SDL_free);
    EXPECT_STREQ(still.get(), "kept");
}

// The X server went away (the session died) while a frame waits to be shown:
// the process ends at once with 1 and says why in the debug output, rather than
// crashing in a graphics library or running its static destructors under the
// threads that still draw.
TEST_F(X11, ALostDisplayEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("STRIMO_DEBUG_LOG", "-", 1);
    EXPECT_EXIT(
        {
            auto window = plat::PresentWindow::create("shown", 64, 48);
            SDL_ShowWindow(window->sdl_window());
            const int connection = ConnectionNumber(x11_info().info.x11.display);
            std::vector<std::uint32_t> pixels(16, 0xff336699u);
            // Resized each time, so each show makes the window's surface again, as after a resize.
            for (int i = 0;; ++i) {
                if (i == 20) shutdown(connection, SHUT_RDWR);
                SDL_SetWindowSize(window->sdl_window(), 64 + i % 7, 48 + i % 5);
                window->resize(64 + i % 7, 48 + i % 5);
                plat::present_frame(window->hwnd(), plat::FrameView{pixels.data(), 4, 4, 4}, RECT{0, 0, 4, 4},
                                    RECT{0, 0, 4, 4});
                window->show_pending_frame();
            }
        },
        ::testing::ExitedWithCode(1), "connection to the X server is lost");
    unsetenv("STRIMO_DEBUG_LOG");
}

namespace {

// A system tray as a panel keeps one: it owns the screen's tray selection and
// embeds the windows that ask to dock.
class TrayManager {
public:
    TrayManager() : m_display(XOpenDisplay(nullptr))
    {
        m_tray = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 64, 32, 0, 0, 0);
        XMapWindow(m_display, m_tray);
        XSetSelectionOwner(m_display, XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False), m_tray, CurrentTime);
        XSync(m_display, False);
    }
    ~TrayManager() { XCloseDisplay(m_display); }

    Display* display() const { return m_display; }

    // The window of the next dock request, within two seconds; 0 when none came.
    Window dock_request()
    {
        const Atom opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < limit) {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0)
                    return Window(e.xclient.data.l[2]);
            }
            pollfd wait{ConnectionNumber(m_display), POLLIN, 0};
            poll(&wait, 1, 50);
        }
        return 0;
    }
    // Embeds the icon as a tray does: into the tray's window, shown.
    void embed(Window icon)
    {
        XReparentWindow(m_display, icon, m_tray, 0, 0);
        XMapWindow(m_display, icon);
        XSync(m_display, False);
    }

private:
    Display* m_display;
    Window m_tray = 0;
};

bool viewable(Display* display, Window w)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
}

}

// With an X system tray on the screen (and no tray on the session bus) the
// icon docks there with XEmbed; its click asks the program to show itself, as
// a double click on the icon does, and a window hidden with it is hidden for
// real: the tray is the road back.
TEST_F(X11, TheIconDocksInTheSystemTrayAndItsClickAsksToShow)
{
    plat::ScopedEnvironment no_session_bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
    TrayManager tray;
    constexpr UINT callback = WM_USER + 40, icon_id = 7;
    NOTIFYICONDATAW data{sizeof(NOTIFYICONDATAW), m_hwnd, icon_id, NIF_MESSAGE | NIF_TIP, callback, nullptr, u"Strimo"};
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    const Window icon = tray.dock_request();
    ASSERT_NE(icon, 0u) << "the icon asks the tray to dock it";

    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* info = nullptr;
    const Atom xembed_info = XInternAtom(tray.display(), "_XEMBED_INFO", False);
    ASSERT_EQ(XGetWindowProperty(tray.display(), icon, xembed_info, 0, 2, False, xembed_info, &type, &format, &items,
                                 &left, &info), Success);
    ASSERT_EQ(items, 2u) << "the icon says it speaks XEmbed";
    EXPECT_EQ(reinterpret_cast<unsigned long*>(info)[1] & 1, 1u) << "and wants to be shown";
    XFree(info);

    tray.embed(icon);
    EXPECT_TRUE(viewable(tray.display(), icon));
    ShowWindow(m_hwnd, SW_HIDE);
    EXPECT_FALSE(IsIconic(m_hwnd)) << "hidden for real, not left minimised";
    EXPECT_FALSE(viewable(tray.display(), x11_info().info.x11.window));

    received().clear();
    XEvent click{};
    click.xbutton.type = ButtonRelease;
    click.xbutton.window = icon;
    click.xbutton.button = Button1;
    click.xbutton.same_screen = True;
    XSendEvent(tray.display(), icon, False, ButtonReleaseMask, &click);
    XFlush(tray.display());
    SetTimer(m_hwnd, 5, 20, nullptr);   // keeps the pump turning until the icon's thread posts
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const Received asked{callback, icon_id, WM_LBUTTONDBLCLK};
    while (std::find(received().begin(), received().end(), asked) == received().end() &&
           std::chrono::steady_clock::now() < limit)
        pump_until(WM_TIMER);
    KillTimer(m_hwnd, 5);
    EXPECT_NE(std::find(received().begin(), received().end(), asked), received().end())
        << "the click posts the icon's callback as a double click";

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    XSync(tray.display(), False);
    XWindowAttributes gone{};
    EXPECT_FALSE(XGetWindowAttributes(tray.display(), icon, &gone)) << "removing the icon takes its window away";
}

// A panel along the screen's foot holds the tray: the desktop leaves windows
// the area above it (_NET_WORKAREA). The tray's menu, its foot at the pointer
// in that panel, stands wholly above it, as the pointer's own corner would
// otherwise put its last items under the panel.
TEST_F(X11, ATrayMenuAtThePointerInAPanelStandsAboveThePanel)
{
    Display* display = x11_info().info.x11.display;
    const int width = DisplayWidth(display, DefaultScreen(display)), height = DisplayHeight(display, DefaultScreen(display));
    constexpr int panel = 40;
    const Atom work_area = XInternAtom(display, "_NET_WORKAREA", False);
    const long area[4] = {0, 0, width, height - panel};
    XChangeProperty(display, DefaultRootWindow(display), work_area, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    XSync(display, False);

    HMENU menu = CreatePopupMenu();
    for (const char16_t* item : {u"Start Strimo", u"Enable prefetch", u"Exit"}) ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1100, item));
    static SDL_Rect shown;
    shown = {};
    // Once the menu waits: where it stands, then Escape.
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        SDL_Window* sdl = sdl_window_titled("menu");
        ASSERT_NE(sdl, nullptr);
        SDL_GetWindowPosition(sdl, &shown.x, &shown.y);
        SDL_GetWindowSize(sdl, &shown.w, &shown.h);
        SDL_Event e{};
        e.key = {SDL_KEYDOWN, 0, SDL_GetWindowID(sdl), SDL_PRESSED, 0, 0, 0, {}};
        e.key.keysym.sym = SDLK_ESCAPE;
        SDL_PushEvent(&e);
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_BOTTOMALIGN | TPM_RIGHTALIGN | TPM_RETURNCMD, width - 10, height - panel / 2, 0,
                             m_hwnd, nullptr), 0);
    DestroyMenu(menu);
    XDeleteProperty(display, DefaultRootWindow(display), work_area);
    XSync(display, False);
    ASSERT_GT(shown.h, 0) << "the menu showed";
    EXPECT_LE(shown.y + shown.h, height - panel) << "its last item stands above the panel";
    EXPECT_LE(shown.x + shown.w, width);
    EXPECT_GE(shown.y, 0);
}

// The box the download pane shows when the folder cannot be opened, on a
// desktop with a window manager (openbox, as a new user's): the box came up
// behind the focus, and the click on its OK, which the desktop takes to focus
// it, must press OK too, as it does on Windows. SDL dropped a press that came
// with the focus, so the box stayed whatever the user clicked.
TEST_F(X11, TheClickThatFocusesAMessageBoxPressesItsButton)
{
    Openbox openbox;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(openbox.manages(display)) << "openbox (Debian package openbox) manages the display";

    // Handed from the UI thread once the box waits: its X window and OK's middle.
    struct Box {
        std::mutex lock;
        std::condition_variable shown;
        Window xwindow = 0;
        int x = 0, y = 0;
    };
    static Box box;
    box.xwindow = 0;
    static HWND box_hwnd;
    box_hwnd = nullptr;
    static UINT_PTR give_up;
    give_up = 0;
    const Window owner = x11_info().info.x11.window;

    plat::Thread user;
    user.start([&] {
        std::unique_lock hold(box.lock);
        if (!box.shown.wait_for(hold, std::chrono::seconds(10), [] { return box.xwindow != 0; })) return DWORD{1};
        hold.unlock();
        XWindowAttributes a{};
        for (int i = 0; i < 500 && (!XGetWindowAttributes(display, box.xwindow, &a) || a.map_state != IsViewable); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Once the desktop gave the box the focus, the user was busy in the
        // program's own window when the box came.
        const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        for (int i = 0; i < 500 && active_window(display, active) != box.xwindow; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        XSetInputFocus(display, owner, RevertToParent, CurrentTime);
        XSync(display, False);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, box.xwindow, DefaultRootWindow(display), box.x, box.y, &x, &y, &child);
        XTestFakeMotionEvent(display, -1, x, y, 0);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(display, Button1, True, 0);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(display, Button1, False, 0);
        XSync(display, False);
        return DWORD{0};
    });
    // Inside the box's loop: find it and hand it over, then give up after a while.
    SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
        box_hwnd = FindWindowW(u"#32770", u"Click test");
        if (!box_hwnd) return;
        KillTimer(nullptr, id);
        RECT ok{};
        GetWindowRect(GetDlgItem(box_hwnd, IDOK), &ok);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        SDL_GetWindowWMInfo(sdl_window_titled("Click test"), &info);
        {
            std::scoped_lock hold(box.lock);
            box.x = (ok.left + ok.right) / 2;
            box.y = (ok.top + ok.bottom) / 2;
            box.xwindow = info.info.x11.window;
        }
        box.shown.notify_one();
        give_up = SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR later, DWORD) {
            KillTimer(nullptr, later);
            EndDialog(box_hwnd, 99);
        });
    });
    const int answer = MessageBoxW(m_hwnd, u"Failed to open the download folder!", u"Click test", MB_OK | MB_ICONWARNING);
    KillTimer(nullptr, give_up);
    EXPECT_EQ(user.join(), 0u) << "the box was shown";
    EXPECT_EQ(answer, IDOK) << "one click on OK closes the box (99: it was still there 5 s later)";
    XCloseDisplay(display);
}
