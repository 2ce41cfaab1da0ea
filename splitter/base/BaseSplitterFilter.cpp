/*
 * Base of a demultiplexing filter with one input pin and one output pin per track, plus seeking
 * through IMediaSeeking and two settings through IKsPropertySet. Connecting the input discards old
 * outputs and calls CreateOutputs with the input's reader. Pause from stopped starts a worker that
 * runs DemuxInit; each later run calls DemuxSeek, opens a segment on connected outputs, then
 * DemuxLoop, which hands packets to DeliverPacket. Seeks and Stop reach the worker through
 * CallWorker inside a flush of all outputs. m_filter_lock guards state and the pin list; separate
 * locks guard the track map and pending types.
 */
#include "splitter/base/BaseSplitterFilter.h"

#include "platform/base/DebugLog.h"

#include <algorithm>
#include <exception>

namespace {

// These are the requests sent with CallWorker. ThreadProc treats any value other than CMD_EXIT as
// a new run from the pending positions.
enum : DWORD { CMD_EXIT = 0, CMD_SEEK = 1 };

// The answer of every private property call (Windows error 1170, element not found).
constexpr HRESULT property_not_found = hresult(0x80070492);

// Queue thresholds for IsAnyPinDrying. The drying and nearly-dry pairs apply to a single pin, and
// a pin passes only if both its packet count and its bytes reach the pair. The restore and full
// pairs apply to the totals over all active pins.
constexpr std::size_t drying_packets = 10;
constexpr std::int64_t drying_bytes = 102400;
constexpr std::size_t nearly_dry_packets = 3;
constexpr std::int64_t nearly_dry_bytes = 34133;
constexpr std::size_t restore_packets = 6666;
constexpr std::int64_t restore_bytes = 3495253;
constexpr std::size_t full_packets = 10000;
constexpr std::int64_t full_bytes = 5242880;

// no_time means no seek has been recorded yet; endless is the duration reported for a streamed
// source.
constexpr REFERENCE_TIME no_time = INT64_MIN;
constexpr REFERENCE_TIME endless = INT64_MAX;

}

// The last seek starts as no_time, so the first real seek is never taken for a repeat.
CBaseSplitterFilter::CBaseSplitterFilter(const WCHAR* name, HRESULT* result, const CLSID& clsid)
    : CBaseFilter(name, &m_filter_lock, clsid),
      m_input(std::make_unique<CBaseSplitterInputPin>(u"Input", this, &m_filter_lock, result)),
      m_last_seek_start(no_time), m_last_seek_stop(no_time)
{
}

CBaseSplitterFilter::~CBaseSplitterFilter()
{
    // The worker stops before the parser closes, so no run is still using the parser when it
    // closes.
    StopDemuxThread();
    if (m_parser) m_parser->CloseFile();
    m_parser.reset();
}

void CBaseSplitterFilter::StopDemuxThread()
{
    // CallWorker blocks until the worker replies, and on CMD_EXIT ThreadProc replies and returns,
    // so the thread has finished its loop before Close.
    if (CAMThread::ThreadExists()) CallWorker(CMD_EXIT);
    Close();
}

HRESULT CBaseSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (riid == IID_IMediaSeeking) {
        *object = static_cast<IMediaSeeking*>(this);
    } else if (riid == IID_IKsPropertySet) {
        *object = static_cast<IKsPropertySet*>(this);
    } else {
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    // The interface handed out gets an AddRef, as COM requires for every successful query.
    AddRef();
    return S_OK;
}

int CBaseSplitterFilter::GetPinCount()
{
    CAutoLock hold(&m_filter_lock);
    return 1 + static_cast<int>(m_outputs.size());
}

CBasePin* CBaseSplitterFilter::GetPin(int n)
{
    CAutoLock hold(&m_filter_lock);
    const int outputs = static_cast<int>(m_outputs.size());
    // Outputs take indexes 0 to n − 1 and the input comes last. With two outputs, 0 and 1 are
    // outputs, 2 is the input, and 3 or −1 give nullptr.
    if (n >= 0 && n < outputs) return m_outputs[static_cast<std::size_t>(n)].get();
    return n == outputs ? m_input.get() : nullptr;
}

CBaseSplitterOutputPin* CBaseSplitterFilter::GetOutputPin(DWORD track)
{
    std::scoped_lock hold(m_pin_map_lock);
    // The pointer is owned by m_outputs, and a track with no pin gives nullptr.
    auto it = m_pin_map.find(track);
    return it == m_pin_map.end() ? nullptr : it->second;
}

