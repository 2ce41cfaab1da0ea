/*
 * Draws a row with its place, and with a scale other than 1 its size too, changed only for the
 * drawing, then puts both back, so drawing never changes the row's own layout.
 */
#include "screens/widgets/ListRowDraw.h"

#include "toolkit/widgets/widget.h"

namespace UI {

void DrawListRow(widget& row, float y, float scale, fpoint list_size, const std::function<void()>& resized)
{
    const frect kept{row.GetX(), row.GetY(), row.GetWidth(), row.GetHeight()};
    if (scale == 1) {
        row.SetY(y);
    } else {
        row.SetWidth(kept.width * scale);
        row.SetHeight(kept.height * scale);
        // With a list 400 high, y 100 and scale 0.5, the top lands at (100 - 200) * 0.5 + 200 =
        // 150, so the rows close in on the middle.
        row.SetY((y - list_size.y / 2) * scale + list_size.y / 2);
        row.SetX((list_size.x - row.GetWidth()) / 2);
        if (resized) resized();
    }
    if (row.GetY() + row.GetHeight() >= 0 && row.GetY() <= list_size.y) {
        // Everything on the row (its buttons' pictures too) draws where the row is drawn.
        row.UpdateDrawOriginTree();
        row.Draw();
    }
    row.SetX(kept.x);
    row.SetY(kept.y);
    row.SetWidth(kept.width);
    row.SetHeight(kept.height);
    if (scale != 1 && resized) resized();
    // Run in every case, so the draw origins match the row's restored place.
    row.UpdateDrawOriginTree();
}

}
