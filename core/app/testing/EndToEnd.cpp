#include "core/app/testing/EndToEnd.h"

#include "platform/fs/Files.h"
#include "platform/script/testing/ModuleTesting.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace app_testing {

using namespace std::chrono_literals;

EndToEnd::EndToEnd(std::string name, Ready ready) : m_name(std::move(name)), m_ready(ready) {}

void EndToEnd::SetUp()
{
    ASSERT_NE(program_path(), nullptr) << "STRIMO_EXE names the program";
    ASSERT_TRUE(screen.open()) << "run under xvfb-run";
    ASSERT_TRUE(window_manager_runs()) << "openbox manages the display";
    if (m_ready == Ready::Site) {
        ASSERT_TRUE(register_modules());
        ASSERT_TRUE(feed_testing::set_feed_settings(site.host(), std::nullopt));
    }
}

void EndToEnd::TearDown()
{
    if (HasFailure() && program && !program->wait(0ms))
        if (const Screen::WindowId w = window())
            screen.save(w, artifact_path("e2e-" + m_name + "-failed.png"));
    program.reset();
}

::testing::AssertionResult EndToEnd::register_modules()
{
    const char* regsvr = std::getenv("STRIMO_REGSVR");
    const char* modules = std::getenv("STRIMO_MODULES");
    if (!regsvr || !modules)
        return ::testing::AssertionFailure() << "STRIMO_REGSVR and STRIMO_MODULES name the tool and the modules";
    std::istringstream list(modules);
    for (std::string module; std::getline(list, module, ':');)
        if (!module.empty() && !plat::register_modules(regsvr, {module}))
            return ::testing::AssertionFailure() << module << " could not be registered";
    return ::testing::AssertionSuccess();
}

bool EndToEnd::start_tray()
{
    tray.emplace();
    return tray->up();
}

void EndToEnd::serve_on_every_channel(const std::string& feed)
{
    for (const char* channel : standard_channels)
        site.serve(std::string(standard_feeds) + channel, feed);
}

void EndToEnd::serve_clips(const std::vector<std::string>& paths, const std::string& thumbnail_path)
{
    std::vector<std::string> urls;
    for (const std::string& path : paths)
        urls.push_back(site.url(path));
    serve_on_every_channel(clips_feed(urls, site.url(thumbnail_path)));
}

Screen::WindowId EndToEnd::start(std::vector<std::string> args, Network network)
{
    program.emplace(std::move(args), profile / "err.txt", network);
    return shown_window();
}

Screen::WindowId EndToEnd::shown_window(std::chrono::milliseconds limit)
{
    Screen::WindowId w = 0;
    const auto shown = [&] { return screen.viewable(w = screen.main_window()) && screen.size(w).width >= 1024; };
    return wait_until(shown, limit) ? w : 0;
}

void EndToEnd::shot(const std::string& step) { shot(window(), step); }

void EndToEnd::shot(Screen::WindowId w, const std::string& step)
{
    EXPECT_TRUE(screen.save(w, artifact_path("e2e-" + m_name + "-" + step + ".png"))) << step;
}

std::vector<std::uint32_t> EndToEnd::pixels(Point at, Size size) { return screen.pixels(window(), at, size); }

int EndToEnd::count(Point at, Size size, const Screen::PixelTest& test) { return screen.count(window(), at, size, test); }

bool EndToEnd::pixel_is(Point at, const Screen::PixelTest& test)
{
    const auto p = screen.pixel(window(), at);
    return p && test(*p);
}

bool EndToEnd::at_rest(Point at, Size size) { return screen.at_rest(window(), at, size); }

void EndToEnd::click_at_rest(Point at, Point rest, Size rest_size)
{
    EXPECT_TRUE(wait_until([&] { return at_rest(rest, rest_size); }, 20s)) << "the place of the click comes to rest";
    screen.click(window(), at);
}

void EndToEnd::type(const std::string& text)
{
    for (char c : text)
        screen.press(window(), {Screen::Key(c)});
}

bool EndToEnd::downloaded(const std::string& bytes, const std::string& title)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(profile.data_folder() + "/MyDownload", ignored))
        if ((title.empty() || entry.path().stem() == title) && entry.is_regular_file() && entry.file_size() == bytes.size())
            return plat::read_file(entry.path().string()).bytes == bytes;
    return false;
}

std::string EndToEnd::how_it_ended() { return app_testing::how_it_ended(program, profile / "err.txt", debug_log); }

}
