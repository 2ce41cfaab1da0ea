/*
 * Docks a small drawn icon in an X11 system tray over a connection of its own, and turns clicks on
 * it into the owning window's tray callback messages. create opens the display, finds the tray
 * through its selection, builds and names the icon window, and asks the tray to dock it. It then
 * starts a thread that owns the connection from then on. That thread drains X events, redraws on
 * Expose, posts clicks with PostMessageW, and sleeps in poll on the X socket and a wake pipe. The
 * destructor writes to the pipe and joins the thread, and only then frees the GC and destroys the
 * window on that same connection.
 */
#include "XEmbedTray.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"
#include "platform/fs/UniqueFd.h"
#include "platform/window/Messages.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace plat {

namespace {

// The opcode of the tray's dock request, carried in the client message's second long.
constexpr long SystemTrayRequestDock = 0;
// The flag in the second word of _XEMBED_INFO that asks the embedder to map the icon once it holds
// it.
constexpr unsigned long XEmbedMapped = 1;
// Also used as the minimum and base size hints, so trays that size by those hints do not shrink
// the icon to nothing.
constexpr int StartSize = 22;   // the tray sizes the icon to its panel

// Lets the unique_ptr close the X connection when the State goes.
struct DisplayClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Allocates the nearest colour in the default colormap and returns its pixel. X wants 16-bit
// channels, so each 8-bit value is multiplied by 257: 0xFF gives 0xFFFF, and 0 stays 0.
unsigned long colour(Display* display, unsigned short red, unsigned short green, unsigned short blue)
{
    XColor c{};
    c.red = static_cast<unsigned short>(red * 257);
    c.green = static_cast<unsigned short>(green * 257);
    c.blue = static_cast<unsigned short>(blue * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &c);
    return c.pixel;
}

}

// Everything the icon needs, kept behind the class so Xlib's headers stay out of XEmbedTray.h.
// create fills it before the thread starts, and after that only the thread touches it until the
// destructor joins.
struct XEmbedTrayIcon::State {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callback = 0;
    std::unique_ptr<Display, DisplayClose> display;   // used only by the thread once it runs
    Window icon = 0;
    GC gc = nullptr;
    unsigned long back = 0, disc = 0, mark = 0;
    // Follow the tray's ConfigureNotify; draw reads them at the next Expose.
    int width = StartSize, height = StartSize;
    // A pipe whose write end the destructor uses to wake the thread out of poll.
    UniqueFd wake_read, wake_write;
    std::thread thread;   // last: joined before the rest go

    // Posts to the owning window's queue in the tray callback form: wParam is the icon id, lParam
    // is the mouse message.
    void post(UINT mouse_message) { PostMessageW(hwnd, callback, id, LPARAM(mouse_message)); }

    // The program ships no icon file: a disc in the skin's accent with a
    // white play mark, scaled to the size the tray gives.
    void draw()
    {
        Display* d = display.get();
        XSetForeground(d, gc, back);
        XFillRectangle(d, icon, gc, 0, 0, unsigned(width), unsigned(height));
        // At the start size of 22 by 22, side is 20, left and top are 1, and the triangle's points
        // come to (8,6), (8,15) and (15,11). The floor of 4 still leaves a shape in a tiny tray.
        const int side = std::max(4, std::min(width, height) - 2);
        const int left = (width - side) / 2, top = (height - side) / 2;
        XSetForeground(d, gc, disc);
        // XFillArc measures angles in 64ths of a degree, so 360 * 64 is the full circle.
        XFillArc(d, icon, gc, left, top, unsigned(side), unsigned(side), 0, 360 * 64);
        XPoint play[3] = {{short(left + side * 38 / 100), short(top + side * 28 / 100)},
                          {short(left + side * 38 / 100), short(top + side * 72 / 100)},
                          {short(left + side * 74 / 100), short(top + side / 2)}};
        XSetForeground(d, gc, mark);
        XFillPolygon(d, icon, gc, play, 3, Convex, CoordModeOrigin);
        // Flushed here because the thread next blocks in poll, and requests left in Xlib's buffer
        // would not reach the server.
        XFlush(d);
    }

    void handle(const XEvent& e)
    {
        switch (e.type) {
        case Expose:
            // A count of 0 marks the last Expose of a series, so one burst gives one full redraw.
            if (e.xexpose.count == 0) draw();
            break;
        case ConfigureNotify:
            // Only the size is recorded; the redraw waits for an Expose.
            width = e.xconfigure.width;
            height = e.xconfigure.height;
            break;
        // The left button answers on release and the right on press; other buttons are ignored.
        case ButtonRelease:
            if (e.xbutton.button == Button1) post(WM_LBUTTONDBLCLK);
            break;
        case ButtonPress:
            if (e.xbutton.button == Button3) post(WM_RBUTTONDOWN);
            break;
        case ReparentNotify:
            // The tray ended and the server gave the icon back to the root:
            // a stray square on the desktop helps nobody.
            if (e.xreparent.parent == DefaultRootWindow(display.get())) XUnmapWindow(display.get(), icon);
            break;
        default: break;
        }
    }

