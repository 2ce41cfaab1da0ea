/*
 * Gives a test mounts of its own. enter_private_mounts moves the process into a private mount
 * namespace, through a user namespace when it is not root. After that, SmallDisk mounts a
 * size-capped tmpfs and OverlayFolder mounts an overlay. Each destructor unmounts only when its
 * mount succeeded, which it tells by an empty m_problem. SmallDisk can also fill its file system
 * so that a chosen number of bytes stays free.
 */
#include "core/app/testing/SmallDisk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace app_testing {

std::string enter_private_mounts()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const bool root = uid == 0;
    // CLONE_NEWUSER gives the process the capability, inside the new user namespace, to make the
    // mount namespace. unshare refuses a user namespace to a process that already has several
    // threads, which is why the call comes first in main.
    if (::unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    const auto write = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
    if (!root) {
        // setgroups must be denied before an unprivileged process may write gid_map. Each map maps
        // the caller's own id onto itself, a single id, so files keep their owner.
        write("/proc/self/setgroups", "deny");
        write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    // Making the whole tree private, recursively, stops later mounts from propagating to the
    // parent namespace and the parent's mounts from propagating here.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? std::string()
                                                                              : std::string("mount: ") + std::strerror(errno);
}

SmallDisk::SmallDisk(const std::string& folder, const std::string& size, Access access) : m_folder(folder)
{
    std::filesystem::create_directories(folder);
    const unsigned long flags = access == Access::ReadOnly ? MS_RDONLY : 0;
    // The size uses mount's units, such as "1m". On failure errno's text is kept, and the
    // destructor then skips the unmount.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, ("size=" + size).c_str()) != 0)
        m_problem = std::strerror(errno);
}

SmallDisk::~SmallDisk()
{
    if (m_problem.empty())
        ::umount2(m_folder.c_str(), MNT_DETACH);
}

unsigned long long SmallDisk::free_bytes() const
{
    struct statvfs st {};
    // f_bavail (blocks available to an unprivileged user) times the fragment size gives bytes. The
    // result is 0 when statvfs fails.
    return ::statvfs(m_folder.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.f_bavail) * st.f_frsize : 0;
}

bool SmallDisk::fill_but(std::size_t room)
{
    const std::string filler = m_folder + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, '\xAA');
        // Writes 4096-byte blocks, flushing each one, until a write or flush fails on the full
        // disk. The flush makes the failure show at the block that did not fit.
        while (out.write(block.data(), std::streamsize(block.size())) && out.flush()) {
        }
    }
    const auto size = std::filesystem::file_size(filler);
    if (size < room)
        return false;
    // If the filler reached 1,000,000 bytes and room is 4096, it is cut to 995,904 bytes, which
    // frees about 4096 bytes, rounded to whole blocks.
    std::filesystem::resize_file(filler, size - room);
    return true;
}

// Removing the filler gives its space back; when no filler exists, remove returns false without
// throwing.
void SmallDisk::empty() { std::filesystem::remove(m_folder + "/filler"); }

OverlayFolder::OverlayFolder(const std::string& folder) : m_folder(folder)
{
    // m_layers is constructed before this body runs. overlayfs needs the work directory empty and
    // on the same file system as the upper one, and both sit in that folder.
    const std::string layers = m_layers.path();
    for (const char* layer : {"/lower", "/upper", "/work"}) std::filesystem::create_directory(layers + layer);
    const std::string options = "lowerdir=" + layers + "/lower,upperdir=" + layers + "/upper,workdir=" + layers + "/work";
    if (::mount("overlay", folder.c_str(), "overlay", 0, options.c_str()) != 0)
        m_problem = std::strerror(errno);
}

OverlayFolder::~OverlayFolder()
{
    if (m_problem.empty())
        ::umount2(m_folder.c_str(), MNT_DETACH);
}

}
