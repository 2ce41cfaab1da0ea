/*
 * Implements the base renderer's input pin and its pacing. The pin passes type checks, connection,
 * samples, end of stream and flushes to the renderer's virtual methods. Each BeginFlush bumps a
 * counter, and each Receive and EndOfStream records it, so interrupted() can tell a sample that
 * came before a flush. Every state change and flush sets the auto-reset m_wake event, and
 * wait_until looks again at least every 10 ms.
 */
#include "RendererBase.h"

#include "platform/dshow/BaseInputPin.h"

#include <algorithm>

namespace filters {

class RendererBase::InputPin final : public CBaseInputPin {
public:
    InputPin(RendererBase* filter, const WCHAR* name)
        : CBaseInputPin(name, filter, &filter->m_filter_lock, nullptr), m_owner(filter)
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override { return m_owner->check_input(*type); }
    HRESULT CompleteConnect(IPin* pin) override
    {
        const HRESULT hr = CBaseInputPin::CompleteConnect(pin);
        // The derived renderer hears of the connection only after the base accepted it, with the
        // type agreed in m_mt.
        return FAILED(hr) ? hr : m_owner->input_connected(m_mt);
    }
    HRESULT Receive(IMediaSample* sample) override
    {
        // Before the check: a flush begun after it makes this sample stale.
        m_owner->m_flushes_at_arrival = m_owner->m_flushes;
        const HRESULT hr = CBaseInputPin::Receive(sample);
        // Any answer but S_OK, S_FALSE included, returns without rendering.
        if (hr != S_OK) return hr;
        m_owner->render(sample);
        return S_OK;
    }
    HRESULT EndOfStream() override
    {
        m_owner->m_flushes_at_arrival = m_owner->m_flushes;
        const HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
        m_owner->end_of_stream();
        return S_OK;
    }
    HRESULT BeginFlush() override
    {
        // Counted before the base flush and discard(), so a sample being handled on the streaming
        // thread already sees interrupted().
        ++m_owner->m_flushes;
        const HRESULT hr = CBaseInputPin::BeginFlush();
        m_owner->discard();
        // Wakes a wait_until on the streaming thread so that it sees the flush and returns false.
        m_owner->m_wake.set();
        return hr;
    }
    REFERENCE_TIME segment_start() const { return m_tStart; }

private:
    RendererBase* m_owner;
};

RendererBase::RendererBase(const WCHAR* name, const CLSID& clsid, const WCHAR* input_name)
    : CBaseFilter(name, &m_filter_lock, clsid), m_input(std::make_unique<InputPin>(this, input_name))
{
}

RendererBase::~RendererBase() = default;

HRESULT RendererBase::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == ISinkPosition::iid) {
        *object = static_cast<ISinkPosition*>(this);
        AddRef();
        return S_OK;
    }
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* RendererBase::GetPin(int n)
{
    return n == 0 ? m_input.get() : nullptr;
}

HRESULT RendererBase::Stop()
{
    // The base stops first, so IsStopped() already holds when discard() and state_changed run.
    const HRESULT hr = CBaseFilter::Stop();
    m_wake.set();
    discard();
    state_changed(State_Stopped);
    return hr;
}

HRESULT RendererBase::Pause()
{
    const HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) return hr;
    m_wake.set();
    state_changed(State_Paused);
    return hr;
}

HRESULT RendererBase::Run(REFERENCE_TIME start)
{
    const HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    m_wake.set();
    state_changed(State_Running);
    return hr;
}

// A sample whose Receive began before a flush may still be in hand after
// the flush ended: it belongs to the stream before the seek.
bool RendererBase::interrupted() const
{
    return IsStopped() || m_input->IsFlushing() || m_flushes != m_flushes_at_arrival;
}

REFERENCE_TIME RendererBase::segment_start() const
{
    return m_input->segment_start();
}

bool RendererBase::wait_until(REFERENCE_TIME time)
{
    // 10 * 10000 units of 100 ns is 10 ms.
    constexpr REFERENCE_TIME longest_nap = 10 * 10000;   // looks again at least every 10 ms
    for (;;) {
        if (interrupted()) return false;
        REFERENCE_TIME nap = longest_nap;
        // While paused the clock is not followed: the loop naps 10 ms at a time until a run, stop
        // or flush.
        if (m_State == State_Running) {
            REFERENCE_TIME now = 0;
            const HRESULT hr = StreamTime(now);
            if (hr == VFW_E_NO_CLOCK || now >= time) return true;
            // Example: 3.5 ms to go (35000) naps 3 ms after the division below. The lower bound of
            // 1 ms keeps the wait from being 0, and anything beyond 10 ms is cut to 10. If
            // StreamTime fails for another reason, the full nap is used.
            if (SUCCEEDED(hr)) nap = std::clamp<REFERENCE_TIME>(time - now, 10000, longest_nap);
        }
        // The event is auto-reset, so one set ends one wait early.
        m_wake.wait(static_cast<DWORD>(nap / 10000));
    }
}

void RendererBase::end_of_stream()
{
    drain();
    // If a stop or flush came during drain, the completion is not reported. The event's parameter
    // is the filter itself.
    if (!interrupted()) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

}
