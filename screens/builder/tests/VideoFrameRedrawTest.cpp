// A video frame on the main window, composed as the program composes it: the
// compose server's thread (stepped one frame at a time), the UI manager and
// the video layer over the real tree and skin, presented into a window on
// SDL's dummy driver. A new picture redraws the video window's place with
// what lies over it, and nothing else of the window.

#include "screens/builder/tests/MainWindowRig.h"

#include "playback/compose/VMRServer.h"
#include "playback/compose/tests/ComposeFakes.h"
#include "screens/builder/UIIds.h"
#include "screens/video/testing/TestPatternSource.h"
#include "screens/video/uiVideoLayer.h"
#include "screens/video/videoplaywindow.h"
#include "screens/video/wcontrolbar.h"
#include "screens/video/wmoveactionsliderbar.h"
#include "toolkit/render/D3D9Render.h"
#include "toolkit/uimgr/uiMgr.h"
#include "toolkit/widgets/CMutexGuard.h"
#include "toolkit/widgets/InputState.h"
#include "toolkit/widgets/WidgetRegistry.h"
#include "toolkit/widgets/window.h"

#include "platform/d3d9/Direct3D.h"
#include "platform/window/PresentWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int Width = 1024;
constexpr int Height = 576;

// The pattern's texture filled with one colour, as a decoded frame would fill it.
void fill(test::TestPatternSource& source, DWORD colour)
{
    plat::ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(source.GetTexture(texture.put(), nullptr), S_OK);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x) static_cast<DWORD*>(locked.pBits)[y * (locked.Pitch / 4) + x] = colour;
    texture->UnlockRect(0);
}

struct Box {
    int left, top, right, bottom;
    bool holds(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
};

Box box_of(UI::widget& w)
{
    const UI::fpoint at = w.UpdateScreenOrigin();
    return {int(at.x), int(at.y), int(at.x + w.GetWidth()), int(at.y + w.GetHeight())};
}

bool near(std::uint32_t p, std::uint32_t colour)
{
    for (int shift : {0, 8, 16}) {
        const int a = int(p >> shift & 0xFF), b = int(colour >> shift & 0xFF);
        if (a - b > 8 || b - a > 8) return false;
    }
    return true;
}

// The main window's real tree and skin on SDL's dummy driver, a test
// pattern as the video source, and the compose server's thread composing
// the video layer and the UI manager one frame at a time; the video window
// centred at 640 x 360, showing its picture.
class ComposedWindow {
public:
    ComposedWindow() : m_window(plat::PresentWindow::create("video frame", Width, Height)) {}
    ~ComposedWindow()
    {
        if (m_server) {
            m_clock->open();
            m_server->Stop();
            m_server->RemoveLayer(&ui());
            m_server->RemoveLayer(&m_layer);
            m_server->Release();
        }
        CMutexGuard hold(UIRenderMutex());
        m_layer.SetVideoSource(nullptr);
    }
    ComposedWindow(const ComposedWindow&) = delete;
    ComposedWindow& operator=(const ComposedWindow&) = delete;

    // False when a part could not be made.
    bool start()
    {
        if (!m_window) return false;
        m_rig.emplace(std::nullopt, m_window->hwnd());
        auto device = plat::ComPtr<IDirect3DDevice9>::adopt(m_rig->skin.manager.GetDevice());
        if (!m_rig->builder.BuildUI()) return false;
        m_source = plat::ComPtr<test::TestPatternSource>::adopt(
            test::TestPatternSource::Create(&m_layer, device.get(), 320, 180));
        if (!m_source) return false;
        m_layer.SetVideoSource(m_source.get());
        m_layer.SetLayerActive(true);
        {
            CMutexGuard hold(UIRenderMutex());
            UI::SetFocusedWidget(nullptr);   // no caret blinks into the frames
            video().SetSize(640, 360);   // as a play lays it out
            video().MoveToCenter();
            video().ShowVideo();
            ui().GetRoot()->UpdateLayout();
        }
        m_clock = new SteppedClock;
        m_server = new VMRServer(std::unique_ptr<ComposeClock>(m_clock));
        m_server->AddRef();
        m_server->AddLayer(&m_layer);
        m_server->AddLayer(&ui());
        m_server->Start(m_rig->skin.renderer);
        m_clock->wait_for_sleeps(1);
        return true;
    }