    void run() noexcept
    {
        Display* d = display.get();
        for (;;) {
            // Drains first, because Xlib may already hold events read from the socket, and poll
            // would not wake for those.
            while (XPending(d) > 0) {
                XEvent e;
                XNextEvent(d, &e);
                handle(e);
            }
            pollfd watched[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
            // Blocks with no timeout. An interrupted poll loops again; any other poll error ends
            // the thread.
            if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
            // Any activity on the wake pipe, data or hangup, ends the loop; the byte is never
            // read.
            if (watched[1].revents) return;
        }
    }
};

// Returns null when the display does not open, when no client owns the tray selection, or when the
// wake pipe cannot be made.
std::unique_ptr<XEmbedTrayIcon> XEmbedTrayIcon::create(HWND hwnd, UINT id, UINT callback_message,
                                                       const std::u16string& tip)
{
    // SDL's own connection is used by other threads too; Xlib must know.
    XInitThreads();
    auto s = std::make_unique<State>();
    s->hwnd = hwnd;
    s->id = id;
    s->callback = callback_message;
    s->display.reset(XOpenDisplay(nullptr));
    Display* d = s->display.get();
    if (!d) return nullptr;
    const int screen = DefaultScreen(d);
    // The selection name carries the default screen's number, so screen 0 gives
    // _NET_SYSTEM_TRAY_S0.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    const Window tray = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False));
    // No selection owner means no tray runs on this screen.
    if (tray == 0) return nullptr;

    s->back = colour(d, 0x2B, 0x2B, 0x2B);
    s->disc = colour(d, 0xE8, 0x7A, 0x1E);
    s->mark = colour(d, 0xFF, 0xFF, 0xFF);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = s->back;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    // Created at the root at the start size and left unmapped; the tray reparents it and maps it
    // as _XEMBED_INFO asks.
    s->icon = XCreateWindow(d, RootWindow(d, screen), 0, 0, StartSize, StartSize, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    s->gc = XCreateGC(d, s->icon, 0, nullptr);
    // Panels show the icon's name as its tip.
    const std::string title = utf16_to_utf8(tip);
    XStoreName(d, s->icon, title.c_str());
    XChangeProperty(d, s->icon, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    // Trays built on GTK's socket size the icon by its smallest size; without one it is 1 pixel wide.
    XSizeHints size_hints{};
    size_hints.flags = PMinSize | PBaseSize;
    size_hints.min_width = size_hints.base_width = StartSize;
    size_hints.min_height = size_hints.base_height = StartSize;
    XSetWMNormalHints(d, s->icon, &size_hints);
    XClassHint class_hint{const_cast<char*>("strimo-tray"), const_cast<char*>("Strimo")};
    XSetClassHint(d, s->icon, &class_hint);
    // Word 0 is the XEmbed protocol version and word 1 holds the flags.
    const unsigned long xembed_info[2] = {0, XEmbedMapped};
    const Atom info_atom = XInternAtom(d, "_XEMBED_INFO", False);
    XChangeProperty(d, s->icon, info_atom, info_atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(xembed_info), 2);

    // Sent to the tray's window with no event mask, so it reaches the selection owner. The longs
    // are the timestamp, the opcode and the window to dock.
    XEvent dock{};
    dock.xclient.type = ClientMessage;
    dock.xclient.window = tray;
    dock.xclient.message_type = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    dock.xclient.format = 32;
    dock.xclient.data.l[0] = CurrentTime;
    dock.xclient.data.l[1] = SystemTrayRequestDock;
    dock.xclient.data.l[2] = long(s->icon);
    XSendEvent(d, tray, False, NoEventMask, &dock);
    // Flushed so the dock request reaches the server before the connection passes to the thread.
    XFlush(d);

    int ends[2];
    // Non-blocking so the destructor's single write cannot hang; close-on-exec keeps both ends out
    // of child processes.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    s->wake_read = UniqueFd(ends[0]);
    s->wake_write = UniqueFd(ends[1]);
    // The thread keeps a raw pointer, which stays valid because the State object does not move
    // when its unique_ptr moves into the new icon.
    State* raw = s.get();
    s->thread = std::thread([raw] { raw->run(); });
    debug_log("window: the tray icon is docked in the X system tray");
    return std::unique_ptr<XEmbedTrayIcon>(new XEmbedTrayIcon(std::move(s)));
}

XEmbedTrayIcon::XEmbedTrayIcon(std::unique_ptr<State> state) : m_state(std::move(state)) {}

// Wakes and joins the thread before touching the display, because until then the thread alone used
// that connection. XSync waits until the server has handled the GC and window requests, before the
// State's members close the display.
XEmbedTrayIcon::~XEmbedTrayIcon()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_state->wake_write.get(), &byte, 1);
    m_state->thread.join();
    Display* d = m_state->display.get();
    XFreeGC(d, m_state->gc);
    XDestroyWindow(d, m_state->icon);
    XSync(d, False);
}

}
