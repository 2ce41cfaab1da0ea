/*
 * Moves each settings page's values between its controls and their stores. The stores are DWORD
 * values under the program's key in HKEY_CURRENT_USER, two folder paths in the app settings
 * object, and the prefetch manager's running state. Revert and Apply dispatch on m_current_page,
 * so only the open page is read or written, and each per-page step skips controls that are null.
 * Apply also passes new values to the downloader, updater, prefetch manager and playback quality
 * through the logic object when one is set; the registry and settings are written either way.
 * BrowseFolder, RefreshCacheUsage and Clean serve the playback page's folder fields and cache row.
 */
#include "screens/settings/wsettingpage.h"

#include "screens/settings/CacheFolder.h"
#include "screens/settings/settingsLogic.h"
#include "screens/settings/wsettingpageControls.h"
#include "toolkit/controls/wprogress.h"
#include "toolkit/controls/wselectbtn.h"
#include "toolkit/controls/wtext.h"
#include "toolkit/resmgr/d3dresMgr.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "components/common/regutil/CUTILregEx.h"
#include "components/common/regutil/ProgramKey.h"
#include "core/settings/CAppSettings.h"
#include "core/settings/SettingNumbers.h"
#include "core/updater/CRSSUpdater.h"
#include "outside/ostrel/IOstrel.h"
#include "platform/base/Utf.h"
#include "platform/devices/Drives.h"
#include "platform/fs/Autostart.h"
#include "platform/fs/Folders.h"
#include "platform/window/FileDialog.h"
#include "prefetch/IPrefechManager.h"

#include <cstdint>
#include <string>

// What each page shows and writes: the registry values, the settings
// object's folders, and the parts of the program told on Apply.

namespace UI {

namespace {

constexpr REGSAM SettingsAccess = KEY_READ | KEY_WRITE;   // 0x2001F
// These are the slot numbers passed to CAppSettings GetPath and SetPath for the cache and download
// folders.
constexpr int CacheFolderSlot = 1;
constexpr int DownloadFolderSlot = 9;

DWORD read_dword(const CUTILregEx& key, const WCHAR* name, DWORD fallback)
{
    // The value starts as the fallback, so the fallback is returned unless GetDWORD writes the
    // value.
    DWORD value = fallback;
    key.GetDWORD(name, value);
    return value;
}

std::u16string decimal(DWORD value)
{
    // The value is printed as a signed 32-bit number, so 4294967295 shows as "-1".
    return plat::utf8_to_utf16(std::to_string(static_cast<std::int32_t>(value)));
}

// The field's number as a decimal integer (leading blanks, a sign, digits;
// no digits reads 0), limited to the entry range with an unsigned
// comparison: a negative entry counts as above it, as does one too long to hold.
DWORD limited_number(const std::u16string& text, const SettingNumbers::EntryRange& range)
{
    std::size_t at = text.find_first_not_of(u" \t");
    // Empty text, or text of blanks only, gives the low bound.
    if (at == std::u16string::npos) return range.low;
    bool negative = false;
    // At most one sign is taken, and it moves past the sign character.
    if (text[at] == u'-' || text[at] == u'+') negative = text[at++] == u'-';
    std::uint64_t value = 0;
    // Reading stops at the first non-digit, so "12abc" reads 12. It also stops as soon as the
    // value passes the high bound, which keeps the 64-bit sum from overflowing on long input.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        value = value * 10 + std::uint64_t(text[at] - u'0');
        if (value > range.high) break;
    }
    // With a range of 1 to 100, "-5" gives 100, "-0" and "abc" give 1, " 42" gives 42, and
    // "999999" stops at 999 and gives 100.
    if (negative && value != 0) return range.high;
    if (value < range.low) return range.low;
    return value > range.high ? range.high : DWORD(value);
}

std::string settings_path(int slot)
{
    // Returns an empty string when there is no settings object or no path in the slot.
    const WCHAR* path = CAppSettings::Instance() ? CAppSettings::Instance()->GetPath(slot) : nullptr;
    return path ? plat::utf16_to_utf8(path) : std::string();
}

void select(wselectbtn* button, bool selected)
{
    // Null-tolerant, so revert code can run for pages whose controls were not made.
    if (button) button->SetSelected(selected);
}

bool selected(const wselectbtn* button) { return button && button->IsSelected(); }

}  // namespace

void wsettingpage::Revert()
{
    // Out-of-range pages do nothing. The prefetch page reloads through RefreshPrefetchPage, which
    // takes its enable box from the prefetch manager's running state rather than a stored value.
    switch (m_current_page) {
    case General: return RevertGeneral();
    case Feeds: return RevertFeeds();
    case PlaybackDownload: return RevertPlayback();
    case Prefetch: return RefreshPrefetchPage();
    default: return;
    }
}

void wsettingpage::Apply()
{
    // Uses the same dispatch as Revert, so only the open page is written.
    switch (m_current_page) {
    case General: return ApplyGeneral();
    case Feeds: return ApplyFeeds();
    case PlaybackDownload: return ApplyPlayback();
    case Prefetch: return ApplyPrefetch();
    default: return;
    }
}

