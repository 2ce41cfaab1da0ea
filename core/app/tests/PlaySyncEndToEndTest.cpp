// The program end to end over play, download and device sync, on the fixture's
// desktop (Xvfb and openbox): a feed site on 127.0.0.1 serves one item
// whose video is a 5 s FLV made here with ffmpeg; a music player made with
// libgpod is given to the program as removable drive E. The test drags the
// item onto the device pane and the download pane, plays it to its end while
// the copy for the device is made, reads the player's database until the
// video is listed there, quits, starts the program again and drags the item
// once more: the feed list keeps its place. Every click is given once, after
// what it lands on has come to rest; one that is not taken fails the test.

#include "core/app/testing/EndToEnd.h"
#include "platform/fs/Files.h"
#include "platform/fs/testing/ScopedEnvironment.h"

#include <X11/keysym.h>

#include <gpod/itdb.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;
using colour::cyan;
using colour::magenta;
using colour::pale;

// The names in a folder and below it, one a line.
std::string folder_listing(const std::string& folder)
{
    std::string names;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        names += entry.path().lexically_relative(folder).string() + "\n";
    return names;
}

// How many seconds of the file ffmpeg decodes (its last frame's time); 0 when none.
double decoded_seconds(const std::string& path)
{
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" +
                                path + "' 2>/dev/null | tail -1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    double seconds = 0;
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
    pclose(pipe);
    return seconds;
}

// The titles of the player's tracks, read as a fresh program would.
std::vector<std::string> player_tracks(const std::string& mount)
{
    std::vector<std::string> titles;
    Itdb_iTunesDB* db = itdb_parse(mount.c_str(), nullptr);
    if (!db) return titles;
    for (GList* at = db->tracks; at; at = at->next) {
        const auto* track = static_cast<const Itdb_Track*>(at->data);
        titles.push_back(track->title ? track->title : "");
    }
    itdb_free(db);
    return titles;
}

// A pixel of the test picture (bars of saturated colour), not of the grey
// interface; a vivid one is not under the wash that dims what cannot play.
enum class Shade { Colourful, Vivid };
bool coloured(std::uint32_t pixel, Shade shade)
{
    return shade == Shade::Vivid ? colour::vivid(pixel) : colour::colourful(pixel);
}

class PlaySyncEndToEnd : public EndToEnd {
protected:
    PlaySyncEndToEnd() : EndToEnd("play") {}

    void prepare() override
    {
        FreshProfile::set_value(u"EnableIPOD", 1);
        GError* error = nullptr;
        ASSERT_TRUE(itdb_init_ipod(player.path().c_str(), nullptr, "Strimo test", &error));
    }

    // Some pixel along the line from `at`, `length` to the right, has the shade.
    bool coloured_along(Screen::Point at, int length, Shade shade)
    {
        for (int x = at.x; x < at.x + length; ++x)
            if (pixel_is({x, at.y}, [shade](std::uint32_t p) { return coloured(p, shade); })) return true;
        return false;
    }

    plat::TempFolder player;
    plat::ScopedEnvironment volumes{"STRIMO_TEST_VOLUMES", ("E=removable:" + player.path()).c_str()};
};

// Where things are in the 1024 x 768 window.
constexpr Screen::Point download_row_thumbnail{834, 90};
constexpr Screen::Point device_pane{925, 450}, device_row_thumbnail{834, 387};
constexpr Screen::Point device_row_text_end{1003, 365},
                       finish_text_end{994, 365};
// The bar's title line.
constexpr Screen::Point bar_title{702, 683};
constexpr Screen::Size bar_title_size{260, 16};
// Strips that differ while a pane or the bar slides and match once it rests:
// the device pane's title bar across, and a column down the bar's left end
// (left of its title, times and buttons, so the same whatever it shows).
constexpr Screen::Point device_title_bar{820, 331};
constexpr Screen::Size device_title_bar_size{204, 1};
constexpr Screen::Point bar_left_end{690, 600};
constexpr Screen::Size bar_left_end_size{1, 168};


