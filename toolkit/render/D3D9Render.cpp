/*
 * Draws pictures, back-buffer textures and text as ID3DXSprite batches on one Direct3D 9 device,
 * and begins, clears and presents frames. Each draw resolves its target surface (a d3dbackbuffer's
 * texture, else a back buffer), binds it and applies the target's clip. It then draws between
 * BeginSpriteBatch and EndSpriteBatch, which save and restore eleven device states, and finally
 * rebinds the previous render target. BeginFrameWithin records m_frame_area, which limits clears,
 * clips and the Present in EndFrame until EndFrame drops it.
 */
#include "D3D9Render.h"

#include "font.h"
#include "picture.h"
#include "texture.h"

#include "platform/d3d9/D3DX.h"
#include "platform/window/PresentWindow.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace RenderEngine {

namespace {

// BeginSpriteBatch saves these into m_saved_states[0..5], and EndSpriteBatch restores them in the
// same order.
constexpr D3DRENDERSTATETYPE saved_render_states[6] = {D3DRS_ZENABLE,        D3DRS_ALPHATESTENABLE,
                                                       D3DRS_ZWRITEENABLE,   D3DRS_SEPARATEALPHABLENDENABLE,
                                                       D3DRS_SRCBLENDALPHA,  D3DRS_DESTBLENDALPHA};
// Stage 0 sampler states, stored after the render states at m_saved_states[6..10].
constexpr D3DSAMPLERSTATETYPE saved_sampler_states[5] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW,
                                                         D3DSAMP_MIPFILTER, D3DSAMP_MAGFILTER};

// Truncates toward zero, then clamps: 255.9 gives 255 and -3 gives 0.
int channel(float value) { return std::clamp(int(value), 0, 255); }

D3DCOLOR clear_color(float red, float green, float blue)
{
    // Packs the channels as X8R8G8B8 with a zero top byte; (255, 128, 0) gives 0x00ff8000.
    return DWORD(channel(red)) << 16 | DWORD(channel(green)) << 8 | DWORD(channel(blue));
}

// Texels are premultiplied, so a fade scales all four channels alike.
D3DCOLOR fade_color(float alpha)
{
    // Alpha is clamped to 0..1 first; 0.5 rounds to 128, giving 0x80808080.
    DWORD a = DWORD(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
    return a << 24 | a << 16 | a << 8 | a;
}

std::optional<RECT> client_rect(HWND window) { return plat::present_client_rect(window); }

}

d3dbackbuffer::d3dbackbuffer(unsigned width, unsigned height, std::shared_ptr<texture> surface)
    : backbuffer(width, height), m_texture(std::move(surface))
{
}

d3dbackbuffer::~d3dbackbuffer() = default;

void d3dbackbuffer::ReleaseSurface()
{
    // A buffer without a texture has nothing to release.
    if (m_texture) m_texture->ReleaseDeviceObject();
}

D3D9Render::D3D9Render() = default;
D3D9Render::~D3D9Render() = default;

void D3D9Render::SetDevice(IDirect3DDevice9* device) { m_device = plat::ComPtr<IDirect3DDevice9>(device); }
void D3D9Render::SetSprite(ID3DXSprite* sprite) { m_sprite = plat::ComPtr<ID3DXSprite>(sprite); }
void D3D9Render::SetSwapChain(IDirect3DSwapChain9* swap_chain)
{
    m_swap_chain = plat::ComPtr<IDirect3DSwapChain9>(swap_chain);
}

IDirect3DDevice9* D3D9Render::GetDevice() const
{
    // The caller receives the added reference and must release it; m_device keeps its own.
    if (m_device) m_device->AddRef();
    return m_device.get();
}

backbuffer* D3D9Render::CreateBackBuffer(unsigned width, unsigned height, bool render_target)
{
    auto surface = std::make_shared<texture>(m_device.get(), 0, std::string());
    // Render targets go in D3DPOOL_DEFAULT and other buffers in the managed pool. Without a
    // device, Create is skipped and the buffer still holds the texture object.
    if (m_device) surface->Create(width, height, render_target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, D3DFMT_A8R8G8B8);
    return new d3dbackbuffer(width, height, std::move(surface));
}

