// Downloads as a new user makes them, on the fixture's desktop (Xvfb and
// openbox), with a fresh profile: a video site on 127.0.0.1 serves three
// clips under every standard channel, and the user drags their thumbnails
// into the download pane. Every download must end with a whole file and a
// row that says "Finished", or a row that says in red why not: a clip the
// site does not have, a title longer than a file name may be, a folder
// removed while the clip arrives, the program killed half way, a read-only
// folder beside a favourite's fetch of the same clip, a full disk. The last
// two need a small file system of the test's own (skipped where none can be
// mounted). Frames: artifacts/e2e-downloads-<case>-<n>-<step>.png.

#include "core/app/testing/EndToEnd.h"
#include "core/app/testing/SmallDisk.h"
#include "platform/base/Utf.h"
#include "platform/fs/testing/ScopedEnvironment.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/net/testing/LoopbackServer.h"

#include <httplib.h>
#include <sqlite3.h>

#include <X11/keysym.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;
namespace fs = std::filesystem;

std::string private_mounts_problem = "not tried";   // set by main

// Where things are in the 1024 x 768 window of a fresh profile.
constexpr Point whole{0, 0};
constexpr Size whole_size{1024, 768};
constexpr int list_row_step = 124;   // rows of the feed list lie 124 apart
constexpr Point first_star{782, 43};       // the first row's star
constexpr Point first_arrow{757, 42};      // the first row's download arrow
constexpr Point search_field{490, 12};
constexpr Point pane_title{900, 35};       // the download pane's title bar: a click folds or unfolds it
constexpr Point folder_button{1008, 34};   // its folder button
// A pane row is 58 high from y 45; the line under its title says what became of its download.
constexpr int pane_row_step = 58;
constexpr Point pane_note{899, 83};
constexpr Size pane_note_size{121, 16};

// A title of 300 bytes (100 three-byte characters): only 75 fit a file name
// with room for what is added to it.
const std::string long_title = [] {
    std::string title;
    for (int i = 0; i < 100; ++i) title += "\xE7\x8C\xAB";
    return title;
}();

bool reddish(std::uint32_t p) { return colour::red(p) > 150 && colour::green(p) < 130 && colour::blue(p) < 130; }
bool white(std::uint32_t p) { return colour::lowest(p) > 200; }
bool vivid(std::uint32_t p) { return colour::spread(p) > 120; }

