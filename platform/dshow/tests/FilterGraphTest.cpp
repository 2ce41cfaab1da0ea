/*
 * Tests FilterGraph by building small graphs and checking four things: which connections it
 * allows, how it gathers EC_COMPLETE, what current position it reports around seeks, and when its
 * event handle is signalled. The fixture writes a short file in SetUp. source() loads that file
 * into a new file source and adds it to the graph, and sink() adds a recording sink that takes
 * only the given major type, or any type for GUID_NULL. TellingSink reports whatever position
 * tell() last stored, so a test can move a sink's reported position between calls.
 */
#include "platform/dshow/FilterGraph.h"

#include "platform/base/Utf.h"
#include "platform/dshow/AsyncFileSource.h"
#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/RecordingSink.h"
#include "platform/dshow/tests/SeekingFilter.h"
#include "platform/fs/testing/TempFolder.h"
#include "platform/sync/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// A sink that tells the graph where it stands (S_FALSE: not started).
class TellingSink final : public CBaseFilter, public ISinkPosition {
public:
    // answer and at seed what GetSinkPosition returns until tell() changes them.
    TellingSink(HRESULT answer, REFERENCE_TIME at)
        : CBaseFilter(u"Telling Sink", &m_lock, GUID_NULL), m_answer(answer), m_at(at)
    {
    }
    HRESULT QueryInterface(REFIID riid, void** object) override { return CBaseFilter::QueryInterface(riid, object); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    // Hands out ISinkPosition with a reference added, which the caller must release; every other
    // interface goes to CBaseFilter.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_ISinkPosition) {
            *object = static_cast<ISinkPosition*>(this);
            AddRef();
            return S_OK;
        }
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT GetSinkPosition(REFERENCE_TIME* at) override
    {
        // Loads m_answer once so that the returned code and the choice of position agree; any
        // answer other than S_OK reports 0.
        const HRESULT answer = m_answer;
        *at = answer == S_OK ? m_at.load() : 0;
        return answer;
    }
    void tell(HRESULT answer, REFERENCE_TIME at)
    {
        // Stores the position before the answer, so a reader that sees the new answer also sees
        // its position.
        m_at = at;
        m_answer = answer;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    struct Pin final : CBaseInputPin {
        explicit Pin(TellingSink* f) : CBaseInputPin(u"In", f, &f->m_lock, nullptr) {}
        // Accepts every media type, so ConnectDirect from a file source succeeds.
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    };
    CCritSec m_lock;
    // Declared after m_lock, because the pin takes the address of the filter's lock.
    Pin m_pin{this};
    std::atomic<HRESULT> m_answer;
    std::atomic<REFERENCE_TIME> m_at;
};

class FilterGraphTest : public ::testing::Test {
protected:
    // Gives every file source a real, non-empty file to load.
    void SetUp() override { std::ofstream(path) << "data"; }

    plat::ComPtr<plat::AsyncFileSource> source(const char16_t* name)
    {
        plat::ComPtr<plat::AsyncFileSource> s(new plat::AsyncFileSource());
        EXPECT_EQ(s->Load(plat::utf8_to_utf16(path).c_str(), nullptr), S_OK);
        EXPECT_EQ(graph->AddFilter(s.get(), name), S_OK);
        return s;
    }
    plat::ComPtr<plat::RecordingSink> sink(const char16_t* name, const GUID& major = GUID_NULL)
    {
        plat::ComPtr<plat::RecordingSink> s(new plat::RecordingSink(plat::Payload::Keep, major));
        EXPECT_EQ(graph->AddFilter(s.get(), name), S_OK);
        return s;
    }

    plat::TempFolder folder;
    // Declared after folder, because members initialise in order and the path is built from the
    // folder.
    const std::string path = folder / "graph-source";
    // Built with no candidate templates, so Connect can never insert an intermediate filter.
    plat::ComPtr<plat::FilterGraph> graph{new plat::FilterGraph()};
};

}

