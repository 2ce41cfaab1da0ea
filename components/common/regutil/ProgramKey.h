#pragma once
// The program's settings key, in HKEY_CURRENT_USER (and, for "Language",
// HKEY_LOCAL_MACHINE): every reader and writer of a setting names it here.

#include "platform/base/Types.h"

inline constexpr const WCHAR* ProgramKey = u"Software\\Corvalen\\Strimo";

// Whether the close button hides the window in the tray (non-zero) or ends the
// program. The close button and the settings page read it with this one
// default, so the box shows what the button does: missing, close ends it.
inline constexpr const WCHAR* ToTrayValue = u"ToTray";
inline constexpr DWORD ToTrayDefault = 0;
