// The warning and hint pages over the headless main window: which page is
// shown, what hiding the failed-playback page does to the display mode, the
// ids the hints register and the result a page's button reports.

#include "screens/warning/warningpageMgr.h"

#include "screens/builder/UIIds.h"
#include "screens/builder/tests/MainWindowRig.h"
#include "screens/widgets/wcontainer.h"
#include "platform/base/DebugLog.h"
#include "toolkit/controls/SkinDraw.h"
#include "toolkit/controls/demo/SkinScreen.h"
#include "toolkit/controls/wbtn.h"
#include "toolkit/controls/wimage.h"
#include "toolkit/controls/wselectbtn.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/render/render.h"
#include "toolkit/uimgr/uiMgr.h"
#include "toolkit/widgets/MouseEventArgs.h"
#include "toolkit/widgets/WidgetRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fixture for the tests that need built UI and created pages: mode plays the host's display mode
// and results records, in order, each page id the manager reports.
struct Pages {
    test::MainWindowRig rig;
    // 1 is the mode HideAll sets when it takes the failed-playback page away in mode 2.
    DWORD mode = 1;
    std::vector<int> results;
    // Declared after the rig, so it is destroyed first and its destructor can still take its pages
    // out of the rig's widget tree.
    warningpageMgr pages{{[this] { return mode; }, [this](DWORD m) { mode = m; },
                          [this](int id) { results.push_back(id); }}};

    Pages()
    {
        // The tree must exist before CreatePages, which puts the pages under the widget registered
        // as the client, or under the root when none is.
        EXPECT_TRUE(rig.builder.BuildUI());
        pages.CreatePages();
    }

    // Ids of the visible pages in creation order; empty when every page is hidden.
    std::vector<int> shown() const
    {
        std::vector<int> ids;
        for (const wwarningpage* page : pages.Pages())
            if (page->IsVisible()) ids.push_back(page->GetPageId());
        return ids;
    }
};

struct Box {
    std::string name;
    UI::frect rect;   // in the page's coordinates
};

// Strict comparisons: boxes that only touch do not overlap, e.g. x 0 width 10 and x 10 width 5
// give 10 < 10, false.
bool overlap(const UI::frect& a, const UI::frect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// For failure messages, with every number truncated: a box at 12.7,3 sized 40.9x16 reads "name at
// 12,3 40x16".
std::string describe(const Box& b)
{
    return b.name + " at " + std::to_string(int(b.rect.x)) + "," + std::to_string(int(b.rect.y)) + " " +
           std::to_string(int(b.rect.width)) + "x" + std::to_string(int(b.rect.height));
}

// What a shown widget takes of its page: a text as far as its letters reach,
// anything else its box. A button (check boxes too) counts whole, its own
// pictures inside it.
void collect(const UI::widget& w, UI::fpoint origin, std::vector<Box>& content, std::vector<Box>& buttons)
{
    for (const UI::widget* child : w.ChildrenInZOrder()) {
        // Hidden widgets take no room, so only what the page shows is compared.
        if (!child->GetShowState()) continue;
        // Offsets add up level by level, so nested widgets land in page coordinates.
        const UI::fpoint at{origin.x + child->GetX(), origin.y + child->GetY()};
        // A button or check box is not descended into, so its own pictures are never compared
        // against it.
        if (dynamic_cast<const UI::wbtn*>(child) || dynamic_cast<const UI::wselectbtn*>(child)) {
            buttons.push_back({child->GetName(), {at.x, at.y, child->GetWidth(), child->GetHeight()}});
        } else if (const auto* text = dynamic_cast<const UI::wtext*>(child)) {
            // A text counts only as far as its letters, so a wide box around short text is not
            // taken to run under a button.
            const UI::fpoint size = text->GetTextSize();
            content.push_back({child->GetName(), {at.x, at.y, size.x, size.y}});
        } else if (dynamic_cast<const UI::wcontainer*>(child)) {
            // A container adds no box of its own; only its shown children count, shifted by its
            // place.
            collect(*child, at, content, buttons);
        } else {
            // Everything else, such as the background and the icons, counts by its whole box.
            content.push_back({child->GetName(), {at.x, at.y, child->GetWidth(), child->GetHeight()}});
        }
    }
}

}  // namespace

