// Playing as a new user does, on an X server that xvfb-run starts for the
// run, with a fresh profile: a feed site on 127.0.0.1 lists clips made here
// with ffmpeg, and a media server beside it answers each clip's address as
// the case asks: whole, paced (the clip arrives while it plays), cut short
// in a complete answer, closed half way through every body, one byte every
// tenth of a second, or an endless body of bytes no engine reads. Every way
// to play must show its picture and keep its view (a clip named on the
// command line, under the opening list), seek where the bar was clicked
// (FLV and MP4, playing and paused), end once, and a play that cannot go on
// must end in the warning with its transfer stopped and its file gone; the
// user's download of the clip in play failing is no end of the play.
// Frames: artifacts/e2e-play-<case>.png.

#include "core/app/testing/EndToEnd.h"
#include "platform/fs/Files.h"
#include "platform/net/testing/LoopbackServer.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;
using colour::bright;
using colour::cyan;
using colour::magenta;
using colour::vivid;
using colour::warning_orange;

// Where things are in the 1024 x 768 window of a fresh profile, beside the fixture's places.
constexpr Point whole{0, 0};
constexpr Size whole_size{1024, 768};
constexpr Point popular_channel{74, 161};  // in the tree, under the site's open folder
constexpr Size open_tree_size{180, 380};
constexpr Point pane_title{950, 0};       // x of a pane row's title
constexpr Point pane_area{830, 45};
constexpr Size pane_area_size{190, 270};
constexpr Point empty_list{500, 300};     // the feed list's space below its one row: it tells no tip
constexpr Point next_button{882, 730};    // the control bar's
constexpr Point seek_bar{702, 706};
constexpr Size seek_bar_size{309, 7};
constexpr Point bar_title{700, 684};      // the clip's title on the control bar
constexpr Size bar_title_size{200, 16};

// A media server on 127.0.0.1 that answers each path as the test tells it.
class MediaServer {
public:
    enum class Way {
        Whole,        // the clip, ranges honoured
        Paced,        // the clip, ranges honoured, at a limited rate
        Truncated,    // a complete answer holding the clip's first 40 %
        CutMidBody,   // the clip's length told, the connection closed half way through
        Trickle,      // the clip's length told, one byte every tenth of a second
        Silent,       // the request taken, never answered
        Endless,      // a 10 GB body of bytes no engine reads
        HeldBack,     // the clip, its first bytes held back for two seconds
        Gated,        // as Paced, the first answer's second half held until the test opens the gate
    };

