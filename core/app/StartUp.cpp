/*
 * Start-up runs in a fixed order: one instance per mutex, the language's texts, the update check,
 * the dialog templates and window class, the store checks, then the window, the interface, the
 * notifier thread and the message loop. Program owns what InitInstance makes so it outlives the
 * loop, and the notifier thread is told to quit and joined only after the loop ends. A second
 * instance does none of this; it posts to the first one's window and returns 0.
 */
#include "core/app/StartUp.h"

#include "components/common/regutil/ProgramKey.h"
#include "core/app/AppParts.h"
#include "core/app/AppTexts.h"
#include "core/app/MainWindow.h"
#include "core/app/StoreChecks.h"
#include "core/app/UpdateDialogs.h"
#include "components/common/regutil/CUTILregEx.h"
#include "core/controller/LogicCommand.h"
#include "core/controller/uiLogic.h"
#include "core/notifier/CFeedNotifier.h"
#include "core/settings/CAppSettings.h"
#include "core/settings/LanguageSetting.h"
#include "core/update/CVersionUpdate.h"
#include "platform/com/Com.h"
#include "platform/fs/Folders.h"
#include "platform/window/StringTable.h"
#include "platform/sync/NamedMutex.h"
#include "platform/sync/Thread.h"
#include "platform/window/Accelerator.h"
#include "platform/window/Dialog.h"
#include "platform/window/Messages.h"
#include "toolkit/sysmgr/sysMgr.h"
#include "toolkit/uimgr/MainWindowMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* InstanceMutex = "{1D37442F-D06A-436c-8890-A6AA4E9A993C}";
constexpr const char* ProductVersion = "1.0";

// Shown continues the run; run turns ScreenTooSmall into exit code 0 and NoWindow into 1.
enum class InitResult { Shown, ScreenTooSmall, NoWindow };

// The program's start-up in one place: what InitInstance makes lives until
// wWinMain returns.
struct Program {
    AppParts parts;
    // Members are destroyed in reverse order, so window goes before parts, and the MainWindowHost
    // reference the window holds into parts stays valid through ~MainWindow.
    std::unique_ptr<MainWindow> window;
    HWND hwnd{nullptr};
};

// Ends the resolution dialog with the id of the button pressed; WM_INITDIALOG returns TRUE so the
// default focus is set.
INT_PTR resolution_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wparam));
        return TRUE;
    }
    return FALSE;
}

void add_dialog_templates()
{
    // The templates are added at run time before any dialog opens: 134 is the screen-too-small
    // notice, 103 the About box, whose two text items start empty.
    plat::add_dialog_template(134, {u"Strimo", 380, 110,
                                    {{plat::DialogItemKind::Text, 1000,
                                      u"Resolution not support-at least 1024*576.Now will exit.", {20, 20, 360, 60}},
                                     {plat::DialogItemKind::DefaultButton, IDOK, u"OK", {270, 70, 360, 98}}}});
    plat::add_dialog_template(103, {u"About", 380, 130,
                                    {{plat::DialogItemKind::Text, 1006, u"", {20, 16, 360, 40}},
                                     {plat::DialogItemKind::Text, 1007, u"", {20, 44, 360, 80}},
                                     {plat::DialogItemKind::DefaultButton, IDOK, u"OK", {270, 90, 360, 118}}}});
}

DWORD read_dword(const WCHAR* name)
{
    // The value starts at 0, so it stays 0 unless GetDWORD writes it.
    DWORD value = 0;
    CUTILregEx(HKEY_CURRENT_USER, ProgramKey, KEY_READ | KEY_WRITE).GetDWORD(name, value);
    return value;
}