// Each page as the list area shows it: all it shows lies inside the page,
// clear of its buttons and check boxes, and every picture its widgets name
// is in the skin (a missing one left a button as loose text and a check box
// unseen). A picture of each is saved for a look (warning-<id>.png).
TEST(warningpageMgr, EachPageKeepsItsContentInsideAndClearOfItsButtons)
{
    test::MainWindowRig rig;
    ASSERT_TRUE(rig.builder.BuildUI());
    // Collects the log from here on; the last loop fails on any missing skin picture.
    plat::DebugCapture log;
    // An empty host: HideAll and OnButton check each callback before calling it.
    warningpageMgr pages{{}};
    pages.CreatePages();
    constexpr int Width = 1024, Height = 576;
    std::unique_ptr<RenderEngine::backbuffer> canvas(rig.skin.manager.CreateBackBuffer(Width, Height, true));
    UI::window& root = *UI::uiMgr::Instance().GetRoot();
    for (const wwarningpage* page : pages.Pages()) {
        SCOPED_TRACE(page->GetPageId());
        // ShowPage hides every other page first, so only this page is in the drawing.
        ASSERT_TRUE(pages.ShowPage(page->GetPageId(), false));
        RenderEngine::PushRenderTarget(canvas.get(), true, 255, 0, 0, 0);
        // Fills the canvas from the skin's black picture before the tree draws over it.
        UI::DrawSkin(UI::SkinPicture("black_image"), UI::frect{0, 0, Width, Height}, 1, {});
        root.Draw();
        RenderEngine::PopRenderTarget();
        const std::filesystem::path out =
            std::filesystem::path(WARNING_ARTIFACTS) / ("warning-" + std::to_string(page->GetPageId()) + ".png");
        std::filesystem::create_directories(out.parent_path());
        EXPECT_TRUE(UI::save_png(canvas.get(), out.c_str()));

        std::vector<Box> content, buttons;
        // Starting at 0,0 gives boxes in the page's own coordinates, the same ones whole uses.
        collect(*page, {0, 0}, content, buttons);
        // Each of the eight pages has an OK button, an add button or a check box.
        EXPECT_FALSE(buttons.empty());
        const UI::frect whole{0, 0, page->GetWidth(), page->GetHeight()};
        for (const std::vector<Box>* boxes : {&content, &buttons})
            for (const Box& b : *boxes) {
                EXPECT_GT(b.rect.width, 0) << describe(b);
                EXPECT_GT(b.rect.height, 0) << describe(b);
                EXPECT_TRUE(b.rect.x >= 0 && b.rect.y >= 0 && b.rect.x + b.rect.width <= whole.width &&
                            b.rect.y + b.rect.height <= whole.height)
                    << describe(b) << " lies outside the page of " << whole.width << "x" << whole.height;
            }
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            for (const Box& c : content) {
                // The background is sized to the whole page, so it would meet every button; it
                // alone is exempt.
                if (c.name == "wimage_rssitembackground") continue;
                EXPECT_FALSE(overlap(c.rect, buttons[i].rect)) << describe(c) << " runs under " << describe(buttons[i]);
            }
            // Starting at i + 1 checks each pair of buttons once.
            for (std::size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(overlap(buttons[i].rect, buttons[j].rect))
                    << describe(buttons[i]) << " and " << describe(buttons[j]);
        }
    }
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("skin: no picture"), std::string::npos) << line;
}

