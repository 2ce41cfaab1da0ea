// A user's marks end to end, on the fixture's desktop (Xvfb and openbox),
// with a fresh profile and a feed site on 127.0.0.1 serving three clips in
// the start page's channel: a star given while the feed database's disk is
// full (the data folder on a small file system of the test's own) is said,
// not shown, and still unset after a restart; quits the moment a download
// finishes end with the quit path's code; a database whose item table is of
// an older layout (no `mark_hd`) still shows its rows.
// Frames: artifacts/e2e-marks-<case>-<n>-<step>.png.

#include "core/app/testing/EndToEnd.h"
#include "core/app/testing/SmallDisk.h"
#include "platform/fs/Files.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

// Set by main: empty when a small file system can be mounted here, else why not.
std::string private_mounts_problem = "not tried";

constexpr int clip_count = 3;

// The first row's star (a click lands in its middle), and the rows of the
// list that come to rest once shown.
constexpr Point star{774, 37};
constexpr Size star_size{16, 12};
constexpr Point star_middle{star.x + star_size.width / 2, star.y + star_size.height / 2};
constexpr Size rows_size{615, 370};
constexpr int row_step = 124;

// The plate behind a chosen star: a middle grey.
bool is_plate(std::uint32_t p) { return colour::lowest(p) > 45 && colour::highest(p) < 115 && colour::spread(p) < 16; }
// A row's title and text, grey on the row's near-black page.
bool is_text(std::uint32_t p) { return colour::lowest(p) > 90; }

class MarksEndToEnd : public EndToEnd {
protected:
    MarksEndToEnd() : EndToEnd("marks") {}

    void prepare() override
    {
        FreshProfile::set_value(u"EnablePrefetch", 0);
        serve_on_every_channel(feed_testing::feed_xml({}));
        site.serve(feeds_path + "most_popular", feed_testing::feed_xml(feed_testing::numbered_items(clip_count)));
    }

    // Started, with the start page's rows shown and at rest (the n-th page
    // shown since the test began); 0 when they do not show.
    Screen::WindowId start_showing_rows(std::size_t pages_shown_before)
    {
        const Screen::WindowId w = start();
        if (w == 0)
            return 0;
        const std::string rows = "feed list: page 1 of 1 shows " + std::to_string(clip_count) + " rows";
        const bool shown = wait_until([&] {
            return debug_log.count(rows) > pages_shown_before && count(list_area, rows_size, is_text) > 200 &&
                   at_rest(list_area, rows_size);
        }, 120s);
        return shown ? w : 0;
    }
    bool starred() { return count(star, star_size, is_plate) > 60; }
    std::string database() const { return profile.data_folder() + "/Rss.db"; }
    // One number from the feed database, through a connection of the test's
    // own; -1 when it cannot be read, so that a count of 0 is one read.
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
};

// The star is clicked once the disk is full: the user is told in a message
// box, the row shows no star, My Favorites has none, and after room is made
// and the program started again the star is still unset.
TEST_F(MarksEndToEnd, AStarOnAFullDiskIsSaidNotShownAndStillUnsetAfterARestart)
{
    if (!private_mounts_problem.empty())
        GTEST_SKIP() << "no small file system can be mounted here: " << private_mounts_problem;
    SmallDisk disk(profile / "data", "1m");
    if (!disk.problem().empty())
        GTEST_SKIP() << "no small file system can be mounted here: " << disk.problem();
    ASSERT_NE(start_showing_rows(0), 0u) << "the start page shows its rows; " << how_it_ended();
    ASSERT_FALSE(starred());
    shot("disk-1-rows");

    ASSERT_TRUE(disk.fill_but(0));
    click_at_rest(star_middle, list_area, rows_size);
    const Screen::WindowId box = message_box("Strimo");
    ASSERT_NE(box, 0u) << "the failed write is said; " << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return screen.at_rest(box, {0, 0}, screen.size(box)); }, 20s));
    shot(box, "disk-2-message");
    EXPECT_TRUE(debug_log.holds("were not stored; the row keeps its stored look")) << how_it_ended();
    screen.press(box, {XK_Return});
    EXPECT_TRUE(wait_until([&] { return !screen.viewable(box); }, 20s)) << "Enter answers the message";
    EXPECT_TRUE(wait_until([&] { return at_rest(list_area, rows_size); }, 20s));
    shot("disk-3-after");
    EXPECT_FALSE(starred()) << "the row keeps its stored look";
    EXPECT_EQ(number("SELECT count(*) FROM rssitem WHERE mark_favorite = 1"), 0);
    quit();

    disk.empty();
    ASSERT_NE(start_showing_rows(1), 0u) << how_it_ended();
    shot("disk-4-restarted");
    EXPECT_FALSE(starred());
    EXPECT_EQ(number("SELECT count(*) FROM rssitem WHERE mark_favorite = 1"), 0);
    quit();
}

