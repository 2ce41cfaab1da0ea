/*
 * Starts the window's load-in. A hidden window is placed on the given rectangle, and its inner
 * move glides it at divisor 6 to a centred 4:3 box 352 high. Step only steps that move, and Finish
 * hides the loading indicator before reporting.
 */
#include "screens/video/loadinAnimation.h"

namespace UI {

namespace {

constexpr float loadin_height = 352;
constexpr float loadin_width = 469.33334f;   // 352 at 4:3

}

void videoplaywindow::loadinAnimation::Start(const loadinrect& rect)
{
    Begin();
    m_owner->CurrentLogic().SetRatio(4.0f / 3.0f);
    if (!m_owner->IsVisible()) {
        m_owner->SetPosRule(0, 0, 0, 0);
        m_owner->BackToCenter();
        m_owner->RequestUpdateParent();
        m_owner->SetSize(rect.width, rect.height);
        m_owner->SetPos(rect.x, rect.y);
        moveparams block;
        block.target_width = loadin_width;
        block.target_height = loadin_height;
        // In a 1024 by 700 parent the box lands at x 277.33, y 174.
        block.x = (ParentWidth() - loadin_width) / 2;
        block.y = (ParentHeight() - loadin_height) / 2;
        m_possize.Start(block);
        m_possize.SetDivisor(6.0f);
        m_owner->AskPaging(false);
    }
    m_owner->Show(true);
    m_owner->Invalidate();
    m_owner->UpdateLayout();
    videogeometry& g = m_owner->Geometry();
    // With no positive target yet, the shown size becomes the geometry's target.
    if (g.target_height <= 0) {
        g.target_height = m_owner->GetHeight();
        g.target_width = m_owner->GetWidth();
    }
}

void videoplaywindow::loadinAnimation::Step()
{
    if (IsRunning()) m_possize.Step();
}

void videoplaywindow::loadinAnimation::Finish()
{
    if (widget* indicator = m_owner->LoadingIndicator()) indicator->Show(false);
    Report();
}

}