HRESULT CBaseSplitterFilter::AddOutputPin(DWORD track, std::unique_ptr<CBaseSplitterOutputPin> pin)
{
    if (!pin) return E_INVALIDARG;
    std::scoped_lock hold(m_pin_map_lock);
    // Lookups by track use the map, while the list owns the pin and fixes its GetPin order. Adding
    // the same track again makes the newer pin the one that lookups find.
    m_pin_map[track] = pin.get();
    m_outputs.push_back(std::move(pin));
    return S_OK;
}

void CBaseSplitterFilter::SetNewMediaType(DWORD track, const CMediaType& type)
{
    std::scoped_lock hold(m_new_types_lock);
    // The type is held until DeliverPacket sends the track's next packet, which then carries it. A
    // second call before that replaces the first.
    m_new_types[track] = type;
}

HRESULT CBaseSplitterFilter::DeleteOutputs()
{
    // Pins retired by the previous call are released first.
    m_retired_outputs.clear();
    CAutoLock hold(&m_filter_lock);
    // Outputs are removed only while stopped; otherwise nothing changes.
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    for (auto& pin : m_outputs) {
        if (IPin* peer = pin->GetConnected()) {
            // The downstream pin is disconnected first, then this side.
            peer->Disconnect();
            pin->Disconnect();
        }
        // Retired pins stay alive until the next DeleteOutputs or the next output connection.
        m_retired_outputs.push_back(std::move(pin));
    }
    m_outputs.clear();
    {
        std::scoped_lock map(m_pin_map_lock);
        m_pin_map.clear();
    }
    // Pending types belonged to the removed tracks, so they are cleared too.
    std::scoped_lock types(m_new_types_lock);
    m_new_types.clear();
    return S_OK;
}

