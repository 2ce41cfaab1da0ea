/*
 * Implements CPU-memory Direct3D 9 surfaces and single-level textures for the software device. A
 * SoftwareSurface keeps width*height 32-bit pixels. A clear is recorded as a pending fill and
 * written only when the pixels are next used: LockRect, GetDC, image, source_image and
 * hand_to_window write it first. draw_target instead passes the pending clear to the draws so each
 * row is written once. Each surface also tracks, per row, the columns outside which pixels are
 * zero, and drops that knowledge on any direct write. A texture's level surface forwards its
 * reference counting to the texture, and GetDC wraps the pixels in a cairo image surface until
 * ReleaseDC.
 */
#include "SoftwareResources.h"

#include "platform/window/PresentWindow.h"

#include "platform/base/DebugLog.h"

#include <cairo.h>

// The HDC handed out points at this pair: a cairo image surface over the pixel buffer and the
// context that draws into it.
struct HDC__ {
    cairo_surface_t* surface;
    cairo_t* cairo;
};

namespace plat {

void DeviceContextClose::operator()(HDC__* dc) const
{
    // The context goes first, then the surface is flushed so drawing still pending in cairo
    // reaches the pixel buffer before the surface is released.
    cairo_destroy(dc->cairo);
    cairo_surface_flush(dc->surface);
    cairo_surface_destroy(dc->surface);
    delete dc;
}

_cairo* device_context_cairo(HDC dc) { return dc ? dc->cairo : nullptr; }

SoftwareSurface::SoftwareSurface(std::shared_ptr<DeviceCore> core, IUnknown* container, UINT width, UINT height,
                                 D3DFORMAT format, D3DPOOL pool, DWORD usage)
    : m_core(std::move(core)), m_container(container), m_width(width), m_height(height), m_format(format),
      m_pool(pool), m_usage(usage), m_pixels(std::size_t(width) * height, 0u)
{
    // Default-pool surfaces are counted in the shared core, which outlives the device; the
    // destructor undoes the count.
    if (m_pool == D3DPOOL_DEFAULT) ++m_core->default_pool;
}

SoftwareSurface::~SoftwareSurface()
{
    if (m_pool == D3DPOOL_DEFAULT) --m_core->default_pool;
}

HRESULT SoftwareSurface::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DSurface9) {
        *object = static_cast<IDirect3DSurface9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SoftwareSurface::AddRef()
{
    // With a container, the surface lives exactly as long as the texture: references go to the
    // texture and m_refs is never touched, so a texture level is never deleted on its own.
    if (m_container) return m_container->AddRef();
    return ++m_refs;
}

ULONG SoftwareSurface::Release()
{
    if (m_container) return m_container->Release();
    ULONG left = --m_refs;
    // A standalone surface starts at one reference for its creator and deletes itself when the
    // count reaches zero.
    if (left == 0) delete this;
    return left;
}

HRESULT SoftwareSurface::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr) return D3DERR_INVALIDCALL;
    // The device pointer is read under the core lock because it becomes null once the device dies,
    // which gives D3DERR_INVALIDCALL here.
    std::scoped_lock hold(m_core->lock);
    *device = m_core->device;
    if (*device == nullptr) return D3DERR_INVALIDCALL;
    (*device)->AddRef();
    return D3D_OK;
}

HRESULT SoftwareSurface::GetContainer(REFIID riid, void** container)
{
    if (container == nullptr) return E_POINTER;
    if (m_container) return m_container->QueryInterface(riid, container);
    *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT SoftwareSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{m_format, D3DRTYPE_SURFACE, m_usage, m_pool, D3DMULTISAMPLE_NONE, 0, m_width, m_height};
    return D3D_OK;
}

