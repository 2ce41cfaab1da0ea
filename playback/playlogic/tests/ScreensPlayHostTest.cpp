/*
 * Checks that the play logic, acting over ScreensPlayHost, updates the control bar, the video
 * window, the video layer and the host's controller callbacks. PlayerScene builds the bar under a
 * VideoScene root and hands the play logic a RecordingControl through ControlPool. It then feeds
 * controller events straight into the logic's OnEvent. Each callback the host makes is appended to
 * `told` as a line, so a test can compare their order.
 */
#include "PlayDoubles.h"

#include "components/common/feeddb/RSSData.h"
#include "outside/ostrel/DownloadTaskInfo.h"
#include "playback/playlogic/ScreensPlayHost.h"
#include "playback/playlogic/uiLogicFilePlay.h"
#include "screens/video/tests/VideoScene.h"
#include "screens/video/uiVideoLayer.h"
#include "screens/video/wcontrolbar.h"

#include "toolkit/controls/wbtn.h"
#include "toolkit/controls/wmultiprogress.h"
#include "toolkit/controls/wsliderbar.h"
#include "toolkit/controls/wtext.h"

#include "platform/base/Utf.h"

#include <gtest/gtest.h>

using namespace UI;
using playtest::ControlPool;
using playtest::RecordingControl;

namespace {

// The player's screens with a control bar, a video layer and the play logic
// over a recording controller.
struct PlayerScene {
    test::VideoScene video;
    window* bottom{new window("bottomframe-window")};
    wcontrolbar* bar{new wcontrolbar("wcontrolbar")};
    uiVideoLayer layer;
    // Declared before `host` and `logic`, so it outlives both.
    RecordingControl control;
    std::vector<std::string> told;   // what the controller was told
    std::unique_ptr<ScreensPlayHost> host;
    std::unique_ptr<uiLogicFilePlay> logic;

    PlayerScene()
    {
        bottom->SetSize(1024, 40);
        video.root.AddChild(bottom);
        video.root.AddChild(bar);
        bar->CreateChildren(*bottom, video.root);
        video.root.UpdateLayout();
        ScreensPlayHost::Controller calls;
        // Each callback appends one line in call order, and the last test compares the whole list.
        calls.play_state = [this](int s) { told.push_back("state " + std::to_string(s)); };
        calls.video_size = [this](int w, int h, float) { told.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); };
        calls.play_complete = [this] { told.push_back("complete"); };
        host = std::make_unique<ScreensPlayHost>(std::move(calls), nullptr, nullptr);
        // Must be set before the logic is built. The pool gives it out once, then returns null.
        ControlPool::next = &control;
        logic = std::make_unique<uiLogicFilePlay>(*host, PlayControllerFactory{&ControlPool::create, &ControlPool::release});
    }
    // The logic lets go of the controller while the host, layer and control still exist.
    ~PlayerScene() { logic.reset(); }

    std::string text(wtext* t) const { return plat::utf16_to_utf8(t->GetText()); }
    LONG event(LONG code, INT_PTR value, INT_PTR extra = 0, void* sender = nullptr)
    {
        // Calls the logic as its listener, the same way the controller does. The sender defaults
        // to null, as the recording control's own events have it.
        return static_cast<IBaseEventHandler&>(*logic).OnEvent(sender, code, value, extra);
    }
};

TEST(ScreensPlayHost, PlayingAFileShowsItOnTheBar)
{
    PlayerScene s;
    ASSERT_TRUE(s.logic->PlayFile(u"/videos/Evening news.flv"));
    EXPECT_EQ(s.text(s.bar->TitleText()), "Evening news");
    EXPECT_TRUE(s.bar->PauseButton()->IsVisible());
    EXPECT_FALSE(s.bar->PlayButton()->IsVisible());
    EXPECT_EQ(s.layer.GetClockMode(), uiVideoLayer::ClockVideo);

    // A duration of 300 s reads "05:00" and a position of 61 s reads "01:01".
    s.event(EVT_DURATION_2, 300);
    s.event(EVT_POSITION, 61);
    EXPECT_EQ(s.text(s.bar->DurationText()), "05:00");
    EXPECT_EQ(s.text(s.bar->TimeText()), "01:01");

    s.logic->Pause();   // the bar offers what resumes
    EXPECT_TRUE(s.bar->PlayButton()->IsVisible());
    EXPECT_FALSE(s.bar->PauseButton()->IsVisible());
    s.logic->Play();
    EXPECT_TRUE(s.bar->PauseButton()->IsVisible());
    EXPECT_TRUE(s.bar->PositionSlider()->GetThumb()->IsVisible());

    s.logic->StopPlay();   // nothing plays: an empty bar at 00:00
    EXPECT_TRUE(s.bar->PlayButton()->IsVisible());
    EXPECT_FALSE(s.bar->PositionSlider()->GetThumb()->IsVisible());
    EXPECT_EQ(s.text(s.bar->TimeText()), "00:00");
}

