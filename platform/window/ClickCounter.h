#pragma once
// Tells a double click from two single clicks as Windows does: a press is the
// double click when it follows a press of the same button on the same window
// within the double-click time and inside a small box around that press; the
// press after a double click starts a new run. Times are the desktop's own
// stamps of the presses, so a UI thread busy between reading them does not
// split a double click in two.

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace plat {

class ClickCounter {
public:
    static constexpr std::uint32_t double_click_ms = 500;   // Windows' default double-click time
    static constexpr int double_click_box = 4;   // pixels across, centred on the first press

    // time_ms: milliseconds on a clock that only wraps (the X server's time).
    bool double_click(std::uint32_t window, int button, std::uint32_t time_ms, int x, int y)
    {
        const bool doubled = m_last && m_last->window == window && m_last->button == button &&
                             time_ms - m_last->time_ms <= double_click_ms &&
                             std::abs(x - m_last->x) <= double_click_box / 2 &&
                             std::abs(y - m_last->y) <= double_click_box / 2;
        if (doubled)
            m_last.reset();
        else
            m_last = Press{window, button, time_ms, x, y};
        return doubled;
    }
    void forget() { m_last.reset(); }

private:
    struct Press {
        std::uint32_t window;
        int button;
        std::uint32_t time_ms;
        int x, y;
    };
    std::optional<Press> m_last;
};

}