bool D3D9Render::BeginSpriteBatch(DWORD flags, DWORD filter)
{
    // On any failure nothing is saved and m_sprite_active stays false, so the paired
    // EndSpriteBatch does nothing.
    if (!m_sprite || !m_device || FAILED(m_sprite->Begin(flags))) return false;
    IDirect3DDevice9* d = m_device.get();
    // The caller's states are read before any are changed, so EndSpriteBatch can put them back.
    for (int i = 0; i < 6; ++i) d->GetRenderState(saved_render_states[i], &m_saved_states[i]);
    for (int i = 0; i < 5; ++i) d->GetSamplerState(0, saved_sampler_states[i], &m_saved_states[6 + i]);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    // Premultiplied blending: ONE for the source and INVSRCALPHA for the destination, for both
    // colour and alpha.
    d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    // Minification is point-filtered on every stage, while the caller's filter sets mip and
    // magnification filtering.
    for (DWORD stage = 0; stage < 6; ++stage) {
        d->SetSamplerState(stage, D3DSAMP_MIPFILTER, filter);
        d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
    }
    m_sprite_active = true;
    return true;
}

void D3D9Render::EndSpriteBatch()
{
    // Skips End when Begin was never reached or failed.
    if (!m_sprite_active) return;
    m_sprite->End();
    IDirect3DDevice9* d = m_device.get();
    for (int i = 0; i < 6; ++i) d->SetRenderState(saved_render_states[i], m_saved_states[i]);
    for (int i = 0; i < 5; ++i) d->SetSamplerState(0, saved_sampler_states[i], m_saved_states[6 + i]);
    m_sprite_active = false;
}

plat::ComPtr<IDirect3DSurface9> D3D9Render::target_surface(backbuffer* target, bool for_back_buffer_draw,
                                                           backbuffer* source)
{
    plat::ComPtr<IDirect3DSurface9> surface;
    auto* d3d_target = dynamic_cast<d3dbackbuffer*>(target);
    // A buffer with a texture draws into mip level 0 of it.
    if (d3d_target && d3d_target->GetTexture()) {
        plat::ComPtr<IDirect3DTexture9> tex = plat::ComPtr<IDirect3DTexture9>::adopt(d3d_target->GetTexture()->GetD3DTexture());
        if (tex) tex->GetSurfaceLevel(0, surface.put());
        return surface;   // null when the surface was lost: nothing is drawn
    }
    // Only a back-buffer draw to the screen whose source sets m_use_swap_chain uses the swap
    // chain's back buffer; every other screen draw uses the device's back buffer.
    if (for_back_buffer_draw && target == nullptr && m_swap_chain && source && source->m_use_swap_chain)
        m_swap_chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, surface.put());
    else
        m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, surface.put());
    return surface;
}

