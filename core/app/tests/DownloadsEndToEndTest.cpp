// Downloads as a new user makes them, on the fixture's desktop (Xvfb and
// openbox), with a fresh profile: a video site on 127.0.0.1 serves three
// clips under every standard channel, and the user drags their thumbnails
// into the download pane. Every download must end with a whole file and a
// row that says "Finished", or a row that says in red why not: a clip the
// site does not have, a title longer than a file name may be, a folder
// removed while the clip arrives, the program killed half way, a read-only
// folder beside a favourite's fetch of the same clip, a full disk, a folder
// on an overlay. The last three need a file system of the test's own
// (skipped where none can be mounted). Rows of one title are told apart by their tips, and a finished
// file is held by nothing and plays from the disk. A row's percentage reads
// on any thumbnail, and its note ends before its remove button.
// Frames: artifacts/e2e-downloads-<case>-<n>-<step>.png.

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
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
constexpr Point search_box{430, 0};
constexpr Size search_box_size{156, 25};
constexpr Point search_text{443, 6};   // where its first letters stand
constexpr Size search_text_size{26, 12};
constexpr Point pane_title{900, 35};       // the download pane's title bar: a click folds or unfolds it
constexpr Point folder_button{1008, 34};   // its folder button
// A pane row is 58 high from y 45; the line under its title says what became of its download.
constexpr int pane_row_step = 58;
constexpr Point pane_row_title{950, 60};
constexpr Point pane_note{899, 83};
constexpr Size pane_note_size{121, 16};
constexpr Point pane_percent{832, 86};      // along the foot of a row's thumbnail, under its mark
constexpr Size pane_percent_size{62, 11};
constexpr Point pane_row_mark{863, 74};     // the selected row's pause or play mark, on its thumbnail
constexpr Point remove_mark{1000, 82};      // on the first pane row, once it is selected
constexpr Size remove_mark_size{14, 8};
// The columns of the whole button round that mark, from its top to the foot
// of the note's line (the note's descenders and dots stand lower than the button).
constexpr Point remove_button{999, 78};
constexpr Size remove_button_size{16, 21};
constexpr Point below_the_rows{500, 560};   // the feed list's own space: no tip tells about it
// The settings window's playback tab, and on it the download folder's field and its button.
constexpr Point playback_tab{69, 687};
constexpr Point download_folder_field{290, 638};
constexpr Size download_folder_field_size{316, 14};
constexpr Point download_folder_button{627, 645};

// A title of 300 bytes (100 three-byte characters): only 75 fit a file name
// with room for what is added to it.
const std::string long_title = [] {
    std::string title;
    for (int i = 0; i < 100; ++i) title += "\xE7\x8C\xAB";
    return title;
}();

bool reddish(std::uint32_t p) { return colour::red(p) > 150 && colour::green(p) < 130 && colour::blue(p) < 130; }
// Any pixel of red text, its faint edges too, on the grey face.
bool red_tinted(std::uint32_t p) { return colour::red(p) > std::max(colour::green(p), colour::blue(p)) + 30; }
// Typed words on the search box's light field.
bool dark(std::uint32_t p) { return colour::highest(p) < 110; }
// The accent's tint of a field's selection, on the field's light grey.
bool selection_tint(std::uint32_t p) { return colour::red(p) - colour::blue(p) > 30; }
// A tooltip's text, blue on its light plate.
bool tip_blue(std::uint32_t p) { return colour::blue(p) > 200 && colour::red(p) < 60 && colour::green(p) < 60; }
bool white(std::uint32_t p) { return colour::lowest(p) > 200; }
bool vivid(std::uint32_t p) { return colour::spread(p) > 120; }

// How light a pixel looks (relative luminance of sRGB), and how plainly two
// pixels stand apart, as the legibility of text is judged: small text needs 4.5 : 1.
double luminance(std::uint32_t p)
{
    const auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour::red(p)) + 0.7152 * linear(colour::green(p)) + 0.0722 * linear(colour::blue(p));
}
double contrast(std::uint32_t a, std::uint32_t b)
{
    const double first = luminance(a), second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}
constexpr double legible_contrast = 4.5;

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
            {
                std::scoped_lock hold(m_lock);
                ++m_requests;
            }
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
    int requests()
    {
        std::scoped_lock hold(m_lock);
        return m_requests;
    }
    // Holds the bytes after the hold again, for the requests from now on.
    void hold_again()
    {
        std::scoped_lock hold(m_lock);
        m_released = false;
        m_sent = 0;
    }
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
    int m_requests = 0;        // guarded by m_lock
    std::size_t m_sent = 0;    // guarded by m_lock: the furthest byte sent
    plat::LoopbackServer<httplib::Server> m_site;   // last: stopped before the rest go
};