    UI::uiMgr& ui() { return UI::uiMgr::Instance(); }
    UI::videoplaywindow& video() { return static_cast<UI::videoplaywindow&>(*ui().GetVideoWindow()); }
    test::TestPatternSource& source() { return *m_source.get(); }

    // The window after a frame that draws the whole tree.
    std::vector<std::uint32_t> whole_frame()
    {
        {
            CMutexGuard hold(UIRenderMutex());
            ui().InvalidateLayer(0);
        }
        m_clock->step();
        return plat::present_frame_copy(m_window->hwnd());
    }
    // The window after a new picture of one colour.
    std::vector<std::uint32_t> picture_frame(DWORD colour)
    {
        fill(source(), colour);
        source().Present();
        m_clock->step();
        return plat::present_frame_copy(m_window->hwnd());
    }

private:
    const plat::ScopedEnvironment m_no_display{"SDL_VIDEODRIVER", "dummy"};
    std::unique_ptr<plat::PresentWindow> m_window;
    std::optional<test::MainWindowRig> m_rig;
    UI::uiVideoLayer m_layer;
    plat::ComPtr<test::TestPatternSource> m_source;
    SteppedClock* m_clock{nullptr};   // the server's
    VMRServer* m_server{nullptr};
};

}  // namespace

TEST(VideoFrameRedraw, APictureRedrawsTheVideoPlaceAndWhatLiesOverItAlone)
{
    ComposedWindow composed;
    ASSERT_TRUE(composed.start());
    UI::uiMgr& ui = composed.ui();
    UI::videoplaywindow& video = composed.video();
    ASSERT_NE(ui.GetControlBar(), nullptr);
    UI::widget& bar = *ui.GetControlBar();
    UI::widget& volume = *static_cast<UI::wcontrolbar*>(ui.GetControlBar())->VolumeSlider();
    UI::widget& tree = *UI::GetWidgetById(UI::ids::RssTree);
    const auto whole_frame = [&] { return composed.whole_frame(); };
    const auto picture_frame = [&](DWORD colour) { return composed.picture_frame(colour); };

    fill(composed.source(), 0xFFFF0000u);
    for (int i = 0; i < 60; ++i) whole_frame();   // the window's moves and fades come to rest
    Box place{};
    {
        CMutexGuard hold(UIRenderMutex());
        place = box_of(video);
        // The control bar and the volume pop-up each half over the picture's place.
        const UI::fpoint base = bar.GetParent()->UpdateScreenOrigin();
        bar.SetPos(float(place.right) - bar.GetWidth() / 2 - base.x, float(place.bottom) - bar.GetHeight() / 2 - base.y);
        bar.Show(true);
        volume.Show(true);
    }
    const std::vector<std::uint32_t> before = whole_frame();
    Box bar_box{}, volume_box{};
    {
        CMutexGuard hold(UIRenderMutex());
        bar_box = box_of(bar);
        volume_box = box_of(volume);
        // A change the tree is not told of: a frame that drew the whole window would show it.
        tree.Show(false);
        UI::uiMgr::Instance().GetRoot()->SetDirty(false);
    }
    ASSERT_GT(place.right - place.left, 100);
    ASSERT_TRUE(place.holds(bar_box.left, bar_box.top)) << "the bar reaches into the picture's place";

    const std::vector<std::uint32_t> after = picture_frame(0xFF0000FFu);
    {
        CMutexGuard hold(UIRenderMutex());
        tree.Invalidate();   // now told: the surfaces that hold the tree draw it again
    }
    const std::vector<std::uint32_t> truth = whole_frame();
    ASSERT_EQ(after.size(), std::size_t(Width) * Height);
    ASSERT_EQ(truth.size(), after.size());
    int outside_changed = 0, inside_differs = 0, blue = 0, red_before = 0, tree_changed = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const std::size_t i = std::size_t(y) * Width + x;
            if (!place.holds(x, y)) {
                outside_changed += after[i] != before[i];
                tree_changed += truth[i] != before[i];
                continue;
            }
            inside_differs += after[i] != truth[i];
            blue += near(after[i], 0xFF0000FFu);
            red_before += near(before[i], 0xFFFF0000u);
        }
    EXPECT_EQ(outside_changed, 0) << "the frame drew outside the picture's place";
    EXPECT_GT(tree_changed, 0) << "the hidden tree shows once the whole window is drawn";
    EXPECT_EQ(inside_differs, 0) << "the picture's place differs from the whole window drawn";
    EXPECT_GT(red_before, 1000);
    EXPECT_GT(blue, 1000) << "the new picture shows";
    // What lies over the picture stays over it, inside its place and out.
    for (const Box& over : {bar_box, volume_box}) {
        const int x = over.left + (over.right - over.left) / 4, y = over.top + (over.bottom - over.top) / 4;
        SCOPED_TRACE(testing::Message() << "over " << x << ", " << y);
        EXPECT_FALSE(near(after[std::size_t(y) * Width + x], 0xFF0000FFu));
        EXPECT_EQ(after[std::size_t(y) * Width + x], truth[std::size_t(y) * Width + x]);
    }
}

