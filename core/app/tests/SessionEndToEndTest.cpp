// The program's session on a user's desktop (Xvfb and openbox), as the
// desktop and a second start meet it:
// - SIGTERM and SIGINT end the program in every state, a modal box
//   included: the start-up's box for a damaged settings line (the start
//   would go on after it: the program ends as a quit does, with 0), the one
//   for a data folder that cannot be made (the start ends there anyway, with
//   1) and the About box over the main window (0).
// - One instance per profile: a second start on the same home, with another
//   runtime folder (another session of the same user), hands over to the
//   first and ends: the first, minimised, comes forward.
// Frames: artifacts/e2e-session-<case>.png.

#include "core/app/testing/EndToEnd.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/ScopedEnvironment.h"
#include "platform/registry/RegistryStore.h"

#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

// What shows when the signal comes.
enum class Showing { SettingsLineBox, DataFolderBox, AboutBox };

struct Ending {
    const char* name;
    Showing showing;
    int signal;
    int code;   // the exit code the quit path gives
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class SessionEnd : public EndToEnd, public ::testing::WithParamInterface<Ending> {
protected:
    SessionEnd() : EndToEnd("session", Ready::Nothing) {}

    // A line of the settings hive that cannot be read, between good values.
    void damage_a_settings_line()
    {
        FreshProfile::set_value(u"RetrieveRSSTime", 30);
        FreshProfile::set_value(u"RSSItemNumber", 120);
        const plat::RegistryStore hive = plat::RegistryStore::open_default(plat::Hive::CurrentUser);
        std::string text = plat::read_file(hive.file().string()).bytes;
        const auto after_first = text.find('\n', text.find("\"RetrieveRSSTime\""));
        ASSERT_NE(after_first, std::string::npos) << text;
        text.insert(after_first + 1, "\"EnablePrefetch\"=dword:0000\x01\x7f garbage from a crash\n");
        ASSERT_EQ(plat::write_file_atomic(hive.file().string(), text), 0);
    }
    // The box is up, drawn, and its text told to the debug log.
    void box_shown(Screen::WindowId box)
    {
        ASSERT_NE(box, 0u) << "the box shows; " << how_it_ended();
        ASSERT_TRUE(wait_until([&] { return screen.at_rest(box, {0, 0}, screen.size(box)); }, 20s));
        shot(box, GetParam().name);
    }
};

TEST_P(SessionEnd, ASignalEndsTheProgramWhateverShows)
{
    const Ending& ending = GetParam();
    switch (ending.showing) {
    case Showing::SettingsLineBox:
        ASSERT_NO_FATAL_FAILURE(damage_a_settings_line());
        launch();
        ASSERT_NO_FATAL_FAILURE(box_shown(message_box("Strimo")));
        ASSERT_TRUE(wait_until([&] { return debug_log.holds("start-up: told the user: Strimo: Line "); }, 10s));
        break;
    case Showing::DataFolderBox:
        std::ofstream(profile / "data") << "a file where the data folder should be";
        launch();
        ASSERT_NO_FATAL_FAILURE(box_shown(message_box("Build   Directory")));
        ASSERT_TRUE(wait_until([&] { return debug_log.holds("start-up: told the user: Build   Directory"); }, 10s));
        break;
    case Showing::AboutBox:
        ASSERT_NE(start(), 0u) << how_it_ended();
        ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 30s));
        screen.press(window(), {XK_Alt_L, XK_a});
        ASSERT_NO_FATAL_FAILURE(box_shown(message_box("About")));
        break;
    }
    ASSERT_EQ(::kill(program->pid(), ending.signal), 0);
    EXPECT_EQ(program->wait(30s), ending.code) << "the signal ends the program; " << how_it_ended();
}

INSTANTIATE_TEST_SUITE_P(
    OnOpenbox, SessionEnd,
    ::testing::Values(Ending{"sigterm-settings-line-box", Showing::SettingsLineBox, SIGTERM, 0},
                      Ending{"sigint-settings-line-box", Showing::SettingsLineBox, SIGINT, 0},
                      Ending{"sigterm-data-folder-box", Showing::DataFolderBox, SIGTERM, 1},
                      Ending{"sigterm-about-box", Showing::AboutBox, SIGTERM, 0}),
    [](const ::testing::TestParamInfo<Ending>& ending) {
        std::string name;
        for (const char* c = ending.param.name; *c; ++c)
            if (*c != '-') name += *c;
        return name;
    });

class OneInstance : public EndToEnd {
protected:
    OneInstance() : EndToEnd("session", Ready::Nothing) {}
};

// The instance lock guards the profile's data: a start from another session
// of the user (another runtime folder) finds the first and hands over.
TEST_F(OneInstance, ASecondStartWithAnotherRuntimeFolderHandsOverToTheFirst)
{
    const Screen::WindowId first = start();
    ASSERT_NE(first, 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 30s));
    screen.iconify(first);
    ASSERT_TRUE(wait_until([&] { return screen.state(first) == Screen::WindowState::Iconic; }, 10s));
    plat::TempFolder other_runtime;
    std::optional<ProgramUnderTest> second;
    {
        plat::ScopedEnvironment runtime("STRIMO_RUNTIME_DIR", other_runtime.path().c_str());
        second.emplace(std::vector<std::string>{}, profile / "second-err.txt");
    }
    EXPECT_EQ(second->wait(60s), 0) << "the second start hands over and ends: "
                                    << plat::read_file(profile / "second-err.txt").bytes << "\n" << debug_log.tail();
    EXPECT_EQ(screen.windows_titled("Strimo").size(), 1u) << "one window";
    EXPECT_EQ(window(), first);
    EXPECT_TRUE(wait_until([&] { return screen.state(first) == Screen::WindowState::Normal; }, 20s))
        << "the first comes forward";
    quit();
}

}