// The desktop's folder chooser, for a program started while this lives: it
// answers `folder` as the folder the user picks.
class FolderChooser {
public:
    explicit FolderChooser(const std::string& folder) : m_path("PATH", search_path(folder).c_str()) {}

private:
    std::string search_path(const std::string& folder)
    {
        {
            std::ofstream script(m_tools.path() + "/zenity");
            script << "#!/bin/sh\necho '" << folder << "'\n";
        }
        fs::permissions(m_tools.path() + "/zenity", fs::perms::owner_all);
        const char* old_path = std::getenv("PATH");
        return m_tools.path() + ":" + (old_path ? old_path : "/usr/bin:/bin");
    }

    plat::TempFolder m_tools;
    plat::ScopedEnvironment m_path;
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

    // The site's channels list these three clips ("Clip 1", ...; a title
    // given replaces the clip's of its place).
    void serve_feed(const std::vector<std::string>& urls, const std::vector<std::string>& titles = {})
    {
        std::string feed = clips_feed(urls, site.url("/media/thumb.jpg"));
        for (std::size_t i = 0; i < titles.size(); ++i) {
            if (titles[i].empty()) continue;
            const std::string old = "<title>Clip " + std::to_string(i + 1) + "</title>";
            feed.replace(feed.find(old), old.size(), "<title>" + titles[i] + "</title>");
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
    // "Waiting", grey, where a download waits for a slot (left of the remove mark).
    bool says_waiting(int row)
    {
        return count({pane_note.x, pane_note.y + pane_row_step * row}, {80, pane_note_size.height},
                     [](std::uint32_t p) { return colour::spread(p) < 24 && colour::lowest(p) > 120 && colour::highest(p) < 200; }) > 20;
    }
    // The foot of a row's thumbnail, where its percentage shows: compared
    // with the same clip's thumbnail bare (the test pictures are colour bars).
    std::vector<std::uint32_t> percent_place(int row)
    {
        return pixels({pane_percent.x, pane_percent.y + pane_row_step * row}, pane_percent_size);
    }
    // The pixels of a row's percentage that stand out legibly from what lies
    // behind the text: the place's most common colour (the picture under it,
    // or a plate drawn there).
    int legible_percent_pixels(int row)
    {
        const auto place = percent_place(row);
        std::map<std::uint32_t, int> seen;
        for (const std::uint32_t p : place) ++seen[p];
        if (seen.empty()) return 0;
        const std::uint32_t behind =
            std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
        return int(std::count_if(place.begin(), place.end(), [&](std::uint32_t p) { return contrast(p, behind) >= legible_contrast; }));
    }
    bool shows_percent(int row, const std::vector<std::uint32_t>& bare)
    {
        const auto now = percent_place(row);
        int changed = 0;
        for (std::size_t i = 0; i < now.size() && i < bare.size(); ++i) changed += now[i] != bare[i];
        return changed > 20;
    }

    // A tooltip's text in the window: the pixels of the tip's blue that were
    // not there in `before` (the window without it; the thumbnails' blue
    // stays out). Inclusive edges.
    struct Box {
        int left = whole_size.width, top = whole_size.height, right = -1, bottom = -1;
    };
    std::optional<Box> tip_text(const std::vector<std::uint32_t>& before)
    {
        const auto now = pixels(whole, whole_size);
        if (now.size() != before.size()) return std::nullopt;
        Box box;
        int seen = 0;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i] == before[i] || !tip_blue(now[i])) continue;
            const int x = int(i) % whole_size.width, y = int(i) / whole_size.width;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
            ++seen;
        }
        if (seen < 20) return std::nullopt;
        return box;
    }
    // The tip's light plate shows left, right and above its text, and its
    // text ends above the window's bottom: no edge of the tip is cut off by
    // the window's. (The plate has no room under the text's descenders.)
    ::testing::AssertionResult plate_around(const Box& text)
    {
        const int middle_x = (text.left + text.right) / 2, middle_y = (text.top + text.bottom) / 2;
        const struct {
            const char* side;
            Point at;
        } sides[] = {{"left", {text.left - 3, middle_y}}, {"right", {text.right + 3, middle_y}},
                     {"top", {middle_x, text.top - 3}}};
        if (text.bottom + 3 >= whole_size.height)
            return ::testing::AssertionFailure() << "the text reaches the window's bottom at " << text.bottom;
        for (const auto& side : sides) {
            const bool inside = side.at.x >= 0 && side.at.y >= 0 && side.at.x < whole_size.width && side.at.y < whole_size.height;
            if (!inside || !pixel_is(side.at, colour::light))
                return ::testing::AssertionFailure() << "no plate " << side.side << " of the text at (" << text.left << ", "
                                                     << text.top << ")-(" << text.right << ", " << text.bottom << ")";
        }
        return ::testing::AssertionSuccess();
    }
    // The descriptors of the program that name the file.
    std::vector<std::string> holders_of(const std::string& file)
    {
        std::vector<std::string> held;
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(program->pid()) + "/fd", ec)) {
            const std::string target = fs::read_symlink(fd.path(), ec).string();
            if (target.starts_with(file)) held.push_back(fd.path().string() + " -> " + target);
        }
        return held;
    }

    std::string downloads() const { return profile.data_folder() + "/MyDownload"; }
    bool whole_file(const std::string& path) { return size_of(path) == clip.size(); }

    // Starts the program, chooses folder in the settings and drops the first
    // row on the pane: its clip must arrive there whole, its row finished.
    void download_first_clip_into(const std::string& folder)
    {
        FolderChooser chooser(folder);
        serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")});
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(choose_download_folder());
        drag_to_pane(0);
        ASSERT_TRUE(wait_until([&] { return whole_file(folder + "/Clip 1.mp4") && says_finished(0) && window_at_rest(); },
                               60s))
            << "the clip arrives in the chosen folder\n" << how_it_ended();
    }

    void open_playback_settings()
    {
        screen.click(window(), settings_button);
        ASSERT_TRUE(wait_until([&] { return at_rest({0, 600}, {1024, 168}) && count({27, 640}, {132, 14}, colour::accent) > 200; },
                               20s)) << "the settings window slides in";
        click_at_rest(playback_tab, {0, 600}, {1024, 168});
        ASSERT_TRUE(wait_until([&] { return count({27, 680}, {132, 14}, colour::accent) > 200; }, 20s)) << "its playback tab";
    }

    // Through the settings' playback tab (a FolderChooser made before the
    // start answers the folder): the field must show it, and Apply keeps it.
    void choose_download_folder()
    {
        ASSERT_NO_FATAL_FAILURE(open_playback_settings());
        const auto folder_shown = pixels(download_folder_field, download_folder_field_size);
        click_at_rest(download_folder_button, {0, 600}, {1024, 168});
        ASSERT_TRUE(wait_until([&] { return pixels(download_folder_field, download_folder_field_size) != folder_shown &&
                                            at_rest(download_folder_field, download_folder_field_size); }, 20s))
            << "the field shows the folder chosen\n" << debug_log.tail();
        screen.click(window(), apply_button);
        ASSERT_TRUE(wait_until([&] { return count({27, 640}, {132, 60}, colour::accent) == 0 && window_at_rest(); }, 20s))
            << "the settings window closes";
    }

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
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")}, {"", long_title});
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
    EXPECT_TRUE(wait_until([&] { return says_finished(0) && says_finished(1) && window_at_rest(); }, 30s));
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