// The picture is drawn over the middle of the frame's background. Drawn
// opaque, it hides that middle, which is then left undrawn; faded, the middle
// shows through it. Either way the window looks as the picture over the
// window without it: the frame around the picture unchanged, the picture's
// place the picture over what was there.
TEST(VideoFrameRedraw, ThePictureCoversTheBackgroundItHidesAndShowsWhatItDoesNot)
{
    const struct {
        const char* name;
        float alpha;   // the video window's
    } cases[] = {{"opaque", 255}, {"faded", 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComposedWindow composed;
        ASSERT_TRUE(composed.start());
        UI::videoplaywindow& video = composed.video();
        const auto whole_frame = [&] { return composed.whole_frame(); };
        const DWORD red = 0xFFFF0000u;
        fill(composed.source(), red);
        composed.source().Present();
        for (int i = 0; i < 60; ++i) whole_frame();   // the window's moves and fades come to rest
        Box window{}, picture{};
        const auto show_picture = [&](bool picture_shown) {
            CMutexGuard hold(UIRenderMutex());
            composed.ui().GetControlBar()->Show(false);   // nothing over the picture but the picture
            video.SetAlpha(c.alpha);
            video.Picture()->Show(picture_shown);
            window = box_of(video);
            picture = box_of(*video.Picture());
        };
        show_picture(false);
        const std::vector<std::uint32_t> without = whole_frame();
        show_picture(true);
        const std::vector<std::uint32_t> with = whole_frame();
        ASSERT_EQ(with.size(), std::size_t(Width) * Height);
        ASSERT_EQ(without.size(), with.size());
        ASSERT_GT(picture.right - picture.left, 100);
        const float a = c.alpha / 255.0f;
        int frame_changed = 0, place_wrong = 0;
        for (int y = window.top; y < window.bottom; ++y)
            for (int x = window.left; x < window.right; ++x) {
                const std::size_t i = std::size_t(y) * Width + x;
                if (!picture.holds(x, y)) {
                    frame_changed += with[i] != without[i];
                    continue;
                }
                for (int shift : {0, 8, 16}) {
                    const float under = float(without[i] >> shift & 0xFF), over = float(red >> shift & 0xFF);
                    const float expected = over * a + under * (1 - a);
                    if (std::abs(float(with[i] >> shift & 0xFF) - expected) > 3) {
                        ++place_wrong;
                        break;
                    }
                }
            }
        EXPECT_EQ(frame_changed, 0) << "the frame around the picture changed";
        EXPECT_EQ(place_wrong, 0) << "the picture's place is not the picture over the window without it";
    }
}
