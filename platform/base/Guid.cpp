/*
 * Formats a GUID as upper-case, braced text, either narrow or as UTF-16, and hashes a GUID from
 * its sixteen bytes.
 */
#include "Guid.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace plat {

std::string format_guid(const GUID& g)
{
    // Written out by hand: COM looks a class up by this text for every object it makes.
    static constexpr char digits[] = "0123456789ABCDEF";
    // The template already holds the braces and dashes, so put only writes digits: Data1 at 1-8,
    // Data2 at 10-13, Data3 at 15-18, and Data4 at 20-23 and 25-36.
    std::string text = "{00000000-0000-0000-0000-000000000000}";
    // Writes from the last digit back, one nibble per step: put(10, 0x1A2B, 4) puts B, 2, A, 1 at
    // 13, 12, 11, 10.
    const auto put = [&](std::size_t at, std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i, value >>= 4)
            text[at + static_cast<std::size_t>(i)] = digits[value & 0xF];
    };
    put(1, g.Data1, 8);
    put(10, g.Data2, 4);
    put(15, g.Data3, 4);
    for (std::size_t i = 0; i < 8; ++i)
        put(i < 2 ? 20 + 2 * i : 21 + 2 * i, g.Data4[i], 2);
    return text;
}

std::u16string format_guid_utf16(const GUID& g)
{
    std::string narrow = format_guid(g);
    return {narrow.begin(), narrow.end()};
}

std::size_t GuidHash::operator()(const GUID& g) const noexcept
{
    std::uint64_t halves[2];
    std::memcpy(halves, &g, sizeof halves);
    return static_cast<std::size_t>(halves[0] * 0x9E3779B97F4A7C15ull ^ halves[1]);
}

}
