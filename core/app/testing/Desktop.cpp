/*
 * Starts desktop helper programs (a window manager, a tray) as child processes and tells when they
 * are up by watching the X display for the owner of a selection. DesktopProgram gives each child a
 * private temporary home, so anything those programs write stays out of a test's profile.
 * window_manager_runs keeps a single openbox for the whole test binary and starts it again if it
 * has died. Tray starts trayer as its member and then waits for the tray selection to be claimed.
 */
#include "core/app/testing/Desktop.h"

#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"

#include <chrono>
#include <memory>
#include <signal.h>
#include <sys/wait.h>

extern char** environ;

namespace app_testing {

using namespace std::chrono_literals;

DesktopProgram::DesktopProgram(std::vector<std::string> args)
{
    std::vector<std::string> env;
    // Copies the inherited environment without HOME and any XDG_ entry, so the four variables
    // added next are the only ones of those names.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_"))
            env.push_back(entry);
    }
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.push_back(std::string(name) + "=" + m_home.path());
    m_pid = spawn(std::move(args), "/dev/null", env);
}

DesktopProgram::~DesktopProgram()
{
    // running() reaps an ended child through WNOHANG, so only a live child gets SIGTERM and a
    // blocking wait.
    if (m_pid && running()) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool DesktopProgram::running() { return m_pid && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

bool window_manager_runs()
{
    Screen screen;
    if (!screen.open()) return false;
    // Any window manager that already owns WM_S0 will do, and none is started.
    if (screen.has_owner("WM_S0")) return true;
    // The test program's own, ended as the program ends.
    static std::unique_ptr<DesktopProgram> openbox;
    // A static keeps openbox alive between test cases until the binary exits; a dead one is
    // replaced.
    if (!openbox || !openbox->running())
        openbox = std::make_unique<DesktopProgram>(std::vector<std::string>{"openbox", "--sm-disable"});
    return wait_until([&] { return screen.has_owner("WM_S0"); }, 10s);
}

Tray::Tray()
    : m_trayer({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                "--SetDockType", "true"})
{
    Screen screen;
    // m_trayer is already started by the member initializer; m_up stays false if the display
    // cannot be opened or the tray selection has no owner within 10 s.
    m_up = screen.open() && wait_until([&] { return screen.has_owner("_NET_SYSTEM_TRAY_S0"); }, 10s);
}

}
