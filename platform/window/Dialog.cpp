/*
 * Implements modal dialogs and message boxes as windows this layer draws itself. A template
 * becomes a frame window plus one child window per item, and the per-dialog and per-control state
 * lives in maps under a single mutex. run_dialog creates the windows, sends WM_INITDIALOG, then
 * pumps messages until EndDialog marks the dialog ended; it then destroys the dialog and returns
 * the stored result. The frame procedure offers each message to the dialog procedure first, then
 * handles keys, clicks and painting. Controls never draw themselves: they ask their parent to
 * repaint, and paint hands a snapshot of every control to the painter.
 */
#include "Dialog.h"

#include "DialogPainter.h"
#include "WindowTable.h"

#include "platform/window/Clipboard.h"
#include "platform/window/Power.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <utility>

namespace plat {

namespace {

// What the dialog layer keeps per dialog and per control; the window table has the rest.
struct DialogState {
    // Gets the first look at every message except WM_PAINT in dialog_frame_proc; a nonzero return
    // skips the frame's own handling of that message.
    DLGPROC proc;
    // The id that Enter presses: the last DefaultButton in the template, or IDOK when the template
    // has none.
    int default_id;
    // Set by EndDialog together with result; run_dialog's loop checks it after each dispatched
    // message.
    bool ended = false;
    INT_PTR result = 0;
    HWND pressed = nullptr;   // the button the mouse went down on
    HWND focus = nullptr;     // the edit field that typed text goes to
};

struct ControlState {
    DialogItemKind kind;
    // The defaults give a 0..100 range at 0. PBM_SETRANGE stores word-sized bounds, so neither
    // bound goes below 0 or above 65535.
    int low = 0, high = 100, pos = 0;   // progress bars
    std::size_t caret = 0;              // edit fields: in UTF-16 units, never inside a surrogate pair
};

// One mutex covers all three maps. Code holding it must not call anything that takes it again,
// because std::mutex is not recursive and a second lock from the same thread deadlocks.
struct DialogTable {
    std::mutex lock;
    std::map<WORD, DialogTemplate> templates;   // guarded by lock
    std::map<HWND, DialogState> dialogs;        // guarded by lock
    std::map<HWND, ControlState> controls;      // guarded by lock
};

// A function-local static, built on first use, so every caller shares the same table.
DialogTable& dialog_table()
{
    static DialogTable t;
    return t;
}

// Class of the frame window, registered with dialog_frame_proc in register_classes.
constexpr const char16_t* dialog_class = u"#32770";

// Runs f under the table lock with the dialog's state, or with null when hwnd is not a live
// dialog. The pointer is valid only inside f, so callers copy out what they need. f must not send
// messages or call anything else that locks the table.
template <typename F>
auto with_dialog(HWND hwnd, F&& f) -> decltype(f(std::declval<DialogState*>()))
{
    auto& t = dialog_table();
    std::scoped_lock hold(t.lock);
    auto found = t.dialogs.find(hwnd);
    return f(found == t.dialogs.end() ? nullptr : &found->second);
}

// Returns a copy so the caller can read it after the lock is released; returns nullopt for windows
// that are not controls made by make_dialog.
std::optional<ControlState> control_state(HWND hwnd)
{
    auto& t = dialog_table();
    std::scoped_lock hold(t.lock);
    auto found = t.controls.find(hwnd);
    return found == t.controls.end() ? std::nullopt : std::optional(found->second);
}

// Sends WM_COMMAND as a clicked button would: the id in the low word, BN_CLICKED in the high word.
// lParam is null when the dialog has no item with that id, and the command is sent all the same.
void press(HWND dialog, int id)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Declared ahead because cancel uses it before its definition further down.
bool ended(HWND dialog);

// Cancelled as Escape would cancel it; ended whatever its procedure does with that.
void cancel(HWND dialog)
{
    // The procedure sees IDCANCEL first, so it can choose its own result; EndDialog runs only if
    // the procedure did not end the dialog itself.
    press(dialog, IDCANCEL);
    if (!ended(dialog)) EndDialog(dialog, IDCANCEL);
}

// Both button kinds count, so the default button can be clicked like the others.
bool is_button(HWND control)
{
    auto state = control_state(control);
    return state && (state->kind == DialogItemKind::Button || state->kind == DialogItemKind::DefaultButton);
}

bool is_edit(HWND control)
{
    auto state = control_state(control);
    return state && state->kind == DialogItemKind::Edit;
}

// Hit-tests the point (signed x in the low word, y in the high word) against each child's window
// rectangle, with the right and bottom edges excluded. Children of other kinds are skipped.
// Returns the first match in child_windows order, or null.
HWND control_at(HWND dialog, LPARAM point, bool (*is_kind)(HWND))
{
    const POINT p{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    for (HWND child : child_windows(dialog)) {
        RECT r{};
        GetWindowRect(child, &r);
        if (is_kind(child) && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return child;
    }
    return nullptr;
}

// Copies the window's text out of its record through update_window.
std::u16string window_text(HWND hwnd)
{
    std::u16string text;
    update_window(hwnd, [&](WindowRecord& r) { text = r.text; });
    return text;
}

// High surrogates are D800..DBFF and low ones DC00..DFFF.
bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Steps back one character: two units over a valid surrogate pair, one otherwise. For "a" followed
// by the pair D83D DE00 (size 3), position 3 gives 1, position 1 gives 0, and 0 stays 0.
std::size_t previous_character(const std::u16string& text, std::size_t at)
{
    if (at == 0) return 0;
    return at >= 2 && is_low_surrogate(text[at - 1]) && is_high_surrogate(text[at - 2]) ? at - 2 : at - 1;
}

// Steps forward one character and never past the end. With the same text, position 1 gives 3 and 3
// stays 3. A lone surrogate is stepped over as one unit.
std::size_t next_character(const std::u16string& text, std::size_t at)
{
    if (at >= text.size()) return text.size();
    return at + 1 < text.size() && is_high_surrogate(text[at]) && is_low_surrogate(text[at + 1]) ? at + 2 : at + 1;
}

// Changes an edit field's text and caret together, then has its dialog paint.
void edit_field(HWND field, const std::function<void(std::u16string& text, std::size_t& caret)>& change)
{
    auto state = control_state(field);
    // Returns without changing or painting anything when the window is not a known edit field.
    if (!state || state->kind != DialogItemKind::Edit) return;
    std::u16string text = window_text(field);
    // Clamped so that change never sees a caret beyond the text, whatever value is stored.
    std::size_t caret = std::min(state->caret, text.size());
    // change runs without the table lock held, so it may open the clipboard or do other slow work.
    change(text, caret);
    update_window(field, [&](WindowRecord& r) { r.text = text; });
    {
        auto& t = dialog_table();
        std::scoped_lock hold(t.lock);
        // Written back only if the control still exists; a control destroyed meanwhile gets no
        // entry back.
        if (auto found = t.controls.find(field); found != t.controls.end()) found->second.caret = caret;
    }
    // Controls are drawn by their dialog, so the dialog is asked to repaint.
    request_paint(GetParent(field));
}

// The clipboard's text up to its first line break: the field holds one line.
std::u16string clipboard_line(HWND owner)
{
    std::u16string text;
    // Returns empty when the clipboard cannot be opened or holds no UTF-16 text; CloseClipboard is
    // reached only after a successful open.
    if (!OpenClipboard(owner)) return text;
    if (HGLOBAL block = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const WCHAR*>(GlobalLock(block))) {
            text = units;
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    // find_first_of gives npos when there is no line break, and substr then keeps the whole text.
    // "ab", CR, LF, "cd" becomes "ab".
    return text.substr(0, text.find_first_of(u"\r\n"));
}

void type_character(HWND field, WCHAR unit)
{
    // Backspace arrives through WM_CHAR as unit 8 and removes the whole character before the
    // caret, which is two units for a surrogate pair. At caret 0 nothing is erased.
    if (unit == VK_BACK) {
        edit_field(field, [](std::u16string& text, std::size_t& caret) {
            const std::size_t from = previous_character(text, caret);
            text.erase(from, caret - from);
            caret = from;
        });
    } else if (unit >= 0x20 && unit != 0x7F) {   // Enter, Escape and Tab act on the dialog, not the text
        // Inserts one UTF-16 unit and moves the caret past it.
        edit_field(field, [unit](std::u16string& text, std::size_t& caret) { text.insert(caret++, 1, unit); });
    }
}

void press_key(HWND dialog, HWND field, WPARAM key)
{
    // Ctrl is read as it is at this moment, from the high bit of GetAsyncKeyState, not from the
    // message.
    const bool control = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool edits = key == VK_LEFT || key == VK_RIGHT || key == VK_HOME || key == VK_END || key == VK_DELETE ||
                       (key == 'V' && control);
    // Other keys return before edit_field, so they neither move the caret nor cause a repaint.
    if (!edits) return;
    edit_field(field, [&](std::u16string& text, std::size_t& caret) {
        switch (key) {
        case VK_LEFT: caret = previous_character(text, caret); break;
        case VK_RIGHT: caret = next_character(text, caret); break;
        case VK_HOME: caret = 0; break;
        case VK_END: caret = text.size(); break;
        // At the end of the text next_character returns the size, so Delete erases nothing.
        case VK_DELETE: text.erase(caret, next_character(text, caret) - caret); break;
        case 'V': {
            // Only the clipboard's first line is pasted, and the caret ends after the inserted
            // text.
            const std::u16string pasted = clipboard_line(dialog);
            text.insert(caret, pasted);
            caret += pasted.size();
            break;
        }
        }
    });
}

void paint(HWND dialog)
{
    // Builds one PaintedItem per visible control, in child order, which is also the order the
    // painter draws them.
    std::vector<PaintedItem> items;
    // pressed and focus are read under two separate holds of the lock; each is null when the
    // dialog has no state.
    const HWND pressed = with_dialog(dialog, [](DialogState* d) { return d ? d->pressed : nullptr; });
    const HWND focus = with_dialog(dialog, [](DialogState* d) { return d ? d->focus : nullptr; });
    for (HWND child : child_windows(dialog)) {
        auto state = control_state(child);
        // Children without control state are not drawn.
        if (!state || !IsWindowVisible(child)) continue;
        const std::u16string text = window_text(child);
        RECT r{};
        GetWindowRect(child, &r);
        const double span = state->high - state->low;
        // The fraction of the range done, kept within 0..1. Low 0, high 200 and pos 50 give 0.25;
        // an empty or reversed range gives 0.
        const double progress = span > 0 ? std::clamp((state->pos - state->low) / span, 0.0, 1.0) : 0.0;
        // -1 tells the painter the field is unfocused; otherwise this is the caret index, clamped
        // to the text.
        const int caret = child == focus ? static_cast<int>(std::min(state->caret, text.size())) : -1;
        items.push_back({state->kind, text, r, progress, child == pressed, caret});
    }
    RECT client{};
    GetClientRect(dialog, &client);
    paint_dialog(dialog, client.right, client.bottom, items);
}

// A left press on an edit field gives that field focus, and any press records the button under the
// pointer, or null. The release clears that record and clicks only if it lands on the same button,
// so dragging off a button cancels the click. Both messages repaint to show or clear the pressed
// look.
LRESULT mouse(HWND dialog, UINT message, LPARAM point)
{
    if (HWND field = control_at(dialog, point, is_edit); field && message == WM_LBUTTONDOWN)
        with_dialog(dialog, [&](DialogState* d) { return d ? (d->focus = field) : nullptr; });
    HWND under = control_at(dialog, point, is_button);
    HWND pressed = with_dialog(dialog, [&](DialogState* d) {
        if (!d) return HWND{nullptr};
        return message == WM_LBUTTONDOWN ? (d->pressed = under) : std::exchange(d->pressed, nullptr);
    });
    request_paint(dialog);
    if (message == WM_LBUTTONUP && pressed && pressed == under) {
        auto facts = window_facts(pressed);
        // The control id is the one passed as the child's menu handle in make_dialog.
        press(dialog, static_cast<int>(facts->control_id));
    }
    return 0;
}

// A nonzero answer from the dialog procedure means it handled the message; the frame then returns
// 0 without its defaults. WM_PAINT never reaches the procedure, so the dialog always draws itself.
LRESULT dialog_frame_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const DLGPROC proc = with_dialog(hwnd, [](DialogState* d) { return d ? d->proc : nullptr; });
    if (proc && message != WM_PAINT && proc(hwnd, message, wParam, lParam)) return 0;
    switch (message) {
    case WM_PAINT: paint(hwnd); return 0;
    case WM_CLOSE: press(hwnd, IDCANCEL); return 0;   // never DefWindowProc's destroy: the loop ends the dialog
    // Nothing is refused: the dialog is cancelled and TRUE lets the session end.
    case WM_QUERYENDSESSION: cancel(hwnd); return TRUE;
    case WM_KEYDOWN:
        // Enter presses the default id (IDOK if the dialog has no state), and Escape presses
        // IDCANCEL. Both keys also reach press_key, which ignores them.
        if (wParam == VK_RETURN) press(hwnd, with_dialog(hwnd, [](DialogState* d) { return d ? d->default_id : IDOK; }));
        if (wParam == VK_ESCAPE) press(hwnd, IDCANCEL);
        press_key(hwnd, with_dialog(hwnd, [](DialogState* d) { return d ? d->focus : nullptr; }), wParam);
        return 0;
    case WM_CHAR:
        // Typed characters go to the focused field; edit_field acts only on known edit fields.
        type_character(with_dialog(hwnd, [](DialogState* d) { return d ? d->focus : nullptr; }),
                       static_cast<WCHAR>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return mouse(hwnd, message, lParam);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Shared by every control class. Handled messages break out of the switch, repaint the parent and
// return answer. PBM_GETPOS, unknown progress bars and WM_DESTROY return early without a repaint.
LRESULT control_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& t = dialog_table();
    LRESULT answer = 0;
    switch (message) {
    case WM_SETTEXT: {
        // An edit field's caret goes to the end of its new text.
        const std::size_t end = window_text(hwnd).size();
        std::scoped_lock hold(t.lock);
        if (auto found = t.controls.find(hwnd); found != t.controls.end()) found->second.caret = end;
        break;
    }
    case PBM_SETRANGE:
    case PBM_SETPOS:
    case PBM_GETPOS: {
        std::scoped_lock hold(t.lock);
        auto found = t.controls.find(hwnd);
        if (found == t.controls.end()) return 0;
        ControlState& c = found->second;
        if (message == PBM_GETPOS) return c.pos;
        if (message == PBM_SETRANGE) {
            // PBM_SETRANGE answers with the previous range: low in the low word, high in the high
            // word.
            answer = MAKELPARAM(c.low, c.high);
            c.low = LOWORD(static_cast<std::uintptr_t>(lParam));
            c.high = HIWORD(static_cast<std::uintptr_t>(lParam));
        } else {
            // PBM_SETPOS answers with the previous position.
            answer = std::exchange(c.pos, static_cast<int>(wParam));
        }
        // The position always ends inside the range. With range 0..50, setting 80 stores 50; with
        // a reversed range such as 10..5 it is pinned to 10.
        c.pos = std::clamp(c.pos, c.low, std::max(c.low, c.high));
        break;
    }
    case WM_DESTROY: {
        std::scoped_lock hold(t.lock);
        // Dropping the state here keeps the control map from holding handles of destroyed windows.
        t.controls.erase(hwnd);
        return 0;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    request_paint(GetParent(hwnd));   // a control is drawn by its dialog
    return answer;
}

// Both button kinds share the Button class; a DefaultButton differs only in the dialog's state and
// in how it is drawn.
const char16_t* class_of(DialogItemKind kind)
{
    switch (kind) {
    case DialogItemKind::Text: return u"Static";
    case DialogItemKind::Progress: return u"msctls_progress32";
    case DialogItemKind::Edit: return u"Edit";
    default: return u"Button";
    }
}

// Registers the frame class and the four control classes, all four with control_proc. This happens
// once per process, however many threads create dialogs.
void register_classes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = dialog_frame_proc;
        wc.lpszClassName = dialog_class;
        RegisterClassExW(&wc);
        wc.lpfnWndProc = control_proc;
        for (auto kind : {DialogItemKind::Text, DialogItemKind::Button, DialogItemKind::Progress, DialogItemKind::Edit}) {
            wc.lpszClassName = class_of(kind);
            RegisterClassExW(&wc);
        }
    });
}

HWND make_dialog(const DialogTemplate& dialog, HWND owner, DLGPROC proc, std::optional<POINT> at)
{
    register_classes();
    // x stays CW_USEDEFAULT when there is neither a point nor an owner rectangle to place the
    // dialog by.
    int x = CW_USEDEFAULT, y = 0;
    if (at) {
        x = at->x;
        y = at->y;
    } else if (RECT o{}; owner && GetWindowRect(owner, &o)) {
        // Centred on the owner: an owner at (100,100)-(900,700) and a 380x200 dialog give x = 100
        // + (800 - 380) / 2 = 310 and y = 100 + (600 - 200) / 2 = 300.
        x = o.left + (o.right - o.left - dialog.width) / 2;
        y = o.top + (o.bottom - o.top - dialog.height) / 2;
    }
    // Placed at a point: a pop-up without the desktop's frame (a menu).
    const DWORD style = at ? WS_POPUP : WS_CAPTION | WS_SYSMENU;
    HWND hwnd = CreateWindowExW(0, dialog_class, dialog.title.c_str(), style, x, y, dialog.width,
                                dialog.height, owner, nullptr, nullptr, nullptr);
    // No control or state exists yet, so a failed frame leaves nothing behind.
    if (!hwnd) return nullptr;
    int default_id = IDOK;
    HWND focus = nullptr;
    for (const DialogItem& item : dialog.items) {
        // If several items are default buttons, the last one wins.
        if (item.kind == DialogItemKind::DefaultButton) default_id = item.id;
        HWND control = CreateWindowExW(0, class_of(item.kind), item.text.c_str(), WS_CHILD | WS_VISIBLE,
                                       item.rect.left, item.rect.top, item.rect.right - item.rect.left,
                                       item.rect.bottom - item.rect.top, hwnd,
                                       reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(item.id)), nullptr, nullptr);
        // The first edit field in template order starts with the focus.
        if (item.kind == DialogItemKind::Edit && !focus) focus = control;
        auto& t = dialog_table();
        std::scoped_lock hold(t.lock);
        // Progress starts at 0 in a 0..100 range, and the caret starts after the item's initial
        // text.
        t.controls[control] = {item.kind, 0, 100, 0, item.text.size()};
    }
    auto& t = dialog_table();
    std::scoped_lock hold(t.lock);
    // The dialog's state is recorded only after all its controls exist. Until then with_dialog
    // finds nothing, so messages sent during creation get the frame's defaults and no procedure.
    t.dialogs[hwnd] = {proc, default_id, false, 0, nullptr, focus};
    return hwnd;
}

bool ended(HWND dialog)
{
    // A dialog with no state counts as ended, so run_dialog's loop never waits on a dialog whose
    // state is gone.
    return with_dialog(dialog, [](DialogState* d) { return !d || d->ended; });
}

}

// The modal loop: the owner takes no input until the dialog procedure ends it.
INT_PTR run_dialog(const DialogTemplate& dialog, HWND owner, DLGPROC proc, LPARAM param, std::optional<POINT> at)
{
    HWND hwnd = make_dialog(dialog, owner, proc, at);
    if (!hwnd) {
        debug_log("window: cannot show the dialog \"" + utf16_to_utf8(dialog.title) + "\"");
        // -1 means the dialog could not be created; MessageBoxW turns this into 0.
        return -1;
    }
    // Only an owner that was enabled gets disabled, so only that owner is re-enabled afterwards.
    // An owner already disabled by an outer dialog stays disabled until that dialog ends.
    const bool disable_owner = owner && IsWindowEnabled(owner);
    if (disable_owner) EnableWindow(owner, FALSE);
    const auto controls = child_windows(hwnd);
    // wParam is the first control, or null for a dialog without items; the procedure's answer is
    // ignored.
    proc(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(controls.empty() ? nullptr : controls.front()), param);
    // Once the session ends no dialog waits for an answer.
    if (session_ending()) cancel(hwnd);
    // A dialog ended during WM_INITDIALOG, or by the session check, is never shown.
    if (!ended(hwnd)) {
        ShowWindow(hwnd, SW_SHOW);
        SetForegroundWindow(hwnd);
    }
    MSG m;
    // ended is checked after each dispatched message, so EndDialog takes effect once the message
    // that called it has returned.
    while (!ended(hwnd)) {
        if (GetMessageW(&m, nullptr, 0, 0) == 0) {
            // A quit ends the dialog and still reaches the loop outside it.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // Read before the state is erased; 0 if the state is already gone.
    const INT_PTR result = with_dialog(hwnd, [](DialogState* d) { return d ? d->result : 0; });
    if (disable_owner) EnableWindow(owner, TRUE);
    if (owner) SetForegroundWindow(owner);   // the owner takes the focus back, as on Windows
    // The window is destroyed before its state is erased, so messages sent during destruction
    // still find the dialog.
    DestroyWindow(hwnd);
    auto& t = dialog_table();
    std::scoped_lock hold(t.lock);
    t.dialogs.erase(hwnd);
    return result;
}

namespace {

// The message box's procedure: lParam of WM_INITDIALOG is its MB_ type.
INT_PTR message_box_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        update_window(hwnd, [&](WindowRecord& r) { r.user_data = lParam; });
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    // Only the low four bits, the MB_ button set, matter here.
    const UINT buttons = static_cast<UINT>(window_facts(hwnd)->user_data) & 0xF;
    int id = LOWORD(wParam);
    // IDCANCEL comes from Escape or the close box. A Yes/No box answers No and an OK box answers
    // OK, since neither has a Cancel button; an OK/Cancel box keeps IDCANCEL.
    if (id == IDCANCEL && buttons == MB_YESNO) id = IDNO;
    if (id == IDCANCEL && buttons == MB_OK) id = IDOK;
    // Every command ends the box with the mapped id.
    EndDialog(hwnd, id);
    return TRUE;
}

// Lays out a 380-wide box: wrapped text at the top, then a row of buttons at the bottom right.
// With text 40 high, text_bottom is 16 + 40 = 56 and the height is 56 + 16 + 26 + 16 = 114.
DialogTemplate message_box_template(std::u16string_view text, std::u16string_view caption, UINT type)
{
    constexpr int width = 380, margin = 16, button_w = 84, button_h = 26;
    const int text_bottom = margin + wrapped_text_height(text, width - 2 * margin);
    const int height = text_bottom + margin + button_h + margin;
    DialogTemplate t{std::u16string(caption), width, height, {}};
    // The text item's id is -1.
    t.items.push_back({DialogItemKind::Text, -1, std::u16string(text), {margin, margin, width - margin, text_bottom}});
    std::vector<std::pair<int, std::u16string>> buttons;
    switch (type & 0xF) {
    case MB_OKCANCEL: buttons = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}; break;
    case MB_YESNO: buttons = {{IDYES, u"Yes"}, {IDNO, u"No"}}; break;
    default: buttons = {{IDOK, u"OK"}}; break;
    }
    int right = width - margin;
    // Buttons are placed right to left, 8 apart; for OK/Cancel, Cancel spans 280..364 and OK spans
    // 188..272. The first button in the list is placed last and leftmost, and it is the default
    // that Enter presses.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        const bool first = it == std::prev(buttons.rend());
        t.items.push_back({first ? DialogItemKind::DefaultButton : DialogItemKind::Button, it->first, it->second,
                           {right - button_w, height - margin - button_h, right, height - margin}});
        right -= button_w + 8;
    }
    return t;
}

}

// A later template with the same id replaces the earlier one.
void add_dialog_template(WORD id, DialogTemplate dialog)
{
    auto& t = dialog_table();
    std::scoped_lock hold(t.lock);
    t.templates[id] = std::move(dialog);
}

}

// Only DWLP_USER is kept, in the same user_data that message_box_proc uses. Any other index is
// ignored and returns 0. Returns the previous value, or 0 for an unknown window.
LONG_PTR SetWindowLongPtrW(HWND dialog, int index, LONG_PTR value)
{
    LONG_PTR previous = 0;
    if (index == DWLP_USER)
        plat::update_window(dialog, [&](plat::WindowRecord& r) { previous = std::exchange(r.user_data, value); });
    return previous;
}

LONG_PTR GetWindowLongPtrW(HWND dialog, int index)
{
    // 0 for any other index and for unknown windows.
    if (index != DWLP_USER) return 0;
    const auto facts = plat::window_facts(dialog);
    return facts ? facts->user_data : 0;
}

INT_PTR DialogBoxParamW(HINSTANCE, LPCWSTR template_name, HWND owner, DLGPROC proc, LPARAM param)
{
    // template_name carries a numeric id in its pointer value. Values above 0xFFFF, a null
    // procedure, and an id with no added template all give -1. The instance is ignored.
    const auto id = reinterpret_cast<std::uintptr_t>(template_name);
    if (!proc || id > 0xFFFF) return -1;
    plat::DialogTemplate dialog;
    {
        auto& t = plat::dialog_table();
        std::scoped_lock hold(t.lock);
        auto found = t.templates.find(static_cast<WORD>(id));
        if (found == t.templates.end()) return -1;
        // Copied so run_dialog works without the lock held, and so a template replaced meanwhile
        // does not affect this dialog.
        dialog = found->second;
    }
    return plat::run_dialog(dialog, owner, proc, param, std::nullopt);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    const std::u16string body = text ? text : u"";
    const std::u16string title = caption ? caption : u"Error";
    const INT_PTR pressed = plat::run_dialog(plat::message_box_template(body, title, type), owner,
                                             plat::message_box_proc, static_cast<LPARAM>(type), std::nullopt);
    // A result of 0 or -1 means the box was not created or not ended with a button id; the text is
    // then logged and 0 is returned.
    if (pressed > 0) return static_cast<int>(pressed);
    plat::debug_log("message box: " + plat::utf16_to_utf8(title) + ": " + plat::utf16_to_utf8(body));
    return 0;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    // Returns FALSE and does nothing for a window that is not a running dialog. Otherwise stores
    // the result, which run_dialog returns once its loop sees ended.
    const BOOL known = plat::with_dialog(dialog, [&](plat::DialogState* d) {
        if (!d) return FALSE;
        d->ended = true;
        d->result = result;
        return TRUE;
    });
    // Called from a sent message the loop's receive may still wait: a posted message ends the wait.
    if (known) PostMessageW(dialog, WM_NULL, 0, 0);
    return known;
}

HWND GetDlgItem(HWND dialog, int id)
{
    // Linear search of the children; the first child with a matching control id wins.
    for (HWND child : plat::child_windows(dialog))
        if (auto facts = plat::window_facts(child); facts && facts->control_id == static_cast<UINT_PTR>(id)) return child;
    return nullptr;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    // These helpers return FALSE or 0 when the dialog has no item with that id.
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int max_count)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(GetWindowTextW(item, text, max_count)) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageW(item, message, wParam, lParam) : 0;
}
