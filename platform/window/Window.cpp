/*
 * Implements the Win32 window calls over SDL and one process-wide table that a single mutex
 * guards. A top-level window gets an SDL window through PresentWindow, while a child control is
 * only a record with a handle made up here and is drawn by its dialog. Every state change runs
 * through update_window, which calls its callback while holding the table lock. Callers therefore
 * copy values out and send messages only after the lock is released. SendMessageW calls the window
 * procedure directly on the owning thread; from any other thread it posts a SentCall to the
 * owner's queue and blocks until DispatchMessageW answers it there.
 */
#include "Window.h"

#include "ClassSockets.h"
#include "WindowTable.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Time.h"
#include "platform/base/Utf.h"
#include "platform/sync/Event.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace plat {

namespace {

// The mutex guards every field except keys, which are atomics so that GetAsyncKeyState can read
// them from any thread without taking the lock.
struct Table {
    std::mutex lock;
    std::map<std::u16string, WindowClass> classes;              // guarded by lock
    std::map<HWND, std::shared_ptr<WindowRecord>> windows;      // guarded by lock
    // The map orders windows by handle value, so this list keeps creation order for child_windows
    // and FindWindowW. It must hold exactly the handles in windows, because both loops call
    // windows.at() and would throw on a stray handle.
    std::vector<HWND> order;                                    // guarded by lock; creation order
    // Grows by 4 before each use, so the first child gets 0x10004. Top-level windows take their
    // handle from PresentWindow instead.
    std::uintptr_t next_child_handle = 0x10000;                 // guarded by lock
    DWORD ui_thread = 0;                                        // guarded by lock
    // Indexed by virtual-key code from 1 to 255; set_key_down ignores other codes, so slot 0 is
    // never written.
    std::array<std::atomic<bool>, 256> keys{};                  // written by the UI thread only
};

// Never destroyed, so no window is closed by a static destructor: exit() may come
// from any thread (or from Xlib inside the pump) while others still use windows.
Table& table()
{
    static Table& t = *new Table;
    return t;
}

// Returns shared ownership, so the record outlives a concurrent forget for as long as the caller
// holds it.
std::shared_ptr<WindowRecord> find(HWND hwnd)
{
    auto& t = table();
    std::scoped_lock hold(t.lock);
    auto found = t.windows.find(hwnd);
    return found == t.windows.end() ? nullptr : found->second;
}

// A pointer value of 0xFFFF or less is taken as an integer atom, not a string, so it is never
// read.
bool is_atom(LPCWSTR name) { return reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF; }

// Null and atom names both become the empty string. Lookups by atom therefore match only a class
// whose name is empty.
std::u16string text_of(LPCWSTR text) { return text && !is_atom(text) ? std::u16string(text) : std::u16string(); }

// Internal: a SendMessageW from another thread, received and answered by DispatchMessageW.
constexpr UINT sent_message = 0xBFFF;
// Lives on the sending thread's stack, and the sender waits on done, so the pointer carried in
// lParam stays valid until the receiver sets done.
struct SentCall {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    // Manual reset and starting clear: a single set releases the one waiting sender.
    Event done{EventReset::Manual, EventState::Clear};
};

// Given to queue->post with the sent message; when the queue calls it, it wakes the sender without
// a result, so SendMessageW returns the default 0.
void finish_unanswered(const MSG& m) { reinterpret_cast<SentCall*>(m.lParam)->done.set(); }

// The window's top-level SDL flags.
std::uint32_t sdl_flags_for(DWORD style)
{
    // Always created hidden; ShowWindow maps the window later, after WM_CREATE.
    std::uint32_t flags = SDL_WINDOW_HIDDEN;
    // For example, WS_OVERLAPPEDWINDOW has a caption, a thick frame and a maximize box, so it
    // gives a bordered, resizable window; WS_POPUP alone gives a borderless, fixed-size one.
    if ((style & WS_POPUP) || !(style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
    if (style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) flags |= SDL_WINDOW_RESIZABLE;
    return flags;
}

// Asks the window for its size limits and gives them to SDL.
void apply_size_limits(HWND hwnd, SDL_Window* window)
{
    MINMAXINFO info{};
    // The default maximum is there in case the procedure leaves it unset. A minimum left at zero
    // is raised to 1 below.
    info.ptMaxTrackSize = {16384, 16384};
    // Answered only because CreateWindowExW calls this after the record is in the table; before
    // that, SendMessageW finds no window and the defaults would stand.
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    SDL_SetWindowMinimumSize(window, std::max<int>(info.ptMinTrackSize.x, 1), std::max<int>(info.ptMinTrackSize.y, 1));
    SDL_SetWindowMaximumSize(window, info.ptMaxTrackSize.x, info.ptMaxTrackSize.y);
}

std::shared_ptr<WindowRecord> make_top_level(LPCWSTR title, DWORD style, int x, int y,
                                             int width, int height)
{
    const DWORD thread = GetCurrentThreadId();
    {
        auto& t = table();
        std::scoped_lock hold(t.lock);
        // The first thread to make a top-level window becomes the UI thread for the life of the
        // process. Any later call from another thread returns null.
        if (t.ui_thread != 0 && t.ui_thread != thread) {
            debug_log("window: only the UI thread makes top-level windows");
            return nullptr;
        }
        t.ui_thread = thread;
    }
    // CW_USEDEFAULT or a non-positive size gives 640 by 480.
    if (width == CW_USEDEFAULT || width <= 0) width = 640;
    if (height == CW_USEDEFAULT || height <= 0) height = 480;
    auto present = PresentWindow::create(utf16_to_utf8(text_of(title)), width, height, sdl_flags_for(style));
    if (!present) return nullptr;
    install_event_pump();
    if (style & WS_POPUP) enable_hit_test(present->sdl_window());
    // With CW_USEDEFAULT as x, y is ignored and SDL decides the placement.
    if (x != CW_USEDEFAULT) SDL_SetWindowPosition(present->sdl_window(), x, y);
    auto record = std::make_shared<WindowRecord>();
    record->hwnd = present->hwnd();
    int left = 0, top = 0;
    // Reads the position back so the rect starts where SDL actually put the window.
    SDL_GetWindowPosition(present->sdl_window(), &left, &top);
    record->rect = {left, top, left + width, top + height};
    record->present = std::move(present);
    return record;
}

void forget(HWND hwnd)
{
    std::shared_ptr<WindowRecord> gone;   // let go of outside the lock: it closes its SDL window
    auto& t = table();
    std::scoped_lock hold(t.lock);
    auto found = t.windows.find(hwnd);
    if (found == t.windows.end()) return;
    gone = std::move(found->second);
    t.windows.erase(found);
    // Removes the handle from the creation-order list as well, keeping windows and order in step.
    std::erase(t.order, hwnd);
}

void set_shown_state(HWND hwnd, bool visible, bool minimized, bool maximized)
{
    // Starts as true so that an unknown handle never triggers a paint request.
    bool was_visible = true;
    update_window(hwnd, [&](WindowRecord& r) {
        was_visible = r.visible;
        r.visible = visible;
        r.minimized = minimized;
        r.maximized = maximized;
    });
    // Paints only when a hidden window becomes visible; request_paint also drops repeated
    // requests.
    if (visible && !was_visible) request_paint(hwnd);
}

// Without a desktop tray a hidden window would be out of reach: it stays on the
// desktop, minimised (see Tray.h).
void hide_in_tray(HWND hwnd, const WindowFacts& facts)
{
    // The window keeps the flag while it is minimised on the desktop but reported invisible, so
    // IsWindowVisible gives FALSE.
    update_window(hwnd, [](WindowRecord& r) { r.tray_hidden = true; });
    // Only a mapped window can be minimised.
    if (!facts.visible && !facts.tray_hidden) SDL_ShowWindow(facts.sdl);
    SDL_MinimizeWindow(facts.sdl);
    set_shown_state(hwnd, false, true, facts.maximized);
    // WM_SIZE goes out only when the window was not already minimised.
    if (!facts.minimized) SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
}

// Shows a top-level window in the state the command asks; WM_SIZE tells a change of state.
void show(HWND hwnd, const WindowFacts& facts, int command)
{
    // SW_SHOW and SW_SHOWNA set none of these flags, so they keep the current state. For example,
    // a minimised window shown with SW_SHOW stays minimised and gets no WM_SIZE.
    const bool minimize = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
    const bool maximize = command == SW_MAXIMIZE;
    // Shown again from the tray, the window comes back from its stand-in minimised state.
    const bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_SHOWDEFAULT ||
                         facts.tray_hidden;
    // Cleared before mapping, so that a later SW_HIDE starts again from the window's real state.
    update_window(hwnd, [](WindowRecord& r) { r.tray_hidden = false; });
    SDL_ShowWindow(facts.sdl);
    if (minimize) SDL_MinimizeWindow(facts.sdl);
    else if (maximize) SDL_MaximizeWindow(facts.sdl);
    else if (restore) SDL_RestoreWindow(facts.sdl);
    // Example: a maximised window given SW_MINIMIZE gives minimized=true and maximized=false. It
    // therefore receives WM_SIZE with SIZE_MINIMIZED and lParam 0.
    const bool minimized = minimize || (facts.minimized && !maximize && !restore);
    const bool maximized = maximize || (facts.maximized && !restore && !minimize);
    set_shown_state(hwnd, true, minimized, maximized);
    // No WM_SIZE when neither flag changed, for example SW_SHOW on a window already in its normal
    // state.
    if (minimized == facts.minimized && maximized == facts.maximized) return;
    const RECT r = facts.rect;
    SendMessageW(hwnd, WM_SIZE, minimized ? SIZE_MINIMIZED : maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 minimized ? 0 : MAKELPARAM(r.right - r.left, r.bottom - r.top));
}

}

bool request_paint(HWND hwnd)
{
    // The first request sets paint_pending and posts WM_PAINT. Later requests post nothing until
    // DispatchMessageW or UpdateWindow clears the flag. Returns false for an unknown handle or a
    // paint already pending.
    bool post = false;
    update_window(hwnd, [&](WindowRecord& r) { post = !std::exchange(r.paint_pending, true); });
    return post && PostMessageW(hwnd, WM_PAINT, 0, 0);
}

bool resize_client(HWND hwnd, int width, int height)
{
    bool changed = false;
    bool maximized = false;
    update_window(hwnd, [&](WindowRecord& r) {
        // Compares against the old size before overwriting it. present->resize runs under the
        // table lock, so it must not call back into this table.
        changed = r.rect.right - r.rect.left != width || r.rect.bottom - r.rect.top != height;
        maximized = r.maximized;
        r.rect.right = r.rect.left + width;
        r.rect.bottom = r.rect.top + height;
        if (changed && r.present) r.present->resize(width, height);
    });
    // Sent after the lock is released, because the procedure may call any window function.
    if (changed) SendMessageW(hwnd, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(width, height));
    return changed;
}

// change runs with the non-recursive table mutex held, so it must not call anything that takes the
// lock, such as SendMessageW or window_facts. For an unknown handle it returns false without
// calling change.
bool update_window(HWND hwnd, const std::function<void(WindowRecord&)>& change)
{
    auto& t = table();
    std::scoped_lock hold(t.lock);
    auto found = t.windows.find(hwnd);
    if (found == t.windows.end()) return false;
    change(*found->second);
    return true;
}

// Returns a copy taken under the lock. Fields may be stale by the time the caller acts on them.
std::optional<WindowFacts> window_facts(HWND hwnd)
{
    auto& t = table();
    std::scoped_lock hold(t.lock);
    auto found = t.windows.find(hwnd);
    if (found == t.windows.end()) return std::nullopt;
    const WindowRecord& r = *found->second;
    return WindowFacts{r.window_class.proc, r.window_class.style, r.thread, r.parent, r.control_id, r.rect,
                       r.visible, r.minimized, r.maximized, r.enabled, r.focused, r.tray_hidden, r.tray,
                       r.user_data, r.present ? r.present->sdl_window() : nullptr};
}

// A linear scan over all windows; controls have no present and are skipped. Returns null when
// nothing matches.
HWND window_of_sdl_id(std::uint32_t sdl_id)
{
    auto& t = table();
    std::scoped_lock hold(t.lock);
    for (auto& [hwnd, record] : t.windows)
        if (record->present && SDL_GetWindowID(record->present->sdl_window()) == sdl_id) return hwnd;
    return nullptr;
}

// Returns children in creation order. A null parent yields the top-level windows, because only
// children store a parent.
std::vector<HWND> child_windows(HWND parent)
{
    auto& t = table();
    std::scoped_lock hold(t.lock);
    std::vector<HWND> children;
    for (HWND h : t.order)
        if (t.windows.at(h)->parent == parent) children.push_back(h);
    return children;
}

std::vector<HWND> top_level_windows() { return child_windows(nullptr); }

void show_pending_frame(HWND hwnd)
{
    if (auto record = find(hwnd); record && record->present) record->present->show_pending_frame();
}

void set_key_down(int virtual_key, bool down)
{
    // Codes outside 1 to 255 are ignored.
    if (virtual_key > 0 && virtual_key < 256) table().keys[virtual_key] = down;
}

LRESULT window_hit_test(HWND hwnd, POINT client_point)
{
    RECT r{};
    if (!GetWindowRect(hwnd, &r)) return HTNOWHERE;
    // Adds the window rect's origin to the client point. Each coordinate is then packed into 16
    // bits by MAKELPARAM.
    return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(r.left + client_point.x, r.top + client_point.y));
}

}