int D3D9Render::draw_texture(IDirect3DTexture9* tex, RECT src, float x, float y, float width, float height,
                             float rotation, float alpha, DWORD flags, DWORD filter, short blend, backbuffer* target,
                             backbuffer* source)
{
    IDirect3DDevice9* d = m_device.get();
    // source is non-null only when called from DrawBackBuffer, which is the only caller that can
    // reach the swap chain's back buffer.
    plat::ComPtr<IDirect3DSurface9> previous, surface = target_surface(target, source != nullptr, source);
    if (!surface) return 0;
    d->GetRenderTarget(0, previous.put());
    d->SetRenderTarget(0, surface.get());
    const bool to_back_buffer = on_back_buffer(target);
    if (!to_back_buffer) d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Runs after the target is bound, because SetClipRect sizes the viewport from the current
    // render target.
    apply_clip(target, to_back_buffer);
    // An empty clip skips the draw, but the render target is still restored below.
    if (!m_clip_empty && BeginSpriteBatch(flags, filter)) {
        // Blend 3 changes only the alpha channel to SRCALPHA and ONE, so the target's alpha
        // accumulates; colour keeps the premultiplied blend.
        if (blend == 3) {
            d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
            d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
        }
        float src_w = float(src.right - src.left), src_h = float(src.bottom - src.top);
        D3DXMATRIX transform;
        D3DXVECTOR3 position{std::trunc(x), std::trunc(y), 0.0f};
        // A zero width or height, or an empty source rectangle, draws the source at its own size.
        if (width == 0 || height == 0 || src_w <= 0 || src_h <= 0) {
            D3DXMatrixIdentity(&transform);
        } else if (rotation == 0) {
            D3DXMatrixScaling(&transform, width / src_w, height / src_h, 1.0f);
            // The sprite transform also scales the position, so the position is divided first.
            // Drawing a 32x32 source as 64x64 at x=100 scales by 2 and passes x=50.
            position.x /= width / src_w;
            position.y /= height / src_h;
        } else {
            // Scale, turn about the picture's own centre, then centre it on the destination rectangle.
            D3DXMATRIX scale, to_centre, turn, to_place;
            D3DXMatrixScaling(&scale, width / src_w, height / src_h, 1.0f);
            // After scaling, the picture's centre is at (width/2, height/2); this moves it to the
            // origin so it turns in place.
            D3DXMatrixTranslation(&to_centre, -width / 2, -height / 2, 0.0f);
            D3DXMatrixRotationZ(&turn, rotation);
            D3DXMatrixTranslation(&to_place, position.x + width / 2, position.y + height / 2, 0.0f);
            // D3DX uses row vectors, so the leftmost matrix applies first: scale, then centre,
            // turn and place.
            D3DXMatrixMultiply(&transform, &scale, &to_centre);
            D3DXMatrixMultiply(&transform, &transform, &turn);
            D3DXMatrixMultiply(&transform, &transform, &to_place);
            // to_place already holds the position.
            position = {0.0f, 0.0f, 0.0f};
        }
        m_sprite->SetTransform(&transform);
        m_sprite->Draw(tex, &src, nullptr, &position, fade_color(alpha));
        EndSpriteBatch();
    }
    // If GetRenderTarget gave no surface, the draw's target stays bound.
    if (previous) d->SetRenderTarget(0, previous.get());
    return 0;
}

int D3D9Render::DrawPicture(picture* pic, float x, float y, float width, float height, float alpha, backbuffer* target)
{
    if (!m_sprite || !m_device || pic == nullptr || pic->m_texture == nullptr) return 0;
    auto tex = plat::ComPtr<IDirect3DTexture9>::adopt(pic->m_texture->GetD3DTexture());
    if (!tex) return 0;
    // Draws only the part of the texture inside the picture's edges, so a caller can narrow them
    // to draw one piece.
    RECT src{LONG(pic->m_left), LONG(pic->m_top), LONG(pic->m_right), LONG(pic->m_bottom)};
    // m_blend 1 draws without the sprite's alpha blending; every other value blends.
    DWORD flags = pic->m_blend == 1 ? 0 : D3DXSPRITE_ALPHABLEND;
    return draw_texture(tex.get(), src, x, y, width, height, pic->m_rotation, alpha, flags, DWORD(pic->m_filter),
                        pic->m_blend, target, nullptr);
}

int D3D9Render::DrawBackBuffer(backbuffer* source, float x, float y, float width, float height, float alpha,
                               backbuffer* target)
{
    // A null source returns -1, unlike the 0 returned whenever nothing can be drawn.
    if (source == nullptr) return -1;
    auto* d3d_source = dynamic_cast<d3dbackbuffer*>(source);
    if (!m_sprite || !m_device || d3d_source == nullptr || d3d_source->GetTexture() == nullptr) return 0;
    auto tex = plat::ComPtr<IDirect3DTexture9>::adopt(d3d_source->GetTexture()->GetD3DTexture());
    if (!tex) return 0;
    // The whole buffer is drawn unrotated with point filtering.
    RECT src{0, 0, LONG(source->m_width), LONG(source->m_height)};
    return draw_texture(tex.get(), src, x, y, width, height, 0.0f, alpha, D3DXSPRITE_ALPHABLEND, D3DTEXF_POINT, 0,
                        target, source);
}

