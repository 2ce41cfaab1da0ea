#include "PresentWindow.h"

#include "DisplayConnection.h"
#include "PowerEvents.h"
#include "platform/window/Window.h"

#include "platform/base/DebugLog.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace plat {

struct PresentWindowState {
    SDL_Window* window{nullptr};
    mutable std::mutex lock;
    int width{0};                       // guarded by lock
    int height{0};                      // guarded by lock
    // Guarded by lock: what the client area shows, its rows `pitch` pixels
    // apart; a frame handed over whole (present_frame_swap) may be wider and
    // taller than the client, whose top-left corner it shows.
    std::vector<std::uint32_t> frame;
    int pitch{0};                       // guarded by lock
    bool pending{false};                // guarded by lock
    // Guarded by lock: the part of the client area presented since it was
    // last shown; only it goes to the screen.
    RECT pending_area{0, 0, 0, 0};
    // UI thread: the window surface last shown into; a new one (after a
    // resize) holds nothing yet and takes the whole frame.
    const void* shown_pixels{nullptr};
    int shown_width{0}, shown_height{0};
    // Guarded by lock: the pixels the last swap handed back, when their rows
    // hold the window's frame of then at the frame's pitch (null otherwise),
    // and where the window's frame changed since (they are stale there).
    const std::uint32_t* handed_back{nullptr};
    RECT changed_since{0, 0, 0, 0};
};

namespace {

// Adds a presented rectangle to what waits to be shown, cut to the client.
void mark_pending(PresentWindowState& state, const RECT& area)
{
    const RECT cut{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, state.width),
                   std::min<LONG>(area.bottom, state.height)};
    if (cut.right <= cut.left || cut.bottom <= cut.top) return;
    RECT& p = state.pending_area;
    p = state.pending ? RECT{std::min(p.left, cut.left), std::min(p.top, cut.top), std::max(p.right, cut.right),
                             std::max(p.bottom, cut.bottom)}
                      : cut;
    state.pending = true;
}

RECT union_of(const RECT& a, const RECT& b)
{
    if (a.right <= a.left || a.bottom <= a.top) return b;
    if (b.right <= b.left || b.bottom <= b.top) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Rows of `part` from one frame into another, both `pitch` pixels a row.
void copy_part(const std::uint32_t* from, std::uint32_t* to, int pitch, const RECT& part)
{
    if (part.right <= part.left || part.bottom <= part.top) return;
    for (LONG y = part.top; y < part.bottom; ++y) {
        const std::size_t at = std::size_t(y) * pitch + std::size_t(part.left);
        std::copy_n(from + at, part.right - part.left, to + at);
    }
}

// Rows of `part` less `kept` (a band above and below, a piece left and right).
void copy_part_outside(const std::uint32_t* from, std::uint32_t* to, int pitch, const RECT& part, const RECT& kept)
{
    const LONG top = std::max(part.top, kept.top), bottom = std::min(part.bottom, kept.bottom);
    copy_part(from, to, pitch, RECT{part.left, part.top, part.right, std::min(part.bottom, kept.top)});
    copy_part(from, to, pitch, RECT{part.left, std::max(part.top, kept.bottom), part.right, part.bottom});
    copy_part(from, to, pitch, RECT{part.left, top, std::min(part.right, kept.left), bottom});
    copy_part(from, to, pitch, RECT{std::max(part.left, kept.right), top, part.right, bottom});
}

}

namespace {

// Handles of the live present windows. The handle is the window's state.
struct WindowTable {
    std::mutex lock;
    std::map<HWND, PresentWindowState*> windows;   // guarded by lock
};

// Never destroyed: the process may end with exit() while windows live and other
// threads present (Xlib calls it from inside the pump); the windows' records in
// Window.cpp, which are not destroyed either, must find this table whole then.
WindowTable& window_table()
{
    static WindowTable& table = *new WindowTable;
    return table;
}

HWND handle_of(const PresentWindowState* state)
{
    return reinterpret_cast<HWND>(const_cast<PresentWindowState*>(state));
}

}

