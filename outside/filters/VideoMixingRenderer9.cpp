/*
 * Implements the VMR-9 filter on RendererBase. picture_of reads size, aspect and pixel format from
 * the input's VIDEOINFOHEADER or VIDEOINFOHEADER2, and input_connected builds a SurfaceWriter and
 * the allocation request from them. For each sample, render waits for its start time, drops a late
 * picture, and calls show. In renderless mode with an allocator, show has the allocator initialize
 * its device once, takes a surface, converts the sample into it with libswscale and calls
 * PresentImage. It then records the shown position for GetSinkPosition. m_lock guards the state
 * shared between the streaming thread and the interface callers, and the allocator is always
 * called outside it.
 */
#include "VideoMixingRenderer9.h"

#include "platform/dshow/MediaFormats.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>

namespace filters {

namespace {

constexpr REFERENCE_TIME frame_without_stop = 400000;   // 40 ms: how late an open-ended picture may be
// A width or height above this makes picture_of refuse the type.
constexpr LONG largest_side = 8192;
// Treated as YUV420P like YV12, but with U before V.
const GUID MEDIASUBTYPE_I420 = plat::fourcc_guid(MAKEFOURCC('I', '4', '2', '0'));

struct Picture {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    bool bottom_up = false;
    SIZE aspect{};
};

// What the input's type says of its pictures; no format for one we do not read.
Picture picture_of(const CMediaType& type)
{
    Picture p;
    const BITMAPINFOHEADER* header = nullptr;
    // The format block's length is checked before it is read as a header.
    if (*type.FormatType() == FORMAT_VideoInfo && type.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
        header = &reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->bmiHeader;
    } else if (*type.FormatType() == FORMAT_VideoInfo2 && type.FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
        const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(type.Format());
        header = &vih2->bmiHeader;
        // Only VIDEOINFOHEADER2 carries an aspect. A zero or negative one falls back to the
        // picture's size below.
        p.aspect = {LONG(vih2->dwPictAspectRatioX), LONG(vih2->dwPictAspectRatioY)};
    }
    // The returned Picture keeps AV_PIX_FMT_NONE, which check_input takes as a refusal.
    if (header == nullptr || *type.Type() != MEDIATYPE_Video || header->biWidth <= 0 ||
        header->biWidth > largest_side || header->biHeight == 0 || std::abs(header->biHeight) > largest_side)
        return p;
    p.width = header->biWidth;
    p.height = std::abs(header->biHeight);
    // Example: 720x480 with no aspect gives 720:480.
    if (p.aspect.cx <= 0 || p.aspect.cy <= 0) p.aspect = {p.width, p.height};
    const GUID& sub = *type.Subtype();
    if (sub == MEDIASUBTYPE_RGB32) {
        p.format = AV_PIX_FMT_BGR0;
        // Only RGB32 can be bottom-up, when biHeight is positive. The YUV formats are read
        // top-down whatever the sign.
        p.bottom_up = header->biHeight > 0;
    } else if (sub == MEDIASUBTYPE_YV12 || sub == MEDIASUBTYPE_I420) {
        // Any other subtype leaves the format at NONE, so the type is refused.
        p.format = AV_PIX_FMT_YUV420P;
    } else if (sub == MEDIASUBTYPE_YUY2) {
        p.format = AV_PIX_FMT_YUYV422;
    }
    return p;
}

}

// Converts the input's pictures into X8R8G8B8 surfaces of their size.
class SurfaceWriter {
public:
    // v_first is true for YV12, whose V plane follows the luma, and false for I420.
    SurfaceWriter(const Picture& picture, bool v_first) : m_picture(picture), m_v_first(v_first) {}
    ~SurfaceWriter() { sws_freeContext(m_sws); }
    SurfaceWriter(const SurfaceWriter&) = delete;
    SurfaceWriter& operator=(const SurfaceWriter&) = delete;

    const Picture& picture() const { return m_picture; }

    HRESULT write(const BYTE* data, std::size_t size, IDirect3DSurface9* surface)
    {
        const BYTE* planes[4] = {};
        int strides[4] = {};
        // A short sample is refused before the surface is locked.
        if (!layout(data, size, planes, strides)) return E_INVALIDARG;
        // Made once: the picture never changes, and a cached context would be
        // made again for every picture, since libswscale keeps BGR0 as BGRA
        // and the cache then never matches what is asked for.
        if (m_sws == nullptr)
            m_sws = sws_getContext(m_picture.width, m_picture.height, m_picture.format, m_picture.width,
                                   m_picture.height, AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr, nullptr);
        // When creation fails, the next write tries again.
        if (m_sws == nullptr) return E_OUTOFMEMORY;
        D3DLOCKED_RECT locked{};
        const HRESULT hr = surface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr)) return hr;
        uint8_t* out[4] = {static_cast<uint8_t*>(locked.pBits)};
        int out_strides[4] = {locked.Pitch};
        // The surface is one packed plane written at its own pitch, which may be wider than width
        // * 4.
        sws_scale(m_sws, planes, strides, 0, m_picture.height, out, out_strides);
        surface->UnlockRect();
        return S_OK;
    }