    MediaServer()
    {
        m_server.server.Get(R"(/media/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        });
        m_server.start();
    }
    // Every held answer ends before the server stops.
    ~MediaServer()
    {
        {
            std::scoped_lock hold(m_lock);
            m_closing = true;
        }
        m_changed.notify_all();
    }

    void serve(const std::string& path, std::string bytes, Way way, std::size_t bytes_per_second = 0)
    {
        std::scoped_lock hold(m_lock);
        m_paths[path] = {std::move(bytes), way, bytes_per_second};
    }
    std::string url(const std::string& path) const { return m_server.url(path); }
    // Requests for the path so far, and bodies of it still being sent.
    int requests(const std::string& path) const
    {
        std::scoped_lock hold(m_lock);
        const auto found = m_requests.find(path);
        return found == m_requests.end() ? 0 : found->second;
    }
    // The Range header of each request for the path so far, in order ("" for none).
    std::vector<std::string> ranges(const std::string& path) const
    {
        std::scoped_lock hold(m_lock);
        const auto found = m_ranges.find(path);
        return found == m_ranges.end() ? std::vector<std::string>{} : found->second;
    }
    int open_bodies() const { return m_open; }
    void open_gate()
    {
        {
            std::scoped_lock hold(m_lock);
            m_gate_open = true;
        }
        m_changed.notify_all();
    }
    std::size_t bytes_sent() const { return m_sent; }

private:
    struct Answer {
        std::string bytes;
        Way way = Way::Whole;
        std::size_t bytes_per_second = 0;
    };

    // Sleeps in steps, false once the server closes.
    bool pause(std::chrono::milliseconds span)
    {
        std::unique_lock hold(m_lock);
        return !m_changed.wait_for(hold, span, [&] { return m_closing; });
    }
    // False once the server closes.
    bool wait_for_the_gate()
    {
        std::unique_lock hold(m_lock);
        m_changed.wait(hold, [&] { return m_closing || m_gate_open; });
        return !m_closing;
    }

    void answer(const httplib::Request& request, httplib::Response& response)
    {
        Answer a;
        bool first = false;
        {
            std::scoped_lock hold(m_lock);
            first = ++m_requests[request.path] == 1;
            m_ranges[request.path].push_back(request.get_header_value("Range"));
            const auto found = m_paths.find(request.path);
            if (found == m_paths.end()) {
                response.status = 404;
                return;
            }
            a = found->second;
        }
        const std::size_t size = a.way == Way::Endless ? std::size_t(10) << 30 : a.bytes.size();
        switch (a.way) {
        case Way::Whole: response.set_content(a.bytes, "video/x-flv"); return;
        case Way::Truncated: response.set_content(a.bytes.substr(0, a.bytes.size() * 4 / 10), "video/x-flv"); return;
        case Way::Silent: pause(10min); response.status = 503; return;
        default: break;
        }
        ++m_open;
        response.set_content_provider(
            size, "video/x-flv",
            [this, a, size, first](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::size_t chunk = std::min<std::size_t>(length, 16384);
                std::chrono::milliseconds wait{0};
                switch (a.way) {
                case Way::CutMidBody:
                    if (offset >= size / 2) return false;
                    chunk = std::min(chunk, size / 2 - offset);
                    break;
                case Way::Trickle: chunk = 1; wait = 100ms; break;
                case Way::HeldBack:
                    if (offset == 0) wait = 2s;
                    break;
                case Way::Gated:
                    if (first && offset + chunk > size / 2 && !wait_for_the_gate()) return false;
                    [[fallthrough]];
                case Way::Paced:
                case Way::Endless:
                    wait = std::chrono::milliseconds(chunk * 1000 / a.bytes_per_second);
                    break;
                default: break;
                }
                if (wait.count() > 0 && !pause(wait)) return false;
                const std::string bytes = a.way == Way::Endless ? std::string(chunk, '\x5a') : a.bytes.substr(offset, chunk);
                if (!sink.write(bytes.data(), bytes.size())) return false;
                m_sent += bytes.size();
                return true;
            },
            [this](bool) { --m_open; });
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, Answer> m_paths;   // guarded by m_lock
    std::map<std::string, int> m_requests;   // guarded by m_lock
    std::map<std::string, std::vector<std::string>> m_ranges;   // guarded by m_lock
    bool m_closing = false;                  // guarded by m_lock
    bool m_gate_open = false;                // guarded by m_lock
    std::atomic<int> m_open{0};
    std::atomic<std::size_t> m_sent{0};
    plat::LoopbackServer<> m_server;         // last: stops before the answers go
};

class PlayEndToEnd : public EndToEnd {
protected:
    PlayEndToEnd() : EndToEnd("play") {}

    void prepare() override { ASSERT_TRUE(serve_thumbnail()) << "ffmpeg made the thumbnail"; }

    std::string clip(const std::string& name, int seconds)
    {
        const std::string bytes = make_flv_clip(media / name, {.seconds = seconds, .tone_hz = 440});
        EXPECT_FALSE(bytes.empty()) << "ffmpeg made " << name;
        return bytes;
    }
    // Every standard channel lists the clips of these media paths, in order;
    // the program opens on one of them, its first row bright.
    void start_on_a_channel(const std::vector<std::string>& paths)
    {
        std::vector<std::string> urls;
        for (const std::string& path : paths) urls.push_back(clips.url(path));
        serve_on_every_channel(clips_feed(urls, site.url("/media/thumb.jpg")));
        ASSERT_NE(start(), 0u);
        const bool listed = wait_until([&] { return pixel_is(row_thumbnail, vivid) && at_rest(list, list_size); }, 60s);
        shot("0-channel");
        ASSERT_TRUE(listed) << "the channel's first row shows\n" << debug_log.tail();
    }
    // The one row plays the clip, served at the pace given: its picture
    // moves and the bar's buttons show.
    void play_paced(const std::string& path, const std::string& bytes, std::size_t bytes_per_second)
    {
        clips.serve(path, bytes, MediaServer::Way::Paced, bytes_per_second);
        ASSERT_NO_FATAL_FAILURE(start_on_a_channel({path}));
        click_at_rest(row_text, list, list_size);
        ASSERT_TRUE(wait_until([&] { return picture_moves(); }, 15s)) << "the clip plays\n" << debug_log.tail();
        ASSERT_TRUE(wait_until([&] { return bar_shown(); }, 20s)) << "the bar's buttons show";
    }
    // The test picture shows in the video window and moves: two looks a
    // moment apart both hold its bars, outside the rows' and the pane's
    // thumbnails (which hold the bars too, still), and differ.
    bool picture_moves()
    {
        const auto picture = [&] {
            auto seen = pixels(whole, whole_size);
            if (seen.size() != std::size_t(whole_size.width * whole_size.height)) return std::vector<std::uint32_t>{};
            for (const auto& [at, size] : {std::pair{Point{200, 25}, Size{150, 115}}, std::pair{Point{826, 25}, Size{198, 300}}})
                for (int y = at.y; y < at.y + size.height; ++y)
                    std::fill_n(seen.begin() + y * whole_size.width + at.x, size.width, 0u);
            return seen;
        };
        const auto shows = [](const std::vector<std::uint32_t>& seen) {
            return std::count_if(seen.begin(), seen.end(), cyan) >= 1000 && std::any_of(seen.begin(), seen.end(), magenta);
        };
        const auto first = picture();
        if (!shows(first)) return false;
        return wait_until([&] {
            const auto now = picture();
            return shows(now) && now != first;
        }, 1500ms);
    }
    // The download pane's title ("My Download") shows.
    bool pane_shown() { return count({850, 28}, {80, 14}, bright) > 20; }
    // The video window stands in the corner beside the feeds, with the picture.
    bool picture_in_the_corner()
    {
        return count({830, 480}, {190, 170}, cyan) >= 500 && count({830, 480}, {190, 170}, magenta) > 0;
    }
    // The top of the first pane row's thumbnail, once one shows.
    std::optional<int> pane_row_top()
    {
        for (int y = 45; y < 320; ++y)
            if (count({840, y}, {40, 1}, vivid) >= 20) return y;
        return std::nullopt;
    }
    // The bar's buttons show and stand still (the bar rises with a video).
    bool bar_shown()
    {
        return count(bar_buttons, bar_buttons_size, bright) > 20 && at_rest(bar_buttons, bar_buttons_size);
    }
    // The failed-play warning stands centred and still.
    bool warning_shown()
    {
        return count(warning_icon, warning_icon_size, warning_orange) > 0 && at_rest(warning_icon, {600, 20});
    }
    // Where a fraction of the clip lies on the seek bar.
    static Point on_seek_bar(double fraction)
    {
        return {seek_bar.x + int(fraction * (seek_bar_size.width - 1)), seek_bar.y + seek_bar_size.height / 2};
    }
    // A click on the seek bar at `fraction` of a clip of `seconds`: within
    // `deadline` the play goes on from about there.
    void seek_lands(double fraction, int seconds, std::chrono::seconds deadline)
    {
        const int target = int(fraction * seconds);
        const std::size_t told_before = debug_log.count("play: at ");
        screen.click(window(), on_seek_bar(fraction));
        // The first position told may be one taken as the seek was asked: the third is after it.
        ASSERT_TRUE(wait_until([&] { return debug_log.count("play: at ") >= told_before + 3; }, deadline))
            << "the play goes on after the seek\n" << debug_log.tail();
        const std::optional<int> landed = position_after_seek();
        ASSERT_TRUE(landed.has_value());
        // The bar's pixel and the key frame before it each take a second or so.
        EXPECT_GE(*landed, target - 2) << "the seek lands where the bar was clicked\n" << debug_log.tail();
        EXPECT_LE(*landed, target + 3) << "the seek lands where the bar was clicked\n" << debug_log.tail();
    }
    // The seconds the play logic last told of a position after a seek.
    std::optional<int> position_after_seek() const
    {
        const std::string lines = debug_log.lines_starting("play: at ");
        const std::size_t last = lines.rfind("play: at ");
        if (last == std::string::npos) return std::nullopt;
        return std::atoi(lines.c_str() + last + 9);
    }
    // The play logic last told the video window to show its loading mark, not to take it away.
    bool loading_mark_up() const
    {
        const std::string text = debug_log.text();
        const std::size_t shown = text.rfind("play: loading mark shown");
        const std::size_t gone = text.rfind("play: loading mark gone");
        return shown != std::string::npos && (gone == std::string::npos || gone < shown);
    }
    // The places the play told after the last seek asked, in seconds.
    std::vector<int> told_since_the_seek() const
    {
        const std::string text = debug_log.text();
        std::vector<int> told;
        const std::string line = "play: at ";
        for (std::size_t at = text.rfind("play: seek to"); at != std::string::npos &&
                                                          (at = text.find(line, at)) != std::string::npos;
             at += line.size())
            told.push_back(std::atoi(text.c_str() + at + line.size()));
        return told;
    }
    // The loading mark was raised since the last seek.
    bool marked_since_the_seek() const
    {
        const std::string text = debug_log.text();
        const std::size_t seek = text.rfind("play: seek to");
        return seek != std::string::npos && text.find("play: loading mark shown", seek) != std::string::npos;
    }
    // The Range headers of the requests for the path after its first
    // `before`, and them as one line to tell.
    std::pair<std::vector<std::string>, std::string> asked_since(const std::string& path, std::size_t before) const
    {
        std::vector<std::string> asked = clips.ranges(path);
        asked.erase(asked.begin(), asked.begin() + std::ptrdiff_t(std::min(before, asked.size())));
        std::string told;
        for (const std::string& range : asked) told += " [" + range + "]";
        return {asked, told};
    }
    // Files of the download manager's cache and of the downloads, as "path size" lines.
    std::vector<std::string> files_under(const std::string& folder) const
    {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
            if (entry.is_regular_file(error)) found.push_back(entry.path().string());
        return found;
    }

    MediaServer clips;   // the program ends in TearDown, before the server goes
};

// A row dropped on the download pane downloads; a click on its pane row
// plays it with its picture, the pane staying where it was; after the clip
// ended the bar's play plays it again, with its picture.
TEST_F(PlayEndToEnd, APaneRowAndTheBarsPlayAfterAnEndShowAMovingPicture)
{
    clips.serve("/media/vid1.flv", clip("vid1.flv", 4), MediaServer::Way::Whole);
    ASSERT_NO_FATAL_FAILURE(start_on_a_channel({"/media/vid1.flv"}));
    screen.drag(window(), row_thumbnail, download_pane);
    const std::string downloaded = profile.data_folder() + "/MyDownload/Clip 1.mp4";
    ASSERT_TRUE(wait_until([&] { return FileExists(downloaded); }, 60s))
        << "the dropped row downloads\n" << debug_log.tail();
    std::optional<int> row_top;
    ASSERT_TRUE(wait_until([&] { return (row_top = pane_row_top()) && at_rest(pane_area, pane_area_size); }, 20s))
        << "the pane shows the row";
    const int pane_before = count(pane_area, pane_area_size, vivid);

    const std::size_t ends = debug_log.count("EVENT-playcomplete");
    screen.click(window(), {pane_title.x, *row_top + 10});
    const bool moving = wait_until([&] { return picture_moves(); }, 10s);
    shot("1-pane-row");
    ASSERT_TRUE(moving) << "a pane row's clip shows its moving picture\n" << debug_log.tail();
    // The row's tip lies over the row while the pointer stays on it; the pointer moves on.
    screen.move(window(), empty_list);
    EXPECT_TRUE(wait_until([&] { return count(pane_area, pane_area_size, vivid) >= pane_before / 2; }, 10s))
        << "the pane stays where it was";
    ASSERT_TRUE(wait_until([&] { return debug_log.count("EVENT-playcomplete") > ends; }, 30s))
        << "the clip plays to its end\n" << debug_log.tail();

    const std::size_t ends_again = debug_log.count("EVENT-playcomplete");
    ASSERT_TRUE(wait_until([&] { return bar_shown(); }, 20s)) << "the bar's buttons show";
    screen.click(window(), play_pause);
    const bool again = wait_until([&] { return picture_moves(); }, 10s);
    shot("2-bar-play-after-end");
    ASSERT_TRUE(again) << "the bar's play after the end shows the moving picture\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return debug_log.count("EVENT-playcomplete") > ends_again; }, 30s))
        << "it plays to its end again\n" << debug_log.tail();
    quit();
}

// A clip played from the list, sent to the corner beside the feeds by a
// click on the channel in the tree; the bar's next plays the second row
// there: the picture moves in the corner and the download pane stays.
TEST_F(PlayEndToEnd, NextWhileAClipPlaysInTheCornerKeepsThePane)
{
    clips.serve("/media/vid1.flv", clip("vid1.flv", 20), MediaServer::Way::Whole);
    clips.serve("/media/vid2.flv", clip("vid2.flv", 8), MediaServer::Way::Whole);
    ASSERT_NO_FATAL_FAILURE(start_on_a_channel({"/media/vid1.flv", "/media/vid2.flv"}));
    ASSERT_TRUE(pane_shown()) << "the download pane shows beside the feeds";
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return picture_moves(); }, 10s)) << "the first row plays\n" << debug_log.tail();
    const std::size_t clicks = debug_log.count("tree: a click on");
    click_at_rest(popular_channel, tree, open_tree_size);
    ASSERT_TRUE(wait_until([&] { return debug_log.count("tree: a click on") > clicks; }, 20s)) << debug_log.tail();
    const bool cornered = wait_until([&] { return picture_in_the_corner() && pane_shown(); }, 20s);
    shot("3-corner");
    ASSERT_TRUE(cornered) << "the clip plays in the corner beside the feeds and the pane\n" << debug_log.tail();

    ASSERT_TRUE(wait_until([&] { return bar_shown(); }, 20s)) << "the bar's buttons show";
    screen.click(window(), next_button);
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("play: " + clips.url("/media/vid2.flv")); }, 10s))
        << "next plays the following row\n" << debug_log.tail();
    const bool moving = wait_until([&] { return picture_in_the_corner() && picture_moves(); }, 15s);
    shot("3-next-in-the-corner");
    ASSERT_TRUE(moving) << "the next clip's picture moves in the corner\n" << debug_log.tail();
    // Looked at again through the clip: the pane has not gone meanwhile.
    const std::size_t ends = debug_log.count("EVENT-playcomplete");
    while (debug_log.count("EVENT-playcomplete") == ends && !HasFailure()) {
        EXPECT_TRUE(pane_shown()) << "the download pane stays while the clip plays";
        std::this_thread::sleep_for(500ms);
    }
    quit();
}