void wsettingpage::RevertGeneral()
{
    Controls& c = *m_controls;
    const CUTILregEx key(HKEY_CURRENT_USER, ProgramKey, SettingsAccess);
    select(c.auto_run, read_dword(key, u"AutoRun", 0) != 0);
    select(c.full_screen, read_dword(key, u"StartAsFullScreen", 0) != 0);
    select(c.to_tray, read_dword(key, ToTrayValue, ToTrayDefault) != 0);
    // The accelerator box is checked only when MultiDownCount is exactly 3, which is also the
    // default when the value is absent. ApplyGeneral writes back 3 or 1.
    select(c.accelerator, read_dword(key, u"MultiDownCount", 3) == 3);
}

void wsettingpage::RevertFeeds()
{
    Controls& c = *m_controls;
    const CUTILregEx key(HKEY_CURRENT_USER, ProgramKey, SettingsAccess);
    // Both fields show the stored numbers through decimal, read with the SettingNumbers entries'
    // names and defaults.
    if (c.item_count) c.item_count->SetText(decimal(ReadNumber(key, SettingNumbers::ItemsPerChannel)).c_str());
    if (c.interval) c.interval->SetText(decimal(ReadNumber(key, SettingNumbers::RefreshMinutes)).c_str());
}

void wsettingpage::RevertPlayback()
{
    Controls& c = *m_controls;
    // The folder fields come from settings slots 1 and 9, not from the registry.
    if (c.cache_folder) c.cache_folder->SetText(plat::utf8_to_utf16(settings_path(CacheFolderSlot)).c_str());
    // The download folder too: a folder chosen but not applied would
    // otherwise outlive Cancel and be stored by a later Apply.
    if (c.download_folder)
        c.download_folder->SetText(plat::utf8_to_utf16(settings_path(DownloadFolderSlot)).c_str());
    const CUTILregEx key(HKEY_CURRENT_USER, ProgramKey, SettingsAccess);
    // A missing HDMode value counts as on.
    select(c.high_quality, read_dword(key, u"HDMode", 1) != 0);
}

void wsettingpage::RefreshPrefetchPage()
{
    Controls& c = *m_controls;
    DWORD favourites = 1;
    {
        const CUTILregEx key(HKEY_CURRENT_USER, ProgramKey, SettingsAccess);
        favourites = read_dword(key, u"PrefetchMyFavorites", 1);
    }
    IPrefechManager* prefetch = m_logic ? m_logic->GetPrefetchManager() : nullptr;
    // Without a logic object or prefetch manager, the enable box is unchecked and favourites is
    // faded. Favourites keeps its stored value, which defaults to checked.
    const bool enabled = prefetch && prefetch->IsRunning() != 0;
    select(c.enable_prefetch, enabled);
    select(c.favourites, favourites != 0);
    if (c.favourites) SetFavouritesEnabled(enabled);
}

void wsettingpage::ApplyGeneral()
{
    Controls& c = *m_controls;
    CUTILregEx key(HKEY_CURRENT_USER, ProgramKey, SettingsAccess);
    if (c.auto_run) {
        const std::string program = plat::program_file();
        // When the box is checked and the program path is known, the autostart entry is written.
        // When unchecked, the entry is removed. When checked but the path is empty, the entry is
        // left alone, yet AutoRun is still stored as 1.
        if (c.auto_run->IsSelected() && !program.empty())
            plat::write_autostart_entry(program);
        else if (!c.auto_run->IsSelected())
            plat::remove_autostart_entry();
        key.SetDWORD(u"AutoRun", c.auto_run->IsSelected() ? 1 : 0);
    }
    if (c.full_screen) key.SetDWORD(u"StartAsFullScreen", c.full_screen->IsSelected() ? 1 : 0);
    if (c.to_tray) key.SetDWORD(ToTrayValue, c.to_tray->IsSelected() ? 1 : 0);
    if (c.accelerator) {
        const bool on = c.accelerator->IsSelected();
        // The downloader is switched before the count is stored. Without a logic object only the
        // registry changes.
        if (IOstrel* downloader = m_logic ? m_logic->GetDownloader() : nullptr) downloader->SetMultiSource(on);
        key.SetDWORD(u"MultiDownCount", on ? 3 : 1);
    }
}

void wsettingpage::ApplyFeeds()
{
    Controls& c = *m_controls;
    // Both number fields must exist, or nothing is read or written.
    if (!c.item_count || !c.interval) return;
    const DWORD items = limited_number(c.item_count->GetText(), SettingNumbers::ItemsEntered);
    const DWORD minutes = limited_number(c.interval->GetText(), SettingNumbers::MinutesEntered);
    // The limited numbers are written back into the fields, so the page shows exactly what was
    // stored.
    c.item_count->SetText(decimal(items).c_str());
    c.interval->SetText(decimal(minutes).c_str());
    {
        CUTILregEx key(HKEY_CURRENT_USER, ProgramKey, SettingsAccess);
        key.SetDWORD(SettingNumbers::ItemsPerChannel.name, items);
        key.SetDWORD(SettingNumbers::RefreshMinutes.name, minutes);
    }
    // The updater takes the new period and limit and refreshes every channel.
    if (CRSSUpdater* updater = m_logic ? m_logic->GetUpdater() : nullptr)
        updater->Reconfigure(minutes * 60, static_cast<std::int32_t>(items), std::string(), -1);
}

