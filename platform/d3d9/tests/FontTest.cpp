/*
 * Tests ID3DXFont text on the platform's D3D9 device in two ways: measuring, where DrawTextW
 * rewrites a large rectangle whose size the tests compare, and drawing, where the back buffer is
 * cleared to opaque black, the text is drawn in white and the box of changed pixels is compared.
 * The tests cover relative widths, line stacking, alignment flags, clipping, sprite transforms,
 * translucent colour, borrowed CJK glyphs, run versus glyph-by-glyph drawing and viewport
 * clipping. Each drawing helper clears first, so one rig can be reused across draws.
 */
#include "platform/d3d9/D3DX.h"
#include "platform/d3d9/tests/DeviceRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using plat::ComPtr;
using test::make_device;
using test::make_font;

namespace {

// The clear colour for `draw`; changed_box counts any pixel that differs from it, so the text must
// never be drawn in this colour.
constexpr DWORD background = 0xff000000u;

// Returns the rectangle as DrawTextW leaves it; the tests take its width and bottom as the text's
// size, so only relations between measures are checked, never absolute pixels.
RECT measure(ID3DXFont* font, const std::u16string& text, DWORD format = 0x560)
{
    RECT r{0, 0, 2000, 2000};
    font->DrawTextW(nullptr, text.c_str(), INT(text.size()), &r, format, 0xff000000u);
    return r;
}

LONG width(const RECT& r) { return r.right - r.left; }

RECT draw(test::DeviceRig& rig, ID3DXFont* font, const std::u16string& text, RECT area, DWORD format)
{
    // Without this clear, ink left by an earlier draw on the same rig would widen the box.
    rig.device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
    font->DrawTextW(nullptr, text.c_str(), -1, &area, format, 0xffffffffu);
    ComPtr<IDirect3DSurface9> back;
    rig.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.put());
    return test::changed_box(back.get(), background);
}

}

TEST(Font, MeasuresRelativeWidths)
{
    // The device only has to exist: these assertions read measured rectangles, not pixels.
    auto rig = make_device(8, 8);
    for (const std::u16string face : {u"Arial", u"Tahoma", u"\u5b8b\u4f53", u"\u9ed1\u4f53", u"NoSuchFace"}) {
        // Copies each UTF-16 unit into a char, so only the ASCII names read correctly in failure
        // messages.
        SCOPED_TRACE(std::string(face.begin(), face.end()));
        auto font = make_font(rig.device.get(), face, -12);
        ASSERT_TRUE(font);
        EXPECT_GT(width(measure(font.get(), u"WWWW")), width(measure(font.get(), u"iiii")));
        EXPECT_GT(width(measure(font.get(), u"abcdef")), width(measure(font.get(), u"abc")));
        // A tab must measure exactly eight digit widths: if "0" measures 7 pixels, "\t" must
        // measure 56.
        EXPECT_EQ(width(measure(font.get(), u"\t")), 8 * width(measure(font.get(), u"0")));
        EXPECT_GT(measure(font.get(), u"N").bottom, 0);
    }
    auto small = make_font(rig.device.get(), u"Arial", -10);
    auto large = make_font(rig.device.get(), u"Arial", -27);
    EXPECT_GT(width(measure(large.get(), u"Strimo")), width(measure(small.get(), u"Strimo")));
    EXPECT_GT(measure(large.get(), u"N").bottom, measure(small.get(), u"N").bottom);
    // Same face and size, weights 700 and 400; the test only asks that bold is not narrower.
    auto bold = make_font(rig.device.get(), u"\u5b8b\u4f53", -14, 700);
    auto plain = make_font(rig.device.get(), u"\u5b8b\u4f53", -14, 400);
    EXPECT_GE(width(measure(bold.get(), u"\u4e2d\u6587 text")), width(measure(plain.get(), u"\u4e2d\u6587 text")));
}