// A click on the channel in the tree while a row's play is still starting
// (its address asked, no picture yet) does what it does to a play already
// running: the clip goes on in the corner beside the feeds, and no stopped
// picture stays drawn under the list.
TEST_F(PlayEndToEnd, ATreeClickWhileAPlayStartsSendsItToTheCorner)
{
    // Long enough to be seen playing in the corner on a loaded machine, where
    // the tree's list and the move there took most of an 8 s clip.
    clips.serve("/media/vid1.flv", clip("vid1.flv", 16), MediaServer::Way::HeldBack);
    ASSERT_NO_FATAL_FAILURE(start_on_a_channel({"/media/vid1.flv"}));
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return clips.requests("/media/vid1.flv") > 0; }, 10s))
        << "the row's play asks for its clip\n" << debug_log.tail();
    ASSERT_FALSE(debug_log.holds("EVENT-duration")) << "the click lands while the play starts";
    screen.click(window(), popular_channel);
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("tree: a click on"); }, 20s)) << debug_log.tail();
    bool corner = false, pane = false, moves = false;
    const bool cornered = wait_until([&] {
        corner = picture_in_the_corner();
        pane = pane_shown();
        moves = corner && pane && picture_moves();
        return moves;
    }, 20s);
    shot("3-corner-while-starting");
    EXPECT_TRUE(cornered) << "the clip plays on in the corner beside the feeds (last seen: corner " << corner
                          << ", pane " << pane << ", moving " << moves << ")\n" << debug_log.text();
    EXPECT_FALSE(debug_log.holds("EVENT-stop")) << "nothing stopped the play\n" << debug_log.text();
    EXPECT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 40s))
        << "the clip plays to its end\n" << debug_log.tail();
    quit();
}

