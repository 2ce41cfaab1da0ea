// The wait a user sees: from the click on a feed row never fetched to the
// first picture of its clip on the screen. The program runs on a fresh
// profile, on the X server that xvfb-run starts for the run, online, over a
// video site on 127.0.0.1 whose rows each name their own address of one
// 10 s 640 x 360 FLV clip (H.263 with MP3 sound, as the site serves them;
// made here with ffmpeg), so every click starts a download of its own. The
// bench clicks each row once, notes the time the click was sent, and polls
// the window (the test picture in the video window) and the debug log (the
// first time each line of the play's way appears) until the picture shows;
// after the clip ends the list comes back and the next row is clicked.
// Beside it, in the same run, from the same server and on the same clip
// under an address of its own each time: `ffmpeg -i URL -frames:v 1 -f null -`,
// timed from its start to its exit. Run it through core/app/bench/click-to-picture.

#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "feedparser/pellow/testing/FeedSite.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/ScopedEnvironment.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/script/testing/ModuleTesting.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app_testing::Screen;
using app_testing::wait_until;
using Clock = std::chrono::steady_clock;

constexpr int rows = 4;   // rows of the channel, each clicked once (all in view)
constexpr int ffmpeg_runs = 5;

constexpr const char* channels_path = "/feeds/base/standardfeeds/";
constexpr const char* channels[] = {"most_popular",   "most_viewed",    "recently_featured", "most_discussed",
                                    "most_recent",    "most_responded", "top_favorites",     "top_rated"};

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool make_clip(const std::string& path)
{
    return run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=10"
               " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=10 -c:v flv -g 25 -c:a libmp3lame"
               " -ar 22050 -b:a 64k -f flv '" + path + "'");
}

bool make_thumbnail(const std::string& path)
{
    return run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=120x90 -frames:v 1 '" + path +
               "'");
}

std::string clip_path(int n) { return "/media/clip" + std::to_string(n) + ".flv"; }

std::string feed_of(const feed_testing::FeedSite& site)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                      "xmlns:media=\"http://search.yahoo.com/mrss/\"><channel><title>Videos</title>"
                      "<link>http://www.example.com/</link><description>site</description>\n";
    for (int n = 0; n < rows; ++n) {
        const std::string i = std::to_string(n);
        xml += "<item><title>Clip " + i + "</title><link>http://www.example.com/watch?v=" + i + "</link>"
               "<description>Test picture " + i + ".</description><media:content url=\"" + site.url(clip_path(n)) +
               "\" type=\"video/x-flv\"/><media:thumbnail url=\"" + site.url("/thumb.jpg") +
               "\" width=\"120\" height=\"90\"/></item>\n";
    }
    return xml + "</channel></rss>";
}

bool cyan(std::uint32_t p) { return (p >> 16 & 0xFF) < 100 && (p >> 8 & 0xFF) > 180 && (p & 0xFF) > 180; }
bool magenta(std::uint32_t p) { return (p >> 16 & 0xFF) > 180 && (p >> 8 & 0xFF) < 100 && (p & 0xFF) > 180; }
bool vivid(std::uint32_t p)
{
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return std::max({r, g, b}) > 220 && std::max({r, g, b}) - std::min({r, g, b}) > 150;
}

// Where things are in the 1024 x 768 main window of a fresh profile.
constexpr Screen::Point list{200, 25};
constexpr Screen::Size list_size{625, 210};
constexpr Screen::Point row_thumbnail{278, 84};
constexpr Screen::Point row_text{500, 110};   // of the first row
constexpr Screen::Point video_window{254, 149};
constexpr Screen::Size video_window_size{518, 297};

// The play's way, as the debug log tells it, in order.
struct Stage {
    const char* line;   // a line that first appears when the stage is reached
    const char* what;
};
constexpr Stage stages[] = {
    {"play: http", "the click reaches the play (click and load-in animation)"},
    {"PlayControl: CPlayControl::DownloadPlayItem", "the play-now download starts"},
    {"EVENT-start playing", "the engine has opened the growing file"},
    {"EVENT-play\n", "the engine runs"},
    {"video layer: gives the video source's frame", "the first frame reaches the video layer"},
    {"video window: draws the picture", "the video window draws it"},
};
constexpr int stage_count = int(sizeof stages / sizeof stages[0]);

