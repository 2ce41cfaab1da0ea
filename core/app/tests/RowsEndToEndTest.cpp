// The feed list's rows end to end, on the fixture's desktop, online, with a
// fresh profile: a video site on 127.0.0.1 serves channels of sixteen short
// FLV clips made here with ffmpeg, each row titled with a width of its own,
// so a row is told by how wide its title shows. A user scrolls the list by
// the wheel, the arrows and drags, and clicks each part of a row; the test
// reads what the feed database stored and which clip the program played.

#include "core/app/testing/EndToEnd.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using app_testing::Point;
using app_testing::Screen;
using app_testing::Size;
using app_testing::wait_until;
namespace colour = app_testing::colour;

// Each longer than the one before, so each row's title has a width of its own.
const std::array<const char*, 16> titles{
    "Owl",
    "Kites",
    "Harbour",
    "Night train",
    "Bread in an oven",
    "A glassblower at work",
    "Storm over the salt flats",
    "How to fold a paper crane, well",
    "The last ferry of the day, leaving",
    "Beekeeping on the roof of an old city",
    "Restoring a radio from the fifties, valve",
    "Lighthouse keepers at work on the far cape now",
    "Snow on the tea terraces at dawn, from above",
    "A street market at dawn, from the first stall onwards",
    "Kites over the dunes on a long afternoon by the grey sea",
    "Harbour seals at low tide on the sandbanks of the quiet bay"};
constexpr int row_count = int(titles.size());

// Where things are in the 1024 x 768 main window of a fresh profile.
constexpr Point list_origin{205, 30};
constexpr Size list_size{615, 620};
constexpr int first_row_top = 30;
constexpr int first_star = 43;   // the first row's, the list at its top
// A row's star, download arrow and remove sign stand in one line at its
// top right; its title at the same height right of its thumbnail.
constexpr int star_x = 774, star_width = 16;
constexpr int star_middle = 781, download_middle = 757, remove_middle = 805;
constexpr int title_x = 352, title_width = 380;
// The control bar in the client's bottom right corner, over the list's
// bottom: the time left and the clip's length right under its seek track.
constexpr int bar_top = 652;
constexpr Point bar_time{700, 721}, bar_length{966, 721};
constexpr Size bar_text_size{46, 14};
constexpr Point viewed_node{73, 185}, rated_node{66, 329};
// The download pane, where a thumbnail is dropped.
constexpr Point download_pane{925, 150};

class RowsEndToEnd : public app_testing::EndToEnd {
protected:
    RowsEndToEnd() : EndToEnd("rows") {}
    void prepare() override { ASSERT_TRUE(serve_thumbnail()) << "ffmpeg made the thumbnail"; }

