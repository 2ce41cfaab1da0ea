#pragma once
// The rows of a damaged SQLite file, read straight from its pages: what SQL
// no longer reaches once a page of a table, or of the schema, is lost.
// Debian 12's libsqlite3 (3.40) carries neither the recovery extension nor
// the sqlite_dbpage table, so the file format is read here. Every page is
// looked at; a page, cell or record that does not hold together is skipped,
// and what holds together elsewhere is still read.
//
// What is read of the file:
//   header (first 100 bytes of page 1): "SQLite format 3\0"; page size at 16
//       (2 bytes, big-endian, 1 meaning 65536); bytes reserved at the end of
//       each page at 20; the first freelist trunk page at 32 (4 bytes)
//   b-tree page, header at 0 (at 100 on page 1):
//       0 kind: 2 index interior, 5 table interior, 10 index leaf, 13 table leaf
//       3 cell count (2)   5 start of the cell content (2, 0 meaning 65536)
//       8 right-most child (4, interior pages only)
//       then one 2-byte offset per cell (after 8 header bytes on a leaf, 12 on an interior page)
//   table interior cell: left child (4), rowid (varint)
//   table leaf cell: payload size (varint), rowid (varint), the payload's
//       first bytes, and the first overflow page (4) when the payload spills
//   overflow page: next overflow page (4), then usable size - 4 payload bytes
//   freelist trunk page: next trunk (4), leaf count (4), the leaf pages (4 each)
//   record: header size (varint), one serial type per column (varint), the values
// Integers are big-endian; a varint is 1 to 9 bytes, 7 bits each, high bit
// set on all but the last (whose 8 bits all count when it is the ninth).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace feeddb {

// One column's value as the record holds it.
struct StoredValue {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;   // of a text or a blob
};

struct StoredRow {
    std::int64_t rowid = 0;
    std::vector<StoredValue> values;
};

// The rows of every table b-tree the file still holds, by the page each
// tree was reached from. A tree whose interior page is lost shows as the
// subtrees and leaves below it, each under its own page; freelist pages are
// left out (they hold nothing live).
struct StoredTables {
    std::map<std::uint32_t, std::vector<StoredRow>> trees;
    std::map<std::string, std::uint32_t> roots;   // the root page of each table the schema still names
};

// Nothing, with the reason, when the file cannot be read at all.
std::optional<StoredTables> read_stored_tables(const std::string& path, std::string& error);
// The same for the bytes of a file.
StoredTables stored_tables_of(std::string bytes);

}