void wsettingpage::ApplyPlayback()
{
    Controls& c = *m_controls;
    if (CAppSettings* settings = CAppSettings::Instance()) {
        // The field text is stored as it stands, which may be a folder chosen through BrowseFolder
        // and not yet applied.
        if (c.cache_folder) settings->SetPath(CacheFolderSlot, c.cache_folder->GetText().c_str());
        if (c.download_folder) settings->SetPath(DownloadFolderSlot, c.download_folder->GetText().c_str());
        // Stored now, as the other values are: kept only by the quit, the
        // choice went back with a program that ended otherwise.
        settings->Save();
    }
    if (!c.high_quality) return;
    const bool on = c.high_quality->IsSelected();
    {
        CUTILregEx key(HKEY_CURRENT_USER, ProgramKey, SettingsAccess);
        key.SetDWORD(u"HDMode", on ? 1 : 0);
    }
    // The registry value is written first. The logic object, if set, then switches playback
    // quality.
    if (m_logic) m_logic->SetHighQuality(on);
}

void wsettingpage::ApplyPrefetch()
{
    Controls& c = *m_controls;
    IPrefechManager* prefetch = m_logic ? m_logic->GetPrefetchManager() : nullptr;
    // One key serves both boxes. The enable box resumes or pauses the manager when there is one,
    // and its state is stored as EnablePrefetch.
    CUTILregEx key(HKEY_CURRENT_USER, ProgramKey, SettingsAccess);
    if (c.enable_prefetch) {
        const bool on = c.enable_prefetch->IsSelected();
        if (prefetch) {
            if (on)
                prefetch->Resume();
            else
                prefetch->Pause();
        }
        key.SetDWORD(u"EnablePrefetch", on ? 1 : 0);
    }
    if (c.favourites) {
        // The favourites fade follows the enable box's state as applied.
        SetFavouritesEnabled(selected(c.enable_prefetch));
        const bool on = c.favourites->IsSelected();
        key.SetDWORD(u"PrefetchMyFavorites", on ? 1 : 0);
        if (prefetch) prefetch->SetFavouritesFlag(on);
    }
}

void wsettingpage::BrowseFolder(int command)
{
    Controls& c = *m_controls;
    // Commands 39 and 40 select the cache and download fields. Any other id leaves target null and
    // returns.
    wtext* target = command == CommandBrowseCache      ? c.cache_folder
                    : command == CommandBrowseDownload ? c.download_folder
                                                       : nullptr;
    if (!target) return;
    const d3dresMgr* manager = d3dresMgr::Instance();
    std::u16string title = manager ? manager->LoadText(7100) : std::u16string();
    if (title.empty()) title = u"Please select path!";
    // The chooser opens at the field's current text. An empty optional means the user cancelled,
    // and the field is left unchanged.
    const std::optional<std::string> chosen = plat::choose_folder(title, plat::utf16_to_utf8(target->GetText()));
    if (!chosen) return;
    const std::u16string path = plat::utf8_to_utf16(*chosen);
    // An empty path, or one whose GetDriveTypeW result is not DRIVE_FIXED, is refused, and the
    // field keeps its old text.
    if (path.empty() || GetDriveTypeW(path.c_str()) != DRIVE_FIXED) {
        ShowRefusal();
        return;
    }
    target->SetText(path.c_str());
}

void wsettingpage::RefreshCacheUsage(const std::string& folder)
{
    Controls& c = *m_controls;
    // Measures the given folder, or the stored cache folder (slot 1) when none is given.
    const CacheUsage usage = MeasureCacheFolder(folder.empty() ? settings_path(CacheFolderSlot) : folder);
    if (c.cache_bar) {
        // The range is set to 100 again before each value, so the bar always shows a percentage.
        c.cache_bar->SetRange(100);
        c.cache_bar->SetValue(float(CacheUsagePercent(usage)));
    }
    if (c.cache_usage) {
        c.cache_usage->SetText(CacheUsageText(usage).c_str());
    }
}

bool wsettingpage::Clean()
{
    // If the folder clean fails, the usage, item statuses and marks are left untouched. Otherwise
    // the usage is re-measured, the item statuses in the feed database are reset, and the logic
    // object re-marks the items.
    if (!CleanCacheFolder(settings_path(CacheFolderSlot))) return false;
    RefreshCacheUsage();
    CRSSDBMgr::Instance().SetItemStatus(0, 0);
    if (m_logic) m_logic->RefreshItemQualityMarks();
    return true;
}

}
