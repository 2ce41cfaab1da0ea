// The download pane as a new user meets it, on the fixture's desktop (Xvfb
// and openbox), with a fresh profile: a video site on 127.0.0.1 serves three
// items (six for a crowded pane) under every standard channel. The user drags rows' thumbnails into
// the pane one after another, then clicks the pane's rows one after another,
// now and then pressing on the feed list between two clicks (which takes the
// focus from the pane). The window must come to show each step's outcome and
// rest there: the dropped row in the pane (not a frame of its flight), the
// remove mark on the row just clicked and on no other. A remove mark removes
// its row and plays nothing. Six rows are more than the pane shows: they stay
// inside its list, under its title bar and above its border, and the wheel
// over the pane scrolls them, not the feed list, until each can be clicked.
// At the list's end a row's tip comes by the pointer, and a removal that
// leaves rows that fit brings the first back under the title bar.
// Frames: artifacts/e2e-pane-<n>-<step>.png.

#include "core/app/testing/EndToEnd.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace app_testing;

constexpr int row_count = 3;       // the site's items
constexpr int crowded_count = 6;   // a crowded pane's rows

// Where things are in the 1024 x 768 window of a fresh profile.
constexpr Point whole{0, 0};
constexpr Size whole_size{1024, 768};
constexpr int list_row_step = 124;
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
// The pane's list lies between its title bar and its border, 276 high: five
// rows (290) are more than it shows.
constexpr Point pane_title_bar{826, 24};
constexpr Size pane_title_bar_size{198, 21};
constexpr int pane_list_top = 45;
constexpr int pane_list_bottom = 321;
constexpr Point below_the_pane{826, pane_list_bottom + 1};
constexpr Size below_the_pane_size{198, 60};

// The test picture's saturated bars, not the grey interface.
bool vivid(std::uint32_t p) { return colour::spread(p) > 120; }

Point in_pane_row(Point p, int row) { return {p.x, p.y + pane_row_step * row}; }

class PaneEndToEnd : public EndToEnd {
protected:
    explicit PaneEndToEnd(int items = row_count) : EndToEnd("pane"), m_items(items) {}

    void prepare() override
    {
        ASSERT_TRUE(serve_thumbnail()) << "ffmpeg made the thumbnail";
        std::vector<std::string> paths;
        for (int n = 1; n <= m_items; ++n) {
            paths.push_back("/media/vid" + std::to_string(n) + ".flv");
            clips.push_back(serve_clip(paths.back(), {.seconds = 2, .tone_hz = 440 + 110 * n}));
            ASSERT_FALSE(clips.back().empty()) << "ffmpeg made clip " << n;
        }
        serve_clips(paths);
    }

    bool window_at_rest() { return screen.at_rest(window(), whole, whole_size); }
    bool pane_at_rest() { return screen.at_rest(window(), pane_title_bar, {198, 360}); }
    bool landed(int row) { return count(in_pane_row(pane_thumbnail, row), pane_thumbnail_size, vivid) > 1000; }
    // Drops the feed list's row into the pane and waits until its clip has arrived and the window rests.
    void drop(int row)
    {
        screen.drag(window(), {row_thumbnail.x, row_thumbnail.y + list_row_step * row}, download_pane);
        const std::string title = "Clip " + std::to_string(row + 1);
        ASSERT_TRUE(wait_until([&] { return downloaded(clips[std::size_t(row)], title) && window_at_rest(); }, 30s))
            << title << " downloads and the window comes to rest\n" << debug_log.tail();
    }
    // How often the program began to play the item titled "Clip n" (its file or its address).
    std::size_t plays_of(int n)
    {
        const std::string lines = debug_log.lines_starting("play: ");
        const std::string file = "/Clip " + std::to_string(n) + ".mp4", address = "/vid" + std::to_string(n) + ".flv";
        std::size_t plays = 0;
        for (std::size_t at = 0, end; at < lines.size(); at = end + 1) {
            end = std::min(lines.find('\n', at), lines.size());
            const std::string line = lines.substr(at, end - at);
            if (line.find(file) != std::string::npos || line.find(address) != std::string::npos) ++plays;
        }
        return plays;
    }
    // A row lies whole with its top at y: its thumbnail shows, and the rows' gaps lie just above and below it.
    bool row_at(int y)
    {
        return count({pane_thumbnail.x, y + 9}, pane_thumbnail_size, vivid) > 1000 &&
               count({pane_thumbnail.x, y + 1}, {pane_thumbnail_size.width, 3}, vivid) == 0 &&
               count({pane_thumbnail.x, y + 54}, {pane_thumbnail_size.width, 3}, vivid) == 0;
    }
    // The thumbnails' pictures the pane shows where it must not: over its title bar, below its border.
    int spilled() { return count(pane_title_bar, pane_title_bar_size, vivid) + count(below_the_pane, below_the_pane_size, vivid); }
    // The wheel over the pane, notches up (negative) or down.
    void wheel_over_pane(int notches)
    {
        screen.move(window(), download_pane);
        for (int i = 0; i < std::abs(notches); ++i) screen.click(window(), download_pane, notches < 0 ? 4 : 5);
    }
    // The rows whose remove mark shows.
    std::vector<int> rows_marked()
    {
        std::vector<int> marked;
        for (int row = 0; row < row_count; ++row)
            if (count(in_pane_row(remove_mark, row), remove_mark_size, colour::pale) >= 10) marked.push_back(row);
        return marked;
    }

