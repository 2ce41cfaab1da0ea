#include "engines/mediagraph/Buffering.h"
#include "engines/mediagraph/CAVFileBase.h"
#include "engines/mediagraph/testing/EventLog.h"
#include "engines/mediagraph/testing/FakeFilters.h"
#include "platform/registry/testing/TemporaryRegistry.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace mediagraph;
using fakes::Shape;
using Changes = std::vector<std::string>;
using Action = BufferingWatch::Action;

namespace {

// A download as the item store hands it out: `arrived` bytes of `total`
// are there; every read is kept.
class ScriptedStore final : public IOstrelItem {
public:
    ScriptedStore(LONGLONG total, LONGLONG arrived) : m_total(total), m_arrived(arrived) {}

    void Release(const char*) override {}
    LONG SegmentState(LONGLONG segment) override
    {
        std::scoped_lock hold(m_lock);
        const LONGLONG at = segment * OSTREL_SEGMENT_SIZE;
        return at < m_arrived || (at >= m_run_from && at < m_run_to) ? OSTREL_OK : OSTREL_NOT_ARRIVED;
    }
    LONGLONG TotalSize() override { return m_total; }
    LONGLONG Downloaded() override
    {
        std::scoped_lock hold(m_lock);
        return m_arrived;
    }
    LONG Read(LONGLONG offset, void* buffer, LONG size, LONG* read) override
    {
        std::scoped_lock hold(m_lock);
        m_reads.emplace_back(offset, size);
        *read = 0;
        if (m_cancelled) return OSTREL_CANCELLED;
        if (offset >= m_total) return OSTREL_END_OF_CONTENT;
        const LONGLONG end = offset < m_arrived ? m_arrived : offset >= m_run_from && offset < m_run_to ? m_run_to : -1;
        if (end < 0) return OSTREL_NOT_ARRIVED;
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(size, end - offset));
        std::fill_n(static_cast<BYTE*>(buffer), n, BYTE(0x5A));
        *read = n;
        return OSTREL_OK;
    }

    void arrive(LONGLONG upto)
    {
        std::scoped_lock hold(m_lock);
        m_arrived = upto;
    }
    // A run further on arrives too, as a download moved ahead brings it.
    void arrive_run(LONGLONG from, LONGLONG to)
    {
        std::scoped_lock hold(m_lock);
        m_run_from = from;
        m_run_to = to;
    }
    void cancel()
    {
        std::scoped_lock hold(m_lock);
        m_cancelled = true;
    }
    std::vector<std::pair<LONGLONG, LONG>> reads()
    {
        std::scoped_lock hold(m_lock);
        return m_reads;
    }

private:
    const LONGLONG m_total;
    std::mutex m_lock;
    LONGLONG m_arrived;                               // guarded by m_lock
    LONGLONG m_run_from = 0, m_run_to = 0;            // guarded by m_lock
    bool m_cancelled = false;                         // guarded by m_lock
    std::vector<std::pair<LONGLONG, LONG>> m_reads;   // guarded by m_lock
};

// The file graph with its position ticks and refills in the test's hands.
class Probe final : public CAVFileBase {
public:
    Probe(IBaseControl* controller, plat::FilterMaker make) : CAVFileBase(controller, std::move(make), 3600000)
    {
        SetBufferingTick(3600000);   // the position thread reports once; the test ticks
    }
    ~Probe() override { DestroyGraph(); }
    void tick(LONGLONG position_ms, LONGLONG duration_ms) { on_position(position_ms * 10000, duration_ms * 10000); }
    using CAVFileBase::Refill;
    using CAVFileBase::SetDataPoll;
    // Every filter reports the end of its stream, as renderers do when the
    // source's bytes run out.
    void end_streams()
    {
        const auto sink = m_graph.as<IMediaEventSink>();
        IEnumFilters* filters = nullptr;
        ASSERT_TRUE(sink && SUCCEEDED(m_graph->EnumFilters(&filters)));
        IBaseFilter* filter = nullptr;
        while (filters->Next(1, &filter, nullptr) == S_OK) {
            sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(filter));
            filter->Release();
        }
        filters->Release();
    }
};