// The user chooses another download folder while one download is finished
// and one half way, and starts the program again: both rows stay, the half
// one ends in the folder it began in (nothing fetched again into the new
// one), and the finished clip plays from its file, not from the site.
TEST_F(DownloadsEndToEnd, DownloadsBegunBeforeTheFolderChangedStayWhereTheyBegan)
{
    HeldClip held(clip, clip.size() / 2);
    plat::TempFolder chosen;
    FolderChooser chooser(chosen.path());
    serve_feed({site.url("/media/clip.flv"), held.url(), site.url("/media/long.flv")});
    start();
    drag_to_pane(0);
    const std::string first = downloads() + "/Clip 1.mp4";
    ASSERT_TRUE(wait_until([&] { return whole_file(first) && says_finished(0); }, 60s)) << how_it_ended();
    drag_to_pane(1);
    ASSERT_TRUE(held.wait_held()) << "the second clip is half way\n" << how_it_ended();
    ASSERT_NO_FATAL_FAILURE(choose_download_folder());
    quit();

    start();
    held.release();
    const std::string second = downloads() + "/Clip 2.mp4";
    EXPECT_TRUE(wait_until([&] { return whole_file(second) && says_finished(0) && says_finished(1) && window_at_rest(); },
                           60s))
        << "both rows end finished in the folder they began in\n" << how_it_ended();
    shot("moved-1-both-finished");
    EXPECT_EQ(files_in(chosen.path()), std::vector<std::string>{}) << "nothing fetched again into the new folder";

    site.serve("/media/clip.flv", "not the clip any more", "text/plain");
    const std::size_t asked = site.requests().size();
    const std::size_t shown = debug_log.count("video window: draws the picture");
    screen.click(window(), row_text);
    // The clip's picture in the centre, where the rows were.
    EXPECT_TRUE(wait_until([&] { return debug_log.count("video window: draws the picture") > shown &&
                                        count({300, 230}, {420, 300}, vivid) > 20000; }, 30s))
        << "the row's clip shows its picture\n" << how_it_ended();
    shot("moved-2-playing");
    const auto requests = site.requests();
    EXPECT_EQ(std::count(requests.begin() + std::ptrdiff_t(asked), requests.end(), "/media/clip.flv"), 0)
        << "played from the file, not from the site";
    quit();
}