// A search typed while a clip plays centred opens the search's list as a
// tree click opens a channel's: the clip plays on in the corner beside it.
// The list took the picture's place, and the clip played on with no picture
// anywhere, its time running on the bar.
TEST_F(PlayEndToEnd, ASearchWhileAClipPlaysCentredSendsItToTheCorner)
{
    clips.serve("/media/vid1.flv", clip("vid1.flv", 16), MediaServer::Way::Whole);
    ASSERT_NO_FATAL_FAILURE(start_on_a_channel({"/media/vid1.flv"}));
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return picture_moves() && !picture_in_the_corner(); }, 20s))
        << "the clip plays centred\n" << debug_log.tail();
    const Screen::Point search_box{490, 12};
    click_at_rest(search_box, {420, 0}, {200, 25});
    ASSERT_TRUE(wait_until([&] { return count({430, 0}, {156, 25}, colour::accent) > 50; }, 20s)) << "the search box takes the focus";
    type("cats");
    screen.press(window(), {XK_Return});
    const bool cornered = wait_until([&] { return picture_in_the_corner() && picture_moves(); }, 20s);
    const bool stopped = debug_log.holds("EVENT-stop");
    shot("3-corner-after-a-search");
    EXPECT_TRUE(cornered) << "the clip plays on in the corner beside the search's list\n" << debug_log.tail();
    EXPECT_FALSE(stopped) << "nothing stopped the play\n" << debug_log.tail();
    quit();
}

// The tree's favourites and recently viewed folders stop the clip in play
// (a channel does not): the picture goes from the corner and the bar shows
// no clip, not the stopped clip's title and place; its play starts the clip
// again.
struct StoppingFolder {
    const char* name;
    Point node;   // in the tree
};
void PrintTo(const StoppingFolder& folder, std::ostream* out) { *out << folder.name; }

class FolderStopEndToEnd : public PlayEndToEnd, public ::testing::WithParamInterface<StoppingFolder> {};

TEST_P(FolderStopEndToEnd, AFolderThatStopsTheClipLeavesNoClipOnTheBar)
{
    const std::string folder = GetParam().name;
    clips.serve("/media/vid1.flv", clip("vid1.flv", 40), MediaServer::Way::Whole);
    ASSERT_NO_FATAL_FAILURE(start_on_a_channel({"/media/vid1.flv"}));
    // Away from the bar's buttons (an earlier run may have left it on play): a lit button is no idle one.
    screen.move(window(), empty_list);
    ASSERT_TRUE(wait_until([&] { return bar_shown(); }, 20s)) << "the idle bar stands";
    const auto idle_button = pixels({play_pause.x - 8, play_pause.y - 8}, {16, 16});
    const auto idle_seek_bar = pixels(seek_bar, seek_bar_size);
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return picture_moves(); }, 15s)) << "the row plays\n" << debug_log.tail();
    // The tree tells a click once its fold and highlight stand: on a busy
    // machine, seconds after the press.
    std::size_t clicks = debug_log.count("tree: a click on");
    click_at_rest(popular_channel, tree, open_tree_size);
    ASSERT_TRUE(wait_until([&] { return debug_log.count("tree: a click on") > clicks; }, 40s)) << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return picture_in_the_corner() && picture_moves(); }, 20s))
        << "the clip plays on in the corner beside the channel's list\n" << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return count(bar_title, bar_title_size, bright) > 0; }, 10s)) << "the bar shows the clip";
    shot(folder + "-1-corner");

    clicks = debug_log.count("tree: a click on");
    click_at_rest(GetParam().node, tree, open_tree_size);
    ASSERT_TRUE(wait_until([&] { return debug_log.count("tree: a click on") > clicks; }, 40s)) << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-stop"); }, 20s)) << "the folder stops the clip\n"
                                                                               << debug_log.tail();
    bool corner = true, button = false, title = true, range = false;
    const bool no_clip = wait_until([&] {
        corner = picture_in_the_corner();
        button = pixels({play_pause.x - 8, play_pause.y - 8}, {16, 16}) == idle_button;
        title = count(bar_title, bar_title_size, bright) > 0;
        range = pixels(seek_bar, seek_bar_size) == idle_seek_bar;
        return !corner && button && !title && range;
    }, 20s);
    shot(folder + "-2-folder");
    EXPECT_TRUE(no_clip) << "the picture goes and the bar shows no clip (last seen: picture in the corner " << corner
                         << ", play offered " << button << ", title " << title << ", idle seek bar " << range
                         << ")\n" << debug_log.tail();
    EXPECT_FALSE(picture_moves()) << "nothing plays on";

    // The bar's play starts the clip again, its title back on the bar.
    screen.click(window(), play_pause);
    const bool again = wait_until([&] { return picture_moves() && count(bar_title, bar_title_size, bright) > 0; }, 20s);
    shot(folder + "-3-play-again");
    EXPECT_TRUE(again) << "the bar's play shows the clip again\n" << debug_log.tail();
    quit();
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderStopEndToEnd,
                         ::testing::Values(StoppingFolder{"favourites", my_favorites},
                                           StoppingFolder{"recently_viewed", {68, 65}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A clip arriving a little faster than it plays: a seek past what has
// arrived shows the loading mark and plays from that point as soon as its
// bytes come, not once the download got there in its own time.
TEST_F(PlayEndToEnd, ASeekPastTheDownloadPlaysFromThereWhenItsBytesCome)
{
    constexpr int seconds = 40;
    const std::string bytes = clip("long.flv", seconds);
    // A few seconds in, some five seconds of it are there, and its last
    // quarter would come half a minute later.
    ASSERT_NO_FATAL_FAILURE(play_paced("/media/long.flv", bytes, 5 * bytes.size() / seconds / 4));

    ASSERT_NO_FATAL_FAILURE(seek_lands(0.75, seconds, 10s));
    const bool moving = wait_until([&] { return picture_moves(); }, 10s);
    shot("4-seek-past-the-download");
    EXPECT_TRUE(moving) << "the picture moves on from there\n" << debug_log.tail();
    quit();
}

// A clip arriving slower than it plays, key frames a second apart: the play
// soon waits for data under the loading mark, and the user seeks far past
// what has arrived. The download moves there once and the play goes on from
// there as soon as its bytes come, under the loading mark meanwhile; the
// wait for data went on waiting for the bytes the download had left, which
// came only after the whole rest of the clip.
TEST_F(PlayEndToEnd, ASeekWhileThePlayWaitsForASlowDownloadPlaysFromThereWhenItsBytesCome)
{
    constexpr int seconds = 60;
    const std::string bytes = clip("slow.flv", seconds);
    // Four fifths of the play's pace: the rest of the clip from the seek on would take 20 s.
    ASSERT_NO_FATAL_FAILURE(play_paced("/media/slow.flv", bytes, 4 * bytes.size() / seconds / 5));
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("play: loading mark shown"); }, 30s))
        << "the play outruns the download and waits for data\n" << debug_log.tail();

    const std::size_t asked_before = clips.ranges("/media/slow.flv").size();
    ASSERT_NO_FATAL_FAILURE(seek_lands(0.75, seconds, 20s));
    EXPECT_TRUE(loading_mark_up()) << "the loading mark shows while the bytes come\n" << debug_log.tail();
    // Its bytes and the wait for data's, some ten seconds of the slow
    // download's; the rest of the clip first would take twice that.
    const bool moving = wait_until([&] { return debug_log.holds_after("play: seek to", "Play!") && picture_moves(); }, 15s);
    shot("4-seek-while-waiting-for-a-slow-download");
    EXPECT_TRUE(moving) << "the picture moves on from there\n" << debug_log.tail();
    const auto [asked, told] = asked_since("/media/slow.flv", asked_before);
    EXPECT_EQ(asked.size(), 1u) << "the download moved to the seek once; asked since:" << told;
    quit();
}

