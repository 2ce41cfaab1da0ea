/*
 * Sums the sizes of the files directly in a cache folder and in its ManagerCopies subfolder, reads
 * the free space of its volume, and turns the two into a percent and a GiB text. The same
 * cache_files list drives deletion once IsCleanableFolder accepts the path, so measuring and
 * cleaning cover the same files.
 */
#include "screens/settings/CacheFolder.h"

#include "platform/base/Utf.h"
#include "platform/devices/Drives.h"
#include "platform/fs/Files.h"
#include "platform/fs/Folders.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace UI {

namespace {

constexpr double BytesPerGB = 1073741824.0;

// The download manager keeps its copies of clips in a folder of its own
// inside the cache folder (outside/ostrel).
constexpr const char* ManagerCopies = "cache";

struct CacheFile {
    std::string path;
    std::uint64_t size;
};

// The files of the folder itself and of the manager's copies.
std::vector<CacheFile> cache_files(const std::string& folder)
{
    std::vector<CacheFile> files;
    // Only these two folders are listed, never deeper, so other subfolders and their files are
    // neither counted nor deleted.
    for (const std::string& place : {folder, plat::join_path(folder, ManagerCopies)}) {
        std::vector<plat::FolderEntry> entries;
        plat::list_folder(place, entries);
        for (const plat::FolderEntry& entry : entries)
            if (entry.kind == plat::EntryKind::File) files.push_back({plat::join_path(place, entry.name), entry.size});
    }
    return files;
}

}

CacheUsage MeasureCacheFolder(const std::string& folder)
{
    CacheUsage usage;
    for (const CacheFile& file : cache_files(folder)) usage.used += file.size;
    ULARGE_INTEGER free{};
    const std::u16string wide = plat::utf8_to_utf16(folder);
    // If the call fails, free stays 0, which CacheUsagePercent shows as 100 whenever anything is
    // used.
    if (GetDiskFreeSpaceExW(wide.c_str(), nullptr, nullptr, &free)) usage.free = free.QuadPart;
    return usage;
}

int CacheUsagePercent(const CacheUsage& usage)
{
    const double used_gb = double(usage.used) / BytesPerGB;
    const double total_gb = (double(usage.used) + double(usage.free)) / BytesPerGB;
    if (usage.used == 0 || total_gb <= 0) return 0;
    if (usage.free == 0) return 100;
    const int percent = int(used_gb / total_gb * 100);
    // Truncation: 1 byte against 1024 GiB free gives 0, which is raised to 1; 6 GiB against 0.5
    // GiB free gives 92.3, shown as 92.
    return percent == 0 ? 1 : percent;
}

std::u16string CacheUsageText(const CacheUsage& usage)
{
    char text[64];
    std::snprintf(text, sizeof text, "%0.3fGB / %0.3fGB", double(usage.used) / BytesPerGB,
                  (double(usage.used) + double(usage.free)) / BytesPerGB);
    return plat::utf8_to_utf16(text);
}

bool IsCleanableFolder(const std::string& folder)
{
    if (folder.empty()) return false;
    const std::filesystem::path path(folder);
    if (!path.is_absolute()) return false;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    // canonical resolves links and "..", so "/tmp/.." becomes "/" and is refused; a missing path
    // sets error.
    if (error || real == real.root_path()) return false;
    return std::filesystem::is_directory(real, error);
}

bool CleanCacheFolder(const std::string& folder)
{
    if (!IsCleanableFolder(folder)) return false;
    for (const CacheFile& file : cache_files(folder)) {
        // A link is removed itself; what it points at stays.
        std::error_code error;
        // A file that cannot be removed is left, and the loop goes on.
        std::filesystem::remove(file.path, error);
    }
    return true;
}

}