std::size_t count_of(const std::string& text, const std::string& line)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print(const char* who, const std::vector<double>& v)
{
    if (v.empty()) {
        std::printf("  %-40s no figure\n", who);
        return;
    }
    std::printf("  %-40s median %7.0f ms   min %7.0f   max %7.0f   (%zu runs)\n", who, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

// One click on the first row: the times from the click to each stage and to the picture on the screen.
struct Wait {
    double stage_ms[stage_count] = {};
    double picture_ms = -1;
};

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!app_testing::program_path()) {
        std::puts("STRIMO_EXE names no program");
        return 1;
    }
    Screen screen;
    if (!screen.open()) {
        std::puts("no X server: run under xvfb-run");
        return 1;
    }
    plat::TempFolder media;
    const std::string clip = media / "clip.flv";
    if (!make_clip(clip) || !make_thumbnail(media / "thumb.jpg")) {
        std::puts("ffmpeg did not make the clip");
        return 1;
    }
    feed_testing::FeedSite site;
    const std::string bytes = plat::read_file(clip).bytes;
    site.serve("/thumb.jpg", plat::read_file(media / "thumb.jpg").bytes, "image/jpeg");
    for (int n = 0; n < rows + ffmpeg_runs; ++n) site.serve(clip_path(n), bytes, "video/x-flv");
    const std::string feed = feed_of(site);
    for (const char* name : channels) site.serve(std::string(channels_path) + name, feed);
    std::printf("a 10 s 640 x 360 FLV clip (%zu bytes) from a site on 127.0.0.1; each click and each ffmpeg run "
                "fetch it under an address of their own\n", bytes.size());

    std::vector<Wait> waits;
    {
        app_testing::FreshProfile profile;
        plat::ScopedEnvironment log{"STRIMO_DEBUG_LOG", (profile / "debug.log").c_str()};
        if (!plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE,
                                                    FILTERS_MODULE, QUANDREL_MODULE}) ||
            !feed_testing::set_feed_settings(site.host(), std::nullopt)) {
            std::puts("the modules or the feed settings could not be registered");
            return 1;
        }
        const auto log_text = [&] { return plat::read_file(profile / "debug.log").bytes; };
        app_testing::ProgramUnderTest program({}, profile / "err.txt");
        const auto window = [&] { return screen.main_window(); };
        const auto fail = [&](const char* what) {
            screen.save(window(), app_testing::artifact_path("click-to-picture-failed.png"));
            const std::string text = log_text();
            std::printf("%s (see click-to-picture-failed.png); the program's debug log ends:\n%s\n", what,
                        text.substr(text.size() > 3000 ? text.size() - 3000 : 0).c_str());
            return 1;
        };
        if (!wait_until([&] { return screen.viewable(window()) && screen.size(window()).width >= 1024; }, 120s))
            return fail("the main window did not open");
        for (int n = 0; n < rows; ++n) {
            // Rows from the top down (row n 124 px below row 0): each clicked once, each never fetched.
            const Screen::Point at{row_text.x, row_text.y + 124 * n};
            if (!wait_until([&] { const auto p = screen.pixel(window(), row_thumbnail); return p && vivid(*p) &&
                                  screen.at_rest(window(), {0, 0}, {1024, 768}); }, 60s))
                return fail("the list did not come to rest");
            const std::string before = log_text();
            std::size_t seen_before[stage_count];
            for (int s = 0; s < stage_count; ++s) seen_before[s] = count_of(before, stages[s].line);
            const std::size_t ends = count_of(before, "EVENT-playcomplete");
            screen.click(window(), at);
            const auto clicked = Clock::now();
            Wait wait;
            for (auto& t : wait.stage_ms) t = -1;
            while (wait.picture_ms < 0 && Clock::now() - clicked < 60s) {
                const std::string text = log_text();
                const auto now = ms(Clock::now() - clicked);
                for (int s = 0; s < stage_count; ++s)
                    if (wait.stage_ms[s] < 0 && count_of(text, stages[s].line) > seen_before[s]) wait.stage_ms[s] = now;
                if (wait.stage_ms[stage_count - 1] >= 0) {
                    const auto seen = screen.pixels(window(), video_window, video_window_size);
                    if (std::any_of(seen.begin(), seen.end(), cyan) && std::any_of(seen.begin(), seen.end(), magenta))
                        wait.picture_ms = ms(Clock::now() - clicked);
                }
                std::this_thread::sleep_for(2ms);
            }
            if (wait.picture_ms < 0) return fail("the clip's picture did not show");
            if (n == 0) screen.save(window(), app_testing::artifact_path("click-to-picture.png"));
            waits.push_back(wait);
            if (!wait_until([&] { return count_of(log_text(), "EVENT-playcomplete") > ends; }, 60s))
                return fail("the clip did not play to its end");
        }
        screen.press(window(), {XK_Alt_L, XK_x});
        program.wait(60s);
    }

    std::vector<double> theirs;
    for (int n = 0; n < ffmpeg_runs; ++n) {
        const auto start = Clock::now();
        if (!run("ffmpeg -nostdin -hide_banner -loglevel error -i '" + site.url(clip_path(rows + n)) +
                 "' -frames:v 1 -f null - ")) {
            std::puts("ffmpeg could not read the clip from the site");
            return 1;
        }
        theirs.push_back(ms(Clock::now() - start));
    }

    std::vector<double> ours;
    for (const Wait& w : waits) ours.push_back(w.picture_ms);
    std::puts("from the click (or ffmpeg's start) to the first picture:");
    print("Strimo, click on an unfetched row", ours);
    print("ffmpeg -i URL -frames:v 1 -f null -", theirs);
    std::printf("    Strimo / ffmpeg: %.1f\n", median(ours) / median(theirs));
    std::puts("where Strimo's wait goes (median time from the click to each step, and the step's share):");
    double last = 0;
    for (int s = 0; s <= stage_count; ++s) {
        std::vector<double> at;
        for (const Wait& w : waits) {
            const double t = s < stage_count ? w.stage_ms[s] : w.picture_ms;
            if (t >= 0) at.push_back(t);
        }
        const char* what = s < stage_count ? stages[s].what : "the picture is on the screen";
        const double m = median(at);
        std::printf("  %7.0f ms  +%6.0f  %s\n", m, m - last, what);
        last = m;
    }
    return 0;
}
