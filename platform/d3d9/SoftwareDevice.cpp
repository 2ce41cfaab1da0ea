// The software Direct3D object and device.

#include "platform/com/ComObject.h"
#include "SoftwareResources.h"
#include "platform/d3d9/TextureCaps.h"

#include "platform/base/DebugLog.h"
#include "platform/window/PresentWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace plat {

namespace {

// Textures and offscreen surfaces wider or taller than this are refused, and the caps report it as
// both the maximum width and the maximum height.
constexpr UINT max_texture_size = 8192;
// Textures, sampler states and stage states are kept for this many stages, and every setter
// refuses an index at or past it. Draws only ever read stage 0.
constexpr DWORD stage_count = 8;

// A device starts Ready. Only inject moves it to Lost or ResetPending. Reset either returns it to
// Ready or leaves it in ResetPending while default-pool resources remain. Present and draws act
// only when the device is Ready.
enum class DeviceState { Ready, Lost, ResetPending };

// State words are set and read without the device lock: each is one word, a draw
// reads them once, and callers order whole sets of states against their draws
// (the renderer sets and draws under one lock per frame), as with a real device.
template <std::size_t N>
class StateWords {
public:
    // The setters compare a state type against this size, so an out-of-range type is refused
    // instead of indexing past the array.
    static constexpr std::size_t size() { return N; }
    DWORD get(std::size_t index) const { return m_words[index].load(std::memory_order_relaxed); }
    void set(std::size_t index, DWORD value) { m_words[index].store(value, std::memory_order_relaxed); }
    // reset_states calls this first and then sets the non-zero defaults, so any state it does not
    // name reads 0 afterwards.
    void clear()
    {
        for (auto& word : m_words) word.store(0, std::memory_order_relaxed);
    }

private:
    // Value-initialised, so every word reads zero even before reset_states runs.
    std::array<std::atomic<DWORD>, N> m_words{};
};

// These are the only formats accepted for back buffers, textures and offscreen surfaces. Both are
// 32-bit pixels, which matches the D3DCOLOR words that raster reads and writes.
bool valid_format(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }

// n & (n - 1) clears the lowest set bit, so the result is zero only when n has a single bit set.
// For example, 64 & 63 is 0 and passes, while 96 & 95 is 64 and fails. Zero is excluded first
// because 0 & (0 - 1) is also 0.
bool power_of_two(UINT n) { return n != 0 && (n & (n - 1)) == 0; }

// The Direct3D object passes 0 here. The device passes whatever set_texture_caps stored, so a
// power-of-two limit it reports is the same one that CreateTexture then enforces.
D3DCAPS9 software_caps(DWORD texture_caps = 0)
{
    // Value-initialised, so every cap not set below reads as zero, meaning not supported.
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.TextureCaps = texture_caps;   // 0: any size, no power-of-two rule
    // Point and linear minification and magnification; no Gaussian quad.
    caps.TextureFilterCaps = 0x100 | 0x200 | 0x1000000 | 0x2000000;
    caps.MaxTextureWidth = max_texture_size;
    caps.MaxTextureHeight = max_texture_size;
    caps.MaxAnisotropy = 1;
    return caps;
}

// The Direct3D object serves adapter 0 only. Every method that takes an adapter index refuses any
// other value.
class SoftwareDirect3D final : public plat::ComObject<IDirect3D9> {
public:
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (adapter != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
        *mode = D3DDISPLAYMODE{0, 0, 60, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override
    {
        if (adapter != 0 || caps == nullptr) return D3DERR_INVALIDCALL;
        *caps = software_caps();
        return D3D_OK;
    }
    HMONITOR GetAdapterMonitor(UINT adapter) override
    {
        // One screen; its handle only has to be stable and non-null.
        static int monitor;
        // The address of a function-local static stays the same for the life of the program, which
        // gives a handle that is stable and non-null without allocating anything.
        return adapter == 0 ? reinterpret_cast<HMONITOR>(&monitor) : nullptr;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice9** device) override;
};

// Every call that touches surfaces, textures, the viewport or the device state takes the
// DeviceCore lock. Render, sampler and stage states and the FVF are atomics that are set and read
// without the lock.
class SoftwareDevice final : public plat::ComObject<IDirect3DDevice9> {
public:
    SoftwareDevice(IDirect3D9* d3d, const D3DPRESENT_PARAMETERS& params);
    ~SoftwareDevice();

    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swap_chain, D3DDISPLAYMODE* mode) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* src, const RECT* dst, HWND override_window, const RGNDATA* dirty) override;
    HRESULT GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void** shared) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void** shared) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) override;
    HRESULT StretchRect(IDirect3DSurface9* src, const RECT* src_rect, IDirect3DSurface9* dst, const RECT* dst_rect,
                        D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void* vertices, UINT stride) override;

    // Reached through inject_device_loss. It puts the device into Lost or ResetPending so that the
    // loss and Reset paths can be exercised.
    void inject(DeviceLoss loss);
    // Read without the lock by GetDeviceCaps and CreateTexture, so a change applies from the next
    // call onward.
    void set_texture_caps(DWORD caps) { m_texture_caps.store(caps); }
    // Text path: glyph coverage is drawn through fill_coverage with the current target, viewport,
    // stage-0 states and blend states.
    void draw_coverage(const raster::Coverage* glyphs, std::size_t count, D3DCOLOR color);

