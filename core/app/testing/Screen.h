#pragma once
// For end-to-end tests: the X server the test runs on (xvfb-run), seen and
// driven as a user would: find the program's window, press keys, click and
// drag with XTest, read a pixel, save the window as a PNG. Coordinates are
// the window's own (0, 0 at its top left corner).

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace app_testing {

class Screen {
public:
    using WindowId = unsigned long;   // an X window; 0 is none
    using Key = unsigned long;        // an X key symbol (XK_...)
    struct Point { int x = 0; int y = 0; };
    struct Size { int width = 0; int height = 0; };

    Screen();   // the display that DISPLAY names
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool open() const { return m_display != nullptr; }

    // The program's main window: of the top-level windows titled "Strimo" (its
    // dialogs, such as the update check's, share the title) the largest one
    // shown, else one not shown; 0 when there is none.
    WindowId main_window();
    // The shown top-level windows whose title starts with title_start (a
    // message box is titled by its caption), smallest first.
    std::vector<WindowId> windows_titled(const std::string& title_start);
    bool viewable(WindowId w);
    // A shown window anywhere in the tree whose class (WM_CLASS) has this
    // instance name, such as a tray icon inside its tray; 0 when none.
    WindowId shown_window_of_class(const std::string& instance);
    // The state the window manager keeps for a window (WM_STATE), and the
    // desktop's states it has (_NET_WM_STATE: "_NET_WM_STATE_HIDDEN", ...).
    enum class WindowState { Withdrawn, Normal, Iconic };
    WindowState state(WindowId w);
    std::vector<std::string> desktop_states(WindowId w);
    // Asks the window manager to minimise the window, as its own button would.
    void iconify(WindowId w);
    // The window the window manager has made active (_NET_ACTIVE_WINDOW); 0 when none.
    WindowId active_window();
    // Some client owns the selection ("WM_S0": a window manager runs,
    // "_NET_SYSTEM_TRAY_S0": a tray takes icons).
    bool has_owner(const std::string& selection);
    Size size(WindowId w);
    // The main window is shown, at least as wide as the program makes it
    // (the update check's dialog comes and goes first). A condition to poll.
    bool main_window_shown();

    // Gives the window the keyboard and presses the keys together; the
    // pointer stays where it is (it would change what is hovered).
    void press(WindowId w, std::initializer_list<Key> keys);
    void move(WindowId w, Point at);
    void click(WindowId w, Point at, unsigned button = 1);
    // Presses the left button at from, moves in steps to to and lets go.
    void drag(WindowId w, Point from, Point to);
    // A drag held on the way: the left button goes down at from and the
    // pointer moves in steps to to, the button still down until let_go.
    void hold_and_move(WindowId w, Point from, Point to);
    void let_go();

    // The pixel shown at the point as 0xRRGGBB; nothing when it cannot be read.
    std::optional<std::uint32_t> pixel(WindowId w, Point at);
    // The pixels of a rectangle, row by row, as 0xRRGGBB; empty when it cannot be read.
    std::vector<std::uint32_t> pixels(WindowId w, Point at, Size size);
    using PixelTest = std::function<bool(std::uint32_t)>;
    // How many pixels of the rectangle pass the test.
    int count(WindowId w, Point at, Size size, const PixelTest& test);
    // How many columns of the rectangle hold a pixel that passes it: how wide what it shows is.
    int columns(WindowId w, Point at, Size size, const PixelTest& test);
    // The rectangle shows the same pixels in four looks over the span: what
    // moved there has stopped. A loaded machine draws an animation's frames
    // a few tenths of a second apart, hence the default; a field whose caret
    // blinks every third of a second rests only over a shorter span. A
    // condition to poll, as wait_until does.
    bool at_rest(WindowId w, Point at, Size size, std::chrono::milliseconds span = std::chrono::milliseconds(450));
    // What the window shows, as a PNG; false when it cannot be read.
    bool save(WindowId w, const std::string& path);

private:
    Point to_root(WindowId w, Point at);

    _XDisplay* m_display;
};

}