// A clip arriving at about the pace it plays, key frames a second apart:
// two seconds in, the user clicks far ahead on the bar. The server is asked
// once, for the bytes at the seek, and the picture moves on from there
// within seconds; the download had gone back to where it stood and brought
// the whole clip first, over a minute.
TEST_F(PlayEndToEnd, AFarSeekEarlyInAPacedPlayAsksForTheBytesThereOnce)
{
    constexpr int seconds = 60;
    // To 53 s: payload bytes near there looked like tags pointing far ahead.
    constexpr double fraction = 0.9;
    const std::string bytes = clip("paced.flv", seconds);
    ASSERT_NO_FATAL_FAILURE(play_paced("/media/paced.flv", bytes, bytes.size() / seconds));

    const std::size_t asked_before = clips.ranges("/media/paced.flv").size();
    ASSERT_NO_FATAL_FAILURE(seek_lands(fraction, seconds, 20s));
    const bool moving = wait_until([&] { return picture_moves(); }, 15s);
    shot("4-far-seek-early-in-a-paced-play");
    EXPECT_TRUE(moving) << "the picture moves on from there\n" << debug_log.tail();
    const auto [asked, told] = asked_since("/media/paced.flv", asked_before);
    // First the bytes from the key frame before the seek, a second or so
    // before it, and only they from there on; later the download may go back
    // for the rest of the clip.
    const auto from = [](const std::string& range) { return std::strtoull(range.c_str() + range.find('=') + 1, nullptr, 10); };
    const auto lowest = std::size_t((fraction - 0.05) * double(bytes.size()));
    const auto highest = std::size_t(fraction * double(bytes.size()));
    ASSERT_FALSE(asked.empty()) << "the seek asked the server";
    EXPECT_GE(from(asked.front()), lowest) << "the download moved to the seek first; asked since:" << told;
    EXPECT_LE(from(asked.front()), highest) << "asked since:" << told;
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [&](const std::string& range) { return from(range) >= lowest; }), 1)
        << "the bytes from the seek on were asked once; asked since:" << told;
    quit();
}

// A clip whose key frames lie twelve seconds apart, arriving while it
// plays: a seek ahead of the download has the splitter walk back from the
// target to the key frame before it, ten seconds of bytes; the server is
// asked a few times, not at every segment the walk reads.
TEST_F(PlayEndToEnd, ASeekAheadIntoSparseKeyFramesAsksTheServerAFewTimes)
{
    constexpr int seconds = 60;
    const std::string bytes =
        make_flv_clip(media / "sparse.flv", {.seconds = seconds, .tone_hz = 440, .key_frame_every = 12 * 25});
    ASSERT_FALSE(bytes.empty()) << "ffmpeg made the clip";
    // Twice as fast as it plays: the seek comes long before the download gets there.
    ASSERT_NO_FATAL_FAILURE(play_paced("/media/sparse.flv", bytes, 2 * bytes.size() / seconds));

    const int asked_before = clips.requests("/media/sparse.flv");
    const std::size_t told_before = debug_log.count("play: at ");
    // To 46 s: the key frame before it is at 36 s, ten seconds of bytes back.
    screen.click(window(), on_seek_bar(0.78));
    // The seek waits inside the splitter for the walk back's bytes, seconds
    // of them: the loading mark shows meanwhile, not the old picture alone.
    // (The place told meanwhile is where the seek goes, so it cannot tell
    // when the seek landed.)
    EXPECT_TRUE(wait_until([&] { return marked_since_the_seek(); }, 10s)) << debug_log.tail();
    ASSERT_TRUE(wait_until([&] { return debug_log.count("play: at ") >= told_before + 3; }, 20s))
        << "the play goes on after the seek\n" << debug_log.tail();
    // While it waits, the bar stays where it was clicked: it never jumps
    // back to where the play stood before, nor to the start.
    for (const int told : told_since_the_seek()) EXPECT_GE(told, 45) << debug_log.tail();
    // The download moved back a few times (each run fetched, it goes on
    // after the bytes it has), not at every segment the walk back read.
    constexpr int a_few = 6;
    EXPECT_FALSE(wait_until([&] { return clips.requests("/media/sparse.flv") > asked_before + a_few; }, 5s))
        << clips.requests("/media/sparse.flv") - asked_before << " requests after one seek\n" << debug_log.tail();
    const bool moving = wait_until([&] { return picture_moves(); }, 15s);
    shot("4-seek-into-sparse-key-frames");
    EXPECT_TRUE(moving) << "the picture moves on from there\n" << debug_log.tail();
    EXPECT_LE(clips.requests("/media/sparse.flv") - asked_before, a_few) << "requests after one seek";
    quit();
}

// A row dropped on the download pane downloads into the download folder
// while the user plays it (the play fetches its own copy), and the user
// deletes that folder: the pane's download fails, the play is not its
// download and goes on to its end, with no warning.
TEST_F(PlayEndToEnd, ThePlayGoesOnWhenTheDownloadFolderOfItsClipIsDeleted)
{
    constexpr int seconds = 12;
    const std::string bytes = clip("vid1.flv", seconds);
    // About twice as fast as it plays; the pane's download, asked first, is
    // held half way until the folder has gone: it is under way then, however
    // slow the machine, and the play's own runs on.
    clips.serve("/media/vid1.flv", bytes, MediaServer::Way::Gated, 2 * bytes.size() / seconds);
    ASSERT_NO_FATAL_FAILURE(start_on_a_channel({"/media/vid1.flv"}));
    screen.drag(window(), row_thumbnail, download_pane);
    const std::string folder = profile.data_folder() + "/MyDownload";
    ASSERT_TRUE(wait_until([&] { return FileExists(folder + "/Clip 1.mp4.part"); }, 30s))
        << "the dropped row downloads\n" << debug_log.tail();
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return picture_moves(); }, 20s)) << "the row plays\n" << debug_log.tail();
    std::filesystem::remove_all(folder);
    clips.open_gate();
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("downloads page: the download of"); }, 20s))
        << "the pane's download fails with its folder\n" << debug_log.tail();
    // Watched to its end: the picture moves on, no warning shows, nothing stops it.
    const std::size_t ends = debug_log.count("EVENT-playcomplete");
    while (debug_log.count("EVENT-playcomplete") == ends && !HasFailure()) {
        // Looked at before the end is: the end's own stop follows it.
        const bool moves = picture_moves(), warned = warning_shown(), stopped = debug_log.holds("EVENT-stop");
        if (debug_log.count("EVENT-playcomplete") > ends) break;
        EXPECT_TRUE(moves) << "the picture moves on\n" << debug_log.tail();
        EXPECT_FALSE(warned) << "no warning shows";
        EXPECT_FALSE(stopped) << "nothing stops the play\n" << debug_log.tail();
    }
    shot("9-download-folder-deleted");
    quit();
}

