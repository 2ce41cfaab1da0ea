#include "HiveTree.h"

#include "platform/base/Utf.h"

#include <algorithm>
#include <locale.h>
#include <wctype.h>

namespace plat {

namespace {

// Longest path component, in UTF-16 units, that normalise_key_path accepts.
constexpr std::size_t max_key_name = 255;
// Value types that get their own text forms; any other type is written as hex(type).
constexpr DWORD reg_sz = 1;
constexpr DWORD reg_binary = 3;
constexpr DWORD reg_dword = 4;

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// True when text[i] is a surrogate without its partner.
bool lone_surrogate_at(std::u16string_view text, std::size_t i)
{
    // For example, a high surrogate at the last index, or one followed by anything but a low
    // surrogate, is lone.
    if (is_high_surrogate(text[i])) return i + 1 >= text.size() || !is_low_surrogate(text[i + 1]);
    if (is_low_surrogate(text[i])) return i == 0 || !is_high_surrogate(text[i - 1]);
    return false;
}

locale_t case_locale()
{
    // Created once on first use; if the C.UTF-8 locale cannot be made, this is null and fold_case
    // folds ASCII only.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

constexpr char hex_digits[] = "0123456789abcdef";

void append_hex_byte(std::string& out, BYTE b)
{
    out += hex_digits[b >> 4];
    out += hex_digits[b & 15];
}

std::string quote(std::u16string_view text)
{
    std::string out = "\"";
    std::size_t run = 0;   // start of the units not yet written
    // Converts text[run, end), the units since the last escape.
    auto flush = [&](std::size_t end) { out += utf16_to_utf8(text.substr(run, end - run)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        const char* escape = nullptr;
        switch (u) {
        case u'\\': escape = "\\\\"; break;
        case u'"': escape = "\\\""; break;
        case u'\n': escape = "\\n"; break;
        case u'\r': escape = "\\r"; break;
        case u'\t': escape = "\\t"; break;
        default: break;
        }
        // Units from 0x20 up, other than backslash, quote and lone surrogates, stay in the current
        // run.
        if (!escape && u >= 0x20 && !lone_surrogate_at(text, i)) continue;
        flush(i);
        run = i + 1;
        if (escape) {
            out += escape;
        } else {
            out += "\\u";
            append_hex_byte(out, static_cast<BYTE>(u >> 8));
            append_hex_byte(out, static_cast<BYTE>(u & 0xFF));
        }
    }
    flush(text.size());
    return out + '"';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at the start of rest and moves rest past it.
std::u16string unquote(std::string_view& rest)
{
    if (rest.empty() || rest[0] != '"') throw HiveFormatError("a quoted text was expected");
    std::u16string out;
    std::size_t run = 1;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        char c = rest[i];
        if (c != '\\' && c != '"') continue;
        out += utf8_to_utf16(rest.substr(run, i - run));
        if (c == '"') {
            rest.remove_prefix(i + 1);
            return out;
        }
        // A backslash as the last character leaves the loop and is reported as unterminated text.
        if (++i >= rest.size()) break;
        switch (rest[i]) {
        case '\\': out += u'\\'; break;
        case '"': out += u'"'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
            unsigned unit = 0;
            for (int k = 1; k <= 4; ++k) {
                int v = i + k < rest.size() ? hex_value(rest[i + k]) : -1;
                if (v < 0) throw HiveFormatError("bad \\u escape");
                unit = unit << 4 | static_cast<unsigned>(v);
            }
            out += static_cast<char16_t>(unit);
            i += 4;
            break;
        }
        default: throw HiveFormatError("unknown escape");
        }
        run = i + 1;
    }
    throw HiveFormatError("unterminated quoted text");
}

// Exactly two hex digits per byte, separated by single commas: "0a,ff" gives {0x0a, 0xff}. Empty
// text gives no bytes; a trailing comma, a lone digit or any other separator throws.
std::vector<BYTE> parse_hex_bytes(std::string_view text)
{
    std::vector<BYTE> out;
    while (!text.empty()) {
        if (text.size() < 2 || hex_value(text[0]) < 0 || hex_value(text[1]) < 0)
            throw HiveFormatError("bad hex byte");
        out.push_back(static_cast<BYTE>(hex_value(text[0]) << 4 | hex_value(text[1])));
        text.remove_prefix(2);
        if (text.empty()) break;
        if (text[0] != ',' || text.size() == 1) throw HiveFormatError("hex bytes are separated by ','");
        text.remove_prefix(1);
    }
    return out;
}

// At most max_digits digits are read, so with 8 the value always fits a DWORD; empty text or a
// non-hex character throws.
DWORD parse_hex_number(std::string_view text, std::size_t max_digits)
{
    if (text.empty() || text.size() > max_digits) throw HiveFormatError("bad hex number");
    DWORD value = 0;
    for (char c : text) {
        int v = hex_value(c);
        if (v < 0) throw HiveFormatError("bad hex number");
        value = value << 4 | static_cast<DWORD>(v);
    }
    return value;
}

// A REG_SZ value of even length, at least 2 bytes, ending in a zero UTF-16 unit; anything else of
// that type is written as hex(1) so its bytes come back unchanged.
bool is_plain_string(const RegistryValue& v)
{
    return v.type == reg_sz && v.data.size() >= 2 && v.data.size() % 2 == 0 && v.data[v.data.size() - 2] == 0 &&
           v.data.back() == 0;
}

// Reads count little-endian 16-bit units from the start of data.
std::u16string units_of(const std::vector<BYTE>& data, std::size_t count)
{
    std::u16string out(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return out;
}

// A 4-byte dword is written most significant byte first, so bytes 78 56 34 12 give
// "dword:12345678". A plain string drops its terminating unit. Everything else is hex bytes, as
// "hex:" for binary and "hex(t):" otherwise, e.g. "hex(7):", and empty data gives no bytes after
// the colon.
std::string format_data(const RegistryValue& v)
{
    if (v.type == reg_dword && v.data.size() == 4) {
        std::string out = "dword:";
        for (int i = 3; i >= 0; --i) append_hex_byte(out, v.data[static_cast<std::size_t>(i)]);
        return out;
    }
    if (is_plain_string(v)) return "sz:" + quote(units_of(v.data, v.data.size() / 2 - 1));
    std::string out = "hex";
    if (v.type != reg_binary) {
        out += '(';
        // Leading zero digits of the type are skipped but the last digit is always written, so
        // type 0x10 gives "10" and type 0 gives "0".
        for (int shift = 28; shift >= 0; shift -= 4)
            if ((v.type >> shift) != 0 || shift == 0) out += hex_digits[v.type >> shift & 15];
        out += ')';
    }
    out += ':';
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        if (i) out += ',';
        append_hex_byte(out, v.data[i]);
    }
    return out;
}

// Inverse of format_data. "dword:" takes one to eight hex digits stored little-endian, so
// "dword:1" gives bytes 01 00 00 00. "sz:" appends the two zero bytes that format_data dropped.
// "hex(t):" takes a type of up to eight digits. Any other prefix throws.
RegistryValue parse_data(std::string_view text)
{
    RegistryValue v;
    if (text.starts_with("dword:")) {
        DWORD n = parse_hex_number(text.substr(6), 8);
        v.type = reg_dword;
        for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<BYTE>(n >> (8 * i)));
    } else if (text.starts_with("sz:")) {
        text.remove_prefix(3);
        std::u16string units = unquote(text);
        // Nothing may follow the closing quote; trailing blanks were already trimmed from the
        // line.
        if (!text.empty()) throw HiveFormatError("text after a string value");
        v.type = reg_sz;
        for (char16_t u : units) {
            v.data.push_back(static_cast<BYTE>(u & 0xFF));
            v.data.push_back(static_cast<BYTE>(u >> 8));
        }
        v.data.insert(v.data.end(), {0, 0});
    } else if (text.starts_with("hex:")) {
        v.type = reg_binary;
        v.data = parse_hex_bytes(text.substr(4));
    } else if (text.starts_with("hex(")) {
        std::size_t close = text.find("):");
        if (close == std::string_view::npos) throw HiveFormatError("bad hex(type) value");
        v.type = parse_hex_number(text.substr(4, close - 4), 8);
        v.data = parse_hex_bytes(text.substr(close + 2));
    } else {
        throw HiveFormatError("unknown value type");
    }
    return v;
}

// Linear, case-insensitive search that returns the first value whose folded name matches, or null;
// every stored name is folded again on each call.
template <class Values>
auto find_named(Values& values, std::u16string_view name) -> decltype(&values[0])
{
    const std::u16string folded = fold_case(name);
    for (auto& v : values)
        if (fold_case(v.name) == folded) return &v;
    return nullptr;
}

// Strips blanks and tabs at both ends and a trailing carriage return, so files with CRLF line ends
// read the same.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}

const NamedRegistryValue* HiveKey::find_value(std::u16string_view name) const { return find_named(values, name); }

NamedRegistryValue* HiveKey::find_value(std::u16string_view name) { return find_named(values, name); }

// Upper-cases ASCII directly and other units through towupper_l in C.UTF-8 when that locale
// exists. A result above 0xFFFF is ignored and surrogates are left unchanged, so the length never
// changes and characters outside the BMP match only exactly.
std::u16string fold_case(std::u16string_view text)
{
    std::u16string out(text);
    locale_t locale = case_locale();
    for (char16_t& u : out) {
        if (u < 0x80) {
            if (u >= u'a' && u <= u'z') u = static_cast<char16_t>(u - 32);
        } else if (locale && (u < 0xD800 || u > 0xDFFF)) {
            auto upper = towupper_l(static_cast<wint_t>(u), locale);
            if (upper <= 0xFFFF) u = static_cast<char16_t>(upper);
        }
    }
    return out;
}

// Drops one trailing backslash and then requires each component to be 1 to 255 units long, with no
// unit below 0x20 and no lone surrogate. "A\B\" gives "A\B", "A\\B" is refused, and an empty path,
// or a lone backslash, names the root.
std::optional<std::u16string> normalise_key_path(std::u16string_view path)
{
    if (path.ends_with(u'\\')) path.remove_suffix(1);
    std::size_t name_start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == u'\\') {
            std::size_t length = i - name_start;
            if (!path.empty() && (length == 0 || length > max_key_name)) return std::nullopt;
            name_start = i + 1;
        } else if (path[i] < 0x20 || lone_surrogate_at(path, i)) {
            return std::nullopt;
        }
    }
    return std::u16string(path);
}

