// Builds the main window headless, fills the channel tree with the standard
// folders and a few channels, opens one channel and saves the screen as
// PNG (SCREENS_SHOT_OUT, else build/<tree>/artifacts/screens-1.png) for a
// look; a few pixel probes check what it shows.

#include "screens/builder/tests/MainWindowRig.h"

#include "screens/builder/UIIds.h"
#include "screens/feedlist/wrsslist.h"
#include "screens/feedlist/wrsslistitem.h"
#include "screens/tree/wrsstree.h"
#include "toolkit/controls/demo/SkinScreen.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/render/D3D9Render.h"
#include "toolkit/render/render.h"
#include "toolkit/render/texture.h"
#include "toolkit/uimgr/uiMgr.h"
#include "toolkit/widgets/MouseEventArgs.h"
#include "toolkit/widgets/InputState.h"
#include "toolkit/widgets/WidgetRegistry.h"
#include "toolkit/widgets/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int Width = 1024;
constexpr int Height = 576;

struct Folder {
    int text_id;
    const char* icon;
    std::vector<int> channels;   // category text ids
};

// The tree as the feed window fills it: the standard folders, the site's categories under "YouTube Video".
void fill_tree(UI::wrsstree& tree, UI::d3dresMgr& texts)
{
    const Folder folders[] = {
        {7001, "icon_MyFavorite", {}},
        {7007, "icon_recentviewed", {}},
        {7002, "icon_search", {}},
        {7003, "icon_mychannel", {}},
        {7004, "icon_YouTube", {6080, 6081, 6087, 6082, 6083}},
    };
    int64_t id = 1;
    for (const Folder& f : folders) {
        UI::wrsstreenode* folder = tree.AddChildNode(texts.LoadText(f.text_id).c_str(), id++, f.icon);
        for (int channel : f.channels) folder->AddChildNode(texts.LoadText(channel).c_str(), 100 + channel, "");
    }
    UI::wrsstreenode* subscriptions = tree.FindChild("My Subscriptions", nullptr);
    subscriptions->AddChildNode(u"Cooking with Ana", 201, "")->SetPrefetchStatus(1);
    subscriptions->AddChildNode(u"Mountain trails", 202, "");
    tree.LayoutNodes();
}

bool busy(UI::wrsstreenode& node)
{
    if (node.GetFolderMove().IsRunning() || node.GetHighlightMove().IsRunning() || node.IsWaiting()) return true;
    for (UI::wtreenode* child : node.GetNodes())
        if (busy(*static_cast<UI::wrsstreenode*>(child))) return true;
    return false;
}

void click(UI::wrsstreenode& node)
{
    UI::MouseEventArgs press;
    node.OnMouseDown(press);
}


}  // namespace

TEST(MainWindowShot, TheMainWindowWithItsTreeOpenOnAChannel)
{
    test::MainWindowRig rig;
    ASSERT_TRUE(rig.builder.BuildUI());
    UI::window& root = *UI::uiMgr::Instance().GetRoot();
    auto& tree = static_cast<UI::wrsstree&>(*UI::GetWidgetById(UI::ids::RssTree));
    fill_tree(tree, rig.skin.manager);
    UI::GetWidgetById(UI::ids::EmptyPrompt)->Show(true);

    std::unique_ptr<RenderEngine::backbuffer> canvas(rig.skin.manager.CreateBackBuffer(Width, Height, true));
    // The background layer (drawn under the tree by the compose server) stands in as black.
    auto frame = [&] {
        RenderEngine::PushRenderTarget(canvas.get(), true, 255, 0, 0, 0);
        UI::DrawSkin(UI::SkinPicture("black_image"), UI::frect{0, 0, Width, Height}, 1, {});
        root.Draw();
        RenderEngine::PopRenderTarget();
    };
    auto settle = [&] {
        for (int i = 0; i < 300 && busy(tree); ++i) frame();
        EXPECT_FALSE(busy(tree));
    };
    UI::wrsstreenode& site = *tree.FindChild("YouTube Video", nullptr);
    click(site);
    settle();
    UI::wrsstreenode& chosen = *site.FindChild("Most Viewed", nullptr);
    UI::wrsstreenode& other = *site.FindChild("Top Rated", nullptr);
    click(chosen);
    settle();
    frame();
    ASSERT_EQ(site.GetSelectedChild(), &chosen);

    const char* out = std::getenv("SCREENS_SHOT_OUT");
    if (out == nullptr) out = SCREENS_SHOT;
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    ASSERT_TRUE(UI::save_png(canvas.get(), out));

    // The highlight bar lies under the chosen channel's row, not under its neighbour's.
    const UI::fpoint tree_at = tree.UpdateScreenOrigin();
    const int bar_x = int(tree_at.x) + 150;
    const int chosen_y = int(chosen.UpdateScreenOrigin().y) + 12;
    const int other_y = int(other.UpdateScreenOrigin().y) + 12;
    auto reddish = [&](int y) {
        const uint32_t p = UI::read_pixel(canvas.get(), bar_x, y);
        return int((p >> 16) & 0xFF) > int((p >> 8) & 0xFF) + 20;
    };
    EXPECT_TRUE(reddish(chosen_y));
    EXPECT_TRUE(reddish(int(site.UpdateScreenOrigin().y) + 12));
    EXPECT_FALSE(reddish(other_y));
    // The title ("Vazir EZO", dark on the light top frame) shows between the
    // logo and the centred search box.
    int title_ink = 0;
    for (int y = 4; y < 22; ++y)
        for (int x = 105; x < (Width - 200) / 2; ++x) {
            const uint32_t p = UI::read_pixel(canvas.get(), x, y);
            title_ink += int((p >> 16) & 0xFF) < 90 && int((p >> 8) & 0xFF) < 90 && int(p & 0xFF) < 90;
        }
    EXPECT_GT(title_ink, 20) << "the title shows";
    // The frames are drawn over the black behind them.
    EXPECT_NE(UI::read_pixel(canvas.get(), 300, 12) & 0xFFFFFF, 0u);
    EXPECT_NE(UI::read_pixel(canvas.get(), 300, Height - 12) & 0xFFFFFF, 0u);
    // Past its rounded end the bottom frame is even: not smeared into steps.
    for (int y : {Height - 18, Height - 12, Height - 6})
        for (int x : {8, 24, 40, 60, 90}) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            EXPECT_EQ(UI::read_pixel(canvas.get(), x, y), UI::read_pixel(canvas.get(), 300, y));
        }
}