// The window made hidden, with its tray icon up, then shown as the start asks.
InitResult InitInstance(Program& program, HINSTANCE instance, int show, const std::u16string& command_line)
{
    CAppSettings* settings = CAppSettings::Instance();
    // The UI size and the screen size come from the settings' metrics, in floats, and are compared
    // before any window exists.
    const float ui_width = settings->GetMetric(6), ui_height = settings->GetMetric(7);
    const float screen_width = settings->GetMetric(2), screen_height = settings->GetMetric(3);
    if (!screen_accepts(ui_width, ui_height, screen_width, screen_height)) {
        // The screen-too-small dialog has no owner, because the main window is never made on this
        // path.
        DialogBoxParamW(instance, MAKEINTRESOURCEW(134), nullptr, &resolution_proc, 0);
        return InitResult::ScreenTooSmall;
    }
    const ScreenSize screen{int(screen_width), int(screen_height)};
    // The window object exists before CreateWindowExW, since the window procedure can receive
    // messages during creation.
    program.window = std::make_unique<MainWindow>(program.parts, &SetThreadExecutionState, screen);
    const int width = int(ui_width), height = int(ui_height);
    // The window is centred: a 1024-wide window on a 1920-wide screen starts at x = (1920 - 1024)
    // / 2 = 448. It is made without WS_VISIBLE and is shown only below.
    program.hwnd = CreateWindowExW(0, MainWindow::ClassName, program_text(103).c_str(),
                                   WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, (screen.width - width) / 2,
                                   (screen.height - height) / 2, width, height, nullptr, nullptr, instance, nullptr);
    if (!program.hwnd)
        return InitResult::NoWindow;
    UI::sysMgr& system = UI::sysMgr::Instance();
    system.SetParts(&program.parts);
    // The system manager gets the parts and the window before the first resize reaches it.
    system.Init(program.hwnd);
    RECT client{};
    GetClientRect(program.hwnd, &client);
    const UINT keep = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    // Growing the window by one pixel and then restoring the client size sends two real size
    // changes through the window procedure; a single call with the current size would change
    // nothing.
    SetWindowPos(program.hwnd, nullptr, 0, 0, client.right + 1, client.bottom + 1, keep);
    SetWindowPos(program.hwnd, nullptr, 0, 0, client.right, client.bottom, keep);
    // The system manager is also given a WM_SIZE directly, with zero parameters.
    system.OnMessage(WM_SIZE, 0, 0);
    const StartChoice choice = start_choice(read_dword(u"AutoRun"), read_dword(u"StartAsFullScreen"), command_line);
    // The window was made hidden and is shown once, in the state the start
    // asks: hidden first where no tray shows the icon, it would be minimised,
    // and a window manager applies that minimise after the show.
    program.window->PutTrayIconUp(program.hwnd);
    if (choice.in_tray) {
        program.window->ShowInTray(program.hwnd, true);
    } else {
        // Full screen is asked for through a UI command before the window shows, and only when a
        // controller exists.
        if (choice.full_screen && program.parts.Controller())
            program.parts.Controller()->RunUICommand(6);
        ShowWindow(program.hwnd, show);
    }
    UpdateWindow(program.hwnd);
    return InitResult::Shown;
}

// Another instance runs: it comes forward, this one ends.
void hand_over_to_first_instance()
{
    // Posts the same notification a double-click on the tray icon would send, so the first
    // instance comes forward. If no window of the class is found, nothing is posted.
    if (HWND first = FindWindowW(MainWindow::ClassName, nullptr))
        PostMessageW(first, WM_TRAY_NOTIFY, TrayIconId, WM_LBUTTONDBLCLK);
}

bool update_ends_start()
{
    UpdateSetup setup;
    setup.current_version = ProductVersion;
    CVersionUpdate update(setup);
    update.Init();
    // The dialogs are shown only when Check finds an update; the start ends only when they return
    // true.
    return update.Check() && run_update_dialogs(update);
}

void post_command_line(UI::uiLogic* controller, const std::u16string& command_line)
{
    // Without a controller the command line is dropped.
    if (!controller)
        return;
    // The copy is zero-terminated and handed over as the WPARAM of OpenPath; this function does
    // not free it. It is posted even when the command line is empty.
    auto* copy = new char16_t[command_line.size() + 1];
    std::copy(command_line.begin(), command_line.end(), copy);
    copy[command_line.size()] = 0;
    controller->PostLogicCommand(LogicCommand::OpenPath, WPARAM(copy), 0);
}

