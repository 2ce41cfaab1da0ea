// What a new user's clicks hand to the desktop's opener, on the fixture's
// desktop (Xvfb and openbox), with a feed site on 127.0.0.1 as the feed host.
// The opener is a script first on the program's PATH that records what it was
// given and ends as the case asks; without one, PATH holds no opener at all.
// - The hint of the empty "My Subscriptions" folder names the control on it
//   ("Add..."), read off the screen, and that button opens the feed host's
//   members page by the scheme the host is reached by.
// - An opener that is missing or fails is told to the user by a message box,
//   for "Add..." and for the download pane's folder button.
// Frames: artifacts/e2e-opener-<step>.png.

#include "core/app/testing/EndToEnd.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/ScopedEnvironment.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

// Where things are in the 1024 x 768 main window of a fresh profile.
constexpr Point subscriptions_folder{81, 113};
constexpr Point add_button{774, 375};
constexpr Point download_folder_button{1008, 34};
// The hint's text, left of its button: the page is centred, 612 x 56.
constexpr Point hint_text{214, 358};
constexpr Size hint_text_size{520, 48};
// "Don't ask me next time." under the button: only the hints have it.
constexpr Point dont_ask_text{676, 390};
constexpr Size dont_ask_text_size{125, 12};

enum class Opener { Succeeds, Fails, Missing };

class OpenerEndToEnd : public EndToEnd {
protected:
    OpenerEndToEnd() : EndToEnd("opener") {}

    void prepare() override
    {
        serve_on_every_channel("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Videos</title>"
                               "<link>http://www.example.com/</link><description>none yet</description></channel></rss>");
    }

    // The opener the program finds on its PATH, then the program itself.
    bool start(Opener opener)
    {
        const std::string bin = tools / "bin";
        std::filesystem::create_directories(bin);
        if (opener != Opener::Missing) {
            std::ofstream script(bin + "/xdg-open");
            script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened_log() << "'\nexit "
                   << (opener == Opener::Fails ? 3 : 0) << "\n";
            script.close();
            std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        }
        const std::string path = opener == Opener::Missing ? bin : bin + ":" + std::getenv("PATH");
        path_variable.emplace("PATH", path.c_str());
        // A first start opens the site's folder and its first channel, which
        // the site serves empty: its page says so once the fetch is over.
        return EndToEnd::start() != 0 &&
               wait_until([&] {
                   return count({37, 155}, {80, 12}, colour::light) > 20 &&
                          count(hint_text, hint_text_size, colour::light) > 50 &&
                          at_rest({0, 0}, {1024, 768});
               }, 60s);
    }
    std::string opened_log() const { return tools / "opened.txt"; }
    std::string opened() const { return plat::read_file(opened_log()).bytes; }
    // The empty folder's hint, shown and come to rest.
    bool show_hint()
    {
        click_at_rest(subscriptions_folder, {0, 25}, {180, 200});
        return wait_until([&] {
            return count(dont_ask_text, dont_ask_text_size, colour::light) > 20 &&
                   at_rest(hint_text, hint_text_size);
        }, 20s);
    }
    // The text of a rectangle of a window as tesseract reads it: dark on
    // light (a dark window's light text turned over), three times larger.
    std::string read_text(Screen::WindowId w, Point at, Size size)
    {
        const auto shown = screen.pixels(w, at, size);
        if (shown.empty())
            return {};
        long long lightness = 0;
        for (const std::uint32_t p : shown)
            lightness += colour::highest(p);
        const bool turn_over = lightness / static_cast<long long>(shown.size()) < 128;
        const int scale = 3;
        const std::string picture = tools / "text.pgm", text = tools / "text";
        std::ofstream out(picture, std::ios::binary);
        out << "P5\n" << size.width * scale << " " << size.height * scale << "\n255\n";
        for (int y = 0; y < size.height * scale; ++y)
            for (int x = 0; x < size.width * scale; ++x) {
                const std::uint32_t p = shown[std::size_t(y / scale * size.width + x / scale)];
                out.put(char(turn_over ? 255 - colour::highest(p) : colour::highest(p)));
            }
        out.close();
        // The system's own PATH: a case's PATH may hold its stand-in tools alone.
        const std::string read = "PATH=/usr/local/bin:/usr/bin:/bin tesseract '" + picture + "' '" + text + "' --psm 6";
        if (std::system((read + " >/dev/null 2>&1").c_str()) != 0)
            return {};
        return plat::read_file(text + ".txt").bytes;
    }
    // The message box the program shows over its window (titled by its caption).
    std::optional<Screen::WindowId> message_box()
    {
        const auto titled = screen.windows_titled("Strimo");
        for (Screen::WindowId w : titled)
            if (w != window() && screen.size(w).width < 1024)
                return w;
        return std::nullopt;
    }

