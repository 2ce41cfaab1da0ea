/*
 * Tests the visualisation chain in layers. CVisualization turns 16-bit stereo frames into levels:
 * a waveform from the middle samples and per-bin frequency levels through LevelOf. CEnumEffects
 * and CVisEffect list the effects that EffectRegistry registers and map choice numbers to an
 * effect and a preset. CVisualizationSource reads sound from an ISampleReader at a play position
 * and draws it into a texture through a D3D9 renderer. The stereo helper builds the frames that
 * the direct tests and ToneReader both feed in.
 */
#include "EffectRegistry.h"

#include "playback/visualization/CVisualization.h"
#include "playback/visualization/CVisualizationSource.h"

#include "toolkit/render/D3D9Render.h"

#include "platform/base/DebugLog.h"
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/d3d9/tests/DeviceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

using plat::ComPtr;

namespace {

// Interleaved stereo frames: channel 0 from left(i), channel 1 from right(i).
template <class Left, class Right>
std::vector<std::byte> stereo(std::size_t frames, Left left, Right right)
{
    // Each frame takes 4 bytes: the left and the right sample, copied as two int16 values in host
    // byte order.
    std::vector<std::byte> bytes(frames * 4);
    for (std::size_t i = 0; i < frames; ++i) {
        // The conversion to int16 truncates ToneReader's double results toward zero, and every
        // caller keeps its values inside -32768..32767.
        const std::int16_t pair[2] = {std::int16_t(left(i)), std::int16_t(right(i))};
        std::memcpy(bytes.data() + i * 4, pair, 4);
    }
    return bytes;
}

// The table fixes the level at 15 times ln(power/20), truncated and held to 0..255. For example,
// 60 gives 15 × ln 3 ≈ 16.5, so 16. 20·e^10 gives 150, and from 20·e^17 upward the level stays
// 255. The ceil puts each threshold power at or just above the exact value, so rounding cannot
// drop it one level.
TEST(CVisualization, LevelsFollowThePowerOfEachBin)
{
    const struct {
        std::uint64_t power;
        unsigned level;
    } cases[] = {
        {0, 0},
        {20, 0},
        {21, 0},
        {60, 16},   // log 3 x 15
        {std::uint64_t(std::ceil(20 * std::exp(10.0))), 150},
        {std::uint64_t(std::ceil(20 * std::exp(17.0))), 255},
        {std::uint64_t(1) << 31, 255},
    };
    // Streaming the power into the failure message names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(CVisualization::LevelOf(c.power), c.level) << c.power;
}

// From 2048 frames the waveform takes 1024 samples starting at frame 512, each the sample's high
// byte plus 128. For example, frame 512 is 512 × 16 = 8192, its high byte is 32, and the value is
// 160. The right channel is -32768, whose high byte -128 maps to 0.
TEST(CVisualization, WaveformIsTheMiddleSamplesHighBytesCentredOn128)
{
    CVisualization vis;
    TimedLevel levels{};
    // The left ramp of 16 per frame makes each high byte the frame index divided by 16, so it is
    // easy to trace.
    const auto samples = stereo(2048, [](std::size_t i) { return i * 16; }, [](std::size_t) { return -32768; });
    ASSERT_TRUE(vis.ComputeLevels(samples, levels));
    EXPECT_EQ(levels.waveform[0][0], 160);      // sample 512: 8192, high byte 32
    EXPECT_EQ(levels.waveform[0][1023], 223);   // sample 1535: high byte 95
    EXPECT_EQ(levels.waveform[1][500], 0);      // -32768
    EXPECT_EQ(levels.state, play_state);
    // The time stamp equals the bytes given: 2048 frames × 4 = 8192.
    EXPECT_EQ(levels.timeStamp, 8192);
}

// A constant left channel has all its power at zero frequency, so only bin 0 gets a level. The
// silent right channel keeps every bin at 0.
TEST(CVisualization, ASteadyLevelFillsTheFirstBinOnly)
{
    CVisualization vis;
    TimedLevel levels{};
    const auto samples = stereo(2048, [](std::size_t) { return 8192; }, [](std::size_t) { return 0; });
    ASSERT_TRUE(vis.ComputeLevels(samples, levels));
    // Bin 0 is compared with the level of the squared sample, with a tolerance of 1 for rounding
    // in the transform.
    EXPECT_NEAR(levels.frequency[0][0], CVisualization::LevelOf(8192ull * 8192), 1);
    for (int j = 1; j < SA_BUFFER_SIZE; ++j) ASSERT_EQ(levels.frequency[0][j], 0) << j;
    for (int j = 0; j < SA_BUFFER_SIZE; ++j) ASSERT_EQ(levels.frequency[1][j], 0) << j;
}

// Filling levels with 0x55 first shows which fields a failed call left untouched.
TEST(CVisualization, ShortReadsComputeNothingAndMissingFramesAreSilence)
{
    CVisualization vis;
    TimedLevel levels{};
    std::memset(&levels, 0x55, sizeof levels);
    const auto full = stereo(2048, [](std::size_t) { return 1000; }, [](std::size_t) { return 1000; });
    // 4095 bytes is one byte short of 1024 whole frames. The call then fails and writes nothing,
    // as the 0x55 checks show.
    EXPECT_FALSE(vis.ComputeLevels(std::span(full).first(4095), levels));
    EXPECT_EQ(levels.waveform[0][0], 0x55);
    EXPECT_EQ(levels.frequency[1][7], 0x55);

    // 4096 bytes, or 1024 frames, is accepted. The waveform still starts at frame 512, so its
    // later entries point past the data read.
    ASSERT_TRUE(vis.ComputeLevels(std::span(full).first(4096), levels));   // 1024 frames
    EXPECT_EQ(levels.waveform[0][0], 131);     // frame 512: 1000, high byte 3
    // Waveform index 600 maps to frame 512 + 600 = 1112. That is beyond the 1024 frames read, so
    // it counts as silence: 0 plus 128.
    EXPECT_EQ(levels.waveform[0][600], 128);   // frame 1112: past the read, silence
    EXPECT_EQ(levels.timeStamp, 4096);
}

// COM is initialised around the enumeration because each effect is created to be listed. Effects
// that fail are skipped instead of failing the whole call. Both listed effects carry the same
// title and two presets each, so the total is 4.
TEST(CEnumEffects, ListsTheEffectsThatCanBeCreatedAndSkipsTheRest)
{
    EffectRegistry registry;
    CoInitialize(nullptr);
    CEnumEffects effects;
    EXPECT_EQ(effects.Enumerate(), S_OK);
    ASSERT_EQ(effects.Effects().size(), 2u);   // "Second" and "StrimoLevels"; "Broken" and "Garbled" skipped
    for (const auto& effect : effects.Effects()) {
        EXPECT_EQ(effect.title, u"Strimo Levels");
        EXPECT_EQ(effect.preset_count, 2);
    }
    EXPECT_EQ(effects.TotalPresets(), 4);
    CoUninitialize();
}

// With an empty temporary registry there is no effects key. Enumerate then returns E_FAIL and the
// list stays empty.
TEST(CEnumEffects, NoEffectsKeyListsNothing)
{
    plat::TemporaryRegistry empty;
    CEnumEffects effects;
    EXPECT_EQ(effects.Enumerate(), E_FAIL);
    EXPECT_TRUE(effects.Effects().empty());
}

// A choice is the effect number × 1000 plus the preset. For example, 2001 selects table entry 1,
// whose number is 2, with preset 1.
TEST(CVisEffect, ChoiceNumbersSelectEffectAndPreset)
{
    EffectRegistry registry;
    CVisEffect effect;
    ASSERT_EQ(effect.Setup(RECT{0, 0, 320, 240}), S_OK);
    ASSERT_EQ(effect.Table().size(), 2u);
    EXPECT_EQ(effect.Table()[1].number, 2);
    ASSERT_EQ(effect.Table()[1].presets.size(), 2u);
    EXPECT_EQ(effect.Table()[1].presets[1].choice, 2001);
    EXPECT_EQ(effect.Table()[1].presets[1].title, u"Waveform");

    const struct {
        int choice;
        HRESULT result;
        int effect_index;
        LONG preset;
    } steps[] = {
        {1000, S_OK, 0, 0},       // the default: first effect, preset 0 (as Setup left it)
        {2001, S_OK, 1, 1},       // second listed effect, preset 1
        {0, S_OK, 1, 1},          // only remembered
        {1, S_OK, -1, -1},        // the effect goes
        {1001, S_OK, 0, 1},
        {3000, E_FAIL, -1, -1},   // past the list
        {999, E_FAIL, -1, -1},
        {-1000, E_FAIL, -1, -1},
    };
    // The steps run in order on one object, so each starts from the state the previous one left.
    // That is why choice 0 keeps effect 1 and preset 1. Choice() reports the value just given even
    // when the step fails.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.choice);
        EXPECT_EQ(effect.SetEffect(s.choice), s.result);
        EXPECT_EQ(effect.CurrentEffect(), s.effect_index);
        EXPECT_EQ(effect.CurrentPreset(), s.preset);
        EXPECT_EQ(effect.Choice(), s.choice);
    }
}

