/*
 * Maps a private anonymous region of whole pages plus one more page, then makes that extra page
 * inaccessible. The copied bytes are placed so that they end exactly where the guard page begins.
 */
#include "platform/base/testing/GuardedBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace plat {

GuardedBytes::GuardedBytes(std::string_view bytes) : m_size(bytes.size())
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the size up to whole pages. With 4097 bytes and 4096-byte pages, readable is 8192,
    // the mapping is 12288, and the copy starts at offset 4095.
    const std::size_t readable = (bytes.size() + page - 1) / page * page;
    m_mapping_size = readable + page;
    m_mapping = mmap(nullptr, m_mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_mapping == MAP_FAILED)
        throw std::runtime_error("GuardedBytes: cannot map memory");
    char* const guard = static_cast<char*>(m_mapping) + readable;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        // The destructor does not run when the constructor throws, so the region is unmapped here.
        munmap(m_mapping, m_mapping_size);
        throw std::runtime_error("GuardedBytes: cannot protect the guard page");
    }
    char* const at = guard - bytes.size();
    // For empty input, view() points at the guard page with a size of 0.
    if (!bytes.empty())
        std::memcpy(at, bytes.data(), bytes.size());
    m_bytes = at;
}

GuardedBytes::~GuardedBytes() { munmap(m_mapping, m_mapping_size); }

}