// Search hits are items like any other: one dragged onto the pane and one
// by its download arrow both download, and their rows say "Finished". The
// words typed in the search box are selected whole by Control+A.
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
    // Keys typed before the box has the focus would go nowhere.
    ASSERT_TRUE(wait_until([&] { return count(search_box, search_box_size, colour::accent) > 50; }, 20s))
        << "the search box takes the focus (its frame in the accent)";
    type("hit");
    ASSERT_TRUE(wait_until([&] { return count(search_text, search_text_size, dark) > 10; }, 20s)) << "the words show";
    // Control+A selects the whole text: the selection's tint lies under it.
    const auto tinted = [&] { return count(search_text, search_text_size, selection_tint); };
    EXPECT_EQ(tinted(), 0);
    screen.press(window(), {XK_Control_L, XK_a});
    EXPECT_TRUE(wait_until([&] { return tinted() > 50; }, 10s)) << "Control+A selects the typed text";
    shot("search-0-all-selected");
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

// Two clips of one long title read alike on their rows ("Cat meets cucu...").
// Hovered, each row's tip tells them apart (the whole title over the name of
// the file each took, the second a free name beside the first's) and lies
// whole inside the window, though the pane stands at its right edge; so
// does the tip of the Settings button in the bottom right corner.
TEST_F(DownloadsEndToEnd, RowsOfOneTitleAreToldApartByTipsWholeInTheWindow)
{
    const std::string twin = "Cat meets cucumber and jumps higher than anyone thought";
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")}, {twin, twin});
    start();
    drag_to_pane(0);
    ASSERT_TRUE(wait_until([&] { return says_finished(0); }, 60s)) << how_it_ended();
    drag_to_pane(1);
    ASSERT_TRUE(wait_until([&] { return says_finished(1); }, 60s)) << how_it_ended();
    EXPECT_EQ(files_in(downloads()), (std::vector<std::string>{twin + " (2).mp4", twin + ".mp4"}));
    screen.move(window(), below_the_rows);
    ASSERT_TRUE(wait_until([&] { return window_at_rest(); }, 20s));
    const auto without = pixels(whole, whole_size);

    std::vector<std::vector<std::uint32_t>> tips;
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE("row " + std::to_string(row + 1));
        screen.move(window(), {pane_row_title.x, pane_row_title.y + pane_row_step * row});
        std::optional<Box> tip;
        ASSERT_TRUE(wait_until([&] { return window_at_rest() && (tip = tip_text(without)); }, 20s))
            << "the row's tip shows\n" << how_it_ended();
        shot("tips-" + std::to_string(row + 1) + "-row");
        EXPECT_TRUE(plate_around(*tip));
        tips.push_back(pixels({tip->left, tip->top}, {tip->right - tip->left + 1, tip->bottom - tip->top + 1}));
    }
    EXPECT_NE(tips[0], tips[1]) << "the tips of the two rows differ";

    screen.move(window(), settings_button);
    std::optional<Box> tip;
    ASSERT_TRUE(wait_until([&] { return window_at_rest() && (tip = tip_text(without)); }, 20s))
        << "the Settings button's tip shows\n" << how_it_ended();
    shot("tips-3-settings");
    EXPECT_TRUE(plate_around(*tip));
    quit();
}

// A clip downloaded into a folder the user chose in the settings: once
// finished the program holds its file no more (a user who deletes it has
// the room back at once), and a double click on its row plays it from that
// file, not from the site, which by then serves something else.
TEST_F(DownloadsEndToEnd, AFinishedDownloadIsLetGoAndPlaysFromItsFile)
{
    plat::TempFolder chosen;
    ASSERT_NO_FATAL_FAILURE(download_first_clip_into(chosen.path()));
    const std::string file = chosen.path() + "/Clip 1.mp4";
    EXPECT_EQ(holders_of(file), std::vector<std::string>{}) << "the finished file is held open";

    site.serve("/media/clip.flv", "not the clip any more", "text/plain");
    const std::size_t asked = site.requests().size();
    const std::size_t shown = debug_log.count("video window: draws the picture");
    screen.click(window(), pane_row_title);
    screen.click(window(), pane_row_title);
    EXPECT_TRUE(wait_until([&] { return debug_log.count("video window: draws the picture") > shown; }, 30s))
        << "the row's clip shows its picture\n" << how_it_ended();
    shot("file-1-playing");
    const auto requests = site.requests();
    EXPECT_EQ(std::count(requests.begin() + std::ptrdiff_t(asked), requests.end(), "/media/clip.flv"), 0)
        << "played from the file, not from the site";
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

// A row removed by its mark while its clip arrives takes its download with
// it: the part file goes and no file comes once the server sends the rest.
// The download went on unseen before (or, paused, kept its part for good).
// The prefetch's request for the pending download's clip fetches no second
// copy into the cache (which went on after the removal).
TEST_F(DownloadsEndToEnd, ARowRemovedMidwayTakesItsDownloadWithIt)
{
    HeldClip held(clip, clip.size() / 2);
    serve_feed({held.url(), site.url("/media/clip.flv"), site.url("/media/long.flv")});
    start();
    drag_to_pane(0);
    ASSERT_TRUE(held.wait_held()) << how_it_ended();
    const std::string added = "ostrel: task added: " + held.url() + " into ";
    const auto cache_copy = [&] { return debug_log.lines_starting(added).find("/ContentCache/") != std::string::npos; };
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("ostrel: no cache copy: " + held.url()) || cache_copy(); }, 60s))
        << "the prefetch asks for the pending download's clip\n" << how_it_ended();
    EXPECT_FALSE(cache_copy()) << "a second transfer of the clip, into the cache";
    ASSERT_TRUE(wait_until([&] { return count(remove_mark, remove_mark_size, colour::pale) >= 10 && window_at_rest(); }, 20s))
        << "the dropped row shows its remove mark\n" << how_it_ended();
    ASSERT_EQ(files_in(downloads()), std::vector<std::string>{"Clip 1.mp4.part"});
    screen.click(window(), {remove_mark.x + 7, remove_mark.y + 4});
    const bool gone = wait_until([&] {
        return stored_row("Clip 1").empty() && files_in(downloads()).empty() &&
               count(remove_mark, remove_mark_size, colour::pale) < 10 && window_at_rest();
    }, 20s);
    shot("removed-midway");
    EXPECT_TRUE(gone) << "the row and its part file went: " << testing::PrintToString(files_in(downloads()));
    quit();
}