using plat::find;
using plat::table;

ATOM RegisterClassExW(const WNDCLASSEXW* wc)
{
    // Rejects a wrong cbSize, a null procedure, and a null or atom name; a duplicate name returns
    // 0 below.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpfnWndProc || !wc->lpszClassName || plat::is_atom(wc->lpszClassName))
        return 0;
    auto& t = table();
    std::scoped_lock hold(t.lock);
    std::u16string name(wc->lpszClassName);
    if (t.classes.count(name)) return 0;
    t.classes[name] = {name, wc->style, wc->lpfnWndProc};
    // Derived from the number of classes, so the first class registered gets 0xC001.
    // CreateWindowExW never looks a class up by this value.
    return static_cast<ATOM>(0xC000 + t.classes.size());
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE)
{
    auto& t = table();
    std::scoped_lock hold(t.lock);
    // A null or atom name can only erase a class whose name is empty.
    return t.classes.erase(plat::text_of(class_name)) ? TRUE : FALSE;
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    plat::WindowClass cls;
    {
        auto& t = table();
        std::scoped_lock hold(t.lock);
        auto found = t.classes.find(plat::text_of(class_name));
        if (found == t.classes.end()) return nullptr;
        // Copied under the lock, so a class unregistered during creation does not affect this
        // window.
        cls = found->second;
    }
    std::shared_ptr<plat::WindowRecord> record;
    // A child gets no SDL window. Its rect is taken as given, and the menu argument serves as its
    // control id.
    if (style & WS_CHILD) {
        if (!IsWindow(parent)) return nullptr;
        record = std::make_shared<plat::WindowRecord>();
        record->rect = {x, y, x + width, y + height};
        record->control_id = reinterpret_cast<UINT_PTR>(menu);
        record->visible = (style & WS_VISIBLE) != 0;
    } else {
        // Null here means the call came from a thread other than the UI thread, or that
        // PresentWindow failed.
        record = plat::make_top_level(title, style, x, y, width, height);
        if (!record) return nullptr;
    }
    record->window_class = cls;
    record->thread = GetCurrentThreadId();
    // A top-level window's parent argument is used only as its owner, further down.
    record->parent = (style & WS_CHILD) ? parent : nullptr;
    record->text = plat::text_of(title);
    {
        auto& t = table();
        std::scoped_lock hold(t.lock);
        // Only children need a handle here; a top-level window already has one from PresentWindow.
        if (!record->hwnd) record->hwnd = reinterpret_cast<HWND>(t.next_child_handle += 4);
        t.windows[record->hwnd] = record;
        t.order.push_back(record->hwnd);
    }
    HWND hwnd = record->hwnd;
    SDL_Window* sdl = record->present ? record->present->sdl_window() : nullptr;
    // Drops the local reference before any message is sent. A DestroyWindow during WM_CREATE then
    // frees the record inside forget, not when this function returns.
    record.reset();
    if (sdl) plat::apply_size_limits(hwnd, sdl);
    // A top-level window's owner (a dialog's main window): the window manager
    // keeps the owned window above it, so a click on the owner cannot bury
    // a box that the owner waits for.
    if (sdl && parent && !(style & WS_CHILD))
        if (auto owner = plat::window_facts(parent); owner && owner->sdl) SDL_SetWindowModalFor(sdl, owner->sdl);
    // The fields are in CREATESTRUCTW order: note that height comes before width, and y before x.
    CREATESTRUCTW create{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                         title, class_name, ex_style};
    // A result of -1 from WM_CREATE cancels creation: the window is destroyed and null returned.
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // Only top-level windows are published, under their class name. DestroyWindow withdraws them,
    // and FindWindowW in another process can find them by class.
    if (!(style & WS_CHILD)) plat::publish_window_class(hwnd, cls.name);
    // Shown only after WM_CREATE. A child's visible flag was already taken from WS_VISIBLE.
    if (sdl && (style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd)
{
    auto facts = plat::window_facts(hwnd);
    // Only the window's own thread may destroy it.
    if (!facts || facts->thread != GetCurrentThreadId()) return FALSE;
    // A window procedure that destroys its window again from WM_DESTROY gets FALSE.
    bool again = false;
    // The flag is never cleared: the record is dropped by forget at the end.
    plat::update_window(hwnd, [&](plat::WindowRecord& r) { again = std::exchange(r.destroying, true); });
    if (again) return FALSE;
    // Withdrawn before WM_DESTROY, so the procedure never runs while other processes can still
    // find the window or its tray icon is still shown.
    if (!facts->parent) {
        plat::withdraw_window_class(hwnd);
        plat::remove_tray_item(hwnd);
    }
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    // Children are destroyed after the parent's own WM_DESTROY, recursively, and each gets its own
    // WM_DESTROY. Timers go next, and forget comes last.
    for (HWND child : plat::child_windows(hwnd)) DestroyWindow(child);
    if (auto queue = plat::thread_queue(facts->thread)) queue->kill_window_timers(hwnd);
    plat::forget(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return find(hwnd) ? TRUE : FALSE; }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id)
{
    const auto facts = plat::window_facts(hwnd);
    if (!facts) return 0;
    // Every window in the table belongs to this process, so the id is always this process's own.
    if (process_id) *process_id = DWORD(getpid());
    return facts->thread;
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR title)
{
    {
        auto& t = table();
        std::scoped_lock hold(t.lock);
        // Returns the first top-level window in creation order that matches; a null class or title
        // matches any value.
        for (HWND h : t.order) {
            const auto& r = *t.windows.at(h);
            if (r.parent) continue;
            if (class_name && r.window_class.name != plat::text_of(class_name)) continue;
            if (title && r.text != plat::text_of(title)) continue;
            return h;
        }
    }
    // Another process of this user may have it; only a class can be asked for there.
    return class_name && !title ? plat::find_remote_window(plat::text_of(class_name)) : nullptr;
}

HWND GetParent(HWND hwnd)
{
    auto facts = plat::window_facts(hwnd);
    return facts ? facts->parent : nullptr;
}

// Handles a minimal set. Every message not listed returns 0.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before comparing.
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        }
        return 0;
    case WM_NCHITTEST:
        // The whole window is reported as client area, so nothing is a caption to drag unless the
        // procedure says otherwise.
        return HTCLIENT;
    case WM_QUERYENDSESSION:
        return TRUE;   // the session may end
    default:
        return 0;
    }
}

