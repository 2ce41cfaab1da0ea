#pragma once
// For end-to-end tests: the desktop a user has on the test's display. A
// window manager (openbox) comes up once for the test program and stays
// (it keeps nothing of one test that another could see); a tray (trayer, an
// XEmbed system tray as desktop panels offer) comes for the tests that ask.
// Both keep their files in a folder of their own, not in a test's profile.

#include "platform/fs/testing/TempFolder.h"

#include <string>
#include <vector>

namespace app_testing {

// A program of the desktop, ended with SIGTERM when the object goes.
class DesktopProgram {
public:
    explicit DesktopProgram(std::vector<std::string> args);
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // It still runs.
    bool running();

private:
    plat::TempFolder m_home;
    int m_pid = 0;
};

// A window manager runs on the display: one already there, else openbox
// started for the test program and up within the limit (it owns WM_S0 and
// names its check window).
bool window_manager_runs();

// A system tray on the display while the object lives; up() once it takes icons.
class Tray {
public:
    Tray();
    bool up() const { return m_up; }

private:
    DesktopProgram m_trayer;
    bool m_up = false;
};

}
