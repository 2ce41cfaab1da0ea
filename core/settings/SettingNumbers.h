#pragma once
// Numbers of the user's settings (HKCU "Software\Corvalen\Strimo") that the
// controller and the settings window both read, with their defaults, the
// values the program can run with, and the ranges the settings window lets
// the user enter.

#include "components/common/regutil/RegNumber.h"

namespace SettingNumbers {

// Items kept in every channel: a stored count outside 25..500 keeps 200.
inline constexpr RegNumber ItemsPerChannel{u"RSSItemNumber", 200, 25, 500};
// Minutes between two refreshes of every channel, used as stored: only 0
// (every channel refetched back to back) and a count whose period in seconds
// would not fit 32 bits read as the default hour.
inline constexpr RegNumber RefreshMinutes{u"RetrieveRSSTime", 60, 1, 0xFFFFFFFFu / 60};

// What the settings window stores for a typed number: an entry outside its
// range is held to the nearer end.
struct EntryRange {
    DWORD low;
    DWORD high;
};
inline constexpr EntryRange ItemsEntered{25, 500};
inline constexpr EntryRange MinutesEntered{10, 1440};

}
