// A user's marks end to end, on an X server that xvfb-run starts for the
// run, with a fresh profile and a feed site on 127.0.0.1 serving three clips
// in the start page's channel: a star given while the feed database's disk
// is full (the data folder on a small file system of the test's own) is
// said, not shown, and still unset after a restart; a database whose item
// table is of an older layout (no `mark_hd`) still shows its rows.
// Frames: artifacts/e2e-marks-<case>-<n>-<step>.png.

#include "core/app/testing/DebugLog.h"
#include "core/app/testing/FreshProfile.h"
#include "core/app/testing/ProgramUnderTest.h"
#include "core/app/testing/Screen.h"
#include "core/app/testing/SmallDisk.h"
#include "feedparser/pellow/testing/FeedSite.h"
#include "core/app/testing/SiteMedia.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/script/testing/ModuleTesting.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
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

// Set by main: empty when a small file system can be mounted here, else why not.
std::string private_mounts_problem = "not tried";

const std::string feeds_path = "/feeds/base/standardfeeds/";
constexpr int clip_count = 3;

// The first row's star in the 1024 x 768 window of a fresh profile, and the list.
constexpr Point star{774, 37};
constexpr Size star_size{16, 12};
constexpr Point list_origin{205, 30};
constexpr Size list_size{615, 370};

int red(std::uint32_t p) { return int(p >> 16 & 0xFF); }
int green(std::uint32_t p) { return int(p >> 8 & 0xFF); }
int blue(std::uint32_t p) { return int(p & 0xFF); }
// The plate behind a chosen star: a middle grey.
bool is_plate(std::uint32_t p)
{
    return std::min({red(p), green(p), blue(p)}) > 45 && std::max({red(p), green(p), blue(p)}) < 115 &&
           std::max({red(p), green(p), blue(p)}) - std::min({red(p), green(p), blue(p)}) < 16;
}
// A row's title and text, grey on the row's near-black page.
bool is_text(std::uint32_t p) { return std::min({red(p), green(p), blue(p)}) > 90; }

class MarksEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(app_testing::program_path(), nullptr) << "STRIMO_EXE names the program";
        ASSERT_TRUE(screen.open()) << "run under xvfb-run";
        ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {SCRIPT_MODULE, HTML_MODULE, FELDANE_MODULE, PELLOW_MODULE}));
        ASSERT_TRUE(feed_testing::set_feed_settings(site.host(), std::nullopt));
        FreshProfile::set_value(u"EnablePrefetch", 0);
        site.serve(feeds_path + "most_popular", feed_testing::feed_xml(feed_testing::numbered_items(clip_count)));
        for (const char* channel : {"most_viewed", "recently_featured", "most_discussed", "most_recent",
                                    "most_responded", "top_favorites", "top_rated"})
            site.serve(feeds_path + channel, feed_testing::feed_xml({}));
    }
    void TearDown() override
    {
        if (HasFailure() && program && !program->wait(0ms))
            if (const Screen::WindowId w = screen.main_window()) shot(w, "failed");
    }

    void shot(Screen::WindowId w, const std::string& name)
    {
        EXPECT_TRUE(screen.save(w, app_testing::artifact_path("e2e-marks-" + name + ".png"))) << name;
    }
    // Started, with the start page's rows shown (the n-th page shown since the test began).
    Screen::WindowId start(std::size_t pages_shown_before)
    {
        program.emplace(std::vector<std::string>{}, profile / "err.txt");
        Screen::WindowId w = 0;
        const std::string rows = "feed list: page 1 of 1 shows " + std::to_string(clip_count) + " rows";
        const bool shown = wait_until([&] {
            return screen.viewable(w = screen.main_window()) && screen.size(w).width >= 1024 &&
                   debug_log.count(rows) > pages_shown_before &&
                   screen.count(w, list_origin, list_size, is_text) > 200 && screen.at_rest(w, list_origin, list_size);
        }, 120s);
        return shown ? w : 0;
    }
    void quit(Screen::WindowId w)
    {
        screen.press(w, {XK_Alt_L, XK_x});
        EXPECT_EQ(program->wait(60s), 0) << "the quit path's exit code; " << how_it_ended();
    }
    // A message box: a window with the program's caption, smaller than the main window.
    Screen::WindowId message_box()
    {
        Screen::WindowId found = 0;
        wait_until([&] {
            for (Screen::WindowId w : screen.windows_titled("Strimo"))
                if (screen.viewable(w) && screen.size(w).width < 1000) return (found = w) != 0;
            return false;
        }, 30s);
        return found;
    }
    bool starred(Screen::WindowId w) { return screen.count(w, star, star_size, is_plate) > 60; }
    std::string how_it_ended() { return app_testing::how_it_ended(program, profile / "err.txt", debug_log); }
    std::string database() const { return profile.data_folder() + "/Rss.db"; }
    // One number from the feed database, through a connection of the test's own.
    long long number(const std::string& sql)
    {
        sqlite3* db = nullptr;
        long long value = -1;
        if (sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                value = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }
    bool change(const std::string& sql)
    {
        sqlite3* db = nullptr;
        const bool done = sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                          sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return done;
    }

    feed_testing::FeedSite site;
    FreshProfile profile;
    app_testing::DebugLog debug_log{profile / "debug.log"};
    Screen screen;
    std::optional<ProgramUnderTest> program;   // last: killed before the site goes
};