TEST_F(FilterGraphTest, ConnectsWhatTheSinkAcceptsAndNothingElse)
{
    auto src = source(u"File Source");
    auto video_only = sink(u"Video Sink", MEDIATYPE_Video);
    auto any = sink(u"Any Sink");
    // The file source offers MEDIATYPE_Stream, which a video-only sink refuses; with no
    // candidates, Connect then fails too.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(src->GetPin(0), video_only->input(), nullptr)));
    EXPECT_EQ(graph->Connect(src->GetPin(0), video_only->input()), VFW_E_CANNOT_CONNECT);
    // The pins are given input first.
    EXPECT_EQ(graph->ConnectDirect(video_only->input(), src->GetPin(0), nullptr), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(graph->Connect(src->GetPin(0), any->input()), S_OK);
    // A second connection of the same pins is refused.
    EXPECT_EQ(graph->ConnectDirect(src->GetPin(0), any->input(), nullptr), VFW_E_ALREADY_CONNECTED);

    AM_MEDIA_TYPE type{};
    ASSERT_EQ(any->input()->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
    FreeMediaType(type);

    plat::ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(u"Any Sink", found.put()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IBaseFilter*>(any.get()));
    // Removing a filter also breaks its connections, as the following ConnectedTo check shows.
    ASSERT_EQ(graph->RemoveFilter(any.get()), S_OK);
    plat::ComPtr<IPin> peer;
    EXPECT_EQ(src->GetPin(0)->ConnectedTo(peer.put()), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(graph->FindFilterByName(u"Any Sink", found.put()), VFW_E_NOT_FOUND);
}

TEST_F(FilterGraphTest, CompletesOnceEverySinkHasEnded)
{
    auto a = sink(u"A");
    auto b = sink(u"B");
    ASSERT_EQ(graph->Connect(source(u"S1")->GetPin(0), a->input()), S_OK);
    ASSERT_EQ(graph->Connect(source(u"S2")->GetPin(0), b->input()), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    LONG code = 0;
    LONG_PTR p1, p2;
    // param2 names the sink that ended; a repeat from the same sink counts once, so two connected
    // sinks still wait for a second distinct value.
    graph->Notify(EC_COMPLETE, S_OK, 1);
    graph->Notify(EC_COMPLETE, S_OK, 1);   // the same sink again
    // With time-out 0, WaitForCompletion returns E_ABORT while completion is still pending.
    EXPECT_EQ(graph->WaitForCompletion(0, &code), E_ABORT);
    graph->Notify(EC_COMPLETE, S_OK, 2);
    ASSERT_EQ(graph->WaitForCompletion(0, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // Only the single gathered EC_COMPLETE is queued, not one per sink.
    ASSERT_EQ(graph->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(graph->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    // A new run gathers afresh; an error ends it at once.
    ASSERT_EQ(graph->Stop(), S_OK);
    // Stop then Run forgets which sinks had ended.
    ASSERT_EQ(graph->Run(), S_OK);
    EXPECT_EQ(graph->WaitForCompletion(0, &code), E_ABORT);
    // EC_ERRORABORT completes the run without waiting for the sinks, and the graph stays in
    // State_Running afterwards.
    graph->Notify(EC_ERRORABORT, E_FAIL, 0);
    ASSERT_EQ(graph->WaitForCompletion(0, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    OAFilterState state;
    graph->GetState(0, &state);
    EXPECT_EQ(state, State_Running);
}

TEST_F(FilterGraphTest, ThePositionIsTheFurthestSinks)
{
    LONGLONG at = -1;
    // An empty graph has no sink and no seeker.
    EXPECT_EQ(graph->GetCurrentPosition(&at), E_NOTIMPL) << "no sink tells, no seeker answers";
    const plat::ComPtr<TellingSink> sinks[] = {plat::ComPtr<TellingSink>(new TellingSink(S_OK, 70)),
                                               plat::ComPtr<TellingSink>(new TellingSink(S_OK, 90)),
                                               plat::ComPtr<TellingSink>(new TellingSink(S_FALSE, 0))};
    // Reports 500, but with no connected input it must not count as a sink.
    const plat::ComPtr<TellingSink> unconnected(new TellingSink(S_OK, 500));
    ASSERT_EQ(graph->AddFilter(unconnected.get(), u"Unconnected"), S_OK);
    for (const auto& s : sinks) {
        ASSERT_EQ(graph->AddFilter(s.get(), nullptr), S_OK);
        // Each sink gets its own unnamed file source.
        ASSERT_EQ(graph->ConnectDirect(source(nullptr)->GetPin(0), s->GetPin(0), nullptr), S_OK);
    }
    // The largest of 70 and 90 wins; the S_FALSE sink adds nothing.
    EXPECT_EQ(graph->GetCurrentPosition(&at), S_OK);
    EXPECT_EQ(at, 90) << "a filter with no connected input is no sink";
}

// A sink that has played nothing since a seek (a flush forgets what it
// showed) leaves the place where the seek went, not 0 and not the place it
// stood before; once one plays, it tells again.
TEST_F(FilterGraphTest, UntilASinkPlaysAfterASeekThePositionIsWhereTheSeekWent)
{
    const plat::ComPtr<TellingSink> picture(new TellingSink(S_OK, 8 * UNITS));
    ASSERT_EQ(graph->AddFilter(picture.get(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source(nullptr)->GetPin(0), picture->GetPin(0), nullptr), S_OK);
    // Gives SetPositions a filter to forward to; the temporary ComPtr is released once the graph
    // holds the filter.
    ASSERT_EQ(graph->AddFilter(plat::ComPtr<dshow_testing::SeekingFilter>(new dshow_testing::SeekingFilter()).get(),
                               u"Seeking"), S_OK);
    LONGLONG at = -1;
    // The sink has not started and no seek has happened, so the position is 0.
    picture->tell(S_FALSE, 0);
    ASSERT_EQ(graph->GetCurrentPosition(&at), S_OK);
    EXPECT_EQ(at, 0) << "nothing played, no seek";

    LONGLONG to = 3 * UNITS;
    // After the seek the sink still says S_FALSE, so the position is the seek target, 3 UNITS.
    ASSERT_EQ(graph->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(graph->GetCurrentPosition(&at), S_OK);
    EXPECT_EQ(at, 3 * UNITS);
    // Once the sink plays, its own figure of 3 UNITS + 400000 replaces the seek target.
    picture->tell(S_OK, 3 * UNITS + 400000);
    ASSERT_EQ(graph->GetCurrentPosition(&at), S_OK);
    EXPECT_EQ(at, 3 * UNITS + 400000);
}

// A splitter's seek may wait seconds for its bytes. Meanwhile the sinks
// tell the place before the seek, until its flush reaches them, then
// nothing: the position is where the seek goes throughout, or the bar jumps
// back to them while the loading mark shows.
TEST_F(FilterGraphTest, WhileASeekIsUnderWayThePositionIsWhereItGoes)
{
    const plat::ComPtr<TellingSink> picture(new TellingSink(S_OK, 1 * UNITS));
    ASSERT_EQ(graph->AddFilter(picture.get(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source(nullptr)->GetPin(0), picture->GetPin(0), nullptr), S_OK);
    const plat::ComPtr<dshow_testing::SeekingFilter> splitter(new dshow_testing::SeekingFilter());
    ASSERT_EQ(graph->AddFilter(splitter.get(), u"Seeking"), S_OK);
    std::vector<LONGLONG> seen;
    // Runs while SetPositions is under way: the sink first reports 1 UNIT, as before the flush,
    // then S_FALSE, and each reading of GetCurrentPosition is recorded.
    splitter->during_seek = [&] {
        for (const HRESULT told : {S_OK, S_FALSE}) {   // before the flush, then after it
            picture->tell(told, told == S_OK ? 1 * UNITS : 0);
            LONGLONG at = -1;
            EXPECT_EQ(graph->GetCurrentPosition(&at), S_OK);
            seen.push_back(at);
        }
    };
    LONGLONG to = 6 * UNITS;
    ASSERT_EQ(graph->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    // Both readings are 6 UNITS, even though the sink first said 1 UNIT.
    EXPECT_EQ(seen, (std::vector<LONGLONG>{6 * UNITS, 6 * UNITS}));
    LONGLONG at = -1;
    ASSERT_EQ(graph->GetCurrentPosition(&at), S_OK);
    EXPECT_EQ(at, 6 * UNITS) << "after the seek, until a sink plays";
}

TEST_F(FilterGraphTest, EventHandleIsSetExactlyWhileEventsWait)
{
    OAEVENT handle = 0;
    ASSERT_EQ(graph->GetEventHandle(&handle), S_OK);
    // In this graph the OAEVENT is the address of its plat::Event.
    auto* has_events = reinterpret_cast<plat::Event*>(handle);
    ASSERT_NE(has_events, nullptr);
    EXPECT_EQ(has_events->wait(0), WAIT_TIMEOUT);
    // The graph has no connected sinks, so the first EC_COMPLETE completes the run.
    ASSERT_EQ(graph->Run(), S_OK);   // no sinks: the first EC_COMPLETE completes

    // A graph-event thread: wake on the handle or a stop, drain, end at completion.
    plat::Event stop(plat::EventReset::Manual, plat::EventState::Clear);
    std::vector<LONG> seen;
    std::thread drainer([&] {
        // Index 1 is has_events; stop is never set, so only it and the 60 s time-out bound the
        // loop.
        while (plat::wait_any({&stop, has_events}, 60000) == WAIT_OBJECT_0 + 1) {
            LONG code;
            LONG_PTR p1, p2;
            // Drains with time-out 0 until GetEvent reports an empty queue.
            while (graph->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                graph->FreeEventParams(code, p1, p2);
                seen.push_back(code);
                if (code == EC_COMPLETE) return;
            }
        }
    });
    constexpr LONG some_event = 0x50;
    graph->Notify(some_event, 1, 2);
    graph->Notify(EC_COMPLETE, S_OK, 7);
    drainer.join();
    EXPECT_EQ(seen, (std::vector<LONG>{some_event, EC_COMPLETE}));
    // Emptying the queue clears the handle again.
    EXPECT_EQ(has_events->wait(0), WAIT_TIMEOUT);   // drained: clear again

    // A wait with a time-out is met by an event that comes later.
    std::thread late([&] { graph->Notify(some_event, 3, 4); });
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(graph->GetEvent(&code, &p1, &p2, 60000), S_OK);
    late.join();
    EXPECT_EQ(code, some_event);
    EXPECT_EQ(p2, 4);
    // The late event was the only one queued, so nothing is left.
    EXPECT_EQ(graph->GetEvent(&code, &p1, &p2, 0), E_ABORT);
}