namespace {

// Starts SDL's video on the desktop's own driver. SDL falls back to its
// off-screen driver when no display answers, which makes windows no one sees;
// only a driver asked for by name (tests, SDL_VIDEODRIVER) may be one.
bool start_video(std::string& reason)
{
    prepare_sdl_video();
    if (!std::getenv("SDL_VIDEODRIVER")) {
        const char* driver = std::getenv("DISPLAY") ? "x11" : std::getenv("WAYLAND_DISPLAY") ? "wayland" : nullptr;
        if (!driver) {
            reason = "neither DISPLAY nor WAYLAND_DISPLAY is set";
            return false;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        reason = SDL_GetError();
        return false;
    }
    prepare_x11();
    return true;
}

}

bool display_available(std::string& reason) { return start_video(reason); }

std::uint32_t PresentWindow::frame_event_type()
{
    static const std::uint32_t type = SDL_RegisterEvents(1);
    return type;
}

std::unique_ptr<PresentWindow> PresentWindow::create(const std::string& title, int width, int height,
                                                     std::uint32_t sdl_flags)
{
    if (width <= 0 || height <= 0) return nullptr;
    std::string reason;
    if (!start_video(reason)) {
        debug_log("window: SDL video unavailable: " + reason);
        return nullptr;
    }
    auto state = std::make_unique<PresentWindowState>();
    state->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, sdl_flags);
    if (state->window == nullptr) {
        debug_log(std::string("window: cannot create: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    state->width = width;
    state->height = height;
    state->pitch = width;
    state->frame.assign(static_cast<std::size_t>(width) * height, 0xff000000u);
    frame_event_type();
    auto& table = window_table();
    std::scoped_lock hold(table.lock);
    table.windows[handle_of(state.get())] = state.get();
    return std::unique_ptr<PresentWindow>(new PresentWindow(std::move(state)));
}

PresentWindow::PresentWindow(std::unique_ptr<PresentWindowState> state) : m_state(std::move(state)) {}

PresentWindow::~PresentWindow()
{
    {
        auto& table = window_table();
        std::scoped_lock hold(table.lock);
        table.windows.erase(hwnd());
    }
    SDL_DestroyWindow(m_state->window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

HWND PresentWindow::hwnd() const { return handle_of(m_state.get()); }

RECT PresentWindow::client_rect() const
{
    std::scoped_lock hold(m_state->lock);
    return RECT{0, 0, m_state->width, m_state->height};
}

SDL_Window* PresentWindow::sdl_window() const { return m_state->window; }

void PresentWindow::resize(int width, int height)
{
    if (width <= 0 || height <= 0) return;
    std::scoped_lock hold(m_state->lock);
    if (width == m_state->width && height == m_state->height) return;
    m_state->width = width;
    m_state->height = height;
    m_state->pitch = width;
    m_state->frame.assign(static_cast<std::size_t>(width) * height, 0xff000000u);
    m_state->pending = false;   // what waited was for the old size
    m_state->handed_back = nullptr;
}

bool PresentWindow::show_pending_frame()
{
    SDL_Surface* surface = SDL_GetWindowSurface(m_state->window);
    if (surface == nullptr) return false;
    SDL_Rect shown{};
    {
        std::scoped_lock hold(m_state->lock);
        if (!m_state->pending) return false;
        m_state->pending = false;
        const bool same_surface = surface->pixels == m_state->shown_pixels && surface->w == m_state->shown_width &&
                                  surface->h == m_state->shown_height;
        m_state->shown_pixels = surface->pixels;
        m_state->shown_width = surface->w;
        m_state->shown_height = surface->h;
        const RECT area = same_surface ? m_state->pending_area : RECT{0, 0, m_state->width, m_state->height};
        const int right = std::min<int>(area.right, surface->w), bottom = std::min<int>(area.bottom, surface->h);
        shown = SDL_Rect{int(area.left), int(area.top), right - int(area.left), bottom - int(area.top)};
        if (shown.w <= 0 || shown.h <= 0) return true;
        // A window of 32-bit pixels without alpha (an X server's 24-bit
        // visual) keeps our bytes where they are and ignores the fourth:
        // named as its own format, the frame goes in as rows copied whole
        // instead of pixel by pixel through SDL's converter.
        const std::uint32_t format = surface->format->format == SDL_PIXELFORMAT_RGB888 ? SDL_PIXELFORMAT_RGB888
                                                                                       : SDL_PIXELFORMAT_ARGB8888;
        const std::uint32_t* from = m_state->frame.data() + std::size_t(shown.y) * m_state->pitch + shown.x;
        auto* to = static_cast<std::uint8_t*>(surface->pixels) + std::size_t(shown.y) * surface->pitch +
                   std::size_t(shown.x) * surface->format->BytesPerPixel;
        SDL_ConvertPixels(shown.w, shown.h, format, from, m_state->pitch * 4, surface->format->format, to,
                          surface->pitch);
    }
    // Only what changed goes to the screen: a video frame updates the picture's place alone.
    SDL_UpdateWindowSurfaceRects(m_state->window, &shown, 1);
    return true;
}

std::uint32_t PresentWindow::frame_pixel(int x, int y) const
{
    std::scoped_lock hold(m_state->lock);
    if (x < 0 || y < 0 || x >= m_state->width || y >= m_state->height) return 0;
    return m_state->frame[static_cast<std::size_t>(y) * m_state->pitch + x];
}

namespace {

// Tells the UI thread that a frame waits to be shown.
void wake_to_show()
{
    free_sdl_state_at_thread_exit();   // the compose thread presents
    SDL_Event wake{};
    wake.type = PresentWindow::frame_event_type();
    SDL_PushEvent(&wake);
}

// The source row or column of destination position `at` along one axis.
int source_of(int at, LONG dst_start, int dst_size, LONG src_start, int src_size)
{
    return static_cast<int>(src_start + static_cast<long long>(at - dst_start) * src_size / dst_size);
}

// Rows of the frame into the window's pixels: copied whole when the rectangles
// have one size (every frame the program presents), else scaled by nearest
// pixel through a table of source columns made once per call.
void copy_frame(PresentWindowState& state, const FrameView& frame, const RECT& src_rect, const RECT& dst_rect)
{
    const int sw = src_rect.right - src_rect.left, sh = src_rect.bottom - src_rect.top;
    const int dw = dst_rect.right - dst_rect.left, dh = dst_rect.bottom - dst_rect.top;
    const int top = std::max(0, static_cast<int>(dst_rect.top));
    const int bottom = std::min(state.height, static_cast<int>(dst_rect.bottom));
    int left = std::max(0, static_cast<int>(dst_rect.left));
    int right = std::min(state.width, static_cast<int>(dst_rect.right));
    const bool one_to_one = sw == dw;
    std::vector<int> columns;
    if (one_to_one) {
        // Only the columns whose source lies inside the frame.
        const LONG shift = src_rect.left - dst_rect.left;
        left = std::max<LONG>(left, -shift);
        right = std::min<LONG>(right, frame.width - shift);
    } else {
        for (int x = left; x < right; ++x) columns.push_back(source_of(x, dst_rect.left, dw, src_rect.left, sw));
    }
    if (left >= right) return;
    for (int y = top; y < bottom; ++y) {
        const int sy = source_of(y, dst_rect.top, dh, src_rect.top, sh);
        if (sy < 0 || sy >= frame.height) continue;
        const std::uint32_t* from = frame.pixels + static_cast<std::size_t>(sy) * frame.pitch;
        std::uint32_t* to = state.frame.data() + static_cast<std::size_t>(y) * state.pitch;
        if (one_to_one) {
            std::copy_n(from + left + (src_rect.left - dst_rect.left), right - left, to + left);
            continue;
        }
        for (int x = left; x < right; ++x) {
            const int sx = columns[static_cast<std::size_t>(x - left)];
            if (sx >= 0 && sx < frame.width) to[x] = from[sx];
        }
    }
}

}

bool present_frame(HWND window, const FrameView& frame, const RECT& src_rect, const RECT& dst_rect)
{
    auto& table = window_table();
    std::scoped_lock hold(table.lock);   // keeps the window alive while its frame is written
    auto found = table.windows.find(window);
    if (found == table.windows.end()) return false;
    PresentWindowState& state = *found->second;
    int sw = src_rect.right - src_rect.left, sh = src_rect.bottom - src_rect.top;
    int dw = dst_rect.right - dst_rect.left, dh = dst_rect.bottom - dst_rect.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return true;
    {
        std::scoped_lock frame_hold(state.lock);
        copy_frame(state, frame, src_rect, dst_rect);
        mark_pending(state, dst_rect);
        state.changed_since = union_of(state.changed_since, dst_rect);
    }
    wake_to_show();
    return true;
}

namespace {

bool swap_frames(HWND window, std::vector<std::uint32_t>& pixels, int width, int height, int shown_width,
                 int shown_height, const std::optional<RECT>& drawn)
{
    if (shown_width > width || shown_height > height || pixels.size() != static_cast<std::size_t>(width) * height)
        return false;
    auto& table = window_table();
    std::scoped_lock hold(table.lock);
    auto found = table.windows.find(window);
    if (found == table.windows.end()) return false;
    PresentWindowState& state = *found->second;
    {
        std::scoped_lock frame_hold(state.lock);
        if (state.width != shown_width || state.height != shown_height) return false;
        const RECT client{0, 0, shown_width, shown_height};
        RECT area = client;
        if (drawn) {
            area = RECT{std::max<LONG>(drawn->left, 0), std::max<LONG>(drawn->top, 0),
                        std::min<LONG>(drawn->right, shown_width), std::min<LONG>(drawn->bottom, shown_height)};
            if (area.right <= area.left || area.bottom <= area.top) return true;   // nothing drawn, nothing to show
        }
        const bool whole = area.left == 0 && area.top == 0 && area.right == shown_width && area.bottom == shown_height;
        if (!whole) {
            if (pixels.data() != state.handed_back || state.pitch != width) return false;
            // Where the window's frame changed since these pixels left it, and
            // the frame drew nothing, they take the window's pixels.
            const RECT& c = state.changed_since;
            const RECT stale{std::max<LONG>(c.left, 0), std::max<LONG>(c.top, 0), std::min<LONG>(c.right, shown_width),
                             std::min<LONG>(c.bottom, shown_height)};
            copy_part_outside(state.frame.data(), pixels.data(), width, stale, area);
        }
        const bool aligned = state.pitch == width;
        state.frame.swap(pixels);
        state.pitch = width;
        mark_pending(state, area);
        // What the window showed before, at the frame's size; its pixels are
        // the window's frame of before when the rows were as wide.
        pixels.resize(static_cast<std::size_t>(width) * height);
        state.handed_back = aligned ? pixels.data() : nullptr;
        state.changed_since = area;
    }
    wake_to_show();
    return true;
}

}

bool present_frame_swap(HWND window, std::vector<std::uint32_t>& pixels, int width, int height, int shown_width,
                        int shown_height)
{
    return swap_frames(window, pixels, width, height, shown_width, shown_height, std::nullopt);
}

bool present_frame_swap_within(HWND window, std::vector<std::uint32_t>& pixels, int width, int height,
                               int shown_width, int shown_height, const RECT& drawn)
{
    return swap_frames(window, pixels, width, height, shown_width, shown_height, drawn);
}

std::optional<RECT> present_client_rect(HWND window)
{
    auto& table = window_table();
    std::scoped_lock hold(table.lock);
    auto found = table.windows.find(window);
    if (found == table.windows.end()) return std::nullopt;
    std::scoped_lock frame_hold(found->second->lock);
    return RECT{0, 0, found->second->width, found->second->height};
}

}

namespace plat {

std::vector<std::uint32_t> present_frame_copy(HWND window)
{
    auto& table = window_table();
    std::scoped_lock hold(table.lock);
    auto found = table.windows.find(window);
    if (found == table.windows.end()) return {};
    const PresentWindowState& state = *found->second;
    std::scoped_lock frame_hold(state.lock);
    std::vector<std::uint32_t> shown(static_cast<std::size_t>(state.width) * state.height);
    for (int y = 0; y < state.height; ++y)
        std::copy_n(state.frame.begin() + std::ptrdiff_t(y) * state.pitch, state.width,
                    shown.begin() + std::ptrdiff_t(y) * state.width);
    return shown;
}

}
