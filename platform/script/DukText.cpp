#include "platform/script/DukText.h"

#include "platform/base/Utf.h"

#include <duktape.h>

#include <cstdint>
#include <cstring>


namespace plat {

void push_utf16(duk_context* ctx, std::u16string_view text)
{
    std::string bytes(text.size() * 3, '\0');
    std::size_t n = 0;
    for (char16_t unit : text) {
        if (unit < 0x80) {
            bytes[n++] = static_cast<char>(unit);
        } else if (unit < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (unit >> 6));
            bytes[n++] = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xE0 | (unit >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    duk_push_lstring(ctx, bytes.data(), n);
}

namespace {

// The bytes of the value at index as a string: a string's own, else what the
// value converts to (in a protected call, as conversion may throw).
const char* lstring(duk_context* ctx, int index, duk_size_t& length)
{
    if (duk_is_string(ctx, index) && !duk_is_symbol(ctx, index))
        return duk_get_lstring(ctx, index, &length);
    return duk_safe_to_lstring(ctx, index, &length);
}

// Whether the bytes are well-formed UTF-8 of characters in the BMP that are no
// surrogates: such text is written the same in Duktape's own form (CESU-8),
// and most texts are (ASCII always).
bool same_in_both_forms(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        // ASCII, most of most texts, eight bytes at a time.
        std::uint64_t eight = 0;
        if (i + sizeof eight <= size && (std::memcpy(&eight, p + i, sizeof eight), eight & 0x8080808080808080u) == 0) {
            i += sizeof eight;
            continue;
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (i + 1 >= size || (p[i + 1] & 0xC0) != 0x80)
                return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (i + 2 >= size || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80)
                return false;
            if ((b == 0xE0 && p[i + 1] < 0xA0) || (b == 0xED && p[i + 1] >= 0xA0))
                return false;   // overlong, or a surrogate
            i += 3;
        } else {
            return false;   // a character beyond the BMP, or no UTF-8
        }
    }
    return true;
}

}

void push_utf8(duk_context* ctx, std::string_view text)
{
    if (same_in_both_forms(text))
        duk_push_lstring(ctx, text.data(), text.size());
    else
        push_utf16(ctx, utf8_to_utf16(text));
}

std::u16string get_utf16(duk_context* ctx, int index)
{
    duk_size_t length = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(lstring(ctx, index, length));
    // Never more units than bytes: every unit takes at least one byte.
    std::u16string out(length, u'\0');
    std::size_t n = 0;
    for (duk_size_t i = 0; i < length;) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out[n++] = b;
            ++i;
            continue;
        }
        char32_t c = 0xFFFD;
        std::size_t size = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (size == 0 || i + size > length) {
            ++i;
        } else {
            c = size == 2 ? (b & 0x1F) : size == 3 ? (b & 0x0F) : (b & 0x07);
            for (std::size_t k = 1; k < size; ++k)
                c = c << 6 | (p[i + k] & 0x3F);
            i += size;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 | (c >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(c);
        }
    }
    out.resize(n);
    return out;
}

std::string get_utf8(duk_context* ctx, int index)
{
    duk_size_t length = 0;
    const char* p = lstring(ctx, index, length);
    const std::string_view text(p, length);
    return same_in_both_forms(text) ? std::string(text) : utf16_to_utf8(get_utf16(ctx, index));
}

std::string_view utf8_view(duk_context* ctx, int index, std::string& storage)
{
    duk_size_t length = 0;
    const char* p = duk_get_lstring(ctx, index, &length);
    const std::string_view text(p ? p : "", length);
    if (same_in_both_forms(text))
        return text;
    storage = utf16_to_utf8(get_utf16(ctx, index));
    return storage;
}

CallOutcome CallOutcome::fail(long number, std::string_view message)
{
    CallOutcome o;
    o.number = number;
    message = message.substr(0, sizeof o.message - 1);
    message.copy(o.message, message.size());
    return o;
}

int finish_call(duk_context* ctx, const CallOutcome& outcome)
{
    if (outcome.number != 0)
        throw_script_error(ctx, outcome.number, outcome.message);
    return outcome.results;
}

void throw_script_error(duk_context* ctx, long number, const char* message)
{
    duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s", message);   // placed at the calling script line
    duk_push_number(ctx, static_cast<double>(static_cast<std::int32_t>(number)));
    duk_put_prop_string(ctx, -2, "number");
    (void)duk_throw(ctx);
    __builtin_unreachable();
}

}
