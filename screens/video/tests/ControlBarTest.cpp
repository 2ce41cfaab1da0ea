#include "screens/video/IBaseUIPlay.h"
#include "screens/video/tests/FakePlayerLogic.h"
#include "screens/video/uiVideoLayer.h"
#include "screens/video/uibgLayer.h"
#include "screens/video/wcontrolbar.h"
#include "screens/video/wmoveactionbtn.h"
#include "screens/video/wmoveactionsliderbar.h"

#include "toolkit/controls/SkinDraw.h"
#include "toolkit/controls/demo/SkinScreen.h"
#include "toolkit/controls/tests/ControlRig.h"
#include "toolkit/render/render.h"
#include "toolkit/resmgr/tests/SkinRig.h"
#include "toolkit/controls/wbtn.h"
#include "toolkit/controls/wrotate.h"
#include "toolkit/controls/wselectbtn.h"
#include "toolkit/controls/wsliderbar.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/uimgr/uiMgr.h"
#include "toolkit/widgets/MouseEventArgs.h"

#include "platform/base/Utf.h"

#include <gtest/gtest.h>

using namespace UI;

namespace {

struct BarScene {
    test::ControlScene scene;
    window root{"root"};
    window* bottom{new window("bottomframe-window")};
    wcontrolbar* bar{new wcontrolbar("wcontrolbar")};
    test::FakePlayerLogic logic;

    BarScene()
    {
        root.SetSize(1024, 700);
        bottom->SetSize(1024, 40);
        root.AddChild(bottom);
        bottom->SetPosRule(1, 2, 0, 0);
        root.AddChild(bar);
        bar->CreateChildren(*bottom, root);
        bar->SetLogic(&logic);
        root.UpdateLayout();
    }
    // A press on the widget, as the UI manager delivers it.
    static void press(widget& w)
    {
        MouseEventArgs e;
        e.position = w.GetScreenOrigin();
        w.OnMouseDown(e);
        w.OnMouseUp(e);
    }
    std::string text(wtext* t) const { return plat::utf16_to_utf8(t->GetText()); }
};

// The bar drawn on the software device with the generated skin.
struct DrawnBar {
    test::SkinRig skin;
    window root{"root"};
    window* bottom{new window("bottomframe-window")};
    wcontrolbar* bar{new wcontrolbar("wcontrolbar")};
    std::unique_ptr<RenderEngine::backbuffer> canvas{skin.manager.CreateBackBuffer(400, 140, true)};

    DrawnBar()
    {
        root.SetSize(400, 140);
        bottom->SetSize(400, 40);
        bottom->SetPos(0, 100);
        // Over the bar, as the builder has it: the volume slider rises from
        // the bottom frame over the bar.
        bottom->SetZOrder(1000);
        root.AddChild(bottom);
        root.AddChild(bar);
        bar->CreateChildren(*bottom, root);
        bar->SetPos(20, 4);
        root.UpdateLayout();
    }
    void draw()
    {
        RenderEngine::PushRenderTarget(canvas.get(), true, 255, 0, 0, 0);
        root.Draw();
        RenderEngine::PopRenderTarget();
    }
    // The seek bar's pixel at that share of its length, in its middle row.
    uint32_t track_pixel(float share)
    {
        const fpoint at = bar->PositionSlider()->GetScreenOrigin();
        return read_pixel(canvas.get(), int(at.x + 309 * share), int(at.y) + 3);
    }
    // Pixels of the seek bar in the accent's warm hue (the played part's mark).
    int played_pixels()
    {
        draw();
        const fpoint at = bar->PositionSlider()->GetScreenOrigin();
        int warm = 0;
        for (int y = int(at.y) - 1; y < int(at.y) + 8; ++y)
            for (int x = int(at.x); x < int(at.x) + 309; ++x) {
                const uint32_t p = read_pixel(canvas.get(), x, y);
                warm += int(p >> 16 & 0xFF) > int(p >> 8 & 0xFF) + 40;
            }
        return warm;
    }
};

}  // namespace