int D3D9Render::DrawText(const WCHAR* text, float x, float y, float width, float height, fontstyle* style,
                         backbuffer* target)
{
    // Only a d3dfont can draw; any other font yields null and returns 0.
    auto* font = style ? dynamic_cast<d3dfont*>(style->pfont) : nullptr;
    if (!m_sprite || !m_device || text == nullptr || font == nullptr || font->GetD3DXFont() == nullptr) return 0;
    IDirect3DDevice9* d = m_device.get();
    plat::ComPtr<IDirect3DSurface9> previous, surface = target_surface(target, false, nullptr);
    if (!surface) return 0;
    d->GetRenderTarget(0, previous.put());
    d->SetRenderTarget(0, surface.get());
    apply_clip(target, on_back_buffer(target));
    if (!m_clip_empty && BeginSpriteBatch(D3DXSPRITE_ALPHABLEND, D3DTEXF_POINT)) {
        // Inside the batch, the target's alpha becomes the sum of the source and destination
        // alpha, and all filtering is point.
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
        d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        D3DXMATRIX transform;
        D3DXMatrixIdentity(&transform);
        // Scaling applies only when a box is given; the position is divided because the sprite
        // transform scales it too.
        if (width != 0 && height != 0) {
            // A zero or negative scale would divide by zero: it draws at natural size.
            float sx = style->scalex > 0 ? style->scalex : 1.0f, sy = style->scaley > 0 ? style->scaley : 1.0f;
            D3DXMatrixScaling(&transform, sx, sy, 1.0f);
            x /= sx;
            y /= sy;
        }
        m_sprite->SetTransform(&transform);
        RECT rect{LONG(x), LONG(y), LONG(x + width), LONG(y + height)};
        // A length of -1 tells DrawTextW that the text ends at its null terminator.
        font->GetD3DXFont()->DrawTextW(m_sprite.get(), text, -1, &rect, style->format, style->color);
        EndSpriteBatch();
    }
    if (previous) d->SetRenderTarget(0, previous.get());
    return 0;
}

int D3D9Render::target_back_buffer(plat::ComPtr<IDirect3DSurface9>& back)
{
    if (!m_device) return E_FAIL;
    // A lost device, or one waiting for Reset, returns its code so the caller can reset before
    // drawing.
    HRESULT level = m_device->TestCooperativeLevel();
    if (level == D3DERR_DEVICELOST || level == D3DERR_DEVICENOTRESET) return level;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.put());
    m_device->SetRenderTarget(0, back.get());
    return D3D_OK;
}

int D3D9Render::BeginFrame()
{
    // Drops any area left by a BeginFrameWithin that had no EndFrame, so clips and clears cover
    // the whole window.
    m_frame_area.reset();
    plat::ComPtr<IDirect3DSurface9> back;
    if (const int result = target_back_buffer(back); result != D3D_OK) return result;
    // Only the client area is presented: the rest of a screen-sized back buffer is never seen.
    if (auto client = client_rect(m_window)) {
        // For example, a 1280x720 back buffer behind a 1024x576 client area is cleared only inside
        // the client rectangle.
        const D3DRECT shown{client->left, client->top, client->right, client->bottom};
        // Opaque dark grey, with depth cleared to 1.
        m_device->Clear(1, &shown, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff121212u, 1.0f, 0);
    } else {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff121212u, 1.0f, 0);
    }
    return m_device->BeginScene();
}

