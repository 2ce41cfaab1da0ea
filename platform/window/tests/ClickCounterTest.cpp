// Presses at given times and places, and which of them are double clicks.

#include "platform/window/ClickCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// One press: the window id, the button number, a time in milliseconds on the X clock, and the
// point.
struct Press {
    std::uint32_t window;
    int button;
    std::uint32_t time_ms;
    int x, y;
};

}

// Each case feeds its presses to the counter in order and compares every answer. The cases put the
// time limit at 500 ms (a press at 1500 after 1000 doubles, 1501 does not) and the distance limit
// at 2 pixels on each axis (52,48 doubles, 53 or 47 does not).
TEST(ClickCounter, SecondPressOfTheSameButtonNearAndSoonIsTheDoubleClick)
{
    // The wrap case goes from 0xFFFFFF00 to 0x64, which is 0x100 + 0x64 = 356 ms later, so it
    // doubles only when the difference is taken modulo 2 to the 32.
    constexpr std::uint32_t w = 7, other_window = 8;
    constexpr int left = 1, right = 3;
    const struct {
        const char* name;
        std::vector<Press> presses;
        std::vector<bool> doubled;
    } cases[] = {
        {"two quick presses", {{w, left, 1000, 50, 50}, {w, left, 1120, 50, 50}}, {false, true}},
        {"at the double-click time still", {{w, left, 1000, 50, 50}, {w, left, 1500, 50, 50}}, {false, true}},
        {"just past it", {{w, left, 1000, 50, 50}, {w, left, 1501, 50, 50}}, {false, false}},
        {"a slow second press starts a run of its own",
         {{w, left, 1000, 50, 50}, {w, left, 1800, 50, 50}, {w, left, 1900, 50, 50}},
         {false, false, true}},
        {"a hand's tremble", {{w, left, 1000, 50, 50}, {w, left, 1100, 52, 48}}, {false, true}},
        {"moved across", {{w, left, 1000, 50, 50}, {w, left, 1100, 53, 50}}, {false, false}},
        {"moved down", {{w, left, 1000, 50, 50}, {w, left, 1100, 50, 47}}, {false, false}},
        {"another button between",
         {{w, left, 1000, 50, 50}, {w, right, 1050, 50, 50}, {w, left, 1100, 50, 50}},
         {false, false, false}},
        {"another window", {{w, left, 1000, 50, 50}, {other_window, left, 1100, 50, 50}}, {false, false}},
        {"the press after a double click starts anew",
         {{w, left, 1000, 5, 5}, {w, left, 1100, 5, 5}, {w, left, 1200, 5, 5}, {w, left, 1300, 5, 5}},
         {false, true, false, true}},
        {"across the X clock's wrap", {{w, left, 0xFFFFFF00u, 50, 50}, {w, left, 0x00000064u, 50, 50}}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new counter for each case, so no press carries over from one case to the next.
        plat::ClickCounter counter;
        std::vector<bool> doubled;
        for (const Press& p : c.presses) doubled.push_back(counter.double_click(p.window, p.button, p.time_ms, p.x, p.y));
        EXPECT_EQ(doubled, c.doubled);
    }
}

// After forget, a press at the same point only 100 ms later still starts a new run and is not a
// double click.
TEST(ClickCounter, ForgottenPressIsNoFirstClick)
{
    plat::ClickCounter counter;
    EXPECT_FALSE(counter.double_click(1, 1, 1000, 0, 0));
    counter.forget();
    EXPECT_FALSE(counter.double_click(1, 1, 1100, 0, 0)) << "a press counted by other means came between";
}
