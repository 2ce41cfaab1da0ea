/*
 * Start sets the rectangle and target; each Step then eases all four values, and the animation
 * manager's count hears only of changes in the running state.
 */
#include "toolkit/genericlist/wdragAnimation.h"

#include "toolkit/widgets/animationMgr.h"

#include <cmath>

namespace UI {
namespace {

constexpr float LandedWidth = 74;
constexpr float LandedHeight = 60;

// From 0 to 4 a sixth is under 1, so it moves 1; from 0 to 0.5 it snaps to 0.5.
float approach(float from, float to)
{
    const float left = to - from;
    if (std::fabs(left) <= 1)
        return to;
    const float step = left / 6;
    return from + (std::fabs(step) < 1 ? std::copysign(1.0f, left) : step);
}

}  // namespace

wdragAnimation::~wdragAnimation() { SetRunning(false); }

void wdragAnimation::SetRunning(bool running)
{
    // Repeated calls with the same value, as each Step and the destructor make, are counted once.
    if (running != m_running) animationMgr::CountRunning(running);
    m_running = running;
}

void wdragAnimation::Start(frect from, fpoint to)
{
    m_now = from;
    m_to = to;
    SetRunning(true);
}

frect wdragAnimation::Step()
{
    m_now = {approach(m_now.x, m_to.x), approach(m_now.y, m_to.y), approach(m_now.width, LandedWidth),
             approach(m_now.height, LandedHeight)};
    SetRunning(!(m_now.x == m_to.x && m_now.y == m_to.y && m_now.width == LandedWidth &&
                 m_now.height == LandedHeight));
    return m_now;
}

}
