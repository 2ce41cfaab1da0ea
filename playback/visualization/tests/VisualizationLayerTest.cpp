// The visualisation as the video layer drives it in its visualisation clock mode.

#include "playback/visualization/CVisualizationSource.h"
#include "screens/video/tests/PatternScene.h"
#include "screens/video/uiVideoLayer.h"

#include "platform/com/ComObject.h"
#include "platform/registry/testing/TemporaryRegistry.h"

#include <gtest/gtest.h>

#include <vector>

using namespace UI;

namespace {

// Remembers the play positions the visualisation reads the sound at.
class PositionReader final : public plat::ComObject<ISampleReader> {
public:
    std::vector<LONGLONG> positions;
    LONG Read(LONGLONG position, BYTE*, LONG) override
    {
        positions.push_back(position);
        return 0;
    }
};

// The video layer of a scene with the visualisation reading from a
// PositionReader, as the program's player sets it up.
class VisualizedLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        visualization.SetSampleReader(reader.get());
        layer.SetVisualizationSource(&visualization);
    }

    plat::TemporaryRegistry no_effects;
    test::PatternScene pattern{64, 64, 16, 16};
    uiVideoLayer& layer = pattern.layer;
    CVisualizationSource visualization{pattern.d3d.renderer};
    plat::ComPtr<PositionReader> reader = plat::ComPtr<PositionReader>::adopt(new PositionReader);
};

}  // namespace

// In clock mode 2 every compose cycle (the layer's Render) draws the next
// 1/30 s of sound; the window's GetTexture only reads the frame.
TEST_F(VisualizedLayer, TheVisualisationAdvancesOneFrameACycle)
{
    layer.SetPlayTime(90);   // clock mode 1: ignored
    layer.SetClockMode(uiVideoLayer::ClockVisualization);
    layer.SetPlayTime(90);
    for (int cycle = 0; cycle < 3; ++cycle) {
        layer.Render();
        fpoint size;
        EXPECT_TRUE(layer.GetTexture(&size));
        EXPECT_TRUE(layer.NeedsRedraw());
        EXPECT_FLOAT_EQ(size.x, 320);
    }
    const LONGLONG base = 90LL * 10'000'000;
    EXPECT_EQ(reader->positions, (std::vector<LONGLONG>{base + 333'333, base + 666'666, base + 1'000'000}));
}

// Paused, the visualisation stands on its last frame: no frame is drawn, and
// the play time the engine goes on telling does not start the frames again
// (that replayed the sound up to the pause once a second). Played on, the
// frames go on from there.
TEST_F(VisualizedLayer, APausedPlayHoldsTheVisualisation)
{
    const auto cycles = [&](int n) {
        for (int cycle = 0; cycle < n; ++cycle) layer.Render();
    };
    layer.SetClockMode(uiVideoLayer::ClockVisualization);
    layer.SetPlayTime(4);
    cycles(2);
    layer.HoldVisualization(true);
    layer.SetPlayTime(4);
    cycles(3);
    EXPECT_TRUE(layer.GetTexture(nullptr)) << "the last frame is still shown";
    layer.HoldVisualization(false);
    cycles(1);
    layer.SetPlayTime(5);
    cycles(1);
    const LONGLONG s4 = 4LL * 10'000'000, s5 = 5LL * 10'000'000;
    EXPECT_EQ(reader->positions, (std::vector<LONGLONG>{s4 + 333'333, s4 + 666'666, s4 + 1'000'000, s5 + 333'333}));
}

// The compose thread draws a frame only when a layer asks for one. The
// visualisation asks at the compose rate while its sound plays; paused,
// stopped or left (the play ended), it reads no sound and asks for nothing,
// so the program rests as it does after a video. Played on, it asks again.
TEST_F(VisualizedLayer, OnlyAPlayingVisualisationAsksForCycles)
{
    const struct {
        const char* state;
        int mode;
        bool held;
        bool reads;
    } cases[] = {
        {"playing", uiVideoLayer::ClockVisualization, false, true},
        {"paused or stopped", uiVideoLayer::ClockVisualization, true, false},
        {"left at the end", uiVideoLayer::ClockVideo, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        layer.HoldVisualization(false);
        layer.SetClockMode(uiVideoLayer::ClockVisualization);
        layer.Render();
        ASSERT_TRUE(layer.NeedsRedraw());
        layer.HoldVisualization(c.held);
        layer.SetClockMode(c.mode);
        const std::size_t read_before = reader->positions.size();
        for (int cycle = 0; cycle < 3; ++cycle) {
            layer.Render();
            EXPECT_EQ(layer.NeedsRedraw(), c.reads) << "cycle " << cycle;
        }
        EXPECT_EQ(reader->positions.size() - read_before, c.reads ? 3u : 0u) << "the sound read";
    }
    layer.SetClockMode(uiVideoLayer::ClockVisualization);
    layer.HoldVisualization(true);
    layer.Render();
    ASSERT_FALSE(layer.NeedsRedraw());
    layer.HoldVisualization(false);
    EXPECT_TRUE(layer.NeedsRedraw()) << "played on, the frames are asked for again";
}
