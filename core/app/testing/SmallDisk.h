#pragma once
// A small file system of a test's own, where a disk can be filled: a 1 MiB
// tmpfs mounted over a folder, in a mount namespace that the test process
// takes before any thread starts (through a user namespace when it is not
// root), so that the mount stays in the test and the program it starts.

#include <cstddef>
#include <string>

namespace app_testing {

// Called first thing in main: takes the mount namespace. Empty when mounts
// can be made, else why not (a test then skips what needs them).
std::string take_private_mounts();

class SmallDisk {
public:
    // Mounts the small file system over folder (made when missing).
    explicit SmallDisk(const std::string& folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when mounted, else why not.
    const std::string& problem() const { return m_problem; }
    // Fills the file system but for room bytes; false when it cannot.
    bool fill_but(std::size_t room);
    // Frees what fill_but took.
    void empty();

private:
    std::string m_folder;
    std::string m_problem;
};

}