// The control bar sits in the client's bottom right corner, its left part over the feed list: shown over the
// feed view, all of it is drawn on top of the list's rows and takes the presses there. At the list's end the
// last row rests above the bar, so its buttons take their presses.
TEST(MainWindowShot, TheControlBarLiesOverTheFeedList)
{
    test::MainWindowRig rig;
    ASSERT_TRUE(rig.builder.BuildUI());
    UI::window& root = *UI::uiMgr::Instance().GetRoot();
    UI::widget& bar = *UI::uiMgr::Instance().GetControlBar();
    UI::widget& list_window = *UI::GetWidgetById(UI::ids::RssListWindow);
    // Rows stand in as a red fill over the whole list.
    auto* rows = new UI::wimage("rows");
    rows->SetPicture("pageselect");
    rows->SetSize(list_window.GetWidth(), list_window.GetHeight());
    list_window.AddChild(rows);
    bar.Show(true);

    std::unique_ptr<RenderEngine::backbuffer> canvas(rig.skin.manager.CreateBackBuffer(Width, Height, true));
    auto pixel_at = [&](int x, int y) {
        RenderEngine::PushRenderTarget(canvas.get(), true, 255, 0, 0, 0);
        UI::DrawSkin(UI::SkinPicture("black_image"), UI::frect{0, 0, Width, Height}, 1, {});
        root.Draw();
        RenderEngine::PopRenderTarget();
        return UI::read_pixel(canvas.get(), x, y);
    };
    const UI::fpoint bar_at = bar.UpdateScreenOrigin();
    const UI::fpoint list_at = list_window.UpdateScreenOrigin();
    ASSERT_LT(bar_at.x + 20, list_at.x + list_window.GetWidth()) << "the bar's left part lies over the list";
    const int x = int(bar_at.x) + 10;
    const int y = int(bar_at.y) + 45;

    const uint32_t over_list = pixel_at(x, y);
    list_window.Show(false);
    const uint32_t alone = pixel_at(x, y);
    EXPECT_EQ(over_list, alone) << "the list's rows show through the control bar";

    list_window.Show(true);
    UI::widget* hit = root.ChildAt(float(x), float(y));
    bool in_bar = false;
    for (UI::widget* w = hit; w; w = w->GetParent()) in_bar = in_bar || w == &bar;
    EXPECT_TRUE(in_bar) << "a press on the bar reaches " << (hit ? hit->GetName() : std::string("nothing"));

    // Rows of a channel, the list scrolled to its end.
    list_window.RemoveChild(rows);
    delete rows;
    auto& list = static_cast<UI::wrsslist&>(*UI::GetWidgetById(UI::ids::RssList));
    for (int i = 0; i < 12; ++i) {
        RSSData::tRSSItem item;
        item.title = "item " + std::to_string(i);
        item.display_description = "<p>" + item.title + "</p>";
        list.SetItemAt(i, item);
    }
    for (int i = 0; i < 14; ++i) list.ScrollRows(1);   // Down, row by row, past the last
    for (int i = 0; i < 400 && list.GetScrollOffset() != list.GetScrollTarget(); ++i) pixel_at(0, 0);
    ASSERT_EQ(list.GetScrollOffset(), list.GetScrollTarget());
    UI::wrsslistitem& last = *list.GetItem(list.GetItemCount() - 1);
    const float last_bottom = list_at.y + last.GetY() + last.GetHeight() - list.GetScrollOffset();
    EXPECT_LE(last_bottom, bar_at.y + 1) << "the last row rests above the bar";
    for (const char* part : {"wselectbtn_addtofavorite", "wimage-rsslistitem-removeafile"}) {
        SCOPED_TRACE(part);
        UI::widget* button = last.FindChild(part);
        ASSERT_NE(button, nullptr);
        const float bx = list_at.x + last.GetX() + button->GetX() + button->GetWidth() / 2;
        const float by = list_at.y + last.GetY() - list.GetScrollOffset() + button->GetY() + button->GetHeight() / 2;
        ASSERT_GT(bx, bar_at.x) << "the button stands above the bar, not beside it";
        UI::widget* pressed = root.ChildAt(bx, by);
        EXPECT_EQ(pressed, button) << "a press reaches " << (pressed ? pressed->GetName() : std::string("nothing"));
    }
}