TEST(Font, LinesStackUnlessSingleLine)
{
    auto rig = make_device(8, 8);
    auto font = make_font(rig.device.get(), u"Arial", -12);
    RECT one = measure(font.get(), u"ab", 0x400);
    RECT two = measure(font.get(), u"ab\ncd", 0x400);
    RECT joined = measure(font.get(), u"ab\ncd", 0x420);
    // Two lines must be exactly twice one line's height (14 gives 28), while the 0x420 format
    // keeps both on one line's height and makes it wider than "ab".
    EXPECT_EQ(two.bottom, 2 * one.bottom);
    EXPECT_EQ(joined.bottom, one.bottom);
    EXPECT_GT(width(joined), width(one));
}

TEST(Font, FormatFlagsPlaceText)
{
    auto rig = make_device(120, 60);
    auto font = make_font(rig.device.get(), u"Arial", -12);
    const RECT area{10, 10, 110, 50};
    RECT natural = draw(rig, font.get(), u"Hi", area, DT_LEFT | DT_TOP);
    ASSERT_LT(natural.left, natural.right);
    // The ink size of the unaligned draw, against which the centred draw is checked.
    LONG w = natural.right - natural.left, h = natural.bottom - natural.top;
    // The ink may start up to 2 pixels right of and 4 below the area's corner.
    EXPECT_LE(natural.left, area.left + 2);
    EXPECT_LE(natural.top, area.top + 4);

    RECT right = draw(rig, font.get(), u"Hi", area, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
    // Right and bottom aligned ink ends within 3 and 6 pixels of those edges and never past them.
    EXPECT_GE(right.right, area.right - 3);
    EXPECT_LE(right.right, area.right);
    EXPECT_GE(right.bottom, area.bottom - 6);
    EXPECT_LE(right.bottom, area.bottom);

    RECT centred = draw(rig, font.get(), u"Hi", area, DT_CENTER | DT_VCENTER);
    LONG mid_x = (centred.left + centred.right) / 2, mid_y = (centred.top + centred.bottom) / 2;
    // The area's centre is (60, 30); the ink's centre must lie within 3 pixels across and 4 down.
    EXPECT_NEAR(mid_x, (area.left + area.right) / 2, 3);
    EXPECT_NEAR(mid_y, (area.top + area.bottom) / 2, 4);
    // Alignment moves the text without changing its ink.
    EXPECT_EQ(centred.right - centred.left, w);
    EXPECT_EQ(centred.bottom - centred.top, h);
}

TEST(Font, ClipsToRectangleUnlessNoClip)
{
    auto rig = make_device(120, 40);
    auto font = make_font(rig.device.get(), u"Arial", -12);
    const RECT narrow{10, 5, 20, 35};
    // Format 0 clips six W's to the 10-pixel-wide rectangle; with DT_NOCLIP they run past its
    // right edge.
    RECT clipped = draw(rig, font.get(), u"WWWWWW", narrow, 0);
    EXPECT_GE(clipped.left, narrow.left);
    EXPECT_LE(clipped.right, narrow.right);
    RECT loose = draw(rig, font.get(), u"WWWWWW", narrow, DT_NOCLIP);
    EXPECT_GT(loose.right, narrow.right);
    // An empty rectangle places the text at its corner without clipping it away.
    RECT at_point = draw(rig, font.get(), u"WW", RECT{30, 10, 30, 10}, 0);
    EXPECT_LT(at_point.left, at_point.right);
    // One pixel of slack left of the corner at x = 30.
    EXPECT_GE(at_point.left, 29);
}

// A box as tall as the face's size is shorter than its line: the text is
// still drawn whole in height (descenders kept), while lines that start below
// the box stay out of it.
TEST(Font, ALineIsDrawnWholeInHeightOnlyTheSidesClip)
{
    auto rig = make_device(200, 60);
    const struct {
        const char16_t* face;
        const char* name;
    } faces[] = {{u"Arial", "Arial"}, {u"Tahoma", "Tahoma"}};
    for (const auto& f : faces) {
        SCOPED_TRACE(f.name);
        auto font = make_font(rig.device.get(), f.face, -12);
        // An empty rectangle with DT_NOCLIP gives the full unclipped ink height used as the
        // reference.
        RECT free_text = draw(rig, font.get(), u"Morning", RECT{20, 20, 20, 20}, DT_NOCLIP);
        const LONG ink = free_text.bottom - free_text.top;
        // Twelve pixels tall, the same as the face's size of -12.
        const RECT box{20, 20, 180, 32};
        RECT boxed = draw(rig, font.get(), u"Morning", box, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        EXPECT_EQ(boxed.bottom - boxed.top, ink) << "the descender of the g is kept";
        RECT lines = draw(rig, font.get(), u"Mg\nMg\nMg", box, DT_LEFT | DT_TOP);
        EXPECT_LT(lines.bottom - lines.top, ink * 2) << "the lines below the box are not drawn";
    }
}

TEST(Font, DrawsThroughTheGivenSpriteTransform)
{
    auto rig = make_device(120, 60);
    auto font = make_font(rig.device.get(), u"Arial", -12);
    RECT plain = draw(rig, font.get(), u"Hi", RECT{0, 0, 0, 0}, DT_NOCLIP);
    ComPtr<ID3DXSprite> sprite;
    D3DXCreateSprite(rig.device.get(), sprite.put());
    D3DXMATRIX twice;
    D3DXMatrixScaling(&twice, 2, 2, 1);
    // The scaling is set before Begin and the sprite is passed to DrawTextW, so the text must come
    // out doubled within 2 pixels each way.
    sprite->SetTransform(&twice);
    rig.device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
    sprite->Begin(D3DXSPRITE_ALPHABLEND);
    RECT at{0, 0, 0, 0};
    font->DrawTextW(sprite.get(), u"Hi", -1, &at, DT_NOCLIP, 0xffffffffu);
    sprite->End();
    ComPtr<IDirect3DSurface9> back;
    rig.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.put());
    RECT scaled = test::changed_box(back.get(), background);
    EXPECT_NEAR(scaled.right - scaled.left, 2 * (plain.right - plain.left), 2);
    EXPECT_NEAR(scaled.bottom - scaled.top, 2 * (plain.bottom - plain.top), 2);
}

TEST(Font, HalfTransparentColourDoesNotBrighten)
{
    auto rig = make_device(60, 30);
    auto font = make_font(rig.device.get(), u"Arial", -20);
    rig.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
    RECT area{0, 0, 60, 30};
    // Alpha 0x40 is 64 of 255, so white at that opacity over black gives about 64 (0x40) per
    // channel; 0x41 leaves one step for rounding, and above 0x30 shows the text was drawn at all.
    font->DrawTextW(nullptr, u"MM", -1, &area, 0, 0x40ffffffu);
    ComPtr<IDirect3DSurface9> back;
    rig.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.put());
    DWORD brightest = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) brightest = std::max(brightest, test::pixel(back.get(), x, y) & 0xff);
    EXPECT_GT(brightest, 0x30u);
    EXPECT_LE(brightest, 0x41u);   // a quarter-opaque white never exceeds a quarter of full
}