    std::vector<std::string> clips;   // the bytes of vid1.flv, vid2.flv, ...

private:
    int m_items;
};

class CrowdedPaneEndToEnd : public PaneEndToEnd {
protected:
    CrowdedPaneEndToEnd() : PaneEndToEnd(crowded_count) {}
};

TEST_F(PaneEndToEnd, TheWindowComesToRestOnEachStepsOutcome)
{
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count(row_thumbnail, {40, 40}, vivid) > 1000 && window_at_rest(); }, 60s))
        << "the channel's rows show\n" << debug_log.tail();
    shot("1-channel");

    for (int row = 0; row < row_count; ++row) {
        screen.drag(window(), {row_thumbnail.x, row_thumbnail.y + list_row_step * row}, download_pane);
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

// Two rows dropped one right after the other, the second while the first
// one's picture still flies: once the pane rests, the remove mark stands on
// the row dropped last, the selected one, and on no other. It stayed on the
// first row, while the selection (and a row's play or pause mark) went on.
TEST_F(PaneEndToEnd, ASecondDropDuringTheFirstFlightTakesTheRemoveMark)
{
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count(row_thumbnail, {40, 40}, vivid) > 1000 && window_at_rest(); }, 60s))
        << "the channel's rows show\n" << debug_log.tail();
    for (int row = 0; row < 2; ++row)
        screen.drag(window(), {row_thumbnail.x, row_thumbnail.y + list_row_step * row}, download_pane);
    const bool marked = wait_until([&] { return landed(0) && landed(1) && rows_marked() == std::vector<int>{1} &&
                                                window_at_rest(); }, 30s);
    shot("quick-drops-marked");
    EXPECT_TRUE(marked) << "the remove mark rests on the row dropped last, rows marked: "
                        << ::testing::PrintToString(rows_marked()) << "\n" << debug_log.tail();
}

// A remove mark removes its row and plays nothing: the mark the last drop
// left on its row (the pane without the focus), and the mark of a row just
// clicked (which plays it; the pane has the focus). Another row's click after
// each plays that row's clip: the logic thread plays in the order it was
// asked, so a play the remove mark asked for would come before it.
TEST_F(PaneEndToEnd, ARemoveMarkRemovesItsRowAndPlaysNothing)
{
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count(row_thumbnail, {40, 40}, vivid) > 1000 && window_at_rest(); }, 60s))
        << "the channel's rows show\n" << debug_log.tail();
    for (int row = 0; row < row_count; ++row) ASSERT_NO_FATAL_FAILURE(drop(row));
    const Point mark_middle{remove_mark.x + 7, remove_mark.y + 4};

    ASSERT_TRUE(wait_until([&] { return rows_marked() == std::vector<int>{2} && pane_at_rest(); }, 20s))
        << "the dropped row shows its remove mark";
    screen.click(window(), in_pane_row(mark_middle, 2));
    bool removed = wait_until([&] { return landed(0) && landed(1) && !landed(2) && pane_at_rest(); }, 20s);
    shot("remove-1-dropped-row-removed");
    EXPECT_TRUE(removed) << "the mark of the row dropped last removes it\n" << debug_log.tail();

    screen.click(window(), in_pane_row(pane_title, 1));
    ASSERT_TRUE(wait_until([&] { return plays_of(2) == 1 && rows_marked() == std::vector<int>{1} && pane_at_rest(); }, 30s))
        << "a click on the row plays it and marks it\n" << debug_log.tail();
    screen.click(window(), in_pane_row(mark_middle, 1));
    removed = wait_until([&] { return landed(0) && !landed(1) && pane_at_rest(); }, 20s);
    shot("remove-2-clicked-row-removed");
    EXPECT_TRUE(removed) << "the mark of the row just clicked removes it\n" << debug_log.tail();

    screen.click(window(), in_pane_row(pane_title, 0));
    ASSERT_TRUE(wait_until([&] { return plays_of(1) == 1; }, 30s)) << "the first row plays\n" << debug_log.tail();
    EXPECT_EQ(plays_of(3), 0u) << "the remove mark played its row's clip\n" << debug_log.lines_starting("play: ");
    EXPECT_EQ(plays_of(2), 1u) << "the remove mark played its row's clip again\n" << debug_log.lines_starting("play: ");
}