private:
    // The planes of a picture laid out as DirectShow lays them; false when
    // the sample is too short to hold one.
    bool layout(const BYTE* data, std::size_t size, const BYTE* planes[4], int strides[4]) const
    {
        const int w = m_picture.width, h = m_picture.height;
        if (m_picture.format == AV_PIX_FMT_YUV420P) {
            // Example: 721x481 gives cw 361, luma 346801 and chroma 361 * 241 = 87001, so at least
            // 520803 bytes.
            const int cw = (w + 1) / 2;
            const std::size_t luma = std::size_t(w) * h, chroma = std::size_t(cw) * ((h + 1) / 2);
            if (size < luma + 2 * chroma) return false;
            planes[0] = data;
            // libswscale's YUV420P takes U as plane 1 and V as plane 2. For YV12 the plane after
            // the luma is V and goes to index 2.
            planes[m_v_first ? 2 : 1] = data + luma;
            planes[m_v_first ? 1 : 2] = data + luma + chroma;
            strides[0] = w;
            strides[1] = strides[2] = cw;
            return true;
        }
        // BGR0 has 4 bytes per pixel. YUYV has 4 bytes per pair of pixels with odd widths rounded
        // up, so 721 gives 361 * 4 = 1444.
        const int stride = m_picture.format == AV_PIX_FMT_BGR0 ? w * 4 : (w + 1) / 2 * 4;
        if (size < std::size_t(stride) * h) return false;
        // A bottom-up bitmap starts with its last line.
        planes[0] = m_picture.bottom_up ? data + std::size_t(stride) * (h - 1) : data;
        // A negative stride walks upward from the last line.
        strides[0] = m_picture.bottom_up ? -stride : stride;
        return true;
    }

    const Picture m_picture;
    const bool m_v_first;
    SwsContext* m_sws = nullptr;
};

VideoMixingRenderer9::VideoMixingRenderer9()
    : RendererBase(u"Video Mixing Renderer 9", CLSID_VideoMixingRenderer9, u"VMR Input0")
{
}

VideoMixingRenderer9::~VideoMixingRenderer9() = default;

HRESULT VideoMixingRenderer9::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (iid == IVMRFilterConfig9::iid) *object = static_cast<IVMRFilterConfig9*>(this);
    else if (iid == IVMRSurfaceAllocatorNotify9::iid) *object = static_cast<IVMRSurfaceAllocatorNotify9*>(this);
    else if (iid == IVMRMixerControl9::iid) *object = static_cast<IVMRMixerControl9*>(this);
    else return RendererBase::NonDelegatingQueryInterface(iid, object);
    AddRef();
    return S_OK;
}

HRESULT VideoMixingRenderer9::SetNumberOfStreams(DWORD streams)
{
    // Only 1 to 16 is accepted. The count is stored and reported but used nowhere else here.
    if (streams < 1 || streams > 16) return E_INVALIDARG;
    std::scoped_lock hold(m_lock);
    m_streams = streams;
    return S_OK;
}

HRESULT VideoMixingRenderer9::GetNumberOfStreams(DWORD* streams)
{
    if (streams == nullptr) return E_POINTER;
    std::scoped_lock hold(m_lock);
    *streams = m_streams;
    return S_OK;
}

HRESULT VideoMixingRenderer9::SetRenderingMode(DWORD mode)
{
    if (mode != VMR9Mode_Windowed && mode != VMR9Mode_Windowless && mode != VMR9Mode_Renderless) return E_INVALIDARG;
    // The mode changes only while stopped.
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    std::scoped_lock hold(m_lock);
    m_mode = mode;
    return S_OK;
}

HRESULT VideoMixingRenderer9::GetRenderingMode(DWORD* mode)
{
    if (mode == nullptr) return E_POINTER;
    std::scoped_lock hold(m_lock);
    *mode = m_mode;
    return S_OK;
}

HRESULT VideoMixingRenderer9::AdviseSurfaceAllocator(DWORD_PTR user_id, IVMRSurfaceAllocator9* allocator)
{
    std::scoped_lock hold(m_lock);
    // A null allocator leaves m_allocator empty, and allocator_ready then presents nothing.
    // Clearing m_device_ready makes the new allocator initialize its device before the next
    // picture.
    m_allocator = plat::ComPtr<IVMRSurfaceAllocator9>(allocator);
    m_user_id = user_id;
    m_device_ready = false;
    return S_OK;
}