class StreamGraph : public testing::Test {
protected:
    StreamGraph()
    {
        fakes::define_working_filters(lab);
        lab.define(NetSource, {{}, {{u"Output", CMediaType(MEDIATYPE_Stream)}}, false, false, true});
    }

    // The "KVR Splitter" reads the head of its source, as a real one probes.
    void splitter_probes(fakes::Lab& in)
    {
        Shape splitter{{{u"Input", GUID_NULL}}, {{u"Video", fakes::video_type(640, 360)}, {u"Audio", fakes::audio_type()}}};
        splitter.on_input = [&in] {
            BYTE head[16];
            LONG read = 0;
            ISourceManager* manager = in.source_manager;
            if (manager != nullptr) manager->ReadData(0, sizeof head, head, &read);
            return read == LONG(sizeof head) ? S_OK : E_FAIL;
        };
        in.define(KVRSplitter, splitter);
    }

    // The graph plays the store's bytes as a stream, as the play controller sets one up.
    static void play_stream(Probe& graph, ScriptedStore& store)
    {
        graph.SetDataStore(&store);
        graph.SetStreaming(true);
        graph.SetSourcePath(u"http://example.invalid/v.flv");
        ASSERT_EQ(graph.Play(), S_OK);
    }

    plat::TemporaryRegistry registry;
    fakes::Lab lab;
    fakes::ListenedControl events;
};

std::size_t index_of(const std::vector<LONG>& codes, LONG code, std::size_t from = 0)
{
    return static_cast<std::size_t>(std::find(codes.begin() + static_cast<std::ptrdiff_t>(from), codes.end(), code) -
                                    codes.begin());
}

}

