#pragma once
// File systems a test mounts for itself (a small tmpfs: a disk that fills
// up, one mounted read-only; an overlay), in a mount namespace of the test process's own
// so that nothing outside sees them.

#include "platform/fs/testing/TempFolder.h"

#include <string>

namespace app_testing {

// Called first in main, before any thread starts: the process takes a mount
// namespace of its own (through a user namespace when it is not root). Empty
// when mounts can be made, else why not.
std::string enter_private_mounts();

// A tmpfs of `size` (as mount takes it, "1m") mounted at folder (made when
// missing) while the object lives.
class SmallDisk {
public:
    enum class Access { ReadWrite, ReadOnly };
    SmallDisk(const std::string& folder, const std::string& size, Access access = Access::ReadWrite);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty once mounted, else why it could not be.
    const std::string& problem() const { return m_problem; }
    // The bytes a file may still take.
    unsigned long long free_bytes() const;
    // Fills the file system but for room bytes; false when it cannot.
    bool fill_but(std::size_t room);
    void empty();

private:
    std::string m_folder;
    std::string m_problem;
};

// An overlay file system (its layers in a folder of their own) mounted at
// folder while the object lives: storage that sysfs shows no device for.
class OverlayFolder {
public:
    explicit OverlayFolder(const std::string& folder);
    ~OverlayFolder();
    OverlayFolder(const OverlayFolder&) = delete;
    OverlayFolder& operator=(const OverlayFolder&) = delete;

    // Empty once mounted, else why it could not be.
    const std::string& problem() const { return m_problem; }

private:
    std::string m_folder;
    plat::TempFolder m_layers;
    std::string m_problem;
};

}