// Without any registered effect, Setup fails and leaves an empty table. Any choice then fails and
// no effect is current.
TEST(CVisEffect, WithoutEffectsEveryChoiceFails)
{
    plat::TemporaryRegistry empty;
    CVisEffect effect;
    EXPECT_EQ(effect.Setup(RECT{0, 0, 320, 240}), E_FAIL);
    EXPECT_TRUE(effect.Table().empty());
    EXPECT_EQ(effect.SetEffect(1000), E_FAIL);
    EXPECT_EQ(effect.CurrentEffect(), -1);
}

// Sound at a play position: a tone whose phase follows the position.
class ToneReader final : public plat::ComObject<ISampleReader> {
public:
    // m_bytes caps what each Read returns, so short reads can be produced on demand.
    explicit ToneReader(LONG bytes) : m_bytes(bytes) {}
    LONG Read(LONGLONG position, BYTE* buffer, LONG size) override
    {
        const LONG bytes = std::min(size, m_bytes);
        // The position is in 100 ns units. Dividing by 10,000,000 gives seconds, so the tone's
        // phase follows the position: 440 Hz at amplitude 12000 on the left and 1000 Hz at 6000 on
        // the right, at 44,100 frames a second.
        const double start = double(position) / 10'000'000.0;
        // Only whole frames are built, so a cap of 4092 gives 1023 frames and 100 gives 25. The
        // count returned is always a multiple of 4.
        const auto samples = stereo(std::size_t(bytes) / 4, [&](std::size_t i) {
            return 12000 * std::sin(2 * std::numbers::pi * 440 * (start + double(i) / 44100));
        }, [&](std::size_t i) { return 6000 * std::sin(2 * std::numbers::pi * 1000 * (start + double(i) / 44100)); });
        // Skips memcpy when no frame was built, since the cap may be 0.
        if (!samples.empty()) std::memcpy(buffer, samples.data(), samples.size());
        return LONG(samples.size());
    }

private:
    LONG m_bytes;
};

