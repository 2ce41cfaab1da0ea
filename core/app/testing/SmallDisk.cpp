#include "core/app/testing/SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace app_testing {

namespace fs = std::filesystem;

std::string take_private_mounts()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const bool root = uid == 0;
    if (::unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    const auto write = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
    if (!root) {
        write("/proc/self/setgroups", "deny");
        write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? std::string()
                                                                            : std::string("mount: ") + std::strerror(errno);
}

SmallDisk::SmallDisk(const std::string& folder) : m_folder(folder)
{
    fs::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
        m_problem = std::strerror(errno);
}

SmallDisk::~SmallDisk()
{
    if (m_problem.empty())
        ::umount2(m_folder.c_str(), MNT_DETACH);
}

bool SmallDisk::fill_but(std::size_t room)
{
    const std::string filler = m_folder + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, '\xAA');
        while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {
        }
    }
    const auto size = fs::file_size(filler);
    if (size < room)
        return false;
    fs::resize_file(filler, size - room);
    return true;
}

void SmallDisk::empty() { fs::remove(m_folder + "/filler"); }

}