TEST(ScreensPlayHost, AudioOnlyMediaSwitchesTheLayerToTheVisualisation)
{
    PlayerScene s;
    // Must be set before PlayFile, since the layer's mode follows the kind read at play. Here 14
    // leads to the visualisation and 1 to video.
    s.control.media_kind = 14;
    ASSERT_TRUE(s.logic->PlayFile(u"/music/song.mp3"));
    EXPECT_EQ(s.layer.GetClockMode(), uiVideoLayer::ClockVisualization);
    s.control.media_kind = 1;
    ASSERT_TRUE(s.logic->PlayFile(u"/videos/clip.mp4"));
    EXPECT_EQ(s.layer.GetClockMode(), uiVideoLayer::ClockVideo);
    s.control.media_kind = 14;
    ASSERT_TRUE(s.logic->PlayFile(u"/music/song.mp3"));
    s.event(EVT_COMPLETE, 0);   // the sound ended: nothing is left to visualise
    EXPECT_EQ(s.layer.GetClockMode(), uiVideoLayer::ClockVideo);
    ASSERT_TRUE(s.logic->PlayFile(u"/music/song.mp3"));
    EXPECT_EQ(s.layer.GetClockMode(), uiVideoLayer::ClockVisualization);
    s.logic->ReleaseController();   // the layer goes back to video with the engine
    EXPECT_EQ(s.layer.GetClockMode(), uiVideoLayer::ClockVideo);
}

// The bar runs from 00:00 to the clip's length: the last position the engine
// tells is a second short of the end, and a new clip starts at 0, not at the
// time the last one reached.
TEST(ScreensPlayHost, TheBarRunsFromZeroToTheClipsLength)
{
    PlayerScene s;
    RSSData::tRSSItem item;
    item.title = "clip";
    item.original_media_url = "http://127.0.0.1:9/clip.flv";
    ASSERT_TRUE(s.logic->PlayVideoItem(item));
    s.event(EVT_DURATION, 6);
    // Positions stop at 5 of 6 seconds, one short of the length.
    for (INT_PTR second = 1; second <= 5; ++second) s.event(EVT_POSITION, second);
    EXPECT_EQ(s.text(s.bar->TimeText()), "00:05");
    s.event(EVT_COMPLETE, 0);
    // Complete moves the time text to the duration even though no position 6 was told.
    EXPECT_EQ(s.text(s.bar->TimeText()), "00:06") << "the end reads the clip's length";
    EXPECT_EQ(s.text(s.bar->DurationText()), "00:06");

    item.title = "next clip";
    item.original_media_url = "http://127.0.0.1:9/next.flv";
    ASSERT_TRUE(s.logic->PlayVideoItem(item));
    EXPECT_EQ(s.text(s.bar->TimeText()), "00:00") << "the next clip starts at 0";
    EXPECT_FLOAT_EQ(s.bar->PositionSlider()->GetValue(), 0);
}

TEST(ScreensPlayHost, EventsReachTheVideoWindowTheBarAndTheController)
{
    PlayerScene s;
    RSSData::tRSSItem item;
    item.title = "clip";
    item.original_media_url = "http://127.0.0.1:9/clip.flv";
    ASSERT_TRUE(s.logic->PlayVideoItem(item));
    EXPECT_TRUE(s.video.video->IsLoading());
    s.event(EVT_DATA_ARRIVED, 0);
    EXPECT_FALSE(s.video.video->IsLoading());
    s.event(EVT_BUFFERING, 0);
    EXPECT_TRUE(s.video.video->IsLoading());

    DownloadTaskInfo record;
    record.key = item.original_media_url;
    record.block.total_size = 8000;
    record.id[0] = 7;   // the play's tasks carry the item's binding id
    // 1000 is the value and 3000 the extra. The bar's range comes from the record's total size of
    // 8000.
    s.event(EVT_PLAY_PROGRESS, 1000, 3000, &record);
    EXPECT_FLOAT_EQ(s.bar->BufferBar()->GetRange(), 8000.0f);
    EXPECT_FLOAT_EQ(s.bar->BufferBar()->GetValue(), 1000.0f);

    // The height is in the high 16 bits and the width in the low ones: (480 << 16) | 854 gives the
    // single "size 854x480" line.
    s.event(EVT_VIDEO_SIZE, (480 << 16) | 854);
    // Its high bits are 0, and `told` holds no second size line.
    s.event(EVT_VIDEO_SIZE, 854);   // no height: nothing
    // Running gives "state 1", after the "state 0" that the new play told.
    s.event(EVT_RUNNING, 0);
    s.event(EVT_COMPLETE, 0);
    // A new play first tells the controller that nothing plays.
    EXPECT_EQ(s.told, (std::vector<std::string>{"state 0", "size 854x480", "state 1", "complete"}));
}

}