// Samples every fourth texel of a 320×240 area, which gives 80 × 60 = 4800 values for
// whole-picture comparisons.
std::vector<DWORD> texels(IDirect3DTexture9* texture)
{
    std::vector<DWORD> all;
    for (int y = 0; y < 240; y += 4)
        for (int x = 0; x < 320; x += 4) all.push_back(test::pixel(texture, x, y));
    return all;
}

// Members are built in order: the effect registry, then the 16×16 device rig, then the renderer.
// The constructor binds the renderer to that device.
class VisualizationSource : public ::testing::Test {
protected:
    VisualizationSource() : rig(test::make_device(16, 16)) { render.SetDevice(rig.device.get()); }

    EffectRegistry registry;
    test::DeviceRig rig;
    RenderEngine::D3D9Render render;
};

// Before a reader is set, RenderFrame reads and draws nothing and there is no texture. Setting a
// reader creates both the texture and the effect.
TEST_F(VisualizationSource, EachFrameRedrawsTheTextureFromTheSoundAtThePosition)
{
    CVisualizationSource source(&render);
    source.RenderFrame(0);   // nothing before a reader
    EXPECT_FALSE(source.Texture());
    auto reader = ComPtr<ToneReader>::adopt(new ToneReader(8192));
    const plat::DebugCapture log;
    source.SetSampleReader(reader.get());
    // DebugCapture collects the debug log during SetSampleReader. The absence of a "no effect"
    // line shows that a registered effect was loaded.
    EXPECT_FALSE(log.contains("no effect")) << "the registered effect draws";
    const auto texture = source.Texture();
    ASSERT_TRUE(texture);
    ASSERT_NE(source.Effect(), nullptr);
    EXPECT_EQ(source.Effect()->CurrentPreset(), 1);   // the first effect's second preset: the waveform
    const auto blank = texels(texture.get());
    source.RenderFrame(0);
    const auto first = texels(texture.get());
    EXPECT_NE(first, blank);
    // 10,000,000 / 30 is 333,333 in integer arithmetic; × 7 gives 2,333,331, about seven frames
    // later. The tone's phase differs there, so the picture must change.
    source.RenderFrame(10'000'000 / 30 * 7);
    EXPECT_NE(texels(texture.get()), first);
}

// After one full frame, readers that return fewer than 4096 bytes must leave the same texture
// exactly as it was drawn.
TEST_F(VisualizationSource, ReadsOfTooFewBytesLeaveThePicture)
{
    CVisualizationSource source(&render);
    auto full = ComPtr<ToneReader>::adopt(new ToneReader(8192));
    source.SetSampleReader(full.get());
    source.RenderFrame(0);
    const auto texture = source.Texture();
    const auto drawn = texels(texture.get());
    // 0, 100 and 4092 bytes all fall short of 1024 frames; 4092 is just one frame short.
    for (const LONG bytes : {0, 100, 4092}) {
        SCOPED_TRACE(bytes);
        auto short_reader = ComPtr<ToneReader>::adopt(new ToneReader(bytes));
        source.SetSampleReader(short_reader.get());
        source.RenderFrame(12345678);
        EXPECT_EQ(texels(texture.get()), drawn);
    }
}