TEST_F(PlaySyncEndToEnd, SendToThePlayerDownloadPlayQuitAndDragAgain)
{
    const std::string clip = serve_one_clip("Five seconds of test picture.", {.seconds = 5});
    ASSERT_FALSE(clip.empty()) << "ffmpeg made the clip and the thumbnail";

    ASSERT_NE(start(), 0u);
    ASSERT_TRUE(site.wait_for_request("/feeds/base/standardfeeds/most_popular"));
    // The program opens on the popular channel: its row, bright although
    // nothing of it is fetched yet: online every row plays.
    const bool listed = wait_until([&] { return coloured_along(row_thumbnail, 60, Shade::Colourful); }, 30s);
    shot("0-channel");
    ASSERT_TRUE(listed) << "the channel's row shows its thumbnail";
    EXPECT_TRUE(coloured_along(row_thumbnail, 60, Shade::Vivid)) << "not dimmed: online every row plays";
    // A list shows the stored marks when it opens: the favourites list the item.
    ASSERT_NO_FATAL_FAILURE(star_the_first_row_and_open_the_favourites());
    ASSERT_TRUE(wait_until([&] { return coloured_along(row_thumbnail, 60, Shade::Vivid); }, 10s))
        << "the click opens the favourites, where the row shows";
    ASSERT_TRUE(wait_until([&] { return at_rest(list, list_size); }, 20s));
    shot("1-fetched");

    // The item goes onto the device pane, then onto the download pane; the list stays where it is.
    screen.drag(window(), row_thumbnail, device_pane);
    const bool queued = wait_until([&] { return coloured_along(device_row_thumbnail, 10, Shade::Vivid); }, 10s);
    ASSERT_TRUE(queued) << "the device pane lists the item";
    // A drag starts on the thumbnail only where it stands: the press waits
    // until the list has come to rest after the first drop.
    ASSERT_TRUE(wait_until([&] { return at_rest(list, list_size); }, 20s)) << "the list comes to rest";
    screen.drag(window(), row_thumbnail, download_pane);
    EXPECT_TRUE(wait_until([&] { return coloured_along(download_row_thumbnail, 10, Shade::Vivid); }, 10s))
        << "the download pane lists the item";
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 20s)) << "the window comes to rest";
    EXPECT_TRUE(coloured_along(row_thumbnail, 60, Shade::Vivid)) << "the list keeps its place after the drops";
    shot("2-queued");
    // At rest now: the pane's title bar and the bar where they stay.
    const auto title_bar_at_rest = pixels(device_title_bar, device_title_bar_size);
    const auto bar_at_rest = pixels(bar_left_end, bar_left_end_size);
    ASSERT_FALSE(title_bar_at_rest.empty());
    ASSERT_FALSE(bar_at_rest.empty());

    // The row plays the item while its copy for the device is made.
    const std::size_t ends_before = debug_log.count("EVENT-playcomplete");
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("play: " + site.url("/media/clip.flv")); }, 10s))
        << "the click on the row plays it\n" << debug_log.tail();
    EXPECT_TRUE(wait_until([&] { return debug_log.holds("EVENT-duration"); }, 10s))
        << "the engine plays and knows the clip's length\n" << debug_log.tail();
    // The debug log's "video window:" and "video layer:" lines say why when no picture comes.
    EXPECT_TRUE(wait_until([&] { return any(video_window, video_window_size, cyan) &&
                                        any(video_window, video_window_size, magenta); }, 20s))
        << "the video window shows the clip's picture\n" << debug_log.tail();
    EXPECT_TRUE(wait_until([&] { return any(bar_title, bar_title_size, pale); }, 10s)) << "the bar shows the clip's title";
    shot("3-playing");

    ASSERT_TRUE(wait_until([&] { return !player_tracks(player.path()).empty(); }, 60s)) << debug_log.tail();
    EXPECT_EQ(player_tracks(player.path()), std::vector<std::string>{"Test clip"});
    // Once the clip has ended the list comes back and the panes and the bar
    // slide in again, even when they were shown beside the video, and come
    // to rest where they were before it played.
    ASSERT_TRUE(wait_until([&] { return debug_log.count("EVENT-playcomplete") > ends_before; }, 30s))
        << "the clip plays to its end\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return coloured_along(row_thumbnail, 60, Shade::Vivid) && at_rest({0, 0}, {1024, 768}); },
                           30s)) << "the list is back and the window comes to rest";
    EXPECT_EQ(pixels(device_title_bar, device_title_bar_size), title_bar_at_rest) << "the device pane is back in place";
    EXPECT_EQ(pixels(bar_left_end, bar_left_end_size), bar_at_rest) << "the control bar is back in place";
    // The row's last text, "finish sync to ipod.", comes just after the
    // database is written: it ends a few pixels after "start sync to ipod."
    // and before the longer texts that run on to the pane's edge.
    const auto orange = [](std::uint32_t p) { return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 150; };
    const auto text_at = [&](Screen::Point at, int width) {
        const auto seen = pixels(at, {width, 12});
        return std::any_of(seen.begin(), seen.end(), orange);
    };
    EXPECT_TRUE(wait_until([&] { return text_at(finish_text_end, 5) && !text_at(device_row_text_end, 17); }, 10s))
        << "the row reads that the copy finished";
    shot("4-on-the-player");
    // The device's copy and the download pane's download both want "Test
    // clip.mp4": each writer keeps a file of its own, whole. One holds the
    // served clip byte for byte, the other (the copy) decodes to the clip's
    // full length, and no temporary file is left beside them.
    const std::string downloads = profile.data_folder() + "/MyDownload";
    const auto mp4s = [&] {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(downloads, error))
            if (entry.path().extension() == ".mp4") found.push_back(entry.path().string());
        return found;
    };
    const auto served = [&] {
        const auto found = mp4s();
        return std::count_if(found.begin(), found.end(), [&](const std::string& f) { return plat::read_file(f).bytes == clip; });
    };
    ASSERT_TRUE(wait_until([&] { return served() == 1; }, 30s))
        << "the download pane's file is the served clip\n" << folder_listing(downloads) << debug_log.lines_starting("ostrel: ") << debug_log.lines_starting("downloads page: ");
    const auto found = mp4s();
    ASSERT_EQ(found.size(), 2u) << folder_listing(downloads);
    const std::string copy = plat::read_file(found[0]).bytes == clip ? found[1] : found[0];
    EXPECT_GE(decoded_seconds(copy), 4.8) << copy << "\n" << folder_listing(downloads);
    const std::string listing = folder_listing(downloads);
    EXPECT_EQ(listing.find(".part"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(".transcode"), std::string::npos) << listing;

    // Quit and start again: the program opens on the popular channel, where
    // the item is fetched now. A drag of its thumbnail still carries the
    // item, not the list: the list keeps its place after the drop.
    screen.press(window(), {XK_Alt_L, XK_x});
    ASSERT_EQ(program->wait(60s), 0) << plat::read_file(profile / "err.txt").bytes;
    ASSERT_NE(start(), 0u);
    ASSERT_TRUE(wait_until([&] { return coloured_along(row_thumbnail, 60, Shade::Vivid) &&
                                        coloured_along(download_row_thumbnail, 10, Shade::Vivid); }, 30s))
        << "the row and its download show again";
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 20s)) << "the window comes to rest";
    screen.drag(window(), row_thumbnail, download_pane);
    ASSERT_TRUE(wait_until([&] { return at_rest({0, 0}, {1024, 768}); }, 20s)) << "the window comes to rest";
    shot("5-dragged-again");
    EXPECT_TRUE(coloured_along(row_thumbnail, 60, Shade::Vivid)) << "the list keeps its place after the drop";
    EXPECT_TRUE(coloured_along(download_row_thumbnail, 10, Shade::Vivid)) << "the download pane still lists the item";
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << plat::read_file(profile / "err.txt").bytes;
}

}
