/*
 * Runs a compose thread that draws about one frame every 33 ms from a list of layers until Stop
 * sets the stop event. Each frame takes UIRenderMutex, asks every layer whether it changed, and
 * draws only then, limiting the frame to the union of the changed areas when every changed layer
 * can name one. The same mutex guards the layer list against AddLayer, RemoveLayer and MoveLayer
 * from other threads. The list stays sorted by descending GetLayerOrder: Render walks it front to
 * back, and HitTest walks it back to front.
 */
#include "VMRServer.h"

#include "ComposeClock.h"
#include "FrameStopwatch.h"

#include "toolkit/render/render.h"
#include "toolkit/widgets/CMutexGuard.h"

#include "platform/d3d9/Direct3D.h"
#include "platform/sync/Event.h"
#include "platform/sync/Thread.h"

#include <algorithm>
#include <utility>

namespace {

constexpr DWORD frame_budget_ms = 33;
// A previous sleep that ran this long or longer means the thread is behind.
constexpr DWORD overslept_ms = 35;

}

VMRServer::VMRServer() : VMRServer(make_system_compose_clock()) {}

VMRServer::VMRServer(std::unique_ptr<ComposeClock> clock)
    : m_clock(std::move(clock)),
      m_stopwatch(std::make_unique<FrameStopwatch>(*m_clock)),
      m_stop(std::make_unique<plat::Event>(plat::EventReset::Auto, plat::EventState::Clear)),
      m_thread(std::make_unique<plat::Thread>())
{
}

VMRServer::~VMRServer() { Stop(); }

bool VMRServer::Start(RenderEngine::render* render)
{
    // A second Start while the thread runs keeps the first render and reports success.
    if (m_thread->joinable()) return true;
    m_render = render;
    m_stop->reset();
    m_thread = std::make_unique<plat::Thread>();   // a joined thread cannot start again
    m_thread->start([this] { return ComposeThread(); });
    return true;
}

void VMRServer::Stop()
{
    if (!m_thread->joinable()) return;
    // The loop checks the event only between frames, so join waits for the current frame to
    // finish.
    m_stop->set();
    m_thread->join();
}

DWORD VMRServer::ComposeThread()
{
    m_stopwatch->start();
    do {
        ComposeFrame();
    } while (m_stop->wait(0) != WAIT_OBJECT_0);
    return 0;
}

void VMRServer::ComposeFrame()
{
    // This lap covers the previous sleep, because the last lap of each frame is taken just before
    // it.
    const DWORD since_last_frame = m_stopwatch->lap();
    {
        CMutexGuard hold(UIRenderMutex());
        if (UpdateLayers()) Render();
    }
    const DWORD work = m_stopwatch->lap();
    const bool on_time = work < frame_budget_ms && since_last_frame < overslept_ms;
    // For example, 10 ms of work after a 23 ms sleep sleeps 23 ms. 40 ms of work, or a previous
    // sleep of 36 ms, sleeps 0 to catch up.
    m_clock->sleep(on_time ? frame_budget_ms - work : 0);
}

// Every layer advances; the frame covers the union of the changed layers'
// areas, or the whole window as soon as one cannot place its change.
bool VMRServer::UpdateLayers()
{
    bool changed = false, whole = false;
    std::optional<RECT> area;
    for (IUo* layer : m_layers) {
        // NeedsRedraw is still called on every layer after the area is given up, so each layer
        // advances every frame.
        if (!layer->NeedsRedraw()) continue;
        changed = true;
        RECT part{};
        if (whole || !layer->ChangedArea(part)) {
            whole = true;
            continue;
        }
        // Union of two rectangles: {0,0,10,10} and {5,5,20,20} give {0,0,20,20}.
        area = area ? RECT{std::min(area->left, part.left), std::min(area->top, part.top),
                           std::max(area->right, part.right), std::max(area->bottom, part.bottom)}
                    : part;
    }
    m_changed_area = whole ? std::nullopt : area;
    return changed;
}

bool VMRServer::BeginFrame()
{
    // With no render, layers still draw and are told the frame was presented.
    if (!m_render) return true;
    // The area is cleared here, so a frame that fails cannot pass its area on to a later frame.
    const std::optional<RECT> area = std::exchange(m_changed_area, std::nullopt);
    const int result = area ? m_render->BeginFrameWithin(*area) : m_render->BeginFrame();
    if (result == D3DERR_DEVICENOTRESET) {
        // The reset loses every surface: the whole window is drawn again.
        notify_layers(device_reset_notice, false);
        return m_render->BeginFrame() >= 0;
    }
    // Only a lost device skips the frame; other failure codes still let layers render.
    return result != D3DERR_DEVICELOST;
}

long VMRServer::Render()
{
    if (!BeginFrame()) return 0;
    for (IUo* layer : m_layers) {
        if (layer->IsLayerActive()) layer->Render();
    }
    if (m_render) m_render->EndFrame();
    notify_layers(frame_presented_notice, true);
    return 0;
}

void VMRServer::notify_layers(DWORD code, bool only_those_who_want_it)
{
    for (IUo* layer : m_layers) {
        if (!only_those_who_want_it || layer->WantsEvent(code)) layer->OnDeviceEvent(code, 0, 0);
    }
}

long VMRServer::AddLayer(IUo* layer)
{
    CMutexGuard hold(UIRenderMutex());
    const long depth = layer->GetLayerOrder();
    // The new layer goes before the first layer with a lower order, after any equal ones. With
    // orders [5,3,1], adding 3 gives [5,3,3,1].
    const auto place = std::find_if(m_layers.begin(), m_layers.end(),
                                    [depth](IUo* other) { return other->GetLayerOrder() < depth; });
    m_layers.insert(place, layer);
    return 0;
}

long VMRServer::RemoveLayer(IUo* layer)
{
    CMutexGuard hold(UIRenderMutex());
    const auto found = std::find(m_layers.begin(), m_layers.end(), layer);
    if (found != m_layers.end()) m_layers.erase(found);
    return 0;
}

long VMRServer::MoveLayer(IUo* layer)
{
    CMutexGuard hold(UIRenderMutex());   // no frame sees the layer missing
    RemoveLayer(layer);
    AddLayer(layer);
    return 0;
}

long VMRServer::MoveLayerAndReset(IUo* layer)
{
    MoveLayer(layer);
    layer->LayerReserved1();
    return 0;
}

IUo* VMRServer::FindLayer(long id) const
{
    const auto found =
        std::find_if(m_layers.begin(), m_layers.end(), [id](IUo* layer) { return layer->LayerReserved3() == id; });
    return found == m_layers.end() ? nullptr : *found;
}

long VMRServer::HitTest(UINT kind, WPARAM word1, LPARAM word2)
{
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        // The first layer to return nonzero takes the message, and layers nearer the front are not
        // asked.
        if ((*it)->OnMessage(kind, word1, word2) != 0) break;
    }
    return 0;
}