HRESULT SoftwareSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (locked == nullptr) return D3DERR_INVALIDCALL;
    LONG x = 0, y = 0;
    if (rect) {
        // The rect must be non-empty and inside the surface, with right and bottom exclusive: on a
        // 4x4 surface {0,0,4,4} is accepted and {0,0,5,4} is not.
        if (rect->left < 0 || rect->top < 0 || rect->right > LONG(m_width) || rect->bottom > LONG(m_height) ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        x = rect->left;
        y = rect->top;
    }
    // The caller gets writable memory, so the zero-column knowledge is dropped and any pending
    // clear is written first so the caller sees cleared pixels.
    m_drawn_known.store(false, std::memory_order_relaxed);
    write_pending_clear();
    locked->Pitch = INT(m_width * 4);
    // Pitch is in bytes while m_pixels is indexed in 32-bit words: a rect starting at (2,1) on a
    // width-8 surface points at word 1*8+2 = 10.
    locked->pBits = m_pixels.data() + std::size_t(y) * m_width + x;
    return D3D_OK;
}

HRESULT SoftwareSurface::GetDC(HDC* dc)
{
    if (dc == nullptr) return D3DERR_INVALIDCALL;
    *dc = nullptr;
    // Only one context at a time, and only for the two 32-bit formats cairo can draw into
    // directly.
    if (m_dc || (m_format != D3DFMT_X8R8G8B8 && m_format != D3DFMT_A8R8G8B8)) return D3DERR_INVALIDCALL;
    m_drawn_known.store(false, std::memory_order_relaxed);
    write_pending_clear();
    // Our texels are premultiplied ARGB words, which is cairo's ARGB32; an
    // X8R8G8B8 surface is opaque to cairo whatever its unused bytes hold.
    if (m_format == D3DFMT_X8R8G8B8) {
        for (auto& texel : m_pixels) texel |= 0xff000000u;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(m_pixels.data()), CAIRO_FORMAT_ARGB32, int(m_width), int(m_height),
        int(m_width * 4));
    // m_dc owns the context and surface; its deleter frees them on ReleaseDC or when the surface
    // is destroyed.
    m_dc.reset(new HDC__{surface, cairo_create(surface)});
    *dc = m_dc.get();
    return D3D_OK;
}

HRESULT SoftwareSurface::ReleaseDC(HDC dc)
{
    if (dc == nullptr || dc != m_dc.get()) return D3DERR_INVALIDCALL;
    m_dc.reset();
    // Cairo may have written alpha below 255, so X8R8G8B8 pixels are made opaque again once the
    // context is gone.
    if (m_format == D3DFMT_X8R8G8B8) {
        for (auto& texel : m_pixels) texel |= 0xff000000u;
    }
    return D3D_OK;
}

raster::Image SoftwareSurface::pixels_as_they_are()
{
    // The stride equals the width in words; the last field marks an X8R8G8B8 surface as opaque.
    return raster::Image{m_pixels.data(), int(m_width), int(m_height), int(m_width), m_format == D3DFMT_X8R8G8B8};
}

raster::Image SoftwareSurface::image()
{
    m_drawn_known.store(false, std::memory_order_relaxed);
    write_pending_clear();
    return pixels_as_they_are();
}

raster::Image SoftwareSurface::source_image()
{
    write_pending_clear();
    raster::Image source = pixels_as_they_are();
    // The zero columns are offered to readers only while they are known.
    if (m_drawn_known.load(std::memory_order_relaxed)) source.drawn = &m_drawn;
    return source;
}

raster::Image SoftwareSurface::draw_target()
{
    raster::Image target = pixels_as_they_are();
    // The clear stays pending here rather than being written; the draw code gets m_clear and
    // writes each row as it reaches it.
    if (m_clear_pending.load(std::memory_order_relaxed)) target.pending = &m_clear;
    if (m_drawn_known.load(std::memory_order_relaxed)) target.drawn = &m_drawn;
    return target;
}