BOOL ShowWindow(HWND hwnd, int command)
{
    auto facts = plat::window_facts(hwnd);
    if (!facts) return FALSE;
    // Returns the visibility before the call, not success.
    const BOOL was_visible = facts->visible ? TRUE : FALSE;
    // Any command other than SW_HIDE makes a control visible, including the minimise commands.
    if (!facts->sdl) {
        // A control is drawn by its dialog.
        plat::update_window(hwnd, [&](plat::WindowRecord& r) { r.visible = command != SW_HIDE; });
        plat::request_paint(facts->parent);
    } else if (command == SW_HIDE && facts->tray && !facts->tray->in_desktop_tray) {
        plat::hide_in_tray(hwnd, *facts);
    } else if (command == SW_HIDE) {
        SDL_HideWindow(facts->sdl);
        plat::set_shown_state(hwnd, false, facts->minimized, facts->maximized);
    } else {
        plat::show(hwnd, *facts, command);
    }
    return was_visible;
}

BOOL UpdateWindow(HWND hwnd)
{
    bool paint = false;
    // Clears paint_pending and paints at once. A WM_PAINT already posted is then dropped by
    // DispatchMessageW.
    if (!plat::update_window(hwnd, [&](plat::WindowRecord& r) { paint = std::exchange(r.paint_pending, false); })) return FALSE;
    if (paint) SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    auto facts = plat::window_facts(hwnd);
    return facts && facts->visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    auto facts = plat::window_facts(hwnd);
    return facts && facts->minimized ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags)
{
    auto facts = plat::window_facts(hwnd);
    if (!facts) return FALSE;
    if (!(flags & SWP_NOMOVE)) {
        plat::update_window(hwnd, [&](plat::WindowRecord& r) {
            // A move keeps the width and height. For a child, x and y are kept as given in the
            // rect.
            r.rect = {x, y, x + (r.rect.right - r.rect.left), y + (r.rect.bottom - r.rect.top)};
        });
        if (facts->sdl) SDL_SetWindowPosition(facts->sdl, x, y);
    }
    if (!(flags & SWP_NOSIZE)) {
        // Sizes below 1 are raised to 1.
        cx = std::max(cx, 1);
        cy = std::max(cy, 1);
        if (facts->sdl) SDL_SetWindowSize(facts->sdl, cx, cy);
        // Sent here, as Windows does; SDL's later notice of the same size changes nothing.
        plat::resize_client(hwnd, cx, cy);
    }
    // Z-order applies only to windows with an SDL window; a control ignores insert_after.
    if (SDL_Window* sdl = facts->sdl; sdl && !(flags & SWP_NOZORDER)) {
        if (insert_after == HWND_TOPMOST) SDL_SetWindowAlwaysOnTop(sdl, SDL_TRUE);
        else if (insert_after == HWND_NOTOPMOST) SDL_SetWindowAlwaysOnTop(sdl, SDL_FALSE);
        else if (insert_after == HWND_TOP && !(flags & SWP_NOACTIVATE)) SDL_RaiseWindow(sdl);
    }
    // Visibility is changed after the new geometry is applied.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    auto facts = plat::window_facts(hwnd);
    if (!facts || !facts->sdl) return FALSE;
    SDL_RaiseWindow(facts->sdl);
    return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    bool was_disabled = false;
    plat::update_window(hwnd, [&](plat::WindowRecord& r) {
        was_disabled = !r.enabled;
        r.enabled = enable != FALSE;
    });
    // Returns TRUE when the window was disabled before the call, as Win32 does.
    return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    auto facts = plat::window_facts(hwnd);
    return facts && facts->enabled ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    auto facts = plat::window_facts(hwnd);
    if (!facts || !rect) return FALSE;
    *rect = {0, 0, facts->rect.right - facts->rect.left, facts->rect.bottom - facts->rect.top};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    auto facts = plat::window_facts(hwnd);
    if (!facts || !rect) return FALSE;
    *rect = facts->rect;
    return TRUE;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    auto facts = plat::window_facts(hwnd);
    if (!facts) return FALSE;
    const std::u16string value = plat::text_of(text);
    plat::update_window(hwnd, [&](plat::WindowRecord& r) { r.text = value; });
    if (facts->sdl) SDL_SetWindowTitle(facts->sdl, plat::utf16_to_utf8(value).c_str());
    // Controls draw their text: the dialog that holds them paints again.
    SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return TRUE;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int max_count)
{
    std::u16string value;
    if (!plat::update_window(hwnd, [&](plat::WindowRecord& r) { value = r.text; }) || !text || max_count <= 0) return 0;
    // Truncates to max_count-1 and adds a terminator. For example, "Hello" with max_count 4 copies
    // "Hel" and returns 3.
    const int n = std::min<int>(static_cast<int>(value.size()), max_count - 1);
    std::copy_n(value.data(), n, text);
    text[n] = 0;
    return n;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto facts = plat::window_facts(hwnd);
    if (!facts) return 0;
    // Same thread: a direct call with no queue. Another thread: the sender blocks without a
    // timeout until the owner's loop dispatches the call.
    if (facts->thread == GetCurrentThreadId()) return facts->proc(hwnd, message, wParam, lParam);
    plat::SentCall call{message, wParam, lParam};
    auto queue = plat::thread_queue(facts->thread);
    // If there is no queue, or the post fails, the result is 0.
    if (!queue || !queue->post({hwnd, plat::sent_message, 0, reinterpret_cast<LPARAM>(&call), 0}, plat::finish_unanswered))
        return 0;
    call.done.wait(INFINITE);
    return call.result;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null hwnd becomes a thread message on the calling thread.
    if (!hwnd) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
    // Remote handles are checked first; they are not in the local table.
    if (plat::is_remote_window(hwnd)) return plat::post_to_remote_window(hwnd, message, wParam, lParam);
    auto facts = plat::window_facts(hwnd);
    if (!facts) return FALSE;
    auto queue = plat::thread_queue(facts->thread);
    return queue && queue->post({hwnd, message, wParam, lParam, 0}) ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg) return 0;
    // A timer with a TIMERPROC in lParam calls that function directly, passing the tick count, and
    // bypasses the window procedure.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // Runs on the owning thread, so SendMessageW here calls the procedure directly. Setting done
    // then releases the waiting sender.
    if (msg->message == plat::sent_message) {
        auto* call = reinterpret_cast<plat::SentCall*>(msg->lParam);
        call->result = SendMessageW(msg->hwnd, call->message, call->wParam, call->lParam);
        call->done.set();
        return 0;
    }
    // Other thread messages with no window are not dispatched.
    if (!msg->hwnd) return 0;
    if (msg->message == WM_PAINT) {
        // A paint already answered by UpdateWindow is not repeated.
        bool pending = false;
        plat::update_window(msg->hwnd, [&](plat::WindowRecord& r) { pending = std::exchange(r.paint_pending, false); });
        if (!pending) return 0;
    }
    auto facts = plat::window_facts(msg->hwnd);
    return facts ? facts->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL TranslateMessage(const MSG* msg)
{
    // Only these four keys produce WM_CHAR; their virtual-key codes equal the ASCII control
    // characters.
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    switch (msg->wParam) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
        return PostMessageW(msg->hwnd, WM_CHAR, msg->wParam, msg->lParam);
    default:
        return FALSE;
    }
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc)
{
    // A timer with no window goes on the calling thread's queue; a window's timer goes on its
    // owner's queue.
    if (!hwnd) return plat::current_thread_queue().set_timer(nullptr, id, elapse_ms, proc);
    auto facts = plat::window_facts(hwnd);
    auto queue = facts ? plat::thread_queue(facts->thread) : nullptr;
    return queue ? queue->set_timer(hwnd, id, elapse_ms, proc) : 0;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    if (!hwnd) return plat::current_thread_queue().kill_timer(nullptr, id) ? TRUE : FALSE;
    auto facts = plat::window_facts(hwnd);
    if (!facts) return FALSE;
    auto queue = plat::thread_queue(facts->thread);
    return queue && queue->kill_timer(hwnd, id) ? TRUE : FALSE;
}

SHORT GetAsyncKeyState(int virtual_key)
{
    auto& keys = table().keys;
    auto down = [&](int vk) { return vk > 0 && vk < 256 && keys[vk].load(); };
    bool is_down = down(virtual_key);
    // Generic modifiers count as down when either side is down; for example, VK_SHIFT is down if
    // VK_LSHIFT or VK_RSHIFT is.
    if (virtual_key == VK_CONTROL) is_down = down(VK_LCONTROL) || down(VK_RCONTROL);
    if (virtual_key == VK_SHIFT) is_down = down(VK_LSHIFT) || down(VK_RSHIFT);
    if (virtual_key == VK_MENU) is_down = down(VK_LMENU) || down(VK_RMENU);
    // Only the high "down now" bit is ever set.
    return is_down ? static_cast<SHORT>(0x8000) : 0;
}
