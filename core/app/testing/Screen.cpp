/*
 * Drives and reads the X display the test runs on through Xlib and XTest, all over the one
 * connection in m_display. The constructor opens the display that DISPLAY names and installs an
 * error handler that swallows errors, so a window that vanishes mid-query makes that query fail
 * instead of ending the process. Window lookups walk the tree from the root with XQueryTree and
 * read titles, class hints, attributes and window-manager properties. Input goes out as synthetic
 * XTest events at root coordinates translated from the window's own. Pixel readers grab XImages
 * and keep the low 24 bits of each pixel. Callers check open() first, because every method passes
 * m_display straight to Xlib.
 */
#include "core/app/testing/Screen.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace app_testing {

namespace {

// A user's hand moves, presses and lets go in steps the program can follow;
// the pause only paces the input, nothing waits on it.
constexpr int drag_steps = 12;
// The drag's twelve steps plus its closing pause take 13 × 50 = 650 ms.
constexpr auto step_pause = std::chrono::milliseconds(50);

// A window that goes while the test looks at it (the program ended) is an
// answer, not a reason for Xlib to end the test.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// The windows with a title at the top of the tree: the root's children, or
// under a window manager the windows its frames hold (a frame is untitled).
std::vector<std::pair<Window, std::string>> titled_windows(Display* display, Window parent, int depth = 0)
{
    std::vector<std::pair<Window, std::string>> found;
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    // A parent that cannot be queried, such as one already destroyed, yields no windows rather
    // than an error, because ignore_error swallows it.
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return found;
    // Untitled windows are searched only at depths 0 to 2, which is three levels below parent. A
    // titled window stops the descent, so its own children are never listed.
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        // XFetchName reads WM_NAME only, so a window titled only through _NET_WM_NAME counts as
        // untitled here. The title is copied into a std::string before it is freed.
        if (XFetchName(display, children[i], &name) && name)
            found.emplace_back(children[i], name);
        else if (depth < 2)
            for (auto& inner : titled_windows(display, children[i], depth + 1))
                found.push_back(std::move(inner));
        XFree(name);
    }
    XFree(children);
    return found;
}

// Returns -1 when the attributes cannot be read, 0 for a window that exists but is not viewable,
// and width × height otherwise. The product is computed in long, so 1024 × 768 gives 786432.
// main_window relies on this ordering.
long shown_area(Display* display, Window w)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, w, &a))
        return -1;
    return a.map_state == IsViewable ? long(a.width) * a.height : 0;
}

// only_if_exists is False, so the server creates the atom when it lacks it.
Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// A depth-first search of the whole subtree below parent, with no depth limit. It returns the
// first viewable window of nonzero area whose WM_CLASS instance equals instance. Siblings are
// visited in XQueryTree's order, bottom of the stack first.
Window shown_of_class(Display* display, Window parent, const std::string& instance)
{
    Window root = 0, up = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XClassHint hint{};
        // On success XGetClassHint allocates both strings, and both are freed here before the
        // search descends.
        if (XGetClassHint(display, children[i], &hint)) {
            if (hint.res_name && instance == hint.res_name && shown_area(display, children[i]) > 0)
                found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        // A child that matched is not descended into. An unmatched child is searched whether or
        // not it has a class hint.
        if (!found)
            found = shown_of_class(display, children[i], instance);
    }
    XFree(children);
    return found;
}

}

Screen::Screen() : m_display(XOpenDisplay(nullptr))
{
    // Xlib's error handler is process-wide, not per display, and it stays installed after the
    // object is destroyed.
    XSetErrorHandler(ignore_error);
}

Screen::~Screen()
{
    if (m_display)
        XCloseDisplay(m_display);
}

Screen::WindowId Screen::main_window()
{
    Window found = 0;
    long found_area = -1;
    // Windows titled otherwise score -1 and never beat the starting -1. Because the comparison is
    // strict, a hidden match (area 0) beats no match, a viewable match beats a hidden one, and the
    // first in tree order wins a tie. For example, matches of area 0 and 786432 pick the second; a
    // lone match that vanished (-1) gives 0.
    for (const auto& [w, name] : titled_windows(m_display, DefaultRootWindow(m_display))) {
        const long area = name == "Strimo" ? shown_area(m_display, w) : -1;
        if (area > found_area) {
            found = w;
            found_area = area;
        }
    }
    return found;
}