void SoftwareSurface::clear(raster::Box box, D3DCOLOR color)
{
    // m_clear holds one clear only, so an older pending clear is written before the new one is
    // recorded.
    write_pending_clear();
    raster::defer_fill(m_clear, pixels_as_they_are(), box, color);
    // defer_fill may leave no rows to write, in which case nothing is marked pending.
    m_clear_pending.store(m_clear.rows_left > 0, std::memory_order_release);
    // A zero clear covering the whole surface makes every row zero, so each row gets the empty
    // columns {0,0}.
    if (m_clear.value == 0 && box.left <= 0 && box.top <= 0 && box.right >= int(m_width) &&
        box.bottom >= int(m_height)) {
        m_drawn.assign(m_height, raster::Columns{0, 0});
        m_drawn_known.store(true, std::memory_order_relaxed);
    } else if (m_clear.value != 0 && m_drawn_known.load(std::memory_order_relaxed)) {
        for (int y = std::max(box.top, 0); y < std::min(box.bottom, int(m_height)); ++y) {
            raster::Columns& drawn = m_drawn[std::size_t(y)];
            drawn = drawn.left < drawn.right
                        ? raster::Columns{std::min(drawn.left, box.left), std::max(drawn.right, box.right)}
                        : raster::Columns{box.left, box.right};
        }
    }
}

// Readers on other threads (a locked texture) take the device's lock only
// when there is something to write.
void SoftwareSurface::write_pending_clear()
{
    // The acquire load lets callers with nothing pending skip the lock; it pairs with the release
    // store below, made after the rows are written.
    if (!m_clear_pending.load(std::memory_order_acquire)) return;
    std::scoped_lock hold(m_core->lock);
    raster::write_pending(pixels_as_they_are(), m_clear);
    m_clear_pending.store(false, std::memory_order_release);
}

bool SoftwareSurface::hand_to_window(HWND window, int shown_width, int shown_height, const RECT* drawn)
{
    // A context handed out still draws into these pixels.
    if (m_dc || m_format != D3DFMT_A8R8G8B8) return false;
    // The window may hand back a different buffer, so the zero-column knowledge is dropped and the
    // pending clear is written before the pixels leave.
    m_drawn_known.store(false, std::memory_order_relaxed);
    write_pending_clear();
    // With a drawn rect, the swap variant is told that only that part of the client pixels is new.
    return drawn ? present_frame_swap_within(window, m_pixels, int(m_width), int(m_height), shown_width, shown_height,
                                             *drawn)
                 : present_frame_swap(window, m_pixels, int(m_width), int(m_height), shown_width, shown_height);
}

void SoftwareSurface::resize(UINT width, UINT height)
{
    m_width = width;
    m_height = height;
    // New pixels, never the old ones cleared: the present window knows pixels
    // it handed back by where they lie, and these no longer hold its frame.
    std::vector<std::uint32_t>(std::size_t(width) * height, 0u).swap(m_pixels);
    // A pending clear refers to the old size, so it is dropped rather than written.
    m_clear.rows_left = 0;
    m_clear_pending.store(false, std::memory_order_release);
    m_drawn_known.store(false, std::memory_order_relaxed);
}

// The level surface gets this texture as its container, so its AddRef and Release count on the
// texture.
SoftwareTexture::SoftwareTexture(std::shared_ptr<DeviceCore> core, UINT width, UINT height, D3DFORMAT format,
                                 D3DPOOL pool, DWORD usage)
    : m_level(std::move(core), this, width, height, format, pool, usage)
{
}

HRESULT SoftwareTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level != 0) return D3DERR_INVALIDCALL;
    return m_level.GetDesc(desc);
}

HRESULT SoftwareTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    // Only level 0 exists; the embedded surface is returned, and its AddRef lands on this texture.
    if (level != 0 || surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = &m_level;
    m_level.AddRef();
    return D3D_OK;
}

HRESULT SoftwareTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level != 0) return D3DERR_INVALIDCALL;
    return m_level.LockRect(locked, rect, flags);
}

// Nothing needs unlocking because LockRect hands out the pixel buffer itself.
HRESULT SoftwareTexture::UnlockRect(UINT level) { return level == 0 ? D3D_OK : D3DERR_INVALIDCALL; }

// dynamic_cast yields null for interfaces that are not this layer's classes.
SoftwareTexture* software_texture(IDirect3DBaseTexture9* texture) { return dynamic_cast<SoftwareTexture*>(texture); }

SoftwareSurface* software_surface(IDirect3DSurface9* surface) { return dynamic_cast<SoftwareSurface*>(surface); }

}