// The star is clicked once the disk is full: the user is told in a message
// box, the row shows no star, My Favorites has none, and after room is made
// and the program started again the star is still unset.
TEST_F(MarksEndToEnd, AStarOnAFullDiskIsSaidNotShownAndStillUnsetAfterARestart)
{
    if (!private_mounts_problem.empty())
        GTEST_SKIP() << "no small file system can be mounted here: " << private_mounts_problem;
    app_testing::SmallDisk disk(profile / "data", "1m");
    if (!disk.problem().empty())
        GTEST_SKIP() << "no small file system can be mounted here: " << disk.problem();
    Screen::WindowId w = start(0);
    ASSERT_NE(w, 0u) << "the start page shows its rows; " << how_it_ended();
    ASSERT_FALSE(starred(w));
    shot(w, "disk-1-rows");

    ASSERT_TRUE(disk.fill_but(0));
    screen.click(w, {star.x + star_size.width / 2, star.y + star_size.height / 2});
    const Screen::WindowId box = message_box();
    ASSERT_NE(box, 0u) << "the failed write is said; " << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return screen.at_rest(box, {0, 0}, screen.size(box)); }, 20s));
    shot(box, "disk-2-message");
    EXPECT_TRUE(debug_log.holds("were not stored; the row keeps its stored look")) << how_it_ended();
    screen.press(box, {XK_Return});
    EXPECT_TRUE(wait_until([&] { return !screen.viewable(box); }, 20s)) << "Enter answers the message";
    EXPECT_TRUE(wait_until([&] { return screen.at_rest(w, list_origin, list_size); }, 20s));
    shot(w, "disk-3-after");
    EXPECT_FALSE(starred(w)) << "the row keeps its stored look";
    EXPECT_EQ(number("SELECT count(*) FROM rssitem WHERE mark_favorite = 1"), 0);
    quit(w);

    disk.empty();
    w = start(1);
    ASSERT_NE(w, 0u) << how_it_ended();
    shot(w, "disk-4-restarted");
    EXPECT_FALSE(starred(w));
    EXPECT_EQ(number("SELECT count(*) FROM rssitem WHERE mark_favorite = 1"), 0);
    quit(w);
}