std::vector<Screen::WindowId> Screen::windows_titled(const std::string& title_start)
{
    // The pairs hold (area, id), so sorting orders by area first and breaks ties by window id.
    // Only the ids are copied out.
    std::vector<std::pair<long, WindowId>> found;
    for (const auto& [w, name] : titled_windows(m_display, DefaultRootWindow(m_display)))
        if (const long area = shown_area(m_display, w); name.starts_with(title_start) && area > 0)
            found.emplace_back(area, w);
    std::sort(found.begin(), found.end());
    std::vector<WindowId> windows;
    for (const auto& [area, w] : found)
        windows.push_back(w);
    return windows;
}

Screen::WindowState Screen::state(WindowId w)
{
    const Atom wm_state = atom(m_display, "WM_STATE");
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    WindowState state = WindowState::Withdrawn;
    // Reads the first 32-bit item of WM_STATE, which the window manager sets on the windows it
    // manages. A w of 0, a missing property or a wrong format all give Withdrawn. Xlib returns
    // format-32 data as an array of long, hence the cast to long.
    if (w && XGetWindowProperty(m_display, w, wm_state, 0, 2, False, wm_state, &type, &format, &items, &after, &data) ==
                 Success && data && format == 32 && items >= 1) {
        const long value = reinterpret_cast<long*>(data)[0];
        state = value == NormalState ? WindowState::Normal : value == IconicState ? WindowState::Iconic
                                                                                  : WindowState::Withdrawn;
    }
    XFree(data);
    return state;
}

std::vector<std::string> Screen::desktop_states(WindowId w)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    // Reads at most 64 atoms, because the length is counted in 32-bit units. Each name costs one
    // more round trip to the server.
    if (w && XGetWindowProperty(m_display, w, atom(m_display, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format,
                                &items, &after, &data) == Success && data && format == 32)
        for (unsigned long i = 0; i < items; ++i) {
            char* name = XGetAtomName(m_display, reinterpret_cast<Atom*>(data)[i]);
            if (name)
                names.emplace_back(name);
            XFree(name);
        }
    XFree(data);
    return names;
}

void Screen::iconify(WindowId w)
{
    // XIconifyWindow only sends the request to the root window, and the window manager acts on it
    // later. Callers poll state() or desktop_states() to see the result; XFlush sends the request
    // without waiting.
    XIconifyWindow(m_display, w, DefaultScreen(m_display));
    XFlush(m_display);
}

Screen::WindowId Screen::active_window()
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    WindowId active = 0;
    // The property must hold exactly one item of type WINDOW. Without a window manager that sets
    // it, the result is 0.
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), atom(m_display, "_NET_ACTIVE_WINDOW"), 0, 1, False,
                           XA_WINDOW, &type, &format, &items, &after, &data) == Success && data && format == 32 && items == 1)
        active = reinterpret_cast<Window*>(data)[0];
    XFree(data);
    return active;
}

bool Screen::has_owner(const std::string& selection)
{
    // Because the name is interned, an unused selection name is created on the server and then
    // reports no owner.
    return XGetSelectionOwner(m_display, atom(m_display, selection.c_str())) != 0;
}

Screen::WindowId Screen::shown_window_of_class(const std::string& instance)
{
    return shown_of_class(m_display, DefaultRootWindow(m_display), instance);
}

bool Screen::viewable(WindowId w)
{
    XWindowAttributes a{};
    return w && XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable;
}

Screen::Size Screen::size(WindowId w)
{
    XWindowAttributes a{};
    if (!w || !XGetWindowAttributes(m_display, w, &a))
        return {};
    return {a.width, a.height};
}

bool Screen::main_window_shown()
{
    const WindowId w = main_window();
    // The width of at least 1024 tells the main window apart from a smaller window that shares its
    // title.
    return viewable(w) && size(w).width >= 1024;
}

Screen::Point Screen::to_root(WindowId w, Point at)
{
    Window child = 0;
    Point out;
    // XTest motion takes root coordinates, so window-relative points are converted here. The child
    // window is required by the call but unused.
    XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), at.x, at.y, &out.x, &out.y, &child);
    return out;
}

void Screen::press(WindowId w, std::initializer_list<Key> keys)
{
    // Focus is set directly rather than by clicking, so the pointer does not move. Keys go down in
    // the given order and come up in reverse: {XK_Alt_L, XK_x} sends Alt down, x down, x up, Alt
    // up.
    XSetInputFocus(m_display, w, RevertToParent, CurrentTime);
    for (Key k : keys)
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, k), True, 0);
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k)
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *k), False, 0);
    XFlush(m_display);
}

void Screen::move(WindowId w, Point at)
{
    const Point p = to_root(w, at);
    // Screen -1 means the screen the pointer is on. XSync, unlike XFlush, waits until the server
    // has handled the motion.
    XTestFakeMotionEvent(m_display, -1, p.x, p.y, 0);
    XSync(m_display, False);
}

