/*
 * Drives the video play window through a test scene, stepping frames and the logic thread, and
 * checks its position states, parent and depth in the tree, sizes, raised events and the commands
 * it sends. Most tests hold a TemporaryRegistry for their whole run, and set_corner_value writes
 * or removes the corner setting before a scene is built. EventLog subscribes to the window's
 * position event only after a row's setup, so it records what the operation starts. expect_centred
 * is the shared check for a window resting in the middle of the client.
 */
#include "components/common/regutil/ProgramKey.h"
#include "screens/video/loadinAnimation.h"
#include "screens/video/tests/VideoScene.h"
#include "screens/video/wcontrolbar.h"

#include "platform/registry/Registry.h"
#include "platform/registry/testing/TemporaryRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <vector>

using UI::videoposstatus;
using namespace UI;

namespace {

void set_corner_value(std::optional<DWORD> value)
{
    HKEY key = nullptr;
    // Creates ProgramKey under the current user if absent and opens it; a failure is recorded and
    // returns from this helper before any value is written.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, ProgramKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A value is written as a REG_DWORD; nullopt deletes it, so no VideoRightBottom exists at all,
    // the third corner case below.
    if (value)
        RegSetValueExW(key, u"VideoRightBottom", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), sizeof(DWORD));
    else
        RegDeleteValueW(key, u"VideoRightBottom");
    RegCloseKey(key);
}

// The position machine's events as the window reports them.
struct EventLog {
    // Grows in step with senders, one entry each per raised event, so index i in one matches index
    // i in the other.
    std::vector<videoposevent> events;
    std::vector<const widget*> senders;
    bool On(EventArgs& e)
    {
        events.push_back(static_cast<videoposevent>(static_cast<ValueEventArgs&>(e).value));
        senders.push_back(e.sender);
        return false;
    }
    int senders_other_than(const widget* w) const
    {
        // Counts entries whose sender is not w; the tests expect 0, meaning the window itself
        // raised every logged event.
        return int(std::count_if(senders.begin(), senders.end(), [w](const widget* s) { return s != w; }));
    }
};

void expect_centred(const test::VideoScene& s)
{
    const widget& v = *s.video;
    // The expected left edge is half the free width, truncated: a client 1000 wide and a window
    // 601 wide give 199.5, so 199, with a pixel's slack either way.
    EXPECT_NEAR(v.GetX(), std::trunc((s.ClientWidth - v.GetWidth()) / 2), 1);
    EXPECT_NEAR(v.GetY(), std::trunc((s.ClientHeight - v.GetHeight()) / 2), 1);
}

}  // namespace