TEST(wcontrolbar, ButtonsPostTheirCommands)
{
    BarScene s;
    EXPECT_EQ(wcontrolbar::Instance(), s.bar);
    const struct {
        wbtn* button;
        std::vector<int> commands;
        std::vector<int> view_states;
    } cases[] = {
        {s.bar->PlayButton(), {34}, {}},
        {s.bar->PauseButton(), {35}, {}},
        {s.bar->NextButton(), {32}, {}},
        {s.bar->PreviousButton(), {31}, {}},
        {s.bar->SmallWindowButton(), {}, {0x1000000}},
        {s.bar->FullScreenButton(), {}, {0x2000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->GetName());
        s.logic.ui_commands.clear();
        s.logic.view_states.clear();
        BarScene::press(*c.button);
        EXPECT_EQ(s.logic.ui_commands, c.commands);
        EXPECT_EQ(s.logic.view_states, c.view_states);
    }
}

// The buttons stay on the bar's picture: none runs under its bottom edge,
// and the transport buttons sit side by side without overlapping.
TEST(wcontrolbar, ButtonsLieInsideTheBarSideBySide)
{
    BarScene s;
    const wcontrolbar& bar = *s.bar;
    const widget* buttons[] = {bar.PreviousButton(), bar.PlayButton(), bar.PauseButton(), bar.NextButton(),
                               bar.SmallWindowButton(), bar.FullScreenButton()};
    for (const widget* b : buttons) {
        SCOPED_TRACE(b->GetName());
        EXPECT_GT(b->GetWidth(), 0);
        EXPECT_GE(b->GetX(), 0);
        EXPECT_GE(b->GetY(), 0);
        EXPECT_LE(b->GetX() + b->GetWidth(), bar.GetWidth());
        EXPECT_LE(b->GetY() + b->GetHeight(), bar.GetHeight());
    }
    EXPECT_LE(bar.PreviousButton()->GetX() + bar.PreviousButton()->GetWidth(), bar.PlayButton()->GetX());
    EXPECT_LE(bar.PlayButton()->GetX() + bar.PlayButton()->GetWidth(), bar.NextButton()->GetX());
    // Play and pause share one place; a new bar, with nothing playing, shows play alone.
    EXPECT_TRUE(bar.PlayButton()->GetShowState());
    EXPECT_FALSE(bar.PauseButton()->GetShowState());
}

TEST(wcontrolbar, MuteAndUnmuteRestoreTheSavedVolume)
{
    BarScene s;
    s.logic.volume = 70;
    s.bar->SetVolumePercent(70);
    ASSERT_TRUE(s.bar->MuteOffButton()->GetShowState());
    BarScene::press(*s.bar->MuteOffButton());
    EXPECT_EQ(s.logic.volume, 0);
    EXPECT_FLOAT_EQ(s.bar->VolumeSlider()->GetValue(), 0);
    EXPECT_FALSE(s.bar->MuteOffButton()->IsVisible());   // no second mute
    EXPECT_TRUE(s.bar->MuteOnButton()->IsVisible());
    BarScene::press(*s.bar->MuteOnButton());
    EXPECT_EQ(s.logic.volumes_set, (std::vector<int>{0, 70}));
    EXPECT_FLOAT_EQ(s.bar->VolumeSlider()->GetValue(), 70);
    EXPECT_TRUE(s.bar->MuteOffButton()->IsVisible());
}

// Muted, the slider taken to silence leaves the speaker crossed out; raised
// above it, the sound is heard and the speaker shows its waves again.
TEST(wcontrolbar, RaisingTheVolumeFromSilenceUnmutesTheSpeaker)
{
    BarScene s;
    s.logic.volume = 70;
    BarScene::press(*s.bar->MuteOffButton());
    ValueEventArgs moved;
    moved.sender = s.bar->VolumeSlider();
    for (const int value : {0, 40}) {
        SCOPED_TRACE(value);
        moved.value = value;
        s.bar->VolumeSlider()->FireEvent("slider_moveto", moved);
        EXPECT_EQ(s.bar->MuteOnButton()->IsVisible(), value == 0) << "the crossed-out speaker";
        EXPECT_EQ(s.bar->MuteOffButton()->IsVisible(), value != 0) << "the speaker with its waves";
    }
    EXPECT_EQ(s.logic.volumes_set, (std::vector<int>{0, 0, 40}));
}

TEST(wcontrolbar, SlidersSeekAndSetTheVolume)
{
    BarScene s;
    s.bar->SetDuration(600);
    s.bar->ShowPlayButton();
    ValueEventArgs moved;
    moved.sender = s.bar->PositionSlider();
    moved.value = 125;
    s.bar->PositionSlider()->FireEvent("slider_moveto", moved);
    EXPECT_EQ(s.logic.seeks, std::vector<int>{125});
    // A seek while paused holds the pause: the button still offers play.
    EXPECT_TRUE(s.bar->PlayButton()->IsVisible());
    EXPECT_FALSE(s.bar->PauseButton()->IsVisible());
    moved.sender = s.bar->VolumeSlider();
    moved.value = 30;
    s.bar->VolumeSlider()->FireEvent("slider_moveto", moved);
    EXPECT_EQ(s.logic.volumes_set, std::vector<int>{30});
}

TEST(wcontrolbar, DurationAndPosition)
{
    BarScene s;
    s.bar->SetDuration(600);
    EXPECT_FLOAT_EQ(s.bar->PositionSlider()->GetRange(), 600);
    EXPECT_EQ(s.text(s.bar->DurationText()), "10:00");
    for (const int64_t none : {0, -5}) {
        s.bar->SetDuration(none);
        EXPECT_FLOAT_EQ(s.bar->PositionSlider()->GetRange(), 600);
        EXPECT_EQ(s.text(s.bar->DurationText()), "10:00");
    }
    s.bar->SetPosition(75);
    EXPECT_EQ(s.text(s.bar->TimeText()), "01:15");
    // A new clip's start: the time reads 0 with the thumb.
    s.bar->SetPosition(0);
    EXPECT_FLOAT_EQ(s.bar->PositionSlider()->GetValue(), 0);
    EXPECT_EQ(s.text(s.bar->TimeText()), "00:00");
}

// The engine tells the position each second while its play is open, after
// the end too: told again, a position changes nothing, so nothing asks for
// the window to be drawn again. A clip's length may be told a second short of
// the last position, which the slider then holds at its end. Anything that
// changed the bar since (a stop, a new length, another second) shows again.
TEST(wcontrolbar, APositionToldAgainDrawsNothing)
{
    const struct {
        int64_t length;
        int64_t position;
    } cases[] = {{600, 75}, {5, 6}, {100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        BarScene s;
        s.bar->SetDuration(c.length);
        s.bar->SetPosition(c.position);
        s.root.SetDirty(false);
        s.bar->SetPosition(c.position);
        EXPECT_FALSE(s.root.IsDirty()) << "the same position again";
        s.bar->SetPosition(c.position + 1);
        EXPECT_TRUE(s.root.IsDirty()) << "the next second";
    }
    BarScene s;
    s.bar->SetDuration(5);
    s.bar->SetPosition(6);
    const float held = s.bar->PositionSlider()->GetValue();
    s.bar->ShowStopped();
    s.root.SetDirty(false);
    s.bar->SetPosition(6);
    EXPECT_TRUE(s.root.IsDirty()) << "after a stop";
    EXPECT_EQ(s.text(s.bar->TimeText()), "00:06");
    EXPECT_FLOAT_EQ(s.bar->PositionSlider()->GetValue(), held);
    s.bar->SetDuration(10);
    s.bar->SetPosition(6);
    EXPECT_FLOAT_EQ(s.bar->PositionSlider()->GetValue(), 6) << "with a longer length";
}

// Nothing playing shows an empty seek bar; playing marks the position; a
// stop empties the bar again and reads 00:00.
TEST(wcontrolbar, TheSeekBarIsEmptyWhileNothingPlays)
{
    DrawnBar s;
    EXPECT_EQ(s.played_pixels(), 0) << "a new bar";
    s.bar->ShowPauseButton();
    s.bar->SetDuration(100);
    s.bar->SetPosition(50);
    EXPECT_GT(s.played_pixels(), 40) << "playing";
    s.bar->ShowPlayButton();
    EXPECT_GT(s.played_pixels(), 40) << "paused";
    s.bar->ShowStopped();
    EXPECT_EQ(s.played_pixels(), 0) << "stopped";
    EXPECT_FLOAT_EQ(s.bar->PositionSlider()->GetValue(), 0);
    EXPECT_EQ(plat::utf16_to_utf8(s.bar->TimeText()->GetText()), "00:00");
    EXPECT_TRUE(s.bar->PlayButton()->IsVisible());
    EXPECT_FALSE(s.bar->PauseButton()->IsVisible());
}

// A clip whose play failed leaves nothing of itself on the bar: play is
// offered, no title, times 00:00, no played or buffered part.
TEST(wcontrolbar, AFailedPlayLeavesTheBarWithNoClip)
{
    DrawnBar s;
    s.draw();
    const uint32_t empty_track = s.track_pixel(0.25f);
    s.bar->SetTitle(u"Clip 1");
    s.bar->ShowPauseButton();
    s.bar->SetDuration(100);
    s.bar->SetPosition(50);
    s.bar->SetBufferRange(0, 60, 100);
    s.bar->ShowNoClip();
    EXPECT_EQ(s.played_pixels(), 0);
    EXPECT_FALSE(s.bar->TitleText()->IsVisible());
    EXPECT_EQ(plat::utf16_to_utf8(s.bar->TitleText()->GetText()), "");
    EXPECT_EQ(plat::utf16_to_utf8(s.bar->TimeText()->GetText()), "00:00");
    EXPECT_EQ(plat::utf16_to_utf8(s.bar->DurationText()->GetText()), "00:00");
    EXPECT_TRUE(s.bar->PlayButton()->IsVisible());
    EXPECT_FALSE(s.bar->PauseButton()->IsVisible());
    s.draw();
    EXPECT_EQ(s.track_pixel(0.25f), empty_track) << "no buffered range";
}

// The favourite toggle draws the picture of its state alone (both states are
// parts of one skin strip).
// With no clip on the bar, before the first play or after one failed or was
// left, a drag along the seek bar seeks nothing and the time stays 00:00 (it
// read the last length's seconds beside a total of 00:00); a clip's length
// makes the bar seek again.
TEST(wcontrolbar, WithNoClipTheSeekBarSeeksNothing)
{
    BarScene s;
    const auto drag_to = [&](int value) {
        ValueEventArgs moved;
        moved.sender = s.bar->PositionSlider();
        moved.value = float(value);
        s.bar->PositionSlider()->FireEvent("slider_moveto", moved);
    };
    drag_to(67);
    EXPECT_TRUE(s.logic.seeks.empty()) << "before any play";
    EXPECT_EQ(s.text(s.bar->TimeText()), "00:00");
    s.bar->SetDuration(100);
    drag_to(40);
    EXPECT_EQ(s.logic.seeks, std::vector<int>{40}) << "a clip's length";
    EXPECT_EQ(s.text(s.bar->TimeText()), "00:40");
    s.bar->ShowNoClip();
    drag_to(71);
    EXPECT_EQ(s.logic.seeks, std::vector<int>{40}) << "after the clip left the bar";
    EXPECT_EQ(s.text(s.bar->TimeText()), "00:00");
    EXPECT_FLOAT_EQ(s.bar->PositionSlider()->GetValue(), 0);
}

TEST(wcontrolbar, TheFavouriteToggleShowsOnePicture)
{
    BarScene s;
    widget* pressed = s.bar->FavoriteToggle()->FindChild("wimage-addtofavorite-pressed");
    widget* normal = s.bar->FavoriteToggle()->FindChild("wimage-addtofavorite-normal");
    ASSERT_TRUE(pressed && normal);
    for (const bool favourite : {false, true, false}) {
        SCOPED_TRACE(favourite);
        s.bar->SetFavorite(favourite);
        s.scene.render().ops.clear();
        s.root.Draw();
        EXPECT_EQ(test::draws_of(s.scene.render(), "btnaddfavorite"), 1);
        EXPECT_EQ(pressed->IsVisible(), favourite);
        EXPECT_EQ(normal->IsVisible(), !favourite);
    }
}

// The downloaded part lies under the seek track and shows through it.
TEST(wcontrolbar, TheBufferedRangeShowsUnderTheSeekBar)
{
    DrawnBar s;
    s.draw();
    const uint32_t empty = s.track_pixel(0.25f);
    s.bar->SetBufferRange(0, 50, 100);
    s.draw();
    auto grey = [](uint32_t p) { return int(p >> 8 & 0xFF); };
    EXPECT_GT(grey(s.track_pixel(0.25f)), grey(empty) + 30) << "inside the range";
    EXPECT_EQ(s.track_pixel(0.75f), empty) << "past the range";
}

// The mute button shows the state the sound is in: the speaker with its
// waves while it plays, crossed out once muted. Where the cross meets, the
// speaker's waves leave a gap.
TEST(wcontrolbar, TheMuteButtonShowsTheStateTheSoundIsIn)
{
    DrawnBar s;
    test::FakePlayerLogic logic;
    s.bar->SetLogic(&logic);
    s.bottom->AddImage("bottomframe-bk", "bottomframe", 0, 0, 400, 40)->SetZOrder(-1);
    s.bottom->UpdateLayout();
    const auto cross_centre = [&](const widget& button) {
        s.draw();
        const fpoint at = button.GetScreenOrigin();
        const uint32_t p = read_pixel(s.canvas.get(), int(at.x) + 14, int(at.y) + 10);
        return int(p >> 16 & 0xFF) + int(p >> 8 & 0xFF) + int(p & 0xFF);
    };
    ASSERT_TRUE(s.bar->MuteOffButton()->IsVisible());
    const int sounding = cross_centre(*s.bar->MuteOffButton());
    BarScene::press(*s.bar->MuteOffButton());
    ASSERT_TRUE(s.bar->MuteOnButton()->IsVisible());
    const int muted = cross_centre(*s.bar->MuteOnButton());
    EXPECT_GT(sounding, muted + 3 * 60) << "ink where the cross meets only once muted";
}

// Over the mute button the volume slider shows its level with its thumb, high
// for a loud sound and low for a soft one, and a press on it sets the level.
TEST(wcontrolbar, TheVolumeSliderShowsAndSetsTheLevel)
{
    DrawnBar s;
    test::FakePlayerLogic logic;
    s.bar->SetLogic(&logic);
    wmoveactionsliderbar* slider = s.bar->VolumeSlider();
    s.bar->MuteOffButton()->OnMouseEnter();
    ASSERT_TRUE(slider->IsVisible());
    const fpoint at = slider->GetScreenOrigin();
    const int column = int(at.x + slider->GetWidth() / 2);
    const auto drawn_column = [&] {
        s.draw();
        std::vector<uint32_t> seen;
        for (int y = int(at.y); y < int(at.y + slider->GetHeight()); ++y) seen.push_back(read_pixel(s.canvas.get(), column, y));
        return seen;
    };
    ASSERT_NE(slider->GetThumb(), nullptr);
    slider->GetThumb()->Show(false);
    const std::vector<uint32_t> track = drawn_column();
    slider->GetThumb()->Show(true);
    // The mean row of the thumb's pixels, or -1 when it draws none.
    const auto thumb_row = [&](int percent) {
        s.bar->SetVolumePercent(percent);
        const std::vector<uint32_t> seen = drawn_column();
        int rows = 0, sum = 0;
        for (std::size_t y = 0; y < seen.size(); ++y)
            if (seen[y] != track[y]) ++rows, sum += int(y);
        return rows ? sum / rows : -1;
    };
    const int soft = thumb_row(10), loud = thumb_row(90);
    EXPECT_GE(loud, 0) << "the thumb is drawn";
    EXPECT_GE(soft, 0) << "the thumb is drawn";
    EXPECT_LT(loud, soft) << "a louder sound shows higher";
    // Below the thumb, which stands high now.
    MouseEventArgs press;
    press.position = {at.x + slider->GetWidth() / 2, at.y + slider->GetHeight() * 3 / 4};
    slider->OnMouseDown(press);
    slider->OnMouseUp(press);
    ASSERT_FALSE(logic.volumes_set.empty());
    EXPECT_NEAR(logic.volumes_set.back(), 25, 3) << "a press three quarters down sets a quarter";
}

TEST(wcontrolbar, TimeFormat)
{
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {59, "00:59"}, {61, "01:01"}, {3599, "59:59"},
                 {3600, "1:00:00"}, {3725, "1:02:05"}, {4000, "1:06:40"}, {36000 + 61, "10:01:01"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(plat::utf16_to_utf8(wcontrolbar::FormatTime(c.seconds)), c.text);
    }
}

TEST(wcontrolbar, VolumeAtItsMaximumStaysBelowIt)
{
    BarScene s;
    s.bar->SetVolumePercent(100);
    EXPECT_FLOAT_EQ(s.bar->VolumeSlider()->GetValue(), 99);
    s.bar->SetVolumePercent(50);
    EXPECT_FLOAT_EQ(s.bar->VolumeSlider()->GetValue(), 50);
}

TEST(wcontrolbar, HoveringTheMuteButtonShowsTheVolumeSlider)
{
    BarScene s;
    wmoveactionsliderbar* slider = s.bar->VolumeSlider();
    ASSERT_FALSE(slider->IsVisible());
    EXPECT_LT(slider->GetY(), 0);   // above the bottom frame
    s.bar->MuteOffButton()->OnMouseEnter();
    EXPECT_TRUE(slider->IsVisible());
    s.bar->MuteOffButton()->OnMouseLeave();
    EXPECT_FALSE(slider->IsVisible());
    slider->OnMouseEnter();
    EXPECT_TRUE(slider->IsVisible());
    slider->OnMouseLeave();
    EXPECT_FALSE(slider->IsVisible());
}

// The slider follows the pointer, whatever the widgets under it were told:
// a click on the speaker swaps the mute buttons under the pointer, and the
// slider's thumb is a widget of its own, so neither ever hears it left.
TEST(wcontrolbar, TheVolumeSliderClosesWhereverThePointerGoesElse)
{
    BarScene s;
    wmoveactionsliderbar* slider = s.bar->VolumeSlider();
    const auto middle = [](widget* w) {
        const fpoint at = w->UpdateScreenOrigin();
        return fpoint{at.x + w->GetWidth() / 2, at.y + w->GetHeight() / 2};
    };
    const fpoint elsewhere{200, 300};
    s.bar->FollowPointer(middle(s.bar->MuteOffButton()));
    EXPECT_TRUE(slider->IsVisible()) << "over the speaker";
    s.bar->FollowPointer(middle(slider->GetThumb()));
    EXPECT_TRUE(slider->IsVisible()) << "over the slider's thumb";
    s.bar->FollowPointer(elsewhere);
    EXPECT_FALSE(slider->IsVisible()) << "left from the thumb";

    s.bar->FollowPointer(middle(s.bar->MuteOffButton()));
    slider->OnMouseEnter();   // what the widgets are told on the way in
    BarScene::press(*s.bar->MuteOffButton());
    ASSERT_TRUE(s.bar->MuteOnButton()->IsVisible()) << "the click muted";
    s.bar->FollowPointer(middle(s.bar->MuteOnButton()));
    EXPECT_TRUE(slider->IsVisible()) << "still over the speaker";
    s.bar->FollowPointer(middle(s.bar->PositionSlider()));
    EXPECT_FALSE(slider->IsVisible()) << "gone when the pointer went to the time bar";

    s.bar->FollowPointer(middle(s.bar->MuteOnButton()));
    ASSERT_TRUE(slider->IsVisible());
    s.bar->CloseVolume();
    EXPECT_FALSE(slider->IsVisible()) << "closed with the frame it stands on";
}

// The title's box is as tall as its face's size, which is shorter than the
// face's line: the part of a "g" below the baseline is drawn all the same
// ("Morning" must not read "Morninq").
TEST(wcontrolbar, TheTitleKeepsItsDescenders)
{
    DrawnBar d;
    const fpoint at = d.bar->TitleText()->UpdateScreenOrigin();
    const int left = int(at.x), top = int(at.y) - 8, width = 200, height = 32;
    const auto shown = [&](const char16_t* title) {
        d.bar->SetTitle(title);
        d.draw();
        std::vector<uint32_t> seen;
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x) seen.push_back(read_pixel(d.canvas.get(), x, y));
        return seen;
    };
    const std::vector<uint32_t> empty = shown(u"");
    // The lowest row where the title's ink differs from the bar without it.
    const auto ink_bottom = [&](const char16_t* title) {
        const std::vector<uint32_t> seen = shown(title);
        int bottom = -1;
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i] != empty[i]) bottom = std::max(bottom, int(i) / width);
        return bottom;
    };
    const int without = ink_bottom(u"Mornin"), with = ink_bottom(u"Morning");
    ASSERT_GE(without, 0) << "the title shows";
    EXPECT_GE(with, without + 2) << "the g reaches below the baseline";
}