    // Every channel lists the rows, each playing a clip of its own address.
    void serve_rows(int seconds)
    {
        const std::string clip = app_testing::make_flv_clip(media / "clip.flv", {.seconds = seconds});
        ASSERT_FALSE(clip.empty()) << "ffmpeg made the clip";
        for (int i = 0; i < row_count; ++i) site.serve(clip_path(i), clip, "video/x-flv");
        serve_on_every_channel(feed());
    }
    static std::string clip_path(int row) { return "/media/clip" + std::to_string(row) + ".flv"; }
    std::string feed() const
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                          "xmlns:media=\"http://search.yahoo.com/mrss/\"><channel><title>Videos</title>"
                          "<link>http://www.example.com/</link><description>Today's clips</description>\n";
        for (int i = 0; i < row_count; ++i)
            xml += std::string("<item><title>") + titles[std::size_t(i)] +
                   "</title><link>http://www.example.com/watch?v=row" + std::to_string(i) +
                   "</link><description>A clip to watch.</description><media:content url=\"" + site.url(clip_path(i)) +
                   "\" type=\"video/x-flv\"/><media:thumbnail url=\"" + site.url("/media/thumb.jpg") +
                   "\" width=\"120\" height=\"90\"/></item>\n";
        return xml + "</channel></rss>";
    }

    // Started on the start page's channel, its rows shown with their thumbnails.
    void start_on_the_channel()
    {
        ASSERT_NE(start(), 0u) << "the main window shows";
        ASSERT_TRUE(wait_until([&] { return stars().size() >= 5 && list_still(); }, 60s))
            << "the channel's rows show\n" << how_it_ended();
    }
    // The place shows the same pixels for most of a second: a scroll's last
    // steps move a few pixels each, and a busy machine draws them far apart.
    bool still(Point at, Size size)
    {
        if (!screen.at_rest(window(), at, size)) return false;
        const auto before = screen.pixels(window(), at, size);
        std::this_thread::sleep_for(500ms);
        return screen.pixels(window(), at, size) == before;
    }
    bool list_still() { return still(list_origin, list_size); }
    // The heights of the stars in view above the control bar, top to bottom:
    // each a row whose buttons can be reached.
    std::vector<int> stars()
    {
        const int top = first_row_top, height = bar_top - first_row_top;
        const auto all = screen.pixels(window(), {star_x, top}, {star_width, height});
        std::vector<int> found;
        if (all.empty()) return found;
        int start = -1;
        for (int y = 0; y <= height; ++y) {
            const bool lit = y < height && std::any_of(all.begin() + y * star_width,
                                                       all.begin() + (y + 1) * star_width, colour::pale);
            if (lit && start < 0) start = y;
            // A star is about 12 px high: a sliver cut by an edge is no star.
            if (!lit && start >= 0) {
                if (y - start >= 8 && start > 0) found.push_back(top + (start + y) / 2);
                start = -1;
            }
        }
        return found;
    }
    // How wide the title of the row whose star stands at y shows.
    int title_width_at(int star_y) { return screen.columns(window(), {title_x, star_y - 5}, {title_width, 13}, colour::pale); }
    // Which row's title shows beside the star at y, told by its width; -1 when none is near.
    int row_at(int star_y)
    {
        const int width = title_width_at(star_y);
        for (const auto& [row, known] : widths)
            if (std::abs(known - width) <= 2) return row;
        return -1;
    }
    // Each title's width: the arrows bring the rows to the top one by one
    // (the pointer over the first row, which they step from), and the end
    // shows the last rows.
    void learn_widths()
    {
        screen.move(window(), {600, 60});
        ASSERT_TRUE(wait_until([&] { return list_still(); }, 20s));
        const int top_star = first_star;
        for (int row = 0; row < row_count; ++row) {
            const std::vector<int> shown = stars();
            ASSERT_FALSE(shown.empty());
            if (shown.front() != top_star) break;   // the end: no row stands at the top any more
            widths[row] = title_width_at(top_star);
            screen.press(window(), {XK_Down});
            ASSERT_TRUE(wait_until([&] { return list_still(); }, 20s));
        }
        ASSERT_NO_FATAL_FAILURE(to_the_end_by_keys());
        const std::vector<int> at_end = stars();
        const int first = row_count - int(at_end.size());
        for (std::size_t i = 0; i < at_end.size(); ++i) widths[first + int(i)] = title_width_at(at_end[i]);
        ASSERT_EQ(int(widths.size()), row_count);
        for (int a = 0; a < row_count; ++a)
            for (int b = a + 1; b < row_count; ++b)
                ASSERT_GT(std::abs(widths[a] - widths[b]), 4) << "the titles tell rows " << a << " and " << b << " apart";
        ASSERT_NO_FATAL_FAILURE(to_the_top());
    }
    void keys(Screen::Key key, int times)
    {
        screen.move(window(), {600, 400});
        for (int i = 0; i < times; ++i) screen.press(window(), {key});
        ASSERT_TRUE(wait_until([&] { return list_still(); }, 20s));
    }
    // Nothing to do when the first row stands at the top already.
    void to_the_top()
    {
        const std::vector<int> shown = stars();
        if (!shown.empty() && shown.front() == first_star && row_at(shown.front()) == 0) return;
        keys(XK_Up, row_count + 2);
    }
    void to_the_end_by_keys() { keys(XK_Down, row_count + 2); }
    void wheel(int notches)
    {
        screen.move(window(), {600, 400});
        for (int i = 0; i < notches; ++i) screen.click(window(), {600, 400}, 5);
        ASSERT_TRUE(wait_until([&] { return list_still(); }, 20s));
    }
    void drag(int from_y, int to_y)
    {
        screen.drag(window(), {600, from_y}, {600, to_y});
        ASSERT_TRUE(wait_until([&] { return list_still(); }, 20s));
    }
    std::string title_of(int row) const { return titles[std::size_t(row)]; }
    int stored(int row, const std::string& condition)
    {
        return profile.items_where("rss_item_title = '" + title_of(row) + "' AND " + condition);
    }
    // The ink of a text of the bar, cropped to its inked columns.
    std::vector<bool> ink(Point at, Size size)
    {
        const auto all = screen.pixels(window(), at, size);
        std::vector<bool> lit;
        for (const std::uint32_t p : all) lit.push_back(colour::light(p));
        int first = size.width, last = -1;
        for (int x = 0; x < size.width; ++x)
            for (int y = 0; y < size.height; ++y)
                if (!lit.empty() && lit[std::size_t(y * size.width + x)]) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        std::vector<bool> cropped;
        for (int y = 0; y < size.height; ++y)
            for (int x = first; x <= last; ++x) cropped.push_back(lit[std::size_t(y * size.width + x)]);
        return cropped;
    }
    bool node_lit(Point node) { return screen.count(window(), {5, node.y - 8}, {166, 16}, colour::accent) > 20; }
    std::size_t plays() { return debug_log.count("play: http"); }
    std::size_t ends() { return debug_log.count("EVENT-playcomplete"); }

    std::map<int, int> widths;   // a row's title width, by its row in the feed
};

