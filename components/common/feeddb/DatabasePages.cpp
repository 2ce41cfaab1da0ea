/*
 * Recovers table rows from an SQLite file image by reading its pages directly, not through SQL.
 * stored_tables_of takes the page size and reserved byte count from the header, or guesses the
 * page size when the header does not hold, and wraps the bytes in a FileImage padded to whole
 * pages. It collects every page that a table interior page names as a child. Then it walks the
 * schema tree on page 1, the roots the schema names, and every other table page that is neither a
 * child nor on the freelist. One TableReader serves all walks, so a page's rows land only under
 * the first tree that reaches it.
 */
#include "components/common/feeddb/DatabasePages.h"

#include "platform/fs/Files.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

namespace feeddb {

namespace {

// The explicit length of 16 keeps the trailing NUL in the comparison; without it the view would
// stop at the embedded NUL.
constexpr std::string_view file_magic{"SQLite format 3\0", 16};
// The kind byte at the start of a b-tree page header; any other value means the page is not a
// b-tree page.
constexpr std::uint8_t index_interior = 2, table_interior = 5, index_leaf = 10, table_leaf = 13;
// A payload larger than this is damage, not a row of ours.
constexpr std::uint64_t max_payload = 1u << 30;

// Reads width bytes at at as a big-endian number, so bytes 0x10 0x00 with width 2 give 4096. It
// does no bounds check: callers must keep at + width within bytes.
std::uint32_t be(std::string_view bytes, std::size_t at, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Decodes the varint at at, advances at past it, and fails if the data ends first. For example,
// 0x81 0x00 gives (1 << 7) | 0 = 128 and moves at by two.
bool read_varint(std::string_view data, std::size_t& at, std::uint64_t& out)
{
    out = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= data.size())
            return false;
        const auto byte = static_cast<std::uint8_t>(data[at++]);
        // The ninth byte contributes all 8 bits, so nine bytes cover 8 * 7 + 8 = 64 bits.
        if (i == 8) {
            out = out << 8 | byte;
            return true;
        }
        out = out << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// The header of a b-tree page, once it holds together.
struct BtreePage {
    std::uint8_t kind = 0;
    std::size_t first_pointer = 0;   // where the cell offsets start
    std::uint16_t cells = 0;
    std::uint32_t right_child = 0;   // interior pages only

    bool interior() const { return kind == table_interior || kind == index_interior; }
    bool table() const { return kind == table_interior || kind == table_leaf; }
};

// Returns the header only if it is a known kind and its cell pointer array fits the usable area.
// The content start must also lie between the end of the pointers and the end of the page;
// otherwise the page is treated as not a b-tree page.
std::optional<BtreePage> btree_page(std::string_view page, std::uint32_t number, std::size_t usable)
{
    // Page 1 starts with the 100-byte file header, so its b-tree header comes after it.
    const std::size_t at = number == 1 ? 100 : 0;
    if (page.size() < at + 12 || usable > page.size())
        return std::nullopt;
    BtreePage p;
    p.kind = static_cast<std::uint8_t>(page[at]);
    if (p.kind != index_interior && p.kind != table_interior && p.kind != index_leaf && p.kind != table_leaf)
        return std::nullopt;
    p.first_pointer = at + (p.interior() ? 12 : 8);
    p.cells = static_cast<std::uint16_t>(be(page, at + 3, 2));
    std::size_t content = be(page, at + 5, 2);
    if (content == 0)
        content = 65536;
    const std::size_t pointers_end = p.first_pointer + 2u * p.cells;
    // A cell pointer array that reaches into the reserved tail, or content that starts before the
    // pointers end, marks the page as damaged.
    if (pointers_end > usable || content < pointers_end || content > page.size())
        return std::nullopt;
    if (p.interior())
        p.right_child = be(page, at + 8, 4);
    return p;
}

// Gives the body length of a serial type. Types 0, 8 and 9 take no bytes. From 12 upward the
// length is (type - 12) / 2, so 13 is empty text and 20 is a 4-byte blob. Types 10 and 11 map to 0
// here but are rejected in decode_record.
std::size_t serial_size(std::uint64_t type)
{
    static constexpr std::size_t fixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    return type < 10 ? fixed[type] : static_cast<std::size_t>((type - 12) / 2);
}

// Every text the feed database holds was written as UTF-8: bytes that are
// not are damage.
bool valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // A lead byte picks the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
        // gives 3 and 11110xxx gives 4. A stray continuation byte gives 0 and is rejected. The
        // loop below requires each following byte to be 10xxxxxx.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Splits a record into values and fails unless the header and body fill the payload exactly. For
// example, 03 01 0F 2A 61 has a 3-byte header with types 1 (a one-byte integer) and 15 (one byte
// of text), and decodes to 42 and "a".
std::optional<std::vector<StoredValue>> decode_record(std::string_view payload)
{
    std::size_t at = 0;
    std::uint64_t header_size = 0;
    // The header size counts its own varint, so it must be at least the bytes just read and no
    // larger than the payload.
    if (!read_varint(payload, at, header_size) || header_size < at || header_size > payload.size())
        return std::nullopt;
    std::vector<std::uint64_t> types;
    while (at < header_size) {
        std::uint64_t type = 0;
        if (!read_varint(payload, at, type) || type == 10 || type == 11)
            return std::nullopt;
        types.push_back(type);
    }
    // A type varint that ran past the declared header size means the header is inconsistent.
    if (at != header_size)
        return std::nullopt;
    std::vector<StoredValue> values;
    std::size_t body = header_size;
    for (const std::uint64_t type : types) {
        const std::size_t size = serial_size(type);
        // body never exceeds payload.size(), so this subtraction cannot wrap.
        if (size > payload.size() - body)
            return std::nullopt;
        StoredValue v;
        if (type >= 1 && type <= 6) {
            v.kind = StoredValue::Kind::Integer;
            std::uint64_t raw = 0;
            for (std::size_t i = 0; i < size; ++i)
                raw = raw << 8 | static_cast<std::uint8_t>(payload[body + i]);
            const unsigned unused = 64 - 8 * static_cast<unsigned>(size);
            // Sign-extends the big-endian bytes by shifting them to the top and back. For example,
            // the single byte 0xFF has 56 unused bits and becomes -1.
            v.integer = unused ? static_cast<std::int64_t>(raw << unused) >> unused : static_cast<std::int64_t>(raw);
        } else if (type == 7) {
            v.kind = StoredValue::Kind::Real;
            std::uint64_t raw = 0;
            for (std::size_t i = 0; i < 8; ++i)
                raw = raw << 8 | static_cast<std::uint8_t>(payload[body + i]);
            // Copies the big-endian bits into the double, relying on double being a 64-bit IEEE
            // value.
            std::memcpy(&v.real, &raw, sizeof raw);
        } else if (type == 8 || type == 9) {
            v.kind = StoredValue::Kind::Integer;
            // Types 8 and 9 are the constants 0 and 1 and take no body bytes.
            v.integer = type == 9;
        } else if (type >= 12) {
            v.kind = type % 2 ? StoredValue::Kind::Text : StoredValue::Kind::Blob;
            v.bytes.assign(payload.substr(body, size));
            if (v.kind == StoredValue::Kind::Text && !valid_utf8(v.bytes))
                return std::nullopt;
        }
        values.push_back(std::move(v));
        body += size;
    }
    if (body != payload.size())
        return std::nullopt;
    return values;
}

// Holds the whole file as equal pages numbered from 1; page and btree return views into m_bytes,
// so they are valid only while the image lives.
class FileImage {
public:
    FileImage(std::string bytes, std::uint32_t page_size, std::uint32_t reserved)
        : m_bytes(std::move(bytes)), m_page_size(page_size), m_usable(page_size - reserved)
    {
        // A page cut short (a truncated file) reads as if its rest were zero.
        m_count = static_cast<std::uint32_t>((m_bytes.size() + page_size - 1) / page_size);
        m_bytes.resize(std::size_t(m_count) * page_size, '\0');
    }

    std::uint32_t count() const { return m_count; }
    std::size_t usable() const { return m_usable; }
    bool exists(std::uint32_t number) const { return number >= 1 && number <= m_count; }
    std::string_view page(std::uint32_t number) const
    {
        return std::string_view(m_bytes).substr(std::size_t(number - 1) * m_page_size, m_page_size);
    }
    std::optional<BtreePage> btree(std::uint32_t number) const
    {
        return exists(number) ? btree_page(page(number), number, m_usable) : std::nullopt;
    }

private:
    std::string m_bytes;
    std::uint32_t m_page_size;
    // The page size minus the reserved tail; every cell and overflow read is limited to it.
    std::size_t m_usable;
    std::uint32_t m_count = 0;
};

// Accepts powers of two from 512 through 65536.
bool valid_page_size(std::uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// With the header lost, the page size under which most pages read as b-tree pages.
std::uint32_t guess_page_size(const std::string& bytes)
{
    std::uint32_t best = 4096;
    std::size_t best_score = 0;
    // Page 1 is skipped, and each candidate page is checked as page 2 with no reserved bytes. Only
    // a strictly higher score replaces the best, so ties and a file with no readable pages settle
    // on the earlier size, starting with 4096.
    for (std::uint32_t size : {4096u, 1024u, 2048u, 8192u, 16384u, 32768u, 65536u, 512u}) {
        std::size_t score = 0;
        for (std::size_t at = size; at + size <= bytes.size(); at += size)
            if (btree_page(std::string_view(bytes).substr(at, size), 2, size))
                ++score;
        if (score > best_score) {
            best = size;
            best_score = score;
        }
    }
    return best;
}

// The pages of the freelist, as far as its chain can be followed.
std::set<std::uint32_t> free_pages(const FileImage& file)
{
    std::set<std::uint32_t> pages;
    // This caps the leaf count a trunk may claim to what its usable area can hold; for 4096 usable
    // bytes that is 1022.
    const std::size_t entries = (file.usable() - 8) / 4;
    // The loop ends at a trunk number outside the file (0 included) or at a trunk already seen, so
    // a cyclic chain cannot loop forever.
    for (std::uint32_t trunk = be(file.page(1), 32, 4); file.exists(trunk) && pages.insert(trunk).second;) {
        const std::string_view page = file.page(trunk);
        const std::size_t leaves = std::min<std::size_t>(be(page, 4, 4), entries);
        for (std::size_t i = 0; i < leaves; ++i)
            if (const std::uint32_t leaf = be(page, 8 + 4 * i, 4); file.exists(leaf))
                pages.insert(leaf);
        trunk = be(page, 0, 4);
    }
    return pages;
}

// Reads table b-trees from a FileImage it only refers to; the image must outlive the reader.
class TableReader {
public:
    explicit TableReader(const FileImage& file) : m_file(file) {}

    // Every page of a table tree from root on that no walk has taken yet; the
    // rows of its leaves go to rows.
    void walk(std::uint32_t root, std::vector<StoredRow>& rows)
    {
        // pending is a stack, so a page's right-most child, pushed last, is walked first.
        std::vector<std::uint32_t> pending{root};
        while (!pending.empty()) {
            const std::uint32_t number = pending.back();
            pending.pop_back();
            const auto page = m_file.btree(number);
            // Checking m_walked last means a page that is missing or not a table page is never
            // marked as taken.
            if (!page || !page->table() || !m_walked.insert(number).second)
                continue;
            if (page->interior()) {
                for (std::uint32_t child : children(number, *page))
                    pending.push_back(child);
            } else {
                read_leaf(number, *page, rows);
            }
        }
    }

    // Left children in cell order, then the right-most child; pages outside the file are left out.
    std::vector<std::uint32_t> children(std::uint32_t number, const BtreePage& page) const
    {
        std::vector<std::uint32_t> out;
        const std::string_view bytes = m_file.page(number);
        for (std::size_t i = 0; i < page.cells; ++i) {
            const std::size_t cell = be(bytes, page.first_pointer + 2 * i, 2);
            // A cell whose offset leaves no room for its 4-byte child number inside the usable
            // area is skipped.
            if (cell + 4 <= m_file.usable() && m_file.exists(be(bytes, cell, 4)))
                out.push_back(be(bytes, cell, 4));
        }
        if (m_file.exists(page.right_child))
            out.push_back(page.right_child);
        return out;
    }

private:
    void read_leaf(std::uint32_t number, const BtreePage& page, std::vector<StoredRow>& rows) const
    {
        // Cutting the view to the usable size keeps varints and payloads out of the reserved tail.
        const std::string_view bytes = m_file.page(number).substr(0, m_file.usable());
        for (std::size_t i = 0; i < page.cells; ++i) {
            std::size_t at = be(bytes, page.first_pointer + 2 * i, 2);
            std::uint64_t size = 0, rowid = 0;
            // A cell whose size or rowid cannot be read, or whose size is implausible, is dropped;
            // the rest of the leaf is still read.
            if (!read_varint(bytes, at, size) || !read_varint(bytes, at, rowid) || size > max_payload)
                continue;
            std::optional<std::string> payload = this->payload(bytes, at, size);
            if (!payload)
                continue;
            if (auto values = decode_record(*payload))
                rows.push_back({static_cast<std::int64_t>(rowid), std::move(*values)});
        }
    }

    // The whole payload of a leaf cell whose first byte is at `at`, through its overflow pages.
    std::optional<std::string> payload(std::string_view page, std::size_t at, std::uint64_t size) const
    {
        const std::uint64_t usable = m_file.usable();
        // These are the most and least bytes a leaf cell keeps on the page. For 4096 usable bytes
        // they are 4061 and (4084 * 32 / 255) - 23 = 489.
        const std::uint64_t most_local = usable - 35, least_local = (usable - 12) * 32 / 255 - 23;
        std::uint64_t local = size;
        if (size > most_local) {
            // This keeps the spilled part a whole number of overflow pages where it fits. For
            // example, with usable 4096 and size 10000, spill is 489 + 9511 % 4092 = 1816. That is
            // no more than 4061, so 1816 bytes stay local and the remaining 8184 fill exactly two
            // overflow pages.
            const std::uint64_t spill = least_local + (size - least_local) % (usable - 4);
            local = spill <= most_local ? spill : least_local;
        }
        // The local part, and the 4-byte overflow page number that follows it when the payload
        // spills, must fit on the page.
        if (at + local + (local < size ? 4 : 0) > page.size())
            return std::nullopt;
        std::string out(page.substr(at, local));
        if (local == size)
            return out;
        std::set<std::uint32_t> chain;
        std::uint32_t next = be(page, at + local, 4);
        while (out.size() < size) {
            // chain stops a loop of overflow pages, and a page outside the file ends the cell as
            // unreadable.
            if (!m_file.exists(next) || !chain.insert(next).second)
                return std::nullopt;
            const std::string_view overflow = m_file.page(next);
            const std::size_t take = std::min<std::uint64_t>(size - out.size(), usable - 4);
            out.append(overflow.substr(4, take));
            next = be(overflow, 0, 4);
        }
        // The last page of a sound chain points nowhere.
        if (next != 0)
            return std::nullopt;
        return out;
    }

    const FileImage& m_file;
    std::set<std::uint32_t> m_walked;
};

// The root page of each table the schema (the tree on page 1) names.
std::map<std::string, std::uint32_t> schema_roots(const std::vector<StoredRow>& schema)
{
    using Kind = StoredValue::Kind;
    std::map<std::string, std::uint32_t> roots;
    for (const StoredRow& row : schema)
        if (row.values.size() == 5 && row.values[0].kind == Kind::Text && row.values[0].bytes == "table" &&
            row.values[1].kind == Kind::Text && row.values[3].kind == Kind::Integer && row.values[3].integer > 1 &&
            row.values[3].integer <= UINT32_MAX)
            roots.emplace(row.values[1].bytes, static_cast<std::uint32_t>(row.values[3].integer));
    return roots;
}

}

std::optional<StoredTables> read_stored_tables(const std::string& path, std::string& error)
{
    // On failure, the error code from read_file is turned into text with strerror.
    plat::FileData data = plat::read_file(path);
    if (!data) {
        error = std::strerror(data.error);
        return std::nullopt;
    }
    return stored_tables_of(std::move(data.bytes));
}

StoredTables stored_tables_of(std::string bytes)
{
    // The header fields are read only when the file holds at least the 100 header bytes.
    std::uint32_t page_size = bytes.size() >= 100 ? be(bytes, 16, 2) : 0;
    if (page_size == 1)
        page_size = 65536;
    std::uint32_t reserved = bytes.size() >= 100 ? static_cast<std::uint8_t>(bytes[20]) : 0;
    const bool header_holds = bytes.size() >= 100 && std::string_view(bytes).substr(0, 16) == file_magic &&
                              valid_page_size(page_size) && reserved + 480 <= page_size;
    if (!header_holds) {
        page_size = guess_page_size(bytes);
        // Without a sound header the reserved count cannot be known, so whole pages count as
        // usable and the freelist is not followed.
        reserved = 0;
    }
    const FileImage file(std::move(bytes), page_size, reserved);
    StoredTables tables;
    if (file.count() == 0)
        return tables;

    // A page is a root when no table interior page names it as a child.
    std::set<std::uint32_t> children;
    TableReader reader(file);
    // Children are collected from every table interior page before any walk, including pages later
    // found in no tree.
    for (std::uint32_t n = 1; n <= file.count(); ++n)
        if (const auto page = file.btree(n); page && page->table() && page->interior())
            for (std::uint32_t child : reader.children(n, *page))
                children.insert(child);
    // The freelist is followed only when the header holds, because the trunk number at offset 32
    // is meaningless otherwise.
    const std::set<std::uint32_t> free = header_holds ? free_pages(file) : std::set<std::uint32_t>();

    // The schema's own tables first, so that their pages count as theirs.
    reader.walk(1, tables.trees[1]);
    // The schema rows must be read before the named roots are known, so this walk comes first.
    tables.roots = schema_roots(tables.trees[1]);
    for (const auto& [name, root] : tables.roots)
        reader.walk(root, tables.trees[root]);
    for (std::uint32_t n = 2; n <= file.count(); ++n)
        if (const auto page = file.btree(n); page && page->table() && !children.count(n) && !free.count(n))
            reader.walk(n, tables.trees[n]);
    // Trees whose pages were all already walked, or that yielded no rows, are dropped.
    std::erase_if(tables.trees, [](const auto& tree) { return tree.second.empty(); });
    return tables;
}

}