// Each row: bring the window to a state, apply an operation, and follow the
// machine through the frames until it rests.
TEST(videoplaywindow, StatesAndOperations)
{
    plat::TemporaryRegistry registry;
    using Setup = std::function<void(test::VideoScene&)>;
    const Setup centred = [](test::VideoScene& s) { s.show_centred(); };
    const Setup corner = [](test::VideoScene& s) { s.go_to_corner(); };
    // Leaves the window three frames into its move to the corner, so the row starts in
    // vpsCenter2RightTop.
    const Setup to_corner = [](test::VideoScene& s) {
        s.show_centred();
        s.video->MoveToRightTop();
        s.frames(3);
    };
    const Setup to_center = [](test::VideoScene& s) {
        s.go_to_corner();
        s.video->MoveToCenter();
        s.frames(3);
    };
    const struct {
        const char* name;
        Setup setup;
        videoposstatus before;
        std::function<void(videoplaywindow&)> op;
        videoposstatus right_after;
        videoposstatus at_rest;
        const char* parent;
        // The z-order expected at rest: 700 for rows ending in the right top and for the reset
        // from the corner, 3 for the others.
        int depth;
        std::vector<videoposevent> events;   // given to the machine from the operation until at rest
    } cases[] = {
        {"to the corner", centred, vpsCenter, &videoplaywindow::MoveToRightTop, vpsCenter2RightTop, vpsRightTop,
         "root", 700, {vpeToRightTop, vpeRightTopReached}},
        {"back from the corner", corner, vpsRightTop, &videoplaywindow::MoveToCenter, vpsRightTop2Center, vpsCenter,
         "root", 3, {vpeToCenter, vpeCenterReached}},
        {"turn back while moving to the corner", to_corner, vpsCenter2RightTop, &videoplaywindow::MoveToCenter,
         vpsRightTop2Center, vpsCenter, "root", 3, {vpeRightTopReached, vpeToCenter, vpeCenterReached}},
        {"turn back while moving to the centre", to_center, vpsRightTop2Center, &videoplaywindow::MoveToRightTop,
         vpsCenter2RightTop, vpsRightTop, "root", 700, {vpeCenterReached, vpeToRightTop, vpeRightTopReached}},
        {"reset in the corner", corner, vpsRightTop, &videoplaywindow::ResetPosition, vpsCenter, vpsCenter, "root",
         700, {vpeCenterReached}},
        // Given, and leading nowhere.
        {"reset in the centre", centred, vpsCenter, &videoplaywindow::ResetPosition, vpsCenter, vpsCenter, "root", 3,
         {vpeCenterReached}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VideoScene s;
        c.setup(s);
        // An ASSERT here ends the whole test, not only this row.
        ASSERT_EQ(s.video->CurrentState(), c.before);
        EventLog log;
        // Subscribed only after setup, so events raised by the setup's own moves are not logged.
        s.video->GetEvent(videoplaywindow::PositionEvent, true)->Subscribe(&EventLog::On, &log);
        c.op(*s.video);
        EXPECT_EQ(s.video->CurrentState(), c.right_after);
        if (c.right_after == vpsCenter2RightTop || c.right_after == vpsRightTop2Center) {
            // While it moves, the window hangs under the overlay root.
            s.run_logic();
            EXPECT_EQ(s.video->GetParent()->GetName(), "rootui");
        }
        // A negative count from frames_until fails the row: the rest state never came.
        EXPECT_GE(s.frames_until(c.at_rest), 0);
        // Parent and depth are read two frames after the rest state is first seen, not on that
        // frame.
        s.frames(2);
        EXPECT_EQ(s.video->GetParent()->GetName(), c.parent);
        EXPECT_EQ(s.video->GetZOrder(), c.depth);
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(log.senders_other_than(s.video), 0);
    }
}

TEST(videoplaywindow, MoveToCenterOnAHiddenCentredWindowOnlyShowsIt)
{
    test::VideoScene s;
    ASSERT_FALSE(s.video->IsVisible());
    s.video->MoveToCenter();
    EXPECT_TRUE(s.video->IsVisible());
    EXPECT_EQ(s.video->CurrentState(), vpsCenter);
    // Showing alone sends no logic command; the only paging call recorded is a single false.
    EXPECT_TRUE(s.logic.logic_commands.empty());
    EXPECT_EQ(s.logic.paging, std::vector<bool>{false});
}

TEST(videoplaywindow, CornerFollowsVideoRightBottom)
{
    plat::TemporaryRegistry registry;
    const struct {
        std::optional<DWORD> value;
        bool bottom;
    } cases[] = {{1, true}, {0, false}, {std::nullopt, true}};
    for (const auto& c : cases) {
        // A missing value is traced as -1.
        SCOPED_TRACE(c.value ? int(*c.value) : -1);
        set_corner_value(c.value);
        test::VideoScene s;
        // The control bar as the builder places it: in the bottom right
        // corner of the client, which ends on the 25 px bottom frame.
        auto* bar = new wcontrolbar("wcontrolbar-video");
        s.overlay->AddChild(bar);
        bar->SetPosRule(2, 2, 0, 25);
        s.root.UpdateLayout();
        // 640 by 480 gives the 4:3 aspect the height below is worked from.
        s.video->SetVideoSize(640, 480);
        s.go_to_corner();
        s.frames(4);
        const widget& v = *s.video;
        EXPECT_FLOAT_EQ(v.GetWidth(), 184);
        // At 184 wide the height is (184 - 12) / (4/3) + 12 = 129 + 12 = 141, within a pixel.
        EXPECT_NEAR(v.GetHeight(), (184 - 12) / (4.0f / 3.0f) + 12, 1);
        // The right edge stands 9 px inside the client whichever value is set.
        EXPECT_FLOAT_EQ(v.GetX() + v.GetWidth(), s.ClientWidth - 9);
        if (c.bottom)
            EXPECT_FLOAT_EQ(v.GetY() + v.GetHeight(), bar->GetY()) << "the picture rests on the bar";
        else
            EXPECT_FLOAT_EQ(v.GetY(), 25);
        EXPECT_LE(v.GetY() + v.GetHeight(), bar->GetY()) << "the picture covers none of the bar";
    }
}

// From any size and place in the corner the move back never takes steps
// below a pixel, so it arrives at 364 high, centred.
TEST(videoplaywindow, MoveBackArrivesFromAnySize)
{
    plat::TemporaryRegistry registry;
    // Fixed seed: the twelve heights are the same on every run, so a failure repeats.
    std::mt19937 random(31);
    std::uniform_real_distribution<float> height(20, 690);
    for (int round = 0; round < 12; ++round) {
        test::VideoScene s;
        s.go_to_corner();
        const float h = height(random);
        SCOPED_TRACE(h);
        s.video->SetPosRule(0, 0, 0, 0);
        s.video->SetSize(WidthForHeight(h, 4.0f / 3.0f), h);
        // Size and current_height are both set to the random height, so the move back starts from
        // it rather than the corner's own size.
        s.video->Geometry().current_height = h;
        s.video->MoveToCenter();
        ASSERT_EQ(s.video->CurrentState(), vpsRightTop2Center);
        // Allows up to 800 frames for the slowest start before the height is checked.
        EXPECT_GE(s.frames_until(vpsCenter, 800), 0);
        EXPECT_FLOAT_EQ(s.video->GetHeight(), 364);
        // One more frame passes before the position is checked for centring.
        s.frame();
        expect_centred(s);
    }
}

TEST(videoplaywindow, LoadInGrowsAHiddenWindowAndRunsUntilStopped)
{
    plat::TemporaryRegistry registry;
    test::VideoScene s;
    s.go_to_corner();
    s.video->ResetPosition();
    s.video->Show(false);
    // Started on a hidden window, the load-in keeps the state vpsCenter and takes the width it was
    // given, 62, at once.
    s.video->BeginLoadIn(100, 200, 62, 48);
    EXPECT_EQ(s.video->CurrentState(), vpsCenter);
    EXPECT_TRUE(s.video->IsLoading());
    EXPECT_TRUE(s.video->LoadingIndicator()->IsVisible());
    EXPECT_FLOAT_EQ(s.video->GetWidth(), 62);
    s.frames(120);
    // After 120 frames it is about 352 high and 352 × 4/3 ≈ 469.33 wide, yet still runs until
    // StopLoadIn.
    EXPECT_NEAR(s.video->GetHeight(), 352, 1);
    EXPECT_NEAR(s.video->GetWidth(), 469.33334f, 1);
    EXPECT_TRUE(s.video->LoadIn().IsRunning());
    s.video->StopLoadIn();
    EXPECT_FALSE(s.video->LoadIn().IsRunning());
    EXPECT_FALSE(s.video->IsLoading());
    EXPECT_FALSE(s.video->LoadingIndicator()->IsVisible());
    EXPECT_TRUE(s.video->Picture()->IsVisible());
}

TEST(videoplaywindow, LoadInOnAVisibleWindowOnlyShowsTheIndicator)
{
    plat::TemporaryRegistry registry;
    test::VideoScene s;
    s.go_to_corner();
    const fpoint place = s.video->GetPos(), size = s.video->GetSize();
    // On a visible window in the corner, state, position and width are kept; only the indicator is
    // shown.
    s.video->BeginLoadIn(0, 0, 10, 10);
    EXPECT_EQ(s.video->CurrentState(), vpsRightTop);
    EXPECT_TRUE(s.video->LoadingIndicator()->IsVisible());
    EXPECT_FLOAT_EQ(s.video->GetX(), place.x);
    EXPECT_FLOAT_EQ(s.video->GetY(), place.y);
    EXPECT_FLOAT_EQ(s.video->GetWidth(), size.x);
}

TEST(videoplaywindow, FitModeStartsAFitOnlyWhenChangedAndApplied)
{
    test::VideoScene s;
    s.show_centred();
    s.video->SetVideoSize(1600, 900);
    s.frames(200);   // the ratio eases in
    // The window is already in mode 0, so the same mode applied starts nothing.
    s.video->SetFitMode(0, true);   // same mode: nothing
    EXPECT_FALSE(s.video->Center().Size().IsRunning());
    s.video->SetFitMode(1, false);  // not applied: only stored
    EXPECT_FALSE(s.video->Center().Size().IsRunning());
    EXPECT_EQ(s.video->GetFitMode(), 1);
    s.video->SetFitMode(0, true);
    ASSERT_TRUE(s.video->Center().Size().IsRunning());
    EXPECT_FLOAT_EQ(s.video->Geometry().target_height, 364);
    // 352 × 16/9 ≈ 625.78, plus 12, so about 637.78 wide at 364 high.
    EXPECT_FLOAT_EQ(s.video->Geometry().target_width, 352 * 16.0f / 9.0f + 12);
    // Exactly one RefreshWidget command is sent for the applied fit.
    EXPECT_EQ(s.logic.logic_commands, std::vector<int>{videoplaywindow::RefreshWidget});
    s.frames(100);
    EXPECT_FLOAT_EQ(s.video->GetHeight(), 364);
    EXPECT_NEAR(s.video->GetWidth(), 352 * 16.0f / 9.0f + 12, 0.01);
}

// A failed play resets the view: wherever the window stood, it ends centred
// as the warning strip, under the root at depth 3, and asks for the warning
// once.
TEST(videoplaywindow, ResetViewEndsInTheCentredWarningStripFromEveryPlace)
{
    plat::TemporaryRegistry registry;
    using Setup = std::function<void(test::VideoScene&)>;
    const struct {
        const char* name;
        Setup setup;
    } cases[] = {
        {"centred", [](test::VideoScene& s) { s.show_centred(); }},
        {"in the corner", [](test::VideoScene& s) { s.go_to_corner(); }},
        {"moving to the corner",
         [](test::VideoScene& s) {
             s.show_centred();
             s.video->MoveToRightTop();
             s.frames(3);
         }},
        {"moving back to the centre",
         [](test::VideoScene& s) {
             s.go_to_corner();
             s.video->MoveToCenter();
             s.frames(3);
         }},
        {"hidden in the corner",
         [](test::VideoScene& s) {
             s.go_to_corner();
             s.video->Show(false);
         }},
        {"loading in the corner",
         [](test::VideoScene& s) {
             s.go_to_corner();
             // The corner window is loading three frames in when the view is reset.
             s.video->BeginLoadIn(300, 200, 600, 120);
             s.frames(3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VideoScene s;
        c.setup(s);
        s.video->ShowVideo();
        s.video->ResetView();
        // Checked right after ResetView, before any frame or logic turn.
        EXPECT_EQ(s.video->CurrentState(), vpsCenter);
        // Under the root at the centre's depth at once, not after the logic
        // thread's turn: at the corner's it lay over the warning.
        EXPECT_EQ(s.video->GetParent()->GetName(), "root");
        EXPECT_EQ(s.video->GetZOrder(), 3);
        EXPECT_TRUE(s.video->IsVisible());
        // The warning strip shows neither the picture nor the loading indicator, and the window no
        // longer counts the video as shown.
        EXPECT_FALSE(s.video->Picture()->IsVisible());
        EXPECT_FALSE(s.video->LoadingIndicator()->IsVisible());
        EXPECT_FALSE(s.video->WasVideoShown());
        s.frames(100);
        EXPECT_EQ(s.video->CurrentState(), vpsCenter);
        // After 100 frames the strip is 600 by 40, centred, and the warning page was asked for
        // exactly once.
        EXPECT_FLOAT_EQ(s.video->GetWidth(), 600);
        EXPECT_FLOAT_EQ(s.video->GetHeight(), 40);
        expect_centred(s);
        EXPECT_EQ(s.video->GetParent()->GetName(), "root");
        EXPECT_EQ(s.video->GetZOrder(), 3);
        EXPECT_EQ(s.logic.warning_pages, std::vector<int>{videoplaywindow::WarningPage});
    }
}

TEST(videoplaywindow, AHeightOfZeroOrLessIsNoVideoSize)
{
    // Zero and a negative height both leave the aspect at the 4:3 default and start no ratio
    // change.
    for (const float height : {0.0f, -5.0f}) {
        test::VideoScene s;
        s.video->SetVideoSize(640, height);
        EXPECT_FLOAT_EQ(s.video->Geometry().aspect, 4.0f / 3.0f);
        EXPECT_FALSE(s.video->Center().Ratio().IsRunning());
    }
}

TEST(videoplaywindow, TheRatioChangesTheAspectOnlyAtItsEnd)
{
    test::VideoScene s;
    s.show_centred();
    s.video->Center().SetRatio(16.0f / 9.0f);
    int frames = 0;
    // The 200-frame cap ends the loop if the ratio never stops; on each frame while it runs the
    // aspect still reads 4/3.
    while (s.video->Center().Ratio().IsRunning() && frames < 200) {
        EXPECT_FLOAT_EQ(s.video->Geometry().aspect, 4.0f / 3.0f);
        s.frame();
        ++frames;
    }
    // Both the aspect and the shown aspect take 16/9 only once the ratio has ended.
    EXPECT_FLOAT_EQ(s.video->Geometry().aspect, 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(s.video->Geometry().shown_aspect, 16.0f / 9.0f);
    // The centred window keeps the shown ratio at its height, in whole pixels at the end.
    EXPECT_NEAR(s.video->GetWidth(), WidthForHeight(s.video->GetHeight(), 16.0f / 9.0f), 1);
    // The left edge lands on a whole pixel once the ratio has ended.
    EXPECT_FLOAT_EQ(s.video->GetX(), std::trunc(s.video->GetX()));
}
