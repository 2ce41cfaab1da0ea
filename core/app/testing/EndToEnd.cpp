/*
 * Implements the end-to-end fixture. SetUp checks the environment and the display, registers the
 * modules and the feed settings when the site is wanted, then runs the test's prepare(). The
 * helpers make media with ffmpeg and put it on the loopback site, start the program, find its
 * windows and read their pixels through Screen. Every wait goes through wait_until. TearDown saves
 * a frame of a failed test while the program still runs, then ends the program before the other
 * members are destroyed.
 */
#include "core/app/testing/EndToEnd.h"

#include "platform/fs/Files.h"
#include "platform/script/testing/ModuleTesting.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <X11/keysym.h>

namespace app_testing {

using namespace std::chrono_literals;

EndToEnd::EndToEnd(std::string name, Ready ready) : m_name(std::move(name)), m_ready(ready) {}

void EndToEnd::SetUp()
{
    // A failed ASSERT returns from SetUp, so prepare() never runs after a fixture failure.
    ASSERT_NE(program_path(), nullptr) << "STRIMO_EXE names the program";
    ASSERT_TRUE(screen.open()) << "run under xvfb-run";
    ASSERT_TRUE(window_manager_runs()) << "openbox manages the display";
    if (m_ready == Ready::Site) {
        ASSERT_TRUE(register_modules());
        ASSERT_TRUE(feed_testing::set_feed_settings(site.host(), std::nullopt));
    }
    prepare();
}

void EndToEnd::TearDown()
{
    // wait(0ms) only reaps; nullopt means the program still runs, so its window can still be
    // captured.
    if (HasFailure() && program && !program->wait(0ms))
        if (const Screen::WindowId w = window())
            screen.save(w, artifact_path("e2e-" + m_name + "-failed.png"));
    // Destroying the program kills it with SIGKILL if it has not been reaped yet.
    program.reset();
}

namespace {

using RegistryFiles = std::map<std::string, std::string>;   // file name -> content

RegistryFiles registry_files(const std::filesystem::path& folder)
{
    RegistryFiles files;
    // Only regular files are read, keyed by bare file name; subfolders are left out.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = plat::read_file(entry.path().string()).bytes;
    return files;
}

}

::testing::AssertionResult register_modules()
{
    const char* regsvr = std::getenv("STRIMO_REGSVR");
    const char* modules = std::getenv("STRIMO_MODULES");
    const char* registry = std::getenv("STRIMO_REGISTRY_DIR");
    if (!regsvr || !modules || !registry)
        return ::testing::AssertionFailure() << "STRIMO_REGSVR, STRIMO_MODULES and STRIMO_REGISTRY_DIR name the tool, "
                                                "the modules and the registry folder";
    // The tool runs once per module, a few seconds a case under the
    // sanitizers: the first case of a test binary registers them, and each
    // later case starting from the same registry finds the files it left.
    static std::optional<std::pair<RegistryFiles, RegistryFiles>> first;   // the registry before, after
    const std::filesystem::path folder = registry;
    const RegistryFiles before = registry_files(folder);
    // When the registry looks exactly as it did before the first registration, the files the tool
    // left then are written back instead of running the tool again; any other starting state
    // registers afresh.
    if (first && first->first == before) {
        for (const auto& [name, content] : first->second)
            if (plat::write_file_atomic((folder / name).string(), content) != 0)
                return ::testing::AssertionFailure() << name << " could not be written";
        return ::testing::AssertionSuccess();
    }
    // STRIMO_MODULES is split on ':' and empty parts are skipped, so "a.so::b.so" registers a.so,
    // then b.so, and stops at the first failure.
    std::istringstream list(modules);
    for (std::string module; std::getline(list, module, ':');)
        if (!module.empty() && !plat::register_modules(regsvr, {module}))
            return ::testing::AssertionFailure() << module << " could not be registered";
    // The snapshot is saved only after every module was registered, so a failed case leaves
    // nothing cached and the next case retries.
    first.emplace(before, registry_files(folder));
    return ::testing::AssertionSuccess();
}

bool EndToEnd::start_tray()
{
    // emplace destroys any earlier tray, ending its trayer, before it starts a new one.
    tray.emplace();
    return tray->up();
}

bool EndToEnd::serve_thumbnail()
{
    // The site serves the still even when it is empty; only the return value reports ffmpeg's
    // failure.
    const std::string still = make_thumbnail(media / "thumb.jpg");
    site.serve("/media/thumb.jpg", still, "image/jpeg");
    return !still.empty();
}

std::string EndToEnd::serve_clip(const std::string& path, const FlvClip& clip)
{
    // The media file takes the last part of the URL path, e.g. "/media/clip.flv" becomes
    // media/clip.flv.
    std::string bytes = make_flv_clip(media / std::filesystem::path(path).filename().string(), clip);
    site.serve(path, bytes, "video/x-flv");
    return bytes;
}

std::string EndToEnd::serve_one_clip(const std::string& description, const FlvClip& clip, const std::string& path)
{
    std::string bytes = serve_clip(path, clip);
    // When the thumbnail fails, the result is empty even though the clip is served; no feed is
    // served.
    if (!serve_thumbnail())
        return {};
    serve_on_every_channel(one_clip_feed(description, site.url(path), site.url("/media/thumb.jpg")));
    return bytes;
}

void EndToEnd::serve_on_every_channel(const std::string& feed)
{
    // Each channel's URL path is feeds_path plus its name, e.g.
    // /feeds/base/standardfeeds/top_rated.
    for (const char* channel : standard_channels)
        site.serve(feeds_path + channel, feed);
}

void EndToEnd::serve_clips(const std::vector<std::string>& paths, const std::string& thumbnail_path)
{
    std::vector<std::string> urls;
    for (const std::string& path : paths)
        urls.push_back(site.url(path));
    serve_on_every_channel(clips_feed(urls, site.url(thumbnail_path)));
}

void EndToEnd::launch(std::vector<std::string> args, Network network)
{
    // Standard error goes to the profile's err.txt, the file how_it_ended reports from.
    program.emplace(std::move(args), profile / "err.txt", network);
}

Screen::WindowId EndToEnd::start(std::vector<std::string> args, Network network)
{
    launch(std::move(args), network);
    return shown_window();
}

Screen::WindowId EndToEnd::shown_window(std::chrono::milliseconds limit)
{
    Screen::WindowId w = 0;
    // The main window is looked up again on every poll, and the width test tells it from the
    // narrower update dialog that comes first.
    const auto shown = [&] { return screen.viewable(w = screen.main_window()) && screen.size(w).width >= 1024; };
    return wait_until(shown, limit) ? w : 0;
}

Screen::WindowId EndToEnd::message_box(const std::string& caption_start)
{
    Screen::WindowId found = 0;
    // The first window whose title begins with the caption and that is narrower than 1000 pixels
    // is taken; the assignment inside the comparison stores it and ends the wait.
    wait_until([&] {
        for (Screen::WindowId w : screen.windows_titled(caption_start))
            if (screen.size(w).width < 1000)
                return (found = w) != 0;
        return false;
    }, 2min);
    return found;
}

void EndToEnd::quit()
{
    screen.press(window(), {XK_Alt_L, XK_x});
    // EXPECT rather than ASSERT, so the test carries on and reports how the program ended.
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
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

bool EndToEnd::picture_rests(Point at, Size size)
{
    const auto bars = [&] {
        const auto seen = pixels(at, size);
        // The box starts empty (left past the right edge, right at -1) and grows around every cyan
        // or magenta pixel.
        int left = size.width, top = size.height, right = -1, bottom = -1;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (!colour::cyan(seen[i]) && !colour::magenta(seen[i])) continue;
            // Pixels come row by row: with a width of 518, index 1040 is x 4, y 2.
            const int x = int(i) % size.width, y = int(i) / size.width;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
        return std::array{left, top, right, bottom};
    };
    const auto first = bars();
    std::this_thread::sleep_for(300ms);
    // At least one bar pixel must be seen, and the bars' bounding box must be the same 300 ms
    // later.
    return first[2] >= 0 && bars() == first;
}

void EndToEnd::click_at_rest(Point at, Point rest, Size rest_size)
{
    // A failed wait is only recorded; the click still happens.
    EXPECT_TRUE(wait_until([&] { return at_rest(rest, rest_size); }, 20s)) << "the place of the click comes to rest";
    screen.click(window(), at);
}

void EndToEnd::star_the_first_row_and_open_the_favourites()
{
    click_at_rest(favourite_star, list, list_size);
    // These ASSERTs return from this method alone; the caller must check for a fatal failure
    // itself.
    ASSERT_TRUE(wait_until([&] { return profile.items_where("mark_favorite = 1") > 0; }, 10s))
        << "the click on the star makes the item a favourite";
    ASSERT_TRUE(wait_until([&] { return profile.items_where("status = 1280") > 0; }, 60s))
        << "the favourite's video is fetched";
    click_at_rest(my_favorites, tree, tree_size);
    // The node reports its click when its fold ends, which a busy machine
    // draws late; until the favourites' page shows, the rows are the
    // channel's, which look the same.
    ASSERT_TRUE(wait_until([&] { return debug_log.holds_after(favourites_clicked, "feed list: page 1 of 1"); }, 20s))
        << "the favourites' page shows\n" << debug_log.tail();
}

void EndToEnd::type(const std::string& text)
{
    // Each character is passed to Screen::Key as it stands, one press per character.
    for (char c : text)
        screen.press(window(), {Screen::Key(c)});
}

bool EndToEnd::downloaded(const std::string& bytes, const std::string& title)
{
    std::error_code ignored;
    // The error_code turns a missing download folder into no entries, so the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator(profile.data_folder() + "/MyDownload", ignored))
        if ((title.empty() || entry.path().stem() == title) && entry.is_regular_file() && entry.file_size() == bytes.size())
            return plat::read_file(entry.path().string()).bytes == bytes;
    return false;
}

std::string EndToEnd::how_it_ended() { return app_testing::how_it_ended(program, profile / "err.txt", debug_log); }

}