TEST(Font, LatinFaceBorrowsChineseGlyphs)
{
    auto rig = make_device(8, 8);
    auto latin = make_font(rig.device.get(), u"Arial", -16);
    auto chinese = make_font(rig.device.get(), u"\u5b8b\u4f53", -16);
    const std::u16string words = u"\u9891\u9053\u9891\u9053";
    // The Arial font must lay out these four CJK characters exactly as wide as the Chinese face
    // does.
    EXPECT_EQ(width(measure(latin.get(), words)), width(measure(chinese.get(), words)));
}

// A line goes to the device in one run when the sprite only moves by whole pixels, and glyph by glyph through
// textures otherwise; a quarter-pixel move point-samples the same texels, so both must leave the same pixels,
// also where slanted glyphs overlap, with the text blend (alpha adds) over a translucent background.
TEST(Font, LineRunsDrawAsGlyphByGlyph)
{
    auto rig = make_device(160, 40);
    D3DXFONT_DESCW desc{};
    desc.Height = -18;
    desc.Weight = 400;
    desc.Italic = TRUE;
    // Copies ten bytes, the five UTF-16 units of "Arial" without a terminator; `desc` was
    // zero-initialised, so the name still ends in zero.
    std::memcpy(desc.FaceName, u"Arial", 10);
    ComPtr<ID3DXFont> font;
    ASSERT_EQ(D3DXCreateFontIndirectW(rig.device.get(), &desc, font.put()), D3D_OK);
    ComPtr<ID3DXSprite> sprite;
    D3DXCreateSprite(rig.device.get(), sprite.put());
    ComPtr<IDirect3DSurface9> back;
    rig.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.put());
    auto draw_moved = [&](float by) {
        // A translucent background, so the one-plus-one alpha blend visibly changes the alpha
        // channel.
        rig.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80203040u, 1.0f, 0);
        D3DXMATRIX move;
        D3DXMatrixTranslation(&move, by, by, 0);
        sprite->Begin(D3DXSPRITE_ALPHABLEND);
        sprite->SetTransform(&move);
        // These states are set after Begin; the test relies on them being in force when the sprite
        // draws the text.
        rig.device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
        rig.device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
        rig.device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
        rig.device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);   // as text is drawn: no filtering
        rig.device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        RECT area{4, 4, 150, 36};   // cuts the last glyphs: runs are clipped as glyphs are
        font->DrawTextW(sprite.get(), u"fffjjj WAVY lift-off WWWWWWW", -1, &area, DT_LEFT | DT_TOP, 0xc0ff8040u);
        sprite->End();
        std::vector<DWORD> pixels;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 160; ++x) pixels.push_back(test::pixel(back.get(), x, y));
        return pixels;
    };
    // An offset of 0 takes the whole-line path, 0.25 the glyph-by-glyph path; pixel for pixel they
    // must match.
    std::vector<DWORD> run = draw_moved(0.0f), one_by_one = draw_moved(0.25f);
    int drawn = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        // The index is turned back into x, y on the 160-pixel-wide target.
        ASSERT_EQ(run[i], one_by_one[i]) << "at " << i % 160 << "," << i / 160;
        drawn += run[i] != 0x80203040u;
    }
    // At least 300 inked pixels, so the equality above compares actual text rather than two bare
    // backgrounds.
    EXPECT_GT(drawn, 300);
}

// Glyphs wholly outside the viewport (a clip) draw nothing, whichever side they are on.
TEST(Font, TextOutsideTheViewportDrawsNothing)
{
    auto rig = make_device(120, 60);
    auto font = make_font(rig.device.get(), u"Arial", -12);
    const struct {
        const char* name;
        RECT area;
    } cases[] = {{"right of it", {80, 20, 120, 40}}, {"left of it", {-100, 20, 10, 40}}, {"below it", {30, 45, 90, 60}}};
    ComPtr<IDirect3DSurface9> back;
    rig.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.put());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
        D3DVIEWPORT9 clip{20, 10, 50, 30, 0.0f, 1.0f};
        rig.device->SetViewport(&clip);
        RECT area = c.area;
        // DT_NOCLIP leaves the viewport as the only clip.
        font->DrawTextW(nullptr, u"Wide text", -1, &area, DT_LEFT | DT_TOP | DT_NOCLIP, 0xffffffffu);
        // On the 120 x 60 target, {120, 60, 0, 0} is the inverted box changed_box is expected to
        // give when no pixel changed.
        test::expect_box(test::changed_box(back.get(), background), RECT{120, 60, 0, 0});
    }
}