HRESULT VideoMixingRenderer9::SetD3DDevice(IDirect3DDevice9* device, HMONITOR)
{
    if (device == nullptr) return E_POINTER;
    std::scoped_lock hold(m_lock);
    m_device = plat::ComPtr<IDirect3DDevice9>(device);
    return S_OK;
}

// Surfaces made on the old device are no use on the new one: the allocator
// is asked again before the next picture.
HRESULT VideoMixingRenderer9::ChangeD3DDevice(IDirect3DDevice9* device, HMONITOR monitor)
{
    const HRESULT hr = SetD3DDevice(device, monitor);
    if (SUCCEEDED(hr)) {
        std::scoped_lock hold(m_lock);
        m_device_ready = false;
    }
    return hr;
}

HRESULT VideoMixingRenderer9::AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* buffers,
                                                    IDirect3DSurface9** surfaces)
{
    if (info == nullptr || buffers == nullptr || surfaces == nullptr) return E_POINTER;
    if (*buffers == 0 || info->dwWidth == 0 || info->dwHeight == 0) return E_INVALIDARG;
    plat::ComPtr<IDirect3DDevice9> device;
    {
        std::scoped_lock hold(m_lock);
        // The device is copied out under the lock and used outside it, so a ChangeD3DDevice
        // meanwhile does not release it mid-call.
        device = m_device;
    }
    if (!device) return E_FAIL;
    return make_vmr9_surfaces(device.get(), *info, *buffers, surfaces);
}

HRESULT make_vmr9_surfaces(IDirect3DDevice9* device, const VMR9AllocationInfo& info, DWORD buffers,
                           IDirect3DSurface9** surfaces)
{
    // Format codes above this bound become X8R8G8B8, and smaller ones are used as asked.
    const D3DFORMAT format = info.Format > D3DFORMAT(0x30303030) ? D3DFMT_X8R8G8B8 : info.Format;
    for (DWORD i = 0; i < buffers; ++i) {
        HRESULT hr;
        if (info.dwFlags & VMR9AllocFlag_TextureSurface) {
            plat::ComPtr<IDirect3DTexture9> texture;
            hr = device->CreateTexture(info.dwWidth, info.dwHeight, 1, D3DUSAGE_RENDERTARGET, format,
                                       D3DPOOL_DEFAULT, texture.put(), nullptr);
            if (SUCCEEDED(hr)) hr = texture->GetSurfaceLevel(0, &surfaces[i]);
        } else {
            hr = device->CreateOffscreenPlainSurface(info.dwWidth, info.dwHeight, format, D3DPOOL_DEFAULT,
                                                     &surfaces[i], nullptr);
        }
        if (FAILED(hr)) {
            // Surfaces 0 to i-1 are released and nulled, so the caller keeps none.
            for (DWORD made = 0; made < i; ++made) {
                surfaces[made]->Release();
                surfaces[made] = nullptr;
            }
            return hr;
        }
    }
    return S_OK;
}

HRESULT VideoMixingRenderer9::SetMixingPrefs(DWORD prefs)
{
    std::scoped_lock hold(m_lock);
    m_mixing_prefs = prefs;
    return S_OK;
}

HRESULT VideoMixingRenderer9::GetMixingPrefs(DWORD* prefs)
{
    if (prefs == nullptr) return E_POINTER;
    std::scoped_lock hold(m_lock);
    *prefs = m_mixing_prefs;
    return S_OK;
}

HRESULT VideoMixingRenderer9::GetSinkPosition(REFERENCE_TIME* position)
{
    if (position == nullptr) return E_POINTER;
    std::scoped_lock hold(m_lock);
    *position = m_shown < 0 ? 0 : m_shown;
    return m_shown < 0 ? S_FALSE : S_OK;
}