// A title longer than the bar stops short of the favourite star beside it,
// whatever width the bar has (the corner's and the centred view's).
TEST(wcontrolbar, ALongTitleStopsShortOfTheStar)
{
    for (const int width : {330, 370}) {
        DrawnBar d;
        d.bar->SetSize(float(width), d.bar->GetHeight());
        d.root.UpdateLayout();
        const fpoint at = d.bar->FavoriteToggle()->UpdateScreenOrigin();
        const auto star = [&](const char16_t* title) {
            d.bar->SetTitle(title);
            d.draw();
            std::vector<uint32_t> seen;
            for (int y = int(at.y); y < int(at.y) + 19; ++y)
                for (int x = int(at.x) - 4; x < int(at.x) + 23; ++x) seen.push_back(read_pixel(d.canvas.get(), x, y));
            return seen;
        };
        const std::vector<uint32_t> alone = star(u"");
        EXPECT_EQ(star(u"A very long title that keeps going on and on and on and on and on and on"), alone)
            << "the title reaches the star in a bar " << width << " wide";
    }
}

TEST(wcontrolbar, FavouriteToggleFliesAndTellsTheController)
{
    BarScene s;
    BarScene::press(*s.bar->FavoriteToggle());
    EXPECT_TRUE(s.bar->FavoriteFlight()->IsVisible());
    BarScene::press(*s.bar->FavoriteToggle());
    EXPECT_TRUE(s.bar->UnfavoriteFlight()->IsVisible());
    EXPECT_EQ(s.logic.favorites, (std::vector<bool>{true, false}));
    s.bar->SetFavorite(true);   // no flight, no call
    EXPECT_EQ(s.logic.favorites.size(), 2u);
}