std::uintmax_t size_of(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One clip served whole up to hold_at bytes, the rest only once released;
// ranges are answered, so a download resumes where it stood.
class HeldClip {
public:
    HeldClip(std::string body, std::size_t hold_at) : m_body(std::move(body)), m_hold_at(hold_at)
    {
        m_site.server.Get("/held.flv", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(m_body.size(), "video/x-flv",
                                          [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              return send(offset, length, sink);
                                          });
        });
        m_site.start();
    }
    ~HeldClip() { release(); }
    HeldClip(const HeldClip&) = delete;
    HeldClip& operator=(const HeldClip&) = delete;

    std::string url() const { return m_site.url("/held.flv"); }
    void release()
    {
        std::scoped_lock hold(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    // Waits until the bytes before the hold went out.
    bool wait_held()
    {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, 60s, [&] { return m_sent >= m_hold_at; });
    }

private:
    bool send(std::size_t offset, std::size_t length, httplib::DataSink& sink)
    {
        std::size_t end = offset + std::min<std::size_t>(length, 16384);
        {
            std::unique_lock hold(m_lock);
            if (!m_released && offset >= m_hold_at) {
                m_changed.wait_for(hold, 60s, [&] { return m_released; });
                if (!m_released) return false;
            }
            if (!m_released) end = std::min(end, m_hold_at);
        }
        if (!sink.write(m_body.data() + offset, end - offset)) return false;
        std::scoped_lock hold(m_lock);
        m_sent = std::max(m_sent, end);
        m_changed.notify_all();
        return true;
    }

    const std::string m_body;
    const std::size_t m_hold_at;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;   // guarded by m_lock
    std::size_t m_sent = 0;    // guarded by m_lock: the furthest byte sent
    plat::LoopbackServer<httplib::Server> m_site;   // last: stopped before the rest go
};

class DownloadsEndToEnd : public EndToEnd {
protected:
    DownloadsEndToEnd() : EndToEnd("downloads") {}

    void prepare() override
    {
        ASSERT_TRUE(serve_thumbnail()) << "ffmpeg made the thumbnail";
        clip = serve_clip("/media/clip.flv", {.seconds = 6, .tone_hz = 550});
        ASSERT_GT(clip.size(), 100000u) << "ffmpeg made the clip";
        site.serve("/media/long.flv", clip, "video/x-flv");
    }

    // The site's channels list these three clips (the second title may be replaced).
    void serve_feed(const std::vector<std::string>& urls, const std::string& second_title = {})
    {
        std::string feed = clips_feed(urls, site.url("/media/thumb.jpg"));
        if (!second_title.empty()) {
            const std::string old = "<title>Clip 2</title>";
            feed.replace(feed.find(old), old.size(), "<title>" + second_title + "</title>");
        }
        serve_on_every_channel(feed);
    }

    void start()
    {
        ASSERT_NE(EndToEnd::start(), 0u) << how_it_ended();
        ASSERT_TRUE(wait_until([&] { return count(row_thumbnail, {40, 40}, vivid) > 1000 && window_at_rest(); }, 60s))
            << "the channel's rows show\n" << how_it_ended();
    }
    void quit()
    {
        EndToEnd::quit();
        program.reset();
    }
    void drag_to_pane(int row)
    {
        screen.drag(window(), {row_thumbnail.x, row_thumbnail.y + list_row_step * row}, download_pane);
    }

    bool window_at_rest() { return screen.at_rest(window(), whole, whole_size); }
    // What the line under a pane row's title shows.
    bool says_finished(int row) { return count({pane_note.x, pane_note.y + pane_row_step * row}, pane_note_size, white) > 20; }
    bool says_failed(int row) { return count({pane_note.x, pane_note.y + pane_row_step * row}, pane_note_size, reddish) > 20; }

    std::string downloads() const { return profile.data_folder() + "/MyDownload"; }
    bool whole_file(const std::string& path) { return size_of(path) == clip.size(); }

    // The pane's stored row of the item titled title: "percent status", "" when none.
    std::string stored_row(const std::string& title)
    {
        sqlite3* db = nullptr;
        std::string row;
        if (sqlite3_open_v2((profile.data_folder() + "/Rss.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 1000);
            sqlite3_stmt* query = nullptr;
            const char* sql = "SELECT d.percent, d.status FROM itemdownloadinfo d JOIN rssitem i ON i.id = d.id "
                              "WHERE i.rss_item_title = ?";
            if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(query, 1, title.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(query) == SQLITE_ROW)
                    row = std::to_string(sqlite3_column_int(query, 0)) + " " + std::to_string(sqlite3_column_int(query, 1));
            }
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
        return row;
    }

    std::string clip;
};

// A clip downloads whole and its row says "Finished"; a clip the site does
// not have leaves no file (not even an empty temporary one) and its row says
// why in red; a 300-byte title downloads under a name cut to fit.
TEST_F(DownloadsEndToEnd, EachDownloadEndsWholeOrSaysWhyNot)
{
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")}, long_title);
    start();
    shot("each-1-channel");

    drag_to_pane(0);
    EXPECT_TRUE(wait_until([&] { return whole_file(downloads() + "/Clip 1.mp4") && says_finished(0); }, 60s))
        << "the clip arrives whole and its row says so\n" << how_it_ended();
    drag_to_pane(1);
    std::string cut;
    for (int i = 0; i < 75; ++i) cut += "\xE7\x8C\xAB";
    EXPECT_TRUE(wait_until([&] { return whole_file(downloads() + "/" + cut + ".mp4") && says_finished(1); }, 60s))
        << "the long title's clip arrives under a name cut to fit\n" << how_it_ended();
    drag_to_pane(2);
    EXPECT_TRUE(wait_until([&] { return says_failed(2) && window_at_rest(); }, 60s))
        << "the missing clip's row says it failed\n" << how_it_ended();
    shot("each-2-finished-and-failed");
    EXPECT_EQ(files_in(downloads()), (std::vector<std::string>{"Clip 1.mp4", cut + ".mp4"})) << "nothing else is left";
    EXPECT_EQ(stored_row("Clip 1"), "100 3");
    EXPECT_NE(stored_row("Clip 3").substr(0, 3), "100");
    quit();
}

// A download killed half way (kill -9) goes on at the next start and its row
// ends finished once the file is whole; a download finished before keeps
// its modification time across the restart.
TEST_F(DownloadsEndToEnd, AKilledDownloadEndsFinishedAndAFinishedOneKeepsItsTime)
{
    HeldClip held(clip, clip.size() / 2);
    serve_feed({site.url("/media/clip.flv"), held.url(), site.url("/media/long.flv")});
    start();
    drag_to_pane(0);
    const std::string first = downloads() + "/Clip 1.mp4";
    ASSERT_TRUE(wait_until([&] { return whole_file(first) && says_finished(0); }, 60s)) << how_it_ended();
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, first.c_str(), long_ago, 0), 0);

    drag_to_pane(1);
    ASSERT_TRUE(held.wait_held()) << "the second clip is half way\n" << how_it_ended();
    program->kill_hard();
    program.reset();
    start();
    held.release();
    const std::string second = downloads() + "/Clip 2.mp4";
    EXPECT_TRUE(wait_until([&] { return whole_file(second) && stored_row("Clip 2") == "100 3"; }, 60s))
        << "the killed download ends whole and its row finished; row " << stored_row("Clip 2") << "\n"
        << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return says_finished(1) && window_at_rest(); }, 30s));
    shot("killed-1-finished");
    EXPECT_EQ(clip, [&] {
        std::string bytes;
        if (FILE* f = std::fopen(second.c_str(), "rb")) {
            char buffer[65536];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
            std::fclose(f);
        }
        return bytes;
    }()) << "resumed exactly";
    quit();
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << "the finished file was not written again";
}

