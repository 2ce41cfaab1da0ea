/*
 * Animates a list's scroll offset. ScrollBy moves a target position, and Step, called repeatedly,
 * moves the current position toward that target by a tenth of the gap, and by at least 3 units.
 * Unless m_override is set, the target may run up to twice m_margin past either end. Once the
 * current position passes an end by more than m_margin, Step marks the list overscrolled and pulls
 * the target back to that end. Each change invalidates the list so it repaints.
 */
#include "toolkit/genericlist/wtlistAnimation.h"

#include "toolkit/genericlist/wtlist.h"

#include <algorithm>
#include <cmath>

namespace UI {

float wtlistAnimation::Bottom() const { return m_list.GetContentHeight() - m_list.GetHeight(); }

void wtlistAnimation::ScrollBy(float delta)
{
    m_overscrolled = false;
    m_target -= delta;
    if (!m_override) {
        if (m_target < -m_margin)
            m_target = -2 * m_margin;
        else if (m_target > Bottom() + m_margin)
            m_target = Bottom() + 2 * m_margin;
    }
    m_list.Invalidate();
}

void wtlistAnimation::Step()
{
    const float bottom = Bottom();
    if (m_current == m_target) {
        m_overscrolled = false;
        // Rows removed at the end leave the target past the new end; once the rows fit the view, their end is
        // the top.
        if (const float end = std::max(bottom, 0.0f); m_target > end) {
            m_target = end;
            m_overscrolled = true;
            m_list.Invalidate();
        }
        if (m_target < 0) {
            m_target = 0;
            m_overscrolled = true;
            m_list.Invalidate();
        }
        return;
    }
    // Example: target 100 and current 0 give a step of 10. A gap of 20 gives a step of 2, which is
    // raised to 3 in the gap's direction.
    float step = (m_target - m_current) / 10;
    if (std::fabs(step) < 3)
        step = std::copysign(3.0f, m_target - m_current);
    if (!(m_override && m_overscrolled))
        m_current += step;
    float snap = 3;
    if (!m_override && (m_current < -m_margin || m_current >= bottom + m_margin)) {
        m_overscrolled = true;
        snap = 8;
    }
    const bool close = std::fabs(m_target - m_current) < snap;
    if (close)
        m_current = m_target;
    if (m_overscrolled && !m_override) {
        if (m_target <= -m_margin)
            m_target = 0;
        else if (m_target >= bottom + m_margin)
            m_target = std::max(bottom, 0.0f);
    }
    m_list.Invalidate();
}

}
