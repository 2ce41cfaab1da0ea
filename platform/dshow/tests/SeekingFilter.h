#pragma once
// For the graph's tests: a filter without pins that seeks as a whole, as a
// splitter does; it keeps the state it was in when each new start reached it.

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/SourceSeeking.h"

#include <functional>
#include <vector>

namespace dshow_testing {

class SeekingFilter final : public CBaseFilter, public CSourceSeeking {
public:
    SeekingFilter() : CBaseFilter(u"Seeking", &m_lock, GUID_NULL), CSourceSeeking(static_cast<IBaseFilter*>(this), &m_seek_lock)
    {
        m_rtDuration = m_rtStop = 10 * UNITS;
    }
    HRESULT QueryInterface(REFIID riid, void** object) override { return CBaseFilter::QueryInterface(riid, object); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IMediaSeeking) {
            *object = static_cast<IMediaSeeking*>(this);
            AddRef();
            return S_OK;
        }
        return CBaseFilter::NonDelegatingQueryInterface(riid, object);
    }
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

    std::vector<FILTER_STATE> states_at_seeks;
    std::function<void()> during_seek;   // run inside each new start, as a splitter's wait for its bytes

private:
    HRESULT ChangeStart() override
    {
        states_at_seeks.push_back(m_State);
        if (during_seek) during_seek();
        return S_OK;
    }
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }
    CCritSec m_lock, m_seek_lock;
};

}
