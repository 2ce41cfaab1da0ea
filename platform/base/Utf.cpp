/*
 * Converts between UTF-8 and UTF-16 and backs the Windows MultiByteToWideChar and
 * WideCharToMultiByte calls with those conversions. Both calls accept only CP_ACP and CP_UTF8, and
 * treat either one as UTF-8. A Utf8Rules value decides what happens to surrogates and bad input.
 * Under Strict, a lone surrogate becomes U+FFFD. Under SurrogatesKept, a surrogate passes through
 * unchanged and undecodable UTF-8 is dropped.
 */
#include "Utf.h"

#include <algorithm>
#include <optional>

namespace plat {

namespace {

constexpr char32_t replacement = 0xFFFD;

constexpr bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }
constexpr bool is_high_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// Decodes one code point at text[i], advancing i past what it used; nothing for a
// byte that starts no sequence, a sequence cut short, an overlong form or a value
// past U+10FFFF. Surrogates come back as decoded: the caller's rules judge them.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& i)
{
    // The lead byte is always consumed. A bad byte therefore moves decoding forward by at least
    // one, and the caller's loop always ends.
    auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int extra;
    char32_t cp;
    char32_t min;
    // Lead bytes 0x80-0xBF and 0xF8-0xFF match no branch. Leads 0xF5-0xF7 pass this test, and the
    // range check below rejects them.
    if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; min = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; min = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; min = 0x10000; }
    else return std::nullopt;
    // A byte that is not a continuation byte is left unconsumed. The next call then reads it as a
    // new lead byte.
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size()) return std::nullopt;
        auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = cp << 6 | (c & 0x3F);
        ++i;
    }
    // Rejects overlong forms and values past U+10FFFF. For example, C0 80 decodes to 0, which is
    // below 0x80, and F4 90 80 80 decodes to 0x110000, which is too large.
    if (cp < min || cp > 0x10FFFF) return std::nullopt;
    return cp;
}

void append_utf8(std::string& out, char32_t cp)
{
    // Chooses the byte count from the value. For example, U+20AC becomes E2 82 AC. A surrogate
    // value gets three bytes like any other value below 0x10000.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool supported(UINT code_page) { return code_page == CP_ACP || code_page == CP_UTF8; }

}

std::u16string utf8_to_utf16(std::string_view text, Utf8Rules rules)
{
    const bool keep_surrogates = rules == Utf8Rules::SurrogatesKept;
    // Never more units than bytes; written in place, the string cut to size at the end.
    std::u16string out(text.size(), u'\0');
    std::size_t n = 0;
    // Every input byte yields at most one unit. A four-byte sequence yields two, so the buffer
    // sized to the byte count is never overrun.
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out[n++] = static_cast<char16_t>(text[i++]);
            continue;
        }
        std::optional<char32_t> cp = decode_utf8(text, i);
        // Under every rule except SurrogatesKept, a UTF-8-encoded surrogate counts as invalid.
        if (cp && is_surrogate(*cp) && !keep_surrogates) cp.reset();
        if (!cp) {
            // Under SurrogatesKept, a bad sequence writes nothing, so that text is lost rather
            // than replaced.
            if (!keep_surrogates) out[n++] = static_cast<char16_t>(replacement);
        } else if (*cp >= 0x10000) {
            // For example, U+1F600 leaves 0xF600 after subtracting 0x10000, which gives the pair
            // D83D DE00.
            const char32_t above = *cp - 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 | above >> 10);
            out[n++] = static_cast<char16_t>(0xDC00 | (above & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(*cp);
        }
    }
    out.resize(n);
    return out;
}

std::string utf16_to_utf8(std::u16string_view text, Utf8Rules rules)
{
    std::string out;
    // Every unit gives at least one byte, so the reserve is a lower bound on the output size.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Runs of ASCII, the most of most texts, go in one append.
        std::size_t ascii = i;
        while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
        if (ascii > i) {
            const std::size_t start = out.size();
            out.resize(start + (ascii - i));
            for (std::size_t k = i; k < ascii; ++k) out[start + (k - i)] = static_cast<char>(text[k]);
            i = ascii;
            // After an ASCII run, i points at the first non-ASCII unit, and the loop's ++i moves
            // past it only once that unit is written.
            if (i == text.size()) break;
        }
        const char32_t unit = text[i];
        // A high surrogate followed by a low surrogate forms one four-byte character, and ++i
        // skips the low one. For example, D83D DE00 gives U+1F600.
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (is_surrogate(unit) && rules == Utf8Rules::Strict) {
            append_utf8(out, replacement);
        } else {
            // Outside Strict, a lone surrogate is written as its own three-byte form.
            append_utf8(out, unit);
        }
    }
    return out;
}

// The text must not be null and must end with a zero unit.
std::size_t wide_length(const WCHAR* text)
{
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}

namespace {

// Both conversions with the Windows contract: a source length of -1 takes the text with
// its terminator; a destination size of 0 asks for the size; too small a destination is 0.
template <class Char, class Convert>
int convert_windows_style(UINT code_page, const Char* src, int src_len, auto* dst, int dst_len, Convert convert)
{
    // Returns 0 for an unsupported code page, a null source or a negative destination size.
    if (!plat::supported(code_page) || src == nullptr || dst_len < 0) return 0;
    // With -1, the terminator becomes part of the input, so the converted output and the count
    // also include it.
    const std::basic_string_view<Char> in =
        src_len < 0 ? std::basic_string_view<Char>(src, std::char_traits<Char>::length(src) + 1)
                    : std::basic_string_view<Char>(src, static_cast<std::size_t>(src_len));
    const auto out = convert(in);
    // To report the size, the code runs the whole conversion and then discards the result.
    if (dst_len == 0) return static_cast<int>(out.size());
    // The destination receives nothing unless all of the output fits.
    if (out.size() > static_cast<std::size_t>(dst_len) || dst == nullptr) return 0;
    std::copy(out.begin(), out.end(), dst);
    return static_cast<int>(out.size());
}

}

int MultiByteToWideChar(UINT code_page, DWORD, const char* src, int src_len, WCHAR* dst, int dst_len)
{
    return convert_windows_style(code_page, src, src_len, dst, dst_len,
                                 [](std::string_view in) { return plat::utf8_to_utf16(in); });
}

int WideCharToMultiByte(UINT code_page, DWORD, const WCHAR* src, int src_len, char* dst, int dst_len, const char*,
                        BOOL* used_default)
{
    // Nothing here ever sets used_default to TRUE. The flags and the default character are
    // ignored.
    if (used_default) *used_default = FALSE;
    return convert_windows_style(code_page, src, src_len, dst, dst_len,
                                 [](std::u16string_view in) { return plat::utf16_to_utf8(in); });
}