int message_loop(HACCEL accelerators)
{
    MSG msg;
    // The loop stops on WM_QUIT (0) and on an error (-1), and returns the last message's wParam.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // A key that an accelerator translates is neither translated nor dispatched again.
        if (TranslateAcceleratorW(msg.hwnd, accelerators, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}

int run(HINSTANCE instance, const std::u16string& command_line, int show)
{
    // The update check runs before anything else of the run, so an update can end the start before
    // any store is opened.
    if (update_ends_start())
        return 0;
    add_dialog_templates();
    MainWindow::RegisterMainWindowClass(instance);
    CAppSettings settings;
    // The program's own stores, before anything opens them.
    if (!data_folders_made(settings))
        return 1;
    // Damaged hive lines are set aside before settings.Load.
    set_aside_damaged_hive_lines();
    settings.Load();
    tell_folder_settings(settings);
    // The feed database is checked and, if damaged, repaired before the window and the controller
    // are made.
    if (!feed_database_usable(settings))
        return 1;
    Program program;
    switch (InitInstance(program, instance, show, command_line)) {
    case InitResult::Shown: break;
    case InitResult::ScreenTooSmall: return 0;
    case InitResult::NoWindow: return 1;
    }
    if (UI::uiLogic* controller = program.parts.Controller(); controller && !controller->FeedsProblem().empty())
        std::fprintf(stderr, "strimo: running without feeds: %s\n", controller->FeedsProblem().c_str());
    plat::Thread notifier;
    // The notifier runs on its own thread; its WM_QUIT is posted to that thread's id only after
    // the main loop returns.
    notifier.start([] { return DWORD(ServeFeedNotifier()); });
    // Alt+R, Alt+X and Alt+A post the command ids given, for any window of this thread.
    const ACCEL table[] = {{FVIRTKEY | FALT, 'R', 106}, {FVIRTKEY | FALT, 'X', 105}, {FVIRTKEY | FALT, 'A', 104}};
    HACCEL accelerators = CreateAcceleratorTableW(table, int(std::size(table)));
    post_command_line(program.parts.Controller(), command_line);
    const int code = message_loop(accelerators);
    DestroyAcceleratorTable(accelerators);
    PostThreadMessageW(notifier.id(), WM_QUIT, 0, 0);
    notifier.join();
    return code;
}


}

HINSTANCE load_language(const std::string& program_folder)
{
    DWORD language = 1033;
    // A failing read of the language setting means the program's own texts, even though the
    // default was set first.
    if (ReadLanguageSetting(language) != ERROR_SUCCESS)
        return nullptr;
    // Only two language values have a catalogue; any other value, including the default, gives
    // null.
    const char* catalogue = language == 1028 ? "CHT.txt" : language == 2052 ? "CHS.txt" : nullptr;
    return catalogue ? plat::load_resource_module(plat::join_path(program_folder, catalogue)) : nullptr;
}

bool screen_accepts(float ui_width, float ui_height, float screen_width, float screen_height)
{
    // Each side allows a margin of 5 pixels: a UI of 1024 x 576 is accepted on a screen of 1019 x
    // 571, not on 1018 x 571.
    return screen_width >= ui_width - 5 && screen_height >= ui_height - 5;
}

StartChoice start_choice(DWORD auto_run, DWORD full_screen, std::u16string_view command_line)
{
    // Only spaces and tabs are trimmed. "  /ToTrayIcon " with AutoRun 1 gives in_tray; a line of
    // blanks only gives an empty view and so never the tray.
    const auto first = command_line.find_first_not_of(u" \t");
    const auto last = command_line.find_last_not_of(u" \t");
    const std::u16string_view trimmed =
        first == std::u16string_view::npos ? std::u16string_view() : command_line.substr(first, last - first + 1);
    const bool in_tray = auto_run && trimmed == u"/ToTrayIcon";
    // The tray start wins: full screen is false whenever in_tray is true.
    return {in_tray, !in_tray && full_screen != 0};
}

int wWinMain(HINSTANCE instance, HINSTANCE, const std::u16string& command_line, int show)
{
    CoInitialize(nullptr);
    const auto instance_mutex = plat::NamedMutex::open(InstanceMutex);
    int code = 0;
    // A mutex that cannot be opened still lets the program run, as if it were the first instance.
    if (!instance_mutex || !instance_mutex->already_existed()) {
        HINSTANCE language = load_language(plat::program_folder());
        set_text_module(language);
        code = run(instance, command_line, show);
        // The text module is reset before the resource module is freed, so no text is read from a
        // freed module.
        set_text_module(nullptr);
        plat::free_resource_module(language);
    } else {
        hand_over_to_first_instance();
    }
    CoUninitialize();
    return code;
}
