#include "toolkit/controls/tests/ControlRig.h"

#include "toolkit/controls/wtext.h"
#include "toolkit/controls/wtip.h"
#include "toolkit/render/font.h"
#include "toolkit/widgets/window.h"

#include <gtest/gtest.h>

TEST(wtip, TakesItsTextsWidthAtTheNextDraw)
{
    test::ControlScene scene;
    UI::wtip tip("tips");
    tip.SetText(u"Add to favorite");
    EXPECT_EQ(tip.GetText(), u"Add to favorite");
    tip.Draw();
    float width = 0;
    for (const char16_t c : std::u16string(u"Add to favorite"))
        width += UI::d3dresMgr::Instance()->GetFont("font_a12")->CharWidth(c);
    EXPECT_FLOAT_EQ(tip.GetWidth(), width + 12);
    EXPECT_FLOAT_EQ(tip.GetHeight(), 28);
    EXPECT_FLOAT_EQ(tip.FindChild("image-tipsbg")->GetWidth(), width + 12);
    std::vector<std::string> drawn;
    for (const auto& op : scene.render().ops) drawn.push_back(op.what + " " + op.source);
    // The tip's own picture, as a nine-grid under the text.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn.front(), "picture tipsbg");
    EXPECT_EQ(drawn.back(), "text Add to favorite");
}

TEST(wtip, DrawsNothingWithoutAText)
{
    test::ControlScene scene;
    UI::wtip tip("");
    tip.Draw();
    tip.SetText(u"");
    tip.Draw();
    EXPECT_TRUE(scene.render().ops.empty());
}

// The tip shows over the widget it tells about; a press there must reach that widget, not the tip.
TEST(wtip, LetsPressesThroughToTheWidgetUnderIt)
{
    test::ControlScene scene;
    UI::window desk("desk");
    desk.SetSize(300, 200);
    UI::widget button("button");
    button.SetPos(100, 100);
    button.SetSize(74, 19);
    desk.AddChild(&button);
    auto* tip = new UI::wtip("tips");
    desk.AddChild(tip);
    tip->SetText(u"Settings");
    tip->Draw();
    tip->SetPos(100, 100);
    desk.UpdateLayout();
    EXPECT_EQ(desk.ChildAt(110, 110), &button);
    desk.RemoveChild(tip);
    delete tip;
    desk.RemoveChild(&button);
}

namespace {

// A tip in a window of the given size, as the program hangs its tip in its root.
struct TipOnDesk {
    TipOnDesk(float width, float height, const char16_t* text)
    {
        desk.SetSize(width, height);
        desk.AddChild(tip);
        tip->SetText(text);
        tip->Draw();
    }
    ~TipOnDesk()
    {
        desk.RemoveChild(tip);
        delete tip;
    }
    TipOnDesk(const TipOnDesk&) = delete;
    TipOnDesk& operator=(const TipOnDesk&) = delete;

    test::ControlScene scene;
    UI::window desk{"desk"};
    UI::wtip* tip = new UI::wtip("tips");
};

}  // namespace

// Placed where it would stand out past its window's edge (a button at the
// right edge, one in the bottom corner), the tip moves left until it lies
// whole inside, and stands above its place rather than below the bottom;
// placed well inside, it stays where it was put.
TEST(wtip, LiesWholeInsideItsWindowWhereverItIsPlaced)
{
    TipOnDesk on(300, 200, u"Settings of the program");
    UI::wtip* tip = on.tip;
    const float width = tip->GetWidth(), height = tip->GetHeight();
    ASSERT_LT(width, 300);
    const struct {
        const char* name;
        float desk_height;
        UI::fpoint at, lands;
    } cases[] = {
        {"well inside", 200, {10, 20}, {10, 20}},
        {"by the right edge", 200, {290, 20}, {300 - width, 20}},
        {"in the bottom right corner", 200, {295, 190}, {300 - width, 190 - height}},
        {"by the bottom of a low window, with no room above", 40, {10, 15}, {10, 40 - height}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        on.desk.SetSize(300, c.desk_height);
        tip->SetPos(c.at.x, c.at.y);
        tip->Draw();
        EXPECT_FLOAT_EQ(tip->GetX(), c.lands.x);
        EXPECT_FLOAT_EQ(tip->GetY(), c.lands.y);
    }
}

// A tip tells more than a line: it breaks at its line feeds, and a line
// wider than a tip may be (a long title) at a blank, so every word is shown
// and the tip fits its window.
TEST(wtip, BreaksItsTextIntoLinesThatFitItsWindow)
{
    const std::u16string title = u"Cat meets cucumber and jumps higher than anyone would have thought a cat could ever jump";
    TipOnDesk on(1024, 768, (title + u"\nCat meets cucumber (2).mp4").c_str());
    UI::wtip* tip = on.tip;
    std::vector<std::u16string> lines;
    std::vector<float> tops;
    for (UI::widget* child : tip->ChildrenInZOrder()) {
        if (child->GetName() != "wtext-tips-text") continue;
        lines.push_back(child->GetText());
        tops.push_back(child->GetY());
        EXPECT_LE(child->GetWidth(), 400) << "no line is wider than a tip may be";
        EXPECT_LE(child->GetX() + child->GetWidth(), tip->GetWidth()) << "each line lies on the tip";
    }
    ASSERT_EQ(lines.size(), 3u) << "the title takes two lines, the file's name one";
    EXPECT_EQ(lines[0] + lines[1], title) << "every word is shown";
    EXPECT_TRUE(lines[0].ends_with(u" ")) << "broken at a blank";
    EXPECT_EQ(lines[2], u"Cat meets cucumber (2).mp4");
    EXPECT_LT(tops[0], tops[1]);
    EXPECT_LT(tops[1], tops[2]);
    EXPECT_LE(tip->GetWidth(), 412);
    EXPECT_FLOAT_EQ(tip->GetHeight(), 28 + 2 * (tops[1] - tops[0])) << "one line's height more for each line";

    tip->SetText(u"Settings");
    tip->Draw();
    std::vector<std::u16string> after;
    for (UI::widget* child : tip->ChildrenInZOrder())
        if (child->GetName() == "wtext-tips-text") after.push_back(child->GetText());
    EXPECT_EQ(after, std::vector<std::u16string>{u"Settings"}) << "the next text's lines alone";
    EXPECT_FLOAT_EQ(tip->GetHeight(), 28);
}
