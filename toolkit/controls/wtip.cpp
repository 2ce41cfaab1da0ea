#include "toolkit/controls/wtip.h"

#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/render/font.h"
#include "toolkit/resmgr/d3dresMgr.h"
#include "toolkit/resmgr/resMgr.h"
#include "toolkit/widgets/CMutexGuard.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace UI {
namespace {

constexpr float TipHeight = 28;   // of a tip of one line
constexpr float TextInset = 6;
constexpr float TextTop = 14;     // below the tip picture's top band
// A longer line is broken: a tip stays readable at a glance, and a whole
// title of any length fits the window.
constexpr float MaxLineWidth = 400;
constexpr const char* TipFont = "font_a12";

wtext* make_line()
{
    auto* line = new wtext("wtext-tips-text");
    line->SetFont(TipFont);
    line->SetColor({0, 0, 255});
    line->SetTextFormat(4);
    line->SetMouseTransparent(true);
    return line;
}

}  // namespace

wtip::wtip(std::string name) : window(std::move(name))
{
    SetZOrder(1000);
    // The tip lies over the widget it tells about: presses go through it to that widget.
    SetMouseTransparent(true);
    m_background = new wimage("image-tipsbg");
    // A skin without "tipsbg" gives the tip the information field, which has
    // no top band, so the text is centred on it.
    m_stand_in = !IsUsablePicture(SkinPicture("tipsbg"));
    m_background->SetPicture(m_stand_in ? "frame" : "tipsbg", {30, 14, 8, 8});
    AddChild(m_background);
    m_lines.push_back(make_line());
    m_lines.front()->SetPos(TextInset, TextTop);
    AddChild(m_lines.front());
}

void wtip::SetText(const WCHAR* text)
{
    {
        std::scoped_lock hold(m_text_lock);
        m_text = text ? text : u"";
        m_pending = true;
    }
    CMutexGuard frame(UIRenderMutex());
    Invalidate();
}

std::u16string wtip::GetText() const
{
    std::scoped_lock hold(m_text_lock);
    return m_text;
}

void wtip::Draw()
{
    std::u16string text;
    bool pending = false;
    {
        std::scoped_lock hold(m_text_lock);
        text = m_text;
        pending = std::exchange(m_pending, false);
    }
    // The tree keeps its tip shown; until a widget gives it a text there is nothing to show.
    if (text.empty()) {
        SetDirty(false);
        return;
    }
    if (pending)
        LayOutLines(text);
    KeepInside();
    window::Draw();
}

// One text field per line, one under the other; the tip takes their size.
void wtip::LayOutLines(const std::u16string& text)
{
    float widest = MaxLineWidth;
    if (const widget* parent = GetParent())
        widest = std::clamp(parent->GetWidth() - 2 * TextInset, 1.0f, MaxLineWidth);
    const std::vector<std::u16string> lines = BreakLines(text, widest);
    while (m_lines.size() > std::max<std::size_t>(lines.size(), 1)) {
        RemoveChild(m_lines.back());
        delete m_lines.back();
        m_lines.pop_back();
    }
    while (m_lines.size() < lines.size()) {
        m_lines.push_back(make_line());
        AddChild(m_lines.back());
    }
    float width = 0, line_height = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        m_lines[i]->SetSize(0, 0);   // takes the size of its new text
        m_lines[i]->SetText(lines[i].c_str());
        width = std::max(width, m_lines[i]->GetTextSize().x);
        line_height = std::max(line_height, m_lines[i]->GetTextSize().y);
    }
    const float height = TipHeight + float(lines.size() - 1) * line_height;
    // On the stand-in field the lines are centred as one block.
    const float top = m_stand_in ? std::floor((height - float(lines.size()) * line_height) / 2) : TextTop;
    for (std::size_t i = 0; i < lines.size(); ++i)
        m_lines[i]->SetPos(TextInset, top + float(i) * line_height);
    SetSize(width + 2 * TextInset, height);
    m_background->SetSize(width + 2 * TextInset, height);
}

// Lines break at line feeds, and a longer line after its last blank that
// fits (or before the first character that does not).
std::vector<std::u16string> wtip::BreakLines(const std::u16string& text, float width) const
{
    d3dresMgr* manager = d3dresMgr::Instance();
    RenderEngine::font* font = manager ? manager->GetFont(TipFont) : nullptr;
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t feed = std::min(text.find(u'\n', start), text.size());
        std::u16string_view rest(text.data() + start, feed - start);
        do {
            std::size_t fits = rest.size(), last_blank = std::u16string_view::npos;
            float sum = 0;
            for (std::size_t i = 0; font && i < rest.size(); ++i) {
                sum += font->CharWidth(rest[i]);
                if (sum > width) {
                    fits = last_blank != std::u16string_view::npos && last_blank > 0 ? last_blank + 1 : std::max<std::size_t>(i, 1);
                    break;
                }
                if (rest[i] == u' ') last_blank = i;
            }
            lines.emplace_back(rest.substr(0, fits));
            rest.remove_prefix(fits);
        } while (!rest.empty());
        start = feed + 1;
    }
    return lines;
}

// Placed where it would stand out past its parent's right edge, the tip
// moves left until it fits; past the bottom edge, it stands above its place
// (the top of the widget it tells about), or as low as it fits. No part of
// it is cut off.
void wtip::KeepInside()
{
    const widget* parent = GetParent();
    if (!parent) return;
    const float x = std::max(0.0f, std::min(GetX(), parent->GetWidth() - GetWidth()));
    float y = GetY();
    if (y + GetHeight() > parent->GetHeight())
        y = y >= GetHeight() ? y - GetHeight() : std::max(0.0f, parent->GetHeight() - GetHeight());
    if (x != GetX() || y != GetY())
        SetPos(x, y);
}

}
