/*
 * Tests of how the filter graph picks and hands out its reference clock, how stream time runs
 * across run, pause, stop and seeks, and how volume and filter enumeration reach its members. Each
 * test starts from a graph that already holds one recording sink, added by the fixture, and brings
 * in its own doubles: a clock whose time moves only when the test writes it, a pinless audio
 * device that offers such a clock and a volume, and a seeking filter that records the graph state
 * at each new start. Stream time is read through the sink, so each expectation checks what a
 * member filter sees.
 */
#include "platform/dshow/FilterGraph.h"

#include "platform/com/ComObject.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/RecordingSink.h"
#include "platform/dshow/tests/SeekingFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// A reference clock whose time never advances on its own: a test sets now and then reads exact
// stream times, so every expected value is a difference of numbers the test wrote.
class ManualClock final : public plat::ComObject<IReferenceClock> {
public:
    HRESULT GetTime(REFERENCE_TIME* time) override
    {
        *time = now;
        return S_OK;
    }
    // Atomic because the graph or its filters may read the time from another thread while the test
    // writes it.
    std::atomic<REFERENCE_TIME> now{0};
};

// Stands for an audio renderer: a filter without pins that offers its clock and a volume.
class AudioDevice final : public CBaseFilter {
public:
    // Passes its own lock to the base filter; GUID_NULL stands in for the class id, since no code
    // creates this filter by class.
    AudioDevice() : CBaseFilter(u"Audio Device", &m_lock, GUID_NULL) {}
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override
    {
        // The clock is a separate COM object with its own reference count, so the request is
        // forwarded to it rather than answered with this filter.
        if (riid == IID_IReferenceClock) return clock->QueryInterface(riid, object);
        if (riid == IID_IBasicAudio) {
            *object = &m_volume;
            // The volume object has no count of its own, so the reference taken for the caller is
            // taken on the filter that owns it.
            AddRef();
            return S_OK;
        }
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    LONG volume() const { return m_volume.volume; }

    plat::ComPtr<ManualClock> clock = plat::ComPtr<ManualClock>::adopt(new ManualClock());

private:
    // An interface object inside the filter: QueryInterface, AddRef and Release all go to the
    // owner, so a caller's reference keeps the whole device alive.
    struct Volume final : IBasicAudio {
        explicit Volume(AudioDevice& owner) : owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override { return owner.QueryInterface(riid, object); }
        ULONG AddRef() override { return owner.AddRef(); }
        ULONG Release() override { return owner.Release(); }
        HRESULT put_Volume(LONG v) override
        {
            volume = v;
            return S_OK;
        }
        HRESULT get_Volume(LONG* v) override
        {
            *v = volume;
            return S_OK;
        }
        HRESULT put_Balance(LONG) override { return S_OK; }
        HRESULT get_Balance(LONG* b) override
        {
            *b = 0;
            return S_OK;
        }
        AudioDevice& owner;
        LONG volume{0};
    };
    CCritSec m_lock;
    // Declared after m_lock and built from *this; it stores only the reference, so the owner being
    // half-built at this point does no harm.
    Volume m_volume{*this};
};

// Returns an empty pointer when the filter has no sync source; a failing GetSyncSource is reported
// by the EXPECT but the test goes on.
plat::ComPtr<IReferenceClock> clock_of(IMediaFilter* filter)
{
    plat::ComPtr<IReferenceClock> clock;
    EXPECT_EQ(filter->GetSyncSource(clock.put()), S_OK);
    return clock;
}

class GraphClockTest : public ::testing::Test {
protected:
    // Fresh for each test, so no clock, state or membership carries over between tests.
    plat::ComPtr<plat::FilterGraph> graph{new plat::FilterGraph()};
    plat::ComPtr<plat::RecordingSink> sink{new plat::RecordingSink()};
    void SetUp() override { ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK); }
};

}

TEST_F(GraphClockTest, WithoutAClockOfferedTheGraphRunsOnTheSystemClock)
{
    ASSERT_EQ(graph->Pause(), S_OK);
    plat::ComPtr<IReferenceClock> clock = clock_of(graph.get());
    ASSERT_TRUE(clock);
    // The sink, a member added before the pause, must be handed the very clock the graph chose.
    EXPECT_EQ(clock_of(sink.get()), clock);
    REFERENCE_TIME first = 0, second = 0;
    ASSERT_EQ(clock->GetTime(&first), S_OK);
    ASSERT_EQ(clock->GetTime(&second), S_OK);
    EXPECT_GE(second, first);
    // The clock may only change while the graph is stopped, so the sink's clock cannot be swapped
    // while it is in use.
    EXPECT_EQ(graph->SetSyncSource(nullptr), VFW_E_NOT_STOPPED);
    EXPECT_EQ(graph->Stop(), S_OK);
}