// Quits (SIGTERM, which runs the exit sequence of Alt+X) each the moment a
// download finishes, the download manager's event thread then marking the
// item: each ends with the quit path's code, no exception ends the process,
// and the star stored before is still there. (The count is small here; the
// controller's own test quits fifty times while downloads finish.)
TEST_F(MarksEndToEnd, QuitsTheMomentADownloadFinishesEndWithTheQuitPathsCode)
{
    constexpr int rounds = 3;
    ASSERT_TRUE(serve_thumbnail()) << "ffmpeg made the thumbnail";
    std::vector<std::string> urls;
    for (int n = 1; n <= rounds; ++n) {
        const std::string path = "/media/clip" + std::to_string(n) + ".flv";
        ASSERT_FALSE(serve_clip(path, {.seconds = 1}).empty()) << "ffmpeg made clip " << n;
        urls.push_back(site.url(path));
    }
    site.serve(feeds_path + "most_popular", clips_feed(urls, site.url("/media/thumb.jpg")));
    const std::string downloads = profile.data_folder() + "/MyDownload";
    const auto finished_files = [&] {
        int n = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(downloads, error))
            n += entry.path().extension() == ".mp4";
        return n;
    };
    const auto thumbnail_shown = [&](int row) {
        return count({row_thumbnail.x, row_thumbnail.y + row_step * row}, {40, 40},
                     [](std::uint32_t p) { return colour::spread(p) > 120; }) > 1000;
    };
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        ASSERT_NE(start_showing_rows(std::size_t(round)), 0u) << how_it_ended();
        if (round == 0) {
            click_at_rest(star_middle, list_area, rows_size);
            ASSERT_TRUE(wait_until([&] { return number("SELECT count(*) FROM rssitem WHERE mark_favorite = 1") == 1; }, 20s));
        }
        ASSERT_TRUE(wait_until([&] { return thumbnail_shown(round) && at_rest(list_area, rows_size); }, 60s));
        const int before = finished_files();
        screen.drag(window(), {row_thumbnail.x, row_thumbnail.y + row_step * round}, download_pane);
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
    ASSERT_NE(start_showing_rows(0), 0u) << how_it_ended();
    quit();
    ASSERT_EQ(number("SELECT count(*) FROM rssitem"), clip_count);
    ASSERT_TRUE(change("DROP INDEX IF EXISTS rssitem_channel_page; ALTER TABLE rssitem DROP COLUMN mark_hd;"));
    // Nothing is due: the rows shown are the stored ones.
    ASSERT_TRUE(change("UPDATE rsschannel SET last_update_time = 9000000000000000000;"));
    site.serve(feeds_path + "most_popular", feed_testing::feed_xml({}));

    ASSERT_NE(start_showing_rows(1), 0u) << "the stored rows show; " << how_it_ended();
    shot("older-1-rows");
    EXPECT_EQ(number("SELECT count(*) FROM pragma_table_info('rssitem') WHERE name = 'mark_hd'"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM rssitem"), clip_count);
    quit();
}

}

// Mounts made by a test stay in this process (and the program it starts):
// the process takes a mount namespace of its own before any thread starts.
int main(int argc, char** argv)
{
    private_mounts_problem = app_testing::enter_private_mounts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
