/*
 * End-to-end playback tests. Each test registers the filter modules in a temporary registry, makes
 * real clips with ffmpeg, drives a Quelm engine through SendCommand and watches its events with an
 * EventLog listener. Sound runs on silent audio paced in real time, so a clip's length sets how
 * long it plays. VideoLayer, registered for graph notifications before the engine is made, puts a
 * RecordingPresenter on the renderer so shown pictures and their times can be checked.
 * ScriptedItemStore serves a clip's bytes as if only part had been downloaded, and counts lookups
 * so a test can check that all are released after CMD_CLOSE.
 */
#include "engines/mediagraph/testing/EventLog.h"
#include "engines/wemble/PlayTaskInfo.h"
#include "outside/filters/testing/RecordingPresenter.h"
#include "outside/quelm/Quelm.h"
#include "outside/quelm/QuelmGraph.h"
#include "platform/base/Utf.h"
#include "platform/com/ComObject.h"
#include "platform/d3d9/tests/DeviceRig.h"
#include "platform/dshow/Vmr9.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/script/testing/ModuleTesting.h"
#include "platform/sound/AudioHost.h"
#include "platform/sound/AudioOutput.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

using filters_testing::RecordingPresenter;
using filters_testing::reddish;
using plat::ComPtr;
using Clock = RecordingPresenter::Clock;

namespace {

// The video layer's part: attaches the presenter when the engine adds its
// renderer and lets go when the graph goes.
class VideoLayer final : public IBaseEventHandler {
public:
    explicit VideoLayer(IDirect3DDevice9* device) : m_device(device) {}

    LONG OnEvent(void*, LONG code, INT_PTR value, INT_PTR) override
    {
        // The notification's value carries the renderer filter; renderless mode is set first,
        // since VMR-9 accepts a custom allocator-presenter only in that mode.
        if (code == GRAPH_NOTIFY_RENDERER_ADDED) {
            renderer = ComPtr<IBaseFilter>(reinterpret_cast<IBaseFilter*>(value));
            renderer.as<IVMRFilterConfig9>()->SetRenderingMode(VMR9Mode_Renderless);
            const auto notify = renderer.as<IVMRSurfaceAllocatorNotify9>();
            presenter = ComPtr<RecordingPresenter>::adopt(new RecordingPresenter(notify.get()));
            notify->SetD3DDevice(m_device, nullptr);
            notify->AdviseSurfaceAllocator(1, presenter.get());
        } else if (code == GRAPH_NOTIFY_GRAPH_GONE) {
            // The allocator for id 1, the one advised above, is cleared before the renderer is let
            // go; presenter stays, so its shown pictures can still be read after close.
            renderer.as<IVMRSurfaceAllocatorNotify9>()->AdviseSurfaceAllocator(1, nullptr);
            renderer = {};
            // A test checks this reaches exactly 1 after one close.
            ++graphs_gone;
        }
        return 0;
    }

    ComPtr<IBaseFilter> renderer;
    ComPtr<RecordingPresenter> presenter;
    int graphs_gone = 0;

private:
    IDirect3DDevice9* m_device;
};

// The download manager's item store with one item: a file's bytes, of which
// `arrived` are there so far.
class ScriptedItemStore final : public IOstrelItemStore, public IOstrelItem {
public:
    // arrived is how many leading bytes can be read until arrive_all.
    ScriptedItemStore(const DWORD id[4], std::vector<BYTE> bytes, std::size_t arrived)
        : m_bytes(std::move(bytes)), m_arrived(arrived)
    {
        std::memcpy(m_id, id, sizeof m_id);
    }