// Search hits are items like any other: one dragged onto the pane and one
// by its download arrow both download, and their rows say "Finished".
TEST_F(DownloadsEndToEnd, SearchHitsDownloadDraggedAndByTheirArrow)
{
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")});
    std::string hits = clips_feed({site.url("/media/hit1.flv"), site.url("/media/hit2.flv")},
                                               site.url("/media/thumb.jpg"));
    for (const char* n : {"1", "2"}) {
        const std::string old = std::string("<title>Clip ") + n + "</title>";
        hits.replace(hits.find(old), old.size(), std::string("<title>Hit ") + n + "</title>");
        site.serve(std::string("/media/hit") + n + ".flv", clip, "video/x-flv");
    }
    site.serve("/feeds/base/videos", hits);
    start();
    screen.click(window(), search_field);
    type("hit");
    screen.press(window(), {XK_Return});
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("feed list: page 1 of 1 shows 2 rows") && window_at_rest(); },
                           60s)) << "the search shows its two hits\n" << how_it_ended();
    shot("search-1-hits");

    drag_to_pane(0);
    EXPECT_TRUE(wait_until([&] { return whole_file(downloads() + "/Hit 1.mp4") && says_finished(0); }, 60s))
        << "the dragged hit downloads\n" << how_it_ended();
    screen.click(window(), {first_arrow.x, first_arrow.y + list_row_step});
    EXPECT_TRUE(wait_until([&] { return whole_file(downloads() + "/Hit 2.mp4") && says_finished(1); }, 60s))
        << "the hit's arrow downloads it\n" << how_it_ended();
    EXPECT_TRUE(wait_until([&] { return window_at_rest(); }, 30s));
    shot("search-2-downloaded");
    EXPECT_EQ(stored_row("Hit 1"), "100 3");
    EXPECT_EQ(stored_row("Hit 2"), "100 3");
    quit();
}