TEST(IBaseUIPlay, FadesOnlyWhenTheyChangeSomething)
{
    BarScene s;
    uibgLayer background;
    uiVideoLayer video;
    animationMgr& animations = uiMgr::Instance().GetAnimations();
    animations.StopAll();
    IBaseUIPlay play;
    video.SetAlpha(0);
    play.HideVideoLayer();   // already at 0: no fade
    EXPECT_EQ(animations.TimeLineCount(), 0u);

    play.ShowVideoLayer();
    EXPECT_EQ(animations.TimeLineCount(), 2u);   // background out, video in
    animations.Tick(33);
    animations.Tick(33);
    const float partway = video.GetAlpha();
    EXPECT_GT(partway, 0);
    play.ShowVideoLayer();   // within 500 ms: the fade runs on, not from 0 again
    EXPECT_EQ(animations.TimeLineCount(), 2u);
    EXPECT_GE(video.GetAlpha(), partway);
    for (int i = 0; i < 20; ++i) animations.Tick(33);
    EXPECT_FLOAT_EQ(video.GetAlpha(), 255);
    EXPECT_FLOAT_EQ(background.GetAlpha(), 0);
    EXPECT_FALSE(background.IsVisible());
    EXPECT_EQ(animations.TimeLineCount(), 0u);

    play.HideVideoLayer();
    for (int i = 0; i < 20; ++i) animations.Tick(33);
    EXPECT_FLOAT_EQ(video.GetAlpha(), 0);
    EXPECT_FALSE(video.IsVisible());
}

TEST(IBaseUIPlay, ForwardsToTheControlBar)
{
    BarScene s;
    IBaseUIPlay play;
    play.SetDuration(200);
    play.SetPosition(100);
    play.SetTitle(u"A title");
    play.ShowPauseButton();
    EXPECT_EQ(s.text(s.bar->DurationText()), "03:20");
    EXPECT_EQ(s.text(s.bar->TimeText()), "01:40");
    EXPECT_TRUE(s.bar->TitleText()->IsVisible());
    EXPECT_EQ(s.text(s.bar->TitleText()), "A title");
    EXPECT_FALSE(s.bar->PlayButton()->IsVisible());
}

TEST(wcontrolbar, TheViewStateOffersTheOtherView)
{
    BarScene s;
    s.bar->ShowViewState(wcontrolbar::ViewSmallWindow);
    EXPECT_TRUE(s.bar->FullScreenButton()->IsVisible());
    EXPECT_FALSE(s.bar->SmallWindowButton()->IsVisible());
    s.bar->ShowViewState(wcontrolbar::ViewFullScreen);
    EXPECT_FALSE(s.bar->FullScreenButton()->IsVisible());
    EXPECT_TRUE(s.bar->SmallWindowButton()->IsVisible());
}