// The root key, with empty path, is made at construction, so format always writes "[]" first and
// has_subkeys counts it.
HiveTree::HiveTree() { m_keys.emplace(u"", HiveKey{}); }

// Reads the text line by line, skipping blank lines and ';' comments. A key line creates the key
// with all its ancestors and makes it current. Each failing line is recorded with its 1-based
// number, its raw text and the error, and reading goes on.
HiveTree HiveTree::parse(std::string_view text)
{
    HiveTree tree;
    HiveKey* current = nullptr;
    bool under_damaged_key = false;
    std::size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        std::string_view line = trim(raw);
        // The last line without a trailing newline is consumed whole, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        try {
            if (line.empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                // Set before any check, so every failure below, including one in create, leaves it
                // set, and values that follow are recorded as damaged instead of landing in the
                // previous key.
                under_damaged_key = true;
                if (line.back() != ']') throw HiveFormatError("a key line ends with ']'");
                auto path = normalise_key_path(utf8_to_utf16(line.substr(1, line.size() - 2)));
                if (!path) throw HiveFormatError("bad key path");
                tree.create(*path);
                current = tree.find(*path);
                under_damaged_key = false;
                continue;
            }
            if (under_damaged_key) throw HiveFormatError("a value under a key line that cannot be read");
            if (!current) throw HiveFormatError("a value before the first key");
            std::u16string name;
            // '@' names the default value with an empty name; the name, quoted or '@', must be
            // followed directly by '=', with no blanks between.
            if (line[0] == '@') line.remove_prefix(1);
            else name = unquote(line);
            if (line.empty() || line[0] != '=') throw HiveFormatError("'=' expected after the value name");
            // A name already present, in any case, has its data replaced and keeps its first
            // spelling and position.
            set_value(*current, name, parse_data(line.substr(1)));
        } catch (const HiveFormatError& e) {
            tree.m_damaged.push_back({line_number, std::string(raw), e.what()});
        }
    }
    return tree;
}