    // Answers only for an id equal in all four DWORDs and ignores the text argument; each answer
    // is a lookup that a later Release must undo.
    IOstrelItem* Lookup(const DWORD id[4], const char*) override
    {
        std::scoped_lock hold(m_lock);
        if (std::memcmp(id, m_id, sizeof m_id) != 0) return nullptr;
        ++lookups;
        return this;
    }
    void Release(const char*) override
    {
        std::scoped_lock hold(m_lock);
        --lookups;
    }
    // Every segment reads as OK; only Read tells which bytes have not arrived.
    LONG SegmentState(LONGLONG) override { return OSTREL_OK; }
    LONGLONG TotalSize() override { return LONGLONG(m_bytes.size()); }
    LONGLONG Downloaded() override
    {
        std::scoped_lock hold(m_lock);
        return LONGLONG(m_arrived);
    }
    // Past the file's end gives end of content, past the arrived bytes gives not arrived,
    // otherwise up to size bytes but never past arrived: with arrived 300, offset 250 and size
    // 100, 50 bytes are copied.
    LONG Read(LONGLONG offset, void* buffer, LONG size, LONG* read) override
    {
        std::scoped_lock hold(m_lock);
        *read = 0;
        if (offset >= LONGLONG(m_bytes.size())) return OSTREL_END_OF_CONTENT;
        if (offset >= LONGLONG(m_arrived)) return OSTREL_NOT_ARRIVED;
        const auto n = std::min<std::size_t>(std::size_t(size), m_arrived - std::size_t(offset));
        std::memcpy(buffer, m_bytes.data() + offset, n);
        *read = LONG(n);
        return OSTREL_OK;
    }
    // Called from another thread while the engine reads, hence the lock.
    void arrive_all()
    {
        std::scoped_lock hold(m_lock);
        m_arrived = m_bytes.size();
    }
    int outstanding()
    {
        std::scoped_lock hold(m_lock);
        return lookups;
    }

private:
    DWORD m_id[4];
    // Never changes after construction, so it is read without the lock.
    const std::vector<BYTE> m_bytes;
    std::mutex m_lock;
    std::size_t m_arrived;   // guarded by m_lock
    int lookups = 0;         // guarded by m_lock: lookups not yet released
};

// Writes a red 160x120 clip at 25 frames a second with a 440 Hz stereo tone. The path is
// single-quoted for the shell. A failing ffmpeg ends this function through ASSERT_EQ, but not the
// test that called it.
void make_clip(const std::string& path, int seconds)
{
    const std::string d = std::to_string(seconds);
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:size=160x120:rate=25:duration=" + d +
                           " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + d +
                           " -c:v mpeg4 -c:a libmp3lame -ac 2 '" + path + "'").c_str()),
              0);
}

}

TEST(RealPlay, AClipPlaysToItsEndOnTheSoundClock)
{
    plat::TemporaryRegistry registry;
    plat::TempFolder folder;
    ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {FILTERS_MODULE, QUANDREL_MODULE, MOSSVEIL_MODULE}));
    // Real-time pace makes the sound clock, and so the picture times, follow the wall clock.
    plat::use_silent_audio(plat::SilentPace::RealTime);
    test::DeviceRig rig = test::make_device(16, 16);

    const std::string clip = folder / "red.mkv";
    make_clip(clip, 2);

    VideoLayer layer(rig.device.get());
    // Registered before the engine exists, so the layer hears of the renderer added during play.
    RegisterQuelmGraphNotify(&layer);
    IBaseControl* engine = CreateQuelmInstance();
    ASSERT_NE(engine, nullptr);
    fakes::EventLog log;
    engine->SendCommand(CMD_ADD_LISTENER, static_cast<IBaseEventHandler*>(&log), nullptr, 0);

    PlayTaskInfo task;
    task.local_path = plat::utf8_to_utf16(clip);
    const auto started = Clock::now();
    // 1 means play started; a missing file gives -1.
    ASSERT_EQ(engine->SendCommand(CMD_PLAY_NOW, &task, nullptr, 0), 1);
    ISampleReader* reader = nullptr;
    // The reader comes back holding a reference, which is released here.
    engine->SendCommand(CMD_SAMPLE_READER, &reader, nullptr, 0);
    EXPECT_NE(reader, nullptr) << "the sound passes the sample reader";
    if (reader) reader->Release();

    LONG ended = 0;
    // Waits up to 30 s for either end and stores which one came in ended.
    EXPECT_TRUE(log.wait_for_any({EVT_COMPLETE, EVT_GRAPH_FAILED}, 30000, &ended));
    EXPECT_EQ(ended, EVT_COMPLETE);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // 1.8 s leaves slack below the clip's 2 s.
    EXPECT_GT(seconds, 1.8) << "a two-second clip plays in real time";
    // The end of playing is delivered just after the completion, on the
    // engine's delivery thread: a listener removed before it never hears it.
    EXPECT_TRUE(log.wait_for_any({EVT_END_PLAYING}, 5000));

    ASSERT_TRUE(layer.presenter);
    const auto shown = layer.presenter->shown();
    // A 2 s clip at 25 frames a second holds 50 pictures; at least half must be shown.
    EXPECT_GE(shown.size(), 25u);
    for (const auto& s : shown) {
        EXPECT_TRUE(reddish(s.centre));
        // No picture comes before its time on the sound's clock.
        const double due = double(s.start - shown.front().start) / 1e7;
        EXPECT_GE(std::chrono::duration<double>(s.at - shown.front().at).count(), due - 0.08);
    }

    engine->SendCommand(CMD_CLOSE, nullptr, nullptr, 0);
    // Close tears the graph down, and the layer hears this once.
    EXPECT_EQ(layer.graphs_gone, 1);
    engine->SendCommand(CMD_REMOVE_LISTENER, static_cast<IBaseEventHandler*>(&log), nullptr, 0);
    ReleaseQuelmInstance(engine);
    RegisterQuelmGraphNotify(nullptr);
    // Read after the listener is removed, so the list no longer grows.
    const auto codes = log.codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), EVT_START_PLAYING);
    EXPECT_EQ(log.count(EVT_COMPLETE), 1u);
    EXPECT_EQ(log.count(EVT_END_PLAYING), 1u);
    EXPECT_GE(log.count(EVT_DURATION), 1u);
    EXPECT_GE(log.count(EVT_POSITION), 1u);
    plat::use_silent_audio();
}