private:
    void reset_states();
    void full_viewport();
    raster::Box viewport_box();
    bool read_quad(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride, raster::Quad& quad);
    raster::StageState stage_state(const raster::Quad& quad, const SoftwareTexture* texture);
    raster::BlendState blend_state();

    // Shared with every surface and texture created here. They reach the device through its device
    // field, which the destructor nulls under the lock.
    std::shared_ptr<DeviceCore> m_core;                         // its lock guards every field below but the states
    ComPtr<IDirect3D9> m_d3d;
    // These are the caller's parameters with the back-buffer size settled and the format forced to
    // A8R8G8B8. Present reads the window and swap effect from here.
    D3DPRESENT_PARAMETERS m_params;
    DeviceState m_state{DeviceState::Ready};
    ComPtr<SoftwareSurface> m_back_buffer;                      // the one swap chain's back buffer
    // Never null. reset_states and Reset point it back at the back buffer, and SetRenderTarget
    // accepts only surfaces created with render-target usage.
    ComPtr<SoftwareSurface> m_render_target;
    // Always inside the current target: SetViewport checks the bounds, and full_viewport runs
    // after every change of target.
    D3DVIEWPORT9 m_viewport{};
    // Only the pairing of BeginScene and EndScene is checked. Draws do not look at this flag.
    bool m_in_scene{false};
    std::array<ComPtr<IDirect3DBaseTexture9>, stage_count> m_textures;
    // Used by StretchRect, DrawPrimitiveUP and draw_coverage. Each uses it only while holding the
    // lock, so one buffer set serves every draw.
    raster::Scratch m_scratch;                                  // rows of the draw in progress
    std::atomic<DWORD> m_fvf{0};
    std::atomic<DWORD> m_texture_caps{0};                       // set by tests
    // Indexed directly by D3DRENDERSTATETYPE. Values of 256 or more are refused by the setter and
    // the getter.
    StateWords<256> m_render_states;
    std::array<StateWords<16>, stage_count> m_sampler_states;
    std::array<StateWords<16>, stage_count> m_stage_states;
};

// The device type, focus window and flags are ignored. An unknown back-buffer format is accepted
// because the device forces A8R8G8B8 in any case.
HRESULT SoftwareDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS* params,
                                       IDirect3DDevice9** device)
{
    if (adapter != 0 || params == nullptr || device == nullptr) return D3DERR_INVALIDCALL;
    if (params->BackBufferFormat != D3DFMT_UNKNOWN && !valid_format(params->BackBufferFormat)) {
        debug_log("d3d9: back buffer format not supported");
        return D3DERR_NOTAVAILABLE;
    }
    *device = new SoftwareDevice(this, *params);
    return D3D_OK;
}

// A zero back-buffer size takes the device window's client size, as windowed devices do.
void settle_back_buffer_size(D3DPRESENT_PARAMETERS& params)
{
    // Both sizes are replaced when either one is zero. For example, 800 × 0 with a client
    // rectangle of {0, 0, 1024, 768} becomes 1024 × 768. When no client rectangle is available the
    // size falls back to 1 × 1.
    if (params.BackBufferWidth != 0 && params.BackBufferHeight != 0) return;
    auto client = present_client_rect(params.hDeviceWindow);
    params.BackBufferWidth = client ? UINT(client->right) : 1;
    params.BackBufferHeight = client ? UINT(client->bottom) : 1;
}

