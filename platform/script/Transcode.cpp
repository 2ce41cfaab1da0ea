#include "platform/script/Transcode.h"

#include "platform/base/AsciiCase.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace plat {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at i (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 when there is none.
std::size_t utf8_sequence(std::string_view bytes, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b = at(i);
    if (b < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > bytes.size() || at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (std::size_t k = i + 2; k < i + length; ++k)
        if (at(k) < 0x80 || at(k) > 0xBF)
            return 0;
    return length;
}

Transcoded utf8_replacing(std::string_view bytes)
{
    Transcoded out;
    out.utf8.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII, most of a feed, are copied whole.
        std::size_t run = i;
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80)
            ++run;
        out.utf8.append(bytes.substr(i, run - i));
        i = run;
        if (i == bytes.size())
            break;
        if (const std::size_t length = utf8_sequence(bytes, i)) {
            out.utf8.append(bytes.substr(i, length));
            i += length;
        } else {
            out.utf8.append(replacement);
            out.replaced.push_back(i++);
        }
    }
    return out;
}

bool is_utf8(const std::string& charset)
{
    return charset.empty() || equals_nocase(charset, "UTF-8") || equals_nocase(charset, "UTF8");
}

// The bytes a character's code unit takes: what a bad one spans, so the rest
// stays in step.
std::size_t unit_width(const std::string& charset)
{
    const auto names = [&](std::string_view part) {
        return charset.size() >= part.size() && equals_nocase(std::string_view(charset).substr(0, part.size()), part);
    };
    if (names("UTF-32") || names("UCS-4") || names("UTF32") || names("UCS4"))
        return 4;
    if (names("UTF-16") || names("UCS-2") || names("UTF16") || names("UCS2"))
        return 2;
    return 1;
}

}

std::optional<Transcoded> to_utf8_replacing(std::string_view bytes, const std::string& charset)
{
    if (is_utf8(charset))
        return utf8_replacing(bytes);
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    Transcoded out;
    const std::size_t width = unit_width(charset);
    std::string buffer(4096, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* to = buffer.data();
        std::size_t to_left = buffer.size();
        const std::size_t result = iconv(cd, &in, &in_left, &to, &to_left);
        out.utf8.append(buffer.data(), buffer.size() - to_left);
        if (result != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ: a byte no character starts with; EINVAL: a character cut by the end.
        out.utf8.append(replacement);
        out.replaced.push_back(static_cast<std::size_t>(in - bytes.data()));
        const std::size_t skipped = std::min(width, in_left);
        in += skipped;
        in_left -= skipped;
    }
    iconv_close(cd);
    return out;
}

}