// Sound alone in containers that may hold video (a podcast's AAC in .m4a,
// .flv, .mkv): the sound plays to its end, and the kind tells the player
// there is no picture to show.
TEST(RealPlay, SoundAloneInAVideoContainerPlaysToItsEnd)
{
    plat::TemporaryRegistry registry;
    plat::TempFolder folder;
    ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {FILTERS_MODULE, QUANDREL_MODULE, MOSSVEIL_MODULE}));
    plat::use_silent_audio(plat::SilentPace::RealTime);
    // Each container gets its own one-second AAC tone and its own engine.
    for (const char* name : {"tone.m4a", "tone.flv", "tone.mkv"}) {
        SCOPED_TRACE(name);
        const std::string file = folder / name;
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
                               "-c:a aac -ac 2 '" + file + "'").c_str()),
                  0);
        IBaseControl* engine = CreateQuelmInstance();
        ASSERT_NE(engine, nullptr);
        fakes::EventLog log;
        engine->SendCommand(CMD_ADD_LISTENER, static_cast<IBaseEventHandler*>(&log), nullptr, 0);
        PlayTaskInfo task;
        task.local_path = plat::utf8_to_utf16(file);
        EXPECT_EQ(engine->SendCommand(CMD_PLAY_NOW, &task, nullptr, 0), 1);
        LONG kind = 0;
        engine->SendCommand(CMD_GET_MEDIA_KIND, &kind, nullptr, 0);
        // Only these bounds are checked, and they are the same for all three containers.
        EXPECT_GE(kind, 13);
        EXPECT_LE(kind, 16);
        ISampleReader* reader = nullptr;
        engine->SendCommand(CMD_SAMPLE_READER, &reader, nullptr, 0);
        EXPECT_NE(reader, nullptr) << "the visualisation reads the sound";
        if (reader) reader->Release();

        LONG ended = 0;
        EXPECT_TRUE(log.wait_for_any({EVT_COMPLETE, EVT_GRAPH_FAILED}, 30000, &ended));
        EXPECT_EQ(ended, EVT_COMPLETE);
        // There is no picture, so no video size is reported.
        EXPECT_EQ(log.count(EVT_VIDEO_SIZE), 0u);
        engine->SendCommand(CMD_CLOSE, nullptr, nullptr, 0);
        engine->SendCommand(CMD_REMOVE_LISTENER, static_cast<IBaseEventHandler*>(&log), nullptr, 0);
        ReleaseQuelmInstance(engine);
    }
    plat::use_silent_audio();
}

TEST(RealPlay, AMissingFileFails)
{
    plat::TemporaryRegistry registry;
    ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {FILTERS_MODULE, QUANDREL_MODULE, MOSSVEIL_MODULE}));
    IBaseControl* engine = CreateQuelmInstance();
    fakes::EventLog log;
    engine->SendCommand(CMD_ADD_LISTENER, static_cast<IBaseEventHandler*>(&log), nullptr, 0);
    PlayTaskInfo task;
    task.local_path = u"/no/such/clip.mkv";
    // A file that cannot be opened fails at once with -1 and is also reported as a graph failure,
    // never as complete.
    EXPECT_EQ(engine->SendCommand(CMD_PLAY_NOW, &task, nullptr, 0), -1);
    EXPECT_TRUE(log.wait_for_any({EVT_GRAPH_FAILED}, 5000));
    engine->SendCommand(CMD_REMOVE_LISTENER, static_cast<IBaseEventHandler*>(&log), nullptr, 0);
    ReleaseQuelmInstance(engine);
    EXPECT_EQ(log.count(EVT_COMPLETE), 0u);
}

