// The program end to end on the fixture's desktop (Xvfb and openbox):
// with no display it says how to start; the window maps; a second start
// brings the first forward from the tray and ends; a start after the first
// was killed is the first again; Alt+X ends it with 0. The first frame of the
// real start-up is saved as artifacts/strimo-main.png.

#include "core/app/testing/EndToEnd.h"
#include "platform/fs/testing/ScopedEnvironment.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/window/testing/PrivateBus.h"

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

class Smoke : public EndToEnd {
protected:
    Smoke() : EndToEnd("smoke", Ready::Nothing) {}
};

TEST(SmokeNoDisplay, SaysHowToStartWithoutADesktopAndEnds)
{
    ASSERT_NE(app_testing::program_path(), nullptr);
    plat::TempFolder folder;
    plat::ScopedEnvironment display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
        driver("SDL_VIDEODRIVER", nullptr), home("HOME", folder.path().c_str());
    ProgramUnderTest strimo({}, folder / "err.txt");
    EXPECT_EQ(strimo.wait(60s), 1);
    std::ifstream err(folder / "err.txt");
    std::string line, extra;
    std::getline(err, line);
    EXPECT_NE(line.find("xvfb-run -a scripts/run"), std::string::npos) << line;
    EXPECT_FALSE(std::getline(err, extra)) << "one line: " << extra;
    EXPECT_FALSE(std::filesystem::exists(folder / ".local/share/Corvalen")) << "nothing was made";
}

TEST_F(Smoke, ASecondStartBringsTheFirstOutOfTheTrayAndAltXEndsIt)
{
    PrivateBus session;
    plat::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", session.address().c_str());
    WatcherDouble tray(session);
    FreshProfile::set_value(u"AutoRun", 1);
    launch({"/ToTrayIcon"});
    ASSERT_TRUE(wait_until([&] { return !tray.registered().empty(); }, 120s)) << "the tray icon never came";
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(screen.viewable(screen.main_window())) << "started in the tray";
    ProgramUnderTest second({"/ToTrayIcon"});
    EXPECT_EQ(second.wait(60s), 0);
    const Screen::WindowId w = shown_window(30s);
    ASSERT_NE(w, 0u) << "the second start brought the first forward";
    EXPECT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 30s)) << "its first frames are drawn";
    EXPECT_TRUE(screen.save(w, app_testing::artifact_path("strimo-main.png")));
    quit();
}

TEST_F(Smoke, AStartAfterTheFirstWasKilledIsTheFirstAgain)
{
    plat::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    ASSERT_NE(start(), 0u) << how_it_ended();
    program->kill_hard();
    wait_until([&] { return screen.main_window() == 0; }, 10s);
    ASSERT_NE(start(), 0u) << "it made its own window; " << how_it_ended();
    quit();
}

}