SoftwareDevice::SoftwareDevice(IDirect3D9* d3d, const D3DPRESENT_PARAMETERS& params)
    : m_core(std::make_shared<DeviceCore>()), m_d3d(d3d), m_params(params)
{
    // This must come before the back buffer is created, because the back buffer's size is taken
    // from these parameters.
    settle_back_buffer_size(m_params);
    m_params.BackBufferFormat = D3DFMT_A8R8G8B8;
    // Lets surfaces and textures that share m_core reach this device until the destructor clears
    // it.
    m_core->device = this;
    // The back buffer belongs to the swap chain, not to the default pool that Reset checks.
    m_back_buffer = ComPtr<SoftwareSurface>::adopt(new SoftwareSurface(
        m_core, nullptr, m_params.BackBufferWidth, m_params.BackBufferHeight, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
        D3DUSAGE_RENDERTARGET));
    // Must follow the back buffer's creation. reset_states makes the back buffer the render target
    // and sizes the viewport from it.
    reset_states();
}

SoftwareDevice::~SoftwareDevice()
{
    // Taken so that anything reading core->device under the same lock sees either the live device
    // or null, never one that is half destroyed.
    std::scoped_lock hold(m_core->lock);
    m_core->device = nullptr;
}

// Runs from the constructor and from a successful Reset. It restores every state, unbinds all
// textures and rebinds the back buffer with a full viewport.
void SoftwareDevice::reset_states()
{
    auto& r = m_render_states;
    // With the words zeroed first, states not set below, such as ALPHABLENDENABLE and
    // ALPHATESTENABLE, start off.
    r.clear();
    r.set(D3DRS_ZENABLE, m_params.EnableAutoDepthStencil ? TRUE : FALSE);
    r.set(D3DRS_ZWRITEENABLE, TRUE);
    r.set(D3DRS_SRCBLEND, D3DBLEND_ONE);
    r.set(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    r.set(D3DRS_CULLMODE, 3);
    r.set(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    r.set(D3DRS_LIGHTING, TRUE);
    r.set(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    r.set(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    r.set(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    r.set(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
    r.set(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    for (DWORD stage = 0; stage < stage_count; ++stage) {
        auto& s = m_sampler_states[stage];
        s.clear();
        s.set(D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        s.set(D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        s.set(D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
        s.set(D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        s.set(D3DSAMP_MINFILTER, D3DTEXF_POINT);
        s.set(D3DSAMP_MAXANISOTROPY, 1);
        auto& t = m_stage_states[stage];
        t.clear();
        // Stage 0 modulates the texture by D3DTA_CURRENT. Every later stage starts disabled. Draws
        // read stage 0 only.
        t.set(D3DTSS_COLOROP, stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        t.set(D3DTSS_ALPHAOP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
        t.set(D3DTSS_COLORARG1, D3DTA_TEXTURE);
        t.set(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        t.set(D3DTSS_COLORARG2, D3DTA_CURRENT);
        t.set(D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        m_textures[stage].reset();
    }
    m_fvf.store(0, std::memory_order_relaxed);
    m_in_scene = false;
    // The target goes back to the back buffer before full_viewport, because full_viewport takes
    // its size from the current target.
    m_render_target = m_back_buffer;
    full_viewport();
}

void SoftwareDevice::full_viewport()
{
    // The viewport covers the whole current target with a depth range of 0 to 1. Call this after
    // m_render_target changes.
    m_viewport = D3DVIEWPORT9{0, 0, m_render_target->width(), m_render_target->height(), 0.0f, 1.0f};
}

raster::Box SoftwareDevice::viewport_box()
{
    // The int conversions cannot overflow, because SetViewport keeps X + Width and Y + Height
    // within the target's size.
    return raster::Box{int(m_viewport.X), int(m_viewport.Y), int(m_viewport.X + m_viewport.Width),
                       int(m_viewport.Y + m_viewport.Height)};
}

HRESULT SoftwareDevice::TestCooperativeLevel()
{
    std::scoped_lock hold(m_core->lock);
    switch (m_state) {
    case DeviceState::Lost: return D3DERR_DEVICELOST;
    case DeviceState::ResetPending: return D3DERR_DEVICENOTRESET;
    default: return D3D_OK;
    }
}

HRESULT SoftwareDevice::GetDirect3D(IDirect3D9** d3d)
{
    if (d3d == nullptr) return D3DERR_INVALIDCALL;
    *d3d = m_d3d.get();
    (*d3d)->AddRef();
    return D3D_OK;
}

HRESULT SoftwareDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = software_caps(m_texture_caps.load());
    return D3D_OK;
}

HRESULT SoftwareDevice::GetDisplayMode(UINT swap_chain, D3DDISPLAYMODE* mode)
{
    if (swap_chain != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    *mode = D3DDISPLAYMODE{m_params.BackBufferWidth, m_params.BackBufferHeight, 60, D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT SoftwareDevice::Reset(D3DPRESENT_PARAMETERS* params)
{
    if (params == nullptr) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    // A lost device cannot be reset. Only inject moves it out of Lost.
    if (m_state == DeviceState::Lost) return D3DERR_DEVICELOST;
    // Bound textures and targets hold references: drop them before counting what is left.
    for (auto& texture : m_textures) texture.reset();
    m_render_target = m_back_buffer;
    // Any default-pool resource still alive refuses the reset and leaves the device in
    // ResetPending. TestCooperativeLevel then reports D3DERR_DEVICENOTRESET until a later Reset
    // succeeds. Textures and the render target have already been unbound at this point.
    if (m_core->default_pool > 0) {
        debug_log("d3d9: Reset refused: " + std::to_string(m_core->default_pool.load()) +
                  " default-pool resources are still alive");
        m_state = DeviceState::ResetPending;
        return D3DERR_INVALIDCALL;
    }
    // The settled size and forced format are written back to the caller's parameters, so the
    // caller sees the buffer it actually got.
    D3DPRESENT_PARAMETERS next = *params;
    settle_back_buffer_size(next);
    next.BackBufferFormat = D3DFMT_A8R8G8B8;
    *params = next;
    m_params = next;
    // The back buffer is resized in place, so the surface object is kept. reset_states then
    // rebinds it and sizes the viewport to the new size.
    m_back_buffer->resize(m_params.BackBufferWidth, m_params.BackBufferHeight);
    reset_states();
    m_state = DeviceState::Ready;
    return D3D_OK;
}

HRESULT SoftwareDevice::Present(const RECT* src, const RECT* dst, HWND override_window, const RGNDATA*)
{
    std::scoped_lock hold(m_core->lock);
    // ResetPending also reports D3DERR_DEVICELOST here, and no pixels reach the window.
    if (m_state != DeviceState::Ready) return D3DERR_DEVICELOST;
    HWND window = override_window ? override_window : m_params.hDeviceWindow;
    RECT whole{0, 0, LONG(m_back_buffer->width()), LONG(m_back_buffer->height())};
    // The source defaults to the whole back buffer. The destination defaults to the window's
    // client rectangle, or to the whole back buffer when that rectangle is unavailable.
    RECT from = src ? *src : whole;
    RECT to = dst ? *dst : present_client_rect(window).value_or(whole);
    // A discarded back buffer may be left holding anything: a frame whose
    // top-left corner is the whole client area changes places with the
    // window's instead of being copied.
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    // First fast path: the swap effect is discard, the source starts at the origin, and the source
    // equals the destination. The width and height passed are from.right and from.bottom.
    if (m_params.SwapEffect == D3DSWAPEFFECT_DISCARD && from.left == 0 && from.top == 0 && same(from, to) &&
        m_back_buffer->hand_to_window(window, from.right, from.bottom))
        return D3D_OK;
    // A frame drawn within part of the client on the pixels the window handed
    // back at the last swap changes places too: the window mends the rest.
    const std::optional<RECT> client = present_client_rect(window);
    // Second fast path: the client rectangle must start at the origin, and the source rectangle is
    // passed along so only that part counts as drawn. If neither fast path applies, the frame is
    // copied.
    if (m_params.SwapEffect == D3DSWAPEFFECT_DISCARD && same(from, to) && client && client->left == 0 &&
        client->top == 0 && m_back_buffer->hand_to_window(window, client->right, client->bottom, &from))
        return D3D_OK;
    raster::Image frame = m_back_buffer->image();
    // The copy path reads the back buffer's pixels directly. Its pitch is in pixels, as in
    // raster::Image.
    present_frame(window, FrameView{frame.pixels, frame.width, frame.height, frame.pitch}, from, to);
    return D3D_OK;
}

HRESULT SoftwareDevice::GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface)
{
    if (swap_chain != 0 || index != 0 || surface == nullptr) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    *surface = m_back_buffer.get();
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT SoftwareDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                      D3DPOOL pool, IDirect3DTexture9** texture, void**)
{
    if (texture == nullptr) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > max_texture_size || height > max_texture_size) return D3DERR_INVALIDCALL;
    if (!valid_format(format)) {
        debug_log("d3d9: texture format not supported: " + std::to_string(format));
        return D3DERR_NOTAVAILABLE;
    }
    // Zero levels is accepted as well as one. Either way the texture gets a single level.
    if (levels > 1) {
        debug_log("d3d9: textures have one level here");
        return D3DERR_NOTAVAILABLE;
    }
    const DWORD caps = m_texture_caps.load();
    // Any size is allowed unless the caps set POW2 without NONPOW2CONDITIONAL. For example, with
    // caps of POW2 alone, a 100 × 64 texture is refused; with POW2 | NONPOW2CONDITIONAL, or with
    // the default caps of 0, it is created.
    const bool any_size = !(caps & D3DPTEXTURECAPS_POW2) || (caps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
    if (!any_size && (!power_of_two(width) || !power_of_two(height))) return D3DERR_INVALIDCALL;
    // Render-target textures must live in the default pool, so Reset counts them among the
    // resources that must be released first.
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    *texture = new SoftwareTexture(m_core, width, height, format, pool, usage);
    return D3D_OK;
}

HRESULT SoftwareDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                    IDirect3DSurface9** surface, void**)
{
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > max_texture_size || height > max_texture_size) return D3DERR_INVALIDCALL;
    if (!valid_format(format)) return D3DERR_NOTAVAILABLE;
    *surface = new SoftwareSurface(m_core, nullptr, width, height, format, pool, 0);
    return D3D_OK;
}

HRESULT SoftwareDevice::UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst)
{
    SoftwareTexture* from = software_texture(src);
    SoftwareTexture* to = software_texture(dst);
    if (from == nullptr || to == nullptr) return D3DERR_INVALIDCALL;
    // Only a system-memory texture can be copied into a default-pool texture, and the two must be
    // the same size.
    if (from->level().pool() != D3DPOOL_SYSTEMMEM || to->level().pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (from->level().width() != to->level().width() || from->level().height() != to->level().height())
        return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    raster::Image a = from->level().image(), b = to->level().image();
    // The whole level is copied as one block of width × height four-byte pixels. For example, 256
    // × 128 texels is 131072 bytes.
    std::memcpy(b.pixels, a.pixels, std::size_t(a.width) * a.height * 4);
    return D3D_OK;
}

HRESULT SoftwareDevice::StretchRect(IDirect3DSurface9* src, const RECT* src_rect, IDirect3DSurface9* dst,
                                    const RECT* dst_rect, D3DTEXTUREFILTERTYPE filter)
{
    SoftwareSurface* from = software_surface(src);
    SoftwareSurface* to = software_surface(dst);
    // A surface is never stretched onto itself.
    if (from == nullptr || to == nullptr || from == to) return D3DERR_INVALIDCALL;
    RECT s = src_rect ? *src_rect : RECT{0, 0, LONG(from->width()), LONG(from->height())};
    RECT d = dst_rect ? *dst_rect : RECT{0, 0, LONG(to->width()), LONG(to->height())};
    // Both rectangles must be non-empty and lie wholly within their surfaces. Nothing is clipped.
    auto inside = [](const RECT& r, SoftwareSurface* surface) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= LONG(surface->width()) &&
               r.bottom <= LONG(surface->height());
    };
    if (!inside(s, from) || !inside(d, to)) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    raster::Image texels = from->image(), target = to->image();
    float w = float(texels.width), h = float(texels.height);
    // Corners are top-left, top-right and bottom-left of the destination. Texture coordinates are
    // the source edges divided by the source size. For example, s.left = 64 on a 256-wide source
    // gives u = 0.25.
    raster::Quad quad{{float(d.left), float(d.right), float(d.left)},
                      {float(d.top), float(d.top), float(d.bottom)},
                      {s.left / w, s.right / w, s.left / w},
                      {s.top / h, s.top / h, s.bottom / h},
                      0xffffffffu};
    // SELECTARG1 with the default first argument, the texture, copies texels unmodulated. The
    // default BlendState has blending off, so the copy overwrites the destination, clipped to the
    // destination rectangle.
    raster::StageState copy;
    copy.color_op = D3DTOP_SELECTARG1;
    // Only D3DTEXF_LINEAR filters. Any other filter type samples the nearest texel.
    copy.linear = filter == D3DTEXF_LINEAR;
    raster::fill_quad(target, raster::Box{d.left, d.top, d.right, d.bottom}, quad, &texels, copy, raster::BlendState{},
                      m_scratch);
    return D3D_OK;
}

HRESULT SoftwareDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    SoftwareSurface* to = software_surface(surface);
    if (to == nullptr) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, LONG(to->width()), LONG(to->height())};
    // The rectangle is clamped to the surface, and the refusal below applies only when nothing is
    // left after clamping.
    raster::Box box{std::max<int>(r.left, 0), std::max<int>(r.top, 0), std::min<int>(r.right, to->width()),
                    std::min<int>(r.bottom, to->height())};
    if (box.left >= box.right || box.top >= box.bottom) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    // Written at once with fill_box instead of being deferred the way Clear may be.
    raster::fill_box(to->image(), box, color);
    return D3D_OK;
}

HRESULT SoftwareDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    SoftwareSurface* target = software_surface(surface);
    if (index != 0 || target == nullptr || !(target->usage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    m_render_target = ComPtr<SoftwareSurface>(target);
    // A new target always gets a viewport covering all of it, replacing any viewport set for the
    // old target.
    full_viewport();
    return D3D_OK;
}

HRESULT SoftwareDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (index != 0 || surface == nullptr) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    *surface = m_render_target.get();
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT SoftwareDevice::BeginScene()
{
    std::scoped_lock hold(m_core->lock);
    if (m_in_scene) return D3DERR_INVALIDCALL;
    m_in_scene = true;
    return D3D_OK;
}

HRESULT SoftwareDevice::EndScene()
{
    std::scoped_lock hold(m_core->lock);
    if (!m_in_scene) return D3DERR_INVALIDCALL;
    m_in_scene = false;
    return D3D_OK;
}

HRESULT SoftwareDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD)
{
    if (count > 0 && rects == nullptr) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    // No depth or stencil buffer is kept: every caller turns depth testing off.
    if (!(flags & D3DCLEAR_TARGET) || m_state != DeviceState::Ready) return D3D_OK;
    raster::Box view = viewport_box();
    // Each rectangle is clamped to the viewport, and a rectangle that ends up empty is skipped. A
    // clear therefore never writes outside the viewport.
    auto fill = [&](raster::Box box) {
        box = raster::Box{std::max(box.left, view.left), std::max(box.top, view.top), std::min(box.right, view.right),
                          std::min(box.bottom, view.bottom)};
        if (box.left < box.right && box.top < box.bottom) m_render_target->clear(box, color);
    };
    // A count of zero clears the whole viewport.
    if (count == 0) fill(view);
    for (DWORD i = 0; i < count; ++i) fill(raster::Box{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
    return D3D_OK;
}

HRESULT SoftwareDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    // Summed in 64 bits: a corner near 2^32 must not wrap back inside the target.
    const auto right = std::uint64_t{viewport->X} + viewport->Width;
    const auto bottom = std::uint64_t{viewport->Y} + viewport->Height;
    // A zero width or height is refused. For example, X = 100 with Width = 0xFFFFFFF0 would wrap
    // to 84 in 32 bits and fit a 640-wide target, but as a 64-bit sum it is 4294967380 and is
    // refused.
    if (right > m_render_target->width() || bottom > m_render_target->height() || viewport->Width == 0 ||
        viewport->Height == 0)
        return D3DERR_INVALIDCALL;
    m_viewport = *viewport;
    return D3D_OK;
}

HRESULT SoftwareDevice::GetViewport(D3DVIEWPORT9* viewport)
{
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    *viewport = m_viewport;
    return D3D_OK;
}

HRESULT SoftwareDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Any type below 256 is accepted and stored unchecked, even one that names no defined state.
    // It is simply read back later.
    if (state >= m_render_states.size()) return D3DERR_INVALIDCALL;
    m_render_states.set(state, value);
    return D3D_OK;
}

HRESULT SoftwareDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (state >= m_render_states.size() || value == nullptr) return D3DERR_INVALIDCALL;
    *value = m_render_states.get(state);
    return D3D_OK;
}

HRESULT SoftwareDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (stage >= stage_count) return D3DERR_INVALIDCALL;
    // Only textures made by this device can be bound, so every draw can rely on software_texture
    // succeeding.
    if (texture != nullptr && software_texture(texture) == nullptr) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    m_textures[stage] = ComPtr<IDirect3DBaseTexture9>(texture);
    return D3D_OK;
}

HRESULT SoftwareDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= stage_count || type >= 16) return D3DERR_INVALIDCALL;
    m_stage_states[stage].set(type, value);
    return D3D_OK;
}

HRESULT SoftwareDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (stage >= stage_count || type >= 16 || value == nullptr) return D3DERR_INVALIDCALL;
    *value = m_stage_states[stage].get(type);
    return D3D_OK;
}

HRESULT SoftwareDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= stage_count || type >= 16) return D3DERR_INVALIDCALL;
    m_sampler_states[sampler].set(type, value);
    return D3D_OK;
}

HRESULT SoftwareDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    if (sampler >= stage_count || type >= 16 || value == nullptr) return D3DERR_INVALIDCALL;
    *value = m_sampler_states[sampler].get(type);
    return D3D_OK;
}

HRESULT SoftwareDevice::SetFVF(DWORD fvf)
{
    // Stored unchecked. read_quad validates it at the next draw and refuses layouts it cannot
    // read.
    m_fvf.store(fvf, std::memory_order_relaxed);
    return D3D_OK;
}

// Reads a two-triangle strip or fan that forms a parallelogram into screen space.
bool SoftwareDevice::read_quad(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride,
                               raster::Quad& quad)
{
    // Vertex layout: position takes 12 bytes, or 16 with RHW, then an optional 4-byte diffuse
    // colour, then an optional pair of floats for u and v. For example, XYZRHW | DIFFUSE | TEX1
    // puts the diffuse colour at 16, u and v at 20, and needs a stride of at least 28.
    DWORD fvf = m_fvf.load(std::memory_order_relaxed);
    bool rhw = fvf & D3DFVF_XYZRHW;
    if (!rhw && !(fvf & D3DFVF_XYZ)) return false;
    UINT diffuse_at = rhw ? 16 : 12;
    UINT tex_at = diffuse_at + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0);
    UINT size = tex_at + ((fvf & D3DFVF_TEX1) ? 8 : 0);
    // Only a two-triangle strip or fan is read, which is four vertices.
    if (count != 2 || stride < size || (type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)) return false;
    struct Corner { float x, y, u, v; D3DCOLOR c; } corner[4];
    const auto* bytes = static_cast<const unsigned char*>(vertices);
    for (int i = 0; i < 4; ++i) {
        const unsigned char* at = bytes + i * stride;
        float xyz[2];
        // Only x and y are read. z and rhw play no part in the draw.
        std::memcpy(xyz, at, sizeof xyz);
        // A vertex without texture coordinates samples at (0, 0). A vertex without a diffuse
        // colour is opaque white.
        corner[i] = {xyz[0], xyz[1], 0.0f, 0.0f, 0xffffffffu};
        if (!rhw) {   // clip space with identity transforms, mapped onto the viewport
            // Clip-space -1 to 1 spans the viewport. x = -1 maps to X and x = 1 to X + Width,
            // while y = 1 maps to the top edge and y = -1 to the bottom.
            corner[i].x = m_viewport.X + (xyz[0] + 1.0f) * 0.5f * m_viewport.Width;
            corner[i].y = m_viewport.Y + (1.0f - xyz[1]) * 0.5f * m_viewport.Height;
        }
        if (fvf & D3DFVF_DIFFUSE) std::memcpy(&corner[i].c, at + diffuse_at, 4);
        if (fvf & D3DFVF_TEX1) {
            std::memcpy(&corner[i].u, at + tex_at, 4);
            std::memcpy(&corner[i].v, at + tex_at + 4, 4);
        }
    }
    // Strip 0-1-2, 1-3-2: corners 1 and 2 are across from each other. Fan 0-1-2, 0-2-3: 0 and 2 are.
    int a = 0, b = 1, c = type == D3DPT_TRIANGLESTRIP ? 2 : 3, d = type == D3DPT_TRIANGLESTRIP ? 3 : 2;
    auto near = [](float p, float q) { return std::abs(p - q) < 1e-3f; };
    // The four corners form a parallelogram exactly when the two diagonals share a midpoint,
    // within a thousandth of a pixel. Otherwise the draw is refused.
    if (!near(corner[b].x + corner[c].x, corner[a].x + corner[d].x) ||
        !near(corner[b].y + corner[c].y, corner[a].y + corner[d].y))
        return false;
    // Corner 0 and its two neighbours define the parallelogram. The fourth corner is implied by
    // them.
    const int order[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        quad.x[i] = corner[order[i]].x;
        quad.y[i] = corner[order[i]].y;
        quad.u[i] = corner[order[i]].u;
        quad.v[i] = corner[order[i]].v;
    }
    quad.diffuse = corner[0].c;   // the quads drawn have one colour
    return true;
}

raster::StageState SoftwareDevice::stage_state(const raster::Quad& quad, const SoftwareTexture* texture)
{
    // Only stage 0 is read. Later stages have no effect on what is drawn.
    const auto& t = m_stage_states[0];
    raster::StageState s{t.get(D3DTSS_COLOROP), t.get(D3DTSS_COLORARG1), t.get(D3DTSS_COLORARG2),
                         t.get(D3DTSS_ALPHAOP), t.get(D3DTSS_ALPHAARG1), t.get(D3DTSS_ALPHAARG2), false};
    // Magnifying uses the magnification filter, shrinking the minification filter.
    float area = std::abs((quad.x[1] - quad.x[0]) * (quad.y[2] - quad.y[0]) - (quad.y[1] - quad.y[0]) * (quad.x[2] - quad.x[0]));
    float texels = 0.0f;
    if (texture) {
        const SoftwareSurface& level = const_cast<SoftwareTexture*>(texture)->level();
        texels = std::abs((quad.u[1] - quad.u[0]) * (quad.v[2] - quad.v[0]) - (quad.v[1] - quad.v[0]) * (quad.u[2] - quad.u[0])) *
                 float(level.width()) * float(level.height());
    }
    DWORD filter = m_sampler_states[0].get(area >= texels ? D3DSAMP_MAGFILTER : D3DSAMP_MINFILTER);
    // Anisotropic filtering is drawn as linear.
    s.linear = filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC;
    return s;
}

raster::BlendState SoftwareDevice::blend_state()
{
    const auto& r = m_render_states;
    // The arguments follow the field order of BlendState. The blend operation states are not read.
    return raster::BlendState{r.get(D3DRS_ALPHABLENDENABLE) != 0, r.get(D3DRS_SRCBLEND), r.get(D3DRS_DESTBLEND),
                              r.get(D3DRS_SEPARATEALPHABLENDENABLE) != 0, r.get(D3DRS_SRCBLENDALPHA),
                              r.get(D3DRS_DESTBLENDALPHA), r.get(D3DRS_ALPHATESTENABLE) != 0, r.get(D3DRS_ALPHAFUNC),
                              r.get(D3DRS_ALPHAREF)};
}

HRESULT SoftwareDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void* vertices, UINT stride)
{
    if (vertices == nullptr) return D3DERR_INVALIDCALL;
    std::scoped_lock hold(m_core->lock);
    if (m_state != DeviceState::Ready) return D3D_OK;   // a lost device draws nothing and says nothing
    raster::Quad quad{};
    // Any other primitive type, count, layout or shape is refused with D3DERR_NOTAVAILABLE.
    if (!read_quad(type, primitive_count, vertices, stride, quad)) {
        debug_log("d3d9: DrawPrimitiveUP draws two-triangle parallelograms only");
        return D3DERR_NOTAVAILABLE;
    }
    // Only the stage-0 texture is sampled. A null result means nothing is bound, and fill_quad
    // then samples opaque white.
    SoftwareTexture* texture = software_texture(m_textures[0].get());
    raster::StageState stage = stage_state(quad, texture);
    raster::Image texels{};
    if (texture) texels = texture->level().source_image();
    // Draws are clipped to the viewport box, not to the whole target.
    raster::fill_quad(m_render_target->draw_target(), viewport_box(), quad, texture ? &texels : nullptr, stage, blend_state(),
                      m_scratch);
    return D3D_OK;
}

void SoftwareDevice::draw_coverage(const raster::Coverage* glyphs, std::size_t count, D3DCOLOR color)
{
    std::scoped_lock hold(m_core->lock);
    if (m_state != DeviceState::Ready) return;
    // A unit quad whose texture coordinates equal its positions. stage_state sees an area of 1
    // against 0 texels, so the magnification filter decides between point and linear.
    raster::Quad unscaled{{0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, color};
    raster::fill_coverage(m_render_target->draw_target(), viewport_box(), glyphs, count, stage_state(unscaled, nullptr), color,
                          blend_state(), m_scratch);
}

void SoftwareDevice::inject(DeviceLoss loss)
{
    std::scoped_lock hold(m_core->lock);
    // Anything other than DeviceLoss::Lost becomes ResetPending.
    m_state = loss == DeviceLoss::Lost ? DeviceState::Lost : DeviceState::ResetPending;
}

}

void inject_device_loss(IDirect3DDevice9* device, DeviceLoss loss)
{
    // A device of any other kind is left unchanged.
    if (auto* ours = dynamic_cast<SoftwareDevice*>(device)) ours->inject(loss);
}

void set_texture_caps(IDirect3DDevice9* device, DWORD caps)
{
    if (auto* ours = dynamic_cast<SoftwareDevice*>(device)) ours->set_texture_caps(caps);
}

bool draw_coverage(IDirect3DDevice9* device, const raster::Coverage* glyphs, std::size_t count, D3DCOLOR color)
{
    auto* ours = dynamic_cast<SoftwareDevice*>(device);
    if (ours) ours->draw_coverage(glyphs, count, color);
    // Returns false for a device of any other kind, in which case nothing was drawn.
    return ours != nullptr;
}

}

IDirect3D9* Direct3DCreate9(UINT sdk_version)
{
    // The top bit asks for debug information, which this layer does not give.
    if ((sdk_version & 0x7fffffffu) != D3D_SDK_VERSION) return nullptr;
    // Reached only when the version, with its debug bit masked off, matches the SDK version this
    // layer was built against.
    return new plat::SoftwareDirect3D();
}
