#pragma once
// For tests of readers that hand outside bytes to a library: a copy of the
// bytes whose last byte is the last readable byte of the process's memory
// there (the page after it allows no access), so a library that reads past
// the input it was given faults at once, every time, instead of now and then
// when a buffer happens to end at a page.

#include <string_view>

namespace plat {

class GuardedBytes {
public:
    explicit GuardedBytes(std::string_view bytes);   // throws std::runtime_error when no memory can be mapped
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    std::string_view view() const { return {m_bytes, m_size}; }

private:
    void* m_mapping;
    std::size_t m_mapping_size;
    const char* m_bytes;
    std::size_t m_size;
};

}