// A clip downloaded, its row removed and the clip dropped again shows its
// percentage while it downloads once more, and again after the program is
// killed (kill -9) and started: the item stayed marked downloaded, and the
// row hid its percentage for that mark, telling nothing at all.
TEST_F(DownloadsEndToEnd, AClipDroppedAgainShowsItsProgressAcrossAKill)
{
    HeldClip held(clip, clip.size() / 2);
    held.release();
    serve_feed({held.url(), site.url("/media/clip.flv"), site.url("/media/long.flv")});
    start();
    drag_to_pane(0);
    const std::string file = downloads() + "/Clip 1.mp4";
    ASSERT_TRUE(wait_until([&] { return whole_file(file) && says_finished(0) && window_at_rest(); }, 60s)) << how_it_ended();
    const auto bare = percent_place(0);   // a finished row shows no percentage
    held.hold_again();
    ASSERT_TRUE(wait_until([&] { return count(remove_mark, remove_mark_size, colour::pale) >= 10 && window_at_rest(); }, 20s))
        << "the row shows its remove mark\n" << how_it_ended();
    screen.click(window(), {remove_mark.x + 7, remove_mark.y + 4});
    ASSERT_TRUE(wait_until([&] { return stored_row("Clip 1").empty() && !says_finished(0) && window_at_rest(); }, 20s))
        << "the row went\n" << how_it_ended();

    drag_to_pane(0);
    ASSERT_TRUE(held.wait_held()) << "the held server sent its first half again\n"
                                  << how_it_ended() << "\nthe whole debug log:\n" << debug_log.text();
    const bool shown = wait_until([&] { return shows_percent(0, bare) && window_at_rest(); }, 30s);
    shot("again-1-downloading");
    EXPECT_TRUE(shown) << "the row shows its percentage; row " << stored_row("Clip 1") << "\n" << how_it_ended();
    EXPECT_FALSE(says_finished(0));

    program->kill_hard();
    program.reset();
    start();
    const bool told = wait_until([&] { return (shows_percent(0, bare) || says_waiting(0)) && window_at_rest(); }, 30s);
    shot("again-2-restarted");
    EXPECT_TRUE(told) << "after the restart the row tells its download; row " << stored_row("Clip 1");
    EXPECT_FALSE(says_finished(0));
    held.release();
    EXPECT_TRUE(wait_until([&] { return whole_file(downloads() + "/Clip 1 (2).mp4") && says_finished(0) && window_at_rest(); }, 60s))
        << "it ends whole beside the first copy\n" << how_it_ended();
    quit();
}

// A row's percentage reads on any thumbnail: on an orange one its orange
// digits all but vanished, and on a pale one they stood out too faintly to
// read. Each of two downloads held half way, one under each picture, shows
// digits that stand out plainly from what lies behind them.
TEST_F(DownloadsEndToEnd, APercentageReadsOnAnOrangeOrAPaleThumbnail)
{
    const struct {
        const char* colour;
        const char* path;
        const char* file;
    } pictures[] = {{"0xE07828", "/media/orange.jpg", "orange.jpg"}, {"0xFAF5E1", "/media/pale.jpg", "pale.jpg"}};
    HeldClip first(clip, clip.size() / 2), second(clip, clip.size() / 2);
    std::string feed = clips_feed({first.url(), second.url(), site.url("/media/clip.flv")}, site.url("/media/thumb.jpg"));
    for (const auto& picture : pictures) {
        const std::string still = make_plain_thumbnail(media / picture.file, picture.colour);
        ASSERT_FALSE(still.empty()) << "ffmpeg made the " << picture.path << " still";
        site.serve(picture.path, still, "image/jpeg");
        const std::string standard = site.url("/media/thumb.jpg");
        feed.replace(feed.find(standard), standard.size(), site.url(picture.path));
    }
    serve_on_every_channel(feed);
    start();
    drag_to_pane(0);
    ASSERT_TRUE(first.wait_held()) << how_it_ended();
    drag_to_pane(1);
    ASSERT_TRUE(second.wait_held()) << how_it_ended();
    screen.move(window(), below_the_rows);   // no row's tip lies over the rows
    const bool shown = wait_until([&] {
        return count({pane_percent.x, pane_percent.y + pane_row_step}, pane_percent_size, colour::colourful) > 0 && window_at_rest();
    }, 30s);
    shot("legible-1-held");
    ASSERT_TRUE(shown) << "both rows show their pictures\n" << how_it_ended();
    for (int row = 0; row < 2; ++row)
        EXPECT_GE(legible_percent_pixels(row), 15) << "the percentage of the row on the " << pictures[row].path
                                                   << " picture reads; row " << stored_row("Clip " + std::to_string(row + 1));
    first.release();
    second.release();
    EXPECT_TRUE(wait_until([&] { return says_finished(0) && says_finished(1) && window_at_rest(); }, 60s)) << how_it_ended();
    quit();
}

