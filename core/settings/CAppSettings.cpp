/*
 * Keeps the program's settings in one object, registered as the live instance. The constructor
 * reads the screen size, picks the UI height from the aspect ratio, computes the scale factors and
 * makes the default folders. Folders that cannot be made are recorded in m_folder_problems. Paths
 * live in fixed WCHAR arrays and change only through SetPath. Load lays registry values over those
 * defaults and vets the folder settings through load_folder_setting. Save writes the same values
 * back. GetMetric reads numbers by index, and SetNumber changes them while keeping the scales in
 * step.
 */
#include "CAppSettings.h"

#include "components/common/regutil/CUTILregEx.h"
#include "components/common/regutil/ProgramKey.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"
#include "platform/display/Display.h"
#include "platform/fs/Folders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

// Path slots:
//   0 program folder, with a trailing '/'
//   1 content cache folder (also the download manager's), "ContentCacheFolder"
//   2 content cache folder as built at start
//   3 video folder
//   4 installer file
//   6 data folder (the feed database lies here)
//   7 image folder (given to the prefetch manager)
//   8 background picture file, "BGPath"
//   9 download folder, without a trailing '/', "DownloadFolder"

namespace {

// A function-local static is made on first use, so any caller finds it ready. It is atomic so
// Instance can read it from any thread.
std::atomic<CAppSettings*>& instance_slot()
{
    static std::atomic<CAppSettings*> instance{nullptr};
    return instance;
}

// Valid slots are 0-4 and 6-9.
bool valid_slot(int index) { return index >= 0 && index <= 9 && index != 5; }

// A folder the program may keep its files in: there, and ours to write.
bool writable_folder(const std::string& path)
{
    struct stat info {};
    // Write and search rights are both needed to create files inside the folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

}

CAppSettings::CAppSettings()
{
    // Registered first, so Instance gives this object while the folders are built.
    instance_slot().store(this);
    const plat::ScreenSize screen = plat::screen_size();
    m_screen_width = static_cast<float>(screen.width);
    m_screen_height = static_cast<float>(screen.height);
    // Aspect ratio decides the height, for example 1024/1280 = 0.8 ≥ 0.75 gives 769.5, while
    // 768/1366 ≈ 0.562 gives 577.125.
    m_ui_height = m_screen_height / m_screen_width >= 0.75f ? 769.5f : 577.125f;
    // Needs the screen size just set, with the client size starting at its member defaults, for
    // example 1024/1280 = 0.8.
    recompute_scale();
    build_default_folders();
}

CAppSettings::~CAppSettings()
{
    CAppSettings* self = this;
    // Clears the slot only if it still points here, so destroying an older object leaves a newer
    // one registered.
    instance_slot().compare_exchange_strong(self, nullptr);
}

CAppSettings* CAppSettings::Instance() { return instance_slot().load(); }

void CAppSettings::recompute_scale()
{
    m_scale_x = m_client_width / m_screen_width;
    m_scale_y = m_client_height / m_screen_height;
}

bool CAppSettings::SetPath(int index, const WCHAR* text)
{
    if (!valid_slot(index) || !text) return false;
    const std::size_t length = plat::wide_length(text);
    // The terminator needs one unit, so MAX_PATH - 1 units is the longest text kept.
    if (length >= MAX_PATH) {
        plat::debug_log("settings: path too long for slot " + std::to_string(index));
        return false;
    }
    auto& slot = m_paths[static_cast<std::size_t>(index)];
    std::copy(text, text + length, slot.begin());
    // Cuts off the tail of any longer path the slot held before.
    slot[length] = 0;
    return true;
}

const WCHAR* CAppSettings::GetPath(int index) const
{
    // Points into the object's own array: valid while it lives, and it changes with the next
    // SetPath.
    return valid_slot(index) ? m_paths[static_cast<std::size_t>(index)].data() : nullptr;
}

void CAppSettings::build_default_folders()
{
    // SetPath's result is ignored, so a path too long for a slot leaves that slot as it was.
    auto set = [this](int slot, const std::string& path) { SetPath(slot, plat::utf8_to_utf16(path).c_str()); };
    const std::string program = plat::join_path(plat::program_folder(), "");
    // Slots 0, 1, 2, 3 and 9 start at the program folder. Slots 4, 6, 7 and 8 start empty.
    for (int slot : {1, 2, 3, 0, 9}) set(slot, program);

    // %APPDATA% that cannot be had leaves the data folder without a place.
    const std::optional<std::string> app_data = plat::app_data_root();
    if (!app_data)
        m_folder_problems.push_back({6, "", "there is no home folder"});
    // The data root itself must be makeable before anything under it is tried. Otherwise slots 1,
    // 2 and 9 keep the program folder.
    if (app_data && build_folder(6, *app_data)) {
        set(1, *app_data);
        set(2, *app_data);
        // If the cache subfolder cannot be made, slot 1 stays at the data root.
        if (std::string cache = plat::join_path(*app_data, "Corvalen/Strimo/ContentCache/"); build_folder(1, cache))
            set(1, cache);
        // Slot 2 copies whatever slot 1 ended with.
        SetPath(2, GetPath(1));
        // The data folder and the installer path are set together, so a failure leaves both empty.
        if (std::string data = plat::join_path(*app_data, "Corvalen/Strimo/"); build_folder(6, data)) {
            set(6, data);
            set(4, data + "Install_Strimo.exe");
        }
        if (std::string download = plat::join_path(*app_data, "Corvalen/Strimo/MyDownload"); build_folder(9, download))
            set(9, download);
        if (std::string image = plat::join_path(*app_data, "Corvalen/Strimo/Image/"); build_folder(7, image))
            set(7, image);
    }
    // The program's own subfolder is used only when it can be made, else the videos folder itself.
    if (auto videos = plat::videos_folder()) {
        set(3, *videos);
        if (std::string own = plat::join_path(*videos, "Strimo/"); build_folder(3, own)) set(3, own);
    }
}

// A failure is kept for the start-up to tell, and the folder is not used.
bool CAppSettings::build_folder(int slot, const std::string& path)
{
    // An empty result means success. Otherwise it gives the part of the path that failed and why.
    const std::optional<plat::FolderFailure> failure = plat::create_folder_tree_why(path);
    if (!failure) return true;
    // The start-up tests match this text exactly.
    plat::debug_log("Build   Directory" + failure->level + "   Fail! (" + failure->reason + ")");
    m_folder_problems.push_back({slot, failure->level, failure->reason});
    return false;
}

// A folder named by a profile made elsewhere may not exist here: it is made
// when it can be, else the default stays. Never a relative path.
void CAppSettings::load_folder_setting(const WCHAR* name, int slot, const WCHAR* text)
{
    const std::string stored = plat::utf16_to_utf8(text);
    // Taken at once when it matches the slot's current value or is an existing writable folder,
    // with no note.
    if (stored == plat::utf16_to_utf8(GetPath(slot)) || writable_folder(stored)) {
        SetPath(slot, text);
        return;
    }
    std::string reason;
    // Checked in order: a relative path is refused without creating anything, then creation is
    // tried, then the made folder's rights are checked.
    if (!stored.starts_with('/'))
        reason = "it is not a full path";
    else if (auto failure = plat::create_folder_tree_why(stored))
        reason = failure->level + ": " + failure->reason;
    else if (!writable_folder(stored))
        reason = std::strerror(EACCES);
    // An empty reason means the folder was made just now, so it is used. A note is still kept so
    // the start-up can tell the user.
    if (reason.empty())
        SetPath(slot, text);
    plat::debug_log("settings: " + plat::utf16_to_utf8(name) + " \"" + stored + "\" " +
                    (reason.empty() ? std::string("was made") : "cannot be used (" + reason + ")"));
    m_folder_setting_notes.push_back({name, stored, reason});
}

float CAppSettings::GetMetric(int index) const
{
    switch (index) {
    case 0: return m_scale_x;
    case 1: return m_scale_y;
    case 2: return m_screen_width;
    case 3: return m_screen_height;
    case 4: return m_client_width;
    case 5: return m_client_height;
    case 6: return m_ui_width;
    case 7: return m_ui_height;
    case 8:
    case 9: return 25.0f;
    case 12: return 8888.0f;
    case 13: return static_cast<float>(m_number);
    case 14: return static_cast<float>(m_ui_back_buffer);
    // The BYTE flags come back as 0 or 1.
    case 17: return m_show_search_tips;
    case 18: return m_show_my_channel_tips;
    default: return 0.0f;
    }
}

void CAppSettings::SetNumber(int index, double value)
{
    // Infinities and NaN are rejected for every index except 17 and 18.
    const bool finite = std::isfinite(value);
    switch (index) {
    case 2:
    case 3:
        // A scale divides by the screen size.
        if (!finite || value <= 0) return;
        (index == 2 ? m_screen_width : m_screen_height) = static_cast<float>(value);
        recompute_scale();
        return;
    case 4:
    case 5:
        if (!finite) return;
        (index == 4 ? m_client_width : m_client_height) = static_cast<float>(value);
        recompute_scale();
        return;
    case 13:
        // INT_MIN - 1.0 and INT_MAX + 1.0 are exact in double, so any value strictly between
        // truncates into an int without overflow. For example, -2.5 gives -2, while 1e12 is
        // ignored.
        if (finite && value > std::numeric_limits<int>::min() - 1.0 && value < std::numeric_limits<int>::max() + 1.0)
            m_number = static_cast<int>(value);
        return;
    // Any non-zero value sets the flag to 1, for example 0.5.
    case 17: m_show_search_tips = value != 0; return;
    case 18: m_show_my_channel_tips = value != 0; return;
    default: return;
    }
}

CAppSettings::ClientArea CAppSettings::GetClientArea() const
{
    // Exact comparison: one differing side is enough for the banded area. The default 352 high
    // client gives 352 - 25 = 327.
    if (m_client_width != m_screen_width || m_client_height != m_screen_height)
        return {0, 25, m_client_width, m_client_height - 25};
    return {0, 0, m_screen_width, m_screen_height};
}

void CAppSettings::Load()
{
    CUTILregEx reg(HKEY_CURRENT_USER, ProgramKey, KEY_READ | KEY_WRITE);
    const struct { const WCHAR* name; int slot; } strings[] = {
        {u"BGPath", 8}, {u"ContentCacheFolder", 1}, {u"DownloadFolder", 9}};
    for (const auto& s : strings) {
        std::array<WCHAR, MAX_PATH> text{};
        // The size is in bytes, the whole MAX_PATH buffer. A value that cannot be read is skipped
        // and the default stays.
        DWORD size = sizeof text;
        if (reg.GetString(s.name, text.data(), size) != ERROR_SUCCESS) continue;
        // The background picture is taken as stored, with no folder check.
        if (s.slot == 8)
            SetPath(s.slot, text.data());
        else
            load_folder_setting(s.name, s.slot, text.data());
    }
    reg.GetDWORD(u"UIBackBuffer", m_ui_back_buffer);
    for (auto [name, flag] : {std::pair{u"ShowSearchTips", &m_show_search_tips},
                              std::pair{u"ShowMyChannelTips", &m_show_my_channel_tips}}) {
        // The current flag seeds the value, so a missing or unreadable value leaves it. A stored 5
        // becomes 1.
        DWORD value = *flag;
        reg.GetDWORD(name, value);
        *flag = value != 0;
    }
}

// Slot 2 is not stored, so after Load it keeps its default. The flags are written as 0 or 1.
void CAppSettings::Save() const
{
    CUTILregEx reg(HKEY_CURRENT_USER, ProgramKey, KEY_READ | KEY_WRITE);
    reg.SetString(u"BGPath", GetPath(8));
    reg.SetString(u"ContentCacheFolder", GetPath(1));
    reg.SetString(u"DownloadFolder", GetPath(9));
    reg.SetDWORD(u"UIBackBuffer", m_ui_back_buffer);
    reg.SetDWORD(u"ShowSearchTips", m_show_search_tips);
    reg.SetDWORD(u"ShowMyChannelTips", m_show_my_channel_tips);
}