// A clip named on the command line plays in the centre, alone: the pane
// the program opened with goes, and the rows of the channel it opens on
// never lie over the picture, whether the site gives that channel at once or
// only once the picture shows. Its list shows once the clip has ended.
class CommandLineEndToEnd : public PlayEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(CommandLineEndToEnd, AClipOnTheCommandLineKeepsItsViewWhenTheOpeningListComes)
{
    const bool late = GetParam();
    clips.serve("/media/vid1.flv", clip("vid1.flv", 4), MediaServer::Way::Whole);
    clip("named.flv", 8);
    const std::string feed = clips_feed({clips.url("/media/vid1.flv")}, site.url("/media/thumb.jpg"));
    for (const char* channel : standard_channels) {
        if (late) site.serve_late(feeds_path + channel, feed);
        else site.serve(feeds_path + channel, feed);
    }
    ASSERT_NE(start({media / "named.flv"}), 0u);
    const auto centred = [&] { return count(video_window, video_window_size, cyan) >= 2000; };
    ASSERT_TRUE(wait_until([&] { return centred() && picture_moves(); }, 20s))
        << "the named clip plays in the centre\n" << debug_log.tail();
    const std::size_t ends = debug_log.count("EVENT-playcomplete");
    if (late) {
        ASSERT_TRUE(site.wait_for_request(feeds_path + standard_channels[0])) << "the opening channel is asked for";
        site.release();
    }
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("feed list: page 1 of 1 shows 1 rows"); }, 20s))
        << "the opening channel's list comes\n" << debug_log.tail();
    shot(late ? "8-command-line-the-list-came" : "8-command-line-the-list-came-at-once");
    // Looked at through the rest of the clip: neither the rows nor the pane show beside it.
    while (debug_log.count("EVENT-playcomplete") == ends && !HasFailure()) {
        const bool kept = centred(), row = pixel_is(row_thumbnail, vivid), pane = pane_shown();
        // The end's effects come before its line in the log: a look counts
        // when the clip still plays a moment after it.
        if (wait_until([&] { return debug_log.count("EVENT-playcomplete") > ends; }, 1s)) break;
        EXPECT_TRUE(kept) << "the picture keeps the centre";
        EXPECT_FALSE(row) << "no row shows while the clip plays";
        EXPECT_FALSE(pane) << "the pane does not show beside it";
        if (HasFailure()) shot("8-command-line-covered");
    }
    const bool listed = wait_until([&] { return pixel_is(row_thumbnail, vivid) && at_rest(list, list_size); }, 20s);
    shot(late ? "8-command-line-then-the-list" : "8-command-line-then-the-list-at-once");
    EXPECT_TRUE(listed) << "after the clip the list shows\n" << debug_log.tail();
    quit();
}

INSTANTIATE_TEST_SUITE_P(Opening, CommandLineEndToEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ListLate") : std::string("ListAtOnce");
                         });

// A clip fetched whole, FLV and MP4, its picture telling its time (a band
// that grows across it) with a key frame every fifth of a second. Seeks by
// clicks on the bar, forward, back, and while paused, land where the bar
// was clicked: the bar's reading and the picture both, the picture from the
// target on (never a picture of before it). A pause holds at the new place,
// the button still offering play. After the end the bar reads the end.
class SeekEndToEnd : public PlayEndToEnd, public ::testing::WithParamInterface<const char*> {
protected:
    static constexpr int seconds = 16;