    plat::TempFolder tools;
    std::optional<plat::ScopedEnvironment> path_variable;
};

TEST_F(OpenerEndToEnd, TheSubscriptionsHintNamesItsButtonWhichOpensTheFeedHostsPage)
{
    ASSERT_TRUE(start(Opener::Succeeds)) << how_it_ended();
    ASSERT_TRUE(show_hint()) << how_it_ended();
    shot(window(), "1-hint");
    // The hint tells the user to click what is there to click: its own button.
    const std::string hint = read_text(window(), hint_text, hint_text_size);
    EXPECT_NE(hint.find("Add..."), std::string::npos) << "the hint reads: " << hint;

    screen.click(window(), add_button);
    ASSERT_TRUE(wait_until([&] { return !opened().empty(); }, 20s)) << how_it_ended();
    // The feed host is reached over plain HTTP, and so is its page.
    EXPECT_EQ(opened(), site.url("/members") + "\n");
}

// A missing opener and one that fails are each told by a message box, for
// the site's page and for the download folder. The box closes by Return, or
// by one click on its OK though the click on the main window left the focus
// there (the click that focused the box was dropped, and the box stayed).
TEST_F(OpenerEndToEnd, AnOpenerThatIsMissingOrFailsIsTold)
{
    const struct {
        const char* name;
        Opener opener;
        bool folder;        // the download pane's folder button, else "Add..."
        const char* says;   // what the box's text names
        bool click_ok;      // closed by a click on OK, else by Return
    } cases[] = {
        {"2-no-opener-add", Opener::Missing, false, "video site", false},
        {"3-failing-opener-add", Opener::Fails, false, "video site", true},
        {"4-failing-opener-folder", Opener::Fails, true, "download folder", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start(c.opener)) << how_it_ended();
        if (c.folder) {
            click_at_rest(download_folder_button, {830, 25}, {194, 30});
        } else {
            ASSERT_TRUE(show_hint()) << how_it_ended();
            screen.click(window(), add_button);
        }
        std::optional<Screen::WindowId> box;
        ASSERT_TRUE(wait_until([&] { return (box = message_box()).has_value(); }, 20s))
            << "a message box says the open failed; " << how_it_ended();
        if (c.opener == Opener::Fails) {
            EXPECT_NE(opened(), "") << "the opener was asked";
        }
        wait_until([&] { return screen.at_rest(*box, {0, 0}, screen.size(*box)); }, 5s);
        // A click on the main window, which waits for the box, leaves the box in front.
        screen.click(window(), {100, 600});
        wait_until([&] { return screen.at_rest(*box, {0, 0}, screen.size(*box)); }, 5s);
        shot(*box, c.name);
        const std::string said = read_text(*box, {0, 0}, screen.size(*box));
        EXPECT_NE(said.find("Failed to open"), std::string::npos) << "the box reads: " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << "the box reads: " << said;
        if (c.click_ok) {
            const Size size = screen.size(*box);
            screen.click(*box, {size.width - 58, size.height - 29});   // the middle of OK, at the box's right foot
        } else {
            screen.press(*box, {XK_Return});
        }
        EXPECT_TRUE(wait_until([&] { return !message_box(); }, 10s)) << "OK closes the box";
        program.reset();
        path_variable.reset();
        std::filesystem::remove_all(std::string(tools / "bin"));
        std::filesystem::remove(opened_log());
    }
}

}