HRESULT CBaseSplitterFilter::CompleteConnect(PIN_DIRECTION direction, CBasePin* pin)
{
    if (!pin) return E_POINTER;
    if (direction == PINDIR_OUTPUT) {
        // An output connection only releases pins retired earlier.
        m_retired_outputs.clear();
        return S_OK;
    }
    if (direction != PINDIR_INPUT) return E_UNEXPECTED;
    // The duration is reset before outputs are built: endless for a streamed source, 0 otherwise.
    // m_streaming is set through property 0 of Set, and it is read only here.
    m_duration = m_streaming ? endless : 0;
    plat::ComPtr<IAsyncReader> reader;
    HRESULT hr = m_input->GetAsyncReader(reader.put());
    if (FAILED(hr)) return hr;
    // Removes the previous connection's outputs before creating new ones. This fails unless the
    // filter is stopped.
    if (FAILED(hr = DeleteOutputs())) return hr;
    hr = CreateOutputs(reader.get());
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CBaseSplitterFilter::BreakConnect(PIN_DIRECTION direction, CBasePin* pin)
{
    if (!pin) return E_POINTER;
    if (direction == PINDIR_INPUT) {
        // The result is ignored, so breaking the input connection returns S_OK even when outputs
        // remain.
        DeleteOutputs();
        return S_OK;
    }
    return direction == PINDIR_OUTPUT ? S_OK : E_UNEXPECTED;
}

HRESULT CBaseSplitterFilter::Stop()
{
    CAutoLock hold(&m_filter_lock);
    // Flushing starts before the worker is told to exit and ends after it has gone. While
    // m_flushing is set, a run stops opening new segments.
    DeliverBeginFlush();
    StopDemuxThread();
    DeliverEndFlush();
    HRESULT hr = CBaseFilter::Stop();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CBaseSplitterFilter::Pause()
{
    CAutoLock hold(&m_filter_lock);
    const FILTER_STATE before = m_State;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    // Only leaving Stopped creates the worker thread, and Stop removes it again.
    if (before == State_Stopped) Create();
    return S_OK;
}

HRESULT CBaseSplitterFilter::Run(REFERENCE_TIME start)
{
    CAutoLock hold(&m_filter_lock);
    return CBaseFilter::Run(start);
}

void CBaseSplitterFilter::DeliverBeginFlush()
{
    // Resetting the event first makes the worker's wait before its next run block until
    // DeliverEndFlush sets it.
    m_end_flush.Reset();
    m_flushing = true;
    for (auto& pin : m_outputs) pin->DeliverBeginFlush();
}

void CBaseSplitterFilter::DeliverEndFlush()
{
    for (auto& pin : m_outputs) pin->DeliverEndFlush();
    m_flushing = false;
    // The event is set last, after every output has ended its flush.
    m_end_flush.Set();
}

void CBaseSplitterFilter::run_demux()
{
    // Nothing may leave this thread: a parser's failure ends the run with an error event.
    try {
        // When DemuxLoop returns false it is started again. Each start clears the set, so the
        // first packet of every track is flagged as a discontinuity again.
        do {
            m_discontinuity_sent.clear();
        } while (!DemuxLoop());
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so it is caught first to report E_OUTOFMEMORY.
        plat::debug_log("Splitter: out of memory while demultiplexing");
        NotifyEvent(EC_ERRORABORT, E_OUTOFMEMORY, 0);
    } catch (const std::exception& e) {
        plat::debug_log(std::string("Splitter: demultiplexing failed: ") + e.what());
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    }
}

DWORD CBaseSplitterFilter::ThreadProc()
{
    bool ready = false;
    try {
        ready = DemuxInit();
    } catch (const std::exception&) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    }
    // If DemuxInit fails or throws, the thread only answers requests with S_OK until it is asked
    // to exit.
    if (!ready) {
        for (;;) {
            DWORD request = GetRequest();
            Reply(S_OK);
            if (request == CMD_EXIT) return 0;
        }
    }
    // The first run does not wait for a flush.
    m_end_flush.Set();
    m_flushing = false;
    bool by_request = false;
    for (;;) {
        // Each run starts at normal priority, and IsAnyPinDrying may lower the outputs' priority
        // again.
        m_priority = 0;
        SetPriority(ThreadPriority::Normal);
        // Positions stored by SetPositionsInternal take effect here.
        m_start = m_new_start;
        m_stop = m_new_stop;
        // A cache size stored by Set is applied once. exchange leaves −1 behind, which means
        // nothing is pending.
        if (int size = m_pending_cache_size.exchange(-1); size >= 0 && m_parser) m_parser->SetCacheSize(size);
        try {
            DemuxSeek(m_start);
        } catch (const std::exception&) {
            NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        }
        // A run started by a seek replies only after DemuxSeek. The seeker's CallWorker therefore
        // returns with the parser already repositioned, and its DeliverEndFlush then releases the
        // wait below.
        if (by_request) Reply(S_OK);

        // A seek that began its flush before this run started is served first, not waited out.
        while (!m_end_flush.Wait(10))
            if (CheckRequest()) break;
        // Only pins connected at this point get packets in this run, and a flush that starts
        // part-way ends the list.
        m_active_pins.clear();
        for (auto& pin : m_outputs) {
            if (m_flushing) break;
            if (!pin->IsConnected()) continue;
            m_active_pins.push_back(pin.get());
            pin->DeliverNewSegment(m_start, m_stop, m_rate);
        }
        run_demux();
        // End of stream goes to the pins that are still active, unless a new request arrives
        // first.
        for (CBaseSplitterOutputPin* pin : m_active_pins) {
            if (CheckRequest()) break;
            pin->QueueEndOfStream();
        }
        // Blocks until a seek or exit. Any other request starts the next run, and its reply waits
        // for that run's seek.
        DWORD request = GetRequest();
        if (request == CMD_EXIT) {
            Reply(S_OK);
            return 0;
        }
        by_request = true;
    }
}

HRESULT CBaseSplitterFilter::DeliverPacket(std::unique_ptr<Packet> p)
{
    const DWORD track = p->TrackNumber;
    CBaseSplitterOutputPin* pin = GetOutputPin(track);
    // Packets for unknown, unconnected or no longer active tracks are dropped with S_FALSE.
    if (!pin || !pin->IsConnected() ||
        std::find(m_active_pins.begin(), m_active_pins.end(), pin) == m_active_pins.end())
        return S_FALSE;
    // m_current keeps the absolute time, while the packet gets times relative to the run's start.
    // After a seek to 50 s (500,000,000 units), a packet at 50.2 s starts at 2,000,000. Untimed
    // packets change neither.
    if (p->rtStart != INVALID_TIME) {
        m_current = p->rtStart;
        p->rtStart -= m_start;
        p->rtStop -= m_start;
    }
    {
        std::scoped_lock hold(m_new_types_lock);
        auto it = m_new_types.find(track);
        if (it != m_new_types.end()) {
            // A pending type is attached to one packet and then dropped.
            p->pmt = std::make_unique<CMediaType>(it->second);
            m_new_types.erase(it);
        }
    }
    // The first packet of each track in a DemuxLoop pass is flagged as a discontinuity.
    if (!m_discontinuity_sent.contains(track)) p->bDiscontinuity = true;
    const bool discontinuity = p->bDiscontinuity;
    HRESULT hr = pin->QueuePacket(std::move(p));
    // A pin that refuses a packet is dropped from this run. The error reaches the caller only when
    // that pin was the last active one.
    if (hr != S_OK) {
        std::erase(m_active_pins, pin);
        return m_active_pins.empty() ? hr : S_OK;
    }
    // The track is recorded only after a successful queue.
    if (discontinuity) m_discontinuity_sent.insert(track);
    return hr;
}

void CBaseSplitterFilter::set_delivery_priority(ThreadPriority priority)
{
    // Only outputs with a running delivery thread change priority.
    for (auto& pin : m_outputs)
        if (pin->ThreadExists()) pin->SetPriority(priority);
}

// Answers whether to keep reading, and adjusts the outputs' priority. For example, a pin holding 2
// packets and 10,000 bytes is below nearly_dry_packets, so with priority normal the outputs drop
// to BelowNormal and m_priority becomes −1. Normal priority comes back once no pin is drying and
// the totals pass restore_packets or restore_bytes. The answer is true while a pin is drying, or
// while the totals stay under full_packets and full_bytes.
bool CBaseSplitterFilter::IsAnyPinDrying()
{
    std::size_t total_count = 0;
    std::int64_t total_size = 0;
    for (CBaseSplitterOutputPin* pin : m_active_pins) {
        const std::size_t count = pin->QueueCount();
        const std::int64_t size = pin->QueueSize();
        total_count += count;
        total_size += size;
        if (pin->IsSparse() || (count >= drying_packets && size >= drying_bytes)) continue;
        // When priority is already lowered, or the pin is only moderately low, the answer is yes
        // and nothing else changes.
        if (m_priority != 0 || (count >= nearly_dry_packets && size >= nearly_dry_bytes)) return true;
        set_delivery_priority(ThreadPriority::BelowNormal);
        m_priority = -1;
        return true;
    }
    if (m_priority != 0 && (total_count > restore_packets || total_size > restore_bytes)) {
        set_delivery_priority(ThreadPriority::Normal);
        m_priority = 0;
    }
    // The limits are strict, so 10,000 packets in total returns false.
    return total_count < full_packets && total_size < full_bytes;
}

// Works out the new start and stop, skips repeats, and while the worker runs, restarts it from the
// new start inside a flush. A relative or incremental current position is added to m_current. A
// relative stop is added to the old stop, and an incremental one to the new start. So an absolute
// current of 20 s with an incremental stop of 5 s gives a stop of 25 s.
HRESULT CBaseSplitterFilter::SetPositionsInternal(const void* seeker, LONGLONG* current, DWORD current_flags,
                                                  LONGLONG* stop, DWORD stop_flags)
{
    CAutoLock hold(&m_filter_lock);
    if (!current && !stop) return S_OK;
    const DWORD current_how = current_flags & AM_SEEKING_PositioningBitsMask;
    const DWORD stop_how = stop_flags & AM_SEEKING_PositioningBitsMask;
    if (current_how == AM_SEEKING_NoPositioning && stop_how == AM_SEEKING_NoPositioning) return S_OK;

    REFERENCE_TIME now = m_current;
    REFERENCE_TIME new_current = now;
    if (current && current_how == AM_SEEKING_AbsolutePositioning) new_current = *current;
    else if (current && current_how != AM_SEEKING_NoPositioning) new_current = now + *current;
    REFERENCE_TIME new_stop = m_stop;
    if (stop && stop_how == AM_SEEKING_AbsolutePositioning) new_stop = *stop;
    else if (stop && stop_how == AM_SEEKING_RelativePositioning) new_stop = m_stop + *stop;
    else if (stop && stop_how == AM_SEEKING_IncrementalPositioning) new_stop = new_current + *stop;

    // Only a call that moves nothing is nothing: a seek to where demultiplexing
    // has read to (ahead of what plays, or where it waits for a download's
    // bytes) still goes there.
    if (current_how == AM_SEEKING_NoPositioning && new_stop == m_stop) return S_OK;
    // The same target from a seeker that has not asked for it yet is only recorded. The same
    // seeker asking again does seek again.
    if (new_current == m_last_seek_start && new_stop == m_last_seek_stop &&
        std::find(m_last_seekers.begin(), m_last_seekers.end(), seeker) == m_last_seekers.end()) {
        // Several output paths of one graph ask for the same seek: carry it out once.
        m_last_seekers.push_back(seeker);
        return S_OK;
    }
    m_last_seek_start = new_current;
    m_last_seek_stop = new_stop;
    // A new target starts a fresh list that holds only this seeker.
    m_last_seekers.assign(1, seeker);
    // m_current moves at once, so position reports show the target before any packet arrives.
    m_current = m_new_start = new_current;
    m_new_stop = new_stop;
    // Without a worker, the new positions wait for the first run after Pause. With one, CallWorker
    // returns after the worker has sought, and only then does the flush end.
    if (CAMThread::ThreadExists()) {
        DeliverBeginFlush();
        CallWorker(CMD_SEEK);
        DeliverEndFlush();
    }
    return S_OK;
}

HRESULT CBaseSplitterFilter::GetCapabilities(DWORD* capabilities)
{
    if (!capabilities) return E_POINTER;
    *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                    AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}

HRESULT CBaseSplitterFilter::CheckCapabilities(DWORD* capabilities)
{
    if (!capabilities) return E_POINTER;
    if (*capabilities == 0) return S_OK;
    DWORD offered = 0;
    GetCapabilities(&offered);
    // S_OK whenever every asked capability is offered, as callers of
    // IMediaSeeking expect; the answer keeps only the offered bits.
    const DWORD asked = *capabilities;
    *capabilities = asked & offered;
    // For example, absolute | forwards gives S_OK. Absolute together with a bit not offered gives
    // S_FALSE and keeps only absolute. Only unoffered bits give E_FAIL, with zero written back.
    if (*capabilities == 0) return E_FAIL;
    return *capabilities == asked ? S_OK : S_FALSE;
}

HRESULT CBaseSplitterFilter::GetDuration(LONGLONG* duration)
{
    if (!duration) return E_POINTER;
    *duration = m_duration;
    return S_OK;
}

HRESULT CBaseSplitterFilter::GetStopPosition(LONGLONG* stop) { return GetDuration(stop); }

HRESULT CBaseSplitterFilter::GetCurrentPosition(LONGLONG* current)
{
    // A null pointer is tolerated and still gives S_OK.
    if (current) *current = m_current;
    return S_OK;
}

HRESULT CBaseSplitterFilter::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags)
{
    // The filter passes itself as the seeker, so every call through this interface counts as one
    // seeker.
    return SetPositionsInternal(this, current, current_flags, stop, stop_flags);
}