// The back buffer outside the area may hold anything (a discarded buffer
// comes back with an older frame): the area is cleared and drawn whole, and
// only it is presented, so the window keeps the rest of its last frame.
int D3D9Render::BeginFrameWithin(const RECT& area)
{
    plat::ComPtr<IDirect3DSurface9> back;
    if (const int result = target_back_buffer(back); result != D3D_OK) return result;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    // Without a client rectangle, the whole back buffer bounds the area.
    const RECT shown = client_rect(m_window).value_or(RECT{0, 0, LONG(desc.Width), LONG(desc.Height)});
    RECT cut{std::max(area.left, shown.left), std::max(area.top, shown.top), std::min(area.right, shown.right),
             std::min(area.bottom, shown.bottom)};
    // Example: area (900,0,1200,100) in a client area of (0,0,1024,576) becomes (900,0,1024,100).
    // No overlap stores an empty rectangle, so apply_clip finds every clip empty and the screen
    // draws nothing.
    if (cut.right <= cut.left || cut.bottom <= cut.top) cut = RECT{0, 0, 0, 0};
    m_frame_area = cut;
    const D3DRECT cleared{cut.left, cut.top, cut.right, cut.bottom};
    // An empty cut skips the clear.
    if (cut.right > cut.left) m_device->Clear(1, &cleared, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff121212u, 1.0f, 0);
    return m_device->BeginScene();
}

int D3D9Render::EndFrame()
{
    if (!m_device) return E_FAIL;
    m_device->EndScene();
    // std::exchange ends the partial frame, so later draws are no longer cut to it.
    if (const std::optional<RECT> area = std::exchange(m_frame_area, std::nullopt))
        return m_device->Present(&*area, &*area, nullptr, nullptr);
    // The same client rectangle is used as source and destination, so only the matching part of
    // the larger back buffer is shown.
    if (auto client = client_rect(m_window)) return m_device->Present(&*client, &*client, nullptr, nullptr);
    return m_device->Present(nullptr, nullptr, nullptr, nullptr);
}

bool D3D9Render::on_back_buffer(backbuffer* target) const
{
    auto* d3d_target = dynamic_cast<d3dbackbuffer*>(target);
    // The screen is meant when target is null, is not a d3dbackbuffer, or has no texture.
    return !(d3d_target && d3d_target->GetTexture());
}

void D3D9Render::apply_clip(backbuffer* target, bool to_back_buffer)
{
    m_clip_empty = false;
    // These frects hold left, top, right and bottom; a zero right or bottom means unclipped.
    UI::frect clip = target ? target->GetClip() : UI::frect{0, 0, 0, 0};
    bool clipped = clip.width != 0 && clip.height != 0;
    if (to_back_buffer && m_frame_area) {
        const RECT& a = *m_frame_area;
        const UI::frect area{float(a.left), float(a.top), float(a.right), float(a.bottom)};
        // Intersects the clip with the frame area: the larger near edges and the smaller far
        // edges.
        clip = clipped ? UI::frect{std::max(clip.x, area.x), std::max(clip.y, area.y), std::min(clip.width, area.width),
                                   std::min(clip.height, area.height)}
                       : area;
        if (clip.width <= clip.x || clip.height <= clip.y) {
            m_clip_empty = true;
            return;
        }
        clipped = true;
    }
    // When unclipped, the viewport is left as it was last set.
    if (clipped) SetClipRect(clip.x, clip.y, clip.width, clip.height);
}

int D3D9Render::BeginSwapChainFrame()
{
    // Without a swap chain, this is an ordinary full frame.
    if (!m_swap_chain) return BeginFrame();
    m_frame_area.reset();
    plat::ComPtr<IDirect3DSurface9> back;
    m_swap_chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, back.put());
    m_device->SetRenderTarget(0, back.get());
    // Clears to opaque black, unlike the dark grey of BeginFrame.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000u, 1.0f, 0);
    return m_device->BeginScene();
}