TEST_F(GraphClockTest, AFilterOfferingAClockGivesItToEveryFilterAddedBeforeOrAfter)
{
    plat::ComPtr<AudioDevice> device(new AudioDevice());
    ASSERT_EQ(graph->AddFilter(device.get(), u"Audio"), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    // The device's own clock, which the graph should prefer over its system clock because the
    // device offers one.
    const plat::ComPtr<IReferenceClock> expected(device->clock.get());
    EXPECT_EQ(clock_of(graph.get()), expected);
    EXPECT_EQ(clock_of(sink.get()), expected);

    plat::ComPtr<plat::RecordingSink> late(new plat::RecordingSink());
    ASSERT_EQ(graph->AddFilter(late.get(), u"Late"), S_OK);
    // A filter added while the graph runs gets the same clock at once, not at the next state
    // change.
    EXPECT_EQ(clock_of(late.get()), expected);
    EXPECT_EQ(graph->Stop(), S_OK);
}

TEST_F(GraphClockTest, ANullClockRunsUnpaced)
{
    plat::ComPtr<AudioDevice> device(new AudioDevice());
    ASSERT_EQ(graph->AddFilter(device.get(), u"Audio"), S_OK);
    // Setting no clock explicitly overrides the clock the audio device offers.
    ASSERT_EQ(graph->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    EXPECT_FALSE(clock_of(sink.get()));
    REFERENCE_TIME t = 0;
    // With no clock the sink has no time to measure against, so stream time is an error, not zero.
    EXPECT_EQ(sink->StreamTime(t), VFW_E_NO_CLOCK);
    EXPECT_EQ(graph->Stop(), S_OK);
}

TEST_F(GraphClockTest, StreamTimeHoldsWhilePausedAndRestartsAfterStop)
{
    auto clock = plat::ComPtr<ManualClock>::adopt(new ManualClock());
    ASSERT_EQ(graph->SetSyncSource(clock.get()), S_OK);
    auto stream_time = [&] {
        REFERENCE_TIME t = -1;
        EXPECT_EQ(sink->StreamTime(t), S_OK);
        return t;
    };
    // Clock at 1000 when running starts, so stream time 0 is taken at 1000 and 1500 reads as 500.
    clock->now = 1000;
    ASSERT_EQ(graph->Run(), S_OK);
    EXPECT_EQ(stream_time(), 0);
    clock->now = 1500;
    EXPECT_EQ(stream_time(), 500);

    // Paused at 1500 with stream time 500; the 3500 that pass before running again are left out,
    // so 5000 still reads 500 and 5100 reads 600.
    ASSERT_EQ(graph->Pause(), S_OK);
    clock->now = 5000;
    ASSERT_EQ(graph->Run(), S_OK);
    EXPECT_EQ(stream_time(), 500);
    clock->now = 5100;
    EXPECT_EQ(stream_time(), 600);

    // Stop discards the elapsed stream time: pausing at 9000 and running at 9400 start over from
    // 0.
    ASSERT_EQ(graph->Stop(), S_OK);
    clock->now = 9000;
    ASSERT_EQ(graph->Pause(), S_OK);
    clock->now = 9400;
    ASSERT_EQ(graph->Run(), S_OK);
    EXPECT_EQ(stream_time(), 0);
    EXPECT_EQ(graph->Stop(), S_OK);
}

// A seek's samples are stamped from 0 at its start, so stream time starts
// over with them: against the time the graph ran on, every picture after a
// seek back came late and was dropped. A running graph is paused while its
// seekers move (no renderer plays on through the flush) and runs again; a
// paused one stays paused and starts over when it runs.
TEST_F(GraphClockTest, AtASeekStreamTimeStartsOverAndTheGraphKeepsItsState)
{
    // Stream time here counts in UNITS steps; the clock starts at 1000 so no expectation can hold
    // by the clock's raw value alone.
    auto clock = plat::ComPtr<ManualClock>::adopt(new ManualClock());
    plat::ComPtr<dshow_testing::SeekingFilter> seeker(new dshow_testing::SeekingFilter());
    ASSERT_EQ(graph->AddFilter(seeker.get(), u"Seeking"), S_OK);
    ASSERT_EQ(graph->SetSyncSource(clock.get()), S_OK);
    auto stream_time = [&] {
        REFERENCE_TIME t = -1;
        EXPECT_EQ(sink->StreamTime(t), S_OK);
        return t;
    };
    auto state = [&] {
        OAFilterState s = -1;
        EXPECT_EQ(graph->GetState(0, &s), S_OK);
        return s;
    };
    auto seek = [&](REFERENCE_TIME to, DWORD how = AM_SEEKING_AbsolutePositioning) {
        return graph->SetPositions(&to, how, nullptr, AM_SEEKING_NoPositioning);
    };
    clock->now = 1000;
    ASSERT_EQ(graph->Run(), S_OK);
    // Eight units of running give stream time 8 * UNITS, the value the seek back below must reset.
    clock->now += 8 * UNITS;
    ASSERT_EQ(stream_time(), 8 * UNITS);

    ASSERT_EQ(seek(3 * UNITS), S_OK);
    // The graph was running before the seek and must be running after it, though the seeker sees
    // it paused.
    EXPECT_EQ(state(), State_Running);
    EXPECT_EQ(stream_time(), 0) << "a seek back";
    clock->now += UNITS;
    EXPECT_EQ(stream_time(), UNITS);
    ASSERT_EQ(seek(6 * UNITS), S_OK);
    EXPECT_EQ(stream_time(), 0) << "a seek forward";

    clock->now += 2 * UNITS;
    ASSERT_EQ(graph->Pause(), S_OK);
    clock->now += 5 * UNITS;
    // Moves one unit from the current position while paused; the graph must not run because of the
    // seek.
    ASSERT_EQ(seek(UNITS, AM_SEEKING_RelativePositioning), S_OK);
    EXPECT_EQ(state(), State_Paused) << "a pause holds through a seek";
    clock->now += UNITS;
    ASSERT_EQ(graph->Run(), S_OK);
    // The seven units that passed while paused and the seek before running both leave stream time
    // at 0 when it runs.
    EXPECT_EQ(stream_time(), 0) << "a seek while paused";
    // The first two seeks came while running, so each must have been preceded by a pause reaching
    // the seeker.
    EXPECT_EQ(seeker->states_at_seeks, (std::vector<FILTER_STATE>{State_Paused, State_Paused, State_Paused}))
        << "every seek reached the seeker with the graph paused";

    // Moving the stop alone is no seek: the stream plays on in its time.
    clock->now += UNITS;
    REFERENCE_TIME stop = 9 * UNITS;
    ASSERT_EQ(graph->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    EXPECT_EQ(stream_time(), UNITS);
    EXPECT_EQ(graph->Stop(), S_OK);
}

TEST_F(GraphClockTest, VolumeReachesEveryAudioFilterAndIsReadFromTheFirst)
{
    LONG volume = 1;
    // With no member offering IBasicAudio both calls are unsupported rather than silently ignored.
    EXPECT_EQ(graph->get_Volume(&volume), E_NOTIMPL);
    EXPECT_EQ(graph->put_Volume(-500), E_NOTIMPL);

    plat::ComPtr<AudioDevice> first(new AudioDevice()), second(new AudioDevice());
    ASSERT_EQ(graph->AddFilter(first.get(), u"First"), S_OK);
    ASSERT_EQ(graph->AddFilter(second.get(), u"Second"), S_OK);
    plat::ComPtr<IBasicAudio> audio = graph.as<IBasicAudio>();
    ASSERT_TRUE(audio);
    // The graph forwards the new volume to each audio member; reading it back comes from the first
    // one added.
    ASSERT_EQ(audio->put_Volume(-2500), S_OK);
    EXPECT_EQ(first->volume(), -2500);
    EXPECT_EQ(second->volume(), -2500);
    ASSERT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -2500);
}

TEST_F(GraphClockTest, EnumFiltersListsTheMembersInTheOrderAdded)
{
    plat::ComPtr<AudioDevice> device(new AudioDevice());
    ASSERT_EQ(graph->AddFilter(device.get(), u"Audio"), S_OK);
    plat::ComPtr<IEnumFilters> filters;
    ASSERT_EQ(graph->EnumFilters(filters.put()), S_OK);
    IBaseFilter* got[3] = {};
    ULONG fetched = 0;
    // Asking for three with only two members gives S_FALSE and the count actually fetched.
    EXPECT_EQ(filters->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    // The fixture's sink was added first, so it leads, then the device.
    EXPECT_EQ(got[0], static_cast<IBaseFilter*>(sink.get()));
    EXPECT_EQ(got[1], static_cast<IBaseFilter*>(device.get()));
    // The enumerator hands out references, so each fetched filter is released.
    for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
}