// With one download at a time (the accelerator off), a second clip
// dropped waits for the slot and says so, with no percentage: it looked
// like a download under way at 0 %. Once the first ends it runs, and both
// finish.
TEST_F(DownloadsEndToEnd, ADownloadWaitingForASlotSaysSo)
{
    FreshProfile::set_value(u"MultiDownCount", 1);
    HeldClip first(clip, clip.size() / 2);
    serve_feed({first.url(), site.url("/media/clip.flv"), site.url("/media/long.flv")});
    start();
    drag_to_pane(0);
    ASSERT_TRUE(first.wait_held()) << how_it_ended();
    drag_to_pane(1);
    screen.move(window(), below_the_rows);   // no row's tip lies over the rows
    const bool waits = wait_until([&] { return says_waiting(1) && !says_waiting(0) && window_at_rest(); }, 30s);
    shot("slot-1-waiting");
    EXPECT_TRUE(waits) << "the second row says it waits, the first runs\n" << how_it_ended();
    first.release();
    EXPECT_TRUE(wait_until([&] { return says_finished(0) && says_finished(1) && window_at_rest(); }, 60s)) << how_it_ended();
    shot("slot-2-finished");
    quit();
}

// A finished clip's file deleted from the folder: a click on its row says
// so on the row, left of its remove button, plays nothing and leaves the
// row unfinished; the program killed and started again fetches nothing; its
// play mark fetches it again. The row said "Finished" and the click fetched the clip
// behind it. The finished file is held by nothing, so its room comes back
// at once.
TEST_F(DownloadsEndToEnd, AFinishedFileDeletedIsSaidOnItsRow)
{
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")});
    start();
    drag_to_pane(0);
    const std::string file = downloads() + "/Clip 1.mp4";
    ASSERT_TRUE(wait_until([&] { return whole_file(file) && says_finished(0) && window_at_rest(); }, 60s)) << how_it_ended();
    ASSERT_TRUE(fs::remove(file));
    EXPECT_EQ(holders_of(file), std::vector<std::string>{}) << "the deleted file is held open";
    const std::size_t asked = site.requests().size();
    const std::size_t plays = debug_log.count("play: ");
    // The row's tip, shown as the pointer comes, takes the words the click
    // gives the row: it kept the title and the file's name, the reason only
    // on the row, cut there.
    screen.move(window(), below_the_rows);
    ASSERT_TRUE(wait_until([&] { return window_at_rest(); }, 20s));
    const auto without = pixels(whole, whole_size);
    screen.move(window(), pane_row_title);
    std::optional<Box> tip;
    ASSERT_TRUE(wait_until([&] { return window_at_rest() && (tip = tip_text(without)); }, 20s)) << how_it_ended();
    const int lines_bottom = tip->bottom;
    screen.click(window(), pane_row_title);
    // The tip lies over the row's note: the note is looked at once it went.
    const bool told = wait_until([&] { return window_at_rest() && (tip = tip_text(without)) &&
                                              tip->bottom >= lines_bottom + 10; }, 20s);
    shot("deleted-1-tip");
    EXPECT_TRUE(told) << "the tip gains a line, the reason\n" << how_it_ended();
    screen.move(window(), below_the_rows);   // the row's tip goes
    const bool said = wait_until([&] { return says_failed(0) && window_at_rest(); }, 20s);
    shot("deleted-1-said");
    EXPECT_TRUE(said) << "the row says the file went\n" << how_it_ended();
    // The selected row's remove button stands beside the note, which is cut
    // short before it: the note ran under the button.
    EXPECT_GE(count(remove_mark, remove_mark_size, colour::pale), 10) << "the row shows its remove button";
    EXPECT_EQ(count(remove_button, remove_button_size, red_tinted), 0) << "the note ends before the remove button";
    EXPECT_FALSE(says_finished(0));
    EXPECT_EQ(stored_row("Clip 1"), "0 0");
    EXPECT_EQ(debug_log.count("play: "), plays) << "nothing plays";
    const auto requests = site.requests();
    EXPECT_EQ(std::count(requests.begin() + std::ptrdiff_t(asked), requests.end(), "/media/clip.flv"), 0);

    // Killed and started again, the program fetched the clip nobody asked
    // for again. What it hands the download manager it logs as it loads,
    // before the window shows.
    program->kill_hard();
    program.reset();
    const std::size_t handed = debug_log.count("ostrel: task added: " + site.url("/media/clip.flv"));
    const std::size_t fetched_again = debug_log.count("ostrel: fetching again");
    start();
    const bool listed = wait_until([&] { return count(pane_note, pane_note_size, white) == 0 && window_at_rest(); }, 20s);
    shot("deleted-2-restarted");
    EXPECT_TRUE(listed) << how_it_ended();
    EXPECT_EQ(debug_log.count("ostrel: task added: " + site.url("/media/clip.flv")), handed) << "handed to the manager";
    EXPECT_EQ(debug_log.count("ostrel: fetching again"), fetched_again) << "fetched again by the manager";
    const auto after_restart = site.requests();
    EXPECT_EQ(std::count(after_restart.begin() + std::ptrdiff_t(asked), after_restart.end(), "/media/clip.flv"), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(stored_row("Clip 1"), "0 0");

    // The user asks for it again: the row, clicked, plays the clip from the
    // site and offers its play mark.
    const std::size_t shown = debug_log.count("video window: draws the picture");
    screen.click(window(), pane_row_title);
    screen.move(window(), below_the_rows);
    ASSERT_TRUE(wait_until([&] { return debug_log.count("video window: draws the picture") > shown; }, 30s))
        << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return window_at_rest(); }, 20s));
    screen.click(window(), pane_row_mark);
    EXPECT_TRUE(wait_until([&] { return whole_file(file) && says_finished(0) && window_at_rest(); }, 60s))
        << "its play mark fetches it again\n" << how_it_ended();
    EXPECT_EQ(stored_row("Clip 1"), "100 3");
    shot("deleted-3-fetched-again");
    quit();
}