// The pane's folder button opens the folder and leaves the pane as it was;
// a download started by a row's arrow while the pane is folded unfolds it
// with the new row laid out under the title, and a drop after the fold
// still starts its download.
TEST_F(DownloadsEndToEnd, TheFolderButtonAndTheFoldLeaveThePaneWorking)
{
    // The desktop's opener: it notes what it is handed, and succeeds.
    plat::TempFolder tools;
    const std::string opened = tools.path() + "/opened";
    {
        std::ofstream script(tools.path() + "/xdg-open");
        script << "#!/bin/sh\necho \"$1\" >> '" << opened << "'\n";
    }
    fs::permissions(tools.path() + "/xdg-open", fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    plat::ScopedEnvironment path("PATH", (tools.path() + ":" + (old_path ? old_path : "/usr/bin:/bin")).c_str());
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")});
    start();
    drag_to_pane(0);
    ASSERT_TRUE(wait_until([&] { return says_finished(0) && window_at_rest(); }, 60s)) << how_it_ended();

    screen.click(window(), folder_button);
    EXPECT_TRUE(wait_until([&] { return size_of(opened) > 0; }, 20s)) << "the opener is handed the folder";
    EXPECT_TRUE(wait_until([&] { return window_at_rest(); }, 20s));
    shot("fold-1-folder-opened");
    EXPECT_TRUE(says_finished(0)) << "the folder button leaves the pane unfolded";

    screen.click(window(), pane_title);
    ASSERT_TRUE(wait_until([&] { return !says_finished(0) && window_at_rest(); }, 20s)) << "a title click folds it";
    shot("fold-2-folded");
    screen.click(window(), {first_arrow.x, first_arrow.y + list_row_step});
    EXPECT_TRUE(wait_until([&] { return says_finished(0) && says_finished(1) && window_at_rest(); }, 60s))
        << "the arrow's download unfolds the pane on its row\n" << how_it_ended();
    shot("fold-3-unfolded-on-the-new-row");
    drag_to_pane(2);
    EXPECT_TRUE(wait_until([&] { return says_failed(2) && window_at_rest(); }, 60s))
        << "a drop after the fold starts its download\n" << how_it_ended();
    shot("fold-4-dropped");
    quit();
}

// The download folder is removed while the clip arrives: the row says so
// in red and is never finished.
TEST_F(DownloadsEndToEnd, AFolderRemovedMidwayIsSaidOnTheRow)
{
    HeldClip held(clip, clip.size() / 2);
    serve_feed({held.url(), site.url("/media/clip.flv"), site.url("/media/long.flv")});
    start();
    drag_to_pane(0);
    ASSERT_TRUE(held.wait_held()) << how_it_ended();
    fs::remove_all(downloads());
    held.release();
    EXPECT_TRUE(wait_until([&] { return says_failed(0) && window_at_rest(); }, 60s))
        << "the row says the folder went\n" << how_it_ended();
    shot("removed-1-failed");
    EXPECT_NE(stored_row("Clip 1").substr(0, 3), "100");
    EXPECT_FALSE(says_finished(0));
    quit();
}

// The download folder on a tmpfs mounted read-only: the drop is refused and
// its row says so; a star on the same item fetches its clip into the cache,
// and the row never takes that copy for its own.
TEST_F(DownloadsEndToEnd, OnASmallDiskAReadOnlyFolderBesideAFavouritesFetch)
{
    if (!private_mounts_problem.empty()) GTEST_SKIP() << "no file system can be mounted here: " << private_mounts_problem;
    SmallDisk disk(downloads(), "1m", SmallDisk::Access::ReadOnly);
    if (!disk.problem().empty()) GTEST_SKIP() << "no file system can be mounted here: " << disk.problem();
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")});
    start();
    drag_to_pane(0);
    ASSERT_TRUE(wait_until([&] { return says_failed(0) && window_at_rest(); }, 60s))
        << "the refused download says so\n" << how_it_ended();
    screen.click(window(), first_star);
    const std::string fetched = "ostrel: task added: " + site.url("/media/clip.flv") + " into ";
    ASSERT_TRUE(wait_until([&] { return debug_log.holds(fetched); }, 60s)) << "the favourite's clip is fetched\n"
                                                                        << how_it_ended();
    const std::string line = debug_log.lines_starting(fetched);
    const std::string cache_file = line.substr(fetched.size(), line.find('\n') - fetched.size());
    ASSERT_TRUE(wait_until([&] { return whole_file(cache_file); }, 60s)) << cache_file;
    // A failure heard after the cache copy's end: by then the page has heard that end too.
    drag_to_pane(2);
    ASSERT_TRUE(wait_until([&] { return says_failed(1) && window_at_rest(); }, 60s)) << how_it_ended();
    shot("readonly-1-refused");
    EXPECT_TRUE(says_failed(0)) << "the row stays failed";
    EXPECT_FALSE(says_finished(0));
    EXPECT_NE(stored_row("Clip 1").substr(0, 3), "100") << "never finished without its file";
    quit();
}

// The download folder on a small tmpfs that the clip cannot fit: the row
// says the disk is full, and once the download failed the disk has all its
// room again.
TEST_F(DownloadsEndToEnd, OnASmallDiskAFullDiskGivesItsSpaceBack)
{
    if (!private_mounts_problem.empty()) GTEST_SKIP() << "no file system can be mounted here: " << private_mounts_problem;
    SmallDisk disk(downloads(), "64k");
    if (!disk.problem().empty()) GTEST_SKIP() << "no file system can be mounted here: " << disk.problem();
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")});
    const unsigned long long room = disk.free_bytes();
    start();
    drag_to_pane(0);
    ASSERT_TRUE(wait_until([&] { return says_failed(0) && window_at_rest(); }, 60s))
        << "the row says the disk is full\n" << how_it_ended();
    shot("full-1-failed");
    EXPECT_EQ(disk.free_bytes(), room) << "the failed download holds no room";
    EXPECT_EQ(files_in(downloads()), std::vector<std::string>{});
    quit();
}

}

// Mounts made by a test stay in this process (and the program it starts).
int main(int argc, char** argv)
{
    private_mounts_problem = enter_private_mounts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