// Six rows in a pane that shows five: the rows stay inside the pane's list,
// none over its title bar or below its border, and the wheel over the pane
// scrolls them (the feed list stands still) until the first row and then
// the last lie whole inside the list, where a click plays each.
TEST_F(CrowdedPaneEndToEnd, ItsRowsStayInsideItsListAndTheWheelReachesEach)
{
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count(row_thumbnail, {40, 40}, vivid) > 1000 && window_at_rest(); }, 60s))
        << "the channel's rows show\n" << debug_log.tail();
    for (int row = 0; row < crowded_count; ++row) ASSERT_NO_FATAL_FAILURE(drop(row));
    shot("crowded-1-six-rows");
    EXPECT_EQ(spilled(), 0) << "no row over the title bar or below the border";

    const auto feed_list = pixels(list_area, list_area_size);
    wheel_over_pane(-crowded_count);
    const bool top = wait_until([&] { return row_at(pane_title_bar.y + pane_title_bar_size.height) && pane_at_rest(); }, 20s);
    shot("crowded-2-wheel-up");
    EXPECT_TRUE(top) << "the wheel up brings the first row whole under the title bar";
    EXPECT_EQ(spilled(), 0);
    EXPECT_TRUE(pixels(list_area, list_area_size) == feed_list) << "the feed list stands still";
    screen.click(window(), in_pane_row(pane_title, 0));
    EXPECT_TRUE(wait_until([&] { return plays_of(1) == 1; }, 30s)) << "the first row is reached\n" << debug_log.tail();

    // The last row whole at the list's foot: its thumbnail just above the border.
    const int last_top = pane_list_bottom - pane_row_step;
    wheel_over_pane(crowded_count);
    const bool end = wait_until([&] { return row_at(last_top) && pane_at_rest(); }, 20s);
    shot("crowded-3-wheel-down");
    EXPECT_TRUE(end) << "the wheel down brings the last row whole above the border";
    EXPECT_EQ(spilled(), 0);
    screen.click(window(), {pane_title.x, last_top + 15});
    EXPECT_TRUE(wait_until([&] { return plays_of(crowded_count) == 1; }, 30s)) << "the last row is reached\n"
                                                                            << debug_log.tail();
}

// Six rows, the pane at their end, 72 px down: a row's tip comes by the
// pointer, not the scroll's worth below it.
TEST_F(CrowdedPaneEndToEnd, AtTheEndARowsTipComesByThePointer)
{
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count(row_thumbnail, {40, 40}, vivid) > 1000 && window_at_rest(); }, 60s))
        << "the channel's rows show\n" << debug_log.tail();
    for (int row = 0; row < crowded_count; ++row) ASSERT_NO_FATAL_FAILURE(drop(row));
    // At its end the list is 6 x 58 - 276 = 72 down.
    const int last_top = pane_list_top - 72 + pane_row_step * 5;
    ASSERT_TRUE(wait_until([&] { return row_at(last_top) && pane_at_rest(); }, 20s)) << "the pane rests at its end";

    // The tip's text is pure blue; nothing else in the pane is.
    const auto tip_text = [](std::uint32_t p) { return colour::blue(p) > 200 && colour::red(p) < 90 && colour::green(p) < 90; };
    const Point pointer{920, last_top + 12};
    screen.move(window(), pointer);
    const bool by_pointer = wait_until([&] { return count({905, pointer.y}, {115, 50}, tip_text) > 20; }, 10s);
    shot("crowded-4-tip");
    EXPECT_TRUE(by_pointer) << "the row's tip shows just below the pointer";
}

// Five rows, the pane at their end, 14 px down; the last row (its drop left
// it selected) goes and the four left fit the list: the first comes back
// whole under the title bar (the list stayed past its new end, the first row
// cut under the title bar).
TEST_F(CrowdedPaneEndToEnd, ARemovalAtTheEndBringsTheRowsBackOnceTheyFit)
{
    ASSERT_NE(start(), 0u) << how_it_ended();
    ASSERT_TRUE(wait_until([&] { return count(row_thumbnail, {40, 40}, vivid) > 1000 && window_at_rest(); }, 60s))
        << "the channel's rows show\n" << debug_log.tail();
    for (int row = 0; row < 5; ++row) ASSERT_NO_FATAL_FAILURE(drop(row));
    const int last_top = pane_list_top - 14 + pane_row_step * 4;
    ASSERT_TRUE(wait_until([&] { return row_at(last_top) && pane_at_rest(); }, 20s)) << "the pane rests at its end";
    screen.click(window(), {remove_mark.x + 7, last_top + remove_mark.y + 4 - pane_list_top});
    const bool back = wait_until([&] { return row_at(pane_list_top) && pane_at_rest(); }, 20s);
    shot("crowded-5-four-rows");
    EXPECT_TRUE(back) << "the first row lies whole under the title bar once the rows fit\n" << debug_log.tail();
    EXPECT_EQ(spilled(), 0);
}

}