    // The time the picture in the video window tells, from its band's width
    // along its middle row; none while no picture of the clip shows there.
    std::optional<double> picture_time()
    {
        using namespace colour;
        const auto row = pixels({video_window.x, video_window.y + video_window_size.height / 2},
                                {video_window_size.width, 1});
        const auto yellow = [](std::uint32_t p) { return red(p) > 180 && green(p) > 180 && blue(p) < 100; };
        const auto blue_ = [](std::uint32_t p) { return blue(p) > 160 && red(p) < 80 && green(p) < 80; };
        const auto band = std::count_if(row.begin(), row.end(), yellow);
        const auto rest = std::count_if(row.begin(), row.end(), blue_);
        if (band + rest < 200) return std::nullopt;
        return double(band) * seconds / double(band + rest);
    }
    // The time the bar's thumb stands at (its left edge runs over the bar's
    // length less its own width); none while no thumb shows.
    std::optional<double> bar_time()
    {
        const std::optional<Thumb> at = thumb();
        if (!at) return std::nullopt;
        return double(at->left) * seconds / double(seek_bar_size.width - at->width);
    }
    // Where the bar's thumb stands along the bar, and how wide it is.
    struct Thumb {
        int left, width;
    };
    std::optional<Thumb> thumb()
    {
        const auto row = pixels({seek_bar.x, seek_bar.y + seek_bar_size.height / 2}, {seek_bar_size.width, 1});
        const auto red = [](std::uint32_t p) { return colour::red(p) > 180 && colour::red(p) > colour::green(p) + 50; };
        const int width = int(std::count_if(row.begin(), row.end(), red));
        if (width < 10 || width > 60) return std::nullopt;
        return Thumb{int(std::find_if(row.begin(), row.end(), red) - row.begin()), width};
    }
    // The bar's button offers play (a triangle, lit in its middle column),
    // not pause (two bars with a gap there).
    bool offers_play() { return button_lit(-3) && button_lit(0); }
    bool offers_pause() { return button_lit(-3) && !button_lit(0); }
    bool button_lit(int dx) { return pixel_is({play_pause.x + dx, play_pause.y + 1}, colour::pale); }
    // Clicks the bar at the fraction of the clip; the whole second the play
    // logic was asked to seek to.
    std::optional<int> seek_by_click(double fraction)
    {
        const std::size_t asked = debug_log.count("play: seek to ");
        m_told_before_seek = debug_log.count("play: at ");
        m_picture_before_seek = picture_time();
        screen.click(window(), on_seek_bar(fraction));
        if (!wait_until([&] { return debug_log.count("play: seek to ") > asked; }, 5s)) return std::nullopt;
        const std::string lines = debug_log.lines_starting("play: seek to ");
        return std::atoi(lines.c_str() + lines.rfind("play: seek to ") + 14);
    }
    // Drags the bar's thumb from where it stands to where it would stand at
    // the fraction of the clip; the whole second the play logic was last
    // asked to seek to (a drag seeks as it goes, and once more where it is let go).
    std::optional<int> seek_by_drag(double fraction)
    {
        const std::optional<Thumb> at = thumb();
        if (!at) return std::nullopt;
        const std::size_t asked = debug_log.count("play: seek to ");
        m_told_before_seek = debug_log.count("play: at ");
        m_picture_before_seek = picture_time();
        const int y = seek_bar.y + seek_bar_size.height / 2;
        screen.drag(window(), {seek_bar.x + at->left + at->width / 2, y},
                    {seek_bar.x + int(fraction * (seek_bar_size.width - at->width)) + at->width / 2, y});
        // Settled: no new seek in half a second, at the second let go. A
        // loaded machine takes the drag's moves in bursts, and the logic
        // thread its seeks, with pauses longer than that between them: a
        // pause ahead of the last seeks is waited out (up to 8 s); the
        // seek then standing last is told either way.
        const auto last = [&] {
            const std::string lines = debug_log.lines_starting("play: seek to ");
            return std::atoi(lines.c_str() + lines.rfind("play: seek to ") + 14);
        };
        std::size_t seen = asked;
        int still = 0;
        const auto settled = [&] {
            const std::size_t before = seen;
            seen = debug_log.count("play: seek to ");
            still = seen == before ? still + 1 : 0;
            return seen > asked && still >= 10;
        };
        wait_until([&] { return settled() && std::abs(last() - fraction * seconds) < 1; }, 8s);
        if (seen == asked) return std::nullopt;
        return last();
    }
    // After a seek to target while playing: the picture's first new place
    // is at the target (a key frame's spacing before it at most is shown
    // as preroll, never drawn), and the bar's reading follows it.
    void expect_landed_at(int target, const std::string& step)
    {
        // The jump from one look to the next (the picture plays on meanwhile).
        std::optional<double> last = m_picture_before_seek, first;
        const bool moved = wait_until([&] {
            first = picture_time();
            const bool jumped = first && last && std::abs(*first - *last) > 1.5;
            last = first ? first : last;
            return jumped;
        }, 5s);
        shot(step);
        ASSERT_TRUE(moved) << "the picture jumps from " << m_picture_before_seek.value_or(-1) << " s\n"
                           << debug_log.tail();
        EXPECT_GE(*first, target - 0.3) << "the first picture after the seek to " << target << " s";
        EXPECT_LE(*first, target + 1.5) << "the first picture after the seek to " << target << " s";
        // The first position told may be one taken as the seek was asked: the third is after it.
        ASSERT_TRUE(wait_until([&] { return debug_log.count("play: at ") >= m_told_before_seek + 3; }, 10s))
            << debug_log.tail();
        const std::optional<int> landed = position_after_seek();
        EXPECT_GE(landed.value_or(-1), target - 1) << "the position told after the seek to " << target << " s";
        EXPECT_LE(landed.value_or(-1), target + 2) << "the position told after the seek to " << target << " s";
        // The bar draws what was told on its own thread, a moment later on a loaded machine.
        std::optional<double> bar;
        EXPECT_TRUE(wait_until([&] {
            bar = bar_time();
            return bar && *bar >= target - 1 && *bar <= target + 2.5;
        }, 3s)) << "the bar after the seek to " << target << " s reads " << bar.value_or(-1) << " s";
    }

    // Before the last seek: the positions told, the time the picture told.
    std::size_t m_told_before_seek = 0;
    std::optional<double> m_picture_before_seek;
};

TEST_P(SeekEndToEnd, SeeksOnAFetchedClipLandWhereTheBarWasClicked)
{
    const std::string name = std::string("clock.") + GetParam();
    const std::string bytes = make_clock_clip(media / name, seconds);
    ASSERT_FALSE(bytes.empty()) << "ffmpeg made " << name;
    clips.serve("/media/" + name, bytes, MediaServer::Way::Whole);
    ASSERT_NO_FATAL_FAILURE(start_on_a_channel({"/media/" + name}));
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return picture_time().has_value() && bar_shown(); }, 20s))
        << "the clip plays\n" << debug_log.tail();
    const bool fetched = wait_until([&] {
        for (const std::string& f : files_under(profile.data_folder()))
            if (std::filesystem::file_size(f) == bytes.size() && plat::read_file(f).bytes == bytes) return true;
        return false;
    }, 20s);
    ASSERT_TRUE(fetched) << "the clip is fetched whole";

    std::optional<int> target = seek_by_click(0.6);
    ASSERT_TRUE(target) << debug_log.tail();
    ASSERT_NO_FATAL_FAILURE(expect_landed_at(*target, std::string("7-") + GetParam() + "-seek-forward"));
    // The thumb dragged back and let go: the seek goes where it was let go.
    constexpr double dragged_to = 0.4;
    target = seek_by_drag(dragged_to);
    ASSERT_TRUE(target) << debug_log.tail();
    EXPECT_LT(std::abs(*target - dragged_to * seconds), 1) << "the thumb let go at " << dragged_to * seconds
                                                            << " s seeks to " << *target << " s";
    ASSERT_NO_FATAL_FAILURE(expect_landed_at(*target, std::string("7-") + GetParam() + "-seek-dragged"));
    target = seek_by_click(0.2);
    ASSERT_TRUE(target) << debug_log.tail();
    ASSERT_NO_FATAL_FAILURE(expect_landed_at(*target, std::string("7-") + GetParam() + "-seek-back"));

    // Paused between two seconds, past the half: the bar reads the nearest
    // second, the one the picture is nearer (cut down, it read a second
    // less, on the mean half a second less while playing).
    ASSERT_TRUE(offers_pause()) << "while it plays the button offers pause";
    ASSERT_TRUE(wait_until([&] {
        const double at = picture_time().value_or(0);
        return at - std::floor(at) > 0.55 && at - std::floor(at) < 0.7;
    }, 5s)) << "the picture plays on";
    screen.click(window(), play_pause);
    ASSERT_TRUE(wait_until([&] { return offers_play(); }, 5s)) << "the pause button turns to play";
    std::optional<double> paused_at, paused_bar;
    EXPECT_TRUE(wait_until([&] {
        paused_at = picture_time();
        paused_bar = bar_time();
        return paused_at && paused_bar && std::abs(*paused_bar - *paused_at) < 0.6;
    }, 3s)) << "paused at " << paused_at.value_or(-1) << " s the bar reads " << paused_bar.value_or(-1) << " s";
    shot(std::string("7-") + GetParam() + "-paused");

    // Paused, a seek shows the new place and holds there, offering play; far
    // from where it paused (some 7 s: a picture there passed for the new place).
    target = seek_by_click(0.8);
    ASSERT_TRUE(target) << debug_log.tail();
    std::optional<double> shown;
    const bool there = wait_until([&] { return (shown = picture_time()) && std::abs(*shown - *target) < 0.5; }, 5s);
    shot(std::string("7-") + GetParam() + "-seek-paused");
    EXPECT_TRUE(there) << "the paused picture shows " << *target << " s, not " << shown.value_or(-1) << " s";
    EXPECT_TRUE(wait_until([&] { return std::abs(bar_time().value_or(-9) - *target) < 0.6; }, 3s))
        << "the paused bar reads " << *target << " s, not " << bar_time().value_or(-1) << " s";
    std::optional<double> now, bar;
    EXPECT_FALSE(wait_until([&] {
        now = picture_time();
        bar = bar_time();
        return (now && std::abs(*now - *shown) > 0.2) || std::abs(bar.value_or(-9) - *target) >= 0.6;
    }, 2s)) << "the pause holds at the new place: the picture at " << shown.value_or(-1) << " s shows "
            << now.value_or(-1) << " s, the bar reads " << bar.value_or(-1) << " s\n" << debug_log.lines_starting("play: ");
    EXPECT_TRUE(offers_play()) << "the button still offers play";

    const std::size_t ends = debug_log.count("EVENT-playcomplete");
    screen.click(window(), play_pause);
    EXPECT_TRUE(wait_until([&] { return picture_time().value_or(0) > *target + 1; }, 5s)) << "it plays on from there";
    ASSERT_TRUE(wait_until([&] { return debug_log.count("EVENT-playcomplete") > ends; }, 20s)) << debug_log.tail();
    // Through the way back to the list the bar never goes back to a time of
    // before the end (its thumb stops a second short of its range's end).
    EXPECT_FALSE(wait_until([&] { return bar_time().value_or(seconds) < seconds - 1.6; }, 3s))
        << "the bar keeps the end, not " << bar_time().value_or(-1) << " s";
    shot(std::string("7-") + GetParam() + "-after-the-end");
    quit();
}

