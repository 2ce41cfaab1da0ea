// The small tooltip window: its text on the "tipsbg" nine-grid, as wide as
// its widest line. A text breaks into lines at its line feeds and wherever
// a line would be wider than a tip may be. The tip always lies whole inside
// its parent (the window's root): placed where it would stand out past the
// right edge it is shifted left, past the bottom it stands above its place.
#pragma once

#include "toolkit/widgets/window.h"

#include <mutex>
#include <string>
#include <vector>

namespace UI {

class wtip : public window {
public:
    explicit wtip(std::string name);

    // Laid out into lines and measured by the next draw, which sizes the tip to them.
    void SetText(const WCHAR* text) override;
    std::u16string GetText() const override;

    void Draw() override;

private:
    void LayOutLines(const std::u16string& text);
    // The lines of text, none wider than width (each takes one character at least).
    std::vector<std::u16string> BreakLines(const std::u16string& text, float width) const;
    void KeepInside();

    wimage* m_background;
    std::vector<wtext*> m_lines;   // children: the tip owns them; the first always stays
    bool m_stand_in{false};        // the skin has no tip picture: the information field stands in
    mutable std::mutex m_text_lock;
    std::u16string m_text;         // guarded by m_text_lock
    bool m_pending{false};         // guarded by m_text_lock: the next draw lays the text out
};

}