TEST(warningpageMgr, ShowsOnePageAtATimeAndRefusesUnknownIds)
{
    Pages p;
    // Six warnings and two hints.
    ASSERT_EQ(p.pages.Pages().size(), 8u);
    // A second call returns at once because the list is not empty.
    p.pages.CreatePages();
    EXPECT_EQ(p.pages.Pages().size(), 8u) << "pages are made once";
    // Pages are created hidden.
    EXPECT_TRUE(p.shown().empty());

    // Each step shows one id and expects ShowPage's result and the visible ids after it; 24 and 15
    // match no page, so ShowPage returns false before HideAll and 17 stays shown, animated or not.
    const struct { int show; bool animate; bool result; std::vector<int> shown; } steps[] = {
        {19, false, true, {19}},
        {17, false, true, {17}},   // 19 goes first
        {24, false, false, {17}},  // no such page: nothing hidden
        {15, true, false, {17}},
        {23, false, true, {23}},   // the site cannot be reached
        {17, false, true, {17}},
        {22, true, true, {22}},
        {21, false, true, {21}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.show);
        EXPECT_EQ(p.pages.ShowPage(s.show, s.animate), s.result);
        EXPECT_EQ(p.shown(), s.shown);
    }
    p.pages.HideAll();
    EXPECT_TRUE(p.shown().empty());
}

// A page hidden while it zooms in (a click elsewhere) and shown again ends
// at its own size and looks as a page shown once: its picture is not made
// at the size the zoom had reached.
TEST(warningpageMgr, APageShownAgainWhileItZoomsEndsWhole)
{
    Pages p;
    constexpr int Width = 1024, Height = 576;
    std::unique_ptr<RenderEngine::backbuffer> canvas(p.rig.skin.manager.CreateBackBuffer(Width, Height, true));
    UI::window& root = *UI::uiMgr::Instance().GetRoot();
    wwarningpage* page = p.pages.FindPage(warningpageMgr::NoSearchClip);
    ASSERT_NE(page, nullptr);
    // Taken before any zoom, so this is the page's own place and size.
    const UI::frect whole{page->GetX(), page->GetY(), page->GetWidth(), page->GetHeight()};
    auto zooming = [&] { return !page->GetZoom().IsIdle(); };
    // The page's pixels once its zoom has ended.
    auto shown = [&] {
        std::vector<std::uint32_t> seen;
        // Draws until at least one frame has been read and the zoom is idle, so the pixels come
        // from the last frame; the cap of 100 frames ends a zoom that never stops, and the EXPECT
        // after it then fails.
        for (int frame = 0; frame < 100 && (seen.empty() || zooming()); ++frame) {
            RenderEngine::PushRenderTarget(canvas.get(), true, 255, 0, 0, 0);
            root.Draw();
            RenderEngine::PopRenderTarget();
            seen.clear();
            // The page's own size is read from whole, not from the page, whose size changes while
            // it zooms.
            const UI::fpoint at = page->UpdateScreenOrigin();
            for (int y = int(at.y); y < int(at.y + whole.height); ++y)
                for (int x = int(at.x); x < int(at.x + whole.width); ++x) seen.push_back(UI::read_pixel(canvas.get(), x, y));
        }
        EXPECT_FALSE(zooming());
        return seen;
    };
    ASSERT_TRUE(p.pages.ShowPage(warningpageMgr::NoSearchClip, true));
    const auto once = shown();
    p.pages.HideAll();

    ASSERT_TRUE(p.pages.ShowPage(warningpageMgr::NoSearchClip, true));
    // Three frames put the zoom under way, and the asserts confirm the page is still smaller than
    // its own size.
    for (int frame = 0; frame < 3; ++frame) {
        RenderEngine::PushRenderTarget(canvas.get(), true, 255, 0, 0, 0);
        root.Draw();
        RenderEngine::PopRenderTarget();
    }
    ASSERT_TRUE(zooming());
    ASSERT_LT(page->GetWidth(), whole.width);
    // HideAll finishes the zoom, and ShowAnimated finishes any still running, so the next back
    // buffer is made at the page's own size.
    p.pages.HideAll();
    ASSERT_TRUE(p.pages.ShowPage(warningpageMgr::NoSearchClip, true));
    const auto again = shown();
    EXPECT_FLOAT_EQ(page->GetWidth(), whole.width);
    EXPECT_FLOAT_EQ(page->GetHeight(), whole.height);
    EXPECT_TRUE(again == once) << "the page looks as when shown once";
}