HRESULT VideoMixingRenderer9::check_input(const CMediaType& type) const
{
    return picture_of(type).format != AV_PIX_FMT_NONE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoMixingRenderer9::input_connected(const CMediaType& type)
{
    const Picture picture = picture_of(type);
    auto writer = std::make_unique<SurfaceWriter>(picture, *type.Subtype() == MEDIASUBTYPE_YV12);
    std::scoped_lock hold(m_lock);
    m_writer = std::move(writer);
    // One offscreen X8R8G8B8 surface of the picture's size, with the aspect from the type and the
    // picture's size as the native size.
    m_allocation = VMR9AllocationInfo{VMR9AllocFlag_OffscreenSurface, DWORD(picture.width), DWORD(picture.height),
                                      D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, 1, picture.aspect,
                                      SIZE{picture.width, picture.height}};
    // The next picture calls InitializeDevice again with the new size.
    m_device_ready = false;
    return S_OK;
}

bool VideoMixingRenderer9::late(REFERENCE_TIME start, REFERENCE_TIME stop)
{
    REFERENCE_TIME now = 0;
    // When not running or without a clock, no picture counts as late.
    if (m_State != State_Running || FAILED(StreamTime(now))) return false;
    // Example: start and stop both 1,000,000 (no usable stop) make the picture late once the clock
    // passes 1,400,000. With stop at 1,200,000 it is late past 1,200,000.
    return now > (stop > start ? stop : start + frame_without_stop);
}

void VideoMixingRenderer9::render(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, stop = 0;
    // An untimed sample is shown at once, with start and stop left at 0.
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    if (sample->IsPreroll() == S_OK) return;
    // A paused graph shows where it stands: the first picture after a start
    // or a seek at once, the rest when the clock reaches them.
    if (m_State == State_Paused && !shown_since_flush()) show(sample, start, stop);
    if (timed && (!wait_until(start) || late(start, stop))) return;
    show(sample, start, stop);
}

bool VideoMixingRenderer9::shown_since_flush() const
{
    std::scoped_lock hold(m_lock);
    return m_shown >= 0;
}

void VideoMixingRenderer9::show(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    plat::ComPtr<IVMRSurfaceAllocator9> allocator;
    DWORD_PTR id = 0;
    if (interrupted()) return;
    // Without a ready allocator (another mode, no allocator or writer, or a refused
    // InitializeDevice), nothing is presented, but the position is still recorded. A failed
    // present records nothing.
    if (allocator_ready(allocator, id) && FAILED(present(allocator.get(), id, sample, start, stop))) return;
    // Under the lock discard() takes after a flush is counted: a picture of
    // before a seek does not stand for where the stream is.
    std::scoped_lock hold(m_lock);
    // The position is media time. Example: segment start 50,000,000 plus sample start 2,000,000
    // gives 52,000,000.
    if (!interrupted()) m_shown = segment_start() + start;
}

// A flush (a seek) leaves nothing of the old place shown; a stop keeps the
// last picture's place, where the stream ended or was stopped.
void VideoMixingRenderer9::discard()
{
    if (IsStopped()) return;
    std::scoped_lock hold(m_lock);
    m_shown = -1;
}

bool VideoMixingRenderer9::allocator_ready(plat::ComPtr<IVMRSurfaceAllocator9>& allocator, DWORD_PTR& id)
{
    VMR9AllocationInfo info;
    {
        std::scoped_lock hold(m_lock);
        // Presenting needs renderless mode, an advised allocator and a connected input.
        if (m_mode != VMR9Mode_Renderless || !m_allocator || !m_writer) return false;
        allocator = m_allocator;
        id = m_user_id;
        // After one successful InitializeDevice, later pictures skip straight to presenting.
        if (m_device_ready) return true;
        info = m_allocation;
    }
    // Outside the lock: the allocator calls back (AllocateSurfaceHelper).
    DWORD buffers = 1;
    const HRESULT hr = allocator->InitializeDevice(id, &info, &buffers);
    std::scoped_lock hold(m_lock);
    // If AdviseSurfaceAllocator replaced the allocator during the call, nothing is marked ready,
    // and the next picture asks the new one.
    m_device_ready = SUCCEEDED(hr) && m_allocator == allocator;
    return m_device_ready;
}

HRESULT VideoMixingRenderer9::present(IVMRSurfaceAllocator9* allocator, DWORD_PTR id, IMediaSample* sample,
                                      REFERENCE_TIME start, REFERENCE_TIME stop)
{
    plat::ComPtr<IDirect3DSurface9> surface;
    // Surface index 0: the allocation asks for one buffer.
    HRESULT hr = allocator->GetSurface(id, 0, 0, surface.put());
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    if (FAILED(hr = sample->GetPointer(&data))) return hr;
    VMR9PresentationInfo info{};
    {
        std::scoped_lock hold(m_lock);
        // Written under the lock because input_connected may replace the writer.
        if (!m_writer) return E_UNEXPECTED;
        const Picture& p = m_writer->picture();
        // A negative data length becomes 0, which layout refuses.
        hr = m_writer->write(data, static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0)),
                             surface.get());
        info.szAspectRatio = p.aspect;
        info.rcSrc = info.rcDst = RECT{0, 0, p.width, p.height};
    }
    if (FAILED(hr)) return hr;
    // The presenter is the allocator object itself, reached through QueryInterface.
    plat::ComPtr<IVMRImagePresenter9> presenter = plat::ComPtr<IVMRSurfaceAllocator9>(allocator).as<IVMRImagePresenter9>();
    if (!presenter) return E_NOINTERFACE;
    info.dwFlags = VMR9Sample_TimeValid | (sample->IsSyncPoint() == S_OK ? VMR9Sample_SyncPoint : 0);
    info.lpSurf = surface.get();
    info.rtStart = start;
    info.rtEnd = stop;
    return presenter->PresentImage(id, &info);
}

}