TEST(RealPlay, AnAddressPlaysFromTheDownloadInTheItemStore)
{
    plat::TemporaryRegistry registry;
    plat::TempFolder folder;
    ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {FILTERS_MODULE, QUANDREL_MODULE, MOSSVEIL_MODULE}));
    plat::use_silent_audio(plat::SilentPace::RealTime);
    const std::string clip = folder / "red.mkv";
    make_clip(clip, 2);
    std::ifstream in(clip, std::ios::binary);
    const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 1000u);

    // In four cases: every byte is there; a third is there and the rest arrives at 700 ms; the
    // store does not know the item; there is no store at all. Only the first two may play.
    const struct {
        const char* name;
        bool store;
        bool known;          // the store has a download of the item
        std::size_t arrived; // bytes there when play starts; the rest comes a moment later
        LONG ended;
    } cases[] = {
        {"the whole download is there", true, true, bytes.size(), EVT_COMPLETE},
        {"the rest arrives while it plays", true, true, bytes.size() / 3, EVT_COMPLETE},
        {"no download of the item", true, false, bytes.size(), EVT_GRAPH_FAILED},
        {"no item store", false, true, bytes.size(), EVT_GRAPH_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayTaskInfo task;
        task.id[0] = 7;
        task.url = "http://127.0.0.1:9/red.mkv";
        const DWORD other[4] = {8, 0, 0, 0};
        // other differs from the task's id in its first DWORD (8 against 7), so Lookup's compare
        // fails.
        ScriptedItemStore store(c.known ? task.id : other, bytes, c.arrived);

        IBaseControl* engine = CreateQuelmInstance();
        ASSERT_NE(engine, nullptr);
        fakes::EventLog log;
        engine->SendCommand(CMD_ADD_LISTENER, static_cast<IBaseEventHandler*>(&log), nullptr, 0);
        if (c.store) {
            // An asynchronous send of the store is refused with 0; only the synchronous send below
            // sets it.
            EXPECT_EQ(engine->SendCommand(CMD_SET_ITEM_STORE, &store, nullptr, CONTROL_ASYNC), 0) << "a pointer is not queued";
            // The cast passes the IOstrelItemStore base, which is what the engine reads from the
            // untyped argument.
            engine->SendCommand(CMD_SET_ITEM_STORE, static_cast<IOstrelItemStore*>(&store), nullptr, 0);
        }
        // Completes the download 700 ms in; where every byte is already there, this changes
        // nothing.
        std::thread rest([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            store.arrive_all();
        });
        engine->SendCommand(CMD_PLAY_NOW, &task, nullptr, 0);
        LONG ended = 0;
        EXPECT_TRUE(log.wait_for_any({EVT_COMPLETE, EVT_GRAPH_FAILED}, 30000, &ended));
        EXPECT_EQ(ended, c.ended);
        // Joined before store leaves scope at the end of the iteration, since the thread uses it.
        rest.join();
        if (c.ended == EVT_COMPLETE) {
            EXPECT_EQ(log.codes().front(), EVT_START_PLAYING);
            EXPECT_GE(log.count(EVT_POSITION), 1u);
        }
        engine->SendCommand(CMD_CLOSE, nullptr, nullptr, 0);
        // Each Lookup must be matched by a Release once the graph is closed, in the failing cases
        // too.
        EXPECT_EQ(store.outstanding(), 0) << "the engine lets go of the download it read";
        engine->SendCommand(CMD_REMOVE_LISTENER, static_cast<IBaseEventHandler*>(&log), nullptr, 0);
        ReleaseQuelmInstance(engine);
    }
    plat::use_silent_audio();
}