void Screen::click(WindowId w, Point at, unsigned button)
{
    move(w, at);
    // The pauses make the program see hover, press and release as separate moments.
    std::this_thread::sleep_for(step_pause);
    XTestFakeButtonEvent(m_display, button, True, 0);
    XSync(m_display, False);
    std::this_thread::sleep_for(step_pause);
    XTestFakeButtonEvent(m_display, button, False, 0);
    XSync(m_display, False);
}

void Screen::drag(WindowId w, Point from, Point to)
{
    hold_and_move(w, from, to);
    let_go();
}

void Screen::hold_and_move(WindowId w, Point from, Point to)
{
    move(w, from);
    XTestFakeButtonEvent(m_display, 1, True, 0);
    XSync(m_display, False);
    // Step i goes to from + (to − from) × i / 12 in integer arithmetic, so the last step lands
    // exactly on to. From y 500 to 380, step 1 is at 500 + (−120 × 1) / 12 = 490 and step 12 is at
    // 380.
    for (int i = 1; i <= drag_steps; ++i) {
        std::this_thread::sleep_for(step_pause);
        move(w, {from.x + (to.x - from.x) * i / drag_steps, from.y + (to.y - from.y) * i / drag_steps});
    }
    // Gives the last motion time to be seen before let_go or the caller's next step.
    std::this_thread::sleep_for(step_pause);
}

void Screen::let_go()
{
    // Releases button 1 wherever the pointer is at that moment.
    XTestFakeButtonEvent(m_display, 1, False, 0);
    XSync(m_display, False);
}

std::optional<std::uint32_t> Screen::pixel(WindowId w, Point at)
{
    // Takes a 1 × 1 grab of the window's own contents. If the server refuses, for example because
    // the point lies outside the window or the window is unmapped, the error is ignored and image
    // comes back null.
    XImage* image = XGetImage(m_display, w, at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    // The mask keeps the low 24 bits, which hold red, green and blue as 0xRRGGBB on a 24- or
    // 32-bit TrueColor visual.
    const auto value = std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return value;
}

std::vector<std::uint32_t> Screen::pixels(WindowId w, Point at, Size size)
{
    // Sizes of zero or less return empty before any request. Cast to unsigned, a negative size
    // would become a huge one.
    if (size.width <= 0 || size.height <= 0)
        return {};
    XImage* image = XGetImage(m_display, w, at.x, at.y, unsigned(size.width), unsigned(size.height), AllPlanes,
                              ZPixmap);
    if (!image)
        return {};
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t(size.width) * std::size_t(size.height));
    // The buffer is row-major: the pixel at (x, y) of the rectangle is at index y × width + x.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            out.push_back(std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return out;
}

int Screen::count(WindowId w, Point at, Size size, const PixelTest& test)
{
    // An unreadable rectangle counts as 0.
    const auto all = pixels(w, at, size);
    return int(std::count_if(all.begin(), all.end(), test));
}

int Screen::columns(WindowId w, Point at, Size size, const PixelTest& test)
{
    const auto all = pixels(w, at, size);
    int found = 0;
    // Walks the row-major buffer column by column and counts each column once, at its first
    // passing pixel. In a 3 × 2 rectangle where only (1, 0) and (1, 1) pass, the result is 1.
    for (std::size_t x = 0; !all.empty() && x < std::size_t(size.width); ++x)
        for (std::size_t y = 0; y < std::size_t(size.height); ++y)
            if (test(all[y * std::size_t(size.width) + x])) {
                ++found;
                break;
            }
    return found;
}

bool Screen::at_rest(WindowId w, Point at, Size size, std::chrono::milliseconds span)
{
    const auto first = pixels(w, at, size);
    if (first.empty()) return false;
    // Takes three more grabs, span / 3 apart (150 ms with the default 450 ms), and fails at the
    // first that differs. A later unreadable grab is empty, so it differs too.
    for (int look = 0; look < 3; ++look) {
        std::this_thread::sleep_for(span / 3);
        if (pixels(w, at, size) != first) return false;
    }
    return true;
}

bool Screen::save(WindowId w, const std::string& path)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(m_display, w, &a))
        return false;
    XImage* image = XGetImage(m_display, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    // Copies each pixel into a Cairo RGB24 surface row by row, using Cairo's stride; Cairo ignores
    // the top byte of each pixel in this format.
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    auto* pixels = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            reinterpret_cast<std::uint32_t*>(pixels + y * stride)[x] = std::uint32_t(XGetPixel(image, x, y));
    // Required after writing to the surface's data directly and before Cairo reads that data.
    cairo_surface_mark_dirty(png);
    const bool saved = cairo_surface_write_to_png(png, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(png);
    XDestroyImage(image);
    return saved;
}

}
