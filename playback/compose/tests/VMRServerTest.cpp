/*
 * Checks the compose server by running its real compose thread against a stepped clock, a
 * recording renderer and recording layers, then comparing the log of calls each frame left. Rig
 * builds a server and hands it the clock, keeping a raw pointer that stays valid while the server
 * lives. first_frame starts the thread and returns once its first frame has slept, and next_frame
 * lets exactly one more run. only filters a log down to one kind of call. Most tests are tables of
 * cases, each run on a fresh Rig under SCOPED_TRACE so that a failure names its case.
 */
#include "ComposeFakes.h"

#include "playback/compose/VMRServer.h"

#include "platform/d3d9/Direct3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <thread>

namespace {

// A server on a stepped clock with recording layers; the compose thread is
// stopped and joined before the layers go.
class Rig {
public:
    Rig()
    {
        auto clock = std::make_unique<SteppedClock>();
        m_clock = clock.get();
        m_server = new VMRServer(std::move(clock));
        // The server's destructor is private, so the rig takes a reference here and gives it back
        // in its destructor through Release.
        m_server->AddRef();
    }
    ~Rig()
    {
        // A compose thread blocked in the clock's sleep could never reach the stop test between
        // frames; opening the clock first lets Stop's join return.
        m_clock->open();
        m_server->Stop();
        m_server->Release();
    }

    RecordingLayer& add(std::string name, LayerSetup setup = {})
    {
        RecordingLayer& made = make(std::move(name), setup);
        m_server->AddLayer(&made);
        return made;
    }
    // Builds a layer that the rig owns but does not add, for tests that add it themselves, add it
    // twice or never add it.
    RecordingLayer& make(std::string name, LayerSetup setup = {})
    {
        // Owning the layers lets every one outlive the compose thread, because the rig's
        // destructor body stops that thread before any member goes.
        m_layers.push_back(std::make_unique<RecordingLayer>(std::move(name), log, m_clock, setup));
        return *m_layers.back();
    }
    // Starts the thread and returns what its first frame did.
    std::vector<std::string> first_frame()
    {
        m_server->Start(&render);
        // The clock records a sleep only after the frame's work, so once one sleep is seen the
        // whole first frame is in the log.
        m_clock->wait_for_sleeps(1);
        return log.take();
    }
    std::vector<std::string> next_frame()
    {
        m_clock->step();
        return log.take();
    }

    VMRServer& server() { return *m_server; }
    SteppedClock& clock() { return *m_clock; }

