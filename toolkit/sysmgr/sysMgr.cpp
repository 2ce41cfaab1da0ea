/*
 * Starts and runs the window side of the UI: Init ties the UI manager to the main window, starts
 * the compose server on the renderer m_parts creates, loads the skin and screens, stacks the
 * layers, then subscribes events and starts the controller. OnMessage changes the tree on resize
 * and show only under the render mutex, hands activation and focus messages to the UI manager, and
 * gives everything else to the compose server's hit test.
 */
#include "toolkit/sysmgr/sysMgr.h"

#include "toolkit/uimgr/uiMgr.h"
#include "toolkit/widgets/CMutexGuard.h"
#include "toolkit/widgets/EventSet.h"
#include "toolkit/widgets/window.h"

#include "playback/compose/VMRServer.h"
#include "platform/window/Messages.h"

namespace UI {

sysMgr& sysMgr::Instance()
{
    static sysMgr* manager = new sysMgr;   // never freed: the window procedure reaches it to the end
    return *manager;
}

sysMgr::~sysMgr()
{
    if (!m_compose)
        return;
    m_compose->Stop();
    // Balances the AddRef taken in Init, and comes only after Stop.
    m_compose->Release();
}

bool sysMgr::Init(HWND main)
{
    uiMgr& ui = uiMgr::Instance();
    ui.SetHwnd(main);
    RenderEngine::render* render = m_parts->CreateRender(main);
    m_compose = new VMRServer;
    m_compose->AddRef();
    m_compose->Start(render);
    m_parts->LoadSkin();
    m_parts->InitRenderTargets();
    m_parts->CreateScreens();
    // The UI manager above the video, so it is drawn over it and offered input first.
    if (IUo* video = m_parts->VideoLayer())
        m_compose->AddLayer(video);
    m_compose->AddLayer(&ui);
    GlobalEventSet::Instance().GetEvent("tooltips_target", true)->Subscribe(&uiMgr::OnTooltipTarget, &ui);
    m_parts->SubscribeControllerEvents();
    m_parts->BuildTree();
    m_parts->StartController();
    return true;
}

LRESULT sysMgr::OnMessage(UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_SIZE) {
        // The compose thread never draws a half-resized tree.
        CMutexGuard hold(UIRenderMutex());
        uiMgr::Instance().ForgetPointer();
        // The hover is forgotten even when minimized, yet nothing is resized.
        if (wparam == SIZE_MINIMIZED)
            return 0;
        if (!uiMgr::Instance().GetRoot())
            return 0;
        uiMgr::Instance().Resize();
        if (m_parts)
            m_parts->PlaceScreens();
        // A resize handled here does not return: it falls through to the compose server's hit test
        // below.
        Redraw(1);
    }
    if (message == WM_SHOWWINDOW) {
        CMutexGuard hold(UIRenderMutex());
        uiMgr::Instance().ForgetPointer();
        return 0;
    }
    if (message == WM_ACTIVATE || message == WM_SETFOCUS || message == WM_KILLFOCUS)
        return uiMgr::Instance().OnMessage(message, wparam, lparam);
    return m_compose ? m_compose->HitTest(message, wparam, lparam) : 0;
}

void sysMgr::Redraw(int flag)
{
    window* root = uiMgr::Instance().GetRoot();
    if (!root)
        return;
    root->Invalidate();
    // Only the background receives the flag; the root is invalidated whatever its value.
    if (m_parts)
        m_parts->InvalidateBackground(flag);
}

}
