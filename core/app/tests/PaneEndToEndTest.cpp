// The download pane as a new user meets it, on an X server that xvfb-run
// starts for the run, with a fresh profile: a video site on 127.0.0.1 serves
// three items under every standard channel. The user drags the three rows'
// thumbnails into the pane one after another, then clicks the pane's rows one
// after another, now and then pressing on the feed list between two clicks
// (which takes the focus from the pane). The window must come to show each
// step's outcome and rest there: the dropped row in the pane (not a frame of
// its flight), the remove mark on the row just clicked and on no other.
// Frames: artifacts/e2e-pane-<n>-<step>.png.

#include "core/app/testing/DebugLog.h"
#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "core/app/testing/SiteMedia.h"
#include "feedparser/pellow/testing/FeedSite.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/script/testing/ModuleTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app_testing::FreshProfile;
using app_testing::ProgramUnderTest;
using app_testing::Screen;
using app_testing::wait_until;
using Point = Screen::Point;
using Size = Screen::Size;

constexpr int row_count = 3;

// Where things are in the 1024 x 768 window of a fresh profile.
constexpr Point whole{0, 0};
constexpr Size whole_size{1024, 768};
constexpr Point list_thumbnail{278, 84};   // of the feed list's first row; rows lie 124 apart
constexpr int list_row_step = 124;
constexpr Point pane{925, 150};            // the download pane, where a thumbnail is dropped
constexpr Point below_the_rows{500, 560};  // the feed list's own space
// A pane row: 58 high from y 45, its thumbnail 62 x 48 at (832, 50), its
// title beside it (a click there selects the row), the remove mark of the
// selected row on its right.
constexpr int pane_row_step = 58;
constexpr Point pane_thumbnail{836, 54};
constexpr Size pane_thumbnail_size{54, 40};
constexpr Point pane_title{950, 60};
constexpr Point remove_mark{1000, 82};
constexpr Size remove_mark_size{14, 8};

int red(std::uint32_t p) { return int(p >> 16 & 0xFF); }
int green(std::uint32_t p) { return int(p >> 8 & 0xFF); }
int blue(std::uint32_t p) { return int(p & 0xFF); }
bool light(std::uint32_t p) { return std::min({red(p), green(p), blue(p)}) > 120; }
// The test picture's saturated bars, not the grey interface.
bool vivid(std::uint32_t p) { return std::max({red(p), green(p), blue(p)}) - std::min({red(p), green(p), blue(p)}) > 120; }

Point in_pane_row(Point p, int row) { return {p.x, p.y + pane_row_step * row}; }

class PaneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(app_testing::program_path(), nullptr) << "STRIMO_EXE names the program";
        ASSERT_TRUE(screen.open()) << "run under xvfb-run";
        ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE,
                                                           FILTERS_MODULE, QUANDREL_MODULE}));
        ASSERT_TRUE(feed_testing::set_feed_settings(site.host(), std::nullopt));
        const std::string thumbnail = app_testing::make_thumbnail(media / "thumb.jpg");
        ASSERT_FALSE(thumbnail.empty()) << "ffmpeg made the thumbnail";
        site.serve("/media/thumb.jpg", thumbnail, "image/jpeg");
        std::vector<std::string> urls;
        for (int n = 1; n <= row_count; ++n) {
            const std::string path = "/media/vid" + std::to_string(n) + ".flv";
            const std::string clip = app_testing::make_flv_clip(media / ("vid" + std::to_string(n) + ".flv"),
                                                                {.seconds = 2, .tone_hz = 440 + 110 * n});
            ASSERT_FALSE(clip.empty()) << "ffmpeg made clip " << n;
            site.serve(path, clip, "video/x-flv");
            urls.push_back(site.url(path));
        }
        const std::string feed = app_testing::clips_feed(urls, site.url("/media/thumb.jpg"));
        for (const char* name : {"most_popular", "most_viewed", "recently_featured", "most_discussed", "most_recent",
                                 "most_responded", "top_favorites", "top_rated"})
            site.serve(std::string("/feeds/base/standardfeeds/") + name, feed);
    }

    void TearDown() override
    {
        if (HasFailure() && program && !program->wait(0ms)) shot("failed");
    }

    Screen::WindowId window() { return screen.main_window(); }
    void shot(const std::string& name)
    {
        EXPECT_TRUE(screen.save(window(), app_testing::artifact_path("e2e-pane-" + name + ".png"))) << name;
    }
    int count(Point at, Size size, bool (*test)(std::uint32_t))
    {
        const auto seen = screen.pixels(window(), at, size);
        return int(std::count_if(seen.begin(), seen.end(), test));
    }
    bool window_at_rest() { return screen.at_rest(window(), whole, whole_size); }
    bool landed(int row) { return count(in_pane_row(pane_thumbnail, row), pane_thumbnail_size, vivid) > 1000; }
    // The rows whose remove mark shows.
    std::vector<int> rows_marked()
    {
        std::vector<int> marked;
        for (int row = 0; row < row_count; ++row)
            if (count(in_pane_row(remove_mark, row), remove_mark_size, light) >= 10) marked.push_back(row);
        return marked;
    }

    feed_testing::FeedSite site;
    FreshProfile profile;
    plat::TempFolder media;
    app_testing::DebugLog debug_log{profile / "debug.log"};
    Screen screen;
    std::optional<ProgramUnderTest> program;   // last: killed before the site goes
};

TEST_F(PaneEndToEnd, TheWindowComesToRestOnEachStepsOutcome)
{
    program.emplace(std::vector<std::string>{}, profile / "err.txt");
    ASSERT_TRUE(wait_until([&] { return screen.main_window_shown(); }, 120s));
    ASSERT_TRUE(wait_until([&] { return count(list_thumbnail, {40, 40}, vivid) > 1000 && window_at_rest(); }, 60s))
        << "the channel's rows show\n" << debug_log.tail();
    shot("1-channel");

    for (int row = 0; row < row_count; ++row) {
        screen.drag(window(), {list_thumbnail.x, list_thumbnail.y + list_row_step * row}, pane);
        const bool shown = wait_until([&] { return landed(row) && window_at_rest(); }, 30s);
        shot("2-dropped-" + std::to_string(row + 1));
        ASSERT_TRUE(shown) << "the dropped row's thumbnail comes to rest in the pane";
    }

    const struct {
        int row;
        bool focus_away_first;
    } clicks[] = {{0, false}, {1, false}, {2, true}, {0, false}, {2, true}, {1, true}};
    int n = 0;
    for (const auto& click : clicks) {
        SCOPED_TRACE("click " + std::to_string(++n) + " on row " + std::to_string(click.row + 1));
        if (click.focus_away_first) screen.click(window(), below_the_rows);
        screen.click(window(), in_pane_row(pane_title, click.row));
        const bool marked = wait_until([&] { return rows_marked() == std::vector<int>{click.row} && window_at_rest(); }, 20s);
        shot("3-click-" + std::to_string(n) + "-row-" + std::to_string(click.row + 1));
        EXPECT_TRUE(marked) << "the remove mark comes to rest on the row just clicked, and on no other";
    }
}

}
