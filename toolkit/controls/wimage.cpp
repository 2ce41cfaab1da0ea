/*
 * Shows a skin picture at the widget's place, optionally as a nine-grid. Setting a picture gives
 * the widget the picture's size, and presses pass through unless clicks are swallowed.
 */
#include "toolkit/controls/wimage.h"

#include "toolkit/render/picture.h"
#include "toolkit/widgets/MouseEventArgs.h"

namespace UI {

wimage::wimage(std::string name) : widget(std::move(name)) { SetMouseTransparent(true); }

void wimage::SetPicture(const std::string& name, const Borders& borders)
{
    m_picture = SkinPicture(name);
    // A name the skin does not know leaves the size as it was.
    if (m_picture)
        SetSize(m_picture->m_width, m_picture->m_height);
    m_borders = borders;
    Invalidate();
}

void wimage::OnMouseDown(MouseEventArgs& e)
{
    if (m_swallow_clicks)
        e.handled = 1;
}

void wimage::OnMouseUp(MouseEventArgs& e)
{
    if (m_swallow_clicks)
        e.handled = 1;
}

std::optional<frect> wimage::Middle() const
{
    // Only the left border decides: with a left border of zero, Middle returns nothing.
    if (m_borders.left == 0)
        return std::nullopt;
    return frect{GetX() + m_borders.left, GetY() + m_borders.top, GetX() + GetWidth() - m_borders.right,
                 GetY() + GetHeight() - m_borders.bottom};
}

void wimage::Draw()
{
    const fpoint at = DrawPositionOf(*this);
    DrawSkin(m_picture, {at.x, at.y, GetWidth(), GetHeight()}, GetAlpha() / 255.0f, m_borders, m_hollow);
    SetDirty(false);
}

}