// A finished clip's file deleted while the program was closed, its row
// never clicked: the next start fetches nothing and the row says the file
// was deleted, as a click does. The download manager fetched the clip again
// unasked, behind a row that said "Finished".
TEST_F(DownloadsEndToEnd, AFinishedFileDeletedWhileClosedIsSaidAndNotFetchedAtTheStart)
{
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")});
    start();
    drag_to_pane(0);
    const std::string file = downloads() + "/Clip 1.mp4";
    ASSERT_TRUE(wait_until([&] { return whole_file(file) && says_finished(0) && window_at_rest(); }, 60s)) << how_it_ended();
    quit();
    ASSERT_TRUE(fs::remove(file));
    const std::size_t asked = site.requests().size();
    const std::size_t fetched_again = debug_log.count("ostrel: fetching again");
    start();
    const bool said = wait_until([&] { return says_failed(0) && window_at_rest(); }, 20s);
    shot("closed-deleted-1-said");
    EXPECT_TRUE(said) << "the row says the file went\n" << how_it_ended();
    EXPECT_FALSE(says_finished(0));
    EXPECT_EQ(debug_log.count("ostrel: fetching again"), fetched_again) << "fetched again by the manager";
    const auto requests = site.requests();
    EXPECT_EQ(std::count(requests.begin() + std::ptrdiff_t(asked), requests.end(), "/media/clip.flv"), 0);
    EXPECT_EQ(files_in(downloads()), std::vector<std::string>{}) << "no file, whole or part";
    EXPECT_EQ(stored_row("Clip 1"), "0 0");
    quit();
}

// A clip the site does not have is asked for once (the prefetch's cache
// copy asked it again and again); a download whose temporary file the user
// deleted midway fails. After a kill -9 and a start
// neither is asked for again and no file appears: a failed row waits for its
// play mark. Both were fetched again unasked at every start before.
TEST_F(DownloadsEndToEnd, FailedDownloadsAreNotFetchedAgainAtTheStart)
{
    HeldClip held(clip, clip.size() / 2);
    serve_feed({site.url("/media/gone.flv"), held.url(), site.url("/media/long.flv")});
    start();
    drag_to_pane(0);
    ASSERT_TRUE(wait_until([&] { return says_failed(0); }, 60s)) << how_it_ended();
    drag_to_pane(1);
    ASSERT_TRUE(held.wait_held()) << how_it_ended();
    for (const std::string& name : files_in(downloads()))
        if (name.ends_with(".part")) fs::remove(downloads() + "/" + name);
    held.release();
    ASSERT_TRUE(wait_until([&] { return says_failed(1) && window_at_rest(); }, 60s))
        << "the row says its file went\n" << how_it_ended();
    const auto count_gone = [&] {
        const auto requests = site.requests();
        return std::count(requests.begin(), requests.end(), "/media/gone.flv");
    };
    EXPECT_EQ(count_gone(), 1) << "a 404 is not asked again, nor copied into the cache\n"
                               << debug_log.lines_starting("ostrel:");
    const int held_asked = held.requests();

    program->kill_hard();
    program.reset();
    start();
    EXPECT_TRUE(wait_until([&] { return window_at_rest(); }, 30s)) << how_it_ended();
    shot("failed-restart-1");
    EXPECT_EQ(count_gone(), 1) << "the 404 is not asked at the start";
    EXPECT_EQ(held.requests(), held_asked) << "the deleted download is not fetched at the start";
    EXPECT_EQ(files_in(downloads()), std::vector<std::string>{}) << "no file, whole or part";
    EXPECT_NE(stored_row("Clip 2").substr(0, 3), "100");
    quit();
}