INSTANTIATE_TEST_SUITE_P(Formats, SeekEndToEnd, ::testing::Values("flv", "mp4"),
                         [](const auto& info) { return std::string(info.param); });

// A complete answer that holds 40 % of the clip: the play ends once, and
// stays ended (nothing pauses and plays on after it), the bar showing no
// clip: play offered, no title, no download range.
TEST_F(PlayEndToEnd, AClipCutShortByTheServerEndsOnce)
{
    clips.serve("/media/cut.flv", clip("cut.flv", 10), MediaServer::Way::Truncated);
    ASSERT_NO_FATAL_FAILURE(start_on_a_channel({"/media/cut.flv"}));
    const auto idle_button = pixels({play_pause.x - 8, play_pause.y - 8}, {16, 16});
    const auto idle_seek_bar = pixels(seek_bar, seek_bar_size);
    click_at_rest(row_text, list, list_size);
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 30s))
        << "the clip ends\n" << debug_log.tail();
    const std::string after_end = debug_log.text().substr(debug_log.text().find("EVENT-playcomplete"));
    // Four seconds passed between two of the toggles.
    ASSERT_FALSE(wait_until([&] {
        const std::string since = debug_log.text().substr(debug_log.text().find("EVENT-playcomplete"));
        return since.find("Play!") != std::string::npos || since.find("EVENT-playcomplete", 1) != std::string::npos;
    }, 10s)) << "the clip ended once\n" << debug_log.tail();
    const bool no_clip = wait_until([&] {
        return pixels({play_pause.x - 8, play_pause.y - 8}, {16, 16}) == idle_button &&
               count(bar_title, bar_title_size, bright) == 0 && pixels(seek_bar, seek_bar_size) == idle_seek_bar;
    }, 10s);
    shot("5-cut-short");
    EXPECT_TRUE(no_clip) << "the bar offers play and shows no clip";
    quit();
}

// Answers no play can go on with: each ends in the failed-play warning
// within its deadline, with the bar showing no clip, its transfer stopped
// and its file gone.
struct FailingAnswer {
    const char* name;
    MediaServer::Way way;
    std::chrono::seconds deadline;   // from the click
};

class PlayFailsEndToEnd : public PlayEndToEnd, public ::testing::WithParamInterface<FailingAnswer> {};

TEST_P(PlayFailsEndToEnd, EndsInTheWarningWithItsTransferStoppedAndItsFileGone)
{
    const FailingAnswer& answer = GetParam();
    clips.serve("/media/bad.flv", clip("bad.flv", 10), answer.way, 4 << 20);
    ASSERT_NO_FATAL_FAILURE(start_on_a_channel({"/media/bad.flv"}));
    // The bar read without the pointer over it: a case before may have left
    // the pointer on the play button, which then shows lit.
    screen.move(window(), {row_text.x, row_text.y});
    ASSERT_TRUE(wait_until([&] { return at_rest(bar_buttons, bar_buttons_size); }, 5s));
    const auto idle_button = pixels({play_pause.x - 8, play_pause.y - 8}, {16, 16});
    const auto idle_seek_bar = pixels(seek_bar, seek_bar_size);
    click_at_rest(row_text, list, list_size);
    const auto clicked = std::chrono::steady_clock::now();
    const bool warned = wait_until([&] { return debug_log.holds("feed view: warning page 16") && warning_shown(); },
                                   answer.deadline);
    shot(std::string("6-failed-") + answer.name);
    ASSERT_TRUE(warned) << "the failed-play warning shows within "
                        << answer.deadline.count() << " s\n" << debug_log.tail();
    std::printf("warned after %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count());
    EXPECT_TRUE(wait_until([&] { return clips.open_bodies() == 0; }, 5s)) << "the transfer stopped";
    const std::size_t sent = clips.bytes_sent();
    const int requests = clips.requests("/media/bad.flv");
    EXPECT_FALSE(wait_until([&] { return clips.bytes_sent() > sent || clips.requests("/media/bad.flv") > requests; }, 3s))
        << "nothing more is fetched";
    const std::string cache = profile.data_folder();
    const auto kept = [&] {
        std::vector<std::string> found;
        for (const std::string& f : files_under(cache))
            if (std::filesystem::file_size(f) > 100000) found.push_back(f);
        return found;
    };
    EXPECT_TRUE(wait_until([&] { return kept().empty(); }, 5s)) << "the transfer's file is gone: " << kept().front();
    EXPECT_TRUE(wait_until([&] {
        return pixels({play_pause.x - 8, play_pause.y - 8}, {16, 16}) == idle_button &&
               count(bar_title, bar_title_size, bright) == 0 && pixels(seek_bar, seek_bar_size) == idle_seek_bar;
    }, 5s)) << "the bar offers play and shows no clip";
    quit();
}

INSTANTIATE_TEST_SUITE_P(Answers, PlayFailsEndToEnd,
                         ::testing::Values(FailingAnswer{"trickle", MediaServer::Way::Trickle, 45s},
                                           FailingAnswer{"silent", MediaServer::Way::Silent, 45s},
                                           FailingAnswer{"cut-mid-body", MediaServer::Way::CutMidBody, 45s},
                                           FailingAnswer{"unreadable", MediaServer::Way::Endless, 45s}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}