int D3D9Render::PresentToWindow(HWND window, backbuffer* buffer)
{
    if (!m_device) return E_FAIL;
    m_device->EndScene();
    HRESULT hr = D3D_OK;
    auto client = client_rect(window);
    // With a window and its client rectangle, that rectangle is presented to the window; otherwise
    // the whole back buffer goes to the device's own window.
    if (window && client) {
        if (m_swap_chain && buffer && buffer->m_use_swap_chain)
            hr = m_swap_chain->Present(&*client, &*client, window, nullptr, 0);
        else
            hr = m_device->Present(&*client, &*client, window, nullptr);
    } else {
        hr = m_device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    plat::ComPtr<IDirect3DSurface9> back;
    // The device's back buffer is bound again even after a swap-chain present, so later draws do
    // not go to the swap chain.
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.put());
    m_device->SetRenderTarget(0, back.get());
    return hr;
}

int D3D9Render::SetClipRect(float left, float top, float right, float bottom)
{
    if (!m_device) return 0;
    plat::ComPtr<IDirect3DSurface9> target;
    m_device->GetRenderTarget(0, target.put());
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    m_clip_empty = false;
    // Right and bottom both zero turn the clip off and set a viewport over the whole target.
    if (right == 0 && bottom == 0) {
        m_clip_on = false;
        D3DVIEWPORT9 whole{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        m_device->SetViewport(&whole);
        return 0;
    }
    // The requested rectangle is stored before it is cut.
    m_clip = {left, top, right, bottom};
    m_clip_on = true;
    // Cut to the target: the device refuses a viewport that reaches past it.
    LONG x = std::max<LONG>(LONG(left), 0), y = std::max<LONG>(LONG(top), 0);
    LONG r = std::min(LONG(right), LONG(desc.Width)), b = std::min(LONG(bottom), LONG(desc.Height));
    // Example: left 1100 on a 1024-wide target gives x 1100 and r 1024, so the clip is empty.
    if (r <= x || b <= y) {
        m_clip_empty = true;
        return 0;
    }
    D3DVIEWPORT9 view{DWORD(x), DWORD(y), DWORD(r - x), DWORD(b - y), 0.0f, 1.0f};
    m_device->SetViewport(&view);
    return 0;
}

int D3D9Render::clear_surface(backbuffer* target, const RECT* rect, float red, float green, float blue)
{
    if (!m_device) return 0;
    plat::ComPtr<IDirect3DSurface9> previous, surface = target_surface(target, false, nullptr);
    if (!surface) return 0;
    m_device->GetRenderTarget(0, previous.put());
    m_device->SetRenderTarget(0, surface.get());
    std::optional<RECT> cut;
    if (rect) cut = *rect;
    // During a partial frame, a clear on the screen is cut to the frame's area, and a null rect
    // becomes that area.
    if (m_frame_area && on_back_buffer(target)) {
        const RECT& a = *m_frame_area;
        cut = cut ? RECT{std::max(cut->left, a.left), std::max(cut->top, a.top), std::min(cut->right, a.right),
                         std::min(cut->bottom, a.bottom)}
                  : a;
    }
    D3DRECT area{};
    if (cut) area = D3DRECT{cut->left, cut->top, cut->right, cut->bottom};
    // With no cut the whole target is cleared; a cut that ends up empty skips the clear.
    if (!cut || (area.x2 > area.x1 && area.y2 > area.y1))
        m_device->Clear(cut ? 1 : 0, cut ? &area : nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                        clear_color(red, green, blue), 1.0f, 0);
    if (previous) m_device->SetRenderTarget(0, previous.get());
    return 0;
}

int D3D9Render::ClearRect(backbuffer* target, float x, float y, float width, float height, float, float red,
                          float green, float blue)
{
    // The alpha argument is not used.
    RECT rect{LONG(x), LONG(y), LONG(x + width), LONG(y + height)};
    return clear_surface(target, &rect, red, green, blue);
}

int D3D9Render::Clear(backbuffer* target, float, float red, float green, float blue)
{
    return clear_surface(target, nullptr, red, green, blue);
}

}