// A refused download (the folder was a file) offers its play mark; the
// clip played meanwhile (a copy of the address in the cache), the folder
// made again, the mark fetches the row's own download. The play copy
// answered the resume before, and the row stood "running" with nothing
// fetching it.
TEST_F(DownloadsEndToEnd, ARefusedRowsPlayMarkFetchesItsOwnDownload)
{
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")});
    start();
    fs::remove_all(downloads());
    std::ofstream(downloads()) << "in the folder's place";
    drag_to_pane(0);
    ASSERT_TRUE(wait_until([&] { return says_failed(0) && window_at_rest(); }, 60s)) << "the row says it did not start\n"
                                                                                   << how_it_ended();
    const std::size_t shown = debug_log.count("video window: draws the picture");
    screen.click(window(), pane_row_title);
    screen.move(window(), below_the_rows);   // the row's tip goes
    ASSERT_TRUE(wait_until([&] { return debug_log.count("video window: draws the picture") > shown; }, 30s))
        << "the row's clip plays from the site\n" << how_it_ended();
    fs::remove(downloads());
    fs::create_directories(downloads());
    ASSERT_TRUE(wait_until([&] { return window_at_rest(); }, 20s));
    shot("refused-1-played");
    screen.click(window(), pane_row_mark);
    const bool whole = wait_until([&] { return whole_file(downloads() + "/Clip 1.mp4") && says_finished(0) && window_at_rest(); }, 60s);
    shot("refused-2-fetched");
    EXPECT_TRUE(whole) << "the row's own download runs; row " << stored_row("Clip 1") << "\n" << how_it_ended();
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

// A folder on a file system sysfs shows no device for (overlay here; ZFS,
// or the root of a chroot, alike) is a local disk all the same: the settings
// take it and the clip arrives there.
TEST_F(DownloadsEndToEnd, OnAnOverlayTheChosenFolderIsTaken)
{
    if (!private_mounts_problem.empty()) GTEST_SKIP() << "no file system can be mounted here: " << private_mounts_problem;
    plat::TempFolder chosen;
    OverlayFolder overlay(chosen.path());
    if (!overlay.problem().empty()) GTEST_SKIP() << "no overlay can be mounted here: " << overlay.problem();
    ASSERT_NO_FATAL_FAILURE(download_first_clip_into(chosen.path()));
    shot("overlay-1-finished");
    quit();
}

// A folder on a RAM disk is no place for downloads: the settings refuse it
// in a message box, and the field keeps the folder it showed.
TEST_F(DownloadsEndToEnd, OnASmallDiskInMemoryTheChosenFolderIsRefusedInABox)
{
    if (!private_mounts_problem.empty()) GTEST_SKIP() << "no file system can be mounted here: " << private_mounts_problem;
    plat::TempFolder chosen;
    SmallDisk disk(chosen.path(), "1m");
    if (!disk.problem().empty()) GTEST_SKIP() << "no file system can be mounted here: " << disk.problem();
    FolderChooser chooser(chosen.path());
    serve_feed({site.url("/media/clip.flv"), site.url("/media/long.flv"), site.url("/media/gone.flv")});
    start();
    ASSERT_NO_FATAL_FAILURE(open_playback_settings());
    const auto folder_shown = pixels(download_folder_field, download_folder_field_size);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        click_at_rest(download_folder_button, {0, 600}, {1024, 168});
        std::vector<Screen::WindowId> boxes;
        ASSERT_TRUE(wait_until([&] { return !(boxes = screen.windows_titled("Please select path!")).empty(); }, 20s))
            << "a box says the folder is refused\n" << how_it_ended();
        wait_until([&] { return screen.at_rest(boxes[0], {0, 0}, screen.size(boxes[0])); }, 5s);
        shot(boxes[0], "refused-" + std::to_string(attempt) + "-box");
        screen.press(boxes[0], {XK_Return});
        ASSERT_TRUE(wait_until([&] { return screen.windows_titled("Please select path!").empty(); }, 10s))
            << "OK closes the box";
        EXPECT_TRUE(wait_until([&] { return at_rest(download_folder_field, download_folder_field_size); }, 5s));
        EXPECT_EQ(pixels(download_folder_field, download_folder_field_size), folder_shown) << "the field is as it was";
    }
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