TEST(BufferingWatch, PausesOnAStallAwayFromTheEdgesAndPlaysOnWhenDataCame)
{
    struct Tick {
        LONGLONG position, duration;
        bool paused, data_needed;
        Action expected;
    };
    const struct {
        const char* name;
        std::vector<Tick> ticks;
    } cases[] = {
        {"steady play never pauses",
         {{3000, 60000, false, false, Action::None}, {3500, 60000, false, false, Action::None},
          {4000, 60000, false, false, Action::None}, {4500, 60000, false, false, Action::None},
          {5000, 60000, false, false, Action::None}}},
        {"four stalled ticks pause",
         {{3000, 60000, false, false, Action::None}, {3100, 60000, false, false, Action::None},
          {3200, 60000, false, false, Action::None}, {3300, 60000, false, false, Action::None},
          {3400, 60000, false, false, Action::PauseForData}}},
        {"449 ms a tick is a stall",
         {{3000, 60000, false, false, Action::None}, {3449, 60000, false, false, Action::None},
          {3898, 60000, false, false, Action::None}, {4347, 60000, false, false, Action::None},
          {4796, 60000, false, false, Action::PauseForData}}},
        {"450 ms a tick is play",
         {{3000, 60000, false, false, Action::None}, {3450, 60000, false, false, Action::None},
          {3900, 60000, false, false, Action::None}, {4350, 60000, false, false, Action::None},
          {4800, 60000, false, false, Action::None}}},
        {"a stall that recovers starts over",
         {{3000, 60000, false, false, Action::None}, {3100, 60000, false, false, Action::None},
          {3200, 60000, false, false, Action::None}, {3800, 60000, false, false, Action::None},
          {4300, 60000, false, false, Action::None}, {4400, 60000, false, false, Action::None},
          {4500, 60000, false, false, Action::None}}},
        {"no pause in the first two seconds",
         {{1000, 60000, false, false, Action::None}, {1000, 60000, false, false, Action::None},
          {1000, 60000, false, false, Action::None}, {1000, 60000, false, false, Action::None},
          {1000, 60000, false, false, Action::None}}},
        {"no pause in the last two seconds, nor without a duration",
         {{8500, 10000, false, false, Action::None}, {8500, 10000, false, false, Action::None},
          {8500, 10000, false, false, Action::None}, {8500, 10000, false, false, Action::None},
          {8500, 0, false, false, Action::None}, {8500, 0, false, false, Action::None}}},
        {"going back is no stall",
         {{9000, 60000, false, false, Action::None}, {5000, 60000, false, false, Action::None},
          {3000, 60000, false, false, Action::None}, {2500, 60000, false, false, Action::None},
          {2100, 60000, false, false, Action::None}}},
        {"paused: waits while data is needed, plays on once it came or near the end",
         {{3000, 60000, true, true, Action::None}, {3000, 60000, true, true, Action::None},
          {3000, 60000, true, false, Action::Resume}, {56000, 60000, true, true, Action::Resume}}},
        {"playing on gives eight ticks of grace",
         {{3000, 60000, true, false, Action::Resume}, {3000, 60000, false, false, Action::None},
          {3000, 60000, false, false, Action::None}, {3000, 60000, false, false, Action::None},
          {3000, 60000, false, false, Action::None}, {3000, 60000, false, false, Action::None},
          {3000, 60000, false, false, Action::None}, {3000, 60000, false, false, Action::PauseForData}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferingWatch watch;
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            const Tick& t = c.ticks[i];
            EXPECT_EQ(watch.tick(t.position, t.duration, t.paused, t.data_needed), t.expected) << "tick " << i;
        }
    }
}

TEST(BufferingWatch, TheReadAheadFollowsTheBufferTimeWithinItsBounds)
{
    const struct {
        const char* name;
        LONGLONG total;
        LONG buffer_time;
        LONGLONG duration, last, position, expected;
    } cases[] = {
        {"six seconds of a 100 s stream", 4000000, 6, 100, 0x20000, 0, 240000},
        {"no more than 512 KB", 10485760, 6, 100, 0x20000, 0, READ_AHEAD_MAX},
        {"no less than 128 KB", 10485760, 6, 600, 0x20000, 0, READ_AHEAD_MIN},
        {"a longer buffer time reads more", 4000000, 10, 100, 0x20000, 0, 400000},
        {"duration unknown: the last size", 4000000, 6, 1, 0x40000, 0, 0x40000},
        {"... within the bounds", 4000000, 6, 0, 0x100000, 0, READ_AHEAD_MAX},
        {"near the end: only to the end", 1000000, 6, 100, 0x20000, 950000, 50000},
        {"at the end: nothing", 1000000, 6, 100, 0x20000, 1000000, 0},
        {"no buffer time: the smallest", 4000000, 0, 100, 0x40000, 0, READ_AHEAD_MIN},
        {"a stored buffer time of 68 years on a 40 GB file: the largest", 40000000000LL, 0x7FFFFFFF, 100, 0x20000, 0,
         READ_AHEAD_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_ahead_size(c.total, c.buffer_time, c.duration, c.last, c.position), c.expected) << c.name;
}

// Reads missing their bytes, segment by segment, and where each moved the
// download (-1: not moved). A seek's skips ahead and its walk back to a key
// frame moved it at every segment, each move a request to the server.
TEST(DownloadMoves, ASeekMovesTheDownloadAndAWalkBackAsksAFewTimes)
{
    struct Read {
        LONGLONG segment, moved_to;
    };
    const struct {
        const char* name;
        std::vector<Read> reads;
    } cases[] = {
        {"a seek ahead goes on from the read", {{40, 40}}},
        {"a read in the run asked for waits for it", {{40, 40}, {40, -1}}},
        {"reads skipping ahead just past the run wait for it", {{40, 40}, {42, -1}, {41, -1}, {44, -1}, {47, 47}}},
        {"a walk back goes back as far again as the run each time (four at least), reads inside it wait",
         {{40, 40}, {39, 36}, {38, -1}, {36, -1}, {35, 31}, {34, -1}, {30, 21}, {26, -1}, {21, -1}}},
        {"a seek elsewhere starts a new run", {{40, 40}, {60, 60}, {59, 56}, {41, 41}}},
        {"a read well before the run is a seek", {{40, 40}, {30, 30}}},
        {"a walk back stops at the start", {{3, 3}, {2, 0}, {1, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadMoves moves;
        for (const Read& r : c.reads)
            EXPECT_EQ(moves.missing(r.segment).value_or(-1), r.moved_to) << "a read in segment " << r.segment;
    }
}

TEST_F(StreamGraph, AnAddressIsReadThroughTheNetSourceFromTheDataStore)
{
    splitter_probes(lab);
    ScriptedStore store(200000, 200000);
    Probe graph(&events.control, lab.maker());
    graph.SetDataStore(&store);
    graph.SetStreaming(true);
    graph.SetSourcePath(u"http://example.invalid/watch?v=1.flv");
    ASSERT_EQ(graph.Play(), S_OK);
    const Changes changes = lab.graph_changes();
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(Changes(changes.begin(), changes.begin() + 2), (Changes{"+Corva Net Source", "+KVR Splitter"}));
    EXPECT_EQ(graph.GetSplitterKind(), KIND_KVR);
    EXPECT_EQ(lab.source_manager.load(), static_cast<ISourceManager*>(&graph));
    EXPECT_EQ(store.reads().front(), (std::pair<LONGLONG, LONG>{0, 16}));
    EXPECT_EQ(graph.GetTotalSize(), 200000);

    EXPECT_EQ(graph.Close(), S_OK);
    EXPECT_EQ(graph.GetTotalSize(), UNKNOWN_STREAM_SIZE);   // the store went with the item
    BYTE byte = 0;
    LONG read = -1;
    EXPECT_EQ(graph.ReadData(0, 1, &byte, &read), 1);
    EXPECT_EQ(read, 0);
}

TEST_F(StreamGraph, TheGenericChainAbortsForAStreamOrACancelledDownload)
{
    const struct {
        const char* name;
        bool streaming, cancelled, splitter_reads;
        HRESULT result;
        Changes splitters;
        LONG kind;
    } cases[] = {
        {"a stream the splitter reads", true, false, true, S_OK, {"+KVR Splitter"}, KIND_KVR},
        {"a stream the splitter cannot read: no file splitter is tried", true, false, false, E_ABORT,
         {"+KVR Splitter", "-KVR Splitter"}, KIND_NONE},
        {"a download cancelled while building", false, true, true, E_ABORT, {"+KVR Splitter", "-KVR Splitter"}, KIND_NONE},
        {"an address that is no stream goes on down the chain", false, false, false, S_OK,
         {"+KVR Splitter", "-KVR Splitter", "+MPEG-2 Splitter"}, KIND_MPEG2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Lab cases_lab;
        fakes::define_working_filters(cases_lab);
        cases_lab.define(NetSource, {{}, {{u"Output", CMediaType(MEDIATYPE_Stream)}}, false, false, true});
        splitter_probes(cases_lab);
        ScriptedStore store(100000, c.splitter_reads ? 100000 : 8);   // 8 bytes: a head no splitter knows
        if (c.cancelled) store.cancel();
        fakes::ListenedControl control;
        Probe graph(&control.control, cases_lab.maker());
        graph.SetDataStore(&store);
        graph.SetStreaming(c.streaming);
        graph.SetDataPoll(1);
        if (!c.splitter_reads && !c.cancelled) {
            // The missing bytes never come: the read gives up once told so.
            std::thread stop([&] {
                while (store.reads().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                graph.InterruptReads();
            });
            graph.SetSourcePath(u"http://example.invalid/watch?v=2");
            EXPECT_EQ(graph.Play(), c.result);
            stop.join();
        } else {
            graph.SetSourcePath(u"http://example.invalid/watch?v=2");
            EXPECT_EQ(graph.Play(), c.result);
        }
        Changes splitters;
        for (const auto& line : cases_lab.graph_changes())
            if (line.find("Splitter") != std::string::npos) splitters.push_back(line);
        EXPECT_EQ(splitters, c.splitters);
        EXPECT_EQ(graph.GetSplitterKind(), c.kind);
        EXPECT_EQ(control.log.count(EVT_GRAPH_FAILED), c.result == E_ABORT ? 1u : 0u);
    }
}

TEST_F(StreamGraph, ReadsWaitForBytesStillArrivingUntilTheEndACancelOrAStop)
{
    enum class Then { Nothing, Arrive, Stop, HoldOff };
    const struct {
        const char* name;
        bool store;
        LONGLONG total, arrived;
        bool cancelled;
        LONGLONG position;
        Then then;   // what happens while the read waits
        LONG expected;
    } cases[] = {
        {"no data store: nothing", false, 0, 0, false, 0, Then::Nothing, 0},
        {"all there", true, 1000, 1000, false, 0, Then::Nothing, 100},
        {"the end of the item", true, 1000, 1000, false, 950, Then::Nothing, 50},
        {"a cancelled download", true, 1000, 1000, true, 0, Then::Nothing, 0},
        {"the rest arrives later", true, 1000, 10, false, 0, Then::Arrive, 100},
        {"a stop ends the wait", true, 1000, 10, false, 0, Then::Stop, 10},
        {"a command waiting for the graph: no wait, even after a play", true, 1000, 10, false, 0, Then::HoldOff, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStore store(c.total, c.arrived);
        if (c.cancelled) store.cancel();
        fakes::ListenedControl control;
        Probe graph(&control.control, lab.maker());
        graph.SetDataPoll(5);
        if (c.store) graph.SetDataStore(&store);
        if (c.then == Then::HoldOff) {
            graph.HoldOffReads();
            graph.Play();   // resets what ends the waits; the hold-off stands
        }
        std::thread meanwhile([&] {
            if (c.then == Then::Nothing || c.then == Then::HoldOff) return;
            while (store.reads().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (c.then == Then::Arrive) store.arrive(c.total);
            else graph.Stop();
        });
        BYTE buffer[100] = {};
        LONG read = -1;
        EXPECT_EQ(graph.ReadData(c.position, sizeof buffer, buffer, &read), 1);
        meanwhile.join();
        if (c.then == Then::HoldOff) graph.EndHoldOff();
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(std::count(buffer, buffer + read, BYTE(0x5A)), read);
    }
}

TEST_F(StreamGraph, ARefillWaitsForTheReadAheadOnlyWhenOneIsAsked)
{
    using Reads = std::vector<std::pair<LONGLONG, LONG>>;
    struct Refill {
        bool asked;
        LONGLONG position;
    };
    const struct {
        const char* name;
        LONGLONG total, duration_ms;
        std::vector<Refill> refills;
        Reads reads;
    } cases[] = {
        {"six seconds of play", 4000000, 100000, {{true, 1000}}, {{1000, 240000}}},
        {"not asked: nothing read", 4000000, 100000, {{false, 1000}}, {}},
        {"near the end: only to the end", 1000000, 100000, {{true, 950000}}, {{950000, 50000}}},
        {"at the end: nothing read", 1000000, 100000, {{true, 1000000}}, {}},
        {"duration unknown: each refill doubles, up to 512 KB", 8000000, 0,
         {{true, 0}, {true, 0}, {true, 0}, {true, 0}},
         {{0, 0x20000}, {0, 0x40000}, {0, 0x80000}, {0, 0x80000}}},
        {"asked once, refilled once", 4000000, 100000, {{true, 0}, {false, 0}}, {{0, 240000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStore store(c.total, c.total);
        fakes::ListenedControl control;
        Probe graph(&control.control, lab.maker());
        graph.SetDataStore(&store);
        graph.tick(0, c.duration_ms);   // the position thread's view of the duration
        for (const Refill& r : c.refills) {
            if (r.asked) graph.PauseSource(true);
            graph.Refill(r.position);
        }
        EXPECT_EQ(store.reads(), c.reads);
    }
}

// The play paused for data waits for its read-ahead, and the user seeks
// meanwhile: the source reads at the seek's place and the download moves
// there. The refill waits for the bytes from that place on (ahead of the
// download, or back in what has arrived) and ends once they are there, not
// once the download came back for the bytes it first waited for.
TEST_F(StreamGraph, ARefillWaitsFromWhereASeekMadeMeanwhileReads)
{
    const struct {
        const char* name;
        LONGLONG seek_to;
    } cases[] = {
        {"ahead of the download", 3000000},
        {"back into what has arrived", 100000},
    };
    constexpr LONGLONG arrived = 1000000, six_seconds = 240000;   // of a 100 s stream of 4 MB
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStore store(4000000, arrived);
        fakes::ListenedControl control;
        Probe graph(&control.control, lab.maker());
        graph.SetDataStore(&store);
        graph.SetDataPoll(1);
        graph.tick(0, 100000);
        BYTE bytes[16];
        LONG read = 0;
        graph.ReadData(arrived - 16, 16, bytes, &read);   // play's last read, at the edge of the download
        graph.PauseSource(true);
        std::atomic<bool> refilled{false};
        std::thread refill([&] {
            graph.Refill(arrived);
            refilled = true;
        });
        while (store.reads().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        store.arrive_run(c.seek_to, c.seek_to + six_seconds);
        graph.ReadData(c.seek_to, 16, bytes, &read);
        for (int waited = 0; !refilled && waited < 5000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(refilled) << "the refill still waits for bytes the download left";
        graph.InterruptReads();
        refill.join();
        EXPECT_EQ(store.reads().back(), (std::pair<LONGLONG, LONG>{c.seek_to, LONG(six_seconds)}));
    }
}

// A seek far ahead of the download waits inside the splitter's reads, the
// old picture standing, and the position thread tells nothing meanwhile:
// the read that moves the download raises the loading mark (once for the
// seek's many reads), and it goes once the play moves on from there, or at
// the end of a refill the play paused for. Without it the picture froze
// with no mark for as long as the bytes took.
TEST_F(StreamGraph, ASeekAheadOfTheDownloadShowsTheLoadingMarkUntilThePlayMovesOn)
{
    splitter_probes(lab);
    ScriptedStore store(4000000, 100000);
    Probe graph(&events.control, lab.maker());
    graph.SetDataPoll(1);
    ASSERT_NO_FATAL_FAILURE(play_stream(graph, store));
    ASSERT_TRUE(events.log.wait_for_any({EVT_POSITION}, 5000));
    const auto marks = [&] { return std::pair{events.log.count(EVT_BUFFERING), events.log.count(EVT_DATA_ARRIVED)}; };
    using Marks = std::pair<std::size_t, std::size_t>;

    // A read of the seek's, whose segment arrives while it waits.
    const auto seek_read = [&](LONGLONG at) {
        const std::size_t before = store.reads().size();
        std::thread arrive([&] {
            while (store.reads().size() <= before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            store.arrive_run(at - at % OSTREL_SEGMENT_SIZE, at + 16);
        });
        BYTE bytes[16];
        LONG read = 0;
        graph.ReadData(at, 16, bytes, &read);
        arrive.join();
        EXPECT_EQ(read, 16);
    };

    graph.tick(3000, 100000);
    // Skipping ahead over tags, then walking back.
    for (const LONGLONG at : {3000000, 3000100, 2950000}) seek_read(at);
    EXPECT_EQ(marks(), (Marks{1, 0})) << "one mark for the seek";
    graph.tick(75000, 100000);   // where the seek landed
    EXPECT_EQ(marks(), (Marks{1, 0})) << "the play has not moved on yet";
    graph.tick(75500, 100000);
    EXPECT_EQ(marks(), (Marks{1, 1})) << "the play moved on: the mark goes";
    graph.tick(76000, 100000);
    EXPECT_EQ(marks(), (Marks{1, 1}));

    // Another seek, after which play stalls: the refill's end takes the mark away, once.
    seek_read(1600000);
    EXPECT_EQ(marks(), (Marks{2, 1}));
    store.arrive(2000000);   // the refill's bytes
    for (int i = 0; i < 20 && graph.GetPlayState() != PLAY_STATE_PAUSED; ++i) graph.tick(40000, 100000);
    for (int waited = 0; marks().second < 2 && waited < 5000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    graph.tick(40000, 100000);
    graph.tick(40500, 100000);
    graph.tick(41000, 100000);
    EXPECT_EQ(marks(), (Marks{3, 2})) << "the refill's mark and its end, the seek's mark gone with it";
}

TEST_F(StreamGraph, AStalledStreamPausesRefillsAndPlaysOn)
{
    splitter_probes(lab);
    ScriptedStore store(4000000, 1000000);   // still arriving
    Probe graph(&events.control, lab.maker());
    graph.SetDataStore(&store);
    graph.SetStreaming(true);
    graph.SetSourcePath(u"http://example.invalid/v.flv");
    ASSERT_EQ(graph.Play(), S_OK);
    ASSERT_TRUE(events.log.wait_for_any({EVT_POSITION}, 5000));   // the position thread's first report is out of the way

    for (LONGLONG position : {3000, 3100, 3200, 3300, 3400}) graph.tick(position, 60000);
    ASSERT_TRUE(events.log.wait_for_any({EVT_DATA_ARRIVED}, 5000));
    EXPECT_EQ(graph.GetPlayState(), PLAY_STATE_PAUSED);
    // From where the source last read, six seconds of the 60 s stream.
    EXPECT_EQ(store.reads().back(), (std::pair<LONGLONG, LONG>{0, 400000}));
    EXPECT_EQ(lab.told("Corva SubTitle property 4"), std::string("\x48\x0D\0\0", 4));   // 3400 ms

    graph.tick(3400, 60000);
    EXPECT_EQ(graph.GetPlayState(), PLAY_STATE_RUNNING);
    std::vector<LONG> codes;
    for (LONG code : events.log.codes())
        if (code != EVT_POSITION) codes.push_back(code);
    const std::size_t paused = index_of(codes, EVT_PAUSED);
    const std::size_t buffering = index_of(codes, EVT_BUFFERING, paused);
    const std::size_t arrived = index_of(codes, EVT_DATA_ARRIVED, buffering);
    const std::size_t running = index_of(codes, EVT_RUNNING, arrived);
    EXPECT_LT(running, codes.size()) << "pause, 8193, 8198, then play on";

    // A pause of the user's own is left alone, however long play stands.
    graph.PauseSource(false);
    const std::size_t before = events.log.count(EVT_RUNNING);
    for (int i = 0; i < 12; ++i) graph.tick(3400, 60000);
    EXPECT_EQ(events.log.count(EVT_RUNNING), before);
    EXPECT_EQ(events.log.count(EVT_BUFFERING), 1u);
    EXPECT_EQ(graph.GetPlayState(), PLAY_STATE_PAUSED);
}

// Nothing is missing from a whole download: a stall there is the end of its
// bytes (a server cut the clip short), and a stopped graph is not watched.
// Paused for data, either ran again and again, every few seconds.
TEST_F(StreamGraph, AStallOfAWholeDownloadOrAStoppedGraphIsNoPauseForData)
{
    const struct {
        const char* name;
        bool stopped;
    } cases[] = {{"whole download", false}, {"stopped graph", true}};
    splitter_probes(lab);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStore store(400000, c.stopped ? 100000 : 400000);
        fakes::ListenedControl control;
        Probe graph(&control.control, lab.maker());
        ASSERT_NO_FATAL_FAILURE(play_stream(graph, store));
        ASSERT_TRUE(control.log.wait_for_any({EVT_POSITION}, 5000));
        if (c.stopped) graph.Stop();
        const SHORT state = graph.GetPlayState();
        for (int i = 0; i < 12; ++i) graph.tick(3000, 60000);
        EXPECT_EQ(control.log.count(EVT_BUFFERING), 0u);
        EXPECT_EQ(graph.GetPlayState(), state);
    }
}

// The streams end where the source's bytes stop. Its download lost in play
// (failed, or its task removed), that is no end of the clip: the play
// failed. Told as complete, a clip a server kept cutting ended quietly
// half way, or showed the failure, by which thread came first.
TEST_F(StreamGraph, StreamsThatEndAfterTheDownloadWasLostFailTheRun)
{
    const struct {
        const char* name;
        bool lost;
        LONG told;
    } cases[] = {{"the download stays", false, EVT_COMPLETE}, {"the download lost in play", true, EVT_GRAPH_FAILED}};
    splitter_probes(lab);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStore store(400000, 200000);
        fakes::ListenedControl control;
        Probe graph(&control.control, lab.maker());
        ASSERT_NO_FATAL_FAILURE(play_stream(graph, store));
        if (c.lost) store.cancel();
        BYTE buffer[100] = {};
        LONG read = -1;
        graph.ReadData(400000, sizeof buffer, buffer, &read);   // the end, or where the bytes stopped
        EXPECT_EQ(read, 0);
        graph.end_streams();
        LONG which = 0;
        ASSERT_TRUE(control.log.wait_for_any({EVT_COMPLETE, EVT_GRAPH_FAILED}, 5000, &which));
        EXPECT_EQ(which, c.told);
    }
}