HRESULT CBaseSplitterFilter::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (!current || !stop) return E_POINTER;
    CAutoLock hold(&m_filter_lock);
    *current = m_current;
    *stop = m_new_stop;   // the stop that applies, also before the next run takes it
    return S_OK;
}

HRESULT CBaseSplitterFilter::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (!earliest || !latest) return E_POINTER;
    *earliest = 0;
    *latest = m_duration;
    return S_OK;
}

HRESULT CBaseSplitterFilter::SetRate(double rate)
{
    // Zero, negative and NaN rates all fail rate > 0 and are rejected. The rate is sent with the
    // next new segment.
    if (!(rate > 0)) return E_INVALIDARG;
    m_rate = rate;
    return S_OK;
}

HRESULT CBaseSplitterFilter::GetRate(double* rate)
{
    if (!rate) return E_POINTER;
    *rate = m_rate;
    return S_OK;
}

HRESULT CBaseSplitterFilter::Set(REFGUID, DWORD id, LPVOID instance, DWORD instance_length, LPVOID, DWORD)
{
    // The value travels in the instance data; a short or missing one is ignored.
    if (!instance || instance_length < sizeof(DWORD)) return property_not_found;
    const DWORD value = *static_cast<const DWORD*>(instance);
    // Property 0 sets the streaming flag, which is read when the input next connects. Property 1
    // sets the parser's cache size, and other ids do nothing.
    if (id == 0) {
        m_streaming = value != 0;
    } else if (id == 1) {
        CAutoLock hold(&m_filter_lock);
        // The reader belongs to the demultiplexing thread while it runs: it takes the size before its next run.
        if (CAMThread::ThreadExists())
            m_pending_cache_size = static_cast<int>(value);
        else if (m_parser)
            m_parser->SetCacheSize(static_cast<int>(value));
    }
    // The answer is the same whether or not a value was applied.
    return property_not_found;
}

// No property can be read back.
HRESULT CBaseSplitterFilter::Get(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) { return property_not_found; }

HRESULT CBaseSplitterFilter::QuerySupported(REFGUID, DWORD, DWORD*) { return property_not_found; }
