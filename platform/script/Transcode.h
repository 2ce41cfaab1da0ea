#pragma once
// Bytes in a charset read as UTF-8, each byte that is not valid there read as
// U+FFFD: how a feed with a stray byte keeps the rest of what it says.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct Transcoded {
    std::string utf8;
    std::vector<std::size_t> replaced;   // the offsets of the bytes read as U+FFFD
};

// Empty when iconv does not know the charset. "" and any spelling of UTF-8 are read here, without iconv.
std::optional<Transcoded> to_utf8_replacing(std::string_view bytes, const std::string& charset);

}
