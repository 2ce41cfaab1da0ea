/*
 * Connects a LavfParser to the base splitter filter. CreateOutputs builds and opens a new parser
 * over the given reader, and the demultiplexing thread's init, seek and loop steps pass through to
 * it. WMAsfReader adds IFileSourceFilter: Load opens the file through an AsyncFileSource, takes
 * the IAsyncReader of that source's first pin, and makes the outputs from it. It keeps both the
 * source and the reader for as long as the parser reads through them.
 */
#include "LavfSplitter.h"

#include "platform/com/Com.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/AsyncFileSource.h"

#include <cstring>

namespace filters {

LavfSplitter::LavfSplitter(const WCHAR* name, const CLSID& clsid, std::vector<std::string_view> formats,
                           StreamOutput output)
    : CBaseSplitterFilter(name, &m_result, clsid), m_formats(std::move(formats)), m_output(output)
{
}

LavfSplitter::~LavfSplitter()
{
    StopDemuxThread();
}

HRESULT LavfSplitter::CreateOutputs(IAsyncReader* reader)
{
    // The old parser goes before the new one opens. If Open fails, m_parser stays empty and every
    // demultiplexing step does nothing.
    m_parser.reset();
    auto parser = std::make_unique<LavfParser>(this, m_formats, m_output);
    const HRESULT hr = parser->Open(reader);
    if (FAILED(hr)) return hr;
    m_parser = std::move(parser);
    // A fresh file plays from 0 to its whole duration, with no seek pending.
    m_duration = m_stop = m_new_stop = m_parser->GetDuration();
    m_current = 0;
    m_new_start = 0;
    return hr;
}

bool LavfSplitter::DemuxInit()
{
    if (m_parser) m_parser->DemuxInit();
    return true;
}

bool LavfSplitter::DemuxSeek(REFERENCE_TIME start)
{
    if (m_parser) m_parser->DemuxSeek(start);
    return true;
}

bool LavfSplitter::DemuxLoop()
{
    if (m_parser) m_parser->DemuxLoop();
    return true;
}

WMAsfReader::WMAsfReader() : LavfSplitter(u"WM ASF Reader", CLSID_WMAsfReader, {"asf"}, StreamOutput::Decoded) {}

WMAsfReader::~WMAsfReader()
{
    StopDemuxThread();   // it reads through m_reader
}

HRESULT WMAsfReader::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (riid != IID_IFileSourceFilter) return LavfSplitter::NonDelegatingQueryInterface(riid, object);
    *object = static_cast<IFileSourceFilter*>(this);
    AddRef();
    return S_OK;
}

HRESULT WMAsfReader::Load(LPCWSTR file_name, const AM_MEDIA_TYPE*)
{
    if (file_name == nullptr) return E_POINTER;
    CAutoLock hold(FilterLock());
    // m_reader is set only after a load succeeds, so a failed Load may be tried again.
    if (m_reader) return E_UNEXPECTED;   // one file per reader
    plat::ComPtr<IBaseFilter> file(new plat::AsyncFileSource());
    const auto loader = file.as<IFileSourceFilter>();
    if (!loader) return E_NOINTERFACE;
    HRESULT hr = loader->Load(file_name, nullptr);
    if (FAILED(hr)) return hr;
    plat::ComPtr<IAsyncReader> reader;
    CBasePin* pin = static_cast<plat::AsyncFileSource*>(file.get())->GetPin(0);
    if (pin == nullptr || FAILED(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.put()))))
        return E_FAIL;
    // Outputs are made before anything is stored. On failure the local pointers release the source
    // and its reader.
    if (FAILED(hr = CreateOutputs(reader.get()))) return hr;
    m_file = std::move(file);
    m_reader = std::move(reader);
    m_file_name = file_name;
    return S_OK;
}

HRESULT WMAsfReader::GetCurFile(LPWSTR* file_name, AM_MEDIA_TYPE* type)
{
    if (file_name == nullptr) return E_POINTER;
    *file_name = nullptr;
    if (type) *type = {};
    CAutoLock hold(FilterLock());
    // With no file loaded the answer is S_OK and a null name.
    if (!m_reader) return S_OK;
    // The +1 copies the terminator from c_str(), so "a.asf" takes (5 + 1) * 2 = 12 bytes.
    const std::size_t bytes = (m_file_name.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, m_file_name.c_str(), bytes);
    *file_name = copy;
    return S_OK;
}

}