    CallLog log;
    RecordingRender render{log};

private:
    std::vector<std::unique_ptr<RecordingLayer>> m_layers;
    SteppedClock* m_clock;
    VMRServer* m_server;
};

using Log = std::vector<std::string>;

Log only(const Log& log, std::string_view suffix)
{
    Log kept;
    for (const auto& entry : log) {
        // Keeps the entries that end in the suffix, without it: a.draw becomes a.
        if (entry.ends_with(suffix)) kept.push_back(entry.substr(0, entry.size() - suffix.size()));
    }
    return kept;
}

TEST(VMRServer, DrawsBackToFrontAndOffersInputFrontToBack)
{
    // Layers are drawn in list order and offered input from the last back. With depths 10, 0, 5: b
    // (0) finds no smaller depth and goes last, giving a, b; then c (5) goes before b, the first
    // smaller depth, giving a, c, b, so input reaches b, c, a.
    const struct {
        const char* what;
        std::vector<long> depths;   // of layers a, b, c in order of arrival
        Log drawn;
        Log offered;
    } cases[] = {
        {"equal depths keep their arrival", {0, 0}, {"a", "b"}, {"b", "a"}},
        {"5 after 10 and 0 lands between", {10, 0, 5}, {"a", "c", "b"}, {"b", "c", "a"}},
        {"a deeper later layer goes under", {0, 10}, {"b", "a"}, {"a", "b"}},
        {"video and interface at start-up", {0, 0, 0}, {"a", "b", "c"}, {"c", "b", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        for (std::size_t i = 0; i < c.depths.size(); ++i)
            rig.add(std::string(1, char('a' + i)), {.depth = c.depths[i]});
        EXPECT_EQ(only(rig.first_frame(), ".draw"), c.drawn);
        // The recording layers ignore the message and its words, so only the order of the offers
        // is checked.
        rig.server().HitTest(0x200, 0, 0);
        EXPECT_EQ(only(rig.log.take(), ".input"), c.offered);
    }
}

TEST(VMRServer, HitTestEndsAtTheFirstLayerThatConsumes)
{
    Rig rig;
    rig.add("a");
    rig.add("b", {.consumes_input = true});
    rig.add("c");
    // c is offered first, then b consumes the input, so a never sees it; the answer is 0 whether
    // or not a layer consumed it.
    EXPECT_EQ(rig.server().HitTest(0x201, 1, 2), 0);
    EXPECT_EQ(rig.log.take(), (Log{"c.input", "b.input"}));
}

TEST(VMRServer, RemoveLayerTakesOutOnlyTheFirstEqualEntry)
{
    const struct {
        const char* what;
        Log added;
        std::string removed;
        Log drawn;
    } cases[] = {
        {"absent layer changes nothing", {"a", "b"}, "x", {"a", "b"}},
        {"empty list", {}, "x", {}},
        {"a layer added twice loses its first entry", {"a", "b", "a"}, "a", {"b", "a"}},
        {"last layer", {"a", "b"}, "b", {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        std::map<std::string, RecordingLayer*> layers;
        // Every layer is made up front, so x exists as a pointer yet is never added.
        for (const auto& name : {"a", "b", "x"}) layers[name] = &rig.make(name);
        for (const auto& name : c.added) rig.server().AddLayer(layers[name]);
        // With a, b, a, the first a goes and the later one stays, so b is drawn before a.
        rig.server().RemoveLayer(layers[c.removed]);
        EXPECT_EQ(only(rig.first_frame(), ".draw"), c.drawn);
    }
}

TEST(VMRServer, FindLayerAnswersTheFirstLayerWithTheId)
{
    Rig rig;
    RecordingLayer& a = rig.add("a", {.depth = 5, .id = 7});
    RecordingLayer& b = rig.add("b", {.depth = 0, .id = 7});
    RecordingLayer& c = rig.add("c", {.depth = 0, .id = 9});
    // a and b both carry id 7; a arrived first and, with the larger depth, also sits first in the
    // list.
    EXPECT_EQ(rig.server().FindLayer(7), &a);
    EXPECT_EQ(rig.server().FindLayer(9), &c);
    EXPECT_EQ(rig.server().FindLayer(8), nullptr);
    (void)b;
}

TEST(VMRServer, MoveLayerAndResetPutsALayerWhereItsNewDepthBelongs)
{
    Rig rig;
    RecordingLayer& a = rig.add("a");
    rig.add("b");
    // a and b shared depth 0 with a first; at -1 no layer has a smaller depth, so the move appends
    // a after b.
    a.set_depth(-1);   // now in front of b
    rig.server().MoveLayerAndReset(&a);
    // The reset comes before the thread starts, so it is the only entry in the log.
    EXPECT_EQ(rig.log.take(), Log{"a.reset"});
    EXPECT_EQ(only(rig.first_frame(), ".draw"), (Log{"b", "a"}));
}

TEST(VMRServer, EveryLayerAdvancesAndAFrameIsDrawnOnlyWhenOneChanged)
{
    // Each layer's NeedsRedraw runs every frame even after another already answered true; with no
    // change there is no begin and no draw.
    const struct {
        const char* what;
        bool a_changed, b_changed;
        Log frame;
    } cases[] = {
        {"none changed", false, false, {"a.update", "b.update"}},
        {"the first changed, the second still advances", true, false,
         {"a.update", "b.update", "begin", "a.draw", "b.draw", "end"}},
        {"the last changed", false, true, {"a.update", "b.update", "begin", "a.draw", "b.draw", "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.add("a", {.changed = c.a_changed});
        rig.add("b", {.changed = c.b_changed});
        EXPECT_EQ(rig.first_frame(), c.frame);
    }
}

// A frame covers what the changed layers placed; one that cannot place its
// change, or a device that must be reset, draws the whole window.
TEST(VMRServer, AFrameDrawsWithinTheAreasOfTheLayersThatChanged)
{
    // The union takes the least left and top and the greatest right and bottom: 100,50,960,472.
    const RECT picture{100, 50, 740, 410}, bar{600, 380, 960, 472};
    // A changed b without an area draws the whole window, and an unchanged layer's area is
    // ignored. After DEVICENOTRESET every layer is told, and the retry uses the plain BeginFrame.
    const struct {
        const char* what;
        LayerSetup a, b;
        std::deque<int> begin_results;
        Log frame;
    } cases[] = {
        {"one changed within an area", {.area = picture}, {.changed = false}, {},
         {"a.update", "b.update", "begin within 100,50,740,410", "a.draw", "b.draw", "end"}},
        {"two areas make their union", {.area = picture}, {.area = bar}, {},
         {"a.update", "b.update", "begin within 100,50,960,472", "a.draw", "b.draw", "end"}},
        {"a layer that cannot place its change", {.area = picture}, {}, {},
         {"a.update", "b.update", "begin", "a.draw", "b.draw", "end"}},
        {"an unchanged layer's area counts for nothing", {.changed = false, .area = bar}, {.area = picture}, {},
         {"a.update", "b.update", "begin within 100,50,740,410", "a.draw", "b.draw", "end"}},
        {"a device reset draws the whole window", {.area = picture}, {.changed = false}, {D3DERR_DEVICENOTRESET},
         {"a.update", "b.update", "begin within 100,50,740,410", "a.reset-device", "b.reset-device", "begin",
          "a.draw", "b.draw", "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.add("a", c.a);
        rig.add("b", c.b);
        // Set before Start, so the compose thread reads the script only once it is in place.
        rig.render.script_begin(c.begin_results);
        EXPECT_EQ(rig.first_frame(), c.frame);
    }
}

TEST(VMRServer, AnEmptyListNeverRendersAndPacesAFrame)
{
    Rig rig;
    EXPECT_EQ(rig.first_frame(), Log{});
    EXPECT_EQ(rig.next_frame(), Log{});
    // Even with nothing to draw, each frame sleeps the full 33 ms, as no work took any time.
    EXPECT_EQ(rig.clock().sleeps(), (std::vector<DWORD>{33, 33}));
}

TEST(VMRServer, DeviceNotResetAndLostSkipTheFrame)
{
    const Log updates{"a.update", "b.update"};
    // b is invisible and wants no notice, so only a draws and is told of the present.
    const Log drawn{"begin", "a.draw", "end", "a.presented"};
    // A device that is not reset tells every layer, visible or not, and BeginFrame is tried once
    // more.
    const Log told{"begin", "a.reset-device", "b.reset-device", "begin"};
    const auto join = [](Log first, const Log& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    // A lost device gets one begin with no reset notice and no draw, while any other failure still
    // draws, ends and sends the notice.
    const struct {
        const char* what;
        std::deque<int> begin_results;
        Log frame;
    } cases[] = {
        {"device ready", {}, join(updates, drawn)},
        {"not reset twice: told, nothing drawn", {D3DERR_DEVICENOTRESET, D3DERR_DEVICENOTRESET}, join(updates, told)},
        {"not reset, then reset by a layer: drawn",
         {D3DERR_DEVICENOTRESET, D3D_OK},
         join(updates, {"begin", "a.reset-device", "b.reset-device", "begin", "a.draw", "end", "a.presented"})},
        {"lost: skipped, nobody told", {D3DERR_DEVICELOST}, join(updates, {"begin"})},
        {"another failure is drawn over", {E_FAIL}, join(updates, drawn)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.add("a", {.wants_frame_notice = true});
        rig.add("b", {.visible = false});
        rig.render.script_begin(c.begin_results);
        EXPECT_EQ(rig.first_frame(), c.frame);
    }
}

TEST(VMRServer, WhileTheDeviceStaysNotResetEveryFrameTellsEveryLayerOnce)
{
    Rig rig;
    rig.add("a", {.wants_frame_notice = true});
    rig.add("b");
    // Each frame spends two scripted answers, a begin and its retry, so six last three frames and
    // the fourth begins on 0 and draws.
    rig.render.script_begin(std::deque<int>(6, D3DERR_DEVICENOTRESET));
    const Log frame{"a.update", "b.update", "begin", "a.reset-device", "b.reset-device", "begin"};
    EXPECT_EQ(rig.first_frame(), frame);
    EXPECT_EQ(rig.next_frame(), frame);
    EXPECT_EQ(rig.next_frame(), frame);
    EXPECT_EQ(only(rig.next_frame(), ".draw"), (Log{"a", "b"}));
}

TEST(VMRServer, TheFrameNoticeGoesOnlyToLayersThatWantItAfterEndFrame)
{
    Rig rig;
    rig.add("a", {.wants_frame_notice = true});
    rig.add("b");
    rig.add("c", {.visible = false, .wants_frame_notice = true});
    // c is invisible yet wants the notice and gets it; b is drawn but wants none. The notices come
    // after end.
    EXPECT_EQ(rig.first_frame(), (Log{"a.update", "b.update", "c.update", "begin", "a.draw", "b.draw", "end",
                                      "a.presented", "c.presented"}));
}

TEST(VMRServer, PacesToThirtyFramesUnlessAFrameOrASleepRanLong)
{
    // Expected: each frame sleeps 33 ms less its work and never less than zero, so 5 ms of work
    // sleeps 28, 32 sleeps 1, and 33 or 40 sleep 0. A sleep that lasted 35 ms (1 asked plus 34
    // over) makes the next frame sleep 0 though its work took 5; one that lasted 34 ms (0 asked
    // plus 34) does not.
    const struct {
        const char* what;
        std::int64_t work_ms;      // this frame's work
        std::int64_t overrun_ms;   // how much longer than asked this frame's sleep lasts
        DWORD sleep;
    } frames[] = {
        {"short work", 5, 0, 28},
        {"work of 40 ms", 40, 0, 0},
        {"work of 32 ms", 32, 34, 1},
        {"after a sleep that ran to 35 ms", 5, 34, 0},
        {"after a sleep that ran to 34 ms", 5, 0, 28},
        {"work of exactly 33 ms", 33, 0, 0},
    };
    Rig rig;
    // Unchanged, so no frame is drawn and only NeedsRedraw's work fills the frame's time.
    RecordingLayer& layer = rig.add("a", {.changed = false});
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        // Both are set while the thread waits in the clock, before the frame they describe runs.
        layer.set_work_ms(frames[i].work_ms);
        rig.clock().overrun_next_sleep_ms(frames[i].overrun_ms);
        if (i == 0)
            rig.first_frame();
        else
            rig.next_frame();
    }
    std::vector<DWORD> expected;
    for (const auto& f : frames) expected.push_back(f.sleep);
    EXPECT_EQ(rig.clock().sleeps(), expected);
}

// A layer whose update waits until the test lets it go.
class HeldLayer final : public IUo {
public:
    // Holds the compose thread inside a frame: it reports that it entered, then blocks until
    // release.
    bool NeedsRedraw() override
    {
        std::unique_lock hold(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_released; });
        return true;
    }
    long Render() override
    {
        std::scoped_lock hold(m_lock);
        ++m_draws;
        return 0;
    }
    bool IsLayerActive() override { return true; }

    void wait_entered()
    {
        std::unique_lock hold(m_lock);
        m_changed.wait(hold, [this] { return m_entered; });
    }
    void release()
    {
        std::scoped_lock hold(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    int draws()
    {
        std::scoped_lock hold(m_lock);
        return m_draws;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered{false};   // guarded by m_lock, like the fields below
    bool m_released{false};
    int m_draws{0};
};

TEST(VMRServer, StopReturnsOnlyAfterTheFrameInProgressEnded)
{
    auto layer = std::make_unique<HeldLayer>();
    Rig rig;
    rig.server().AddLayer(layer.get());
    // Opened so the clock never holds the thread and only the layer does.
    rig.clock().open();
    rig.server().Start(&rig.render);
    layer->wait_entered();
    // Stop blocks until the frame ends, so it runs on its own thread while this one releases the
    // layer.
    std::thread stopper([&] { rig.server().Stop(); });
    layer->release();
    stopper.join();
    // At least one, because between release and Stop's event the thread may run further frames,
    // each drawing again.
    EXPECT_GE(layer->draws(), 1);
    // The list does not own its layers, so taking this one out before freeing it leaves the list
    // with no pointer to it.
    rig.server().RemoveLayer(layer.get());
    layer.reset();   // the compose thread is gone: nothing touches the layer any more
}

}
