// The download pane as a new user meets it, on the fixture's desktop (Xvfb
// and openbox), with a fresh profile: a video site on 127.0.0.1 serves
// three items under every standard channel. The user drags the three rows'
// thumbnails into the pane one after another, then clicks the pane's rows one
// after another, now and then pressing on the feed list between two clicks
// (which takes the focus from the pane). The window must come to show each
// step's outcome and rest there: the dropped row in the pane (not a frame of
// its flight), the remove mark on the row just clicked and on no other.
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

constexpr int row_count = 3;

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

// The test picture's saturated bars, not the grey interface.
bool vivid(std::uint32_t p) { return colour::spread(p) > 120; }

Point in_pane_row(Point p, int row) { return {p.x, p.y + pane_row_step * row}; }

class PaneEndToEnd : public EndToEnd {
protected:
    PaneEndToEnd() : EndToEnd("pane") {}

    void prepare() override
    {
        ASSERT_TRUE(serve_thumbnail()) << "ffmpeg made the thumbnail";
        std::vector<std::string> paths;
        for (int n = 1; n <= row_count; ++n) {
            paths.push_back("/media/vid" + std::to_string(n) + ".flv");
            ASSERT_FALSE(serve_clip(paths.back(), {.seconds = 2, .tone_hz = 440 + 110 * n}).empty())
                << "ffmpeg made clip " << n;
        }
        serve_clips(paths);
    }

    bool window_at_rest() { return screen.at_rest(window(), whole, whole_size); }
    bool landed(int row) { return count(in_pane_row(pane_thumbnail, row), pane_thumbnail_size, vivid) > 1000; }
    // The rows whose remove mark shows.
    std::vector<int> rows_marked()
    {
        std::vector<int> marked;
        for (int row = 0; row < row_count; ++row)
            if (count(in_pane_row(remove_mark, row), remove_mark_size, colour::pale) >= 10) marked.push_back(row);
        return marked;
    }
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

}
