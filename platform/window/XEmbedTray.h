#pragma once
// Inside the window layer: a tray icon docked in an X11 system tray (the
// freedesktop protocol: the tray owns the selection _NET_SYSTEM_TRAY_S<screen>
// and embeds the icon's window with XEmbed), for the panels that host no
// StatusNotifierItem. A left click posts the icon's callback message with
// WM_LBUTTONDBLCLK (the program shows itself), a right click with
// WM_RBUTTONDOWN (its menu), as the bus's Activate and ContextMenu do.

#include "platform/window/Window.h"

#include <memory>
#include <string>

namespace plat {

class XEmbedTrayIcon {
public:
    // Null when there is no X display or no system tray on its screen.
    static std::unique_ptr<XEmbedTrayIcon> create(HWND hwnd, UINT id, UINT callback_message,
                                                  const std::u16string& tip);
    // The icon's window goes; the tray drops it.
    ~XEmbedTrayIcon();
    XEmbedTrayIcon(const XEmbedTrayIcon&) = delete;
    XEmbedTrayIcon& operator=(const XEmbedTrayIcon&) = delete;

private:
    struct State;
    explicit XEmbedTrayIcon(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}