// Writes a header comment, then each key in folded-path order as a blank line and "[path]" in its
// stored spelling, then its values with '@' for the empty name, in the form parse reads back.
std::string HiveTree::format(std::string_view hive_name) const
{
    std::string out = "; Strimo registry hive ";
    out.append(hive_name);
    out += ". Rewritten whole on every change; edit only while no Strimo program runs.\n";
    for (const auto& [folded, key] : m_keys) {
        out += "\n[" + utf16_to_utf8(key.path) + "]\n";
        for (const auto& v : key.values)
            out += (v.name.empty() ? std::string("@") : quote(v.name)) + '=' + format_data(v.value) + '\n';
    }
    return out;
}

// Looks up the folded path as given; it does not strip a trailing backslash, so paths should
// already be normalised.
const HiveKey* HiveTree::find(std::u16string_view path) const
{
    auto it = m_keys.find(fold_case(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

HiveKey* HiveTree::find(std::u16string_view path)
{
    auto it = m_keys.find(fold_case(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

// Adds every ancestor prefix along with the path: "A\B\C" tries "A", "A\B" and "A\B\C", and keys
// already present keep their spelling. Returns whether the full path itself was new; an empty path
// names the root, which already exists.
bool HiveTree::create(std::u16string_view path)
{
    bool created = false;
    for (std::size_t end = 0; end != std::u16string_view::npos;) {
        end = path.find(u'\\', end + 1);
        std::u16string_view prefix = path.substr(0, end);
        created = m_keys.try_emplace(fold_case(prefix), HiveKey{std::u16string(prefix), {}}).second;
    }
    return created;
}

bool HiveTree::has_subkeys(std::u16string_view path) const
{
    // The root has subkeys whenever any key other than itself exists.
    if (path.empty()) return m_keys.size() > 1;
    const std::u16string prefix = fold_case(path) + u'\\';
    // Keys are ordered by folded path, so every key under path follows its prefix with backslash
    // contiguously, and lower_bound lands on the first one if any exists.
    auto it = m_keys.lower_bound(prefix);
    return it != m_keys.end() && it->first.starts_with(prefix);
}

// Only the entry for this exact folded path is removed; keys beneath it are separate map entries.
void HiveTree::erase(std::u16string_view path) { m_keys.erase(fold_case(path)); }

// Returns only direct children, in stored spelling and folded-path order: for "A", key "A\B" gives
// "B" while "A\B\C" is skipped. With an empty path every key matches the empty prefix, so
// top-level keys are listed.
std::vector<std::u16string> HiveTree::subkey_names(std::u16string_view path) const
{
    std::vector<std::u16string> names;
    const std::u16string prefix = path.empty() ? std::u16string() : fold_case(path) + u'\\';
    for (auto it = m_keys.lower_bound(prefix); it != m_keys.end() && it->first.starts_with(prefix); ++it) {
        if (it->first.size() == prefix.size()) continue;   // the root itself
        // A further backslash after the prefix marks a deeper descendant.
        if (it->first.find(u'\\', prefix.size()) != std::u16string::npos) continue;
        names.push_back(it->second.path.substr(prefix.size()));
    }
    return names;
}

// Replaces the data of a same-named value in place, keeping its stored spelling and position;
// otherwise appends a new value at the end.
void HiveTree::set_value(HiveKey& key, std::u16string_view name, RegistryValue value)
{
    if (auto* existing = key.find_value(name)) {
        existing->value = std::move(value);
        return;
    }
    key.values.push_back({std::u16string(name), std::move(value)});
}

// Removes the first value whose name matches case-insensitively and returns true, or returns false
// when none matches.
bool HiveTree::erase_value(HiveKey& key, std::u16string_view name)
{
    const std::u16string folded = fold_case(name);
    auto it = std::find_if(key.values.begin(), key.values.end(),
                           [&](const NamedRegistryValue& v) { return fold_case(v.name) == folded; });
    if (it == key.values.end()) return false;
    key.values.erase(it);
    return true;
}

}