TEST(warningpageMgr, HidingTheFailedPlaybackPageLeavesTheVideo)
{
    // Mode 2 hides the video and becomes 1, mode 8 hides the video and stays, mode 4 leaves both,
    // and any page but 16 touches neither.
    const struct { DWORD mode; int page; DWORD mode_after; bool video_after; } cases[] = {
        {2, 16, 1, false},
        {8, 16, 8, false},
        {4, 16, 4, true},
        {2, 17, 2, true},   // another page leaves the video alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " page " << c.page);
        // A fresh fixture per case, so no mode or page state carries over.
        Pages p;
        UI::widget* video = UI::uiMgr::Instance().GetVideoWindow();
        ASSERT_NE(video, nullptr);
        // The video is shown first so that hiding it can be seen.
        video->Show(true);
        p.mode = c.mode;
        ASSERT_TRUE(p.pages.ShowPage(c.page, false));
        p.pages.HideAll();
        EXPECT_EQ(p.mode, c.mode_after);
        EXPECT_EQ(video->IsVisible(), c.video_after);
    }
}

TEST(warningpageMgr, HintsRegisterTheirIdsAndShowTheirPictures)
{
    Pages p;
    // 88 and 89 are plain numbers here because CreatePages passes them as such for the check
    // boxes.
    const struct { int id; const char* name; } registered[] = {
        {UI::ids::SearchPrompt, "window_searchprompt"},
        {UI::ids::MyChannelPrompt, "window_mychannelprompt"},
        {UI::ids::AddNow, "wbtn_window_mychannelprompt-addnow"},
        {88, "wselectbtn_window_searchprompt-dontask"},
        {89, "wselectbtn_window_mychannelprompt-dontask"},
    };
    for (const auto& r : registered) {
        SCOPED_TRACE(r.name);
        const UI::widget* w = UI::GetWidgetById(r.id);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->GetName(), r.name);
        // The lookup from name back to id must agree with the one from id to widget.
        EXPECT_EQ(UI::GetWidgetIdByName(r.name), r.id);
    }
    // The search hint has its own icon; the warnings 16, 20 and 23 all use the same icon name.
    const struct { int page; const char* icon; } icons[] = {
        {22, "wimage_Seach_Dialog_Icon"},
        {16, "wimage_Warning_Dialog_Icon"},
        {20, "wimage_Warning_Dialog_Icon"},
        {23, "wimage_Warning_Dialog_Icon"},
    };
    for (const auto& i : icons) {
        SCOPED_TRACE(i.page);
        auto* icon = dynamic_cast<UI::wimage*>(p.pages.FindPage(i.page)->FindChild(i.icon));
        ASSERT_NE(icon, nullptr);
        // A null picture means the skin has no picture of the name the image was given.
        EXPECT_NE(icon->GetPicture(), nullptr) << "the skin has the picture";
    }
}

TEST(warningpageMgr, AButtonReportsItsPageAndIsNotHandled)
{
    Pages p;
    const struct { int page; const char* button; } cases[] = {
        {16, "wbtn_window_ok"},
        {20, "wbtn_window_ok"},
        {23, "wbtn_window_ok"},
        {21, "wbtn_window_mychannelprompt-addnow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Cleared per case, so each case sees only its own report.
        p.results.clear();
        UI::widget* button = p.pages.FindPage(c.page)->FindChild(c.button);
        ASSERT_NE(button, nullptr);
        UI::MouseEventArgs press;
        // A press is expected to reach the manager's OnButton, which reports the id of the page
        // that is the button's parent.
        button->OnMouseDown(press);
        EXPECT_EQ(p.results, std::vector<int>{c.page});
    }
}
