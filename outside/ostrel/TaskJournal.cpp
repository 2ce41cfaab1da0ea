/*
 * Reads and writes the task journal as text, one entry a line. format_entry escapes the string
 * fields and joins thirteen tab-separated fields; parse_entry undoes this through split and
 * parse_number and rejects the whole line on any bad field. read_journal keeps each line that
 * parses and reports the rest, while write_journal writes every entry to a temporary file beside
 * the journal and renames it over the journal only after all writes succeeded.
 */
#include "outside/ostrel/TaskJournal.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Utf.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

namespace ostrel {
namespace {

constexpr std::string_view line_tag = "task1";
// Tag, kind, id, state code, key, address, title, value, numeric_key, second_key, mode, quality
// and local path, read by these positions and written in this order.
constexpr std::size_t field_count = 13;

// The backslash is escaped too, so split can tell an escape from a literal backslash, and no raw
// tab or newline reaches the line.
std::string escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::optional<std::vector<std::string>> split(std::string_view line)
{
    // Starting with one empty field, n tabs give n+1 fields; an empty line gives one field and
    // fails the count check.
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\') {
            // A trailing backslash, or one before anything but the four escapes that escape
            // writes, makes the whole line unreadable.
            if (++i == line.size())
                return std::nullopt;
            switch (line[i]) {
            case '\\': fields.back() += '\\'; break;
            case 't': fields.back() += '\t'; break;
            case 'n': fields.back() += '\n'; break;
            case 'r': fields.back() += '\r'; break;
            default: return std::nullopt;
            }
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

template <typename T>
bool parse_number(const std::string& text, T& out, int base = 10)
{
    // The whole text must be consumed, so "12x", an empty field or a leading space fails instead
    // of yielding a prefix.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<JournalEntry> parse_entry(std::string_view line)
{
    auto fields = split(line);
    if (!fields || fields->size() != field_count || (*fields)[0] != line_tag)
        return std::nullopt;
    const auto& f = *fields;
    JournalEntry e;
    int paused = 0;
    if (f[2].size() != 32 || !parse_number(f[1], e.kind) || !parse_number(f[3], paused))
        return std::nullopt;
    // Four groups of eight hex digits, one per id word in order; a first group 0000002a gives
    // id[0] = 42.
    for (int i = 0; i < 4; ++i)
        if (!parse_number(f[2].substr(static_cast<std::size_t>(i) * 8, 8), e.task.id[i], 16))
            return std::nullopt;
    // 2: failed, 3: refused by the server; a reader that knows only 0 and 1
    // takes them for paused, which also waits.
    e.failed = paused == 2 || paused == 3;
    // Code 3 sets both failed and refused; a code outside 1 to 3 leaves all three flags false.
    e.refused = paused == 3;
    e.paused = paused == 1;
    e.task.key = f[4];
    e.task.address = f[5];
    e.task.title = f[6];
    if (!parse_number(f[7], e.task.value) || !parse_number(f[8], e.task.numeric_key) ||
        !parse_number(f[9], e.task.second_key) || !parse_number(f[10], e.task.mode) ||
        !parse_number(f[11], e.task.quality))
        return std::nullopt;
    e.task.local_path = plat::utf8_to_utf16(f[12]);
    return e;
}

std::string format_entry(const JournalEntry& e)
{
    char id[33];
    // Eight zero-padded hex digits per word, 32 in all, the width parse_entry requires.
    std::snprintf(id, sizeof id, "%08x%08x%08x%08x", e.task.id[0], e.task.id[1], e.task.id[2], e.task.id[3]);
    std::ostringstream out;
    // Only the strongest flag survives: refused writes 3 even when failed is false, and reading it
    // back sets failed too.
    out << line_tag << '\t' << e.kind << '\t' << id << '\t' << (e.refused ? 3 : e.failed ? 2 : e.paused ? 1 : 0) << '\t' << escape(e.task.key)
        << '\t' << escape(e.task.address) << '\t' << escape(e.task.title) << '\t' << e.task.value << '\t'
        << e.task.numeric_key << '\t' << e.task.second_key << '\t' << e.task.mode << '\t' << e.task.quality << '\t'
        << escape(plat::utf16_to_utf8(e.task.local_path)) << '\n';
    return out.str();
}

}

std::vector<JournalEntry> read_journal(const std::filesystem::path& file, std::vector<std::string>* damaged)
{
    std::vector<JournalEntry> entries;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // A missing or unreadable file yields no lines, so it reads the same as an empty journal.
    while (std::getline(in, line)) {
        if (auto e = parse_entry(line))
            entries.push_back(std::move(*e));
        else {
            plat::debug_log("ostrel: skipped a damaged task line in " + file.string());
            if (damaged)
                damaged->push_back(line);
        }
    }
    return entries;
}

bool write_journal(const std::filesystem::path& file, const std::vector<JournalEntry>& entries)
{
    auto temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& e : entries)
            out << format_entry(e);
        out.flush();
        // A failed write or flush leaves the stream failed; the journal then stays as it was.
        if (!out) {
            plat::debug_log("ostrel: cannot write " + temporary.string());
            return false;
        }
    }
    std::error_code ec;
    // On failure the temporary file is left behind and false is returned.
    std::filesystem::rename(temporary, file, ec);
    if (ec)
        plat::debug_log("ostrel: cannot replace " + file.string());
    return !ec;
}

}