// Replacing the reader must release the old one. An AddRef that returns 2 means only this test's
// pointer and the probe itself still hold it.
TEST_F(VisualizationSource, ANewReaderReplacesTheOldOneAndItsVisualisation)
{
    CVisualizationSource source(&render);
    auto first = ComPtr<ToneReader>::adopt(new ToneReader(8192));
    auto second = ComPtr<ToneReader>::adopt(new ToneReader(8192));
    source.SetSampleReader(first.get());
    const CVisEffect* old_effect = source.Effect();
    source.SetSampleReader(second.get());
    EXPECT_EQ(first->AddRef(), 2u);   // the source let the first reader go
    first->Release();
    EXPECT_NE(source.Effect(), nullptr);
    (void)old_effect;
    // Clearing the reader releases the second one as well, and a frame with no reader reads
    // nothing.
    source.SetSampleReader(nullptr);
    source.RenderFrame(0);   // no reader: nothing read, nothing drawn
    EXPECT_EQ(second->AddRef(), 2u);
    second->Release();
}

// With no renderer, the source makes no texture and keeps no reference to the reader it is given.
TEST(VisualizationSourceWithoutDevice, DoesNothing)
{
    plat::TemporaryRegistry empty;
    CVisualizationSource source(nullptr);
    auto reader = ComPtr<ToneReader>::adopt(new ToneReader(8192));
    source.SetSampleReader(reader.get());
    EXPECT_FALSE(source.Texture());
    source.RenderFrame(0);
    EXPECT_EQ(reader->AddRef(), 2u);   // not kept
    reader->Release();
}

// No effect registered (or none that loads): the texture stays black, and
// the debug log tells why, where a black video window leaves no clue.
TEST(VisualizationSourceWithoutEffect, SaysWhyItsPictureStaysBlack)
{
    plat::TemporaryRegistry empty;
    test::DeviceRig rig(test::make_device(16, 16));
    RenderEngine::D3D9Render render;
    render.SetDevice(rig.device.get());
    CVisualizationSource source(&render);
    auto reader = ComPtr<ToneReader>::adopt(new ToneReader(8192));
    const plat::DebugCapture log;
    source.SetSampleReader(reader.get());
    const auto texture = source.Texture();
    ASSERT_TRUE(texture);
    source.RenderFrame(0);
    const auto drawn = texels(texture.get());
    // Only the low 24 bits, the RGB part, are checked. The top byte of an X8R8G8B8 texel carries
    // no colour.
    EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](DWORD t) { return (t & 0xffffffu) == 0; }));
    // The message names how many effects were listed, here 0.
    EXPECT_TRUE(log.contains("visualisation: no effect to draw with (0 listed)")) << "the log says why";
}

// Draws straight into the GDI DC of a 320×240 texture surface, without CVisualizationSource.
TEST(CVisualizationDrawing, ChoiceOneDrawsNothingMore)
{
    EffectRegistry registry;
    test::DeviceRig rig = test::make_device(16, 16);
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(rig.device->CreateTexture(320, 240, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture.put(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> level;
    texture->GetSurfaceLevel(0, level.put());
    CVisualization vis;
    ASSERT_EQ(vis.Setup(RECT{0, 0, 320, 240}), S_OK);
    // The left channel is a ramp that restarts every 64 frames, loud enough for any drawing effect
    // to leave marks.
    const auto loud = stereo(2048, [](std::size_t i) { return (i % 64) * 500; }, [](std::size_t) { return 0; });
    // The DC is returned after each draw, so the surface is free again before its texels are read.
    const auto draw = [&](const std::vector<std::byte>& samples) {
        HDC dc = nullptr;
        ASSERT_EQ(level->GetDC(&dc), D3D_OK);
        vis.Render(samples, dc);
        level->ReleaseDC(dc);
    };
    draw(loud);
    const auto drawn = texels(texture.get());
    // The picture must differ from an all-black one in the form test::pixel reports it.
    EXPECT_NE(drawn, std::vector<DWORD>(drawn.size(), 0xff000000u));
    ASSERT_EQ(vis.SetEffect(no_effect_choice), S_OK);
    draw(stereo(2048, [](std::size_t) { return 0; }, [](std::size_t) { return 0; }));
    // Identical texels after rendering silence show that, with no_effect_choice set, Render drew
    // nothing at all.
    EXPECT_EQ(texels(texture.get()), drawn);
}

}