TEST(RealPlay, AStopEndsAWaitForBytesThatDoNotCome)
{
    plat::TemporaryRegistry registry;
    plat::TempFolder folder;
    ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {FILTERS_MODULE, QUANDREL_MODULE, MOSSVEIL_MODULE}));
    const std::string clip = folder / "red.mkv";
    make_clip(clip, 2);
    std::ifstream in(clip, std::ios::binary);
    const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    PlayTaskInfo task;
    task.id[0] = 7;
    task.url = "http://127.0.0.1:9/red.mkv";
    // No arrive_all follows, so every read past these 100 bytes gets not arrived.
    ScriptedItemStore store(task.id, bytes, 100);   // the download stands after its first bytes
    IBaseControl* engine = CreateQuelmInstance();
    ASSERT_NE(engine, nullptr);
    engine->SendCommand(CMD_SET_ITEM_STORE, static_cast<IOstrelItemStore*>(&store), nullptr, 0);
    // Run on its own thread, since CMD_PLAY_NOW does not return while the graph waits for the
    // missing bytes.
    std::thread player([&] { engine->SendCommand(CMD_PLAY_NOW, &task, nullptr, 0); });
    while (store.outstanding() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));   // the graph is waiting for the download
    engine->SendCommand(CMD_CLOSE, nullptr, nullptr, 0);              // returns: the wait ended
    // The join returns only if the close ended the wait; otherwise the test hangs here.
    player.join();
    EXPECT_EQ(store.outstanding(), 0);
    ReleaseQuelmInstance(engine);
}

TEST(RealPlay, APauseForDataRefillsAndPlaysOnWhileTheUsersPauseHolds)
{
    plat::TemporaryRegistry registry;
    plat::TempFolder folder;
    ASSERT_TRUE(plat::register_modules(STRIMO_REGSVR, {FILTERS_MODULE, QUANDREL_MODULE, MOSSVEIL_MODULE}));
    plat::use_silent_audio(plat::SilentPace::RealTime);
    const std::string clip = folder / "red.mkv";
    // Six seconds keeps play going through both pauses.
    make_clip(clip, 6);
    std::ifstream in(clip, std::ios::binary);
    const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    PlayTaskInfo task;
    task.id[0] = 7;
    task.url = "http://127.0.0.1:9/red.mkv";
    ScriptedItemStore store(task.id, bytes, bytes.size());
    IBaseControl* engine = CreateQuelmInstance();
    ASSERT_NE(engine, nullptr);
    fakes::EventLog log;
    engine->SendCommand(CMD_ADD_LISTENER, static_cast<IBaseEventHandler*>(&log), nullptr, 0);
    engine->SendCommand(CMD_SET_ITEM_STORE, static_cast<IOstrelItemStore*>(&store), nullptr, 0);
    ASSERT_EQ(engine->SendCommand(CMD_PLAY_NOW, &task, nullptr, 0), 1);
    // A position event shows that play is under way before the pause.
    ASSERT_TRUE(log.wait_for_any({EVT_POSITION}, 10000));

    // The play controller's pause for a download that is behind: the engine plays on by itself.
    LONG behind = 1;
    // A nonzero argument marks the pause as one for data. Every byte is in the store, so data
    // arrives and the engine resumes by itself.
    engine->SendCommand(CMD_PAUSE, &behind, nullptr, 0);
    EXPECT_TRUE(log.wait_for_any({EVT_DATA_ARRIVED}, 10000));
    // The first running event came at start, so a second one shows the resume; it is polled up to
    // 100 times every 50 ms, 5 s in all.
    const auto resumed = [&] { return log.count(EVT_RUNNING) >= 2; };
    for (int i = 0; i < 100 && !resumed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(resumed());
    // Exactly one buffering event comes, for the one pause for data.
    EXPECT_EQ(log.count(EVT_BUFFERING), 1u);

    // The user's pause holds until the user plays.
    engine->SendCommand(CMD_PAUSE, nullptr, nullptr, 0);
    // This gives 1.5 s for any resume that should not happen to show up in the running count.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(log.count(EVT_RUNNING), 2u);
    LONG state = -1;
    engine->SendCommand(CMD_GET_PLAY_STATE, &state, nullptr, 0);
    // The play state reads 2 while the user's pause holds.
    EXPECT_EQ(state, 2);
    // Only the run command resumes; the clip then plays to its end.
    engine->SendCommand(CMD_RUN, nullptr, nullptr, 0);
    LONG ended = 0;
    EXPECT_TRUE(log.wait_for_any({EVT_COMPLETE, EVT_GRAPH_FAILED}, 30000, &ended));
    EXPECT_EQ(ended, EVT_COMPLETE);

    engine->SendCommand(CMD_CLOSE, nullptr, nullptr, 0);
    engine->SendCommand(CMD_REMOVE_LISTENER, static_cast<IBaseEventHandler*>(&log), nullptr, 0);
    ReleaseQuelmInstance(engine);
    plat::use_silent_audio();
}