// Quits (SIGTERM, which runs the exit sequence of Alt+X) each the moment a
// download finishes, the download manager's event thread then marking the
// item: each ends with the quit path's code, no exception ends the process,
// and the star stored before is still there. (The count is small here; the
// controller's own test quits fifty times while downloads finish.)
TEST_F(MarksEndToEnd, QuitsTheMomentADownloadFinishesEndWithTheQuitPathsCode)
{
    constexpr int rounds = 3;
    plat::TempFolder media;
    const std::string thumbnail = app_testing::make_thumbnail(media / "thumb.jpg");
    ASSERT_FALSE(thumbnail.empty()) << "ffmpeg made the thumbnail";
    site.serve("/media/thumb.jpg", thumbnail, "image/jpeg");
    std::vector<std::string> urls;
    for (int n = 1; n <= rounds; ++n) {
        const std::string path = "/media/clip" + std::to_string(n) + ".flv";
        const std::string clip = app_testing::make_flv_clip(media / ("clip" + std::to_string(n) + ".flv"), {.seconds = 1});
        ASSERT_FALSE(clip.empty()) << "ffmpeg made clip " << n;
        site.serve(path, clip, "video/x-flv");
        urls.push_back(site.url(path));
    }
    site.serve(feeds_path + "most_popular", app_testing::clips_feed(urls, site.url("/media/thumb.jpg")));
    const std::string downloads = profile.data_folder() + "/MyDownload";
    const auto finished_files = [&] {
        int n = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(downloads, error))
            n += entry.path().extension() == ".mp4";
        return n;
    };
    const auto thumbnail_shown = [&](Screen::WindowId w, int row) {
        return screen.count(w, {278, 84 + 124 * row}, {40, 40}, [](std::uint32_t p) {
            return std::max({red(p), green(p), blue(p)}) - std::min({red(p), green(p), blue(p)}) > 120;
        }) > 1000;
    };
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        Screen::WindowId w = start(std::size_t(round));
        ASSERT_NE(w, 0u) << how_it_ended();
        if (round == 0) {
            screen.click(w, {star.x + star_size.width / 2, star.y + star_size.height / 2});
            ASSERT_TRUE(wait_until([&] { return number("SELECT count(*) FROM rssitem WHERE mark_favorite = 1") == 1; }, 20s));
        }
        ASSERT_TRUE(wait_until([&] { return thumbnail_shown(w, round) && screen.at_rest(w, list_origin, list_size); }, 60s));
        const int before = finished_files();
        screen.drag(w, {278, 84 + 124 * round}, {925, 150});
        ASSERT_TRUE(wait_until([&] { return finished_files() > before; }, 60s)) << "the download finishes; " << how_it_ended();
        ASSERT_EQ(::kill(program->pid(), SIGTERM), 0);
        EXPECT_EQ(program->wait(60s), 0) << "the quit path's exit code; " << how_it_ended();
        EXPECT_EQ(plat::read_file(profile / "err.txt").bytes.find("terminate called"), std::string::npos);
        EXPECT_EQ(number("SELECT count(*) FROM rssitem WHERE mark_favorite = 1"), 1) << "the stored star stays";
    }
}

// A database written by an older build, its item table without `mark_hd`:
// the next start shows the stored rows (the table takes the program's
// layout) rather than an empty window.
TEST_F(MarksEndToEnd, AnItemTableOfAnOlderLayoutStillShowsItsRows)
{
    Screen::WindowId w = start(0);
    ASSERT_NE(w, 0u) << how_it_ended();
    quit(w);
    ASSERT_EQ(number("SELECT count(*) FROM rssitem"), clip_count);
    ASSERT_TRUE(change("DROP INDEX IF EXISTS rssitem_channel_page; ALTER TABLE rssitem DROP COLUMN mark_hd;"));
    // Nothing is due: the rows shown are the stored ones.
    ASSERT_TRUE(change("UPDATE rsschannel SET last_update_time = 9000000000000000000;"));
    site.serve(feeds_path + "most_popular", feed_testing::feed_xml({}));

    w = start(1);
    ASSERT_NE(w, 0u) << "the stored rows show; " << how_it_ended();
    shot(w, "older-1-rows");
    EXPECT_EQ(number("SELECT count(*) FROM pragma_table_info('rssitem') WHERE name = 'mark_hd'"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM rssitem"), clip_count);
    quit(w);
}

}

// Mounts made by a test stay in this process (and the program it starts).
int main(int argc, char** argv)
{
    private_mounts_problem = app_testing::enter_private_mounts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