// Each part of a row, on a row shown at each scroll place the wheel, the
// arrows and drags bring the list to (the lowest row above the control bar
// that the part has not acted on yet): the star and the remove sign store
// their marks and the download arrow its download (read from the feed
// database); the thumbnail dragged onto the download pane downloads; the
// text plays that row's clip. Nothing plays but the text's click, and each
// part stores nothing but its own.
TEST_F(RowsEndToEnd, EachPartOfARowActsAndOnlyItAtEveryScrollPlace)
{
    ASSERT_NO_FATAL_FAILURE(serve_rows(1));
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    ASSERT_NO_FATAL_FAILURE(learn_widths());
    enum class Part { Star, Download, Thumbnail, Text, Remove };
    const struct {
        const char* name;
        std::function<void()> go;
    } places[] = {
        {"top", [] {}},
        {"middle-by-the-arrows", [&] { keys(XK_Down, 3); }},
        {"end-by-the-wheel", [&] { wheel(row_count + 2); }},
        {"middle-by-a-drag", [&] { drag(560, 300); }},
        {"end-by-the-wheel-then-a-drag", [&] { wheel(row_count + 2); drag(500, 380); }},
    };
    const struct {
        const char* name;
        Part part;
    } parts[] = {{"star", Part::Star}, {"download", Part::Download}, {"thumbnail", Part::Thumbnail},
                 {"text", Part::Text}, {"remove", Part::Remove}};
    const std::string downloaded = "id IN (SELECT id FROM itemdownloadinfo)";
    int step = 0;
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        ASSERT_NO_FATAL_FAILURE(to_the_top());
        ASSERT_NO_FATAL_FAILURE(place.go());
        // Each part in turn at this place: the list stays where it is (a
        // removed row closes up, a play comes back to it).
        for (const auto& part : parts) {
            const std::string name = std::string(place.name) + "-" + part.name;
            SCOPED_TRACE(part.name);
            // A download acts once on a row: those parts take a row not downloaded yet.
            const bool downloads_row = part.part == Part::Download || part.part == Part::Thumbnail;
            const std::vector<int> shown = stars();
            int star_y = -1, row = -1;
            for (auto it = shown.rbegin(); it != shown.rend() && row < 0; ++it) {
                const int found = row_at(*it);
                if (found >= 0 && (!downloads_row || stored(found, downloaded) == 0)) {
                    star_y = *it;
                    row = found;
                }
            }
            ASSERT_GE(row, 0) << "a row in view, told by its title's width, to act on";
            const int favourite = stored(row, "mark_favorite = 1"), removed = stored(row, "mark_delete = 1");
            const int downloads = stored(row, downloaded);
            const std::size_t played = plays(), ended = ends();
            const std::string clip = "play: " + site.url(clip_path(row));
            const std::size_t clip_plays = debug_log.count(clip);
            switch (part.part) {
            case Part::Star: screen.click(window(), {star_middle, star_y}); break;
            case Part::Download: screen.click(window(), {download_middle, star_y}); break;
            case Part::Thumbnail: screen.drag(window(), {278, star_y + 40}, download_pane); break;
            case Part::Text: screen.click(window(), {500, star_y + 40}); break;
            case Part::Remove: screen.click(window(), {remove_middle, star_y}); break;
            }
            switch (part.part) {
            case Part::Star:
                EXPECT_TRUE(wait_until([&] { return (stored(row, "mark_favorite = 1") > 0) != (favourite > 0); }, 10s))
                    << title_of(row) << " is starred (or no more)\n" << debug_log.tail();
                break;
            case Part::Download:
            case Part::Thumbnail:
                EXPECT_TRUE(wait_until([&] { return stored(row, downloaded) > downloads; }, 10s))
                    << title_of(row) << " is downloaded\n" << debug_log.tail();
                break;
            case Part::Text:
                EXPECT_TRUE(wait_until([&] { return debug_log.count(clip) > clip_plays; }, 20s))
                    << title_of(row) << " plays\n" << debug_log.lines_starting("play: ");
                ASSERT_TRUE(wait_until([&] { return ends() > ended; }, 30s)) << "the clip ends\n" << debug_log.tail();
                break;
            case Part::Remove:
                EXPECT_TRUE(wait_until([&] { return stored(row, "mark_delete = 1") > removed; }, 10s))
                    << title_of(row) << " is removed\n" << debug_log.tail();
                break;
            }
            ASSERT_TRUE(wait_until([&] { return stars().size() >= 4 && list_still(); }, 30s))
                << "the list shows, at rest\n" << how_it_ended();
            shot(std::to_string(++step) + "-" + name);
            EXPECT_EQ(plays(), played + (part.part == Part::Text ? 1 : 0))
                << "what played:\n" << debug_log.lines_starting("play: ");
            if (part.part != Part::Star) {
                EXPECT_EQ(stored(row, "mark_favorite = 1") > 0, favourite > 0) << "the star stays";
            }
            if (part.part != Part::Remove) {
                EXPECT_EQ(stored(row, "mark_delete = 1"), removed) << "the row stays";
            }
            if (!downloads_row) {
                EXPECT_EQ(stored(row, downloaded), downloads) << "nothing downloads";
            }
        }
    }
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// A click at a star's place while the list still moves under the pointer
// (after the arrows, a wheel turn or a fling by a drag), a clip playing in
// the corner so that a row's click plays at once: the press stops the list
// and the part under it acts, that part alone. The pointer came to rest over
// a star before the list moved, so the star it hovered has slid away when
// the button goes down: it must not take the release as well, which starred
// that row while the press on the row's text played it.
TEST_F(RowsEndToEnd, AClickOnAMovingListDoesOneThingOnly)
{
    ASSERT_NO_FATAL_FAILURE(serve_rows(60));
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    // The list beside the corner picture, which moves.
    const auto rows_still = [&] { return still(list_origin, {560, list_size.height}); };
    const auto beside_the_corner = [&] {
        ASSERT_TRUE(wait_until([&] { return still({0, 25}, {180, 380}); }, 20s));
        screen.click(window(), viewed_node);
        ASSERT_TRUE(wait_until([&] { return stars().size() >= 3 && rows_still(); }, 60s))
            << "the channel's list shows beside the picture\n" << how_it_ended();
    };
    screen.click(window(), {500, first_star + 40});
    ASSERT_TRUE(wait_until([&] { return plays() > 0 && debug_log.holds("video window: draws the picture"); }, 30s)) << debug_log.tail();
    ASSERT_NO_FATAL_FAILURE(beside_the_corner());
    const struct {
        const char* name;
        std::function<void(Point star)> move;
    } moves[] = {
        {"by-the-arrows", [&](Point) { screen.press(window(), {XK_Down}); }},
        {"by-the-wheel", [&](Point star) { screen.click(window(), star, 5); }},
        {"by-a-fling", [&](Point) { screen.drag(window(), {600, 560}, {600, 420}); }},
    };
    const std::string downloaded = "id IN (SELECT id FROM itemdownloadinfo)";
    const auto favourites = [&] { return profile.items_where("mark_favorite = 1"); };
    int step = 0;
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        screen.move(window(), {600, 400});
        for (int i = 0; i < row_count + 2; ++i) screen.press(window(), {XK_Up});
        // From the second row down: the arrows step from the row the pointer is on.
        for (int i = 0; i < 2; ++i) screen.press(window(), {XK_Down});
        ASSERT_TRUE(wait_until([&] { return stars().size() >= 3 && rows_still(); }, 20s));
        const Point star{star_middle, stars()[1]};
        screen.move(window(), star);
        ASSERT_TRUE(wait_until([&] { return rows_still(); }, 20s));
        const int starred = favourites(), downloads = profile.items_where(downloaded);
        const std::size_t played = plays();
        move.move(star);
        // The star has left the pointer: the list is on its way.
        ASSERT_TRUE(wait_until([&] { return screen.count(window(), {star.x - 6, star.y - 4}, {12, 8}, colour::pale) == 0; }, 5s))
            << "the list moves";
        screen.click(window(), star);
        // What the click did shows within a few seconds: a mark, or a play.
        wait_until([&] { return favourites() != starred || plays() > played; }, 5s);
        shot("moving-" + std::to_string(++step) + "-" + move.name);
        // A star marks the video on every channel that lists it: one row's star moves several records.
        const bool marked = favourites() != starred;
        EXPECT_LE(int(marked) + int(plays() - played), 1)
            << (marked ? "a star changed" : "no star changed") << "; what played:\n" << debug_log.lines_starting("play: ");
        EXPECT_EQ(profile.items_where(downloaded), downloads) << "nothing downloads";
        if (plays() > played) {
            ASSERT_NO_FATAL_FAILURE(beside_the_corner());
        }
    }
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// The tree marks the node of a channel with its first click, when the
// channel's list comes; the folder's own row is marked beside it.
TEST_F(RowsEndToEnd, TheTreeMarksAChannelOnItsFirstClick)
{
    ASSERT_NO_FATAL_FAILURE(serve_rows(1));
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    for (const Point node : {viewed_node, rated_node}) {
        SCOPED_TRACE(node.y);
        ASSERT_TRUE(wait_until([&] { return still({0, 25}, {180, 380}); }, 20s));
        screen.click(window(), node);
        ASSERT_TRUE(wait_until([&] { return stars().size() >= 4 && list_still() && still({0, 25}, {180, 380}); }, 60s))
            << "the channel's list shows\n" << how_it_ended();
        shot(std::string("tree-") + std::to_string(node.y));
        EXPECT_TRUE(node_lit(node)) << "the channel clicked once is marked";
    }
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

// A row played from the middle of the list: at the clip's end the bar shows
// its whole length played, and the list comes back where it was scrolled to.
TEST_F(RowsEndToEnd, AfterAPlayTheListIsWhereItWasAndTheBarShowsTheWholeClip)
{
    ASSERT_NO_FATAL_FAILURE(serve_rows(6));
    ASSERT_NO_FATAL_FAILURE(start_on_the_channel());
    const int first_title = title_width_at(first_star);
    ASSERT_NO_FATAL_FAILURE(wheel(3));
    ASSERT_NO_FATAL_FAILURE(drag(450, 400));
    const std::vector<int> before = stars();
    ASSERT_GE(before.size(), 3u);
    const int top_title = title_width_at(before.front());
    ASSERT_NE(top_title, first_title) << "the list is scrolled";
    shot("before-the-play");
    screen.click(window(), {500, before[1] + 40});
    ASSERT_TRUE(wait_until([&] { return debug_log.holds("EVENT-playcomplete"); }, 60s)) << debug_log.tail();
    EXPECT_TRUE(wait_until([&] { return !ink(bar_length, bar_text_size).empty() &&
                                        ink(bar_time, bar_text_size) == ink(bar_length, bar_text_size); }, 10s))
        << "the bar's time reads the clip's length";
    shot("the-end-of-the-play");
    ASSERT_TRUE(wait_until([&] { return stars().size() >= 3 && list_still(); }, 30s))
        << "the list comes back\n" << how_it_ended();
    shot("back-from-the-play");
    EXPECT_EQ(stars(), before) << "the rows stand where they stood";
    EXPECT_EQ(title_width_at(stars().front()), top_title) << "the same row at the top";
    screen.press(window(), {XK_Alt_L, XK_x});
    EXPECT_EQ(program->wait(60s), 0) << how_it_ended();
}

}