// What a user types into the search box, on the generated skin: the text, the
// caret after it and the text under a selection each stand out of the box's
// plate. Measured as the lightness (0..1) the field's pixels change by.
TEST(MainWindowShot, TypedSearchTextReadsOnTheSearchBox)
{
    test::MainWindowRig rig;
    ASSERT_TRUE(rig.builder.BuildUI());
    UI::window& root = *UI::uiMgr::Instance().GetRoot();
    auto& field = static_cast<UI::wtext&>(*UI::GetWidgetById(UI::ids::SearchText));
    std::unique_ptr<RenderEngine::backbuffer> canvas(rig.skin.manager.CreateBackBuffer(Width, Height, true));
    const UI::fpoint at = field.UpdateScreenOrigin();
    const int left = int(at.x), top = int(at.y), right = int(at.x + field.GetWidth()),
              bottom = int(at.y + field.GetHeight());
    // The field's pixels as lightness, row by row.
    auto field_shown = [&] {
        RenderEngine::PushRenderTarget(canvas.get(), true, 255, 0, 0, 0);
        root.Draw();
        RenderEngine::PopRenderTarget();
        std::vector<double> lightness;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const uint32_t p = UI::read_pixel(canvas.get(), x, y);
                lightness.push_back((0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF)) / 255);
            }
        return lightness;
    };
    auto largest_change = [](const std::vector<double>& a, const std::vector<double>& b) {
        double largest = 0;
        for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
        return largest;
    };
    auto dark = [](const std::vector<double>& shown) {
        return std::count_if(shown.begin(), shown.end(), [](double l) { return l < 0.35; });
    };

    field.SetFocus();
    field.SetCaretFlag(false);   // the caret's blink phase: off
    const auto focused_empty = field_shown();
    for (char16_t c : std::u16string(u"WWWWWWWW")) {
        UI::ValueEventArgs typed;
        typed.value = c;
        ASSERT_TRUE(field.OnChar(typed));
    }
    const auto typed = field_shown();
    EXPECT_GT(largest_change(focused_empty, typed), 0.6) << "the typed text stands out of the box";
    EXPECT_GT(dark(typed), 40) << "the text is dark on the light box";

    field.SetCaretFlag(true);   // as the UI manager's blink does, which redraws the field
    field.Invalidate();
    EXPECT_GT(largest_change(typed, field_shown()), 0.6) << "the caret shows after the text";

    const std::filesystem::path shots = std::filesystem::path(std::getenv("SCREENS_SHOT_OUT") ? std::getenv("SCREENS_SHOT_OUT") : SCREENS_SHOT).parent_path();
    ASSERT_TRUE(UI::save_png(canvas.get(), (shots / "search-box-typed.png").c_str()));
    field.SetSelection(0, 8);
    field.Invalidate();
    const auto selected = field_shown();
    ASSERT_TRUE(UI::save_png(canvas.get(), (shots / "search-box-selected.png").c_str()));
    EXPECT_GT(largest_change(typed, selected), 0.15) << "the selection shows";
    // Drawn over the text, the selection lets its strokes show dark through it
    // (a plate that hid them left no dark pixel).
    EXPECT_GT(dark(selected), dark(typed) / 4) << "the selected text still reads";
    std::printf("search box: typed text changes the field by %.2f; %zd dark pixels, %zd under the selection\n",
                largest_change(focused_empty, typed), dark(typed), dark(selected));
    UI::SetFocusedWidget(nullptr);
}
